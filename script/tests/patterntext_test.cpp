// The writer of both languages' regular expressions as PCRE2 reads them:
// patterns whose group names hold brackets. The groups the writer counts
// before it reads a pattern are the groups it writes, each mapped onto one of
// PCRE2's; a pattern where the two would differ is refused as one the
// language cannot read.
#include <gtest/gtest.h>

#include <string>

#include "script/patterntext.h"

namespace {

struct NamedGroupCase {
    const char *name;
    std::u16string pattern;
    scriptregex::Dialect dialect;
    bool readable;
    int groups; // of a readable pattern
};

const NamedGroupCase kNamedGroupCases[] = {
    // a '[' in a group's name opens no set that would hide the group after it
    {.name = "set bracket in a name",
     .pattern = u"(?<a[b>x)(y)",
     .dialect = scriptregex::Dialect::JScript,
     .readable = true,
     .groups = 2},
    {.name = "the same in VBScript",
     .pattern = u"(?<[>x)(y)",
     .dialect = scriptregex::Dialect::VBScript,
     .readable = true,
     .groups = 2},
    {.name = "a group after a name with a set bracket, in a group left open",
     .pattern = u"(?<\b[\bn>\x02(><n[<\\",
     .dialect = scriptregex::Dialect::JScript,
     .readable = false,
     .groups = 0},
    // a '(' in a name reference is no group
    {.name = "group bracket in a name reference",
     .pattern = u"(?<a(b>x)\\k<a(b>(y)",
     .dialect = scriptregex::Dialect::JScript,
     .readable = false,
     .groups = 0},
    {.name = "a plain name and its reference",
     .pattern = u"(?<ab>x)\\k<ab>(y)",
     .dialect = scriptregex::Dialect::JScript,
     .readable = true,
     .groups = 2},
};

TEST(PatternText, GroupsCountedAreTheGroupsWrittenWhateverTheirNamesHold)
{
    for (const NamedGroupCase &c : kNamedGroupCases) {
        SCOPED_TRACE(c.name);
        for (const bool ignoreCase : {false, true}) {
            scriptregex::PatternOptions o;
            o.dialect = c.dialect;
            o.ignoreCase = ignoreCase;
            o.emptyChecks = c.dialect == scriptregex::Dialect::JScript;
            const scriptregex::PatternText t = scriptregex::translatePattern(c.pattern, o);
            ASSERT_EQ(t.readable, c.readable) << std::string(t.reason.begin(), t.reason.end());
            if (!t.readable)
                continue;
            EXPECT_EQ(t.groups, c.groups);
            ASSERT_EQ(t.groupOf.size(), size_t(t.groups) + 1);
            int error = 0;
            PCRE2_SIZE offset = 0;
            pcre2_code *code =
                pcre2_compile(reinterpret_cast<PCRE2_SPTR>(t.text.data()), t.text.size(),
                              t.options, &error, &offset, nullptr);
            ASSERT_NE(code, nullptr) << "PCRE2 error " << error << " at " << offset;
            uint32_t written = 0;
            pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &written);
            pcre2_code_free(code);
            EXPECT_EQ(written, uint32_t(c.groups));
            for (int g = 1; g <= t.groups; ++g)
                EXPECT_TRUE(t.groupOf[size_t(g)] >= 1 && uint32_t(t.groupOf[size_t(g)]) <= written)
                    << "group " << g;
        }
    }
}

} // namespace
