#pragma once
// The two stopwatches 0 and 1, measured on the monotonic clock and brought
// up to date by the one-second housekeeping.
#include <cstdint>

namespace core {

void startStopChronometer(int index, bool run);
void clearChronometer(int index);
struct Elapsed {
    uint16_t hours = 0, minutes = 0, seconds = 0;
};
// The elapsed time the last tick computed.
Elapsed chronometerTime(int index);
// The housekeeping's step: the running stopwatches' elapsed times.
void tickStopwatches();

} // namespace core
