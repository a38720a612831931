// The folder index behind the atomic save and the loads: in a folder of tens
// of thousands of files a load still finds a name's spelling in another
// letter case, and a save writes its exact name beside it and sweeps the
// temporaries of killed saves, for entries made
// before the index was read, after it (the kernel's notices), beyond what the
// notice queue holds, and by a forked child that shares the queue. The
// folders saves went into are kept open for a while: a save still goes where
// the folder's name leads now.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/cp1252.h"
#include "core/files/atomicsave.h"
#include "core/files/filepaths.h"
#include "core/files/folderindex.h"
#include "core/files/keptfolders.h"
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

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether this process holds a descriptor of folder open.
bool heldOpen(const std::string &folder)
{
    const std::filesystem::path wanted = std::filesystem::canonical(folder);
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(e.path(), gone) == wanted)
            return true;
    }
    return false;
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
// was indexed, a load finds a name in another letter case; a save writes its
// exact name beside that file, which keeps its bytes, and sweeps the
// temporaries of the name saved only. The second
// round's files are more than the notice queue holds (the index is read
// again), the third round's changes come from the notices alone.
TEST(FolderIndex, SpellingsAndTemporariesHoldInALargeFolder)
{
    const std::string folder = folderFor("large");
    manyFiles(folder, 0, 30000);
    ASSERT_TRUE(save(folder + "/first.spc"));
    EXPECT_TRUE(indexed(folder));
    manyFiles(folder, 30000, 20000); // beyond the notice queue
    // The save is asked in the system's names (code page 1252); the files
    // are named in UTF-8.
    struct Round {
        const char *label;
        const char *onDisk; // made before the save, with a stale temporary
        const char *saved;  // the name the save is asked for
    } rounds[] = {{"after the queue ran over", "Run.SPC", "run.spc"},
                  {"from the notices", "LAST.spc", "last.SPC"},
                  {"beyond ASCII", "\xc3\x84pfel.spc", "\xe4pfel.spc"}};
    for (const Round &r : rounds) {
        SCOPED_TRACE(r.label);
        const std::string onDisk = r.onDisk, savedOnDisk = base::fileSystemName(r.saved);
        touch(folder + "/" + onDisk);
        touch(folder + "/." + onDisk + ".a1B2c3", "partial");
        touch(folder + "/." + savedOnDisk + ".a1B2c3", "other spelling's");
        EXPECT_EQ(core::files::withNameSpelling(folder + "/" + r.saved),
                  folder + "/" + base::systemName(onDisk));
        ASSERT_TRUE(save(folder + "/" + r.saved));
        EXPECT_TRUE(indexed(folder));
        EXPECT_EQ(readAll(folder + "/" + onDisk), "old");
        EXPECT_EQ(readAll(folder + "/" + savedOnDisk), "new");
        EXPECT_EQ(::access((folder + "/." + onDisk + ".a1B2c3").c_str(), F_OK), 0);
        EXPECT_EQ(::access((folder + "/." + savedOnDisk + ".a1B2c3").c_str(), F_OK), -1);
    }
    // 50,000 files, first.spc, three names in two spellings each and the
    // temporaries of the spellings not saved: nothing else added or lost.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              50000 + 1 + 6 + 3);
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
    // The parent's index knows the child's entry: a load finds it in
    // another letter case; a save writes its own name beside it.
    EXPECT_EQ(core::files::withNameSpelling(folder + "/fork.spc"), folder + "/Fork.SPC");
    ASSERT_TRUE(save(folder + "/fork.spc"));
    EXPECT_EQ(entriesNamed(folder, "ork."), (std::vector<std::string>{"Fork.SPC", "fork.spc"}));
}

// A file a save makes appears in an indexed folder under its name in one
// step (or, where no unnamed file can be made, by a rename): either way the
// index knows it, and a later load by another letter case of the name finds
// it; a save under that other spelling makes a second file.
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
        EXPECT_EQ(readAll(folder + "/" + made), "first");
        EXPECT_EQ(readAll(folder + "/" + other), "second");
    }
    core::files::allowUnnamedTemporaries(true);
    EXPECT_EQ(entriesNamed(folder, "ADE"), (std::vector<std::string>{"MADE1.SPC", "MADE2.SPC"}));
    EXPECT_EQ(entriesNamed(folder, "ade"), (std::vector<std::string>{"made1.spc", "made2.spc"}));
}

// Every folder saved into stays indexed, far more than a handful, and each
// index follows what other programs change in its folder while the others
// are used: a spelling made by another program is found, one it removed is
// not found any more, and a killed save's temporary is swept.
TEST(FolderIndex, EveryFolderSavedIntoStaysIndexedAndFollowsOtherPrograms)
{
    constexpr int kFolders = 12;
    std::vector<std::string> folders;
    for (int i = 0; i < kFolders; ++i) {
        folders.push_back(folderFor("many" + std::to_string(i)));
        manyFiles(folders.back(), 0, 200);
        touch(folders.back() + "/Gone.spc");
        ASSERT_TRUE(save(folders.back() + "/first.spc"));
    }
    for (const std::string &folder : folders)
        EXPECT_TRUE(indexed(folder)) << folder;
    // Another program changes every folder; then each is saved into in turn.
    for (const std::string &folder : folders) {
        touch(folder + "/Other.SPC");
        touch(folder + "/.other.spc.x1y2z3", "partial");
        ::unlink((folder + "/Gone.spc").c_str());
    }
    for (const std::string &folder : folders) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(core::files::withNameSpelling(folder + "/other.spc"), folder + "/Other.SPC");
        EXPECT_EQ(core::files::withNameSpelling(folder + "/GONE.SPC"), folder + "/GONE.SPC");
        ASSERT_TRUE(save(folder + "/other.spc"));
        EXPECT_EQ(entriesNamed(folder, "ther"),
                  (std::vector<std::string>{"Other.SPC", "other.spc"}));
        EXPECT_TRUE(indexed(folder));
    }
    EXPECT_GE(core::files::indexUse().folders, size_t(kFolders));
}

// The index stays within its memory bound: the least recently used folders
// keep only the keys of their entries, which still answer every look (a
// folder is read only where a spelling or a temporary may be there, and the
// spellings read are kept and follow the notices); beyond that the least
// recently used are let go (and read again at their next look, changes made
// meanwhile included); a folder too large for its share even by its keys is
// read on every look; what a folder's removed entries took is given back.
TEST(FolderIndex, StaysWithinItsMemoryBound)
{
    struct ResetBound {
        ~ResetBound() { core::files::setIndexMemoryBound(0); }
    } reset;
    // What one folder of 2,000 entries takes by its names: four fit beside two
    // held by their keys, not five (and each is within a folder's share, a
    // quarter of the bound).
    const std::string folders[] = {folderFor("bound0"), folderFor("bound1"), folderFor("bound2"),
                                   folderFor("bound3"), folderFor("bound4"), folderFor("bound5")};
    for (const std::string &folder : folders)
        manyFiles(folder, 0, 2000);
    core::files::setIndexMemoryBound(1); // every folder let go
    core::files::setIndexMemoryBound(0);
    ASSERT_TRUE(save(folders[0] + "/x.spc"));
    ASSERT_TRUE(indexed(folders[0])); // the save's own notices taken
    const size_t one = core::files::indexUse().bytes;
    ASSERT_EQ(core::files::indexUse().folders, 1u);
    ASSERT_EQ(core::files::indexUse().compact, 0u);
    ASSERT_GT(one, size_t(2000 * 16));
    EXPECT_LT(one, size_t(2000 * 80)); // names of 7-9 bytes, a table of 16-byte slots
    core::files::setIndexMemoryBound(one * 4 + one * 3 / 4);
    for (const std::string &folder : folders)
        ASSERT_TRUE(save(folder + "/x.spc"));
    core::files::IndexUse use = core::files::indexUse();
    EXPECT_LE(use.bytes, use.bound);
    EXPECT_EQ(use.folders, 6u);
    EXPECT_EQ(use.compact, 2u); // the two least recently used
    for (const std::string &folder : folders)
        EXPECT_TRUE(indexed(folder)) << folder;
    // What a folder of 2,000 entries takes by its keys.
    const size_t keys = (use.bytes - 4 * one) / 2;
    EXPECT_LT(keys, one / 3);

    // Another program's changes in a folder held by its keys: a spelling it
    // made is found by a load, a temporary it left is swept by a save of its
    // name, which leaves the other spelling alone; once that spelling is
    // removed it is not found any more.
    touch(folders[0] + "/Later.SPC");
    touch(folders[0] + "/.later.spc.a1b2c3", "partial");
    EXPECT_EQ(core::files::withNameSpelling(folders[0] + "/later.spc"), folders[0] + "/Later.SPC");
    ASSERT_TRUE(save(folders[0] + "/later.spc"));
    EXPECT_EQ(entriesNamed(folders[0], "ater"),
              (std::vector<std::string>{"Later.SPC", "later.spc"}));
    EXPECT_EQ(readAll(folders[0] + "/later.spc"), "new");
    ::unlink((folders[0] + "/Later.SPC").c_str());
    EXPECT_EQ(core::files::withNameSpelling(folders[0] + "/LATER.spc"), folders[0] + "/later.spc");
    ::unlink((folders[0] + "/later.spc").c_str());
    EXPECT_EQ(core::files::withNameSpelling(folders[0] + "/LATER.spc"), folders[0] + "/LATER.spc");
    ASSERT_TRUE(save(folders[0] + "/Fresh.spc"));
    EXPECT_EQ(entriesNamed(folders[0], "resh"), (std::vector<std::string>{"Fresh.spc"}));
    // A file replaced by saves again and again (a rename over it each time)
    // is one entry: once removed, it is gone. Two spellings of one name: the
    // one left is still found when the other goes.
    ASSERT_TRUE(indexed(folders[0])); // (the save's own notices taken)
    const size_t entriesBefore = core::files::indexUse().entries;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(save(folders[0] + "/Fresh.spc"));
    ::unlink((folders[0] + "/Fresh.spc").c_str());
    EXPECT_EQ(core::files::withNameSpelling(folders[0] + "/FRESH.spc"), folders[0] + "/FRESH.spc");
    EXPECT_EQ(core::files::indexUse().entries, entriesBefore - 1);
    touch(folders[0] + "/Two.spc");
    touch(folders[0] + "/TWO.spc");
    EXPECT_EQ(core::files::withNameSpelling(folders[0] + "/two.SPC"), folders[0] + "/TWO.spc");
    ::unlink((folders[0] + "/TWO.spc").c_str());
    EXPECT_EQ(core::files::withNameSpelling(folders[0] + "/two.SPC"), folders[0] + "/Two.spc");
    ::unlink((folders[0] + "/Two.spc").c_str());
    EXPECT_EQ(core::files::withNameSpelling(folders[0] + "/two.SPC"), folders[0] + "/two.SPC");
    use = core::files::indexUse();
    EXPECT_EQ(use.compact, 2u);
    EXPECT_LE(use.bytes, use.bound);

    // Beyond the bound even by their keys: every folder is held by its keys
    // (some 8 bytes an entry), the least recently used are let go, and a
    // folder let go is read again with what changed while it was not watched.
    core::files::setIndexMemoryBound(keys * 9 / 2);
    use = core::files::indexUse();
    EXPECT_LE(use.bytes, use.bound);
    EXPECT_EQ(use.folders, 4u);
    EXPECT_EQ(use.compact, 4u);
    EXPECT_LT(use.bytes, use.entries * 20 + use.folders * 1024);
    EXPECT_FALSE(indexed(folders[1])); // the least recently used
    touch(folders[1] + "/Again.SPC");
    EXPECT_EQ(core::files::withNameSpelling(folders[1] + "/again.spc"), folders[1] + "/Again.SPC");
    EXPECT_TRUE(indexed(folders[1]));

    // More than a quarter of the bound even by its keys: not indexed, still
    // found.
    core::files::setIndexMemoryBound(keys * 2);
    const std::string large = folderFor("bound-large");
    manyFiles(large, 0, 2000);
    touch(large + "/Big.SPC");
    touch(large + "/.big.spc.a1b2c3", "partial");
    EXPECT_EQ(core::files::withNameSpelling(large + "/big.spc"), large + "/Big.SPC");
    ASSERT_TRUE(save(large + "/big.spc"));
    EXPECT_FALSE(indexed(large));
    EXPECT_EQ(entriesNamed(large, "ig."), (std::vector<std::string>{"Big.SPC", "big.spc"}));
    EXPECT_EQ(readAll(large + "/big.spc"), "new");

    // Entries removed by another program give their memory back.
    core::files::setIndexMemoryBound(0);
    const std::string shrinking = folderFor("bound-shrink");
    manyFiles(shrinking, 0, 20000);
    ASSERT_TRUE(save(shrinking + "/keep.spc"));
    const size_t full = core::files::indexUse().bytes;
    // In batches that the notice queue holds, each taken by a look.
    for (int i = 0; i < 19990; ++i) {
        ::unlink((shrinking + "/f" + std::to_string(i) + ".spc").c_str());
        if (i % 4000 == 3999) {
            EXPECT_TRUE(indexed(shrinking));
        }
    }
    touch(shrinking + "/KEEP2.spc");
    EXPECT_EQ(core::files::withNameSpelling(shrinking + "/keep2.SPC"), shrinking + "/KEEP2.spc");
    EXPECT_EQ(core::files::withNameSpelling(shrinking + "/F19995.SPC"),
              shrinking + "/f19995.spc");
    EXPECT_EQ(core::files::withNameSpelling(shrinking + "/F5.SPC"), shrinking + "/F5.SPC");
    EXPECT_TRUE(indexed(shrinking));
    EXPECT_LT(core::files::indexUse().bytes + 20000 * 16, full);
}

// A folder saved into is kept open for the next save, and a save still
// goes where the folder's name leads now: into the folder made again under
// the name, through a link put in its place, or nowhere (failing) when the
// name leads nowhere; the folder that was renamed away receives nothing.
TEST(KeptFolders, ASaveGoesWhereTheFolderNameLeadsNow)
{
    const std::string root = folderFor("kept");
    const std::string folder = root + "/spectra", away = root + "/renamed", other = root + "/other";
    std::filesystem::create_directories(other);
    const struct {
        const char *label;
        void (*change)(const std::string &folder, const std::string &other);
        bool written; // where the name leads: other when it is a link there
    } cases[] = {
        {"renamed away", [](const std::string &, const std::string &) {}, false},
        {"renamed away and made again",
         [](const std::string &f, const std::string &) { std::filesystem::create_directory(f); },
         true},
        {"a link to another folder in its place",
         [](const std::string &f, const std::string &o) {
             std::filesystem::create_directory_symlink(o, f);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(away);
        std::filesystem::remove_all(folder); // (a link itself, not what it leads to)
        std::filesystem::remove(other + "/second.spc");
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(save(folder + "/first.spc"));
        ASSERT_TRUE(heldOpen(folder)) << "the folder is not kept open after a save";
        std::filesystem::rename(folder, away);
        c.change(folder, other);
        EXPECT_EQ(save(folder + "/second.spc", "second"), c.written);
        EXPECT_EQ(::access((away + "/second.spc").c_str(), F_OK), -1);
        if (c.written) {
            EXPECT_EQ(readAll(folder + "/second.spc"), "second");
        }
        const bool linked = std::filesystem::is_symlink(folder);
        EXPECT_EQ(::access((other + "/second.spc").c_str(), F_OK) == 0, linked);
    }
}

// A kept folder is given back a while after its last save (an open folder
// keeps its disk from being unmounted); a forked child keeps none of its
// parent's (it would share their locks) and saves there as well.
TEST(KeptFolders, AreGivenBackWhenIdleAndNotInherited)
{
    const std::string folder = folderFor("idle");
    ASSERT_TRUE(save(folder + "/first.spc"));
    ASSERT_TRUE(heldOpen(folder)) << "the folder is not kept open after a save";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool none = !heldOpen(folder) && core::files::foldersKeptOpen() == 0;
        const bool saved = save(folder + "/child.spc", "child");
        ::_exit(none && saved ? 0 : 1);
    }
    int status = 0;
    const auto childDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < childDeadline)
        ::usleep(10000);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child's save did not end within 30 s";
    }
    ASSERT_EQ(ended, child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child held its parent's folder or could not save";
    EXPECT_EQ(readAll(folder + "/child.spc"), "child");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (heldOpen(folder) && std::chrono::steady_clock::now() < deadline)
        ::usleep(50000);
    EXPECT_FALSE(heldOpen(folder)) << "the idle folder was not given back within 30 s";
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
