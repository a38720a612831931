#include "base/cp1252.h"

#include <algorithm>
#include <cstdint>

namespace base {
namespace {

// Code points of bytes 0x80..0x9F; the five bytes that the code page leaves
// undefined keep their own value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t toUnicode(unsigned char b)
{
    return (b >= 0x80 && b < 0xA0) ? char32_t(kHigh[b - 0x80]) : char32_t(b);
}

// The byte for a code point, or -1 when the code page lacks it.
int fromUnicode(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return int(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp)
            return 0x80 + i;
    return -1;
}

void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0
// when the bytes there are not valid UTF-8 (overlong forms and surrogates
// included).
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t &cp)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::string cp1252ToUtf8(std::string_view bytes)
{
    // Bytes below 0x80 stand for themselves in both: the run of them a text
    // (a path above all) begins with is copied whole.
    const auto high = std::find_if(bytes.begin(), bytes.end(),
                                   [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    out.append(bytes.begin(), high);
    for (auto at = high; at != bytes.end(); ++at)
        appendUtf8(out, toUnicode(static_cast<unsigned char>(*at)));
    return out;
}

std::string utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        const std::size_t len = decodeUtf8(utf8, i, cp);
        if (len == 0) {
            out += utf8[i]; // not UTF-8: already a code-page byte
            ++i;
            continue;
        }
        const int b = fromUnicode(cp);
        out += b < 0 ? '?' : char(b);
        i += len;
    }
    return out;
}

QString fromCp1252(std::string_view bytes)
{
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (unsigned char b : bytes)
        out += QChar(char16_t(toUnicode(b)));
    return out;
}

std::string toCp1252(const QString &text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const int b = fromUnicode(cp);
        out += b < 0 ? '?' : char(b);
    }
    return out;
}

std::string fileSystemName(std::string_view systemName) { return cp1252ToUtf8(systemName); }

std::string systemName(std::string_view fileSystemName) { return utf8ToCp1252(fileSystemName); }

bool fitsCp1252(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (fromUnicode(cp) < 0)
            return false;
    }
    return true;
}

QString notInCp1252(const QString &name)
{
    return name + QStringLiteral(": the name holds characters that code page 1252 cannot hold");
}

bool readsAsUtf8(std::string_view bytes)
{
    bool beyondAscii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const std::size_t len = decodeUtf8(bytes, i, cp);
        if (len == 0)
            return false;
        beyondAscii = beyondAscii || len > 1;
        i += len;
    }
    return beyondAscii;
}

QString fromFileText(std::string_view bytes)
{
    auto marked = [&bytes](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (marked("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.data() + 3, qsizetype(bytes.size() - 3));
    const bool little = marked("\xFF\xFE"), big = marked("\xFE\xFF");
    if (!little && !big)
        return readsAsUtf8(bytes) ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                                  : fromCp1252(bytes);
    QString out;
    out.reserve(qsizetype(bytes.size() / 2));
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto lo = uint8_t(bytes[little ? i : i + 1]), hi = uint8_t(bytes[little ? i + 1 : i]);
        out += QChar(char16_t(lo | (hi << 8)));
    }
    return out;
}

} // namespace base
