#pragma once
// The names a read of any program must refuse, for the tests of each
// program's readers: a FIFO, a symbolic link to a FIFO, a folder and a
// device. Each case is made under a given name, with the words a refusal
// names it with ("is a FIFO, not a regular file").
//
// A reader that wrongly opens a case's FIFO would wait for a writer for
// ever: the case watches the FIFO and, once some reader holds it open (or
// past a bound), opens and closes it for writing, which ends such a wait
// with an empty read instead of holding the test until ctest's limit;
// opened() then tells the test that a reader opened it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quma::test {

enum class ReadCase { Fifo, LinkToFifo, Folder, Device };

inline const ReadCase kReadCases[] = {ReadCase::Fifo, ReadCase::LinkToFifo, ReadCase::Folder,
                                      ReadCase::Device};

inline const char *readCaseName(ReadCase c)
{
    switch (c) {
    case ReadCase::Fifo:
        return "a FIFO";
    case ReadCase::LinkToFifo:
        return "a link to a FIFO";
    case ReadCase::Folder:
        return "a folder";
    case ReadCase::Device:
        return "a device";
    }
    return "";
}

// Opens fifo for writing (without waiting) every few milliseconds, which
// succeeds only while some reader holds it open, and closes it again at
// once: that reader then reads the end. opened() is whether that ever
// happened.
class FifoWatcher {
public:
    explicit FifoWatcher(std::string fifo) : path(std::move(fifo)), thread([this] { run(); }) {}
    ~FifoWatcher()
    {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    FifoWatcher(const FifoWatcher &) = delete;
    FifoWatcher &operator=(const FifoWatcher &) = delete;
    bool opened() const { return seen.load(); }

private:
    void run()
    {
        std::unique_lock lock(mutex);
        while (!stop) {
            if (const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                writer >= 0) {
                seen = true;
                ::close(writer);
            }
            changed.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop; });
        }
    }

    std::string path;
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    std::atomic<bool> seen{false};
    std::thread thread;
};

// One case made under path, whose folder exists and which is free. A
// link's FIFO lies in a folder of its own beside path's folder. The device
// is the kernel's "zero" device (which reads without end): a node of it
// where this process may make one (root), else a link to /dev/zero.
class ReadCaseNode {
public:
    ReadCaseNode(ReadCase c, std::string path) : kind(c), at(std::move(path))
    {
        namespace fs = std::filesystem;
        switch (c) {
        case ReadCase::Fifo:
            ok = ::mkfifo(at.c_str(), 0666) == 0;
            if (ok)
                watcher = std::make_unique<FifoWatcher>(at);
            break;
        case ReadCase::LinkToFifo: {
            beyond = fs::path(at).parent_path().string() + ".fifo";
            fs::create_directories(beyond);
            const std::string fifo = beyond + "/" + fs::path(at).filename().string();
            ok = ::mkfifo(fifo.c_str(), 0666) == 0 && ::symlink(fifo.c_str(), at.c_str()) == 0;
            if (ok)
                watcher = std::make_unique<FifoWatcher>(fifo);
            break;
        }
        case ReadCase::Folder:
            ok = ::mkdir(at.c_str(), 0777) == 0;
            break;
        case ReadCase::Device:
            ok = (::geteuid() == 0 && ::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0) ||
                 ::symlink("/dev/zero", at.c_str()) == 0;
            break;
        }
    }
    ~ReadCaseNode()
    {
        watcher.reset();
        std::error_code ec;
        std::filesystem::remove_all(at, ec);
        if (!beyond.empty())
            std::filesystem::remove_all(beyond, ec);
    }
    ReadCaseNode(const ReadCaseNode &) = delete;
    ReadCaseNode &operator=(const ReadCaseNode &) = delete;

    bool made() const { return ok; }
    const std::string &path() const { return at; }
    // Whether some reader opened the case's FIFO.
    bool opened() const { return watcher && watcher->opened(); }

    // The words a refusal of this case says (after the name it was given).
    std::string reason() const
    {
        switch (kind) {
        case ReadCase::Fifo:
        case ReadCase::LinkToFifo:
            return "is a FIFO, not a regular file";
        case ReadCase::Folder:
            return "is a folder, not a regular file";
        case ReadCase::Device:
            return "is a character device, not a regular file";
        }
        return {};
    }

private:
    ReadCase kind;
    std::string at, beyond;
    bool ok = false;
    std::unique_ptr<FifoWatcher> watcher;
};

} // namespace quma::test
