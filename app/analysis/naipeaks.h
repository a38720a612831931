#pragma once
// Peak measurement of the NaI calculation: integration of a window around a
// table line refined by up to two Gauss fits of the peak-fit library, and an
// independent peak search over the whole spectrum by a twice applied
// convolution with the derivative of a Gaussian whose width follows the
// detector resolution.
//
// Rounding to an integer goes to the nearest integer, halves to the even
// neighbour; truncation is said where it is used.
#include <vector>

namespace analysis {

// What the integration of one line needs to know of the run.
struct PeakContext {
    int spectrum = 0;
    int window = 0;             // integration result slot of the core
    int backgroundSpectrum = 0; // 0 for none
    double backgroundFactor = 0;
    bool calibrated = false; // the energy calibration has a linear coefficient
};

struct PeakMeasure {
    double left = 0, right = 0; // in/out window in channels; 0 on entry: computed
    double centroid = 0;        // keV
    double fwhm = 0;            // keV
    double net = 0, gross = 0;
    double fwhmMin = 0, fwhmMax = 0;
    double backgroundGross = 0;
    double backgroundVariance = 0;
    double rawGross = 0;
    // Variance of a net area taken from a Gauss fit (counts^2), from the
    // fit's window; 0 for an integration only and with a background spectrum.
    double netVariance = 0;
};

// Expected FWHM in keV at an energy, never below 6.
double estimateFwhm(double energy, bool calibrated);
// Expected peak width in channels at a channel of spec, times factor.
double peakWidthChannels(int spec, double channel, double factor);
// 100 * sum of exp(-(c-i)^2/S^2) * (i-c)/S^2 * data[i] over the channels
// within S*M of c (clipped to 0..last).
double convolveAt(const std::vector<double> &data, int centre, double width, double range,
                  int last);

// Measures the line at 'energy': 0 no integration (empty window), 1 the
// integration only, 2 the first Gauss fit accepted, 3 the second one.
int integratePeak(const PeakContext &context, double energy, PeakMeasure &m);

struct ConvolutionPeak {
    int pos = 0;
    double area = 0;
    double left = 0, right = 0, width = 0, widthCalc = 0;
};

// Looks for the minimum of a dip of the convolution starting at 'start'.
// Found when the minimum lies deeper than the threshold there; left and
// right become the interpolated zero crossings on either side (a side
// without a crossing keeps its value).
bool findConvolutionPeak(int start, int end, const std::vector<double> &convolution,
                         const std::vector<double> &threshold, int &pos, double &value,
                         double &left, double &right);

// The peak search over the whole spectrum. With convolutionSpectrum G > 0
// the convolution is written into the channels of spectrum G and the
// threshold into those of spectrum G + 1 (rounded; as far as those spectra
// reach).
std::vector<ConvolutionPeak> startGaussConvolution(int spectrum, int convolutionSpectrum);

} // namespace analysis
