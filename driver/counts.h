#pragma once
// The range of a channel count. Every reader of the suite takes a channel
// word as a signed 32-bit count (the core's exports, the spectrum files, the
// procedure commands), so an acquisition counts up to kCountTop and a channel
// that reaches it stays there: an add never carries past it into the sign.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

namespace drv {

inline constexpr uint32_t kCountTop = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

// The word after adding inc counts to it: the sum, or kCountTop where the sum
// would pass it. A word that reads negative (a count set from outside) gains
// inc as a signed number, which never passes the top.
inline uint32_t addCounts(uint32_t word, uint64_t inc)
{
    const int64_t sum = static_cast<int64_t>(static_cast<int32_t>(word)) +
                        static_cast<int64_t>(inc > kCountTop ? kCountTop : inc);
    return sum >= int64_t{kCountTop} ? kCountTop : static_cast<uint32_t>(static_cast<int32_t>(sum));
}

// Other threads (the windows, the main program's checks) read a spectrum's
// channel words while the driver's thread counts into them: the counting
// thread stores each word whole, and its readers load it whole. Its own reads
// need nothing, as no other thread writes a word while it counts.
inline void storeWord(uint32_t &word, uint32_t value)
{
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
}

// Adds inc (modulo 2^32) to a channel word in one add in memory: on x86 the
// processor's own read-modify-write, which no reader sees half done and which
// costs no more than the plain add of the counting loops (the thread sanitizer
// does not look into it); elsewhere a load and a whole store.
inline void addToWord(uint32_t &word, uint32_t inc)
{
#if defined(__x86_64__) || defined(__i386__)
    asm("addl %1, %0" : "+m"(word) : "r"(inc));
#else
    storeWord(word, word + inc);
#endif
}

// What every channel of words[0 .. n) can still gain before one reaches the
// top (0 when one is there).
inline uint32_t countRoom(const uint32_t *words, int64_t n)
{
    int32_t highest = 0;
    for (int64_t i = 0; i < n; ++i)
        highest = std::max(highest, static_cast<int32_t>(words[i]));
    return kCountTop - static_cast<uint32_t>(highest);
}

} // namespace drv
