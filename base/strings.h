#pragma once
// Small text helpers over bytes, the same in every process whatever its
// locale: case changes touch only the ASCII letters (CP1252 letters above
// 127 stay as they are).
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// What trim removes by default: blanks, tabs, CR and LF.
inline constexpr std::string_view kBlanks = " \t\r\n";

// Every byte up to and including the blank (the control characters and the
// blank): what the older record files trim.
inline constexpr std::string_view kControlsAndBlank{
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f ",
    33};

// The text without leading and trailing blanks, tabs, CR and LF.
std::string trim(std::string_view s);
// The part of s without leading and/or trailing characters of `blanks`.
std::string_view trimmed(std::string_view s, std::string_view blanks = kBlanks);
std::string_view trimmedLeft(std::string_view s, std::string_view blanks = kBlanks);
std::string_view trimmedRight(std::string_view s, std::string_view blanks = kBlanks);

// The text with a..z made A..Z (upper) or A..Z made a..z (lower).
char upper(char c);
std::string upper(std::string_view s);
char lower(char c);
std::string lower(std::string_view s);
// The CP1252 text with every lower-case letter of the code page made upper
// case where the code page has the capital (\xe4 to \xc4, \x9a to \x8a, \xff
// to \x9f); \xdf and \xb5, without a capital of one byte, stay.
std::string upperCp1252(std::string_view s);

// Comparisons that fold only the ASCII letters.
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view s, std::string_view prefix);
bool endsWithNoCase(std::string_view s, std::string_view suffix);
// The first position from `from` on where needle stands in s, npos when it
// does not (an empty needle stands at `from` when that is inside s).
size_t findNoCase(std::string_view s, std::string_view needle, size_t from = 0);

// True when s begins with prefix (case counts).
bool startsWith(std::string_view s, std::string_view prefix);

// True for a file extension as the file-kind tables spell it: a dot and at
// least one character, all of them A..Z or 0..9 (".SPC", ".N42").
constexpr bool upperDotted(std::string_view e)
{
    if (e.size() < 2 || e[0] != '.')
        return false;
    for (char c : e.substr(1))
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

} // namespace base
