// Two real processes on one instance: the first creates the maps with their
// defaults; a second attaches, is told it is not first, binds no driver and
// sees the first process's data.
#include "core/gate.h"
#include "core/records.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "include/Qumaint32.h"
#include "testsupport/children.h"

namespace {

bool isChild() { return std::getenv("QUMA_TEST_CHILD") != nullptr; }

double ioDouble(size_t offset)
{
    double v = 0;
    std::memcpy(&v, reinterpret_cast<const unsigned char *>(core::dllVariables()) + offset, 8);
    return v;
}

// Runs one test of this executable in a child process on the same instance.
int runChild(const char *filter)
{
    ::setenv("QUMA_TEST_CHILD", "1", 1);
    const int pid =
        platform::startProcess("/proc/self/exe", {std::string("--gtest_filter=") + filter});
    ::unsetenv("QUMA_TEST_CHILD");
    if (pid < 0)
        return -1;
    return platform::waitProcess(pid, 30000).value_or(-2);
}

TEST(StartupProcess, FirstProcessThenSecond)
{
    quma::test::ChildProcesses children;
    if (isChild())
        GTEST_SKIP() << "parent side";
    // The first start tidies the driver's settings of the user.
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    const char *key = "Software\\Vandrel\\Qumadrv32wdm";
    ASSERT_TRUE(user.writeDword(key, "IsDravik", 1));
    ASSERT_TRUE(user.writeDword(key, "DeviceOemType", 3));

    EXPECT_TRUE(CheckFirstInstance(0));
    EXPECT_FALSE(user.valueType(key, "IsDravik").has_value());
    EXPECT_EQ(user.readDword(key, "DeviceOemType"), 1u);
    // The documented defaults, read as raw bytes of the maps.
    EXPECT_EQ(ioDouble(16), 90.0);            // variable 1: PercentageAlarm
    EXPECT_EQ(ioDouble(280 * 63 + 16), 90.0); // variable 64
    EXPECT_EQ(core::portRecord(1)->PhysicalPort, 1);
    EXPECT_EQ(core::portRecord(2)->PhysicalPort, -1);
    for (int i = 0; i <= 64; ++i)
        EXPECT_EQ(core::portRecord(i)->OwnSpectrum, i);

    // Data the second process must see.
    core::spectrumRecord(7)->Length = 4096;
    core::portRecord(9)->PhysicalPort = 3;
    EXPECT_EQ(runChild("StartupProcess.SecondProcess"), 0);
    // What the second wrote is visible here.
    EXPECT_EQ(core::spectrumRecord(8)->Length, 512);
}

TEST(StartupProcess, SecondProcess)
{
    quma::test::ChildProcesses children;
    if (!isChild())
        GTEST_SKIP() << "runs as the child of FirstProcessThenSecond";
    EXPECT_FALSE(CheckFirstInstance(0));
    EXPECT_FALSE(core::driverBound());
    EXPECT_EQ(core::swiEntry(), &core::NoDriverSwi);
    EXPECT_EQ(std::string(core::driverFileName()), "");
    EXPECT_EQ(ioDouble(16), 90.0);
    EXPECT_EQ(core::portRecord(2)->PhysicalPort, -1);
    EXPECT_EQ(core::spectrumRecord(7)->Length, 4096);
    EXPECT_EQ(core::portRecord(9)->PhysicalPort, 3);
    // A later process sets no defaults: the first process's changes stay.
    EXPECT_EQ(core::windowRecord(5)->Spectrum, 5);
    // A later process leaves the settings alone.
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    EXPECT_EQ(user.readDword("Software\\Vandrel\\Qumadrv32wdm", "DeviceOemType"), 1u);
    core::spectrumRecord(8)->Length = 512;
}

} // namespace
