#pragma once
// Small text helpers of the interpreter: ASCII-only case folding (procedure
// texts are CP1252 and only 'a'..'z' fold), trimming and word tests.
#include <string>
#include <string_view>

#include "base/strings.h"

namespace kordel::text {

using base::upper;

inline bool iequals(std::string_view a, std::string_view b) { return base::equalsNoCase(a, b); }

inline bool istartsWith(std::string_view s, std::string_view prefix)
{
    return base::startsWithNoCase(s, prefix);
}

// Position of needle in haystack ignoring ASCII case, npos when absent.
inline size_t ifind(std::string_view haystack, std::string_view needle, size_t from = 0)
{
    return base::findNoCase(haystack, needle, from);
}

// Procedure words are separated by blanks and tabs; the rest of a line after
// a word by blanks only.
inline std::string_view trimmed(std::string_view s) { return base::trimmed(s, " \t"); }
inline std::string_view trimLeft(std::string_view s) { return base::trimmedLeft(s, " "); }

// True when the text is a floating-point number with '.' as separator (the
// hexadecimal "$..." form of the integer readers does not count).
bool isFloat(std::string_view s, double *value = nullptr);

} // namespace kordel::text
