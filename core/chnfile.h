#pragma once
// The Dravik channel file ".CHN": a little-endian binary export of one
// spectrum for other programs (32-byte header, 32-bit counts, 512-byte
// trailer with the energy calibration and two descriptions). The system
// writes it for other programs and reads it back into a spectrum.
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

// A file read back: its counts and what header and trailer hold. The
// trailer is optional (files of other writers may end after the counts); a
// file of any other size than header and counts, with or without the whole
// trailer, is refused (cut short, or not the file its header describes).
struct ChnFile {
    std::vector<int32_t> counts;
    double realTime = 0, liveTime = 0; // seconds
    double startDateTime = 0;          // days since 30.12.1899; 0: the file gives none
    double energyCoeff[3] = {};        // constant, linear, quadratic; all 0 without trailer
    std::string reason;                // why the bytes are no such file; empty when they are
};
// The largest file that can be one: header, kMaxChannels counts, trailer.
inline constexpr size_t kMaxFileBytes = kHeaderBytes + 4 * size_t(kMaxChannels) + kTrailerBytes;
ChnFile parseChn(std::span<const uint8_t> bytes);

// Reads file fileName (placed in the spectrum's folder when it names none)
// into spectrum spec, stopping an acquisition running on it. 0 loaded; 1 the
// spectrum cannot take the file's channel count; -1 spec outside 0..64, the
// file cannot be read or is no such file (nothing changed; the file and the
// reason are shown in the library's error window).
int32_t loadChn(int32_t spec, std::string_view fileName);

} // namespace core::chn
