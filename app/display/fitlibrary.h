#pragma once
// The peak-fit library Qumafit32, bound by name on first use (the window runs
// without it: no fit flags, no fits).
#include <cstdint>
#include <optional>

namespace display {

struct GaussResult {
    double centroid = 0, centroidEnergy = 0, sigma = 0, sigmaEnergy = 0, area = 0;
};

class FitLibrary {
public:
    bool gaussFlag();
    bool pearsonFlag();
    // Fits the ROI left..right of spec from a start centroid and sigma; nothing when the fit fails.
    std::optional<GaussResult> gaussFit(int spec, int left, int right, double centroid,
                                        double sigma);
};

FitLibrary &fitLibrary();

} // namespace display
