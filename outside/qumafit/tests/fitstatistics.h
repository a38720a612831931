#pragma once
// Statistics of the single-peak Gauss fit over many simulated peaks of known
// truth: each peak is a Gaussian of known centre, width and area on a flat
// background, every channel drawn from the Poisson law of its exact content,
// and fitted as the callers fit it (a window of 1.5 FWHM on each side, start
// values near the truth). Shared by the fit tests and the pull report.
#include "outside/qumafit/qumafit.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace fitstats {

struct PeakTruth {
    double centre = 0;     // channels; channel i covers i .. i + 1
    double fwhm = 0;       // channels
    double area = 0;       // counts in the peak
    double background = 0; // counts per channel
};

struct Spread {
    double mean = 0, sd = 0;
};

struct FitStatistics {
    int peaks = 0, failed = 0;
    Spread centroidPull;      // (fitted - true) / stated centroid error
    Spread areaPull;          // (fitted - true) / stated area error
    double centroidRatio = 0; // spread of the centroids / (sigma / sqrt(area))
    double fwhmBias = 0;      // mean fitted FWHM / true FWHM - 1
    double areaBias = 0;      // mean fitted area / true area - 1
    double backgroundBias = 0; // mean fitted - true background under the centroid (per channel)
};

inline Spread spread(const std::vector<double> &v)
{
    Spread s;
    if (v.empty())
        return s;
    for (double x : v)
        s.mean += x;
    s.mean /= static_cast<double>(v.size());
    for (double x : v)
        s.sd += (x - s.mean) * (x - s.mean);
    s.sd = std::sqrt(s.sd / static_cast<double>(v.size() > 1 ? v.size() - 1 : 1));
    return s;
}

// Counts of one simulated peak in channels 0 .. length - 1.
inline std::vector<int32_t> simulatePeak(const PeakTruth &p, int length, std::mt19937_64 &rng)
{
    const double sigma = p.fwhm / (2 * std::sqrt(2 * std::log(2.0)));
    std::vector<int32_t> counts(static_cast<size_t>(length));
    const auto below = [&](double x) { return 0.5 * std::erfc((p.centre - x) / (sigma * M_SQRT2)); };
    for (int i = 0; i < length; ++i) {
        const double mean = p.background + p.area * (below(i + 1.0) - below(i));
        counts[static_cast<size_t>(i)] = std::poisson_distribution<int32_t>(mean)(rng);
    }
    return counts;
}

inline FitStatistics fitStatistics(const PeakTruth &p, int peaks, uint64_t seed)
{
    const double sigma = p.fwhm / (2 * std::sqrt(2 * std::log(2.0)));
    const int length = static_cast<int>(p.centre + 3 * p.fwhm) + 2;
    const int left = static_cast<int>(std::lround(p.centre - 1.5 * p.fwhm));
    const int right = static_cast<int>(std::lround(p.centre + 1.5 * p.fwhm));
    std::mt19937_64 rng(seed);
    std::vector<double> centroids, centroidPulls, areaPulls, fwhms, areas, backgrounds;
    FitStatistics s;
    s.peaks = peaks;
    for (int k = 0; k < peaks; ++k) {
        const std::vector<int32_t> counts = simulatePeak(p, length, rng);
        const qfit::FitResult r =
            qfit::fitPeak(counts, left, right, qfit::Model::Gauss,
                          {.centroid = p.centre + 0.2 * sigma, .sigma = 1.2 * sigma});
        if (!r.ok || !(r.centroidError > 0) || !(r.peakAreaError > 0)) {
            ++s.failed;
            continue;
        }
        centroids.push_back(r.centroid - p.centre);
        centroidPulls.push_back((r.centroid - p.centre) / r.centroidError);
        areaPulls.push_back((r.peakArea - p.area) / r.peakAreaError);
        fwhms.push_back(r.sigma / sigma);
        areas.push_back(r.peakArea / p.area);
        backgrounds.push_back(r.background0 + r.background1 * r.centroid - p.background);
    }
    s.centroidPull = spread(centroidPulls);
    s.areaPull = spread(areaPulls);
    s.centroidRatio = spread(centroids).sd / (sigma / std::sqrt(p.area));
    s.fwhmBias = spread(fwhms).mean - 1;
    s.areaBias = spread(areas).mean - 1;
    s.backgroundBias = spread(backgrounds).mean;
    return s;
}

} // namespace fitstats
