#pragma once
// The bytes of a file of the older binary spectrum format: a 512-byte header
// with the channel count at byte 266, then one little-endian word per
// channel (the count in its low 24 bits, a ROI mark in the top byte).
#include <cstddef>
#include <cstdint>
#include <string>

namespace coretest {

inline std::string oldSpectrumBytes(int32_t channels, uint32_t word)
{
    std::string bytes(512 + 4 * size_t(channels), '\0');
    bytes[266] = char(channels & 0xFF);
    bytes[267] = char(channels >> 8);
    for (size_t c = 0; c < size_t(channels); ++c)
        for (size_t b = 0; b < 4; ++b)
            bytes[512 + 4 * c + b] = char(word >> (8 * b));
    return bytes;
}

} // namespace coretest
