#pragma once
// The steps of the high-voltage ramp: from the current value to the end
// value in steps of 5 V (down when the end is lower), the last step cut at
// the end value. Plain arithmetic, shared by the ramp thread and the setup
// session's tests.

namespace instrument {

// The value after one step from current towards end, never beyond end.
constexpr int rampNext(int current, int end, int step)
{
    const int next = current + step;
    return step > 0 ? (next < end ? next : end) : (next > end ? next : end);
}

class HvRamp {
public:
    static constexpr int kStep = 5; // volts

    constexpr HvRamp(int current, int end)
        : at(current), to(end), step(current > end ? -kStep : kStep)
    {
    }
    // More steps to write.
    constexpr bool running() const { return at != to; }
    // The next value, which becomes the current one.
    constexpr int next()
    {
        at = rampNext(at, to, step);
        return at;
    }
    constexpr int current() const { return at; }
    constexpr int end() const { return to; }

private:
    int at, to, step;
};

} // namespace instrument
