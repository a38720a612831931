#include "driver/records.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "platform/spectrumlayout.h"

namespace drv {

namespace {

size_t pageBytes()
{
    static const size_t page = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    return page;
}

} // namespace

SpectrumWords::~SpectrumWords()
{
    for (const Region &r : regions)
        ::munmap(r.words, r.bytes);
}

// The region is reserved without access: address space only, for which the
// system charges no memory (a limit on the process's data counts private
// writable mappings, and strict overcommit charges them whole, written or
// not). open() makes its start writable as the layouts need it.
bool SpectrumWords::map(Region &r, size_t bytes)
{
    const size_t page = pageBytes();
    bytes = (bytes + page - 1) / page * page;
    void *p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                     0);
    if (p == MAP_FAILED)
        return false;
    r.words = static_cast<uint32_t *>(p);
    r.bytes = bytes;
    r.open = 0;
    return true;
}

// Makes the region's first `bytes` readable and writable (the memory the
// system charges). The writable part only grows: a holder of an address
// from a larger layout may still write there. False when the system refuses
// the charge; the region then stays as it was.
bool SpectrumWords::open(Region &r, size_t bytes)
{
    const size_t page = pageBytes();
    bytes = std::min((bytes + page - 1) / page * page, r.bytes);
    if (bytes <= r.open)
        return true;
    if (::mprotect(reinterpret_cast<char *>(r.words) + r.open, bytes - r.open,
                   PROT_READ | PROT_WRITE) != 0)
        return false;
    r.open = bytes;
    return true;
}

// Fresh zero pages in place of the written ones: the memory goes back to
// the system, the addresses stay readable and writable.
void SpectrumWords::empty(const Region &r)
{
    if (r.open && ::madvise(r.words, r.open, MADV_DONTNEED) != 0)
        std::memset(r.words, 0, r.open);
}

bool SpectrumWords::assign(size_t n)
{
    const size_t channels = n / 2 + n % 2;
    if (words && channels <= capacity / 3) {
        if (!open(regions.back(), 3 * channels * sizeof(uint32_t)))
            return false;
        empty(regions.back());
        count = n;
        return true;
    }
    if (n == 0) {
        count = 0;
        return true;
    }
    if (channels > SIZE_MAX / 12)
        return false;
    Region r;
    const size_t made = std::max(channels, kRegionChannels);
    if (!map(r, 3 * made * sizeof(uint32_t)) &&
        (made == channels || !map(r, 3 * channels * sizeof(uint32_t))))
        return false;
    if (!open(r, 3 * channels * sizeof(uint32_t))) {
        ::munmap(r.words, r.bytes);
        return false;
    }
    if (!regions.empty())
        empty(regions.back());
    regions.push_back(r);
    words = r.words;
    capacity = r.bytes / sizeof(uint32_t);
    count = n;
    return true;
}

bool allocSpecSpace(DrvSpecRecord &spec, int64_t n, bool mainOnly)
{
    freeSpecSpace(spec);
    if (n < 0)
        n = 0;
    if (!spec.buffer.assign(static_cast<size_t>(2 * n))) {
        freeSpecSpace(spec);
        if (Driver *d = processDriver())
            d->showMessageBox(
                mainOnly ? "XAllocSpecSpaceArray: No memory" : "XAllocSpecSpace: No memory", 0);
        return false;
    }
    spec.Data = spec.buffer.data();
    spec.Allocated = 1;
    spec.companionWords = mainOnly ? 0 : 2 * n;
    return true;
}

bool ensureCompanions(DrvSpecRecord &spec)
{
    const auto words = static_cast<size_t>(spec.companionWords);
    if (words == 0 || (spec.latest.size() >= words && spec.previous.size() >= words &&
                       spec.difference.size() >= words))
        return true;
    try {
        spec.latest.resize(std::max(spec.latest.size(), words), 0u);
        spec.previous.resize(std::max(spec.previous.size(), words), 0u);
        spec.difference.resize(std::max(spec.difference.size(), words), 0u);
    } catch (const std::bad_alloc &) {
        spec.latest = {};
        spec.previous = {};
        spec.difference = {};
        if (Driver *d = processDriver())
            d->showMessageBox("XAllocSpecSpace: No memory", 0);
        return false;
    }
    return true;
}

void freeSpecSpace(DrvSpecRecord &spec)
{
    spec.buffer.clear();
    spec.latest = {};
    spec.previous = {};
    spec.difference = {};
    spec.companionWords = 0;
    spec.Data = nullptr;
    spec.Allocated = 0;
    // The words keep their address: what a read tracked there is gone.
    spec.trackedBlock = nullptr;
    spec.trackedSub = -1;
    spec.trackedLength = 0;
}

namespace {

// The smallest layout a spectrum falls back to when its buffer cannot be had.
void fallback(DrvSpecRecord &spec)
{
    freeSpecSpace(spec);
    const bool had = spec.buffer.assign(8);
    spec.Data = spec.buffer.data();
    spec.Length = spec.Capacity = spec.SubLength = had ? 4 : 0;
    spec.SubCount = 1;
}

bool relayout(DrvSpecRecord &spec, int32_t subLength, int32_t subCount, int32_t length)
{
    freeSpecSpace(spec);
    const bool mainOnly = spec.Owner && hasQuirk(*spec.Owner, SpectraOnCard);
    if (spec.SubMode == 1 && subLength > 0 && subCount > 0) {
        int64_t n = static_cast<int64_t>(subLength) * subCount;
        if (n > 0x7fffffff || !allocSpecSpace(spec, n, mainOnly)) {
            fallback(spec);
            return false;
        }
        spec.SubLength = subLength;
        spec.SubCount = subCount;
        spec.Length = subLength;
        spec.Capacity = static_cast<int32_t>(n);
        return true;
    }
    if (length < 0)
        length = 0;
    if (!allocSpecSpace(spec, length, mainOnly)) {
        fallback(spec);
        return false;
    }
    spec.Length = spec.Capacity = length;
    return true;
}

} // namespace

// The layout changes under the process's layout lock, counted before and
// after, so that the core's writers through the addresses handed out never
// write into words of a layout that is not the one they asked for.
bool resizeSpectrum(DrvSpecRecord &spec, int32_t subLength, int32_t subCount, int32_t length)
{
    std::lock_guard hold(platform::layoutLock());
    platform::countLayoutChange();
    const bool done = relayout(spec, subLength, subCount, length);
    platform::countLayoutChange();
    return done;
}

uint32_t *labelBlock(DrvSpecRecord &spec, int i)
{
    if (spec.SubMode == 1)
        return spec.Data + (static_cast<int64_t>(spec.SubCount) + i) * spec.SubLength;
    return spec.Data + spec.Length;
}

uint64_t countsFingerprint(const DrvSpecRecord &spec)
{
    // FNV-1a over the length and the 24-bit counts.
    uint64_t h = 14695981039346656037ull;
    const auto add = [&h](uint32_t v) {
        for (int b = 0; b < 4; ++b) {
            h ^= (v >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    const int32_t length = spec.Data ? std::max(spec.Length, 0) : 0;
    add(static_cast<uint32_t>(length));
    for (int32_t i = 0; i < length; ++i)
        add(spec.Data[i] & 0xFFFFFFu);
    return h;
}

void keepSpecKind(DrvSpecRecord &spec, uint8_t kind)
{
    spec.specKind = kind;
    spec.specKindCounts = countsFingerprint(spec);
}

uint8_t heldSpecKind(const DrvSpecRecord &spec)
{
    if (spec.specKind == 0)
        return 0;
    return countsFingerprint(spec) == spec.specKindCounts ? spec.specKind : 0;
}

} // namespace drv
