#include "platform/sharedmap.h"

#include "testsupport/children.h"
#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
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

// One installation is one instance by whatever path it is reached: a
// symbolic link, "." and ".." in the path and a trailing '/' name the same
// instance; another folder names another one.
TEST(SharedMap, TheInstanceIsNamedByTheInstallationsCanonicalPath)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(quma::test::instance().root) / "spellings";
    fs::create_directories(root / "x" / "home");
    fs::create_directories(root / "other");
    fs::create_directory_symlink(root / "x", root / "linked");
    fs::create_directory_symlink(root / "x" / "home", root / "homelink");
    const std::string instance = std::getenv("QUMA_INSTANCE");
    const char *home = std::getenv("QUMA_HOME");
    const std::string oldHome = home ? home : "";
    ::unsetenv("QUMA_INSTANCE");
    const auto nameFor = [](const fs::path &dir) {
        ::setenv("QUMA_HOME", dir.c_str(), 1);
        return platform::instanceName();
    };
    const std::string real = nameFor(root / "x" / "home");
    struct Case {
        const char *what;
        fs::path dir;
        bool same;
    };
    const Case cases[] = {
        {"trailing slash", root / "x" / "home/", true},
        {"a dot", root / "x" / "." / "home", true},
        {"a dot-dot", root / "other" / ".." / "x" / "home", true},
        {"a linked folder on the way", root / "linked" / "home", true},
        {"a link to the installation, then a dot", root / "homelink" / ".", true},
        {"another folder", root / "other", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nameFor(c.dir) == real, c.same) << c.what << ": " << c.dir;
    ::setenv("QUMA_INSTANCE", instance.c_str(), 1);
    ::setenv("QUMA_HOME", oldHome.c_str(), 1);
}

// A tool asks who keeps the tables: nobody while no process holds them, the
// creator while it holds them, 0 once the creator ended and a later holder
// remains.
TEST(SharedMap, TheCreatorIsNamedWhileTheMapIsHeld)
{
    EXPECT_EQ(SharedMap::firstHolder("Kept"), std::nullopt);
    {
        SharedMap mine("Kept", 64);
        ASSERT_TRUE(mine.isFirst());
        EXPECT_EQ(SharedMap::firstHolder("Kept"), std::optional<int>(::getpid()));
        SharedMap later("Kept", 64);
        EXPECT_EQ(SharedMap::firstHolder("Kept"), std::optional<int>(::getpid()));
    }
    EXPECT_EQ(SharedMap::firstHolder("Kept"), std::nullopt);

    quma::test::ChildProcesses children;
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(release[1]);
        SharedMap created("KeptByChild", 64);
        char c = created.isFirst() ? 1 : 0;
        [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
        n = ::read(release[0], &c, 1);
        ::_exit(0);
    }
    char created = 0;
    ASSERT_EQ(::read(ready[0], &created, 1), 1) << "the child did not report its map";
    ASSERT_EQ(created, 1);
    SharedMap later("KeptByChild", 64);
    EXPECT_FALSE(later.isFirst());
    EXPECT_EQ(SharedMap::firstHolder("KeptByChild"), std::optional<int>(child));
    const char go = 1;
    ASSERT_EQ(::write(release[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(SharedMap::firstHolder("KeptByChild"), std::optional<int>(0));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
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
