#pragma once
// The byte-wise delta code of channel counts (SpectrumDeltaCode).
//
// Each value v is coded against the previous one p (0 before the first) as
// d = p + 127 - v: one byte d when 0 <= d <= 254, otherwise the escape byte
// 255 followed by d in k little-endian bytes (two's complement). The encoder
// always writes k = 4; the decoder takes k as a parameter (the ".spc" loader
// passes 3, a signed 24-bit value). Arithmetic wraps modulo 2^32, so every
// pair of 32-bit counts codes and decodes exactly with k = 4.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/export.h"
#include "include/Qumaint32.h"

namespace core::delta {

inline constexpr uint8_t kEscape = 255;
inline constexpr size_t kEscapeSize = 5; // escape byte + 4 bytes

// Codes values into out (capacity bytes). Stops before the first value whose
// code would not fit, so nothing is ever written past capacity. Returns the
// number of bytes written; *coded (when given) receives the values coded.
size_t encode(std::span<const int32_t> values, uint8_t *out, size_t capacity,
              size_t *coded = nullptr);

// Decodes up to out.size() values from data with escapeBytes (1..4) bytes
// behind each escape. A value is taken only when all its bytes lie inside
// data; decoding stops at the first value that does not. Escape values of
// 3 bytes are sign-extended from 24 bits, of 4 bytes read as signed 32-bit,
// of 1 or 2 bytes read unsigned. Returns the number of values decoded
// (0 for escapeBytes outside 1..4); *used (when given) the bytes consumed.
size_t decode(std::span<const uint8_t> data, int escapeBytes, std::span<int32_t> out,
              size_t *used = nullptr);

} // namespace core::delta
