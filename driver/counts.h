#pragma once
// The range of a channel count. Every reader of the suite takes a channel
// word as a signed 32-bit count (the core's exports, the spectrum files, the
// procedure commands), so an acquisition counts up to kCountTop and a channel
// that reaches it stays there: an add never carries past it into the sign.
#include <algorithm>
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
