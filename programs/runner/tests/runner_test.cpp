// The runner's macros, answers and command history.
#include "programs/runner/runner.h"

#include "platform/bus.h"
#include "platform/process.h"
#include "platform/trace.h"
#include "testsupport/children.h"
#include "testsupport/instance.h"
#include "testsupport/savecases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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
    quma::test::ChildProcesses children;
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
    quma::test::ChildProcesses children;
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
    quma::test::ChildProcesses children;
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
    quma::test::ChildProcesses children;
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

    // A name that stands for no regular file its user may write is refused
    // with the name and the reason and stays as it was; such a history
    // reads as empty, and without waiting.
    int n = 0;
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(quma::test::saveCaseName(c));
        const std::string cases = folder + "/case" + std::to_string(++n);
        std::filesystem::create_directories(cases);
        const quma::test::SaveCaseNode node(c, cases + "/CMDHIST.TXT");
        ASSERT_TRUE(node.made());
        std::string why;
        {
            const quma::test::OtherUser nobody;
            EXPECT_FALSE(runner::saveHistory(node.path(), history, &why));
        }
        EXPECT_NE(why.find(node.path() + " "), std::string::npos) << why;
        EXPECT_NE(why.find(node.reason()), std::string::npos) << why;
        EXPECT_EQ(node.changes(), "");
        if (c != quma::test::SaveCase::ReadOnlyFile) {
            EXPECT_TRUE(runner::loadHistory(node.path()).empty());
        }
    }
}

// Started with arguments, the runner ends at once when no main program window
// runs, and traces the missing link when the window runs but does not offer
// its topic yet.
TEST(RunnerStart, WithoutTheMainProgramOrItsTopicTheRunnerEnds)
{
    quma::test::ChildProcesses children;
    platform::Bus &bus = platform::bus();
    std::vector<std::string> traces;
    const platform::TargetId viewer =
        bus.registerTarget("TDebugViewer", platform::kDebugViewerTitle,
                           platform::Handler([&](const platform::Message &m) -> int64_t {
                               traces.push_back(m.text);
                               return 0;
                           }));
    const struct {
        const char *what;
        bool mainWindow;
        bool noLinkTraced;
    } cases[] = {
        {"no main program", false, false},
        {"main window without its topic", true, true},
    };
    for (const auto &c : cases) {
        traces.clear();
        const platform::TargetId main =
            c.mainWindow ? bus.registerTarget("TQUMAWin", "winQUMA32",
                                              platform::Handler([](const platform::Message &) {
                                                  return int64_t(0);
                                              }))
                         : 0;
        const int pid = platform::startProcess(quma::test::instance().moduleDir + "/kordel",
                                               {"Startup", "-p=0"});
        ASSERT_GT(pid, 0);
        std::optional<int> rc;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(rc = platform::waitProcess(pid, 0)) && std::chrono::steady_clock::now() < end)
            bus.processMessages(20);
        if (!rc)
            platform::terminateProcess(pid);
        EXPECT_EQ(rc.value_or(-1), 0) << c.what;
        // The trace was posted before the runner ended.
        while (bus.processMessages(0) > 0) {
        }
        if (c.noLinkTraced) {
            const auto traced = [&] {
                return std::count(traces.begin(), traces.end(), "No DDE Link") == 1;
            };
            for (int n = 0; n < 100 && !traced(); ++n)
                bus.processMessages(20);
            EXPECT_TRUE(traced()) << c.what;
        } else {
            EXPECT_EQ(std::count(traces.begin(), traces.end(), "No DDE Link"), 0) << c.what;
        }
        if (main)
            bus.unregisterTarget(main);
    }
    bus.unregisterTarget(viewer);
}

} // namespace
