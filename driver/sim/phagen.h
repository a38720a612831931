#pragma once
// Pulse-height generator shared by the simulated instruments: draws the
// events of a gamma detector from nuclide lines with Gaussian resolution, a
// Compton continuum and a falling background, at a set true rate, and keeps
// the dead time of a non-paralysable converter.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace drv::sim {

struct GammaLine {
    double energyKeV = 0;
    double intensity = 0; // photons per decay (relative weights suffice)
};

struct GeneratorSettings {
    int channels = 8192;
    double keVPerChannel = 0.4;
    double offsetKeV = 0;
    double fwhmAt662KeV = 45;        // resolution; scales with sqrt(energy)
    double rateCps = 2000;           // true rate of detected events
    double peakFraction = 0.35;      // share of line events in the full-energy peak
    double backgroundFraction = 0.1; // share of all events from the background
    double deadTimeUs = 5;           // converter dead time per recorded event
    std::vector<GammaLine> lines;
    uint64_t seed = 1;
};

// Lines of a nuclide by name ("Cs137", "Co-60", ...); empty when unknown.
std::vector<GammaLine> nuclideLines(const std::string &name);
// Lines of a comma-separated list of nuclide names.
std::vector<GammaLine> parseNuclides(const std::string &list);

// One draw from the Poisson distribution of the given mean (0 for a mean
// <= 0). Safe to call from several threads with their own generators: unlike
// the standard library's distribution it touches no global state.
int64_t drawPoisson(std::mt19937_64 &rng, double mean);

class PulseHeightGenerator {
public:
    explicit PulseHeightGenerator(GeneratorSettings settings);

    const GeneratorSettings &settings() const { return settings_; }
    // Fraction of real time the converter is live at the set rate.
    double liveFraction() const;
    // Draws the events recorded during elapsedMs of real time and appends
    // their channels (events outside 1 .. channels-1 are lost, as in a real
    // converter); accrues the dead time of that interval.
    void generate(int64_t elapsedMs, std::vector<uint16_t> &events);
    // Dead time in whole ms accrued since the last call (fractions carry).
    int64_t takeDeadMs();
    // Channel of one event drawn from the spectrum shape.
    int drawChannel();

private:
    double drawEnergy();

    GeneratorSettings settings_;
    std::mt19937_64 rng_;
    std::vector<double> cumulative_; // line selection
    double deadAccumMs_ = 0;
};

} // namespace drv::sim
