#include "core/rescale.h"

#include "base/export.h"
#include "base/numtext.h"
#include "core/gate.h"
#include "core/internal.h"
#include "core/records.h"
#include "core/spectrummath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace core::math {

void rescaleArrayXAxis(std::span<double> values, const ChannelMap &f, int mode, int first, int last)
{
    if (values.empty())
        return;
    const int n = static_cast<int>(values.size()) - 1;
    std::vector<double> R(n + 1, 0.0);
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    double prev = f(first);
    for (int i = first; i <= last; ++i) {
        const double next = f(i + 1.0);
        const bool valid = prev >= 0 && prev < n && next >= 0 && next < n && prev < next;
        if (valid) {
            const int lo = static_cast<int>(prev);
            const int hi = static_cast<int>(next);
            if (mode == GatherMode) {
                if (lo == hi) {
                    R[i] = (next - prev) * values[lo];
                } else {
                    double s = (lo + 1 - prev) * values[lo] + (next - hi) * values[hi];
                    for (int k = lo + 1; k < hi; ++k)
                        s += values[k];
                    R[i] = s;
                }
            } else {
                const double h = values[i] / (next - prev);
                if (lo == hi) {
                    R[lo] += values[i];
                } else {
                    R[lo] += std::min(values[i], (lo + 1 - prev) * h);
                    R[hi] += (next - hi) * h;
                    for (int k = lo + 1; k < hi; ++k)
                        R[k] += h;
                }
            }
        }
        prev = next;
    }
    std::copy(R.begin(), R.begin() + n, values.begin());
}

std::vector<double> weightedRescale(std::span<const int32_t> source, int group, int exponent)
{
    const int n = static_cast<int>(source.size());
    std::vector<double> out(n, 0.0);
    const int groups = group >= 1 ? n / group : 0;
    for (int i = 0; i < groups; ++i) {
        double s = 0;
        for (int k = i * group; k < i * group + group; ++k)
            s += source[k];
        // Any base to the power 0 is 1, and 0 to a positive power is 0.
        const double weight = exponent == 0 ? 1.0 : std::pow(i / 16.0, exponent);
        out[i] = std::isfinite(weight) ? weight * s : 0.0;
    }
    return out;
}

std::vector<double> linearize(std::span<const int32_t> counts,
                              const std::array<ChannelMap, 3> &segments, int t1, int t2)
{
    const int n = static_cast<int>(counts.size());
    std::vector<double> acc(n + 1, 0.0);
    auto fresh = [&] {
        std::vector<double> v(n + 1, 0.0);
        std::copy(counts.begin(), counts.end(), v.begin());
        return v;
    };
    auto apply = [&](const ChannelMap &seg, int first, int last) {
        if (seg.isZero())
            return; // a segment of zeros contributes nothing
        std::vector<double> v = fresh();
        rescaleArrayXAxis(v, seg, 0, first, last);
        for (int i = 0; i <= n; ++i)
            acc[i] += v[i];
    };
    if (t1 <= 0)
        return acc;
    apply(segments[0], 0, t1 - 1);
    if (t2 <= 0)
        return acc;
    apply(segments[1], t1, t2);
    apply(segments[2], t2 + 1, n);
    return acc;
}

std::vector<int32_t> nonLinearityHistogram(std::span<const int32_t> c)
{
    const int len = static_cast<int>(c.size());
    std::vector<int32_t> h(len + 1, 0);
    for (int i = 100; i <= len - 10; ++i) {
        const double a = c[i - 1], b = c[i], d = c[i + 1];
        double e = a - 2 * b + d;
        const double s = a + b + d;
        if (s != 0)
            e = std::fabs(333.33333 * e / s);
        if (a >= 1000 && b >= 1000 && d >= 1000 && e < len && e >= 0)
            h[roundCount(e)] += 1;
    }
    h.resize(len);
    return h;
}

std::vector<OverlayRun> overlayRuns(std::span<const int32_t> overlay, int maxRuns)
{
    std::vector<OverlayRun> runs;
    const int len = static_cast<int>(overlay.size());
    int i = 0;
    while (i < len && static_cast<int>(runs.size()) < maxRuns) {
        if (overlay[i] == 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < len && overlay[j + 1] == overlay[i])
            ++j;
        runs.push_back({i, j, overlay[i]});
        i = j + 1;
    }
    return runs;
}

namespace {

std::string format(const char *fmt, auto... args)
{
    char buf[256];
    base::cSnprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Fields of a peak found by the stretched scan.
struct ScanPeak {
    double position = 0, width = 0, leftMargin = 0, rightMargin = 0;
    bool ok = false;
};

int leftMargin(const std::vector<double> &V, int i)
{
    if (i < 1 || i >= static_cast<int>(V.size()))
        return 0;
    double v = V[i];
    const double limit = std::fabs(0.2 * v);
    for (int j = i - 1; j >= 1; --j) {
        if (V[j] < v) {
            if ((V[j] < 0) != (v < 0))
                return j + 1;
            v = V[j];
        } else if (V[j - 1] > v && std::fabs(v) < limit) {
            return j + 1;
        }
    }
    return 0;
}

int rightMargin(const std::vector<double> &V, int i)
{
    const int secondLast = static_cast<int>(V.size()) - 2;
    if (i < 0 || i > secondLast)
        return 0;
    double v = V[i];
    const double limit = std::fabs(0.2 * v);
    for (int j = i + 1; j <= secondLast; ++j) {
        if (V[j] > v) {
            if ((V[j] < 0) != (v < 0))
                return j - 1;
            v = V[j];
        } else if (V[j + 1] < v && std::fabs(v) < limit) {
            return j - 1;
        }
    }
    return 0;
}

int signChangeDown(const std::vector<double> &V, int start)
{
    for (int i = std::min(start, static_cast<int>(V.size()) - 1); i >= 1; --i)
        if ((V[i] > 0) != (V[i - 1] > 0))
            return i;
    return 0;
}

int signChangeUp(const std::vector<double> &V, int start)
{
    for (int i = std::max(start, 0); i + 1 < static_cast<int>(V.size()); ++i)
        if ((V[i] > 0) != (V[i + 1] > 0)) {
            debugTrace(format("Found i=%d", i + 1));
            return i + 1;
        }
    return 0;
}

std::vector<double> toArray(std::span<const int32_t> counts)
{
    std::vector<double> v(counts.size() + 1, 0.0);
    std::copy(counts.begin(), counts.end(), v.begin());
    return v;
}

} // namespace

RescaleScan rescaleScan(std::span<const int32_t> counts)
{
    const int len = static_cast<int>(counts.size());
    RescaleScan out;
    std::vector<ScanPeak> peakSets; // one record per peak set

    // Peak-set search on a copy stretched by 1 / 0.004.
    std::vector<double> P = toArray(counts);
    smoothArray(P);
    rescaleArrayXAxis(P, {0, 0, 0.004, 0}, GatherMode, 0, len);
    std::vector<double> Q = P;
    localPolynomialDerivative(Q, 1, true, 3, 9);
    double s1 = 0;
    for (int k = 5; k <= len - 6; ++k)
        s1 += std::fabs(Q[k]);
    for (int k = 6; k <= len - 6; ++k)
        Q[k] = s1 != 0 ? 10000 * Q[k] / s1 : 0.0;
    std::vector<double> S1 = Q, S2 = Q, C(len + 1, 0.0);
    localPolynomialDerivative(S1, 1, false, 3, 7);
    double s2 = 0;
    for (int k = 5; k <= len - 6; ++k)
        s2 += std::fabs(S1[k]);
    for (int k = 6; k <= len - 8; ++k)
        C[k] = s2 != 0 ? 25000 * (2 * S1[k] + S1[k - 1] + S1[k + 1]) / s2 : 0.0;
    localPolynomialDerivative(S2, 2, true, 3, 5);
    double positiveSum = 0;
    int positiveCount = 0;
    for (int k = 6; k <= len - 8; ++k) {
        if (C[k + 4] >= 0)
            S2[k] = 0;
        S2[k] = P[k] > 1 ? std::max(0.0, -1e7 * S2[k] / (P[k] * P[k])) : std::max(0.0, -S2[k]);
        if (S2[k] > 0) {
            positiveSum += S2[k];
            ++positiveCount;
        }
    }
    const double t = positiveCount > 0 ? positiveSum / positiveCount / 2 : 20.0;
    bool inside = false;
    for (int k = 6; k <= len - 8; ++k) {
        if (S2[k] <= t) {
            inside = false;
            continue;
        }
        if (inside)
            continue;
        int j = -1;
        for (int jj = k; jj <= k + 3 && jj + 1 <= len; ++jj)
            if (C[jj] > 0 && C[jj + 1] < 0) {
                j = jj;
                break;
            }
        if (j < 0)
            continue;
        double M1 = C[k - 1];
        for (int m = k - 1; m <= j; ++m)
            M1 = std::max(M1, C[m]);
        double M2 = C[j];
        for (int m = j + 1; m <= j + 4 && m <= len && C[m] < M2; ++m)
            M2 = C[m];
        if (std::fabs(M1 - M2) <= 0.1 * S2[k] || M1 == 0 || M2 == 0)
            continue;
        const double ratio = std::fabs(M1 / M2);
        if (!(ratio > 0.15 && ratio < 6.6))
            continue;
        double x = j;
        double q = Q[j];
        for (int m = j + 1; m <= j + 4 && m <= len; ++m) {
            if (Q[m - 1] > 0 && Q[m] < 0)
                x = (m - 1) + Q[m - 1] / (Q[m - 1] - Q[m]) - 1;
            q = std::min(q, Q[m]);
        }
        if (Q[j] > 0 && q < 0 && Q[j] - q > 2) {
            inside = true;
            ScanPeak p;
            p.position = 0.004 * x;
            peakSets.push_back(p);
        }
    }
    if (positiveCount > 0)
        debugTrace("Avrheight=" + base::floatToStr(positiveSum / positiveCount));

    // Scaled scan on the channel axis compressed by the square root.
    std::vector<double> A = toArray(counts);
    rescaleArrayXAxis(A, {0, 0.002, 0, 0}, GatherMode, 0, len);
    smoothArray(A);
    out.scaled = A;
    std::vector<double> E(len + 1, 0.0), D(len + 1, 0.0), B(len + 1, 0.0);
    for (int i = 0; i <= len; ++i) {
        E[i] = A[i] > 0 ? 1 / A[i] : 0.0;
        D[i] = std::pow(1.002, i) * A[i];
        A[i] = std::pow(1.003, i) * A[i];
        B[i] = std::pow(1.003, i) * A[i];
    }
    localPolynomialDerivative(D, 2, true, 3, 21);
    localPolynomialDerivative(A, 2, false, 3, 17);
    localPolynomialDerivative(B, 1, false, 3, 9);
    double sd = 0;
    for (int i = 1; i <= len - 2; ++i) {
        D[i] = E[i] * D[i];
        sd += std::fabs(D[i]);
    }
    std::vector<double> Cs(len + 1, 0.0);
    for (int i = 1; i <= len - 2; ++i) {
        D[i] = sd != 0 ? 1000000 * D[i] / sd : 0.0;
        A[i] = 1000 * A[i];
        Cs[i] = D[i];
    }
    localPolynomialDerivative(Cs, 1, false, 3, 3);

    int start = 0, p = 0;
    bool inRun = false;
    for (int i = 1; i <= len - 1; ++i) {
        if (A[i] < 0 && A[i - 1] > 0) {
            inRun = true;
            start = i;
            p = i;
        }
        if (inRun && A[i] < A[p])
            p = i;
        if (inRun && A[i] > 0 && A[i - 1] < 0) {
            inRun = false;
            const int end = i - 1;
            if (std::fabs(D[p]) <= 200)
                continue;
            debugTrace(format("Peak scaled at %d FWHM L=%d R=%d", p, start, end));
            int left = leftMargin(B, start - 3);
            int right = rightMargin(B, end + 3);
            if (left == 0)
                left = signChangeDown(Cs, p - 3);
            if (right == 0)
                right = signChangeUp(Cs, p + 3);
            if (std::abs(left - p) > 30)
                left = signChangeDown(Cs, p - 15);
            if (std::abs(right - p) > 30)
                right = signChangeUp(Cs, p + 15);
            debugTrace(format("Peak scaled at %d Margins L=%d R=%d", p, left, right));
            auto back = [](int x) { return roundCount(0.002 * x * x); };
            debugTrace(format("Peak at %d L=%d R=%d", back(p), back(left), back(right)));
            debugTrace(" ");
        }
    }
    for (size_t set = 0; set < peakSets.size(); ++set) {
        debugTrace(format("Peakset=%d", static_cast<int>(set)));
        const ScanPeak &r = peakSets[set];
        debugTrace(format("Peak(%d)=%.2f LM=%.2f RM=%.2f W=%.2f", 0, r.position, r.leftMargin,
                          r.rightMargin, r.width));
        debugTrace(r.ok ? "Peak OK" : "Peak NOT OK");
    }
    out.d = std::move(D);
    out.a = std::move(A);
    out.b = std::move(B);
    out.c = std::move(Cs);
    return out;
}

} // namespace core::math

// --- Exports ---------------------------------------------------------------------

extern "C" {
void ClearSpectrum(int32_t Port, int32_t Spec) __attribute__((weak));
void UpdateSpectrumInfo(int32_t Spec) __attribute__((weak));
}

using namespace core::math;

namespace {

// The channels of a spectrum as an array of `entries` doubles (the rest 0).
std::vector<double> arrayOf(int spec, size_t entries)
{
    std::vector<double> v(entries, 0.0);
    const std::vector<int32_t> ch = channelsInLayout(spec);
    std::copy(ch.begin(), ch.begin() + std::min(ch.size(), entries), v.begin());
    return v;
}

// CopyArrayToSpectrum with an array whose last entry is not a channel.
void writeArray(int spec, const std::vector<double> &v)
{
    if (!v.empty())
        writeChannels(spec, std::nullopt, [&](std::span<int32_t> channels) {
            arrayToChannels({v.data(), v.size() - 1}, channels);
        });
}

} // namespace

QUMA_EXPORT void RescaleArrayXAxis(double *Values, int32_t High, double A3, double A2, double A1,
                                   double A0, int32_t Mode, int32_t First, int32_t Last)
{
    core::guarded([&] {
        if (Values && High >= 0)
            rescaleArrayXAxis({Values, static_cast<size_t>(High) + 1}, {A3, A2, A1, A0}, Mode,
                              First, Last);
    });
}

QUMA_EXPORT void RescaleSpectrumXAxis(int32_t Source, int32_t Dest, double A3, double A2, double A1,
                                      double A0, int32_t Mode)
{
    core::guarded([&] {
        if (!core::validPort(Source) || !core::validPort(Dest))
            return;
        const int n = std::max(spectrumLength(Source), spectrumLength(Dest));
        std::vector<double> v = arrayOf(Source, n + 1);
        rescaleArrayXAxis(v, {A3, A2, A1, A0}, Mode, 0, n);
        writeArray(Dest, v);
    });
}

QUMA_EXPORT void WeightedRescale(int32_t Source, int32_t Dest, int32_t Group, int32_t Exponent)
{
    core::guarded([&] {
        if (!core::validPort(Source) || !core::validPort(Dest))
            return;
        const size_t n = std::min(spectrumLength(Source), spectrumLength(Dest));
        const std::vector<int32_t> src = channelsInLayout(Source);
        std::vector<double> out = weightedRescale(
            std::span<const int32_t>(src).first(std::min(n, src.size())), Group, Exponent);
        out.push_back(0.0);
        writeArray(Dest, out);
    });
}

QUMA_EXPORT void SetLinearizationParameters(int32_t Spec, int32_t Segment, double A3, double A2,
                                            double A1, double A0)
{
    core::guarded([&] {
        core::TSpectrumRecord *rec = core::spectrumRecord(Spec);
        if (!rec || Segment < 0 || Segment > 2)
            return;
        rec->Linearization[Segment][0] = A3;
        rec->Linearization[Segment][1] = A2;
        rec->Linearization[Segment][2] = A1;
        rec->Linearization[Segment][3] = A0;
    });
}

QUMA_EXPORT void SetTransitionChannels(int32_t Spec, int32_t T1, int32_t T2)
{
    core::guarded([&] {
        if (core::TSpectrumRecord *rec = core::spectrumRecord(Spec)) {
            rec->TransitionChannels[0] = T1;
            rec->TransitionChannels[1] = T2;
        }
    });
}

QUMA_EXPORT void LinearizeSpectrum(int32_t Source, int32_t Dest)
{
    core::guarded([&] {
        const core::TSpectrumRecord *rec = core::spectrumRecord(Source);
        if (!rec || !core::validPort(Source) || !core::validPort(Dest))
            return;
        const size_t n = std::min(spectrumLength(Source), spectrumLength(Dest));
        const std::vector<int32_t> src = channelsInLayout(Source);
        const auto counts = std::span<const int32_t>(src).first(std::min(n, src.size()));
        std::array<ChannelMap, 3> seg;
        for (int k = 0; k < 3; ++k)
            seg[k] = {rec->Linearization[k][0], rec->Linearization[k][1], rec->Linearization[k][2],
                      rec->Linearization[k][3]};
        writeArray(Dest,
                   linearize(counts, seg, rec->TransitionChannels[0], rec->TransitionChannels[1]));
    });
}

QUMA_EXPORT void CalcNonLinearity(int32_t Spec)
{
    core::guarded([&] {
        const std::vector<int32_t> ch = channelsInLayout(Spec);
        if (ch.empty())
            return;
        const std::vector<int32_t> h = nonLinearityHistogram(ch);
        if (ClearSpectrum)
            ClearSpectrum(0, Spec);
        if (writeChannels(Spec, std::nullopt, [&](std::span<int32_t> out) {
                std::copy(h.begin(), h.begin() + std::min(h.size(), out.size()), out.begin());
            }))
            restoreSpectrum(Spec);
    });
}

QUMA_EXPORT void UpdateRois(int32_t Spec)
{
    core::guarded([&] {
        core::TSpectrumRecord *rec = core::spectrumRecord(Spec);
        if (!rec || !core::validPort(Spec) || !core::isFirstProcess() || !core::driverBound())
            return;
        if (UpdateSpectrumInfo)
            UpdateSpectrumInfo(Spec);
        for (core::TROIEntry &e : rec->ROI) {
            e.Left = 0;
            e.Right = 0;
            e.Colour = 0;
        }
        const auto runs = overlayRuns(overlayInLayout(Spec), core::kRoiSlots);
        for (size_t i = 0; i < runs.size(); ++i) {
            rec->ROI[i].Left = runs[i].left;
            rec->ROI[i].Right = runs[i].right;
            rec->ROI[i].Colour = runs[i].colour;
        }
        rec->Changed = 1;
    });
}

QUMA_EXPORT void RescaleSpectrum(int32_t Spec, double /*Factor: accepted, not used*/)
{
    core::guarded([&] {
        // The scan writes spectra Spec + 1 to Spec + 4.
        if (Spec < 1 || Spec > 60)
            return;
        const std::vector<int32_t> ch = channelsInLayout(Spec);
        if (ch.empty())
            return;
        const RescaleScan scan = rescaleScan(ch);
        writeArray(Spec, scan.scaled);
        writeArray(Spec + 1, scan.d);
        writeArray(Spec + 2, scan.a);
        writeArray(Spec + 3, scan.b);
        writeArray(Spec + 4, scan.c);
    });
}
