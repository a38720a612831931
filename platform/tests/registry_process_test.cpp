#include "platform/process.h"
#include "platform/registry.h"

#include "testsupport/children.h"
#include "testsupport/instance.h"

#include <gtest/gtest.h>

namespace {

// Two processes write at the same time; the lock file and the re-read under
// it keep every value of both.
TEST(RegistryProcess, ConcurrentWritersLoseNothing)
{
    quma::test::ChildProcesses children;
    const std::string file = quma::test::instance().root + "/shared.ini";
    const std::string helper = std::string(QUMA_BIN_DIR) + "/platform_helper";
    constexpr int kCount = 40;
    const int a = platform::startProcess(helper, {"registry", file, "a", std::to_string(kCount)});
    const int b = platform::startProcess(helper, {"registry", file, "b", std::to_string(kCount)});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(platform::waitProcess(a, 30000), 0);
    EXPECT_EQ(platform::waitProcess(b, 30000), 0);
    platform::Registry reg(file);
    EXPECT_EQ(reg.valueNames("Software\\Test").size(), size_t(2 * kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(reg.readDword("Software\\Test", "a" + std::to_string(i)), uint32_t(i));
        EXPECT_EQ(reg.readDword("Software\\Test", "b" + std::to_string(i)), uint32_t(i));
    }
}

} // namespace
