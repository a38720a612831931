#pragma once
// The writer of the system's own spectrum file ".spc": a text file of header
// lines ("Key" padded to 22 columns, ": ", value), optional handheld lines and
// the channel counts, eight to a line. Several blocks may follow one another
// (the writer can append), each naming the sub-spectra it holds. Lines end in
// CR LF, texts are CP1252 as the records keep them, numbers use '.'. The
// formatter works on bytes only: the save export hands it a block and writes
// what it answers through the atomic save.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/records.h"
#include "include/Qumaint32.h"

namespace core {

// What a handheld identifier reported about a spectrum; the record is
// published with the library's entries, since it crosses library boundaries.
using ::THandheldInfoRecord;

} // namespace core

namespace core::spc {

// One block of a ".spc" file as the writer sees it.
struct SpcBlock {
    const TSpectrumRecord *rec = nullptr; // texts, times, calibrations, ROIs
    int32_t length = 0;                   // channels of each sub-spectrum
    int32_t subSpectra = 1;
    int32_t first = 0; // sub-spectra written
    int32_t last = 0;
    double fastChannel = 0; // "FastChannel" line when > 0
    double now = 0;         // stands in for a start or stop time of 0
    // When set, asked for that time instead of `now`, and only when a start
    // or stop time is 0 (reading the clock costs a time-zone conversion).
    double (*clock)() = nullptr;
    std::string serialText; // "SerialNumber" line when non-empty
    const THandheldInfoRecord *info = nullptr;
    // Channel memory of a sub-spectrum (length counts); nullptr writes zeros.
    std::function<const int32_t *(int32_t sub)> counts;
    // Called (when set) once the last count has been read, before the text
    // is handed on for the last time.
    std::function<void()> countsRead;
};

// The header lines of a block, each with its CR LF (appended to out).
std::string formatHeader(const SpcBlock &block);
void formatHeader(const SpcBlock &block, std::string &out);
// The handheld lines of an information record (empty when it says nothing).
std::string formatHandheldLines(const THandheldInfoRecord &info);
// Room the counts are formatted in: a megabyte and the slack of a line.
inline constexpr size_t kCountsRoomSize = (size_t(1) << 20) + 128;
// The counts of sub-spectra first..last as text: values separated by ",", a
// CR LF instead after every eighth; the block ends behind the last value (","
// unless it was an eighth). The text is formatted in room (kCountsRoomSize
// bytes) and handed to put whenever room is nearly full and once at the end,
// so that a spectrum of ordinary size is one piece.
void formatCounts(const SpcBlock &block, char *room,
                  const std::function<void(std::string_view)> &put);
// The same appended to out.
void formatCounts(const SpcBlock &block, std::string &out);
std::string formatBlock(const SpcBlock &block);

} // namespace core::spc
