// The running copies of a program are counted per user and installation:
// copies of another installation or another program are never counted, and
// the mark a killed copy left behind is removed instead of counted.
#include "platform/process.h"
#include "platform/sharedmap.h"

#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Sets $QUMA_INSTANCE (the installation's name) while it lives.
class InstallationNamed {
public:
    explicit InstallationNamed(const std::string &name)
    {
        if (const char *v = std::getenv("QUMA_INSTANCE"))
            before = v;
        ::setenv("QUMA_INSTANCE", name.c_str(), 1);
    }
    ~InstallationNamed()
    {
        if (before)
            ::setenv("QUMA_INSTANCE", before->c_str(), 1);
        else
            ::unsetenv("QUMA_INSTANCE");
    }

private:
    std::optional<std::string> before;
};

TEST(RunningCopy, CountsTheCopiesOfThisInstallationOnly)
{
    const std::string own = quma::test::instance().name + "copiesA";
    const std::string other = quma::test::instance().name + "copiesB";
    std::optional<platform::RunningCopy> first, second, elsewhere, anotherProgram;
    {
        const InstallationNamed b(other);
        elsewhere.emplace("winQUMAEdit");
    }
    const InstallationNamed a(own);
    first.emplace("winQUMAEdit");
    EXPECT_EQ(first->count(), 1) << "the copy of another installation was counted";
    anotherProgram.emplace("Isotabel");
    EXPECT_EQ(first->count(), 1) << "another program was counted";
    second.emplace("winQUMAEdit");
    EXPECT_EQ(first->count(), 2);
    EXPECT_EQ(second->count(), 2);
    // A copy killed before it removed its mark: the mark is no longer held.
    const std::string stale = platform::runtimeDir() + "/" + platform::instanceName() +
                              ".winQUMAEdit.copy.999999999";
    std::ofstream(stale) << "";
    EXPECT_EQ(first->count(), 2);
    EXPECT_FALSE(std::filesystem::exists(stale));
    second.reset();
    EXPECT_EQ(first->count(), 1);
    {
        const InstallationNamed b(other);
        EXPECT_EQ(elsewhere->count(), 1);
    }
}

} // namespace
