// Eval and the decay commands as procedure lines: results in variables,
// formats, and the errors they raise.
#include <gtest/gtest.h>

#include "interpreter/tests/kordelrun.h"

namespace {

using kordeltest::logEvents;

class KordelExpressionCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(lines, {"R %f 7", "A %d 5"});
    }
};

TEST_F(KordelExpressionCommands, ResultsReachTheirVariables)
{
    struct Case {
        const char *line;
        const char *value;
    };
    const Case cases[] = {
        {.line = "Eval 2^3*2 R", .value = "64"},
        {.line = "Eval 2*3^2 R", .value = "18"},
        {.line = "Eval 8/2*2 R", .value = "8"},
        {.line = "Eval -2^2 R", .value = "0"},
        {.line = "Eval 2^3 R", .value = "8"},
        {.line = "Eval 0.1+0.2 R", .value = "0.3"},
        {.line = "Eval \"(1 + 2) * 3\" R", .value = "9"},
        {.line = "Eval 1_000*2 R", .value = "2000"},
        {.line = "Eval $A*$A R", .value = "25"},
        {.line = "eval 5/0 R", .value = "0"},
        {.line = "Eval EXP(1000) R", .value = "0"},
        {.line = "Eval 1E308*10 R", .value = "0"},
        {.line = "Eval 2/3 R %.2f", .value = "0.67"},
        {.line = "Eval 1234.5 R %.6e", .value = "1.23450E+003"},
        {.line = "HalfLiveCorrectedActivity R 100 10 10", .value = "50"},
        {.line = "HalfLiveCorrectedActivity R 1_000 0 5", .value = "1000"},
        {.line = "DecayTime R 100 25 10", .value = "20"},
        {.line = "DecayTime R 100 100 10", .value = "0"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print $R"});
        EXPECT_EQ(printed(), std::vector<std::string>{c.value}) << c.line;
        EXPECT_EQ(endError(), -1) << c.line;
    }
}

TEST_F(KordelExpressionCommands, FailuresRaiseTheirErrors)
{
    struct Case {
        const char *line;
        int error;
        const char *text; // part of the logged error text
    };
    const Case cases[] = {
        {.line = "Eval 2^3", .error = 21, .text = "Wrong parameter(s): 2^3"},
        {.line = "Eval", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "Eval abc R", .error = 31, .text = "Illegal value: abc"},
        {.line = "Eval 2*x1 R", .error = 31, .text = "Illegal value: x1"},
        {.line = "Eval 1+1 NOPE", .error = 2, .text = "Keyword not found: $NOPE"},
        {.line = "Eval 1+1 R %d", .error = 31, .text = "Illegal value: Format: %d"},
        {.line = "Eval 1+1 R %s", .error = 31, .text = "Illegal value: Format: %s"},
        {.line = "HalfLiveCorrectedActivity R 100 10",
         .error = 21,
         .text = "Wrong parameter(s): R 100 10"},
        {.line = "HalfLiveCorrectedActivity R 100 x 10",
         .error = 31,
         .text = "Illegal value: Mean:"},
        {.line = "HalfLiveCorrectedActivity R 100 10 0",
         .error = 31,
         .text = "Illegal value: Mean:"},
        {.line = "DecayTime R 100 200 10", .error = 21, .text = "Wrong parameter(s): A1 >=A0"},
        {.line = "DecayTime R 100 0 10", .error = 31, .text = "Illegal value: Mean:"},
        {.line = "DecayTime NOPE 100 50 10", .error = 2, .text = "Keyword not found: $NOPE"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
}

// A failed computation writes nothing: the variable keeps its value.
TEST_F(KordelExpressionCommands, FailedCommandsLeaveTheVariable)
{
    for (const char *line : {"DecayTime R 100 200 10", "Eval 1+1 R %d", "Eval x R",
                             "HalfLiveCorrectedActivity R 1E300 -1E6 1"}) {
        run({"Try", line, "Except", "Print $R", "EndTry"});
        EXPECT_EQ(printed(), std::vector<std::string>{"7"}) << line;
    }
}

} // namespace
