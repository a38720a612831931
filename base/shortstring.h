// Short strings: a length byte followed by up to 255 characters, the form in
// which exports and records pass text; and zero-terminated copies into
// buffers of known capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Bytes of a full short string (string[255]): length byte plus 255 characters.
inline constexpr std::size_t kShortStringBytes = 256;
inline constexpr std::size_t kShortStringMax = 255;

// Writes text as a short string into dst, which holds 256 bytes. Text longer
// than 255 bytes is cut at 255. Bytes behind the text are left untouched.
void putShortString(unsigned char *dst, std::string_view text);

// Same for a short string of at most maxLen characters (string[maxLen],
// maxLen + 1 bytes, maxLen at most 255): the text is cut at maxLen.
void putShortString(unsigned char *dst, std::size_t maxLen, std::string_view text);

// Text for a short string that keeps both of its ends: a text longer than
// 255 characters becomes its first 80 characters, "..." and its end (where
// a file name ends and a line number stands), 255 characters in all; a
// shorter one stays as it is. Log events are cut by this rule.
std::string keepingBothEnds(std::string_view text);

// Text of a short string: the length byte, then that many characters.
std::string getShortString(const unsigned char *src);

// Text of a string[maxLen]; a length byte above maxLen (a damaged record) is
// read as maxLen.
std::string getShortString(const unsigned char *src, std::size_t maxLen);

// Copies src into dst as zero-terminated text of at most capacity bytes
// including the terminator; longer text is cut. Returns the number of
// characters copied (without the terminator). Capacity 0 writes nothing;
// dst may then be null.
std::size_t copyZ(char *dst, std::size_t capacity, std::string_view src);

// A short string as a field of a packed record: 256 bytes, length first.
struct ShortString {
    unsigned char bytes[kShortStringBytes] = {};

    ShortString() = default;
    explicit ShortString(std::string_view text) { set(text); }
    void set(std::string_view text) { putShortString(bytes, text); }
    std::string str() const { return getShortString(bytes); }
    std::size_t size() const { return bytes[0]; }
    unsigned char *data() { return bytes; }
    const unsigned char *data() const { return bytes; }
};
static_assert(sizeof(ShortString) == 256);

} // namespace base
