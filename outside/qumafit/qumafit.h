#pragma once
// The peak-fit library: a peak search that marks the peaks it finds as ROIs
// of the spectrum, and least-squares fits of one peak (a Gaussian or a
// Pearson VII curve on a linear background) in a channel window.
//
// qfit holds the routines over channel arrays; exports.cpp binds them to the
// spectra of the core library.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qfit {

// --- Peak search -----------------------------------------------------------

struct FoundPeak {
    double centroid = 0;     // channels
    double fwhm = 0;         // width of the filter that found it (channels)
    double significance = 0; // filtered height over its standard deviation
    int left = 0, right = 0; // region of the marker run (inclusive)
};

struct SearchOptions {
    // Least significance of a peak, in standard deviations, for a width of 16
    // channels: narrower widths, which meet more noise, need somewhat more,
    // wider ones somewhat less where they hold enough counts for normal noise
    // (ln(16 / width) / 2.5 more).
    double sensitivity = 3.0;
    // FWHM in channels at a channel (from the spectrum's calibration); when
    // empty or not positive, the search tries a ladder of widths.
    std::function<double(double channel)> fwhmAt{};
    bool refine = true; // refine each centroid by a Gaussian fit
};

// The least significance of a peak (SearchOptions::sensitivity) for the
// sensitivity that callers of the search choose (0.5 to 3.0, 2.0 as a rule).
// The filter tries every channel at a ladder of widths, so noise alone
// reaches some standard deviations somewhere in any spectrum: the threshold
// lies above the chosen number by what these many trials spend.
double searchThreshold(double sensitivity);

// Finds the peaks of counts with a zero-area filter (the negative second
// derivative of a Gaussian): a peak is a local maximum of the filtered data
// whose significance reaches the sensitivity. Peaks in ascending order.
std::vector<FoundPeak> searchPeaks(std::span<const int32_t> counts, const SearchOptions &options);

// The search filters in the widest vectors the processor has (the same
// numbers in any width); on makes it keep to the x86-64 base, for tests.
void useBaseVectors(bool on);

// --- Peak fits ---------------------------------------------------------------

enum class Model { Gauss, Pearson };

struct FitStart {
    double centroid = 0; // channels; outside the window: the highest channel is taken
    double sigma = 0;    // channels; not positive: a sixth of the window
    double shape = 5.0;  // Pearson exponent m at the start
};

struct FitResult {
    bool ok = false;
    double height = 0, centroid = 0, sigma = 0; // sigma: FWHM / 2.355 for Pearson too
    double hwhm = 0;                            // Pearson half width at half maximum
    double shape = 0;                           // Pearson exponent (Gauss: the start value)
    double peakArea = 0;                        // counts under the peak curve
    double totalArea = 0;                       // counts in the window (gross)
    double background0 = 0, background1 = 0;    // background b0 + b1 x (x in channels)
    double chiSquarePerDof = 0;
    // Standard uncertainties from the fit's covariance (counting statistics
    // of the window): of the centroid (channels), sigma and the peak area.
    double centroidError = 0, sigmaError = 0, peakAreaError = 0;
};

// Fits one peak on a linear background over channels left..right of counts
// (after subtracting `subtract` channel by channel when given, with its
// variance): the Poisson maximum-likelihood fit, each curve taken as its
// content over the channels.
FitResult fitPeak(std::span<const int32_t> counts, int left, int right, Model model,
                  const FitStart &start, std::span<const double> subtract = {});
// The same where counts (and subtract, when given) hold only the channels
// from `first` on, and the window lies among them: the channels keep their
// numbers, so that the result is the one over the whole spectrum.
FitResult fitPeak(std::span<const int32_t> counts, int first, int left, int right, Model model,
                  const FitStart &start, std::span<const double> subtract = {});

// Area of a Pearson VII curve of height h, half width a and exponent m.
double pearsonArea(double h, double a, double m);

// --- 80-bit Extended ------------------------------------------------------------

// The ten bytes of an x87 80-bit value (little-endian) and back.
void toExtended(double value, unsigned char *ten);
double fromExtended(const unsigned char *ten);

// The Pearson parameter block: height, centroid, half width at half maximum,
// exponent and area, each an 80-bit Extended (50 bytes).
using PearsonBlock = std::array<unsigned char, 50>;
PearsonBlock pearsonBlock(const FitResult &fit);

} // namespace qfit
