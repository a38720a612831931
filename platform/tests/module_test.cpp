#include "platform/module.h"

#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::Module;

namespace {

using AnswerFn = int (*)(int);

TEST(Module, LoadsByNameFromTheModuleFolder)
{
    for (const char *name :
         {"platform_testmodule", "PLATFORM_TESTMODULE.DLL", "libplatform_testmodule.so"}) {
        auto m = Module::load(name);
        ASSERT_NE(m, nullptr) << name << ": " << Module::lastError();
        EXPECT_EQ(m->path(), std::string(QUMA_BIN_DIR) + "/libplatform_testmodule.so");
        auto answer = m->function<AnswerFn>("TestModuleAnswer");
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(20), 41);
        EXPECT_EQ(m->symbol("NoSuchEntry"), nullptr);
    }
}

TEST(Module, MissingOrPathLikeNamesAreNotLoaded)
{
    for (const char *name :
         {"NoSuchLibrary", "", "..", "../bin/platform_testmodule", "/usr/lib/libc",
          "sub\\platform_testmodule", "bin/platform_testmodule"}) {
        EXPECT_EQ(Module::load(name), nullptr) << name;
        EXPECT_FALSE(Module::lastError().empty()) << name;
    }
}

// Only the module folder counts: not the current directory, not the search path.
TEST(Module, TheCurrentDirectoryIsNeverSearched)
{
    const std::string empty = quma::test::instance().root + "/emptymods";
    fs::create_directories(empty);
    const std::string saved = std::getenv("QUMA_MODULE_DIR");
    const fs::path cwd = fs::current_path();
    fs::current_path(QUMA_BIN_DIR);
    ::setenv("QUMA_MODULE_DIR", empty.c_str(), 1);
    EXPECT_EQ(Module::load("platform_testmodule"), nullptr);
    EXPECT_EQ(Module::pathFor("platform_testmodule"), empty + "/libplatform_testmodule.so");
    ::setenv("QUMA_MODULE_DIR", saved.c_str(), 1);
    fs::current_path(cwd);
}

} // namespace
