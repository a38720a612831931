// Rounding as the system does it: to the nearest integer with halves going to
// the even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2), and truncation toward 0.
// Values out of range do not fault: NaN gives 0, others are clamped.
#pragma once

#include <cstdint>

namespace base {

// Nearest integer, halves to even. NaN -> 0; beyond the int64 range -> the
// nearest limit.
int64_t roundHalfEven(double v);

// roundHalfEven clamped to the int32 range (NaN -> 0).
int32_t roundToInt32(double v);

// Truncation toward zero. NaN -> 0; beyond the int64 range -> the limit.
int64_t truncToInt64(double v);

// Truncation toward zero clamped to the int32 range (NaN -> 0).
int32_t clampToInt32(double v);

// Times are kept to the millisecond: a time in seconds to the nearest whole
// millisecond, halves away from zero (587.2399 -> 587.24). NaN and infinities
// stay as they are.
double nearestMillisecond(double seconds);

// Microseconds to the nearest whole millisecond, halves away from zero, for
// every int64 value.
constexpr int64_t microsToNearestMillis(int64_t us)
{
    const int64_t ms = us / 1000, rest = us % 1000;
    return rest >= 500 ? ms + 1 : rest <= -500 ? ms - 1 : ms;
}

// Milliseconds in microseconds; beyond the range (about 292,000 years) its
// end of the same sign.
constexpr int64_t millisToMicros(int64_t ms)
{
    constexpr int64_t kMost = INT64_MAX / 1000;
    return ms > kMost ? INT64_MAX : ms < -kMost ? INT64_MIN : ms * 1000;
}

} // namespace base
