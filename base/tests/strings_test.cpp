#include "base/strings.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(Strings, TrimUpperAndStartsWith)
{
    struct Case {
        std::string_view text;
        std::string trimmed;
        std::string upper;
    } cases[] = {
        {.text = "", .trimmed = "", .upper = ""},
        {.text = " \t\r\n", .trimmed = "", .upper = " \t\r\n"},
        {.text = "  Port 1\r\n", .trimmed = "Port 1", .upper = "  PORT 1\r\n"},
        {.text = "a b", .trimmed = "a b", .upper = "A B"},
        // Inner blanks stay; other control bytes are not blanks.
        {.text = "\x01x\x01", .trimmed = "\x01x\x01", .upper = "\x01X\x01"},
        // CP1252 letters above 127 keep their case.
        {.text = "\xe4gz\xfc", .trimmed = "\xe4gz\xfc", .upper = "\xe4GZ\xfc"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(base::trim(c.text), c.trimmed) << c.text;
        EXPECT_EQ(base::upper(c.text), c.upper) << c.text;
    }

    EXPECT_TRUE(base::startsWith("SIMULATE:x", "SIMULATE:"));
    EXPECT_TRUE(base::startsWith("abc", ""));
    EXPECT_FALSE(base::startsWith("ab", "abc"));
    EXPECT_FALSE(base::startsWith("simulate:", "SIMULATE:"));
}

// The views trim the given blanks only, from the side asked for.
TEST(Strings, TrimmedTakesItsOwnBlanks)
{
    struct Case {
        std::string_view text, blanks, both, left, right;
    } cases[] = {
        {.text = "", .blanks = " ", .both = "", .left = "", .right = ""},
        {.text = "   ", .blanks = " ", .both = "", .left = "", .right = ""},
        {.text = " \ta b\t ",
         .blanks = " ",
         .both = "\ta b\t",
         .left = "\ta b\t ",
         .right = " \ta b\t"},
        {.text = " \ta b\t ", .blanks = " \t", .both = "a b", .left = "a b\t ", .right = " \ta b"},
        {.text = "\r\nx\r\n",
         .blanks = base::kBlanks,
         .both = "x",
         .left = "x\r\n",
         .right = "\r\nx"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(base::trimmed(c.text, c.blanks), c.both) << c.text;
        EXPECT_EQ(base::trimmedLeft(c.text, c.blanks), c.left) << c.text;
        EXPECT_EQ(base::trimmedRight(c.text, c.blanks), c.right) << c.text;
    }
}

// Names shown in capitals: every letter of the code page that has a capital
// takes it, the others and every other byte stay.
TEST(Strings, UpperCp1252TakesTheCodePagesCapitals)
{
    struct Case {
        std::string_view text, upper;
    } cases[] = {
        {.text = "", .upper = ""},
        {.text = "M\xfcller probe \xf8 1.spc", .upper = "M\xdcLLER PROBE \xd8 1.SPC"},
        {.text = "\xe0\xe9\xee\xf5\xfe\xfd", .upper = "\xc0\xc9\xce\xd5\xde\xdd"},
        {.text = "\x9a\x9c\x9e\xff", .upper = "\x8a\x8c\x8e\x9f"},
        // Division sign, sharp s and micro sign have no capital of one byte.
        {.text = "\xf7\xdf\xb5", .upper = "\xf7\xdf\xb5"},
        {.text = "\xc4\x01{[", .upper = "\xc4\x01{["},
    };
    for (const Case &c : cases)
        EXPECT_EQ(base::upperCp1252(c.text), c.upper) << c.text;
}

// Only ASCII letters fold; CP1252 letters and other bytes compare exactly.
TEST(Strings, ComparisonsFoldOnlyAsciiLetters)
{
    EXPECT_EQ(base::lower("Port \xc4X1"), "port \xc4x1");
    EXPECT_EQ(base::upper('q'), 'Q');
    EXPECT_EQ(base::lower('Q'), 'q');
    EXPECT_EQ(base::upper('\xe4'), '\xe4');

    EXPECT_TRUE(base::equalsNoCase("Startup.KDB", "STARTUP.kdb"));
    EXPECT_FALSE(base::equalsNoCase("\xe4", "\xc4"));
    EXPECT_FALSE(base::equalsNoCase("ab", "abc"));
    EXPECT_FALSE(base::equalsNoCase("[", "{")); // '[' + 32 is '{', not a letter

    EXPECT_TRUE(base::startsWithNoCase("SIMULATE:x", "simulate:"));
    EXPECT_FALSE(base::startsWithNoCase("sim", "simulate"));
    EXPECT_TRUE(base::endsWithNoCase("lib.DLL", ".dll"));
    EXPECT_FALSE(base::endsWithNoCase("dll", ".dll"));

    EXPECT_EQ(base::findNoCase("Goto LABEL", "label"), 5u);
    EXPECT_EQ(base::findNoCase("aXa", "A", 1), 2u);
    EXPECT_EQ(base::findNoCase("abc", "abcd"), std::string_view::npos);
    EXPECT_EQ(base::findNoCase("abc", "", 3), 3u);
    EXPECT_EQ(base::findNoCase("abc", "", 4), std::string_view::npos);
}

// The extensions of the file-kind tables: a dot, then capitals and digits.
TEST(Strings, UpperDottedExtensions)
{
    const std::pair<std::string_view, bool> cases[] = {
        {".SPC", true},  {".N42", true},   {".7", true},     {".spc", false},
        {".Spc", false}, {"SPC", false},   {".", false},     {"", false},
        {".S-C", false}, {"..SPC", false}, {".SP C", false}, {".\xc4", false},
    };
    for (const auto &[extension, dotted] : cases)
        EXPECT_EQ(base::upperDotted(extension), dotted) << extension;
    static_assert(base::upperDotted(".KDB"), "usable where the tables are checked");
}

} // namespace
