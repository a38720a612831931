#include "platform/process.h"

#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const std::string kHelper = std::string(QUMA_BIN_DIR) + "/platform_helper";

bool contains(const std::vector<int> &v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(Process, ArgumentsArePassedAsTheyAreWithoutAShell)
{
    const std::string root = quma::test::instance().root;
    const std::string out = root + "/args.txt";
    const std::vector<std::string> args = {
        "args", out, "two words", "$(touch " + root + "/pwned)", "*", "; exit 3", "'\"quoted\"'"};
    const int pid = platform::startProcess(kHelper, args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(platform::waitProcess(pid, 10000), 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "two words\n$(touch " + root + "/pwned)\n*\n; exit 3\n'\"quoted\"'\n");
    EXPECT_FALSE(std::filesystem::exists(root + "/pwned"));
}

TEST(Process, ExitCodesAndFailedStarts)
{
    const int pid = platform::startProcess(kHelper, {"exit", "7"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(platform::waitProcess(pid, 10000), 7);
    EXPECT_EQ(platform::startProcess(quma::test::instance().root + "/no-such-program", {}), -1);
    EXPECT_EQ(platform::startProcess("platform_helper", {"exit", "0"}), -1); // no PATH search
}

TEST(Process, FindAndTerminateByProgramName)
{
    const int pid = platform::startProcess(kHelper, {"sleep"});
    ASSERT_GT(pid, 0);
    // The new process shows the helper's name once it has executed it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!contains(platform::findProcesses("platform_helper"), pid) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(contains(platform::findProcesses("platform_helper"), pid));
    EXPECT_TRUE(contains(platform::findProcesses("PLATFORM_HELPER.EXE"), pid));
    EXPECT_FALSE(contains(platform::findProcesses("platform_help"), pid));
    EXPECT_EQ(platform::waitProcess(pid, 0), std::nullopt); // still running

    ASSERT_TRUE(platform::terminateProcess(pid));
    // Ended but not yet reaped: no longer counts as running.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (contains(platform::findProcesses("platform_helper"), pid) &&
           std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(contains(platform::findProcesses("platform_helper"), pid));
    EXPECT_EQ(platform::waitProcess(pid, 10000), 128 + 9);
    EXPECT_FALSE(platform::terminateProcess(pid));
}

TEST(Process, GroupsAndEveryoneCannotBeTerminated)
{
    for (int pid : {0, -1, -2})
        EXPECT_FALSE(platform::terminateProcess(pid)) << pid;
}

} // namespace
