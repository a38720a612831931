#pragma once
// The Dravik channel file ".CHN": a little-endian binary export of one
// spectrum for other programs (32-byte header, 32-bit counts, 512-byte
// trailer with the energy calibration and two descriptions). The system
// writes it and never reads it back.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/export.h"
#include "include/Qumaint32.h"

namespace core::chn {

// Channels the 16-bit length field can hold.
inline constexpr int32_t kMaxChannels = 65535;
// The bytes before and after the counts.
inline constexpr size_t kHeaderBytes = 32, kTrailerBytes = 512;

struct ChnInput {
    std::span<const int32_t> counts; // the spectrum's channels
    double realTime = 0;             // seconds
    double liveTime = 0;
    double startDateTime = 0;   // days since 30.12.1899; <= 0: none
    double energyCoeff[3] = {}; // constant, linear, quadratic
    std::string xUnit;          // CP1252
    std::string detector;       // detector description text
    std::string comment;        // sample description (at most 63 characters)
};

// The bytes of the file: 32 + 4 x channels + 512. Empty when there are more
// than kMaxChannels channels. Texts longer than their fields are cut.
std::vector<uint8_t> chnBytes(const ChnInput &input);
// The same bytes appended to out; false (out unchanged) when there are more
// than kMaxChannels channels.
bool appendChnBytes(const ChnInput &input, std::vector<uint8_t> &out);

// The detector description of a card-type letter; empty for a letter
// without its own text (the file then takes the X unit).
std::string detectorText(char cardType);

// The file name a CHN export takes: the extension replaced by ".CHN".
std::string chnFileName(std::string_view name);

// Writes spectrum spec; 0 written, 22 refused or not creatable (shown in the
// library's error window).
int32_t saveChn(int32_t spec, std::string_view fileName);

} // namespace core::chn
