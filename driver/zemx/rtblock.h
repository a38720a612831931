#pragma once
// The real-time block of a Zemx port as the host keeps it: words A0-A15 of
// the sub-board's block in X memory (from 16 x sub-board) and B0-B15 (from
// 64 on), with their transfers. The callers hold the card lock.
#include <cstdint>

#include "driver/zemx/zemx.h"

namespace drv::zemx {

inline uint32_t &A(ZemxPort &z, int k) { return z.RtImage[static_cast<size_t>(k)]; }
inline uint32_t &B(ZemxPort &z, int k) { return z.RtImage[static_cast<size_t>(16 + k)]; }
inline uint32_t aAddress(const ZemxPort &z, int k)
{
    return 16 * static_cast<uint32_t>(z.SubBoard) + static_cast<uint32_t>(k);
}

inline int64_t signed24(uint32_t v)
{
    v &= 0xFFFFFF;
    return v >= 0x800000 ? static_cast<int64_t>(v) - 0x1000000 : static_cast<int64_t>(v);
}

// Card unit of the real time in driver ticks (ms).
inline int64_t timeUnit(ZemxPort &z) { return static_cast<int64_t>(B(z, 12) & 0xFFFFFF) + 1; }

inline bool rtRead(ZemxPort &z)
{
    Card &c = *z.card;
    return hi::transferBlockAndWait(c, true, 'X', aAddress(z, 0), 16, &z.RtImage[0]) &&
           hi::transferBlockAndWait(c, true, 'X', aAddress(z, 64), 16, &z.RtImage[16]);
}

inline bool rtWrite(ZemxPort &z)
{
    Card &c = *z.card;
    hi::waitHostReady(c, 1000);
    bool first = hi::transferBlock(c, false, 'X', aAddress(z, 4), 6, &z.RtImage[4]);
    hi::waitHostReady(c, 1000);
    bool second = hi::transferBlock(c, false, 'X', aAddress(z, 64), 16, &z.RtImage[16]);
    hi::waitHostReady(c, 1000);
    return first && second;
}

} // namespace drv::zemx
