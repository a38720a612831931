#pragma once
// What every part of the core library shares behind its exports: the one
// exception guard of the C entries, short-string access, the debug trace and
// the lookup of the shared records by number.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/export.h"
#include "base/guard.h"

namespace core {

struct TSpectrumRecord;
struct TPortRecord;

// The one export guard (every export's body runs under it).
using base::guarded;

// Short strings (length byte, then up to 255 CP1252 characters).
void putShort(unsigned char *dest, std::string_view text);
std::string getShort(const unsigned char *src);

// One line of the library's debug trace.
void trace(std::string_view text);

// The record of spectrum or port n, nullptr outside 0..64.
TSpectrumRecord *spectrum(int64_t n);
TPortRecord *port(int64_t n);

// The length of spectrum n as its record holds it, or, while the record
// holds none (nobody has asked the device since the start), as the device
// answers it now (GetSpectrumLength keeps the answer in the record). Every
// reader of a record's length that acts on the channels goes through this:
// a length of 0 that only means "not asked yet" is no spectrum's length.
int32_t knownLength(int64_t n);

} // namespace core
