// What the library's saves write over: a regular file its user may write, or
// nothing. A name that stands for a FIFO, a socket, a device or a folder, or
// a file its user may not write, is refused by every writer, with the name
// in the message, and is left exactly as it was; a
// symbolic link is followed to the file it leads to, which is replaced in
// its own folder while the link stays.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/files/atomicsave.h"
#include "fake_spectra.h"
#include "include/Qumaint32.h"
#include "include/qumaxmlutils32.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "testsupport/children.h"
#include "testsupport/instance.h"
#include "testsupport/specialfiles.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

namespace fs = std::filesystem;
using quma::test::NodeKind;

// A folder of its own for each case, short enough for a socket's name.
std::string targetFolder(const std::string &name)
{
    static int counter = 0;
    const std::string folder =
        "/tmp/qst" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + name;
    fs::create_directories(folder);
    return folder;
}

std::string contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using quma::test::Node;
using quma::test::nodeAt;

std::vector<std::string> entriesOf(const std::string &folder)
{
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A writer of the library and the name it writes for a given file name.
struct Writer {
    const char *name;
    std::string (*fileOf)(const std::string &folder);
    // Saves spectrum 1 as name; true when it answered success.
    std::function<bool(const std::string &name)> save;
};

const TSaveBody kSmallBody = [](void *, TSaveWrite write, void *output) {
    return write(output, "N42", 3);
};

std::vector<Writer> writers()
{
    return {
        {"SaveWinQUMASpectrum", [](const std::string &f) { return f + "/t.spc"; },
         [](const std::string &n) {
             char dest[256] = "";
             return SaveWinQUMASpectrum(1, n.c_str(), 0, 0, 1, 0, dest, nullptr) == 0;
         }},
        {"SaveSpectrum", [](const std::string &f) { return f + "/t.spc"; },
         [](const std::string &n) { return SaveSpectrum(1, n.c_str(), 0, 0) == 0; }},
        {"SaveDRAVIKSpectrum", [](const std::string &f) { return f + "/t.CHN"; },
         [](const std::string &n) {
             // No result: a file that is there afterwards as a regular file
             // counts as written.
             SaveDRAVIKSpectrum(1, n.c_str());
             struct stat st {};
             return ::stat(n.c_str(), &st) == 0 && S_ISREG(st.st_mode);
         }},
        {"SaveXMLSpectrum", [](const std::string &f) { return f + "/t.XML"; },
         [](const std::string &n) {
             char dest[256] = "";
             return SaveXMLSpectrum(1, n.c_str(), 1, dest) == 0;
         }},
        {"WriteFileAtomically", [](const std::string &f) { return f + "/t.n42"; },
         [](const std::string &n) { return WriteFileAtomically(n.c_str(), kSmallBody, nullptr); }},
        {"WriteN4242DataFile", [](const std::string &f) { return f + "/t.n42"; },
         [](const std::string &n) {
             THandheldInfoRecord info{};
             return WriteN4242DataFile(n.c_str(), 1, &info) == 0;
         }},
    };
}

class SaveTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.set(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        // An N42 document needs a measurement duration.
        core::spectrumRecord(1)->RealTime = 10;
        fake.micros[1] = {10000000, 9000000, 0};
        platform::headlessUi().clearLog();
    }
    coretest::FakeSpectra fake;
};

// A save onto target is refused and changes nothing: the node (inode, kind,
// device numbers) and its folder's entries stay; a writer that shows its
// failures names the node and why.
void expectRefused(const Writer &w, const std::string &target, const std::string &folder)
{
    const Node before = nodeAt(target);
    const std::vector<std::string> entries = entriesOf(folder);
    platform::headlessUi().clearLog();
    EXPECT_FALSE(w.save(target));
    EXPECT_EQ(nodeAt(target), before);
    EXPECT_EQ(entriesOf(folder), entries);
    if (std::string(w.name) == "SaveSpectrum" || std::string(w.name) == "SaveDRAVIKSpectrum") {
        const auto log = platform::headlessUi().log();
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find(target), std::string::npos) << log.back();
        EXPECT_NE(log.back().find(std::string("not a regular file")), std::string::npos)
            << log.back();
    }
    EXPECT_NE(core::files::lastRefusal().find("not a regular file"), std::string::npos)
        << core::files::lastRefusal();
}

// Every writer, every kind of node: refused, the node unchanged (the same
// inode, kind and device numbers), nothing else left in the folder; a writer
// that shows its failures names the node.
TEST_F(SaveTargets, WhatIsNoRegularFileIsRefusedAndLeftAsItWas)
{
    for (const Writer &w : writers())
        for (const NodeKind kind : {NodeKind::Fifo, NodeKind::Socket, NodeKind::Device}) {
            SCOPED_TRACE(std::string(w.name) + " onto a " + quma::test::kindName(kind));
            const std::string folder = targetFolder("k");
            const std::string target = w.fileOf(folder);
            const quma::test::SpecialFile node(kind, target);
            if (node.made())
                expectRefused(w, target, folder);
            else
                EXPECT_TRUE(kind == NodeKind::Device && ::geteuid() != 0); // needs root
            fs::remove_all(folder);
        }
    for (const Writer &w : writers()) {
        SCOPED_TRACE(std::string(w.name) + " onto a folder");
        const std::string folder = targetFolder("k");
        const std::string target = w.fileOf(folder);
        fs::create_directory(target);
        expectRefused(w, target, folder);
        fs::remove_all(folder);
    }
}

// A symbolic link (also one in a chain, and one to a file not made yet) is
// followed: the file it leads to is written in its own folder, keeps its
// mode, and the link stays a link; a link to a FIFO is refused like the
// FIFO itself.
TEST_F(SaveTargets, ALinkIsFollowedToItsFileAndStaysALink)
{
    for (const Writer &w : writers()) {
        SCOPED_TRACE(w.name);
        const std::string here = targetFolder("l"), there = targetFolder("f");
        const std::string link = w.fileOf(here), file = w.fileOf(there);
        const std::string name = fs::path(file).filename().string();

        std::ofstream(file, std::ios::binary) << "old content";
        ::chmod(file.c_str(), 0600);
        fs::create_symlink(file, link);
        EXPECT_TRUE(w.save(link));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), file);
        EXPECT_NE(contentOf(file), "old content");
        EXPECT_FALSE(contentOf(file).empty());
        EXPECT_EQ(nodeAt(file).mode & 07777, 0600u);
        EXPECT_EQ(entriesOf(here), std::vector<std::string>{name});
        EXPECT_EQ(entriesOf(there), std::vector<std::string>{name});

        // A relative link to a link to a name not made yet.
        fs::remove(link);
        fs::remove(file);
        const std::string middle = here + "/middle";
        fs::create_symlink("../" + fs::path(there).filename().string() + "/" + name, middle);
        fs::create_symlink("middle", link);
        EXPECT_TRUE(w.save(link));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_symlink(middle));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(nodeAt(file).mode & 07777, 0644u);

        // A link to a FIFO.
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        const Node fifo = nodeAt(file);
        EXPECT_FALSE(w.save(link));
        EXPECT_EQ(nodeAt(file), fifo);
        EXPECT_TRUE(fs::is_symlink(link));
        fs::remove_all(here);
        fs::remove_all(there);
    }
}

// A name whose only entry is in another letter case (a link, a FIFO) is a
// new file: the save makes it beside the other spelling, which is left as
// it is, and so is what the link leads to.
TEST_F(SaveTargets, AnotherSpellingOfTheNameIsAnotherFile)
{
    const std::string folder = targetFolder("c"), there = targetFolder("d");
    std::ofstream(there + "/real.spc", std::ios::binary) << "old";
    fs::create_symlink(there + "/real.spc", folder + "/LINKED.SPC");
    ASSERT_EQ(::mkfifo((folder + "/PIPE.SPC").c_str(), 0644), 0);
    const Node pipe = nodeAt(folder + "/PIPE.SPC");
    auto body = [](core::files::SaveOutput &f, std::string_view) { return f.write("new"); };
    EXPECT_TRUE(core::files::writeAtomically(folder + "/linked.spc", false, body));
    EXPECT_TRUE(fs::is_symlink(folder + "/LINKED.SPC"));
    EXPECT_EQ(contentOf(there + "/real.spc"), "old");
    EXPECT_EQ(contentOf(folder + "/linked.spc"), "new");
    EXPECT_TRUE(core::files::writeAtomically(folder + "/pipe.spc", false, body));
    EXPECT_EQ(nodeAt(folder + "/PIPE.SPC"), pipe);
    EXPECT_EQ(contentOf(folder + "/pipe.spc"), "new");
    EXPECT_EQ(entriesOf(folder),
              (std::vector<std::string>{"LINKED.SPC", "PIPE.SPC", "linked.spc", "pipe.spc"}));
    fs::remove_all(folder);
    fs::remove_all(there);
}

// A file its user may not write (mode 0444 in a folder the user may write)
// is refused by every writer as a plain create of it would be, though the
// save's rename needs only the folder's permission: nothing is replaced, and
// the refusal says why; a name in another letter case is another file, which
// is written beside it. The saves run in a
// child under another user (nobody) where the suite runs as root, who may
// write any file (and whose saves therefore replace it). The child is this
// test program started again (SaveTargets.SavesAsAnotherUser), not a fork:
// a fork would carry the library's threads over as threads that are gone.
TEST_F(SaveTargets, AFileItsUserMayNotWriteIsRefusedByEveryWriter)
{
    quma::test::ChildProcesses children;
    if (std::getenv("QUMA_TEST_CHILD"))
        GTEST_SKIP() << "parent side";
    std::vector<std::string> folders, targets;
    std::string folderList;
    for (const Writer &w : writers()) {
        const std::string folder = targetFolder("r");
        ::chmod(folder.c_str(), 0777);
        const std::string target = w.fileOf(folder);
        std::ofstream(target, std::ios::binary) << "old";
        ::chmod(target.c_str(), 0444);
        folders.push_back(folder);
        targets.push_back(target);
        folderList += (folderList.empty() ? "" : ":") + folder;
    }
    const std::string other = targetFolder("o");
    ::chmod(other.c_str(), 0777);
    std::ofstream(other + "/T.SPC", std::ios::binary) << "old";
    ::chmod((other + "/T.SPC").c_str(), 0444);

    ::setenv("QUMA_TEST_CHILD", "1", 1);
    ::setenv("QUMA_TEST_SAVE_FOLDERS", folderList.c_str(), 1);
    ::setenv("QUMA_TEST_SAVE_OTHER", other.c_str(), 1);
    // The child makes shared tables of its own: beside this process, which
    // holds the counts of the spectra, it would save none.
    const std::string instance = std::getenv("QUMA_INSTANCE");
    ::setenv("QUMA_INSTANCE", (instance + "-saver").c_str(), 1);
    const int pid = platform::startProcess(
        "/proc/self/exe", {"--gtest_filter=SaveTargets.SavesAsAnotherUser"});
    ::setenv("QUMA_INSTANCE", instance.c_str(), 1);
    ::unsetenv("QUMA_TEST_CHILD");
    ASSERT_GT(pid, 0);
    // The child's saves take well under a second.
    const std::optional<int> rc = platform::waitProcess(pid, 60000);
    ASSERT_TRUE(rc.has_value()) << "the child with the saves did not end within 60 s";
    EXPECT_EQ(*rc, 0) << "the saves as another user failed (the child's output is above)";

    if (::geteuid() == 0) {
        // Root may write the file: a save replaces it.
        const Writer w = writers()[1];
        EXPECT_TRUE(w.save(targets[1]));
        EXPECT_NE(contentOf(targets[1]), "old");
    }
    for (const std::string &folder : folders)
        fs::remove_all(folder);
    fs::remove_all(other);
}

// The child side of AFileItsUserMayNotWriteIsRefusedByEveryWriter: the
// saves, as nobody where it starts as root, over the files its parent made.
TEST_F(SaveTargets, SavesAsAnotherUser)
{
    const char *folderList = std::getenv("QUMA_TEST_SAVE_FOLDERS");
    const char *otherFolder = std::getenv("QUMA_TEST_SAVE_OTHER");
    if (!std::getenv("QUMA_TEST_CHILD") || !folderList || !otherFolder)
        GTEST_SKIP() << "runs as the child of AFileItsUserMayNotWriteIsRefusedByEveryWriter";
    if (::geteuid() == 0) {
        ASSERT_TRUE(::setgid(65534) == 0 && ::setuid(65534) == 0) << "cannot run as another user";
    }
    std::vector<std::string> folders;
    std::stringstream list(folderList);
    for (std::string folder; std::getline(list, folder, ':');)
        folders.push_back(folder);
    const std::vector<Writer> all = writers();
    ASSERT_EQ(folders.size(), all.size());
    for (size_t k = 0; k < all.size(); ++k) {
        const std::string target = all[k].fileOf(folders[k]);
        const Node before = nodeAt(target);
        // (The Dravik writer answers nothing: its file is looked at.)
        if (std::string(all[k].name) != "SaveDRAVIKSpectrum") {
            EXPECT_FALSE(all[k].save(target)) << all[k].name << " answered success";
        } else {
            all[k].save(target);
        }
        EXPECT_TRUE(nodeAt(target) == before && contentOf(target) == "old")
            << all[k].name << " replaced the file";
        EXPECT_EQ(entriesOf(folders[k]).size(), 1u) << all[k].name << " left another file";
        // (The system's words for the error follow the process locale.)
        const std::string why = core::files::lastRefusal();
        EXPECT_NE(why.find(target + " may not be written ("), std::string::npos)
            << all[k].name << " said: " << why;
    }
    const std::string other = otherFolder;
    auto body = [](core::files::SaveOutput &f, std::string_view) { return f.write("new"); };
    EXPECT_TRUE(core::files::writeAtomically(other + "/t.spc", false, body));
    EXPECT_EQ(contentOf(other + "/T.SPC"), "old") << "the spelling T.SPC was replaced";
    EXPECT_EQ(contentOf(other + "/t.spc"), "new");
}

} // namespace
