#pragma once
// The binary spectrum file of the system's earlier generation, read by
// LoadQUMASpectrum (nothing writes it): a 512-byte header holding the channel
// count at byte 266, one 32-bit word per channel (count in bits 0..23, ROI
// mark in bits 24..31) and an optional parameter block behind the keyword
// "OSTROVAPARAMETER" with BCD start and stop times, times, energy
// coefficients, units and comment. Little-endian throughout.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/export.h"
#include "include/Qumaint32.h"

namespace core::old {

inline constexpr int kMinChannels = 4;
inline constexpr int kMaxChannels = 16384;
inline constexpr size_t kHeaderSize = 512;
inline constexpr size_t kBlockSize = 284;
inline constexpr std::string_view kKeyword = "OSTROVAPARAMETER";

struct OldRoi {
    int32_t left = 0, right = 0;
};

struct OldParameters {
    double start = 0, stop = 0;                      // date-times
    double realTime = 0, liveTime = 0, deadTime = 0; // seconds
    double energyCoeff[4] = {};                      // constant .. cubic
    std::string xUnit, yUnit, comment;
};

struct OldSpectrum {
    // 0 read; 2 channel count outside 4..16,384, or a file of another format;
    // -1 a parameter block that does not convert.
    int32_t result = 0;
    std::string reason;
    // Not a file of this format: text (no zero byte in its header and channel
    // words, which a binary spectrum always has).
    bool foreign = false;
    int32_t channels = 0;        // N of the header
    std::vector<int32_t> counts; // the channels present (at most N)
    std::vector<OldRoi> rois;    // in file order
    std::optional<OldParameters> parameters;
};

// Reads the file's bytes. Nothing is sized beyond what the file holds.
OldSpectrum parseOld(std::span<const uint8_t> bytes);

// A BCD byte (tens in the high nibble) as a number; nullopt for a nibble > 9.
std::optional<int> bcd(uint8_t byte);

} // namespace core::old
