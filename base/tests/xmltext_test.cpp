// Text in the XML documents the suite writes: one rule for every writer.
#include "base/xmltext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlText, MarkupAsEntitiesForbiddenCharactersAsBlanksAndUtf8)
{
    const struct {
        std::string cp1252, xml;
    } cases[] = {
        {"plain text", "plain text"},
        {"R&D <5> \"a\" 'b'", "R&amp;D &lt;5&gt; &quot;a&quot; &apos;b&apos;"},
        {"tab\tline\r\nend", "tab\tline\r\nend"},
        {std::string("a\x01"
                     "b\x1F"
                     "c") +
             '\0' + "d",
         "a b c d"},
        {"\x7F", "\x7F"},
        {"25 \xB0"
         "C, \x80 5",
         "25 \xC2\xB0"
         "C, \xE2\x82\xAC 5"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(base::xmlEscaped(c.cp1252), c.xml) << c.cp1252;
}

} // namespace
