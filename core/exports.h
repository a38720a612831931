#pragma once
// Export macro of the core library's C entries (every other symbol is hidden).
#include "base/export.h"

// Runs an export's body and turns any exception into the export's failure
// answer, so that no exception crosses the C boundary.
#define QUMA_GUARD(failure, ...)                                                                 \
    try {                                                                                        \
        __VA_ARGS__                                                                              \
    } catch (...) {                                                                              \
        return failure;                                                                          \
    }
