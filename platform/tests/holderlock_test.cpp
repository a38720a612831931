#include "platform/holderlock.h"

#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using platform::HolderLock;

namespace {

std::string folder()
{
    const std::string dir = quma::test::instance().root + "/locks";
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

// One holder at a time, also within one process; the holder is named by
// its id, a look takes nothing, and the lock ends with its object.
TEST(HolderLock, OneHolderAtATimeNamedByItsId)
{
    const std::string file = folder() + "/one.lock";
    EXPECT_EQ(HolderLock::holder(file), std::nullopt) << "no file yet";
    {
        HolderLock first(file);
        ASSERT_TRUE(first.held());
        EXPECT_EQ(HolderLock::holder(file), std::optional<int>(::getpid()));
        // A look does not take the lock: the holder keeps it, a second
        // object still finds it held.
        HolderLock second(file);
        EXPECT_FALSE(second.held());
        EXPECT_FALSE(second.unusable());
        EXPECT_EQ(HolderLock::holder(file), std::optional<int>(::getpid()));
    }
    EXPECT_EQ(HolderLock::holder(file), std::nullopt) << "the lock ended with its object";
    HolderLock again(file);
    EXPECT_TRUE(again.held());
}

// A holder that ends without letting go (killed) leaves the lock free; its
// id in the file names nobody.
TEST(HolderLock, ALockEndsWithItsProcess)
{
    const std::string file = folder() + "/child.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HolderLock lock(file);
        const char c = lock.held() ? '1' : '0';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the child did not say whether it holds the lock";
    EXPECT_EQ(c, '1');
    EXPECT_EQ(HolderLock::holder(file), std::optional<int>(child));
    EXPECT_FALSE(HolderLock(file).held());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(HolderLock::holder(file), std::nullopt);
    EXPECT_TRUE(HolderLock(file).held());
}

// A lock file that cannot be made (its folder is missing) falls back to the
// lock of a folder when one is given: it then holds without a name;
// without one the lock is unusable rather than taken for held elsewhere.
TEST(HolderLock, AFolderStandsInForAFileThatCannotBeMade)
{
    const std::string file = folder() + "/missing/x.lock";
    HolderLock first(file, folder());
    ASSERT_TRUE(first.held());
    HolderLock second(file, folder());
    EXPECT_FALSE(second.held());
    EXPECT_FALSE(second.unusable());
    HolderLock none(file);
    EXPECT_FALSE(none.held());
    EXPECT_TRUE(none.unusable());
}
