// The driver under the core library: the core's first process loads the
// driver, and its exports follow an acquisition on a simulated port; a
// second process on the same installation has no driver and answers from the
// shared records and its own no-driver buffers.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "driver/tests/coreexports.h"
#include "platform/module.h"
#include "platform/process.h"
#include "testsupport/children.h"

namespace {

bool isChild() { return std::getenv("QUMA_TEST_CHILD") != nullptr; }

using drvtest::CoreExports;

int runChild(const char *filter, const std::string &expectReal, const std::string &expectLive)
{
    ::setenv("QUMA_TEST_CHILD", "1", 1);
    ::setenv("DRV_EXPECT_REAL", expectReal.c_str(), 1);
    ::setenv("DRV_EXPECT_LIVE", expectLive.c_str(), 1);
    const int pid =
        platform::startProcess("/proc/self/exe", {std::string("--gtest_filter=") + filter});
    ::unsetenv("QUMA_TEST_CHILD");
    if (pid < 0)
        return -1;
    return platform::waitProcess(pid, 30000).value_or(-2);
}

TEST(CoreProcess, ExportsFollowTheAcquisitionInTheDriversProcess)
{
    quma::test::ChildProcesses children;
    if (isChild())
        GTEST_SKIP() << "parent side";
    drvtest::writePortioInstallation();
    CoreExports core;
    ASSERT_TRUE(core.load()) << platform::Module::lastError();
    ASSERT_EQ(core.GetCardType(1, 0), 'I');
    core.ClearSpectrum(1, 0);
    EXPECT_EQ(core.total(1), 0);
    core.StartStopAcquisition(1, 0, 1);
    EXPECT_EQ(core.AcquisitionStatus(1, 0), 1);

    // The driver's timer runs on its own thread: wait (bounded) until the
    // port has measured a little more than half a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (core.GetRealTime(1, 0) < 0.6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double realRunning = core.GetRealTime(1, 0);
    EXPECT_GE(realRunning, 0.6);
    core.StartStopAcquisition(1, 0, 0);
    EXPECT_EQ(core.AcquisitionStatus(1, 0), 0);

    const double real = core.GetRealTime(1, 0);
    const double live = core.GetLiveTime(1, 0);
    EXPECT_GE(real, realRunning);
    EXPECT_NEAR(live / real, 1.0 / 1.2, 0.03);
    const int64_t total = core.total(1);
    EXPECT_NEAR(static_cast<double>(total), 20000 * live, 0.05 * 20000 * live);
    // Stopped: the times stay.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(core.GetRealTime(1, 0), real);

    char realText[64], liveText[64];
    std::snprintf(realText, sizeof realText, "%.17g", real);
    std::snprintf(liveText, sizeof liveText, "%.17g", live);
    EXPECT_EQ(runChild("CoreProcess.LaterProcessReadsTheSharedRecords", realText, liveText), 0);
}

TEST(CoreProcess, LaterProcessReadsTheSharedRecords)
{
    quma::test::ChildProcesses children;
    if (!isChild())
        GTEST_SKIP() << "runs as the child of ExportsFollowTheAcquisitionInTheDriversProcess";
    CoreExports core;
    ASSERT_TRUE(core.load()) << platform::Module::lastError();
    // Times come from the spectrum record as the first process stored them;
    // status from the port record's cached status; channels from this
    // process's own (empty) no-driver buffer.
    EXPECT_EQ(core.GetRealTime(1, 0), std::strtod(std::getenv("DRV_EXPECT_REAL"), nullptr));
    EXPECT_EQ(core.GetLiveTime(1, 0), std::strtod(std::getenv("DRV_EXPECT_LIVE"), nullptr));
    EXPECT_EQ(core.AcquisitionStatus(1, 0), 0);
    EXPECT_EQ(core.GetChannel(1, 0, 1654), 0);
}

} // namespace
