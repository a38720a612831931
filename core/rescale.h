#pragma once
// Moving counts along the channel axis: re-binning through a cubic channel
// map (gather or scatter), group-and-weight rescale, three-segment
// linearisation, the differential non-linearity histogram, ROI entries from
// the ROI overlay and the experimental scan on a stretched spectrum.
//
// As in spectrummath.h, core::math holds the array routines; the exports
// live in rescale.cpp.
#include "base/export.h"
#include "include/Qumaint32.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace core::math {

// Channel map f(x) = A3 x^3 + A2 x^2 + A1 x + A0: new channel i covers the old
// positions f(i) to f(i+1).
struct ChannelMap {
    double a3 = 0, a2 = 0, a1 = 0, a0 = 0;
    double operator()(double x) const { return ((a3 * x + a2) * x + a1) * x + a0; }
    bool isZero() const { return a3 == 0 && a2 == 0 && a1 == 0 && a0 == 0; }
};

constexpr int GatherMode = 1;

// Re-bins values (highest index n = size-1, values[n] unchanged) in place over
// new channels First..Last: gather (Mode 1) reads the old content between
// f(i) and f(i+1), any other Mode scatters old channel i over that range.
// Steps outside 0..n or with a non-increasing map are skipped.
void rescaleArrayXAxis(std::span<double> values, const ChannelMap &f, int mode, int first,
                       int last);

// Groups of `group` channels summed and weighted by (i / 16)^exponent, the
// result having source.size() entries (channels beyond the groups 0). A
// group below 1 gives no groups, hence all zeros.
std::vector<double> weightedRescale(std::span<const int32_t> source, int group, int exponent);

// The three linearisation segments of a spectrum applied to counts: the sum
// of the scattered segments (n + 1 entries, n = counts.size()).
std::vector<double> linearize(std::span<const int32_t> counts,
                              const std::array<ChannelMap, 3> &segments, int t1, int t2);

// Histogram of relative second differences (Length counters).
std::vector<int32_t> nonLinearityHistogram(std::span<const int32_t> counts);

// One ROI entry rebuilt from the overlay.
struct OverlayRun {
    int left = 0, right = 0;
    int32_t colour = 0;
};
// Maximal runs of equal non-zero overlay cells, at most maxRuns of them.
std::vector<OverlayRun> overlayRuns(std::span<const int32_t> overlay, int maxRuns);

// Result of the experimental scan: the four spectra it writes (D, A, B, C of
// the scaled scan, Length + 1 entries each) and the stretched and smoothed
// copy written back into the spectrum.
struct RescaleScan {
    std::vector<double> scaled, d, a, b, c;
};
RescaleScan rescaleScan(std::span<const int32_t> counts);

} // namespace core::math
