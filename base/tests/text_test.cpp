#include "base/cp1252.h"
#include "base/shortstring.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace base;

namespace {

TEST(ShortString, LengthByteAndCutAt255)
{
    unsigned char buf[256];
    std::memset(buf, 0xAA, sizeof buf);
    putShortString(buf, "abc");
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(getShortString(buf), "abc");
    EXPECT_EQ(buf[4], 0xAA); // bytes behind the text stay

    const std::string longText(300, 'x');
    putShortString(buf, longText);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(getShortString(buf), std::string(255, 'x'));

    putShortString(buf, "");
    EXPECT_EQ(getShortString(buf), "");

    // Text may hold zero bytes.
    putShortString(buf, std::string_view("a\0b", 3));
    EXPECT_EQ(getShortString(buf), std::string("a\0b", 3));
}

TEST(ShortString, ShorterDeclaredLengths)
{
    unsigned char buf[21];
    std::memset(buf, 0, sizeof buf);
    putShortString(buf, 20, "a text longer than twenty characters");
    EXPECT_EQ(buf[0], 20);
    EXPECT_EQ(getShortString(buf, 20), "a text longer than t");
    buf[0] = 200; // damaged record: never read beyond the field
    EXPECT_EQ(getShortString(buf, 20).size(), 20u);

    ShortString s("field");
    EXPECT_EQ(s.str(), "field");
    EXPECT_EQ(s.size(), 5u);
}

// A text up to 255 characters stays whole; a longer one keeps its first 80
// characters and its last 172 around "...", 255 in all.
TEST(ShortString, KeepingBothEndsCutsTheMiddle)
{
    const auto text = [](size_t n) {
        std::string t;
        for (size_t i = 0; i < n; ++i)
            t += char('a' + i % 26);
        return t;
    };
    for (const size_t n : {0, 80, 254, 255}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(keepingBothEnds(text(n)), text(n));
    }
    for (const size_t n : {256, 300, 5000}) {
        SCOPED_TRACE(n);
        const std::string whole = text(n) + " line 12";
        const std::string kept = keepingBothEnds(whole);
        EXPECT_EQ(kept.size(), 255u);
        EXPECT_EQ(kept, whole.substr(0, 80) + "..." + whole.substr(whole.size() - 172));
        EXPECT_TRUE(kept.ends_with(" line 12"));
    }
}

TEST(ShortString, CopyZRespectsTheCapacity)
{
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(copyZ(buf, 4, "abcdef"), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], '#');
    EXPECT_EQ(copyZ(buf, 8, "ab"), 2u);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(copyZ(buf, 1, "ab"), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(copyZ(buf, 0, "ab"), 0u);
    EXPECT_EQ(copyZ(nullptr, 0, "ab"), 0u);
}

TEST(Cp1252, RoundTripOfTheSystemsCharacters)
{
    // ° ³ ´ µ ä ö ü ß, and the 0x80..0x9F block with the Euro sign.
    const struct {
        const char *cp;
        const char *utf8;
    } cases[] = {
        {"\xB0", "°"}, {"\xB3", "³"}, {"\xB4", "´"}, {"\xB5", "µ"},           {"\xE4", "ä"},
        {"\xF6", "ö"}, {"\xFC", "ü"}, {"\xDF", "ß"}, {"\xC4\xD6\xDC", "ÄÖÜ"}, {"\x80", "€"},
        {"\x96", "–"}, {"\x9F", "Ÿ"}, {"\xB2", "²"}, {"\xB5Sv/h", "µSv/h"},   {"plain", "plain"},
        {"/data/M\xFCller/\x80 1.spc", "/data/Müller/€ 1.spc"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cp1252ToUtf8(c.cp), c.utf8);
        EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp);
        EXPECT_EQ(toCp1252(fromCp1252(c.cp)), c.cp);
        EXPECT_EQ(fromCp1252(c.cp), QString::fromUtf8(c.utf8));
    }
}

TEST(Cp1252, EveryByteSurvivesARoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
    EXPECT_EQ(toCp1252(fromCp1252(all)), all);
}

// A script's characters: by its byte-order mark, else UTF-8 when all it
// holds beyond ASCII reads so (as the editor reads such a text), else code
// page 1252.
TEST(Cp1252, FileTextsByTheirMarkOrByWhatTheyHold)
{
    const struct {
        const char *label;
        std::string bytes;
        const char *text; // UTF-8
        bool utf8;        // readsAsUtf8
    } cases[] = {
        {"ASCII", "x = 1\r\n", "x = 1\r\n", false},
        {"code page 1252", "M\xFCller \x80", "Müller €", false},
        {"UTF-8 without a mark", "M\xC3\xBCller \xE2\x82\xAC \xCE\xBC", "Müller € μ", true},
        {"UTF-8 with its mark", "\xEF\xBB\xBFM\xC3\xBCller", "Müller", true},
        {"UTF-16 LE", std::string("\xFF\xFEM\0\xFC\0", 6), "Mü", false},
        {"UTF-16 BE", std::string("\xFE\xFF\0M\0\xFC", 6), "Mü", false},
        {"UTF-8 then a code page byte", "\xC3\xA9 \xE9", "Ã© é", false},
        {"a sequence cut at the end", "a \xC3", "a Ã", false},
        {"an overlong form", "\xC0\xAF", "À¯", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fromFileText(c.bytes), QString::fromUtf8(c.text));
        EXPECT_EQ(readsAsUtf8(c.bytes), c.utf8);
    }
}

TEST(Cp1252, CharactersOutsideTheCodePage)
{
    EXPECT_EQ(utf8ToCp1252("Ω→x"), "??x");
    EXPECT_EQ(utf8ToCp1252("😀"), "?");
    EXPECT_EQ(toCp1252(QString::fromUtf8("a😀b")), "a?b");
    // Bytes that are not UTF-8 are taken as code-page text already.
    EXPECT_EQ(utf8ToCp1252("\xE4x"), "\xE4x");
    EXPECT_EQ(utf8ToCp1252("\xC0\xAF"), "\xC0\xAF");         // overlong form
    EXPECT_EQ(utf8ToCp1252("\xED\xA0\x80"), "\xED\xA0\x80"); // surrogate
    EXPECT_EQ(utf8ToCp1252("\xC3"), "\xC3");                 // cut sequence
}

} // namespace
