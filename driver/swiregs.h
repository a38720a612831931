#pragma once
// The register blocks of the two command entries and the call context that
// every function handler receives.
#include <cstdint>

namespace drv {

struct DrvPortRecord;
struct DrvSpecRecord;
class Driver;

// The twelve caller-owned slots of a SWI call, in argument order.
struct SwiRegs {
    int64_t *Scratch, *P, *S, *Buffer, *Data, *DX, *CX, *BX, *AX, *Frame, *CommandId;
    uint8_t *BufferSize;
};

// The 16-bit register slots of SWI32 (arguments 1, 10 and 11 are not used).
struct Swi32Regs {
    uint16_t *P, *S, *Buffer, *Data, *DX, *CX, *BX, *AX;
    uint8_t *BufferSize;
};

// One command as the function handlers see it. Register readers follow the
// interface's rules: inputs are the low 32 bits unless a row says 64-bit;
// results are sign-extended 32-bit unless written as word, byte or 64-bit.
struct Call {
    Driver &drv;
    const SwiRegs &r;
    int fn;
    int sub;
    DrvPortRecord *port; // selected port (a handler may move the selection)
    DrvSpecRecord *spec; // selected spectrum

    static int64_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
    int64_t bx() const { return low32(*r.BX); }
    int64_t cx() const { return low32(*r.CX); }
    int64_t dx() const { return low32(*r.DX); }
    int64_t bx64() const { return *r.BX; }
    int64_t cx64() const { return *r.CX; }
    int64_t dx64() const { return *r.DX; }
    int64_t data64() const { return *r.Data; }

    static int64_t int32(int64_t v) { return static_cast<int32_t>(v); }
    static int64_t word(int64_t v) { return static_cast<uint16_t>(v); }
    static int64_t byte(int64_t v) { return static_cast<uint8_t>(v); }
    static int64_t unsigned32(int64_t v) { return static_cast<uint32_t>(v); }
};

} // namespace drv
