// The clock getters on a fixed wall clock.
#include <gtest/gtest.h>

#include "base/datetime.h"
#include "interpreter/tests/kordelrun.h"
#include "platform/clock.h"

namespace {

using kordeltest::logEvents;

class KordelTimeCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(lines, {"V %s", "N %d 0"});
    }
};

TEST_F(KordelTimeCommands, ClockValuesInTheirFormats)
{
    platform::ScopedFakeClock clock;
    // Thursday 5 March 2026, 07:08:09.250
    clock->setNow(base::encodeDateTime(2026, 3, 5, 7, 8, 9, 250));
    struct Case {
        const char *line;
        const char *value;
    };
    const Case cases[] = {
        {.line = "GetTime V", .value = "07:08:09"},
        {.line = "GetDate V", .value = "05.03.2026"},
        {.line = "GetSDate V", .value = "050326"},
        {.line = "GetDateTime V", .value = "05.03.2026 07:08:09"},
        {.line = "GetExtendedDateTime V", .value = "05.03.2026 07:08:09:250"},
        {.line = "GetActualDateTime V", .value = "46086.297329"},
        {.line = "GetDayOfWeek V", .value = "Thu"},
        {.line = "Random V 1", .value = "0"},
        {.line = "Random V", .value = "0"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print $V"});
        ASSERT_EQ(printed().size(), 1u) << c.line;
        // text values are expanded in double quotes, numbers without
        std::string v = printed()[0];
        if (v.size() >= 2 && v.front() == '"')
            v = v.substr(1, v.size() - 2);
        EXPECT_EQ(v, c.value) << c.line;
        EXPECT_EQ(endError(), -1) << c.line;
    }
}

TEST_F(KordelTimeCommands, RandomStaysBelowItsBound)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) {
        lines.push_back("Random N 3");
        lines.push_back("Print $N");
    }
    run(lines);
    ASSERT_EQ(printed().size(), 40u);
    for (const std::string &p : printed())
        EXPECT_TRUE(p == "0" || p == "1" || p == "2") << p;
}

TEST_F(KordelTimeCommands, FailuresRaiseTheirErrors)
{
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "GetDate", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "GetDate NOPE", .error = 2, .text = "Keyword not found: $NOPE"},
        {.line = "DDEGetItemValue V", .error = 45, .text = "No DDE connection V"},
        {.line = "DDEAuxGetItemValue V 2", .error = 45, .text = "No DDE connection V 2"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line;
    }
}

} // namespace
