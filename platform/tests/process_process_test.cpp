#include "platform/process.h"

#include "testsupport/children.h"
#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

const std::string kHelper = std::string(QUMA_BIN_DIR) + "/platform_helper";

bool contains(const std::vector<int> &v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(Process, ArgumentsArePassedAsTheyAreWithoutAShell)
{
    quma::test::ChildProcesses children;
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
    quma::test::ChildProcesses children;
    const int pid = platform::startProcess(kHelper, {"exit", "7"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(platform::waitProcess(pid, 10000), 7);
    EXPECT_EQ(platform::startProcess(quma::test::instance().root + "/no-such-program", {}), -1);
    EXPECT_EQ(platform::startProcess("platform_helper", {"exit", "0"}), -1); // no PATH search
}

TEST(Process, FindAndTerminateByProgramName)
{
    quma::test::ChildProcesses children;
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

// A process found right after its start is still in its exec for a moment,
// when the kernel shows its environment empty: the environment is read once
// the exec has set it up, however soon it is asked for.
TEST(Process, EnvironmentOfAProcessJustStarted)
{
    quma::test::ChildProcesses children;
    const std::string instance = std::getenv("QUMA_INSTANCE");
    for (int i = 0; i < 20; ++i) {
        const int pid = platform::startProcess(kHelper, {"sleep"});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(platform::processEnvironment(pid, "QUMA_INSTANCE"), instance) << "start " << i;
        EXPECT_EQ(platform::processEnvironment(pid, "QUMA_NO_SUCH_VARIABLE"), "");
        platform::terminateProcess(pid);
        platform::waitProcess(pid, 10000);
    }
    // Gone, or never there: nothing to read, and no wait.
    EXPECT_EQ(platform::processEnvironment(0, "QUMA_INSTANCE"), "");
    EXPECT_EQ(platform::processEnvironment(-5, "QUMA_INSTANCE"), "");
}

// The guard of the process tests ends what a test left running, its
// grandchildren too (a child that ended leaves its own child to this
// process), and reaps them all.
TEST(Process, ChildGuardEndsChildrenAndOrphanedGrandchildren)
{
    int child = -1;
    pid_t grandchild = -1;
    {
        quma::test::ChildProcesses children;
        child = platform::startProcess(kHelper, {"sleep"});
        ASSERT_GT(child, 0);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            const pid_t inner = ::fork();
            if (inner == 0) {
                ::pause();
                ::_exit(0);
            }
            (void)!::write(fds[1], &inner, sizeof inner);
            ::_exit(0);
        }
        ::close(fds[1]);
        ASSERT_EQ(::read(fds[0], &grandchild, sizeof grandchild), ssize_t(sizeof grandchild));
        ::close(fds[0]);
        ASSERT_GT(grandchild, 0);
        ASSERT_EQ(platform::waitProcess(parent, 10000), 0);
        EXPECT_EQ(::kill(grandchild, 0), 0); // orphaned, still running
    }
    // Killed and reaped: not even a zombie is left.
    EXPECT_EQ(::kill(child, 0), -1);
    EXPECT_EQ(::kill(grandchild, 0), -1);
    EXPECT_EQ(quma::test::ChildProcesses::endAll(), 0);
}

TEST(Process, GroupsAndEveryoneCannotBeTerminated)
{
    for (int pid : {0, -1, -2})
        EXPECT_FALSE(platform::terminateProcess(pid)) << pid;
}

// A thread may still ask the clock while the process's static objects are
// destroyed (a driver's tick at exit): the clock outlives them (the
// sanitizer build ends the helper with an error otherwise).
TEST(Process, ClockServesThreadsWhileTheProcessEnds)
{
    quma::test::ChildProcesses children;
    const int pid = platform::startProcess(kHelper, {"clockatexit"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(platform::waitProcess(pid, 10000), 0);
}

} // namespace
