// The folder index behind the atomic save and the loads: a save in a folder
// of tens of thousands of files still replaces a name's spelling in another
// letter case and sweeps the temporaries of killed saves, for entries made
// before the index was read, after it (the kernel's notices), beyond what the
// notice queue holds, and by a forked child that shares the queue.
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/files/atomicsave.h"
#include "core/files/filepaths.h"
#include "core/files/folderindex.h"
#include "testsupport/instance.h"

namespace {

std::string folderFor(const std::string &name)
{
    const std::string d = quma::test::instance().root + "/index/" + name;
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

void touch(const std::string &path, const std::string &bytes = "old")
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Empty files f<first>..f<first + count - 1>, made as another program would.
void manyFiles(const std::string &folder, int first, int count)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (int i = first; i < first + count; ++i) {
        const std::string name = "f" + std::to_string(i) + ".spc";
        const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ::close(dir);
}

bool save(const std::string &path, const std::string &bytes = "new")
{
    return core::files::writeAtomically(
        path, false, [&](core::files::SaveOutput &f, std::string_view) { return f.write(bytes); });
}

std::vector<std::string> entriesNamed(const std::string &folder, std::string_view stem)
{
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(stem) != std::string::npos)
            found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool indexed(const std::string &folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool held = dir >= 0 && core::files::folderIsIndexed(dir);
    if (dir >= 0)
        ::close(dir);
    return held;
}

} // namespace

namespace {

// With 50,000 other files in the folder, and entries made after the folder
// was indexed, a save still writes under the spelling found and sweeps the
// temporaries of that spelling; a load finds the spelling too. The second
// round's files are more than the notice queue holds (the index is read
// again), the third round's changes come from the notices alone.
TEST(FolderIndex, SpellingsAndTemporariesHoldInALargeFolder)
{
    const std::string folder = folderFor("large");
    manyFiles(folder, 0, 30000);
    ASSERT_TRUE(save(folder + "/first.spc"));
    EXPECT_TRUE(indexed(folder));
    manyFiles(folder, 30000, 20000); // beyond the notice queue
    struct Round {
        const char *label;
        const char *onDisk; // made before the save, with a stale temporary
        const char *saved;  // the name the save is asked for
    } rounds[] = {{"after the queue ran over", "Run.SPC", "run.spc"},
                  {"from the notices", "LAST.spc", "last.SPC"},
                  {"beyond ASCII", "\xc3\x84pfel.spc", "\xc3\xa4pfel.spc"}};
    for (const Round &r : rounds) {
        SCOPED_TRACE(r.label);
        const std::string onDisk = r.onDisk;
        touch(folder + "/" + onDisk);
        touch(folder + "/." + onDisk + ".a1B2c3", "partial");
        touch(folder + "/." + std::string(r.saved) + ".a1B2c3", "other spelling's");
        EXPECT_EQ(core::files::withNameSpelling(folder + "/" + r.saved), folder + "/" + onDisk);
        ASSERT_TRUE(save(folder + "/" + r.saved));
        EXPECT_TRUE(indexed(folder));
        std::ifstream in(folder + "/" + onDisk);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
        EXPECT_EQ(::access((folder + "/." + onDisk + ".a1B2c3").c_str(), F_OK), -1);
        EXPECT_EQ(::access((folder + "/." + std::string(r.saved) + ".a1B2c3").c_str(), F_OK), 0);
        EXPECT_EQ(::access((folder + "/" + r.saved).c_str(), F_OK), -1);
    }
    // 50,000 files, first.spc, three spellings and the other spellings'
    // temporaries: nothing added, nothing lost.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              50000 + 1 + 3 + 3);
}

// A forked child shares its parent's notice queue: what the child's saves
// read of it must not be missing from the parent's index afterwards.
TEST(FolderIndex, AForkedChildLeavesItsParentsNoticesAlone)
{
    const std::string folder = folderFor("fork");
    ASSERT_TRUE(save(folder + "/parent.spc"));
    ASSERT_TRUE(indexed(folder));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Made before the child's save, whose look takes the notices.
        touch(folder + "/Fork.SPC");
        const bool ok = save(folder + "/child.spc");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(save(folder + "/fork.spc"));
    EXPECT_EQ(entriesNamed(folder, "ork."), (std::vector<std::string>{"Fork.SPC"}));
}

// A file a save makes appears in an indexed folder under its name in one
// step (or, where no unnamed file can be made, by a rename): either way the
// index knows it, and a later save or load by another letter case of the
// name finds it.
TEST(FolderIndex, FilesThatSavesMakeAreFoundInAnotherLetterCase)
{
    const std::string folder = folderFor("made");
    ASSERT_TRUE(save(folder + "/first.spc"));
    ASSERT_TRUE(indexed(folder));
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        core::files::allowUnnamedTemporaries(unnamed);
        const std::string made = unnamed ? "made1.spc" : "made2.spc";
        const std::string other = unnamed ? "MADE1.SPC" : "MADE2.SPC";
        EXPECT_TRUE(save(folder + "/" + made, "first"));
        EXPECT_EQ(core::files::withNameSpelling(folder + "/" + other), folder + "/" + made);
        EXPECT_TRUE(save(folder + "/" + other, "second"));
        EXPECT_TRUE(indexed(folder));
        std::ifstream in(folder + "/" + made);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
    }
    core::files::allowUnnamedTemporaries(true);
    EXPECT_EQ(entriesNamed(folder, "ade"), (std::vector<std::string>{"made1.spc", "made2.spc"}));
}

// Names of the temporary-file form and the target each is for.
TEST(FolderIndex, TemporaryFileForm)
{
    const struct {
        const char *entry;
        const char *target;
    } cases[] = {{".run.spc.a1B2c3", "run.spc"},
                 {"..x.AAAAAA", ".x"},
                 {".a.bcdefg", "a"},
                 {"run.spc.a1B2c3", ""},
                 {".run.spc.a1B2c", ""},
                 {".run.spc_a1B2c3", ""},
                 {"..abcdef", ""},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(core::files::temporaryTarget(c.entry), c.target) << c.entry;
}

} // namespace
