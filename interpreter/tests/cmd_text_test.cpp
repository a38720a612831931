// The text and calibration-arithmetic commands as procedure lines.
#include <gtest/gtest.h>

#include "interpreter/expression.h"
#include "interpreter/tests/kordelrun.h"
#include "platform/clock.h"

namespace {

using kordeltest::logEvents;

class KordelTextCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(lines, {"R %s \"old\"", "C0 %s", "C1 %s", "C2 %s", "C3 %s"});
    }
};

TEST_F(KordelTextCommands, ResultsReachTheirVariables)
{
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {.lines = {"OverwriteString R ABCDEF XY R", "Print $R"}, .printed = {"\"ABCDXY\""}},
        {.lines = {"OverwriteString R ABCDEF XY", "Print $R"}, .printed = {"\"XYCDEF\""}},
        {.lines = {"StripExtension R A.B.C", "Print $R"}, .printed = {"\"A\""}},
        {.lines = {"SplitTrovenikAnswer \"12;34; 56\" P ;", "Print $P1 $P2 $P3"},
         .printed = {"12 34 56"}},
        {.lines = {"SplitTrovenikAnswer \"a::b\" Q ::", "Print $Q1 $Q2"},
         .printed = {"\"a\" \"b\""}},
        {.lines = {"CalcCoefficients C0 C1 C2 C3 100 800 1500 149 1199 2249",
                   "Print $C0 $C1 $C2 $C3"},
         .printed = {"\"-1.000000E+00\" \"1.500000E+00\" \"0.000000E+00\" \"0.000000E+00\""}},
    };
    for (const auto &c : cases) {
        run(c.lines);
        EXPECT_EQ(printed(), c.printed) << c.lines.front();
        EXPECT_EQ(endError(), -1) << c.lines.front();
    }
}

TEST_F(KordelTextCommands, DergaAnswerGetsTodaysDateTime)
{
    platform::ScopedFakeClock clock;
    clock->setNow(46000.75);
    run({"UnparseDERGAString D \"GPS 120000.00 N\"", "Print $D1 $D2 $D3"});
    EXPECT_EQ(printed(), std::vector<std::string>{"\"GPS\" 46000.5 \"N\""});
    EXPECT_EQ(endError(), -1);
}

TEST_F(KordelTextCommands, FailuresRaiseTheirErrors)
{
    struct Case {
        const char *line;
        int error;
        const char *text; // part of the logged error text
    };
    const Case cases[] = {
        {.line = "OverwriteString R ABCDEF", .error = 21, .text = "Wrong parameter(s): R ABCDEF"},
        {.line = "OverwriteString R ABCDEF ABCDEF", .error = 31, .text = "Illegal value: ABCDEF"},
        {.line = "OverwriteString NOPE ABCDEF XY", .error = 2, .text = "Keyword not found: $NOPE"},
        {.line = "StripExtension R", .error = 21, .text = "Wrong parameter(s): R"},
        {.line = "SplitTrovenikAnswer 12;34 P", .error = 21, .text = "Wrong parameter(s): 12;34 P"},
        {.line = "SplitTrovenikAnswer 12;34 P \"\"", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "UnparseDERGAString D \"GPS 12:00:00\"",
         .error = 31,
         .text = "Illegal value: 12:00:00"},
        {.line = "UnparseDERGAString D", .error = 21, .text = "Wrong parameter(s): D"},
        {.line = "CalcCoefficients C0 C1 C2 C3 100 800 1500 149 1199",
         .error = 21,
         .text = "Wrong parameter(s):"},
        {.line = "CalcCoefficients C0 C1 C2 C3 100 100 1500 149 149 2249",
         .error = 31,
         .text = "Illegal value: C0 C1 C2 C3 100 100 1500"},
        {.line = "CalcCoefficients C0 C1 C2 C3 100 442 1500 149 662 2249",
         .error = 31,
         .text = "Illegal value:"},
        {.line = "CalcCoefficients C0 C1 NOPE C3 100 800 1500 149 1199 2249",
         .error = 2,
         .text = "Keyword not found: $NOPE"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
}

} // namespace
