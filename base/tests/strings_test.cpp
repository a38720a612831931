#include "base/strings.h"

#include <gtest/gtest.h>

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

} // namespace
