#pragma once
// Peak checks: the simple peak search on a square-root-compressed channel
// axis with its Gaussian least-squares fit, the gain check of ChkPeak, the
// energy calibration through up to four points and the peak-marker search in
// the ROI overlay. core::math holds the routines over arrays; the exports
// live in peaks.cpp.
#include "base/export.h"
#include "include/Qumaint32.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace core::math {

// Overlay cell of a peak marker, and the colour of the marker ROIs.
constexpr int32_t PeakMarkerColour = static_cast<int32_t>(0x80000000u);
inline bool isMarkerCell(int32_t cell) { return (static_cast<uint32_t>(cell) >> 24) == 0x80u; }

// Candidates (channels of the compressed axis) from a second-derivative
// array; b is changed to its integer parts as the search does.
std::vector<int> peakCandidates(std::span<double> b, double sensitivity);
// Candidates back in channels of the spectrum, from the first derivative;
// candidates without a falling first derivative are dropped.
std::vector<int> refinePeaks(std::span<const double> a, const std::vector<int> &candidates);
// The shared core of both simple searches: smoothing, compression, the two
// derivative filters, candidates and refinement.
std::vector<int> simplePeakCandidates(std::span<const int32_t> counts, double sensitivity);

// One Gaussian of a fit: g(x) = H exp(-(x - Z)^2 / (2 S^2)).
struct GaussPeak {
    double H = 0, Z = 0, S = 0;
    double dH = 0, dZ = 0, dS = 0;
};

// One damped Gauss-Newton step over channels L..R of counts with the fixed
// background Slope x + Offset; Chi receives the root of the weighted squared
// residuals of this step. False when a peak has H <= 0 or S <= 0, when the
// region leaves the spectrum, or on a singular system.
bool fitGaussStep(std::span<const int32_t> counts, int L, int R, std::vector<GaussPeak> &peaks,
                  double lambda, double &chi, double &dSlope, double &dOffset, double offset,
                  double slope);
// The iteration of fitGaussStep (at most 50 steps); true when converged.
bool fitGaussPeaks(std::span<const int32_t> counts, int L, int R, std::vector<GaussPeak> &peaks,
                   double &chi, double offset, double slope);

// A ROI that the simple search defines.
struct PeakRoi {
    int index = 0; // ROI number
    int left = 0, right = 0;
};

// What the simple search needs from the library around it.
struct SimpleSearchEnv {
    // FWHM estimate of a candidate channel (the width in channels).
    std::function<double(double channel)> widthEstimate;
    // Integrates L..R into the window record and answers the FWHM.
    std::function<double(int L, int R)> integrateFwhm;
};
// The fitted simple search: ROIs of the confirmed peaks, numbered by the
// candidate index (rejected candidates leave gaps, numbers stay <= 128).
std::vector<PeakRoi> simplePeakSearch(std::span<const int32_t> counts, double sensitivity,
                                      const SimpleSearchEnv &env);

// What ChkPeak takes from the integration of a marked peak: net and gross
// counts, the centroid and the full width at half maximum (channels).
struct ChkPeakIntegral {
    double net = 0, gross = 0, centroid = 0, fwhm = 0;
};

// What ChkPeak needs from the library around it.
struct ChkPeakEnv {
    bool supported = false;  // acquisition mode 13, or card type F, L or P
    double fineGain = 0;     // the 16-bit fine gain
    double deviceOffset = 0; // GetOffset
    std::function<double(double energy)> energyToChannel; // -1 outside the calibration
    std::function<void()> peakSearch;                     // marks peaks in the overlay
    std::function<std::vector<int32_t>()> overlay;        // the overlay after the search
    // Integrates lower..upper.
    std::function<ChkPeakIntegral(int lower, int upper)> integrate;
    std::function<void()> clearPeakMarkers;
};
// Result codes 0..7 as the export answers them; fineGain and offset are
// written on 0 and on 4 from the range test.
int chkPeak(const ChkPeakEnv &env, double e1, double e2, double &fineGain, double &offset);

// Energy calibration through the points given (channel, energy; a point whose
// channel and energy are both 0 is no point): the coefficients c0..c3.
// nullopt when the points give a singular system (two points on one channel).
std::optional<std::array<double, 4>> energyCalibration(std::span<const double> channels,
                                                       std::span<const double> energies);

// Searches the overlay for a marker run (see CheckPeakMarked); the bounds are
// one channel outside the run.
bool checkPeakMarked(std::span<const int32_t> overlay, int start, int &left, int &right);

} // namespace core::math
