#pragma once
// Small text helpers of the interpreter: ASCII-only case folding (procedure
// texts are CP1252 and only 'a'..'z' fold), trimming and word tests.
#include <string>
#include <string_view>

namespace kordel::text {

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

inline std::string upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = upper(c);
    return out;
}

inline bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

inline bool istartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// Position of needle in haystack ignoring ASCII case, npos when absent.
inline size_t ifind(std::string_view haystack, std::string_view needle, size_t from = 0)
{
    if (needle.empty())
        return from <= haystack.size() ? from : std::string_view::npos;
    for (size_t i = from; i + needle.size() <= haystack.size(); ++i)
        if (iequals(haystack.substr(i, needle.size()), needle))
            return i;
    return std::string_view::npos;
}

inline std::string_view trimmed(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

inline std::string_view trimLeft(std::string_view s)
{
    size_t b = 0;
    while (b < s.size() && s[b] == ' ')
        ++b;
    return s.substr(b);
}

// True when the text is a floating-point number with '.' as separator (the
// hexadecimal "$..." form of the integer readers does not count).
bool isFloat(std::string_view s, double *value = nullptr);

} // namespace kordel::text
