#pragma once
// The text arguments and destination buffers of the per-process exports:
// zero-terminated texts read at most so far, and caller buffers of 256 bytes.
#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/shortstring.h"

namespace core::args {

inline constexpr size_t kDest = 256; // caller buffers hold 256 bytes

// Text of a zero-terminated argument, read at most `max` characters far.
inline std::string_view text(const char *text, size_t max = 4096)
{
    return text ? std::string_view(text, ::strnlen(text, max)) : std::string_view();
}

// Copies a text into a caller's buffer (none: nothing).
inline void copyOut(char *dest, std::string_view text)
{
    if (dest)
        base::copyZ(dest, kDest, text);
}

} // namespace core::args
