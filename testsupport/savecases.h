#pragma once
// The names a save of any program must refuse, for the tests of each
// program's saves: a FIFO, a file its user may not write, a symbolic link to
// a FIFO and a folder. Each case is made under a given name; what stood
// there (the node, a file's bytes, the entries of its folder and of the
// link's) is kept, to show afterwards that nothing was replaced, and the
// words the refusal names it with are given.
//
// A save that wrongly opens a case's FIFO for writing would wait for a
// reader for ever (and a load for a writer): past a bound the case opens the
// FIFO itself, which lets such a save go on (and fail the test by what it
// then writes) instead of holding the test until ctest's limit.
//
// A file of mode 0444 may be written by root, whom the system lets write
// anyway: where the tests run as root, the save is made as another user
// (nobody) through OtherUser, which changes only the effective user, so that
// the test goes on as root afterwards. A program that cannot run as another
// user (it needs its installation's runtime folder) meets instead a file
// that root may not write either: one marked immutable (ReadOnly::ForRoot).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/folderfiles.h"
#include "testsupport/specialfiles.h"

namespace quma::test {

enum class SaveCase { Fifo, ReadOnlyFile, LinkToFifo, Folder };
enum class ReadOnly { ForItsUser, ForRoot };

inline const SaveCase kSaveCases[] = {SaveCase::Fifo, SaveCase::ReadOnlyFile, SaveCase::LinkToFifo,
                                      SaveCase::Folder};

inline const char *saveCaseName(SaveCase c)
{
    switch (c) {
    case SaveCase::Fifo:
        return "a FIFO";
    case SaveCase::ReadOnlyFile:
        return "a read-only file";
    case SaveCase::LinkToFifo:
        return "a link to a FIFO";
    case SaveCase::Folder:
        return "a folder";
    }
    return "";
}

// While it lives, the process acts as the user nobody where it runs as root
// (only its effective user and group change; root's are taken back at the
// end). Nothing happens for another user, who is not root already.
class OtherUser {
public:
    OtherUser()
    {
        if (::geteuid() != 0)
            return;
        changed = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~OtherUser()
    {
        if (changed) {
            (void)!::seteuid(0);
            (void)!::setegid(0);
        }
    }
    OtherUser(const OtherUser &) = delete;
    OtherUser &operator=(const OtherUser &) = delete;

private:
    bool changed = false;
};

inline std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Past limitMs, opens fifo for reading and reads what comes until it ends,
// and opens and closes it for writing now and then, which ends the wait of
// a reader; bytes() is what a save wrongly wrote into it meanwhile, read to
// the end of what the FIFO holds at the call (a save that has returned has
// put all it wrote there, whether or not the reading loop came round).
class FifoReleaser {
public:
    explicit FifoReleaser(std::string fifo, int limitMs = 5000)
        : path(std::move(fifo)), thread([this, limitMs] { run(limitMs); })
    {
    }
    ~FifoReleaser()
    {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    FifoReleaser(const FifoReleaser &) = delete;
    FifoReleaser &operator=(const FifoReleaser &) = delete;

    size_t bytes()
    {
        const std::lock_guard lock(mutex);
        drain();
        return received;
    }

private:
    void drain()
    {
        char chunk[4096];
        ssize_t n;
        while (fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0)
            received += static_cast<size_t>(n);
    }

    void run(int limitMs)
    {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return stop; }))
            return;
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        while (fd >= 0 && !stop) {
            drain();
            if (const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                writer >= 0)
                ::close(writer);
            changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop; });
        }
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    std::string path;
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    int fd = -1;
    size_t received = 0;
    std::thread thread;
};

// One case made under path (whose folder exists and which is free). The
// folder is opened to every user, so that another user's save could write
// there if it wrongly went ahead. A link's FIFO lies in a folder of its own
// beside path's folder.
class SaveCaseNode {
public:
    SaveCaseNode(SaveCase c, std::string path, ReadOnly readOnly = ReadOnly::ForItsUser)
        : kind(c), at(std::move(path))
    {
        namespace fs = std::filesystem;
        folder = fs::path(at).parent_path().string();
        // (Never a folder that others share already, as /tmp.)
        if (struct stat st {}; ::stat(folder.c_str(), &st) == 0 && !(st.st_mode & S_ISVTX))
            ::chmod(folder.c_str(), 0777);
        switch (c) {
        case SaveCase::Fifo:
            ok = ::mkfifo(at.c_str(), 0666) == 0;
            if (ok)
                releaser = std::make_unique<FifoReleaser>(at);
            break;
        case SaveCase::ReadOnlyFile:
            std::ofstream(at, std::ios::binary) << "kept as it was\r\n";
            ok = ::chmod(at.c_str(), 0444) == 0;
            if (ok && readOnly == ReadOnly::ForRoot && ::geteuid() == 0)
                ok = immutable = setImmutable(true);
            break;
        case SaveCase::LinkToFifo: {
            beyond = folder + ".fifo";
            fs::create_directories(beyond);
            ::chmod(beyond.c_str(), 0777);
            const std::string fifo = beyond + "/" + fs::path(at).filename().string();
            ok = ::mkfifo(fifo.c_str(), 0666) == 0 && ::symlink(fifo.c_str(), at.c_str()) == 0;
            if (ok)
                releaser = std::make_unique<FifoReleaser>(fifo);
            break;
        }
        case SaveCase::Folder:
            ok = ::mkdir(at.c_str(), 0777) == 0;
            break;
        }
        node = nodeAt(at);
        bytes = kind == SaveCase::ReadOnlyFile ? bytesOf(at) : std::string();
        entries = fileNames(folder);
        if (!beyond.empty())
            beyondEntries = fileNames(beyond);
    }
    ~SaveCaseNode()
    {
        releaser.reset();
        if (immutable)
            setImmutable(false);
        std::error_code ec;
        std::filesystem::remove_all(at, ec);
        if (!beyond.empty())
            std::filesystem::remove_all(beyond, ec);
    }
    SaveCaseNode(const SaveCaseNode &) = delete;
    SaveCaseNode &operator=(const SaveCaseNode &) = delete;

    bool made() const { return ok; }
    const std::string &path() const { return at; }

    // The words a refusal of this case says (after the name it was given).
    std::string reason() const
    {
        switch (kind) {
        case SaveCase::Fifo:
            return "is a FIFO, not a regular file";
        case SaveCase::ReadOnlyFile:
            return "may not be written";
        case SaveCase::LinkToFifo:
            return "which is a FIFO, not a regular file";
        case SaveCase::Folder:
            return "is a folder, not a regular file";
        }
        return {};
    }

    // Empty when everything is as it was; else what changed.
    std::string changes() const
    {
        std::string out;
        if (nodeAt(at) != node)
            out += at + " was replaced or changed its kind; ";
        if (kind == SaveCase::ReadOnlyFile && bytesOf(at) != bytes)
            out += at + " has other bytes; ";
        if (fileNames(folder) != entries)
            out += folder + " has other entries; ";
        if (!beyond.empty() && fileNames(beyond) != beyondEntries)
            out += beyond + " has other entries; ";
        if (kind == SaveCase::Folder && !std::filesystem::is_empty(at))
            out += at + " holds something now; ";
        if (releaser && releaser->bytes() > 0)
            out += "a save waited for a reader of the FIFO and wrote into it; ";
        return out;
    }

private:
    // Sets or clears the file's immutable flag (root only, on a file system
    // that keeps the flag).
    bool setImmutable(bool on) const
    {
        const int fd = ::open(at.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    SaveCase kind;
    std::string at, folder, beyond, bytes;
    Node node;
    std::vector<std::string> entries, beyondEntries;
    bool ok = false;
    bool immutable = false;
    std::unique_ptr<FifoReleaser> releaser;
};

// A save of a program that returns nothing, over every case: each made as
// name in a folder of its own below folder (the read-only case left out where
// this file system keeps no file that root may not write). saveAndTell saves
// under the name it is given and answers what the operator was told; that
// names the file after lead and says why, and what stood there stays. A save
// to a new name below folder is written and tells nothing.
template <typename SaveAndTell>
void expectRefusalsTold(const std::string &folder, const std::string &name, const std::string &lead,
                        SaveAndTell saveAndTell)
{
    int n = 0;
    for (const SaveCase c : kSaveCases) {
        SCOPED_TRACE(saveCaseName(c));
        const std::string cases = folder + "/refused" + std::to_string(++n);
        std::filesystem::create_directories(cases);
        const SaveCaseNode node(c, cases + "/" + name, ReadOnly::ForRoot);
        if (!node.made() && c == SaveCase::ReadOnlyFile)
            continue;
        ASSERT_TRUE(node.made());
        const std::string told = saveAndTell(node.path());
        EXPECT_NE(told.find(lead + node.path() + " "), std::string::npos) << told;
        EXPECT_NE(told.find(node.reason()), std::string::npos) << told;
        EXPECT_EQ(node.changes(), "");
    }
    const std::string written = folder + "/written-" + name;
    const std::string told = saveAndTell(written);
    EXPECT_TRUE(std::filesystem::is_regular_file(written)) << written;
    EXPECT_EQ(told.find(lead), std::string::npos) << told;
}

} // namespace quma::test
