#pragma once
// Pulse-height generator shared by the simulated instruments: draws the
// events of a gamma detector from nuclide lines with Gaussian resolution, a
// Compton continuum and a falling background, at a set true rate, and keeps
// the dead time of a non-paralysable converter.
//
// The spectrum shape is worked out once per generator as the probability of
// every channel (and of an event that is lost outside the converter's range);
// each count then costs one draw from a Walker alias table over those
// probabilities with a small fast generator (xoshiro256++), so a thread makes
// tens of millions of counts per second.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/fastrandom.h"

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

// The small fast generator of the simulations (xoshiro256++).
using FastRandom = base::FastRandom;

// One draw from the Poisson distribution of the given mean (0 for a mean
// <= 0). Safe to call from several threads with their own generators: unlike
// the standard library's distribution it touches no global state.
int64_t drawPoisson(std::mt19937_64 &rng, double mean);
int64_t drawPoisson(FastRandom &rng, double mean);

// One piece of an energy spectrum: a share of the events (weight, relative
// to the other pieces) spread as a Gaussian (centre, sigma), flat over
// [from, to) or falling exponentially from `from` with the mean length
// `mean` (keV).
struct SpectrumPiece {
    enum Kind { Gauss, Flat, Exponential } kind = Gauss;
    double weight = 0;
    double centre = 0, sigma = 0;
    double from = 0, to = 0, mean = 0;
};

// Probability of each channel 0 .. channels-1 for events spread over the
// pieces, channel c holding the energies [offset + c*k, offset + (c+1)*k).
// The shares of the pieces need not sum to 1: the result sums to 1 over the
// channels and the events below channel 0 and above the last channel.
std::vector<double> channelProbabilities(const std::vector<SpectrumPiece> &pieces, int channels,
                                         double keVPerChannel, double offsetKeV);

// The spectrum pieces of the settings' line and background model.
std::vector<SpectrumPiece> spectrumPieces(const GeneratorSettings &settings);

class PulseHeightGenerator {
public:
    explicit PulseHeightGenerator(GeneratorSettings settings);
    // A generator whose events follow the given pieces (their weights
    // relative) at settings.rateCps; the lines and fractions of the settings
    // are not used.
    PulseHeightGenerator(GeneratorSettings settings, const std::vector<SpectrumPiece> &pieces);

    const GeneratorSettings &settings() const { return settings_; }
    // The lower discriminator in front of the converter: pulses of lower
    // channels never start a conversion, so they cost no dead time and are
    // never recorded. Every other pulse is converted, whatever becomes of it
    // afterwards (an upper discriminator rejects it only once its height is
    // known). 0 or 1: every pulse.
    void setLowestProcessed(int channel);
    // The upper end of a converter input window: pulses of higher channels,
    // and those beyond the converter's range, start no conversion and cost
    // no dead time (an instrument whose window discriminator gates its
    // converter). -1, the default: every pulse from the lowest processed
    // channel up is converted, whatever becomes of it afterwards.
    void setHighestProcessed(int channel);
    // Share of the detector's events that the converter processes.
    double processedShare() const { return processedShare_; }
    // Share of the processed events that land in a channel 1 .. channels-1
    // (the rest fall outside the converter's range and are lost).
    double keptShare() const
    {
        return probability_.empty() ? 0.0 : 1.0 - probability_[0];
    }
    // Fraction of real time the converter is live at the set rate of the
    // pulses it processes.
    double liveFraction() const;
    // Draws the events recorded during elapsedMs of real time and appends
    // their channels (events outside 1 .. channels-1 are lost, as in a real
    // converter, and so are those below the lowest processed channel);
    // accrues the dead time of that interval.
    void generate(int64_t elapsedMs, std::vector<uint16_t> &events);
    // Dead time in whole ms accrued since the last call (fractions carry).
    int64_t takeDeadMs();
    // Channel of one event drawn from the spectrum shape: 1 .. channels-1,
    // or 0 for an event the converter loses.
    int drawChannel();

private:
    void buildTable(const std::vector<SpectrumPiece> &pieces);

    // One column of the alias table: keep the column's own channel when the
    // low 32 bits of the draw lie below `keep`, else take `alias`.
    struct Column {
        uint32_t keep;
        uint32_t alias;
    };

    GeneratorSettings settings_;
    FastRandom rng_;
    std::vector<Column> table_; // column 0 stands for the lost events
    std::vector<double> probability_; // of each column, as the table draws it
    double deadAccumMs_ = 0;
    void updateProcessedShare();

    int lowestProcessed_ = 0;
    int highestProcessed_ = -1;
    double processedShare_ = 1.0;
};

} // namespace drv::sim
