#pragma once
// The two generic gate calls for the extended parameters of the Pelkaro
// instrument: one command word with the caller's BX, CX and DX.
#include <cstdint>

#include "base/export.h"

// One gate command with AX = Command; Result := CX afterwards.
QUMA_EXPORT void Pelkaro_SetExtendedParameter(int64_t P, int64_t S, int64_t Command, int64_t BX,
                                              int64_t CX, int64_t DX, int64_t *Result);
// One gate command with AX = Command and the caller's BX, CX, DX, which come
// back as answered; all three 0 when the gate got no answer.
QUMA_EXPORT void Pelkaro_GetExtendedParameter(int64_t P, int64_t S, int64_t Command, int64_t *BX,
                                              int64_t *CX, int64_t *DX);
