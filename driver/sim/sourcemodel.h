#pragma once
// A radioactive source in front of a detector, described by physical inputs:
// per nuclide its activity (Bq) and its gamma lines with their emission
// probabilities (photons per decay), the detector's full-energy efficiency
// and resolution curves, a Compton continuum per line, a background
// continuum and the converter's dead time. The pulse-height generator built
// from it records, per line, A x P x eps(E) full-energy events per second of
// live time, so the counts a spectrum should hold are known exactly.
#include <functional>
#include <string>
#include <vector>

#include "driver/sim/phagen.h"

namespace drv::sim {

struct SourceNuclide {
    std::string name;
    double activityBq = 0;
    std::vector<GammaLine> lines; // intensity: emission probability per decay
};

struct SourceModel {
    std::vector<SourceNuclide> nuclides;
    // Full-energy peak efficiency (a fraction) at energy E in keV.
    std::function<double(double)> efficiency;
    // Resolution: FWHM in keV at energy E in keV.
    std::function<double(double)> fwhmKeV;
    // Events of a line outside its full-energy peak per event in it, spread
    // flat from 0 to the Compton edge.
    double comptonPerPeak = 2.0;
    // Background continuum: events per second falling exponentially from
    // backgroundFromKeV with the mean length backgroundMeanKeV.
    double backgroundCps = 0;
    double backgroundFromKeV = 20;
    double backgroundMeanKeV = 250;
};

// Full-energy events of one line per second of live time: A x P x eps(E)
// (0 when a value is missing or negative).
double peakRate(const SourceModel &model, const SourceNuclide &nuclide, const GammaLine &line);

// The spectrum pieces of the model, weighted by their rates (events per
// second of live time); their weights sum to the true rate of detected
// events.
std::vector<SpectrumPiece> sourcePieces(const SourceModel &model);

// A generator of the model's events: the channels, calibration, dead time and
// seed of `converter`, its rate the model's total rate.
PulseHeightGenerator sourceGenerator(const SourceModel &model, GeneratorSettings converter);

} // namespace drv::sim
