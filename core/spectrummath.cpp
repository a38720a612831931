#include "core/spectrummath.h"

#include "base/export.h"
#include "base/fitting.h"
#include "base/keptbuffer.h"
#include "base/rounding.h"
#include "core/internal.h"
#include "core/records.h"
#include "core/roi.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/trace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

namespace core::math {

int32_t roundCount(double v) { return base::roundToInt32(v); }

namespace {
std::mutex traceMutex;
std::function<void(std::string_view)> traceHook;
std::function<void(std::string_view)> traceSender;
} // namespace

void setTraceHook(std::function<void(std::string_view)> hook)
{
    std::lock_guard lock(traceMutex);
    traceHook = std::move(hook);
}

static void setTraceSender(std::function<void(std::string_view)> sender)
{
    std::lock_guard lock(traceMutex);
    traceSender = std::move(sender);
}

void debugTrace(std::string_view text)
{
    std::function<void(std::string_view)> hook, sender;
    {
        std::lock_guard lock(traceMutex);
        hook = traceHook;
        sender = traceSender;
    }
    if (hook)
        hook(text);
    if (sender)
        sender(text);
}

double channelToEnergy(std::span<const double> coeff, double x)
{
    double c[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < coeff.size(); ++i)
        c[i] = coeff[i];
    return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x;
}

void combineChannels(std::span<const int32_t> source, std::span<int32_t> dest, bool divide,
                     double factor, bool multiplyCase)
{
    const size_t n = multiplyCase ? dest.size() : std::min(source.size(), dest.size());
    for (size_t i = 0; i < n; ++i) {
        const double s = source[i];
        const double d = dest[i];
        if (multiplyCase) {
            // A negative factor gives positive counts.
            dest[i] = roundCount(std::fabs(factor * s));
        } else if (divide) {
            dest[i] = s > 0 ? roundCount(factor * (d / s)) : 0;
        } else {
            const double c = d + factor * s;
            dest[i] = c < 0 ? 0 : roundCount(c);
        }
    }
}

std::array<double, 14> IntegrationResult::asArray() const
{
    return {
        gross, net,        background, fwhm,        fwtm,     fwhmEnergy,     fwtmEnergy,
        left,  leftEnergy, right,      rightEnergy, centroid, centroidEnergy, backgroundVariance};
}

ChannelReach integrationReach(int64_t left, int64_t right, int sideChannels, int length)
{
    if (length <= 0)
        return {};
    const int64_t side = std::max(sideChannels, 1);
    const int64_t lo = std::clamp<int64_t>(std::min(left, right), 0, length - 1);
    const int64_t hi = std::clamp<int64_t>(std::max(left, right), 0, length - 1);
    return {static_cast<int>(std::max<int64_t>(lo - side, 0)),
            static_cast<int>(std::min<int64_t>(hi + side, length - 1))};
}

std::optional<IntegrationResult> integrate(const IntegrationInput &in, bool *fromStart)
{
    if (fromStart)
        *fromStart = false;
    const int held = static_cast<int>(in.counts.size());
    const int len = in.length >= 0 ? in.length : held;
    const int first = in.length >= 0 ? in.first : 0;
    int L = in.left;
    int R = in.right;
    if (L == R || len == 0 || held == 0)
        return std::nullopt;
    if (L > R)
        std::swap(L, R);
    L = std::clamp(L, 0, len - 1);
    R = std::clamp(R, 0, len - 1);
    if (L == R)
        return std::nullopt;
    // Counts that hold only a part of the spectrum must hold every channel
    // the sums read.
    const ChannelReach reach = integrationReach(L, R, in.sideChannels, len);
    if (first < 0 || reach.first < first || reach.last >= first + held)
        return std::nullopt;

    const bool withBg = !in.background.empty() && in.background.size() == in.counts.size();
    auto raw = [&](int ch) { return static_cast<double>(in.counts[ch - first]); };
    auto c = [&](int ch) {
        if (!withBg)
            return raw(ch);
        return std::max(0.0, static_cast<double>(
                                 roundCount(raw(ch) - in.ratio * in.background[ch - first])));
    };
    const int N = in.sideChannels;
    // Channels that each side mean averages: N, or the border channel alone.
    const int leftChannels = L > N && N > 0 ? N : 1;
    const int rightChannels = R + N < len && N > 0 ? N : 1;
    auto sideMeans = [&](auto &&value, double &lm, double &rm) {
        if (L > N && N > 0) {
            double s = 0;
            for (int ch = L - N; ch <= L - 1; ++ch)
                s += value(ch);
            lm = s / N;
        } else {
            lm = value(L);
        }
        if (R + N < len && N > 0) {
            double s = 0;
            for (int ch = R + 1; ch <= R + N; ++ch)
                s += value(ch);
            rm = s / N;
        } else {
            rm = value(R);
        }
    };
    double Lm, Rm, Lr, Rr;
    sideMeans(c, Lm, Rm);
    sideMeans(raw, Lr, Rr);

    // Equal side means give a zero line, not a flat one: stored results of
    // FWHM and FWTM are defined that way.
    const double slope = (Lm - Rm) / (L - R);
    const double intercept = slope != 0.0 ? Lm - L * slope : 0.0;
    // The trapezoid over R - L channels, not R - L + 1, as stored results use.
    const double B = (Lm + Rm) * (R - L) * 0.5;

    double G = 0, moment = 0;
    for (int ch = L; ch <= R; ++ch) {
        G += c(ch);
        moment += ch * c(ch);
    }
    const double Cg = G != 0 ? moment / G : 0.0;
    double Cb = 0;
    if (B > 0)
        Cb = L + 2.0 * (R - L) * ((Rm - Lm) / 3.0 + Lm / 2.0) / (Rm + Lm);
    // The sum of the two weighted centroids, not their difference: this is
    // the centroid the system has always reported.
    double centroid = (B + G > 0) ? (B * Cb + G * Cg) / (B + G) : (L + R) / 2.0;
    centroid += 0.5;

    int P = 0;
    double M = 0;
    for (int ch = L; ch <= R; ++ch)
        if (c(ch) > M) {
            M = c(ch);
            P = ch;
        }
    // No count above the line: the width walks below start at channel 0.
    if (P < first) {
        if (fromStart)
            *fromStart = true;
        return std::nullopt;
    }
    const double Bp = slope * P + intercept;
    const double T = Bp + (M - Bp) / 10.0;

    double se = 0, sm = 0;
    for (int ch = L; ch <= R; ++ch) {
        const double e = std::max(0.0, c(ch) - (slope * ch + intercept));
        se += e;
        sm += double(ch - P) * (ch - P) * e;
    }
    const double sigma2 = se != 0 ? sm / se : 0.0;
    const double fwhm = sigma2 > 0 ? 2.355 * std::sqrt(sigma2) : 0.0;

    auto fraction = [](double num, double den) { return den != 0 ? num / den : 0.0; };
    // A peak channel of 0 outside the region starts the walks at its edge;
    // every read stays inside the spectrum.
    auto cc = [&](int ch) { return c(std::clamp(ch, 0, len - 1)); };
    double leftLimit = 0, rightLimit = 0;
    {
        int i = roundCount(P - 1.0);
        double prev = cc(i + 1);
        while (i > L) {
            if (c(i) < T) {
                leftLimit = (i + 1) - fraction(prev - T, prev - c(i));
                break;
            }
            prev = c(i);
            --i;
        }
    }
    {
        int i = roundCount(P + 1.0);
        double prev = cc(i - 1);
        while (i < R) {
            if (c(i) < T) {
                rightLimit = (i - 1) + fraction(prev - T, prev - c(i));
                break;
            }
            prev = c(i);
            ++i;
        }
    }
    if (leftLimit == 0)
        leftLimit = L + 1;
    if (rightLimit == 0)
        rightLimit = R - 1;
    if (rightLimit - leftLimit < 0.001)
        rightLimit = leftLimit;

    IntegrationResult r;
    r.gross = G;
    r.background = B;
    r.net = G - B;
    if (r.net < 0) {
        r.net = 0;
        r.background = G;
        r.backgroundVariance = 0;
    } else {
        // B is (R - L) / 2 times the sum of the two side means, and each
        // mean is a sum of Poisson counts over its channels: the variance of
        // B is B^2 over the counts summed on both sides (not over the sum of
        // the two means, which would state it N times too large).
        const double sideCounts = leftChannels * Lr + rightChannels * Rr;
        r.backgroundVariance = sideCounts > 0 ? B * B / sideCounts : 0.0;
    }
    auto E = [&](double x) { return channelToEnergy(in.energyCoeff, x); };
    r.fwhm = (P + fwhm / 2) - (P - fwhm / 2);
    r.fwhmEnergy = E(P + fwhm / 2) - E(P - fwhm / 2);
    r.fwtm = rightLimit - leftLimit;
    r.fwtmEnergy = E(rightLimit) - E(leftLimit);
    r.left = L;
    r.right = R;
    r.leftEnergy = E(L);
    r.rightEnergy = E(R);
    r.centroid = centroid;
    r.centroidEnergy = E(centroid);
    return r;
}

void localPolynomialDerivative(std::span<double> v, int mode, bool weighted, int m, int w)
{
    if (v.empty())
        return;
    const int H = static_cast<int>(v.size()) - 1;
    std::vector<double> result(H + 1, 0.0);
    const int h = w / 2;
    if (w >= 1 && m >= 1) {
        std::vector<double> X(w), Y(w), Sig(w);
        std::vector<double> a(m);
        std::vector<int> ia(m, 1);
        for (int k = 0; k < w; ++k)
            X[k] = k;
        for (int i = h + 1; i <= H - h - 2; ++i) {
            if (i - h < 0 || i - h + w - 1 > H)
                continue;
            int zeros = 0;
            for (int k = 0; k < w; ++k) {
                Y[k] = v[i - h + k];
                if (Y[k] == 0)
                    ++zeros;
            }
            const double s = (weighted && v[i] > 0) ? 1.0 / std::sqrt(v[i]) : 1.0;
            std::fill(Sig.begin(), Sig.end(), s);
            std::fill(a.begin(), a.end(), 0.0);
            if (zeros < w - 1) {
                if (!base::fitLinearModel(X, Y, Sig, w, a, ia, m, base::polynomialBasis))
                    debugTrace("Error in Matrix");
            }
            const double hh = h;
            if (m == 3) {
                if (mode == 1)
                    result[i] = (a[1] + 2 * a[2] * hh) / s;
                else if (mode == 2)
                    result[i] = 2 * a[2] / s;
            } else if (m == 4) {
                if (mode == 1)
                    result[i] = (a[1] + 2 * a[2] * hh + 3 * a[3] * hh * hh) / s;
                else if (mode == 2)
                    result[i] = (2 * a[2] + 6 * a[3] * hh) / s;
            }
        }
    }
    std::copy(result.begin(), result.begin() + H, v.begin());
}

void smoothArray(std::span<double> values)
{
    if (values.size() < 2)
        return;
    const size_t n = values.size() - 1;
    std::vector<double> W(5 * n, 0.0);
    std::copy(values.begin(), values.begin() + n, W.begin());
    double lowest = W[0];
    for (size_t i = 0; i + 2 < W.size(); ++i)
        lowest = std::min(lowest, W[i]);
    const double s = lowest <= 0 ? -lowest : 0.0;
    static constexpr int half[12] = {285, -114, -285, -285, -165, 30,
                                     261, 495,  705,  870,  975,  1011};
    auto weight = [](int j) { return half[11 - std::abs(j)]; };
    auto root = [&](double x) { return std::sqrt(std::max(0.0, x + s)); };
    for (long i = 12; i <= static_cast<long>(5 * n) - 13; ++i) {
        double sum = 0;
        for (int j = -11; j <= 11; ++j)
            sum += weight(j) * root(W[i + j]);
        // The +1 inside the quotient belongs to the filter as the system
        // has always applied it.
        double v = (sum + 1) / 6555.0;
        if (v < 0)
            v = root(W[i]);
        W[i] = v * v - s;
    }
    std::copy(W.begin(), W.begin() + n, values.begin());
}

} // namespace core::math

// --- Exports and access to the library's spectra ------------------------------

// Entries of the acquisition and calibration parts of this library. Weak, so
// that this part builds and tests on its own; every use checks for nullptr.
extern "C" {
int32_t GetSpectrumLength(int32_t Port, int32_t Spec) __attribute__((weak));
int32_t SetSpectrumLength(int32_t Port, int32_t Spec, int32_t Length) __attribute__((weak));
int32_t *GetSpectrumAddress(int32_t Spec) __attribute__((weak));
int32_t *GetSubSpectrumAddress(int32_t Spec, int32_t Sub) __attribute__((weak));
int32_t *GetROISpectrumAddress(int32_t Spec) __attribute__((weak));
int32_t GetActualSubSpectrumNumber(int32_t Port, int32_t Spec) __attribute__((weak));
double GetRealTime(int32_t Port, int32_t Spec) __attribute__((weak));
double GetLiveTime(int32_t Port, int32_t Spec) __attribute__((weak));
double GetDeadTime(int32_t Port, int32_t Spec) __attribute__((weak));
void SetRealTime(int32_t Port, int32_t Spec, double Seconds) __attribute__((weak));
void SetLiveTime(int32_t Port, int32_t Spec, double Seconds) __attribute__((weak));
void SetDeadTime(int32_t Port, int32_t Spec, double Seconds) __attribute__((weak));
void RestoreSpectrum(int32_t Port, int32_t Spec) __attribute__((weak));
}
namespace core::acq {
const int32_t *snapshotCurrentCounts(int spec, int32_t length, std::vector<int32_t> &into)
    __attribute__((weak));
const int32_t *snapshotCurrentCountsInto(int spec, int32_t length, int32_t *into, int32_t *inLayout)
    __attribute__((weak));
} // namespace core::acq

namespace core::math {

namespace {

// Asks for a channel pointer until it comes, handling the thread's messages
// in between, and gives up after a few seconds rather than hanging.
template <typename Ask>
int32_t *waitForPointer(Ask ask)
{
    if (int32_t *p = ask())
        return p;
    const int64_t deadline = platform::clock().monotonicMs() + 3000;
    while (platform::clock().monotonicMs() < deadline) {
        platform::bus().processMessages(10);
        if (int32_t *p = ask())
            return p;
    }
    return nullptr;
}

int bgIntegrationChannels = 5;

void sendTrace(std::string_view text) { platform::SendDebugMessage(text); }

struct TraceSenderInstaller {
    TraceSenderInstaller() { setTraceSender(sendTrace); }
} traceSenderInstaller;

} // namespace

int spectrumLength(int spec)
{
    if (!validPort(spec))
        return 0;
    if (GetSpectrumLength)
        return std::max(GetSpectrumLength(0, spec), 0);
    const TSpectrumRecord *rec = spectrumRecord(spec);
    return rec ? std::max(loadLength(*rec), 0) : 0;
}

std::span<int32_t> spectrumChannels(int spec)
{
    if (!validPort(spec) || !GetSpectrumAddress)
        return {};
    int32_t *p = waitForPointer([&] { return GetSpectrumAddress(spec); });
    return p ? std::span<int32_t>(p, spectrumLength(spec)) : std::span<int32_t>{};
}

std::span<int32_t> subSpectrumChannels(int spec, int sub)
{
    if (!validPort(spec) || !GetSubSpectrumAddress)
        return {};
    int32_t *p = waitForPointer([&] { return GetSubSpectrumAddress(spec, sub); });
    return p ? std::span<int32_t>(p, spectrumLength(spec)) : std::span<int32_t>{};
}

std::span<int32_t> overlayCells(int spec)
{
    if (!validPort(spec) || !GetROISpectrumAddress)
        return {};
    int32_t *p = waitForPointer([&] { return GetROISpectrumAddress(spec); });
    return p ? std::span<int32_t>(p, spectrumLength(spec)) : std::span<int32_t>{};
}

bool writeChannels(int spec, std::optional<int> sub,
                   const std::function<void(std::span<int32_t>)> &write)
{
    std::span<int32_t> channels;
    return core::roi::writeInPlace(
        [&] {
            channels = sub ? subSpectrumChannels(spec, *sub) : spectrumChannels(spec);
            return !channels.empty();
        },
        [&] { write(channels); });
}

namespace {

// A copy of the words `words` hands out (asked again each round), taken
// with no resize between the ask and the copy.
std::vector<int32_t> copyInLayout(const std::function<std::span<int32_t>()> &words)
{
    std::vector<int32_t> copy;
    std::span<const int32_t> found;
    const bool copied = core::roi::writeInPlace(
        [&] {
            found = words();
            copy.resize(found.size());
            return !found.empty();
        },
        [&] { std::copy(found.begin(), found.end(), copy.begin()); });
    if (!copied)
        copy.clear();
    return copy;
}

} // namespace

std::vector<int32_t> channelsInLayout(int spec, std::optional<int> sub)
{
    return copyInLayout(
        [&] { return sub ? subSpectrumChannels(spec, *sub) : spectrumChannels(spec); });
}

std::vector<int32_t> overlayInLayout(int spec)
{
    return copyInLayout([spec] { return overlayCells(spec); });
}

void restoreSpectrum(int spec)
{
    if (RestoreSpectrum)
        RestoreSpectrum(0, spec);
}

std::vector<double> channelsToArray(std::span<const int32_t> channels)
{
    std::vector<double> v(channels.size() + 1, 0.0);
    std::copy(channels.begin(), channels.end(), v.begin());
    return v;
}

void arrayToChannels(std::span<const double> values, std::span<int32_t> channels)
{
    const size_t n = std::min(values.size(), channels.size());
    for (size_t i = 0; i < n; ++i)
        channels[i] = roundCount(values[i]);
}

namespace {

// Channels from..to of a (sub-)spectrum, clamped to the layout in place,
// copied in that layout, with the layout's length.
struct ChannelPart {
    std::vector<int32_t> counts;
    int first = 0;
    int length = 0;
};

ChannelPart channelPartInLayout(int spec, std::optional<int> sub, int64_t from, int64_t to)
{
    ChannelPart part;
    std::span<const int32_t> found;
    const bool copied = core::roi::writeInPlace(
        [&] {
            found = sub ? subSpectrumChannels(spec, *sub) : spectrumChannels(spec);
            if (found.empty())
                return false;
            const int64_t n = static_cast<int64_t>(found.size());
            const int64_t a = std::clamp<int64_t>(from, 0, n - 1);
            const int64_t b = std::clamp<int64_t>(to, 0, n - 1);
            part.first = static_cast<int>(a);
            part.length = static_cast<int>(n);
            part.counts.resize(b >= a ? static_cast<size_t>(b - a + 1) : 0);
            return b >= a;
        },
        [&] {
            std::copy_n(found.begin() + part.first, part.counts.size(), part.counts.begin());
        });
    if (!copied)
        part = {};
    return part;
}

// Integration over counts that hold channels first.. of a spectrum of
// `length` channels; the background spectrum's same channels are read in a
// round of their own and used only at the same length.
std::optional<IntegrationResult> integrateIn(int spec, int window, std::span<const int32_t> counts,
                                             int first, int length, int left, int right,
                                             int backgroundSpec, bool *fromStart)
{
    TWindowRecord *win = windowRecord(window);
    TSpectrumRecord *rec = spectrumRecord(spec);
    if (left == right || !win || !rec || !validPort(spec))
        return std::nullopt;
    // A region that holds no two channels of the spectrum (one beyond its
    // end, as a procedure's energies give on a shorter spectrum) integrates
    // nothing, and the window's results say so: the last region's results
    // left there would be read as this one's.
    const auto nothing = [win] {
        std::fill(std::begin(win->Integration), std::end(win->Integration), 0.0);
        return std::nullopt;
    };
    if (counts.empty())
        return nothing();
    IntegrationInput in;
    in.counts = counts;
    in.first = first;
    in.length = length;
    in.left = left;
    in.right = right;
    in.sideChannels = bgIntegrationChannels;
    in.energyCoeff = std::span<const double>(rec->EnergyCoeff, 4);
    ChannelPart bg;
    if (backgroundSpec > 0 && validPort(backgroundSpec) && GetLiveTime) {
        bg = channelPartInLayout(backgroundSpec, std::nullopt, first,
                                 int64_t(first) + int64_t(counts.size()) - 1);
        const double bgLive = GetLiveTime(0, backgroundSpec);
        if (bgLive > 0 && bg.length == length && bg.first == first &&
            bg.counts.size() == counts.size()) {
            in.background = bg.counts;
            in.ratio = GetLiveTime(0, spec) / bgLive;
        }
    }
    const auto r = integrate(in, fromStart);
    if (!r) {
        if (fromStart && *fromStart)
            return std::nullopt;
        return nothing();
    }
    const auto values = r->asArray();
    std::copy(values.begin(), values.end(), win->Integration);
    return r;
}

} // namespace

std::optional<IntegrationResult> integrateSpectrum(int spec, int window, int left, int right,
                                                   int backgroundSpec, int subSpectrum)
{
    if (left == right || !validPort(spec))
        return std::nullopt; // nothing to integrate: no copy of the counts
    if (subSpectrum == -1)
        subSpectrum = GetActualSubSpectrumNumber ? GetActualSubSpectrumNumber(0, spec) : 0;
    // Only the channels the sums read are copied, as the layout in place
    // holds them: a resize between the ask for the length and the read
    // would have the sums take a shorter layout's ROI labels, or words past
    // it, for counts. A region with nothing above its background line reads
    // from channel 0 as well, and is copied again from there.
    const int64_t side = std::max(bgIntegrationChannels, 1);
    int64_t from = std::min<int64_t>(left, right) - side;
    const int64_t to = std::max<int64_t>(left, right) + side;
    for (int round = 0; round < 2; ++round, from = 0) {
        const ChannelPart part = channelPartInLayout(spec, subSpectrum, from, to);
        bool fromStart = false;
        const auto r = integrateIn(spec, window, part.counts, part.first, part.length, left, right,
                                   backgroundSpec, round == 0 ? &fromStart : nullptr);
        if (!fromStart)
            return r;
    }
    return std::nullopt;
}

std::optional<IntegrationResult> integrateCounts(int spec, int window,
                                                 std::span<const int32_t> counts, int left,
                                                 int right, int backgroundSpec)
{
    return integrateIn(spec, window, counts, 0, static_cast<int>(counts.size()), left, right,
                       backgroundSpec, nullptr);
}

void setBGIntegrationChannels(int channels)
{
    if (channels >= 4 && channels <= 100)
        bgIntegrationChannels = channels;
}

// CombineSpectra with the channel pointers of the two spectra.
// Both spectra are read and written in the layouts they were asked in.
static void combineSpectra(int source, int dest, bool divide, double factor)
{
    std::span<int32_t> d, s;
    const bool written = core::roi::writeInPlace(
        [&] {
            d = spectrumChannels(dest);
            s = spectrumChannels(source);
            return !d.empty() && !s.empty();
        },
        [&] { combineChannels(s, d, divide, factor, source == dest && !divide); });
    if (written)
        restoreSpectrum(dest);
}

// The three times of a spectrum (port 0), from the device or the record.
static std::array<double, 3> timesOf(int spec)
{
    if (GetRealTime && GetLiveTime && GetDeadTime)
        return {GetRealTime(0, spec), GetLiveTime(0, spec), GetDeadTime(0, spec)};
    const TSpectrumRecord *rec = spectrumRecord(spec);
    return rec ? std::array<double, 3>{rec->RealTime, rec->LiveTime, rec->DeadTime}
               : std::array<double, 3>{0, 0, 0};
}

static void setTimes(int spec, const std::array<double, 3> &t)
{
    if (!SetRealTime || !SetLiveTime || !SetDeadTime)
        return;
    SetRealTime(0, spec, t[0]);
    SetLiveTime(0, spec, t[1]);
    SetDeadTime(0, spec, t[2]);
}

} // namespace core::math

using namespace core::math;

QUMA_EXPORT void AddSpectrum(int32_t Source, int32_t Dest)
{
    core::guarded([&] {
        if (!core::validPort(Source) || !core::validPort(Dest))
            return;
        combineSpectra(Source, Dest, false, 1.0);
        const auto s = timesOf(Source), d = timesOf(Dest);
        setTimes(Dest, {s[0] + d[0], s[1] + d[1], s[2] + d[2]});
    });
}

QUMA_EXPORT void SubtractSpectrum(int32_t Source, int32_t Dest)
{
    core::guarded([&] { combineSpectra(Source, Dest, false, -1.0); });
}

QUMA_EXPORT void MultiplySpectrum(int32_t Spec, double Factor)
{
    core::guarded([&] {
        if (!core::validPort(Spec))
            return;
        combineSpectra(Spec, Spec, false, Factor);
        const auto t = timesOf(Spec);
        setTimes(Spec, {t[0] * Factor, t[1] * Factor, t[2] * Factor});
    });
}

QUMA_EXPORT void DivideSpectrum(int32_t Source, int32_t Dest, double Factor)
{
    core::guarded([&] { combineSpectra(Source, Dest, true, Factor); });
}

// Open arrays arrive as a pointer and their highest index.
// high is the array's highest index (an array of high + 1 values), as for
// every array export; channels and values beyond the shorter of the two stay
// as they are.
static void copyToArray(std::span<const int32_t> ch, double *values, int32_t high)
{
    if (!values || high < 0)
        return;
    const size_t n = std::min(ch.size(), static_cast<size_t>(high) + 1);
    for (size_t i = 0; i < n; ++i)
        values[i] = ch[i];
}

namespace {
struct CopyBuffer {
    std::vector<int32_t> snapshot;
};
constinit base::KeptBuffer<CopyBuffer>::Store keptCopyBuffer;
} // namespace

QUMA_EXPORT void CopySpectrumToArray(int32_t Spec, double *Values, int32_t High)
{
    core::guarded([&] {
        // One snapshot of the counts, which may be acquiring meanwhile (the
        // main program's N42 save copies them through here), in a buffer
        // kept for the next copy.
        if (core::acq::snapshotCurrentCounts && core::validPort(Spec) && Values && High >= 0) {
            base::KeptBuffer<CopyBuffer> kept(keptCopyBuffer);
            std::vector<int32_t> &snapshot = kept.get().snapshot;
            const int32_t length =
                static_cast<int32_t>(std::min<int64_t>(spectrumLength(Spec), int64_t{High} + 1));
            if (core::acq::snapshotCurrentCounts(Spec, length, snapshot))
                copyToArray(snapshot, Values, High);
            return;
        }
        copyToArray(channelsInLayout(Spec), Values, High);
    });
}

QUMA_EXPORT int32_t CopySpectrumCounts(int32_t Spec, int32_t *Counts, int32_t Count)
{
    return core::guarded<int32_t>(-1, [&]() -> int32_t {
        if (!core::validPort(Spec) || !Counts || Count < 0)
            return -1;
        const int32_t length = std::min(spectrumLength(Spec), Count);
        if (length < 0)
            return -1;
        // Straight into the caller's room, in one snapshot of one layout: as
        // many as that layout holds, where it became shorter meanwhile.
        if (core::acq::snapshotCurrentCountsInto) {
            int32_t inLayout = length;
            if (!core::acq::snapshotCurrentCountsInto(Spec, length, Counts, &inLayout))
                return -1;
            return std::min(length, inLayout);
        }
        // Without the acquisition part: the counts of the layout in place,
        // never more than the caller's room.
        const std::vector<int32_t> channels = channelsInLayout(Spec);
        if (channels.empty() && length > 0)
            return -1;
        const size_t n = std::min(channels.size(), static_cast<size_t>(Count));
        std::copy_n(channels.begin(), n, Counts);
        return static_cast<int32_t>(n);
    });
}

QUMA_EXPORT void CopySubSpectrumToArray(int32_t Spec, int32_t SubSpectrum, double *Values,
                                        int32_t High)
{
    core::guarded([&] { copyToArray(channelsInLayout(Spec, SubSpectrum), Values, High); });
}

QUMA_EXPORT void CopyArrayToSpectrum(int32_t Spec, const double *Values, int32_t High)
{
    core::guarded([&] {
        if (Values && High >= 0)
            writeChannels(Spec, std::nullopt, [&](std::span<int32_t> channels) {
                arrayToChannels({Values, static_cast<size_t>(High) + 1}, channels);
            });
    });
}

QUMA_EXPORT void CopyArrayToSubSpectrum(int32_t Spec, int32_t SubSpectrum, const double *Values,
                                        int32_t High)
{
    core::guarded([&] {
        if (Values && High >= 0)
            writeChannels(Spec, SubSpectrum, [&](std::span<int32_t> channels) {
                arrayToChannels({Values, static_cast<size_t>(High) + 1}, channels);
            });
    });
}

QUMA_EXPORT double ChannelToEnergy(int32_t Spec, double Channel)
{
    return core::guarded<double>(0.0, [&]() -> double {
        const core::TSpectrumRecord *rec = core::spectrumRecord(Spec);
        return rec ? channelToEnergy({rec->EnergyCoeff, 4}, Channel) : 0.0;
    });
}

QUMA_EXPORT void SetBGIntegrationChannels(int32_t Channels)
{
    // Values outside 4..100 are ignored.
    setBGIntegrationChannels(Channels);
}

QUMA_EXPORT void IntegrateSpectrum(int32_t Spec, int32_t Window, int32_t Left, int32_t Right,
                                   int32_t BackgroundSpec, int32_t SubSpectrum)
{
    core::guarded(
        [&] { integrateSpectrum(Spec, Window, Left, Right, BackgroundSpec, SubSpectrum); });
}

QUMA_EXPORT void FitPolynominal(const double *X, int32_t XHigh, const double *Y, int32_t YHigh,
                                const double *Sig, int32_t SigHigh, double *Coeff,
                                int32_t CoeffHigh, int32_t NData, int32_t NCoeff)
{
    core::guarded([&] {
        if (!X || !Y || !Sig || !Coeff || CoeffHigh < 0)
            return;
        auto span = [](const double *p, int32_t high) {
            return std::span<const double>(p, high >= 0 ? static_cast<size_t>(high) + 1 : 0);
        };
        const int n = std::min({NData, XHigh + 1, YHigh + 1, SigHigh + 1});
        if (!base::fitPolynomial(span(X, XHigh), span(Y, YHigh), span(Sig, SigHigh),
                                 {Coeff, static_cast<size_t>(CoeffHigh) + 1}, std::max(n, 0),
                                 NCoeff))
            debugTrace("Error in Matrix");
    });
}

QUMA_EXPORT void DerivateSpectrum(int32_t Source, int32_t Dest, int32_t Mode, int32_t Window,
                                  int32_t NCoeff, double Base, double Factor, bool Weighted)
{
    core::guarded([&] {
        if (!core::validPort(Source) || !core::validPort(Dest))
            return;
        const int len = spectrumLength(Source);
        if (spectrumLength(Dest) != len && SetSpectrumLength)
            SetSpectrumLength(0, Dest, len);
        std::vector<double> v = channelsToArray(channelsInLayout(Source));
        double weight = 1.0;
        for (int i = 0; i + 1 < static_cast<int>(v.size()); ++i) {
            v[i] *= weight;
            weight *= Base;
        }
        localPolynomialDerivative(v, Mode, Weighted, NCoeff, Window);
        for (double &x : v)
            x *= Factor;
        writeChannels(Dest, std::nullopt, [&](std::span<int32_t> channels) {
            arrayToChannels({v.data(), v.size() - 1}, channels);
        });
    });
}

QUMA_EXPORT void SmoothArray(double *Values, int32_t High)
{
    core::guarded([&] {
        if (Values && High >= 0)
            smoothArray({Values, static_cast<size_t>(High) + 1});
    });
}

QUMA_EXPORT void SmoothSpectrum(int32_t Spec)
{
    core::guarded([&] {
        const std::vector<int32_t> ch = channelsInLayout(Spec);
        if (ch.empty())
            return;
        std::vector<double> v = channelsToArray(ch);
        smoothArray(v);
        // Written back as many channels as were smoothed, into the layout
        // in place now.
        if (writeChannels(Spec, std::nullopt, [&](std::span<int32_t> channels) {
                arrayToChannels({v.data(), ch.size()}, channels);
            }))
            restoreSpectrum(Spec);
    });
}
