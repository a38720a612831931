#include "platform/holderlock.h"

#include "platform/process.h"
#include "platform/sharedmap.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

// Open-file-description locks: they belong to the open file, not to the
// process, so two objects of one process exclude each other as two
// processes do, and a look at the lock (F_OFD_GETLK) takes nothing.
struct flock wholeFile(short type)
{
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;
    l.l_pid = 0;
    return l;
}

int readPid(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    const long value = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 && ::kill(pid_t(value), 0) == 0 ? int(value) : 0;
}

} // namespace

HolderLock::HolderLock(std::string path, std::string fallbackFolder) : file(std::move(path))
{
    int f = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f >= 0) {
        struct flock l = wholeFile(F_WRLCK);
        if (::fcntl(f, F_OFD_SETLK, &l) != 0) {
            ::close(f);
            return;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(f, 0) == 0 && ::pwrite(f, pid.data(), pid.size(), 0) < 0) {
            // The lock holds without the id: others say "another program".
        }
        fd = f;
        return;
    }
    if (fallbackFolder.empty()) {
        failed = true;
        return;
    }
    f = ::open(fallbackFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f < 0) {
        failed = true;
        return;
    }
    if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
        failed = errno != EWOULDBLOCK;
        ::close(f);
        return;
    }
    fd = f;
}

HolderLock::~HolderLock()
{
    if (fd >= 0)
        ::close(fd);
}

std::optional<int> HolderLock::holder(const std::string &path)
{
    const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (f < 0)
        return std::nullopt;
    // A look for a write lock reports any lock another open file holds.
    struct flock l = wholeFile(F_WRLCK);
    std::optional<int> pid;
    if (::fcntl(f, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK)
        pid = readPid(f);
    ::close(f);
    return pid;
}

std::string instrumentsLockFile()
{
    const std::string dir = runtimeDir();
    return dir.empty() ? std::string() : dir + "/" + instanceName() + ".instruments.lock";
}

std::string instrumentsHolderText()
{
    const std::string file = instrumentsLockFile();
    const std::optional<int> pid = file.empty() ? std::nullopt : HolderLock::holder(file);
    if (!pid)
        return {};
    const std::string name = *pid > 0 ? processName(*pid) : std::string();
    if (name.empty())
        return "another program";
    return name + " (pid " + std::to_string(*pid) + ")";
}

std::string instrumentsDrivenElsewhere()
{
    const std::string file = instrumentsLockFile();
    const std::optional<int> pid = file.empty() ? std::nullopt : HolderLock::holder(file);
    if (!pid || *pid == static_cast<int>(::getpid()))
        return {};
    const std::string holder = instrumentsHolderText();
    return holder.empty() ? "another program" : holder;
}

} // namespace platform
