#include "print/ticks.h"

#include <cmath>

#include "base/rounding.h"

namespace prn {

TickStep tickStep(double range)
{
    if (!(range > 0) || !std::isfinite(range))
        range = 1;
    double p = std::pow(10.0, std::trunc(std::log10(range)));
    double m = p == 0 ? 1 : p;
    // Smaller steps while fewer than three fit: 5, 2, 1 times p, then p / 10.
    static const double down[] = {5, 2, 1};
    int i = 0;
    for (int guard = 0; range / m < 3 && guard < 400; ++guard) {
        m = p * down[i];
        if (down[i] == 1) {
            p /= 10;
            i = 0;
        } else {
            ++i;
        }
    }
    // Larger steps while more than six fit: 1, 2, 5 times p, then p * 10.
    static const double up[] = {1, 2, 5};
    i = 0;
    for (int guard = 0; range / m > 6 && guard < 400; ++guard) {
        m = p * up[i];
        if (up[i] == 5) {
            p *= 10;
            i = 0;
        } else {
            ++i;
        }
    }
    return {m, m / 5};
}

std::vector<Tick> ticks(double start, double end, const TickStep &step)
{
    std::vector<Tick> out;
    const double minor = step.minor;
    if (!(minor > 0) || !std::isfinite(start) || !std::isfinite(end))
        return out;
    const double q = start / minor;
    double t = (q > 0 ? std::trunc(q) : static_cast<double>(base::roundHalfEven(q))) * minor;
    for (int guard = 0; t < start && guard < 1000; ++guard)
        t += minor;
    while (t < end && out.size() < 1000) {
        const double r = t / step.major;
        out.push_back({t, std::fabs(r - static_cast<double>(base::roundHalfEven(r))) < 0.1});
        const double next = t + minor;
        if (next == t)
            break;
        t = next;
    }
    return out;
}

} // namespace prn
