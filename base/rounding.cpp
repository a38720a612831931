#include "base/rounding.h"

#include <cmath>
#include <limits>

namespace base {
namespace {

constexpr double kInt64Edge = 9223372036854775808.0; // 2^63

int64_t clampedInt64(double r)
{
    if (std::isnan(r))
        return 0;
    if (r >= kInt64Edge)
        return std::numeric_limits<int64_t>::max();
    if (r < -kInt64Edge)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

int32_t toInt32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace

int64_t roundHalfEven(double v)
{
    if (std::isnan(v))
        return 0;
    // nearbyint follows the current rounding mode, which is round-to-nearest
    // with ties to even unless someone changed it; do it explicitly instead.
    double r = std::floor(v);
    const double diff = v - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    return clampedInt64(r);
}

int32_t roundToInt32(double v) { return toInt32(roundHalfEven(v)); }

int64_t truncToInt64(double v) { return clampedInt64(std::trunc(v)); }

int32_t clampToInt32(double v) { return toInt32(truncToInt64(v)); }

double nearestMillisecond(double seconds)
{
    // (From 2^52 ms on a double holds no fraction of a millisecond.)
    if (!(std::fabs(seconds) < 4503599627370.496))
        return seconds;
    return std::round(seconds * 1000) / 1000;
}

} // namespace base
