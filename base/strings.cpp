#include "base/strings.h"

namespace base {

std::string_view trimmedLeft(std::string_view s, std::string_view blanks)
{
    const size_t first = s.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

std::string_view trimmedRight(std::string_view s, std::string_view blanks)
{
    const size_t last = s.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string_view trimmed(std::string_view s, std::string_view blanks)
{
    return trimmedRight(trimmedLeft(s, blanks), blanks);
}

std::string trim(std::string_view s) { return std::string(trimmed(s)); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view s)
{
    std::string u(s);
    for (char &c : u)
        c = upper(c);
    return u;
}

std::string upperCp1252(std::string_view s)
{
    std::string u(s);
    for (char &c : u) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 'a' && b <= 'z')
            c = static_cast<char>(b - 32);
        else if (b >= 0xe0 && b <= 0xfe && b != 0xf7)
            c = static_cast<char>(b - 32);
        else if (b == 0x9a || b == 0x9c || b == 0x9e)
            c = static_cast<char>(b - 16);
        else if (b == 0xff)
            c = static_cast<char>(0x9f);
    }
    return u;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s)
{
    std::string l(s);
    for (char &c : l)
        c = lower(c);
    return l;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

bool endsWithNoCase(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && equalsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

size_t findNoCase(std::string_view s, std::string_view needle, size_t from)
{
    if (needle.empty())
        return from <= s.size() ? from : std::string_view::npos;
    for (size_t i = from; i + needle.size() <= s.size(); ++i)
        if (equalsNoCase(s.substr(i, needle.size()), needle))
            return i;
    return std::string_view::npos;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace base
