#pragma once
// Export macro of the core library's C entries (every other symbol is hidden).
#if __has_include("base/export.h")
#include "base/export.h"
#else
#define QUMA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Runs an export's body and turns any exception into the export's failure
// answer, so that no exception crosses the C boundary.
#define QUMA_GUARD(failure, ...)                                                                 \
    try {                                                                                        \
        __VA_ARGS__                                                                              \
    } catch (...) {                                                                              \
        return failure;                                                                          \
    }
