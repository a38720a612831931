#pragma once
// The reader of ".spc" files: header lines applied to a scratch record, the
// counts of each block kept (or written straight to where the caller wants
// them), further blocks of the same size adding their sub-spectra, and a
// delta-coded block kept for the caller to expand. Nothing reaches a
// spectrum until the load export commits the result; a file the spectrum
// cannot take is refused after its first header, before any count is read.
// Every field of the count lines is a whole number that a 32-bit count
// holds, or the file is refused with the line and the field. Plain count
// lines go through the vectorised reader of countlines.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"
#include "include/Qumaint32.h"

namespace core::spc {

// Reading. The parser applies every header line to a scratch record and
// keeps the counts it read; nothing reaches the spectrum until the caller
// commits the result.
struct SpcContext {
    int32_t currentLength = 0; // taken by a header without "Length"
    int64_t maxLength = 0;     // longest spectrum the port can take
    uint64_t fileSize = 0;     // bound of a compressed block; sizes the reads
    // Asked for the time that stands in for an unreadable start or stop
    // time (0 without it); only when one is met.
    double (*now)() = nullptr;
    std::string fileBaseName;  // name of a file whose header names none
    // Asked once the first header has passed the size check and before any
    // count is read (the loader sizes the spectrum here); false refuses the
    // file with result 1.
    std::function<bool(int32_t length, int32_t subSpectra)> accept;
    // Where the counts of a sub-spectrum go: asked for each sub-spectrum of
    // each block, answers room for the accepted length (null: those counts
    // are dropped). The parser then writes them there and keeps no runs (a
    // refused file may leave them half written). Without it the runs keep
    // the counts.
    std::function<int32_t *(int32_t sub)> countsTo;
};

// Allocates as std::allocator does, but leaves new elements of a vector
// unset when no value is given: the reader sizes a run to its length and then
// writes every value it keeps, so zeroing it first would only cost time.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    using value_type = T;
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U> &) noexcept
    {
    }
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    template <class U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

using Counts = std::vector<int32_t, UnsetAllocator<int32_t>>;

inline bool operator==(const Counts &a, const std::vector<int32_t> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Counts read for one sub-spectrum, from channel `offset` on.
struct SpcRun {
    int32_t sub = 0;
    int32_t offset = 0;
    Counts values;
};

struct SpcContent {
    // 0 counts read; 1 the spectrum cannot take the file's size; 2 no counts
    // (also a file without a header line of the format);
    // -1 a compressed block that cannot be read whole, a field of the
    // count lines that is no count, or a file that ends before the counts
    // its header names (or inside its last count).
    int32_t result = 2;
    std::string reason;                      // why the result is not 0 ("line 14: count 100 ...")
    std::unique_ptr<TSpectrumRecord> record; // every header applied
    int32_t length = 0;                      // of the first block
    int32_t subSpectra = 1;
    std::vector<SpcRun> runs;
    std::vector<uint8_t> compressed; // a delta-coded block (3-byte escapes), at
                                     // most what one sub-spectrum can need
    bool isCompressed = false;
    // Which lines appeared (the loader passes them on to devices and
    // network instruments).
    bool realTime = false, liveTime = false, deadTime = false;
    bool startTime = false, stopTime = false, energyCalibration = false;
    bool name = false, xUnit = false, yUnit = false, comment = false;
    std::vector<int> roiLines;    // ROI entries read
    bool efficiencyError = false; // an unreadable "EffCoeff" value
};

// A ROI entry as a load clears it (its fit results stay).
void clearRoi(TROIEntry &e);
// Whether e is as clearRoi leaves it.
bool roiCleared(const TROIEntry &e);

// Parses a ".spc" stream. start is the spectrum record before the load: the
// scratch starts as its copy, cleared as a load clears it.
SpcContent parseSpc(std::istream &in, const TSpectrumRecord &start, const SpcContext &context);
// As parseSpc, into scratch: a record of which only the fields a load sets
// are read and written (the fields a load clears and the spectrum text, which
// the caller copies in); content.record stays empty. Of the ROI entries only
// those in content.roiLines are set (as a load sets them); the others are
// left as they were, and a load clears them.
SpcContent parseSpcInto(std::istream &in, TSpectrumRecord &scratch, const SpcContext &context);

} // namespace core::spc
