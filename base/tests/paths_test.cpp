#include "base/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace base;
namespace fs = std::filesystem;

namespace {

// A scratch folder below the test's program directory.
class Paths : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::path(programDir()) /
               ("paths_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(root / "Spectra" / "Sub");
        std::ofstream(root / "Spectra" / "Sub" / "Test.SPC") << "x";
        std::ofstream(root / "Startup.kdb") << "x";
    }
    void TearDown() override { fs::remove_all(root); }
    std::string at(const std::string &rel) const { return (root / rel).string(); }
    fs::path root;
};

TEST_F(Paths, BackslashesBecomeSlashes)
{
    EXPECT_EQ(toSlashes("C:\\QUMA\\CONFIG\\x.ini"), "C:/QUMA/CONFIG/x.ini");
    EXPECT_EQ(toSlashes("a/b"), "a/b");
    EXPECT_EQ(joinPath("/a/", "\\b\\c"), "/a/b/c");
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(joinPath("", "b"), "b");
    EXPECT_EQ(joinPath("/", "b"), "/b");
}

TEST_F(Paths, CaseInsensitiveLookup)
{
    const struct {
        const char *asked;
        const char *found; // nullptr: not found
    } cases[] = {
        {"Spectra/Sub/Test.SPC", "Spectra/Sub/Test.SPC"},
        {"SPECTRA/sub/test.spc", "Spectra/Sub/Test.SPC"},
        {"spectra\\SUB\\TEST.spc", "Spectra/Sub/Test.SPC"},
        {"STARTUP.KDB", "Startup.kdb"},
        {"spectra", "Spectra"},
        {"spectra/", "Spectra/"},
        {"Spectra/Sub/Missing.spc", nullptr},
        {"Startup.kdb/x", nullptr}, // a file is no folder
        {"Spectra/../STARTUP.kdb", "Spectra/../Startup.kdb"},
    };
    for (const auto &c : cases) {
        const auto found = findCaseInsensitive(at(c.asked));
        if (c.found) {
            ASSERT_TRUE(found) << c.asked;
            EXPECT_EQ(*found, at(c.found)) << c.asked;
        } else {
            EXPECT_FALSE(found) << c.asked;
        }
    }
    EXPECT_FALSE(findCaseInsensitive(""));
}

TEST_F(Paths, AmbiguousSpellingsTryEachFolder)
{
    // Two folders differ only in case; the file lies in the second one.
    fs::create_directories(root / "DATA");
    fs::create_directories(root / "data");
    std::ofstream(root / "data" / "only.txt") << "x";
    const auto found = findCaseInsensitive(at("Data/ONLY.TXT"));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, at("data/only.txt"));
}

TEST_F(Paths, ResolveKeepsNewNamesAsGiven)
{
    EXPECT_EQ(resolvePath(at("spectra/sub/NEW.spc")), at("Spectra/Sub/NEW.spc"));
    EXPECT_EQ(resolvePath(at("SPECTRA/Other/NEW.spc")), at("Spectra/Other/NEW.spc"));
    EXPECT_EQ(resolvePath(at("spectra/sub/test.spc")), at("Spectra/Sub/Test.SPC"));
    EXPECT_EQ(resolvePath("relative\\Name.txt"), "relative/Name.txt");
    // A folder spelled as it exists keeps the file that is in it, or the new
    // name, even when another spelling of that folder exists too.
    fs::create_directories(root / "Spectra" / "SUB");
    std::ofstream(root / "Spectra" / "SUB" / "Other.spc") << "x";
    EXPECT_EQ(resolvePath(at("Spectra/SUB/test.spc")), at("Spectra/SUB/test.spc"));
    EXPECT_EQ(resolvePath(at("Spectra/SUB/OTHER.SPC")), at("Spectra/SUB/Other.spc"));
    EXPECT_EQ(resolvePath(at("Spectra/Sub/TEST.spc")), at("Spectra/Sub/Test.SPC"));
}

TEST_F(Paths, EntriesAddedOrRemovedAreSeenAtOnce)
{
    // Each look-up right after a change, in the same tick of the file
    // system's clock: a folder's entries must never be taken from an earlier
    // reading.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(findCaseInsensitive(at("spectra/sub/ADDED.spc")));
        std::ofstream(root / "Spectra" / "Sub" / "Added.spc") << "x";
        EXPECT_EQ(findCaseInsensitive(at("spectra/sub/ADDED.spc")), at("Spectra/Sub/Added.spc"));
        fs::rename(root / "Spectra" / "Sub" / "Added.spc", root / "Spectra" / "Sub" / "added.SPC");
        EXPECT_EQ(findCaseInsensitive(at("spectra/sub/ADDED.spc")), at("Spectra/Sub/added.SPC"));
        fs::remove(root / "Spectra" / "Sub" / "added.SPC");
    }
    // Names beyond ASCII still compare without regard to case.
    std::ofstream(root / "Spectra" / "\xC3\x84rger.txt") << "x";
    EXPECT_EQ(findCaseInsensitive(at("spectra/\xC3\xA4RGER.TXT")), at("Spectra/\xC3\x84rger.txt"));
}

TEST_F(Paths, RelativePathsStayRelative)
{
    const fs::path saved = fs::current_path();
    fs::current_path(root);
    const auto found = findCaseInsensitive("spectra/SUB/test.spc");
    fs::current_path(saved);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, "Spectra/Sub/Test.SPC");
}

TEST(InstallationFolders, FollowTheProgramDirectory)
{
    const char *oldHome = std::getenv("QUMA_HOME");
    const std::string saved = oldHome ? oldHome : "";
    const fs::path home = fs::temp_directory_path() / ("quma_paths_" + std::to_string(::getpid()));
    fs::create_directories(home / "Config");
    fs::create_directories(home / "nucdata");
    ::setenv("QUMA_HOME", home.c_str(), 1);

    const std::string h = home.string() + "/";
    EXPECT_EQ(programDir(), h);
    EXPECT_EQ(configDir(), h + "Config/"); // existing spelling of CONFIG
    EXPECT_EQ(nucdataDir(), h + "nucdata/");
    EXPECT_EQ(spectrumDir(), h + "SPECTRUM/"); // missing: as named
    EXPECT_EQ(setupDir(), h + "Setup/");

    // Without CONFIG the program directory itself is the configuration directory.
    fs::remove_all(home / "Config");
    EXPECT_EQ(configDir(), h);

    ::setenv("QUMA_HOME", (home.string() + "\\").c_str(), 1);
    EXPECT_EQ(programDir(), h);
    ::unsetenv("QUMA_HOME");
    EXPECT_EQ(programDir(), executableDir());
    EXPECT_TRUE(fs::exists(executableDir() + "base_tests"));

    ::setenv("QUMA_HOME", saved.c_str(), 1);
    fs::remove_all(home);
}

} // namespace
