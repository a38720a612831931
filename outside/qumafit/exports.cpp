// Entries of the peak-fit library. The spectra, their calibrations and their
// ROIs belong to the core library; its entries are bound weakly, so that a
// missing entry leaves the call without effect instead of failing the load.
#include "outside/qumafit/qumafit.h"

#include "base/export.h"
#include "base/guard.h"
#include "include/qumalimits.h"
#include "platform/spectrumlayout.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
int32_t GetSpectrumLength(int32_t Port, int32_t Spec) __attribute__((weak));
int32_t *GetSpectrumAddress(int32_t Spec) __attribute__((weak));
double GetLiveTime(int32_t Port, int32_t Spec) __attribute__((weak));
bool DefineROI(int32_t Spec, int32_t Roi, int32_t Left, int32_t Right, int32_t Colour)
    __attribute__((weak));
void DeleteROI(int32_t Spec, int32_t Roi) __attribute__((weak));
bool GetRoiInfo(int32_t Spec, int32_t Roi, int32_t *Left, int32_t *Right, int32_t *Colour)
    __attribute__((weak));
int32_t GetFreeROI(int32_t Spec) __attribute__((weak));
double ChannelToEnergy(int32_t Spec, double Channel) __attribute__((weak));
double EnergyToChannel(int32_t Spec, double Energy) __attribute__((weak));
double GetFWHMFromCalibration(int32_t Spec, double Channel) __attribute__((weak));
}

namespace qfit {
namespace {

constexpr int32_t kMarkerColour = static_cast<int32_t>(0x80000000u);

struct Settings {
    std::mutex mutex;
    bool gauss = true;
    bool pearson = false;
    bool fwhmFromCalib = false;
    bool newSearch = true;
    PearsonBlock lastPearson{};
};

Settings &settings()
{
    static Settings s;
    return s;
}

// Channels from..to of the spectrum's actual sub-spectrum, kept inside the
// layout in place and copied in it, with the channel the copy starts at: a
// fit reads its region, not the spectrum.
struct ChannelPart {
    std::vector<int32_t> counts;
    int first = 0;
    int length = 0; // of the layout
};

ChannelPart channelPart(int spec, int64_t from, int64_t to)
{
    ChannelPart part;
    if (!limits::isSpectrum(spec) || !GetSpectrumAddress || !GetSpectrumLength)
        return part;
    const int32_t *memory = nullptr;
    const platform::LayoutWrite read = platform::writeInLayout(
        [&] {
            memory = GetSpectrumAddress(spec);
            part.length = std::max(GetSpectrumLength(0, spec), 0);
            if (!memory || part.length == 0)
                return false;
            const int64_t a = std::clamp<int64_t>(from, 0, part.length - 1);
            const int64_t b = std::clamp<int64_t>(to, 0, part.length - 1);
            part.first = static_cast<int>(a);
            part.counts.resize(b >= a ? static_cast<size_t>(b - a + 1) : 0);
            return !part.counts.empty();
        },
        [&] { std::copy_n(memory + part.first, part.counts.size(), part.counts.begin()); });
    if (read != platform::LayoutWrite::Written)
        part = {};
    return part;
}

// A copy of the counts of the spectrum's actual sub-spectrum as the layout
// in place holds them. The driver may give the spectrum another length on
// its own thread at any time, and a shorter layout has its ROI labels where
// the longer one had counts: the memory and the length are asked, and the
// counts copied, with no resize in between. Empty when there are no counts
// or the layout kept changing.
std::vector<int32_t> channels(int spec)
{
    return channelPart(spec, 0, INT64_MAX).counts;
}

double energy(int spec, double channel)
{
    return ChannelToEnergy ? ChannelToEnergy(spec, channel) : 0.0;
}

// Entries of the ROI table that a search can still fill (no colour, not
// marked), as GetFreeROI hands them out.
size_t freeEntries(int spec)
{
    if (!GetRoiInfo)
        return 127;
    size_t n = 0;
    for (int roi = 1; roi < 128; ++roi) {
        int32_t l = 0, r = 0, colour = 0;
        if (!GetRoiInfo(spec, roi, &l, &r, &colour) && colour == 0)
            ++n;
    }
    return n;
}

// Peaks the last search of this process found but could not mark.
std::atomic<int32_t> &lastLeftOut()
{
    static std::atomic<int32_t> n{0};
    return n;
}

// Removes the peak markers an earlier search left.
void clearMarkers(int spec)
{
    if (!GetRoiInfo || !DeleteROI)
        return;
    for (int roi = 1; roi <= 128; ++roi) {
        int32_t l = 0, r = 0, colour = 0;
        if (GetRoiInfo(spec, roi, &l, &r, &colour) && colour == kMarkerColour && l != r)
            DeleteROI(spec, roi);
    }
}

} // namespace
} // namespace qfit

using namespace qfit;

QUMA_EXPORT int32_t PeakSearch(int32_t Spec, double Sensitivity)
{
    return base::guarded<int32_t>(0, [&]() -> int32_t {
        const std::vector<int32_t> c = channels(Spec);
        if (c.empty() || !DefineROI || !GetFreeROI)
            return 0;
        SearchOptions opt;
        opt.sensitivity = searchThreshold(Sensitivity);
        {
            std::lock_guard lock(settings().mutex);
            opt.refine = settings().newSearch;
            if (settings().fwhmFromCalib && GetFWHMFromCalibration)
                opt.fwhmAt = [Spec](double ch) { return GetFWHMFromCalibration(Spec, ch); };
        }
        std::vector<FoundPeak> peaks = searchPeaks(c, opt);
        clearMarkers(Spec);
        // A ROI table too short for the list keeps the most significant
        // peaks (in channel order again); how many were left out is kept
        // for PeakSearchLeftOut.
        const size_t room = freeEntries(Spec);
        size_t leftOut = 0;
        if (peaks.size() > room) {
            leftOut = peaks.size() - room;
            std::stable_sort(peaks.begin(), peaks.end(),
                             [](const FoundPeak &a, const FoundPeak &b) {
                                 return a.significance > b.significance;
                             });
            peaks.resize(room);
            std::sort(peaks.begin(), peaks.end(), [](const FoundPeak &a, const FoundPeak &b) {
                return a.centroid < b.centroid;
            });
        }
        lastLeftOut().store(static_cast<int32_t>(leftOut));
        // One free channel between two markers keeps their runs apart; it
        // is taken from the less significant of the two, so that a strong
        // peak keeps the channels of its region.
        for (size_t n = 0; n + 1 < peaks.size(); ++n) {
            FoundPeak &a = peaks[n], &b = peaks[n + 1];
            if (a.right < b.left - 1)
                continue;
            if (a.significance >= b.significance)
                b.left = a.right + 2;
            else
                a.right = b.left - 2;
        }
        int marked = 0;
        for (size_t n = 0; n < peaks.size(); ++n) {
            const int left = peaks[n].left, right = peaks[n].right;
            if (right <= left)
                continue;
            const int roi = GetFreeROI(Spec);
            if (roi < 1)
                break;
            if (DefineROI(Spec, roi, left, right, kMarkerColour))
                ++marked;
        }
        return marked;
    });
}

QUMA_EXPORT int32_t PeakSearchLeftOut() { return lastLeftOut().load(); }

QUMA_EXPORT int32_t GaussFit(int32_t Spec, int32_t Left, int32_t Right, double *V1,
                             double *Centroid, double *CentroidEnergy, double *Sigma,
                             double *SigmaEnergy, double *Shape, double *PeakArea,
                             double *TotalArea, double *E1, double *E2, int32_t BackgroundSpec)
{
    return base::guarded<int32_t>(0, [&]() -> int32_t {
        if (!V1 || !Centroid || !CentroidEnergy || !Sigma || !SigmaEnergy || !Shape || !PeakArea ||
            !TotalArea || !E1 || !E2)
            return 0;
        // The fit window's channels alone.
        const int64_t from = std::max<int64_t>(std::min(Left, Right), 0);
        const int64_t to = std::max(Left, Right);
        const ChannelPart c = channelPart(Spec, from, to);
        if (c.counts.empty())
            return 0;
        bool pearson;
        {
            std::lock_guard lock(settings().mutex);
            pearson = settings().pearson;
        }
        // A background spectrum of the same length is subtracted scaled by
        // the live times.
        std::vector<double> subtract;
        if (BackgroundSpec > 0 && BackgroundSpec != Spec) {
            const ChannelPart bg = channelPart(BackgroundSpec, from, to);
            const double live = GetLiveTime ? GetLiveTime(0, Spec) : 0.0;
            const double bgLive = GetLiveTime ? GetLiveTime(0, BackgroundSpec) : 0.0;
            if (bg.length == c.length && bg.first == c.first &&
                bg.counts.size() == c.counts.size() && bgLive > 0 && live > 0) {
                subtract.resize(bg.counts.size());
                for (size_t i = 0; i < bg.counts.size(); ++i)
                    subtract[i] = bg.counts[i] * live / bgLive;
            }
        }
        FitStart start{.centroid = *Centroid, .sigma = *Sigma, .shape = *Shape};
        const FitResult r = fitPeak(c.counts, c.first, Left, Right,
                                    pearson ? Model::Pearson : Model::Gauss, start, subtract);
        if (!r.ok)
            return 0;
        *V1 = r.height;
        *Centroid = r.centroid;
        *CentroidEnergy = energy(Spec, r.centroid);
        *Sigma = r.sigma;
        *SigmaEnergy =
            0.5 * (energy(Spec, r.centroid + r.sigma) - energy(Spec, r.centroid - r.sigma));
        *Shape = r.shape;
        *PeakArea = r.peakArea;
        *TotalArea = r.totalArea;
        *E1 = r.background0;
        *E2 = r.background1;
        if (pearson) {
            std::lock_guard lock(settings().mutex);
            settings().lastPearson = pearsonBlock(r);
        }
        return 1;
    });
}

QUMA_EXPORT bool CheckGaussFitFlag()
{
    std::lock_guard lock(settings().mutex);
    return settings().gauss;
}

QUMA_EXPORT bool CheckPearsonFitFlag()
{
    std::lock_guard lock(settings().mutex);
    return settings().pearson;
}

// The callers keep the two models exclusive themselves.
QUMA_EXPORT void EnableGaussFit(bool On)
{
    std::lock_guard lock(settings().mutex);
    settings().gauss = On;
}

QUMA_EXPORT void EnablePearsonFit(bool On)
{
    std::lock_guard lock(settings().mutex);
    settings().pearson = On;
}

QUMA_EXPORT void EnableFWHMFromCalib(bool On)
{
    std::lock_guard lock(settings().mutex);
    settings().fwhmFromCalib = On;
}

QUMA_EXPORT void EnableNewPeakSearch(bool On)
{
    std::lock_guard lock(settings().mutex);
    settings().newSearch = On;
}

QUMA_EXPORT void GetPearsonParameter(void *Block)
{
    if (!Block)
        return;
    std::lock_guard lock(settings().mutex);
    std::memcpy(Block, settings().lastPearson.data(), settings().lastPearson.size());
}

QUMA_EXPORT double GetTrovenikCentroid(int32_t Spec, int32_t CalcBackground, double Energy,
                                       double Resolution, int32_t LeftChannels,
                                       int32_t RightChannels)
{
    return base::guarded<double>(0.0, [&]() -> double {
        if (!EnergyToChannel)
            return 0.0;
        const double ch = EnergyToChannel(Spec, Energy);
        if (ch < 0)
            return 0.0;
        // The channels around the line alone, kept inside the spectrum.
        const ChannelPart part =
            channelPart(Spec, int64_t(static_cast<int>(ch)) - std::max(LeftChannels, 1),
                        int64_t(static_cast<int>(ch)) + std::max(RightChannels, 1));
        if (part.counts.empty())
            return 0.0;
        const int L = part.first;
        const int R = part.first + static_cast<int>(part.counts.size()) - 1;
        if (R - L < 2)
            return 0.0;
        auto c = [&](int i) { return part.counts[size_t(i - L)]; };
        // Net counts over a straight line through the two ends when asked.
        double b0 = 0, b1 = 0;
        if (CalcBackground) {
            b1 = double(c(R) - c(L)) / (R - L);
            b0 = c(L) - b1 * L;
        }
        double sum = 0, moment = 0;
        for (int i = L; i <= R; ++i) {
            const double net = std::max(0.0, c(i) - (b0 + b1 * i));
            sum += net;
            moment += net * (i + 0.5);
        }
        if (sum <= 0)
            return 0.0;
        double centroid = moment / sum;
        // Resolution: FWHM in percent of the energy, as the start width.
        double sigma = 0;
        if (Resolution > 0) {
            const double below = EnergyToChannel(Spec, Energy * (1 - Resolution / 200));
            if (below >= 0)
                sigma = 2 * (ch - below) / 2.355;
        }
        const FitResult r = fitPeak(part.counts, L, L, R, Model::Gauss,
                                    {.centroid = centroid, .sigma = sigma});
        if (r.ok && r.centroid >= L && r.centroid <= R + 1)
            centroid = r.centroid;
        return centroid;
    });
}
