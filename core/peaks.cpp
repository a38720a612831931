#include "core/peaks.h"

#include "base/export.h"
#include "base/fitting.h"
#include "base/numtext.h"
#include "core/internal.h"
#include "core/records.h"
#include "core/rescale.h"
#include "core/spectrummath.h"
#include "include/Qumafit32.h"
#include "include/cardtraits.h"
#include "platform/module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace core::math {

namespace {

std::string general(double v) { return base::floatToStr(v); }

// Gauss-Jordan elimination of the peak fit: the shared one, with the traces
// of this caller on a singular matrix.
bool gaussJordanTraced(base::Matrix &a, int n, base::Matrix &b, int m)
{
    base::Singular why;
    if (base::gaussJordan(a, n, b, m, &why))
        return true;
    if (why.kind == base::Singular::ColumnTwice) {
        debugTrace("IPIV>1");
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "A[%d][%d]=0", why.index, why.index);
        debugTrace(buf);
    }
    return false;
}

} // namespace

std::vector<int> peakCandidates(std::span<double> b, double sensitivity)
{
    std::vector<int> out;
    const int high = static_cast<int>(b.size()) - 1;
    double negSum = 0;
    int negCount = 0;
    for (int k = 1; k <= high - 1; ++k) {
        b[k] = std::trunc(b[k]);
        if (b[k] < 0) {
            negSum += b[k];
            ++negCount;
        }
    }
    double avg = negCount > 0 ? negSum / negCount / 2 : -2.0;
    bool inside = false;
    int runK = 0;
    double runMin = 0;
    for (int k = 1; k <= high - 1; ++k) {
        if (b[k] < 0)
            avg = 0.9 * avg + 0.1 * b[k];
        if (sensitivity * avg / 10 > b[k]) {
            if (!inside) {
                inside = true;
                runK = k;
                runMin = b[k];
            } else if (b[k] < runMin) {
                runK = k;
                runMin = b[k];
            }
        } else if (inside) {
            inside = false;
            out.push_back(runK);
        }
    }
    return out;
}

std::vector<int> refinePeaks(std::span<const double> a, const std::vector<int> &candidates)
{
    const int high = static_cast<int>(a.size()) - 1;
    std::vector<int> out;
    for (int t : candidates) {
        const int idx = std::min(t + 6, high);
        for (int j = idx - 1; j >= std::max(idx - 14, 0); --j) {
            if (a[j + 1] < 0 && a[j] > -0.3) {
                const int c = roundCount(0.01 * double(j + 1) * (j + 1));
                if (c != 0)
                    out.push_back(c);
                break;
            }
        }
    }
    return out;
}

std::vector<int> simplePeakCandidates(std::span<const int32_t> counts, double sensitivity)
{
    const int len = static_cast<int>(counts.size());
    std::vector<double> A(len + 1, 0.0);
    std::copy(counts.begin(), counts.end(), A.begin());
    // Peak widths grow with the root of the channel: on the axis compressed
    // by the square root they are nearly constant.
    smoothArray(A);
    rescaleArrayXAxis(A, {0, 0.01, 0, 0}, GatherMode, 0, len);
    std::vector<double> B = A;
    localPolynomialDerivative(A, 1, false, 3, 7);
    localPolynomialDerivative(B, 2, false, 3, 9);
    const std::vector<int> cands = peakCandidates(B, sensitivity);
    for (int c : cands)
        debugTrace("2. Peak at " + std::to_string(c));
    return refinePeaks(A, cands);
}

bool fitGaussStep(std::span<const int32_t> counts, int L, int R, std::vector<GaussPeak> &peaks,
                  double lambda, double &chi, double &dSlope, double &dOffset, double offset,
                  double slope)
{
    const int P = static_cast<int>(peaks.size());
    if (P == 0 || L < 0 || R >= static_cast<int>(counts.size()) || L > R)
        return false;
    for (const GaussPeak &p : peaks)
        if (!(p.H > 0) || !(p.S > 0))
            return false;
    const int n = 3 * P + 2;
    base::Matrix alpha = base::makeMatrix(n, n);
    base::Matrix beta = base::makeMatrix(n, 1);
    std::vector<double> d(n);
    double sum = 0; // a fresh sum in every step, so that convergence is real
    for (int x = L; x <= R; ++x) {
        const double y = counts[x];
        const double t = y != 0 ? 1.0 / y : 1.0;
        double r = y - slope * x - offset;
        for (int k = 0; k < P; ++k) {
            const GaussPeak &p = peaks[k];
            const double u = x - p.Z;
            const double g = p.H * std::exp(-u * u / (2 * p.S * p.S));
            r -= g;
            d[3 * k] = g / p.H;
            d[3 * k + 1] = g * u / (p.S * p.S);
            d[3 * k + 2] = g * u * u / (p.S * p.S * p.S);
        }
        // The background columns are scaled by the number of peaks.
        d[3 * P] = P * double(x);
        d[3 * P + 1] = P;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                alpha[i][j] += t * d[i] * d[j];
            beta[i][0] += t * r * d[i];
        }
        sum += r * r / t;
    }
    for (int i = 0; i < n; ++i)
        alpha[i][i] *= 1 + lambda;
    if (!gaussJordanTraced(alpha, n, beta, 1))
        return false;
    for (int k = 0; k < P; ++k) {
        peaks[k].dH = beta[3 * k][0];
        peaks[k].dZ = beta[3 * k + 1][0];
        peaks[k].dS = beta[3 * k + 2][0];
    }
    dSlope = beta[3 * P][0];
    dOffset = beta[3 * P + 1][0];
    chi = std::sqrt(sum);
    return true;
}

bool fitGaussPeaks(std::span<const int32_t> counts, int L, int R, std::vector<GaussPeak> &peaks,
                   double &chi, double offset, double slope)
{
    double lambda = 0.5;
    double f = 1.0;
    double previous = chi;
    for (int n = 1; n <= 50; ++n) {
        double dSlope = 0, dOffset = 0;
        if (!fitGaussStep(counts, L, R, peaks, lambda, chi, dSlope, dOffset, offset, slope))
            return false;
        if (n >= 10)
            f = 0.9;
        if (n == 1)
            lambda *= 0.1;
        if (std::fabs(previous - chi) < 0.01)
            return true;
        if (n >= 5 && chi == 0) {
            debugTrace("Chi=0");
            return false;
        }
        previous = chi;
        for (GaussPeak &p : peaks) {
            if (p.dH == 0 || p.dZ == 0 || p.dS == 0)
                return false;
            p.H += f * p.dH;
            p.Z += f * p.dZ;
            p.S += f * p.dS;
            if (p.H <= 0 || p.Z <= 0 || p.S <= 0) {
                debugTrace("TempPeak^.H<=0.0) or (TempPeak^.Z<=0.0) or (TempPeak^.S<=0.0");
                return false;
            }
        }
    }
    return false;
}

std::vector<PeakRoi> simplePeakSearch(std::span<const int32_t> counts, double sensitivity,
                                      const SimpleSearchEnv &env)
{
    std::vector<PeakRoi> rois;
    const int len = static_cast<int>(counts.size());
    const std::vector<int> cands = simplePeakCandidates(counts, sensitivity);
    auto channel = [&](int ch) { return ch < len ? double(counts[ch]) : 0.0; };
    // Mean of the five channels around ch; channels below 0 do not count.
    auto mean5 = [&](int ch) {
        double s = 0;
        int n = 0;
        for (int k = ch - 2; k <= ch + 2; ++k)
            if (k >= 0) {
                s += channel(k);
                ++n;
            }
        return n > 0 ? s / n : 0.0;
    };
    for (size_t p = 0; p < cands.size(); ++p) {
        if (p + 1 > 128) // there are no ROIs beyond 128
            break;
        const double c = cands[p];
        const double w = env.widthEstimate(c);
        debugTrace("OrgWidth: " + general(w));
        const int L = std::max(roundCount(c - w), 0);
        const int R = std::min(roundCount(c + w), len - 1);
        if (R <= L)
            continue;
        const double S0 = env.integrateFwhm(L, R) / 2.355;
        const double lm = mean5(L);
        const double rm = mean5(R);
        const double slope = (lm - rm) / (L - R);
        const double offset = lm - L * slope;
        GaussPeak peak;
        peak.Z = c;
        peak.S = S0;
        // The start height from the five channels around the candidate: one
        // channel alone is too noisy a start for small peaks.
        peak.H = mean5(roundCount(c)) - slope * c - offset;
        debugTrace("adding: " + general(peak.Z));
        std::vector<GaussPeak> list{peak};
        double chi = 0;
        if (fitGaussPeaks(counts, L, R, list, chi, offset, slope)) {
            const GaussPeak &f = list.front();
            // The marker covers Z +- 2.8 S and one channel more, cut to the
            // spectrum: a peak near its end must not reach past the last
            // channel, and a centroid that walked outside marks nothing.
            const int left = std::max(roundCount(f.Z - 2.8 * f.S), 0);
            const int right = static_cast<int>(
                std::min<int64_t>(int64_t{roundCount(f.Z + 2.8 * f.S)} + 1, len - 1));
            if (0.2 * w < f.S && f.S < 1.2 * w && left < right)
                rois.push_back({static_cast<int>(p) + 1, left, right});
        } else {
            debugTrace("Fit failed");
        }
    }
    return rois;
}

int chkPeak(const ChkPeakEnv &env, double e1, double e2, double &fineGain, double &offset)
{
    if (!env.supported || env.fineGain == 0)
        return 1;
    if (e1 < e2)
        std::swap(e1, e2);
    if (e1 <= 0 || e2 < 0)
        return 5;
    const int n = e2 != 0 ? 2 : 1;
    const double C1 = env.energyToChannel(e1);
    const double C2 = n == 2 ? env.energyToChannel(e2) : 0.0;
    if (C1 == -1 || C2 == -1)
        return 7;

    env.peakSearch();
    const double g = env.fineGain / 65535.0;
    const double offset0 = g != 0 ? env.deviceOffset : 0.0;

    std::vector<double> table, widths; // centroids and their FWHM
    int runs = 0;
    {
        const std::vector<int32_t> ov = env.overlay();
        int i = static_cast<int>(ov.size()) - 1;
        while (i >= 2) {
            if (!isMarkerCell(ov[i])) {
                --i;
                continue;
            }
            ++runs;
            const int upper = i;
            int lower = i;
            while (lower > 0 && isMarkerCell(ov[lower]))
                --lower;
            if (lower != 0 && upper != 0) {
                const ChkPeakIntegral r = env.integrate(lower, upper);
                if (r.net > 5 * std::sqrt(r.gross) && table.size() < 31) {
                    table.push_back(r.centroid);
                    widths.push_back(r.fwhm);
                }
            }
            i = lower - 1;
        }
    }
    env.clearPeakMarkers();
    if (static_cast<int>(table.size()) < n)
        return runs == 0 ? 2 : 6;

    if (g == 0)
        return 3;
    debugTrace("FG=" + general(g));
    auto x = [&](double centroid) { return centroid / g - offset0; };
    int mi = -1, mj = -1;
    if (n == 1) {
        // One line: the significant peak that stands nearest to where the
        // calibration puts the line (the smallest correction of the gain).
        // The first one found would be the highest in the spectrum, which
        // with any other line above it is not the calibrated one.
        auto distance = [&](int i) { return std::fabs(g * x(table[static_cast<size_t>(i)]) - C1); };
        for (size_t i = 0; i < table.size(); ++i)
            if (mi < 0 || distance(static_cast<int>(i)) < distance(mi))
                mi = static_cast<int>(i);
    } else {
        for (size_t i = 0; i < table.size() && mi < 0; ++i)
            for (size_t j = i + 1; j < table.size(); ++j) {
                const double xi = x(table[i]), xj = x(table[j]);
                const double dev = xj != 0 ? 100 * (1 - (C2 * xi) / (C1 * xj)) : 100.0;
                if (std::fabs(dev) < 15) {
                    mi = static_cast<int>(i);
                    mj = static_cast<int>(j);
                    break;
                }
            }
    }
    if (mi < 0)
        return 3;
    const double x1 = x(table[mi]);
    const double x2 = n == 2 ? x(table[mj]) : 0.0;
    if (x2 == x1)
        return 4;
    const double a = (C2 - C1) / (x2 - x1);
    const double newOffset = (a != 0 && n == 2) ? C1 / a - x1 : 0.0;
    const double newGain = 2 * a;
    // A peak that already stands at its channel (within half a channel of
    // where the calibration puts it; both peaks with two lines) keeps the
    // gain the analyser has: the check answers the gain unchanged. At the
    // top of the range (2.0000) such a peak would otherwise ask for a gain
    // at or just above 2 and be refused as out of range.
    const auto within = [](double centroid, double channel, double tolerance) {
        return std::fabs(centroid - channel) < tolerance;
    };
    const auto inPlace = [&](double tolerance1, double tolerance2) {
        return within(table[mi], C1, tolerance1) &&
               (n == 1 || within(table[mj], C2, tolerance2));
    };
    const auto unchanged = [&] {
        fineGain = env.fineGain / 32768.0;
        offset = newOffset;
        return 0;
    };
    if (inPlace(0.5, 0.5))
        return unchanged();
    if (newGain > 0 && newGain < 2) {
        fineGain = newGain;
        offset = newOffset;
        return 0;
    }
    // A gain beyond the range for a peak that stands within a twentieth of
    // its width (FWHM) of its channel: closer than that the check cannot
    // tell the peak from its channel (the centroid of a short spectrum
    // scatters, and centroids of other regions around the same peak, such
    // as the one the calibration took, differ by that much). At the top of
    // the range the analyser keeps its gain then; a peak farther away needs
    // a gain the analyser cannot give.
    const auto tolerance = [&](int i) {
        return std::max(0.5, widths[static_cast<size_t>(i)] / 20);
    };
    if (inPlace(tolerance(mi), n == 2 ? tolerance(mj) : 0.0))
        return unchanged();
    fineGain = 0;
    offset = 0;
    return 4;
}

std::optional<std::array<double, 4>> energyCalibration(std::span<const double> channels,
                                                       std::span<const double> energies)
{
    // Points without channel and energy are gaps: the others close up.
    std::vector<double> ch, en;
    for (size_t k = 0; k < 4 && k < channels.size() && k < energies.size(); ++k)
        if (channels[k] != 0 || energies[k] != 0) {
            ch.push_back(channels[k]);
            en.push_back(energies[k]);
        }
    std::array<double, 4> c{0, 0, 0, 0};
    const int n = static_cast<int>(ch.size());
    if (n <= 1) {
        if (n == 1 && ch[0] != 0)
            c[1] = en[0] / ch[0];
        return c;
    }
    for (int i = 0; i < n; ++i)
        for (int k = i + 1; k < n; ++k)
            if (ch[i] == ch[k])
                return std::nullopt; // two points on one channel
    base::Matrix a = base::makeMatrix(n, n);
    base::Matrix b = base::makeMatrix(n, 1);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k)
            a[i][k] = std::pow(ch[i], k);
        b[i][0] = en[i];
    }
    if (!base::gaussJordan(a, n, b, 1))
        return std::nullopt;
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(b[k][0]))
            return std::nullopt;
        c[k] = b[k][0];
    }
    return c;
}

bool checkPeakMarked(std::span<const int32_t> overlay, int start, int &left, int &right)
{
    const int h = static_cast<int>(overlay.size()) - 1;
    if (start < 0 || start > h)
        return false;
    int pos = start;
    if (left == -1) {
        for (int i = start; i <= h; ++i)
            if (overlay[i] == PeakMarkerColour) {
                pos = i;
                break;
            }
    }
    if (overlay[pos] != PeakMarkerColour)
        return false;
    int l = pos;
    while (l > 0 && overlay[l] == PeakMarkerColour)
        --l;
    int r = pos;
    while (r < h && overlay[r] == PeakMarkerColour)
        ++r;
    left = l;
    right = r;
    return true;
}

} // namespace core::math

// --- Exports ---------------------------------------------------------------------

extern "C" {
bool DefineROI(int32_t Spec, int32_t Roi, int32_t Left, int32_t Right, int32_t Colour)
    __attribute__((weak));
void DeleteROI(int32_t Spec, int32_t Roi) __attribute__((weak));
void DeleteAllRois(int32_t Spec) __attribute__((weak));
bool GetRoiInfo(int32_t Spec, int32_t Roi, int32_t *Left, int32_t *Right, int32_t *Colour)
    __attribute__((weak));
int32_t GetAcquisitionMode(int32_t Port, int32_t Spec) __attribute__((weak));
char GetCardType(int32_t Port, int32_t Spec) __attribute__((weak));
int64_t GetFineGain(int32_t Port, int32_t Spec) __attribute__((weak));
int64_t GetOffset(int32_t Port, int32_t Spec) __attribute__((weak));
double EnergyToChannel(int32_t Spec, double Energy) __attribute__((weak));
double GetFWHMFromCalibration(int32_t Spec, double Channel) __attribute__((weak));
void SetEnergyCalibration(int32_t Spec, double A, double B, double C, double D)
    __attribute__((weak));
}

namespace core::math {

namespace {

using PeakSearchEntry = decltype(&::PeakSearch);

// The peak search of the peak-fit library, bound at first use; nullptr when
// the library is not installed.
PeakSearchEntry fitLibraryPeakSearch()
{
    static std::once_flag once;
    static std::unique_ptr<platform::Module> module;
    static PeakSearchEntry entry = nullptr;
    std::call_once(once, [] {
        module = platform::Module::load("Qumafit32");
        if (module)
            entry = module->function<PeakSearchEntry>("PeakSearch");
    });
    return entry;
}

double channelEnergy(int spec, double channel)
{
    const TSpectrumRecord *rec = spectrumRecord(spec);
    return rec ? channelToEnergy({rec->EnergyCoeff, 4}, channel) : 0.0;
}

// PeakWidthEstimate: the FWHM calibration, else the width that the energy
// calibration gives a detector of the usual resolution, else 1.8 sqrt(c).
double peakWidthEstimate(int spec, double c)
{
    double w = GetFWHMFromCalibration ? GetFWHMFromCalibration(spec, c) : 0.0;
    if (!(w > 0)) {
        const double e = channelEnergy(spec, roundCount(c));
        if (e > 0 && EnergyToChannel)
            w = c - EnergyToChannel(spec, e - (1.84542 * std::sqrt(e) - 2.38935));
        else
            w = 1.8 * std::sqrt(c);
    }
    if (!std::isfinite(w))
        w = 1.8 * std::sqrt(c);
    return std::max(w, 6.0);
}

void clearPeakMarkers(int spec)
{
    if (!GetRoiInfo || !DeleteROI)
        return;
    for (int roi = 1; roi <= 128; ++roi) {
        int32_t l = 0, r = 0, colour = 0;
        if (GetRoiInfo(spec, roi, &l, &r, &colour) && l != r && colour == PeakMarkerColour)
            DeleteROI(spec, roi);
    }
}

} // namespace

} // namespace core::math

using namespace core::math;

QUMA_EXPORT void SimplePeakSearchEx(int32_t Spec, int32_t Sensitivity)
{
    core::guarded([&] {
        if (!core::validPort(Spec))
            return;
        if (DeleteAllRois)
            DeleteAllRois(Spec);
        const std::vector<int> cands = simplePeakCandidates(channelsInLayout(Spec), Sensitivity);
        if (DeleteAllRois)
            DeleteAllRois(Spec);
        for (size_t i = 0; i < cands.size() && i < 128; ++i) {
            debugTrace("1. Peak at " + std::to_string(cands[i]));
            if (DefineROI)
                DefineROI(Spec, static_cast<int32_t>(i) + 1, cands[i] - 1, cands[i],
                          static_cast<int32_t>(0x800000FFu));
        }
    });
}

QUMA_EXPORT void SimplePeakSearch(int32_t Spec, int32_t Sensitivity)
{
    core::guarded([&] {
        if (!core::validPort(Spec))
            return;
        if (DeleteAllRois)
            DeleteAllRois(Spec);
        const std::vector<int32_t> counts = channelsInLayout(Spec);
        SimpleSearchEnv env;
        env.widthEstimate = [Spec](double c) { return peakWidthEstimate(Spec, c); };
        // The widths come from the counts the search works on (one copy for
        // every region, not one a region).
        env.integrateFwhm = [Spec, &counts](int L, int R) {
            const auto r = integrateCounts(Spec, Spec, counts, L, R, 0);
            return r ? r->fwhm : 0.0;
        };
        const std::vector<PeakRoi> rois = simplePeakSearch(counts, Sensitivity, env);
        if (DeleteAllRois)
            DeleteAllRois(Spec);
        if (DefineROI)
            for (const PeakRoi &r : rois)
                DefineROI(Spec, r.index, r.left, r.right, PeakMarkerColour);
    });
}

QUMA_EXPORT int32_t ChkPeak(int32_t Spec, double E1, double E2, double *FineGain, double *Offset)
{
    return core::guarded<int32_t>(1, [&]() -> int32_t {
        if (!core::validPort(Spec) || !FineGain || !Offset)
            return 1;
        ChkPeakEnv env;
        const bool mode13 = GetAcquisitionMode && GetAcquisitionMode(Spec, Spec) == 13;
        const char card = GetCardType ? GetCardType(0, Spec) : ' ';
        env.supported = mode13 || cards::has(card, cards::PeakCheck);
        env.fineGain = GetFineGain ? static_cast<double>(GetFineGain(0, Spec) & 0xFFFF) : 0.0;
        env.deviceOffset = GetOffset ? static_cast<double>(GetOffset(0, Spec)) : 0.0;
        env.energyToChannel = [Spec](double e) {
            return EnergyToChannel ? EnergyToChannel(Spec, e) : -1.0;
        };
        env.peakSearch = [Spec] {
            if (PeakSearchEntry search = fitLibraryPeakSearch())
                search(Spec, 3.0);
        };
        env.overlay = [Spec] { return overlayInLayout(Spec); };
        env.integrate = [Spec](int lower, int upper) -> ChkPeakIntegral {
            const auto r = integrateSpectrum(Spec, Spec, lower, upper, 0, 0);
            if (!r)
                return {};
            return {.net = r->net, .gross = r->gross, .centroid = r->centroid, .fwhm = r->fwhm};
        };
        env.clearPeakMarkers = [Spec] { clearPeakMarkers(Spec); };
        return chkPeak(env, E1, E2, *FineGain, *Offset);
    });
}

QUMA_EXPORT int32_t MakeEnergyCalibration(int32_t Spec)
{
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        core::TSpectrumRecord *rec = core::spectrumRecord(Spec);
        if (!rec || !core::validPort(Spec))
            return 0;
        const auto c = energyCalibration({rec->CalibChannel, 4}, {rec->CalibEnergy, 4});
        if (!c) {
            // Two points on one channel: the calibration stays as it was.
            debugTrace("Error in Matrix");
            return 1;
        }
        std::fill(rec->EnergyCoeff, rec->EnergyCoeff + 6, 0.0);
        std::copy(c->begin(), c->end(), rec->EnergyCoeff);
        if (SetEnergyCalibration)
            SetEnergyCalibration(Spec, (*c)[3], (*c)[2], (*c)[1], (*c)[0]);
        rec->Changed = 1;
        return 0;
    });
}

QUMA_EXPORT void ClearPeakMarkers(int32_t Spec)
{
    core::guarded([&] {
        if (core::validPort(Spec))
            clearPeakMarkers(Spec);
    });
}

QUMA_EXPORT bool CheckPeakMarked(int32_t Spec, int32_t Start, int32_t *Left, int32_t *Right)
{
    return core::guarded<bool>(false, [&]() -> bool {
        if (!Left || !Right)
            return false;
        return checkPeakMarked(overlayInLayout(Spec), Start, *Left, *Right);
    });
}
