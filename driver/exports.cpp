// The library's exports. Each catches everything: no exception leaves the
// library, a failed command leaves its registers as they were.
#include "base/export.h"
#include "driver/driver.h"
#include "include/qumadrv32wdm.h"

using drv::processDriver;

namespace {

void runSwi(int64_t *Scratch, int64_t *P, int64_t *S, int64_t *Buffer, int64_t *Data, int64_t *DX,
            int64_t *CX, int64_t *BX, int64_t *AX, int64_t *Frame, int64_t *CommandId,
            uint8_t *BufferSize)
{
    try {
        if (drv::Driver *d = processDriver())
            d->swi({Scratch, P, S, Buffer, Data, DX, CX, BX, AX, Frame, CommandId, BufferSize});
    } catch (...) {
    }
}

} // namespace

QUMA_EXPORT int32_t SWI(int64_t *Scratch, int64_t *P, int64_t *S, void *Buffer, void *Data,
                        int64_t *DX, int64_t *CX, int64_t *BX, int64_t *AX, int64_t *Frame,
                        int64_t *CommandId, uint8_t *BufferSize)
{
    runSwi(Scratch, P, S, static_cast<int64_t *>(Buffer), static_cast<int64_t *>(Data), DX, CX, BX,
           AX, Frame, CommandId, BufferSize);
    return 0;
}

QUMA_EXPORT int32_t DRAVIK_SWI(int64_t *Scratch, int64_t *P, int64_t *S, void *Buffer, void *Data,
                               int64_t *DX, int64_t *CX, int64_t *BX, int64_t *AX, int64_t *Frame,
                               int64_t *CommandId, uint8_t *BufferSize)
{
    runSwi(Scratch, P, S, static_cast<int64_t *>(Buffer), static_cast<int64_t *>(Data), DX, CX, BX,
           AX, Frame, CommandId, BufferSize);
    return 0;
}

QUMA_EXPORT int32_t SWI32(uint16_t *, uint16_t *P, uint16_t *S, uint16_t *Buffer, uint16_t *Data,
                          uint16_t *DX, uint16_t *CX, uint16_t *BX, uint16_t *AX, uint16_t *,
                          uint16_t *, uint8_t *BufferSize)
{
    try {
        if (drv::Driver *d = processDriver())
            d->swi32({P, S, Buffer, Data, DX, CX, BX, AX, BufferSize});
    } catch (...) {
    }
    return 0;
}

QUMA_EXPORT void InitQuma32() {}

QUMA_EXPORT void ExitQumaDrv32() {}
