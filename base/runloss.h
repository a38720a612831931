#pragma once
// What a port's run lost, as the operator reads it: the events the
// instrument had and the spectrum never got, their share of all the run's
// events, and the dead time booked by estimate rather than measured. The
// main program tells it in the chosen language; the offscreen run and the
// command-line harness print the English line below.
#include <cstdint>
#include <span>
#include <string>

namespace base {

struct RunLoss {
    int64_t lost = 0;              // events lost
    int64_t taken = 0;             // events taken into the spectrum
    double estimatedDeadTime = 0;  // seconds of dead time estimated
    int64_t finds = 0;             // times a loss was found (a buffer full)
    int64_t estimatedLost = 0;     // of the events lost, those booked by estimate
};

// The events lost are a figure that holds an estimate (all or part of them
// booked by estimate, not counted by the instrument).
bool lossEstimated(const RunLoss &r);

// A run worth telling of: it lost events, found its buffer full (even where
// the events lost could not be estimated) or had dead time estimated.
bool lostAnything(const RunLoss &r);

// The lost events' share of the instrument's events (lost and taken), per
// cent, with digits enough to show a small share: "12.5", "2.4", "0.42",
// "0.0031"; '.' as decimal separator whatever the locale.
std::string lostShareText(const RunLoss &r);

// The estimated dead time in seconds, to the millisecond: "0.412".
std::string estimatedDeadText(const RunLoss &r);

// The English line: "Port 1: 1234 events lost in the run (2.4 %), 0.412 s
// of dead time estimated."; where the figure holds an estimate "Port 1: 1234
// events lost in the run (2.4 %, estimated), 0.412 s of dead time
// estimated."; with a loss found but not estimated "Port 1:
// events lost in the run, how many is not known (buffer found full 3
// times), 0.412 s of dead time estimated."; with nothing lost "Port 1: 0.412
// s of the run's dead time estimated, not measured."
std::string runLossLine(int port, const RunLoss &r);

// The channels of a spectrum that stand at the top of the count range
// (2147483647), where an acquisition stops them: the first of them (-1:
// none) and how many there are.
struct CountsAtTop {
    int64_t first = -1;
    int64_t channels = 0;
};
CountsAtTop countsAtTop(std::span<const int32_t> counts);

// The English line: "Port 1: channel 900 at the top count 2147483647 (2
// channels); their further counts are lost."
std::string countsAtTopLine(int port, const CountsAtTop &t);

} // namespace base
