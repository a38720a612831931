// Two processes append to the same day's log at the same time: no line is
// lost or torn.
#include "base/datetime.h"
#include "core/log.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "testsupport/children.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

constexpr int kLines = 1000;
const double kDay = base::encodeDateTime(2024, 6, 1, 12, 0, 0);

void writeLines(const char *who)
{
    platform::ScopedFakeClock clock;
    clock->setNow(kDay);
    for (int i = 0; i < kLines; ++i)
        core::writeLog(who, "line " + std::to_string(i) + " " + std::string(100, 'x'));
}

TEST(LogProcess, TwoWritersLoseNoLine)
{
    quma::test::ChildProcesses children;
    if (std::getenv("QUMA_TEST_CHILD"))
        GTEST_SKIP() << "parent side";
    ::setenv("QUMA_TEST_CHILD", "1", 1);
    const int pid = platform::startProcess("/proc/self/exe", {"--gtest_filter=LogProcess.Child"});
    ::unsetenv("QUMA_TEST_CHILD");
    ASSERT_GT(pid, 0);
    writeLines("PARENT");
    EXPECT_EQ(platform::waitProcess(pid, 60000).value_or(-1), 0);

    std::ifstream in(core::logFileName(kDay), std::ios::binary);
    std::string line;
    std::set<std::string> seen;
    int count = 0;
    const std::string tail = " " + std::string(100, 'x') + "\r";
    while (std::getline(in, line)) {
        // Start-up may log its own lines (the driver handle) into the same file.
        if (line.find(" Subject:PARENT ") == std::string::npos &&
            line.find(" Subject:CHILD ") == std::string::npos)
            continue;
        ++count;
        ASSERT_EQ(line.rfind("01.06.2024 12:00:00 Subject:", 0), 0u) << line;
        ASSERT_GE(line.size(), tail.size());
        ASSERT_EQ(line.substr(line.size() - tail.size()), tail) << line;
        seen.insert(line);
    }
    EXPECT_EQ(count, 2 * kLines);
    EXPECT_EQ(seen.size(), 2u * kLines);
}

TEST(LogProcess, Child)
{
    quma::test::ChildProcesses children;
    if (!std::getenv("QUMA_TEST_CHILD"))
        GTEST_SKIP() << "runs as the child of TwoWritersLoseNoLine";
    writeLines("CHILD");
}

} // namespace
