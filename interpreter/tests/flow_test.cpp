// Lines of procedures as they run: blocks, loops, expansion, aliases, labels,
// comments, the cancel line and process lines.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "interpreter/commandtable.h"
#include "interpreter/engine.h"
#include "interpreter/executor.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/tests/kordeltest.h"

namespace {

using namespace kordel;
using kordeltest::logEvents;
using kordeltest::procedure;

std::vector<std::string> g_printed;

// Stands in for the print command: records its (expanded) argument text.
void recordPrint(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    g_printed.push_back(args);
    nextLine(task);
}

class Flow : public kordeltest::KordelTest {
protected:
    void SetUp() override
    {
        KordelTest::SetUp();
        substituteHandler("Print", recordPrint);
        g_printed.clear();
    }
    // Runs a procedure on port 1 until it ends or waits (Wait 100).
    void run(const std::vector<std::string> &lines, const std::string &args = "")
    {
        std::vector<std::string> all = lines;
        all.push_back("Wait 100");
        all.push_back("VARIABLES");
        all.push_back("I %f 0");
        all.push_back("J %f 0");
        procedure("F", all);
        appendCommandLine("F -p=1 " + args);
        for (int i = 0; i < 200; ++i) {
            schedulerTick();
            const KordelTask *t = innermostTask(1);
            if (!t || t->test(FlagW))
                break;
        }
    }
    int endError()
    {
        const auto ends = kordeltest::taskEnds();
        return ends.empty() ? -1 : kordeltest::endErrorOf(ends.back());
    }
};

TEST_F(Flow, IfElseWithBlocks)
{
    const std::vector<std::string> lines = {"If $%1 = 1", "{",    "Print a", "Print b",  "Print c",
                                            "}",          "Else", "Print e", "Print end"};
    run(lines, "1");
    EXPECT_EQ(g_printed, (std::vector<std::string>{"a", "b", "c", "end"}));
    resetForTests();
    g_printed.clear();
    run(lines, "0");
    EXPECT_EQ(g_printed, (std::vector<std::string>{"e", "end"}));
}

TEST_F(Flow, ConditionsRangesAndDefinitions)
{
    struct Case {
        const char *condition;
        const char *arg;
        bool result;
    } cases[] = {
        {.condition = "If $%1 IN [1..5]", .arg = "3", .result = true},
        {.condition = "If $%1 IN [1..5]", .arg = "6", .result = false},
        {.condition = "If $%1 = \"abc\"", .arg = "ABC", .result = true},
        {.condition = "If $%1 = abc", .arg = "ABC", .result = false},
        {.condition = "If $%1 > 10", .arg = "9", .result = false},
        {.condition = "If $%1 <> 2", .arg = "3", .result = true},
        {.condition = "Ifdef %1", .arg = "x", .result = true},
        {.condition = "Ifdef %2", .arg = "x", .result = false},
        {.condition = "Ifndef $%2", .arg = "x", .result = true},
        {.condition = "Ifndef $%1", .arg = "x", .result = false},
    };
    for (const Case &c : cases) {
        resetForTests();
        g_printed.clear();
        run({c.condition, "Print yes", "Print after"}, c.arg);
        const std::vector<std::string> expected =
            c.result ? std::vector<std::string>{"yes", "after"} : std::vector<std::string>{"after"};
        EXPECT_EQ(g_printed, expected) << c.condition << " with " << c.arg;
    }
}

TEST_F(Flow, TwentyOneNestedBracesWrapTheBlockLevel)
{
    std::vector<std::string> lines(21, "{");
    run(lines);
    ASSERT_NE(innermostTask(1), nullptr);
    EXPECT_EQ(innermostTask(1)->BlockLevel, 0);
}

TEST_F(Flow, ForLoops)
{
    struct Case {
        const char *loop;
        std::vector<std::string> printed;
    } cases[] = {
        {.loop = "For I = 1 TO 1", .printed = {"1", "done"}},
        {.loop = "For I = 5 TO 1", .printed = {"done"}},
        {.loop = "For I = 1 TO 1.5", .printed = {"done"}},
        {.loop = "For I = 1 to 3", .printed = {"1", "2", "3", "done"}},
        {.loop = "For I=3 TO 1 STEP -1", .printed = {"3", "2", "1", "done"}},
        {.loop = "For I = 0 TO 1 step 0.5", .printed = {"0", "0.5", "1", "done"}},
        {.loop = "For I = 0.1 TO 0.3 STEP 0.1", .printed = {"0.1", "0.2", "done"}},
    };
    for (const Case &c : cases) {
        resetForTests();
        g_printed.clear();
        run({c.loop, "Print $I", "Next I", "Print done"});
        EXPECT_EQ(g_printed, c.printed) << c.loop;
        ASSERT_NE(innermostTask(1), nullptr) << c.loop;
        EXPECT_TRUE(innermostTask(1)->LoopFrames.empty()) << c.loop;
    }
}

TEST_F(Flow, SkippedLoopPassesOverItsInnerLoopAndBreakFindsItsNext)
{
    run({"For I = 5 TO 1", "For J = 1 TO 2", "Print $J", "Next J", "Print inner-after", "Next I",
         "Print done"});
    EXPECT_EQ(g_printed, (std::vector<std::string>{"done"}));

    resetForTests();
    g_printed.clear();
    run({"For I = 1 TO 3", "Print $I", "Break I", "Next I", "Print done"});
    EXPECT_EQ(g_printed, (std::vector<std::string>{"1", "done"}));

    resetForTests();
    g_printed.clear();
    run({"For I = 1 TO 2", "For J = 1 TO 2", "Print $I $J", "Next J", "Next I"});
    EXPECT_EQ(g_printed, (std::vector<std::string>{"1 1", "1 2", "2 1", "2 2"}));
}

TEST_F(Flow, LoopErrors)
{
    struct Case {
        std::vector<std::string> lines;
        int error;
    } cases[] = {
        {.lines = {"For I = 1 TO 3 STEP 0", "Next I"}, .error = 21},
        {.lines = {"For I = 1 TO", "Next I"}, .error = 21},
        {.lines = {"For K = 1 TO 3", "Next K"}, .error = 2},
        {.lines = {"For I = 1 TO 3", "Next J"}, .error = 44},
        {.lines = {"Next I"}, .error = 2},
        {.lines = {"Break I"}, .error = 44},
        {.lines = {"For I = 1 TO 0", "Print never"}, .error = 2},
        {.lines = {"If"}, .error = 28},
        {.lines = {"If $%9 = 1", "Print x"}, .error = 25},
        {.lines = {"If 1 IN [1.5]", "Print x"}, .error = 28},
        {.lines = {"If x IN [1..5]", "Print x"}, .error = 31},
        {.lines = {"Cancel"}, .error = 4},
        {.lines = {"cancel"}, .error = 4},
    };
    for (const Case &c : cases) {
        resetForTests();
        kordeltest::removeLogs();
        run(c.lines);
        EXPECT_EQ(innermostTask(1), nullptr) << c.lines.front();
        EXPECT_EQ(endError(), c.error) << c.lines.front();
    }
}

TEST_F(Flow, LabelsCommentsAndAliases)
{
    run({":start", "# a comment", "Print on OFF true,false only", "Print $%1"}, "\"two words\"");
    EXPECT_EQ(g_printed, (std::vector<std::string>{"1 0 1,0 only", "\"two words\""}));
}

class Expansion : public kordeltest::KordelTest {
protected:
    void SetUp() override
    {
        KordelTest::SetUp();
        path = kordeltest::configDir() + "/expand.inf";
        std::vector<std::string> vars = {
            "$A %d 5",   "$S %s \"text\"", "$P %s \"A\"", "$SELF %s \"x$SELF\"", "$R %s \"$A\"",
            "$EMPTY %s", "$AB %f $ABC",    "$ABC %d 9",   "$IDX %d 2",           "$ARR2 %d 22"};
        // A chain longer than the expansion bound: $C0 -> $C1 -> ... -> $C70.
        for (int i = 0; i < 70; ++i)
            vars.push_back("$C" + std::to_string(i) + " %f $C" + std::to_string(i + 1));
        vars.push_back("$C70 %d 0");
        kordeltest::writeFile(path, kordeltest::records(vars));
        task.InfHandle = ::open(path.c_str(), O_RDWR);
        task.Port = 4;
        task.StartSpectrum = 7;
        task.BatchName = "X";
        task.ExceptionMessage = "cost $A"; // a built-in value is text, never a reference
    }
    void TearDown() override
    {
        ::close(task.InfHandle);
        KordelTest::TearDown();
    }
    std::string path;
    KordelTask task;
};

TEST_F(Expansion, Cases)
{
    struct Case {
        const char *line;
        const char *expanded; // nullptr: error 25
    } cases[] = {
        {.line = "x $A y", .expanded = "x 5 y"},
        {.line = "$A+$a", .expanded = "5+5"},
        {.line = "$S", .expanded = "\"text\""},
        {.line = "\\$A costs $A", .expanded = "$A costs 5"},
        {.line = "$$P", .expanded = "5"},
        {.line = "$R", .expanded = nullptr},
        {.line = "$AB", .expanded = "9"},
        {.line = "$ARR$IDX", .expanded = nullptr},
        {.line = "$KordelPort/$ActualSpectrum", .expanded = "4/7"},
        {.line = "$ExceptionMessage", .expanded = "\"cost $A\""},
        {.line = "$SELF", .expanded = nullptr},
        {.line = "$C0", .expanded = nullptr},
        {.line = "$C60", .expanded = "0"},
        {.line = "$MISSING", .expanded = nullptr},
        {.line = "$EMPTY", .expanded = nullptr},
        {.line = "no reference", .expanded = "no reference"},
    };
    for (const Case &c : cases) {
        task.ErrorCode = 0;
        std::string line = c.line;
        const bool ok = expandVariables(task, line);
        EXPECT_EQ(ok, c.expanded != nullptr) << c.line;
        if (c.expanded)
            EXPECT_EQ(line, c.expanded) << c.line;
        else
            EXPECT_EQ(task.ErrorCode, 25) << c.line;
    }
}

TEST(ProgramLine, SplitBeforeExpansion)
{
    struct Case {
        const char *line;
        std::vector<std::string> argv;
    } cases[] = {
        {.line = "prog a  b", .argv = {"prog", "a", "b"}},
        {.line = "\"my prog\" 'one arg' x", .argv = {"my prog", "one arg", "x"}},
        {.line = "prog $A;rm", .argv = {"prog", "$A;rm"}},
        {.line = "prog pre\"mid dle\"post", .argv = {"prog", "premid dlepost"}},
        {.line = "", .argv = {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitProgramLine(c.line), c.argv) << c.line;
}

// A number read for a whole-number destination is stored only when it lies
// in the destination's range, whatever its format code.
TEST(ArgumentScan, NumbersBeyondAWholeNumberDestinationAreRefused)
{
    struct Case {
        const char *word;
        const char *format;
        int stored;
        int32_t value;
    };
    const Case cases[] = {
        {"2147483647", "%d", 1, 2147483647},
        {"2147483648", "%d", 0, 0},
        {"3.7", "%lf", 1, 3},
        {"2147483647", "%lf", 1, 2147483647},
        {"2147483648", "%lf", 0, 0},
        {"-2147483648", "%lf", 1, INT32_MIN},
        {"-2147483649", "%lf", 0, 0},
        // As float the word is 2^31, one past the range.
        {"2147483647", "%f", 0, 0},
        {"-2147483648", "%f", 1, INT32_MIN},
        {"1e10", "%f", 0, 0},
        {"nan", "%lf", 0, 0},
    };
    for (const Case &c : cases) {
        int32_t v = 0;
        EXPECT_EQ(scanArguments(c.word, c.format, {&v}), c.stored) << c.word << " " << c.format;
        EXPECT_EQ(v, c.value) << c.word << " " << c.format;
    }
}

// The lines of a running procedure are kept in memory; a procedure file that
// changes while it runs (its size, or only its time) is read again at the
// next tick.
TEST_F(Flow, AProcedureFileChangedWhileItRunsIsReadAgain)
{
    const std::string file = kordeltest::configDir() + "/EDITED.KDB";
    auto write = [&](const std::vector<std::string> &lines, int64_t second) {
        kordeltest::writeFile(file, kordeltest::records(lines));
        // A time of its own: two changes within the file system's clock
        // step would look alike.
        const timespec times[2] = {{second, 0}, {second, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    };
    write({"Print a", "Print b", "Print c", "Print d", "Wait 100", "VARIABLES"}, 1000);
    appendCommandLine("EDITED -p=1");
    schedulerTick(); // queued
    schedulerTick(); // Print a
    EXPECT_EQ(g_printed, (std::vector<std::string>{"a"}));
    // The same size, only the time changed.
    write({"Print a", "Print B", "Print c", "Print d", "Wait 100", "VARIABLES"}, 2000);
    schedulerTick();
    // A longer file with the same time.
    write({"Print a", "Print B", "Print C", "Print D", "Print E", "Wait 100", "VARIABLES"}, 2000);
    schedulerTick();
    schedulerTick();
    schedulerTick();
    EXPECT_EQ(g_printed, (std::vector<std::string>{"a", "B", "C", "D", "E"}));
}

TEST_F(Flow, ProcessLineRunsWithoutShellAndTheTaskWaitsForIt)
{
    const std::string marker = kordeltest::configDir() + "/marker";
    // The value holds shell syntax; it stays one argument of touch.
    procedure("PR", {"/usr/bin/touch $%1 #", "Print after", "Wait 100", "VARIABLES"});
    appendCommandLine("PR -p=1 \"" + marker + ";x\"");
    schedulerTick();
    schedulerTick();
    ASSERT_NE(innermostTask(1), nullptr);
    // The task waits (E) until touch has ended; ticks go on meanwhile.
    for (int i = 0; i < 5000 && g_printed.empty(); ++i) {
        schedulerTick();
        if (innermostTask(1) && innermostTask(1)->test(FlagE))
            ::usleep(1000);
    }
    EXPECT_EQ(g_printed, (std::vector<std::string>{"after"}))
        << ::testing::PrintToString(kordeltest::logLines());
    EXPECT_TRUE(kordeltest::exists(marker + ";x"));
    EXPECT_FALSE(kordeltest::exists(marker));

    resetForTests();
    kordeltest::removeLogs();
    procedure("NP", {"/nonexistent/program arg #", "VARIABLES"});
    appendCommandLine("NP -p=1");
    kordeltest::tickUntilIdle(10);
    EXPECT_EQ(endError(), 2);
}

} // namespace
