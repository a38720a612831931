#pragma once
// Entries of the instrument driver (libqumadrv32wdm.so). The core library
// loads it by name and binds its command entry; tests and tools that talk to
// the driver directly include this header and never retype a signature.
//
// A command is a set of registers passed by address: AX the command word
// (function in bits 0..7, sub-function in bits 8..14), BX, CX, DX values, P
// the port, S the spectrum, Buffer and Data the caller's memory for the
// commands that move blocks, BufferSize its size in one byte. The driver
// answers in the same registers; AX = -1 means "busy, send again". No entry
// lets an exception out: a command that fails leaves its registers as they
// were. Loading the library starts the driver.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The command entry: twelve addresses, every register a signed 64-bit value.
// Scratch, Frame and CommandId are kept for the callers' layout. Answers 0.
int32_t SWI(int64_t *Scratch, int64_t *P, int64_t *S, void *Buffer, void *Data, int64_t *DX,
            int64_t *CX, int64_t *BX, int64_t *AX, int64_t *Frame, int64_t *CommandId,
            uint8_t *BufferSize);
// The same entry under the name of the older spectrometer generation.
int32_t DRAVIK_SWI(int64_t *Scratch, int64_t *P, int64_t *S, void *Buffer, void *Data, int64_t *DX,
                   int64_t *CX, int64_t *BX, int64_t *AX, int64_t *Frame, int64_t *CommandId,
                   uint8_t *BufferSize);
// The 16-bit entry: the same slots with 16-bit registers; the first and the
// two after AX are not used. Answers 0.
int32_t SWI32(uint16_t *Unused1, uint16_t *P, uint16_t *S, uint16_t *Buffer, uint16_t *Data,
              uint16_t *DX, uint16_t *CX, uint16_t *BX, uint16_t *AX, uint16_t *Unused10,
              uint16_t *Unused11, uint8_t *BufferSize);
// Kept for callers that call them around loading; they do nothing (the
// driver starts when the library loads and stops when it is unloaded).
void InitQuma32(void);
void ExitQumaDrv32(void);

#ifdef __cplusplus
}
#endif
