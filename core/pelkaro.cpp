// Pelkaro extended parameters.
#include "core/pelkaro.h"

#include "core/acquisition.h"
#include "core/records.h"

using namespace core;
using namespace core::acq;

QUMA_EXPORT void Pelkaro_SetExtendedParameter(int64_t P, int64_t S, int64_t Command, int64_t BX,
                                              int64_t CX, int64_t DX, int64_t *Result)
{
    guarded<int>(0, [&] {
        // The gate looks both numbers up in the port records before mapping.
        if (!validRecord(P) || !validRecord(S))
            return 0;
        const Regs r = send({.ax = Command, .bx = BX, .cx = CX, .dx = DX, .s = S, .p = P});
        if (Result)
            *Result = r.cx;
        return 0;
    });
}

QUMA_EXPORT void Pelkaro_GetExtendedParameter(int64_t P, int64_t S, int64_t Command, int64_t *BX,
                                              int64_t *CX, int64_t *DX)
{
    guarded<int>(0, [&] {
        if (!BX || !CX || !DX || !validRecord(P) || !validRecord(S))
            return 0;
        const Regs r = send({.ax = Command, .bx = *BX, .cx = *CX, .dx = *DX, .s = S, .p = P});
        if (r.ax == -1) {
            *BX = *CX = *DX = 0;
        } else {
            *BX = r.bx;
            *CX = r.cx;
            *DX = r.dx;
        }
        return 0;
    });
}
