#include "platform/sharedmap.h"

#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using platform::SharedMap;

namespace {

bool allZero(const SharedMap &m)
{
    const auto *p = static_cast<const unsigned char *>(m.data());
    for (size_t i = 0; i < m.size(); ++i)
        if (p[i])
            return false;
    return true;
}

std::string shmFile(const std::string &name)
{
    return "/dev/shm/quma." + std::to_string(::geteuid()) + "." + platform::instanceName() + "." +
           name;
}

TEST(SharedMap, FirstHolderCreatesLaterHoldersShare)
{
    SharedMap a("Spectrumdatamap", 4096);
    ASSERT_TRUE(a.valid());
    EXPECT_TRUE(a.isFirst());
    EXPECT_TRUE(allZero(a));
    std::memset(a.data(), 0x5A, 100);
    {
        SharedMap b("Spectrumdatamap", 4096);
        ASSERT_TRUE(b.valid());
        EXPECT_FALSE(b.isFirst());
        EXPECT_NE(b.data(), a.data()); // two views of one memory
        EXPECT_EQ(static_cast<unsigned char *>(b.data())[99], 0x5A);
        static_cast<unsigned char *>(b.data())[0] = 0x11;
        EXPECT_EQ(static_cast<unsigned char *>(a.data())[0], 0x11);
    }
    // b is gone but a still holds the map.
    SharedMap c("Spectrumdatamap", 4096);
    EXPECT_FALSE(c.isFirst());
    EXPECT_EQ(static_cast<unsigned char *>(c.data())[0], 0x11);
}

TEST(SharedMap, LastHolderTakesTheMapAway)
{
    {
        SharedMap a("Portdatamap", 512);
        ASSERT_TRUE(a.isFirst());
        std::memset(a.data(), 0xFF, a.size());
        EXPECT_EQ(::access(shmFile("Portdatamap").c_str(), F_OK), 0);
    }
    EXPECT_NE(::access(shmFile("Portdatamap").c_str(), F_OK), 0);
    SharedMap again("Portdatamap", 512);
    EXPECT_TRUE(again.isFirst());
    EXPECT_TRUE(allZero(again));
}

// Test clean-up removes the runtime folder before the process ends; the
// memory must not outlive its last holder even then.
TEST(SharedMap, LastHolderTakesTheMapAwayAlsoWithoutItsLockFolder)
{
    {
        SharedMap a("Orphan", 4096);
        ASSERT_TRUE(a.isFirst());
        std::filesystem::remove_all(platform::runtimeDir());
    }
    EXPECT_NE(::access(shmFile("Orphan").c_str(), F_OK), 0);
    SharedMap again("Orphan", 4096);
    EXPECT_TRUE(again.isFirst());
}

TEST(SharedMap, IsPrivateToUserAndInstance)
{
    SharedMap a("IOdatamap", 64);
    ASSERT_TRUE(a.valid());
    struct stat st {};
    ASSERT_EQ(::stat(shmFile("IOdatamap").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // Another installation has its own map of the same name.
    const std::string mine = std::getenv("QUMA_INSTANCE");
    ::setenv("QUMA_INSTANCE", (mine + "-other").c_str(), 1);
    SharedMap other("IOdatamap", 64);
    ::setenv("QUMA_INSTANCE", mine.c_str(), 1);
    ASSERT_TRUE(other.valid());
    EXPECT_TRUE(other.isFirst());
}

TEST(SharedMap, AnyNameStaysInsideItsFolder)
{
    SharedMap odd("../x/Global\\name with spaces", 16);
    ASSERT_TRUE(odd.valid());
    EXPECT_TRUE(odd.isFirst());
    SharedMap same("../x/Global\\name with spaces", 16);
    EXPECT_FALSE(same.isFirst());
    EXPECT_EQ(::access((platform::runtimeDir() + "/../x").c_str(), F_OK), -1);
}

TEST(SharedMap, ALargerRequestGrowsTheMap)
{
    SharedMap small("Growing", 16);
    SharedMap large("Growing", 8192);
    ASSERT_TRUE(large.valid());
    EXPECT_FALSE(large.isFirst());
    static_cast<unsigned char *>(large.data())[8191] = 1; // must not fault
    EXPECT_EQ(large.size(), 8192u);
}

TEST(SharedMap, RuntimeFolderIsClosedToOthers)
{
    const std::string dir = platform::runtimeDir();
    ASSERT_FALSE(dir.empty());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
