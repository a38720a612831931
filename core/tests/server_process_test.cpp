// The restart of the outside server process: a running "OstrovaSrv" of this
// installation is replaced by "OstrovaSrv -K", which ends the old one.
#include "core/startup.h"
#include "platform/process.h"
#include "testsupport/children.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

const std::string kServer = std::string(QUMA_BIN_DIR) + "/OstrovaSrv";

// Waits (in short steps) until `ready` holds or about five seconds passed.
template <typename F>
bool waitFor(F ready)
{
    for (int i = 0; i < 500; ++i) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool running(int pid)
{
    const auto pids = platform::findProcesses("OstrovaSrv");
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

TEST(ServerProcess, RestartReplacesTheRunningServer)
{
    quma::test::ChildProcesses children;
    EXPECT_EQ(core::restartServerProcess(), -1); // none runs: nothing started

    const int old = platform::startProcess(kServer, {});
    ASSERT_GT(old, 0);
    ASSERT_TRUE(waitFor([&] { return running(old); }));

    const int replacement = core::restartServerProcess();
    ASSERT_GT(replacement, 0);
    EXPECT_NE(replacement, old);
    // The old server ends; the new one keeps serving.
    EXPECT_TRUE(platform::waitProcess(old, 5000).has_value());
    EXPECT_TRUE(running(replacement));

    platform::terminateProcess(replacement);
    platform::waitProcess(replacement, 5000);
}

} // namespace
