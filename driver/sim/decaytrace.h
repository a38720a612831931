#pragma once
// Traces of the simulated instruments' trace modes: a pulse on a baseline
// that starts a little before the middle of the trace (channel 1000 of
// 2048) and decays exponentially, plus a little noise. The pulser path of
// the analyser decays with pulserK per sample and the detector's
// preamplifier with detectorK (K = 1 - r); a pole-zero setting p (in units
// of 2^-23) takes p / 2^23 off the decay that the filtered window shows.
#include <cstdint>
#include <vector>

namespace drv::sim {

struct DecayShape {
    double pulserK = 0.001;
    double detectorK = 0.005;
    double amplitude = 4.0e6; // pulse height in trace units
    int noise = 2;            // uniform noise of +- noise units
};

// Channel where the pulse starts in a trace of length channels.
int64_t pulseStart(int64_t length);
// The filtered window with one decay: the pulser's (pulser on) or the
// detector's, less the pole-zero setting of that path.
std::vector<int32_t> windowTrace(const DecayShape &shape, int64_t length, bool pulser,
                                 int64_t poleZero, double baseline, uint64_t &seed);
// The raw signal: both decays, each with half the amplitude.
std::vector<int32_t> rawTrace(const DecayShape &shape, int64_t length, double baseline,
                              uint64_t &seed);

} // namespace drv::sim
