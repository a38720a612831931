#pragma once
// The detector and amplifier in front of a simulated converter, one model
// for every simulated family: the photomultiplier's gain follows the seventh
// power of its high voltage (about twice the pulse height for 10 % more),
// the amplifier's gains scale the pulse heights, far below the working
// voltage no pulse reaches the converter, and the discriminators pass only
// the channels between them.
#include <cstdint>

#include "driver/sim/phagen.h"

namespace drv::sim {

// The voltage the simulated detectors work at (photomultiplier gain 1); an
// instrument that sets its detector's voltage starts there.
constexpr double kWorkingVolts = 800;

// Gain of the photomultiplier at `volts` relative to the working voltage.
double photomultiplierGain(double volts, double workingVolts = kWorkingVolts);

// Below this front-end gain no pulse passes the converter's threshold.
constexpr double kLowestCountingGain = 0.02;
inline bool pulsesPass(double gain) { return gain >= kLowestCountingGain; }

// The detector's settings seen through a front end of the given gain (1: the
// detector's own energy scale): the same energies land `gain` times higher.
GeneratorSettings throughFrontEnd(GeneratorSettings detector, double gain);

// The channels the discriminators of an 8-bit DAC pass: level l of 0..255
// stands for channel l x channels / 256, the lower level counting from its
// channel, the upper up to the end of its step (255: the last channel).
struct ChannelWindow {
    int lowest = 0, highest = 0;
    bool passes(int channel) const { return channel >= lowest && channel <= highest; }
};
ChannelWindow levelWindow(int64_t lowerLevel, int64_t upperLevel, int channels);

} // namespace drv::sim
