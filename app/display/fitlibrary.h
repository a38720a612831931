#pragma once
// The peak-fit library Qumafit32, bound by name on first use. Every call is
// synchronous on the caller's thread; without the library (or one of its
// entries) the program runs on: no fit flags, no fits, nothing found.
#include <array>
#include <cstdint>
#include <optional>

namespace display {

// What a successful single-peak fit answers. Channels and calibrated units
// are those of the core's calibration of the spectrum; areas are counts.
struct GaussResult {
    double height = 0;
    double centroid = 0, centroidEnergy = 0; // channels, calibrated unit
    double sigma = 0, sigmaEnergy = 0;       // channels, calibrated unit (FWHM = 2.355 sigma)
    double control = 0;                      // the library's fit control value after the fit
    double area = 0;                         // net counts under the peak
    double gross = 0;                        // counts in the fit window
    double background0 = 0, background1 = 0; // the two background coefficients
};

// The Pearson VII parameters of the last fit as the library hands them out
// and the core keeps them with an ROI entry: five 80-bit extended values.
using PearsonBlock = std::array<unsigned char, 50>;

class FitLibrary {
public:
    // The library and its fit entry were found.
    bool available();
    // Which peak model the library fits now.
    bool gaussFlag();
    bool pearsonFlag();
    void enableGauss(bool on);
    void enablePearson(bool on);
    // Fits the peak in left..right of spec from a start centroid and sigma
    // (channels), with the control value 5 and zero background coefficients
    // as the library expects, subtracting backgroundSpec when it is not 0.
    // Nothing when the library answers anything but 1.
    std::optional<GaussResult> gaussFit(int spec, int left, int right, double centroid,
                                        double sigma, int backgroundSpec = 0);
    // The Pearson VII block of the last fit (zeros without the library).
    PearsonBlock pearsonParameters();
    // Marks the peaks of spec as ROIs; 0 without the library.
    int peakSearch(int spec, double sensitivity);
    // Peaks the last search found but could not mark: the ROI table had no
    // room for them (it holds the most significant).
    int peaksLeftOut();
};

FitLibrary &fitLibrary();

} // namespace display
