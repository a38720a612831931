// The runner's macros, answers and command history.
#include "tools/runner/runner.h"

#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct MacroCase {
    const char *what;
    runner::Macro macro;
    runner::Macro expected;
};

TEST(RunnerMacros, EveryRequestIsTwoLinesInTheMainProgramsForm)
{
    const MacroCase cases[] = {
        {"start", runner::startMacro("Startup", 0), {"KORDEL", "Startup -p=0"}},
        {"start, last port", runner::startMacro("MEASURE", 64), {"KORDEL", "MEASURE -p=64"}},
        {"continue", runner::continueMacro(7), {"KORDEL", "@ -p=7"}},
        {"direct command", runner::commandMacro("Wait 1"), {"KORDEL", "-c=\"Wait 1\""}},
        {"own arguments",
         runner::commandLineMacro({"Startup", "-p=0"}),
         {"KORDEL", "Startup -p=0"}},
        {"no arguments", runner::commandLineMacro({}), {"KORDEL", ""}},
        {"active procedure", runner::activeBatchMacro(0), {"ACTIVEBATCH", "0"}},
        {"terminate", runner::cancelBatchMacro(12), {"CANCELBATCH", "12"}},
    };
    for (const MacroCase &c : cases)
        EXPECT_EQ(c.macro, c.expected) << c.what;
}

TEST(RunnerAnswers, ActiveProcedureNameAsShown)
{
    const struct {
        std::string answer, shown;
    } cases[] = {
        {"NIL", ""},
        {"nil", ""},
        {"Nil\r\n", ""},
        {"MEASURE", "MEASURE"},
        {"MEASURE\r\n", "MEASURE"},
        {"A\rB\rC", "AB\rC"}, // only the first CR goes
        {"ERROR", "ERROR"},
        {"", ""},
        {std::string(300, 'x'), std::string(255, 'x')},
        {"NILS", "NILS"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runner::activeName(c.answer), c.shown) << c.answer;
}

TEST(RunnerHistory, TheTwentySixthCommandDropsTheOldestAndARepeatStaysInPlace)
{
    std::vector<std::string> history;
    for (int n = 1; n <= runner::kHistoryMax; ++n)
        EXPECT_TRUE(runner::addToHistory(history, "Command " + std::to_string(n)));
    ASSERT_EQ(int(history.size()), runner::kHistoryMax);
    EXPECT_EQ(history.front(), "Command 1");

    // A repeated command is neither added again nor moved to the end.
    EXPECT_FALSE(runner::addToHistory(history, "Command 3"));
    EXPECT_EQ(history[2], "Command 3");
    EXPECT_EQ(history.back(), "Command 25");

    EXPECT_TRUE(runner::addToHistory(history, "Command 26"));
    ASSERT_EQ(int(history.size()), runner::kHistoryMax);
    EXPECT_EQ(history.front(), "Command 2");
    EXPECT_EQ(history.back(), "Command 26");
}

TEST(RunnerHistory, FileHoldsOneCommandPerCrLfLineAndAMissingFileIsEmpty)
{
    const std::string folder = quma::test::instance().root + "/history";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/CMDHIST.TXT";
    EXPECT_TRUE(runner::loadHistory(file).empty());

    const std::vector<std::string> history = {"Wait 1", "-c with \"quotes\"", "\xE4nderung"};
    ASSERT_TRUE(runner::saveHistory(file, history));
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, "Wait 1\r\n-c with \"quotes\"\r\n\xE4nderung\r\n");
    EXPECT_EQ(runner::loadHistory(file), history);

    // A file written elsewhere with bare line ends and no last line end.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "one\ntwo";
    EXPECT_EQ(runner::loadHistory(file), (std::vector<std::string>{"one", "two"}));
    // Into a folder that does not exist nothing is written, and that is said.
    EXPECT_FALSE(runner::saveHistory(folder + "/missing/CMDHIST.TXT", history));
}

} // namespace
