#pragma once
// The two generic gate calls for the extended parameters of the Pelkaro
// instrument: one command word with the caller's BX, CX and DX.
#include <cstdint>

#include "base/export.h"
#include "include/Qumaint32.h"
