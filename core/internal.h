#pragma once
// What every part of the core library shares behind its exports: the one
// exception guard of the C entries, short-string access, the debug trace and
// the lookup of the shared records by number.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/export.h"

namespace core {

struct TSpectrumRecord;
struct TPortRecord;

// Runs f and answers its result; any exception gives fallback, so that no
// exception ever crosses an export. Every export's body runs under it.
template <typename R, typename F>
R guarded(R fallback, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}

// The same for an export without a result: an exception ends the call.
template <typename F>
void guarded(F &&f) noexcept
{
    try {
        f();
    } catch (...) {
    }
}

// Short strings (length byte, then up to 255 CP1252 characters).
void putShort(unsigned char *dest, std::string_view text);
std::string getShort(const unsigned char *src);

// One line of the library's debug trace.
void trace(std::string_view text);

// The record of spectrum or port n, nullptr outside 0..64.
TSpectrumRecord *spectrum(int64_t n);
TPortRecord *port(int64_t n);

} // namespace core
