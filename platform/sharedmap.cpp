#include "platform/sharedmap.h"

#include "platform/internal.h"

#include <QtCore/QDebug>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Characters allowed in the parts of shared names; others become '_'.
std::string safeName(std::string_view s)
{
    std::string r;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        r += ok ? c : '_';
    }
    if (r.empty() || r[0] == '.')
        r.insert(r.begin(), '_');
    return r;
}

int openLockFile(const std::string &path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool lock(int fd, int how)
{
    while (::flock(fd, how) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

std::string instanceName()
{
    const char *env = std::getenv("QUMA_INSTANCE");
    if (env && *env)
        return safeName(env);
    // FNV-1a of the program directory's canonical path: one instance per
    // installation, however its path is spelled (a symbolic link on the
    // way, "." or ".." in it, a trailing '/').
    std::string dir = detail::programDirectory();
    std::error_code ec;
    if (const std::filesystem::path canonical = std::filesystem::weakly_canonical(dir, ec);
        !ec && !canonical.empty())
        dir = canonical.string();
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : dir) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "i%016llx", (unsigned long long)h);
    return buf;
}

namespace {

// The runtime folder and, when it cannot be used, why.
struct RuntimeFolder {
    std::string dir;
    std::string problem;
};

RuntimeFolder runtimeFolder()
{
    RuntimeFolder f;
    if (const char *env = std::getenv("QUMA_RUNTIME_DIR"); env && *env)
        f.dir = env;
    else if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        f.dir = std::string(xdg) + "/quma";
    else
        f.dir = "/tmp/quma-" + std::to_string(::geteuid());
    if (!detail::makeDirs(f.dir, 0700)) {
        f.problem = "the runtime folder " + f.dir + " cannot be created";
        return f;
    }
    // The folder must be ours and closed to others: it holds the lock files
    // and the bus endpoints. One that another user made (a shared /tmp lets
    // anyone take the name first) is never used.
    struct stat st {};
    if (::lstat(f.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        f.problem = "the runtime folder " + f.dir +
                    " is not a folder of this user (another user made it); remove it or set "
                    "XDG_RUNTIME_DIR to a folder of your own";
    else if ((st.st_mode & 077) != 0 && ::chmod(f.dir.c_str(), 0700) != 0)
        f.problem = "the runtime folder " + f.dir + " cannot be closed to other users";
    return f;
}

} // namespace

std::string runtimeDir()
{
    const RuntimeFolder f = runtimeFolder();
    if (!f.problem.empty()) {
        qWarning("%s", f.problem.c_str());
        return {};
    }
    return f.dir;
}

std::string runtimeDirProblem() { return runtimeFolder().problem; }

// Opening follows one protocol in every process:
//  - the guard lock file is held exclusively while a map is opened or closed,
//    so openers and closers never overlap;
//  - every holder keeps a shared lock on the holders lock file for as long as
//    it holds the map. Locks end with their process, also on a crash;
//  - an opener that can take the holders lock exclusively knows that nobody
//    holds the map: it removes whatever memory is left and creates it anew,
//    zeroed, and is first. Then it turns its lock into a shared one.
SharedMap::SharedMap(const std::string &name, size_t size) : mapName(name)
{
    const std::string dir = runtimeDir();
    if (dir.empty() || size == 0)
        return;
    const std::string inst = instanceName();
    const std::string part = safeName(name);
    shmName = "/quma." + std::to_string(::geteuid()) + "." + inst + "." + part;
    guardPath = dir + "/shm." + inst + "." + part + ".guard";
    holderPath = dir + "/shm." + inst + "." + part + ".holders";

    const int guardFd = openLockFile(guardPath);
    if (guardFd < 0) {
        qWarning("shared map %s: lock file cannot be opened (%s)", name.c_str(),
                 std::strerror(errno));
        return;
    }
    holderFd = openLockFile(holderPath);
    if (holderFd < 0 || !lock(guardFd, LOCK_EX)) {
        qWarning("shared map %s: lock file cannot be opened (%s)", name.c_str(),
                 std::strerror(errno));
        ::close(guardFd);
        if (holderFd >= 0)
            ::close(holderFd);
        holderFd = -1;
        return;
    }

    int fd = -1;
    if (::flock(holderFd, LOCK_EX | LOCK_NB) == 0) {
        first = true;
        ::shm_unlink(shmName.c_str());
    } else if (lock(holderFd, LOCK_SH)) {
        fd = ::shm_open(shmName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT)
            first = true; // held, but the memory was removed from outside
    }
    if (first)
        fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    struct stat st {};
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    // Another user's object under our name is never used.
    if (ok && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        qWarning("shared map %s belongs to another user; not used", name.c_str());
        ok = false;
    }
    if (ok) {
        shmDev = st.st_dev;
        shmIno = st.st_ino;
    }
    if (ok && size_t(st.st_size) < size)
        ok = ::ftruncate(fd, off_t(size)) == 0;
    if (ok) {
        void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            mem = p;
            length = size;
        }
    }
    if (!mem)
        qWarning("shared map %s cannot be opened (%s)", name.c_str(), std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    if (mem && first) {
        lock(holderFd, LOCK_SH);
        // The creator's id, for the tools that ask who keeps the map.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(holderFd, 0) != 0 ||
            ::pwrite(holderFd, pid.data(), pid.size(), 0) != ssize_t(pid.size()))
            qWarning("shared map %s: creator not recorded", name.c_str());
    }
    if (!mem) {
        if (first)
            ::shm_unlink(shmName.c_str());
        ::close(holderFd);
        holderFd = -1;
        first = false;
    }
    ::close(guardFd);
}

std::optional<int> SharedMap::firstHolder(const std::string &name)
{
    const std::string dir = runtimeDir();
    if (dir.empty())
        return std::nullopt;
    const std::string inst = instanceName();
    const std::string part = safeName(name);
    const int guardFd = openLockFile(dir + "/shm." + inst + "." + part + ".guard");
    const int holderFd = openLockFile(dir + "/shm." + inst + "." + part + ".holders");
    std::optional<int> pid;
    if (guardFd >= 0 && holderFd >= 0 && lock(guardFd, LOCK_EX)) {
        // Held by somebody exactly when an exclusive lock cannot be had.
        if (::flock(holderFd, LOCK_EX | LOCK_NB) == 0) {
            ::flock(holderFd, LOCK_UN);
        } else {
            char text[32] = {};
            const ssize_t n = ::pread(holderFd, text, sizeof text - 1, 0);
            const long value = n > 0 ? std::strtol(text, nullptr, 10) : 0;
            pid = value > 0 && ::kill(pid_t(value), 0) == 0 ? int(value) : 0;
        }
    }
    if (holderFd >= 0)
        ::close(holderFd);
    if (guardFd >= 0)
        ::close(guardFd);
    return pid;
}

// The last holder removes the memory, as Windows does with the last handle.
// Without the guard (its folder was removed, as a test's clean-up does before
// the process ends) the holders lock alone tells whether we were the last;
// the name is removed only while it still names the memory we held.
SharedMap::~SharedMap()
{
    if (!mem)
        return;
    ::munmap(mem, length);
    const int guardFd = openLockFile(guardPath);
    if (guardFd >= 0)
        lock(guardFd, LOCK_EX);
    if (::flock(holderFd, LOCK_EX | LOCK_NB) == 0) {
        const int fd = ::shm_open(shmName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == shmDev && st.st_ino == shmIno)
            ::shm_unlink(shmName.c_str());
        if (fd >= 0)
            ::close(fd);
    }
    ::close(holderFd);
    if (guardFd >= 0)
        ::close(guardFd);
}

} // namespace platform
