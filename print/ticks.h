#pragma once
// Axis ticks of the spectrum plot: a major step of 1, 2 or 5 times a power
// of ten that gives 3 to 6 major ticks over the range, and five minor steps
// per major step.
#include <vector>

namespace prn {

struct TickStep {
    double major = 1;
    double minor = 0.2;
};

// The steps for a range (a range of 0 or less counts as 1).
TickStep tickStep(double range);

struct Tick {
    double value;
    bool major;
};

// The ticks from start (included) to end (excluded) at every minor step; a
// tick is major when it lies within a tenth of a major step of a multiple of
// it. At most 1000 ticks.
std::vector<Tick> ticks(double start, double end, const TickStep &step);

} // namespace prn
