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

} // namespace base
