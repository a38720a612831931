// Where a save may write (see savetarget.h): the name's chain of symbolic
// links followed one link at a time, so that a link to a name that does not
// exist yet leads somewhere too, and what it ends at looked at without
// opening it (opening a FIFO would wait, opening a device may act).
#include "base/savetarget.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

// As the kernel follows them.
constexpr int kMaxLinks = 40;

std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A new file of the temporary form for name (".<name>." and six letters)
// in folder, made as a plain create makes a file (its mode through the
// creation mask); its name is left in temp.
int createTemporary(const std::string &folder, const std::string &name, std::string &temp)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^
                    static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 1103515245u + 12345u + counter.fetch_add(1);
        temp = folder + "." + name.substr(0, 200) + ".";
        for (unsigned k = 0, v = seed; k < 6; ++k, v /= 36)
            temp += kLetters[v % 36];
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The longest part of path between its '/'s, in bytes (the file system's
// names are UTF-8: "ü" takes two of them).
size_t longestName(std::string_view path)
{
    size_t longest = 0;
    for (size_t from = 0; from <= path.size();) {
        const size_t slash = std::min(path.find('/', from), path.size());
        longest = std::max(longest, slash - from);
        from = slash + 1;
    }
    return longest;
}

} // namespace

const char *fileKind(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFLNK:
        return "a symbolic link";
    default:
        return "no regular file";
    }
}

std::optional<SaveTarget> saveTarget(const std::string &path, std::string &why)
{
    why.clear();
    std::string at = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        // A name the file system cannot hold is never written cut short.
        if (const size_t longest = longestName(at); longest > NAME_MAX) {
            why = path + (at == path ? "" : " leads to " + at + ", which") + " holds a name of " +
                  std::to_string(longest) + " bytes in UTF-8, longer than the " +
                  std::to_string(NAME_MAX) + " bytes a file system name may have";
            return std::nullopt;
        }
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0)
            return SaveTarget{at, false}; // nothing there yet, or for the write to report
        if (S_ISREG(st.st_mode)) {
            // A save replaces the file through a rename, which needs only the
            // folder's permission; it is refused where writing the file
            // itself would be (its mode, a read-only file system), as a
            // plain create of it would fail.
            if (::faccessat(AT_FDCWD, at.c_str(), W_OK, AT_EACCESS) != 0 &&
                (errno == EACCES || errno == EPERM || errno == EROFS)) {
                why = path + (at == path ? "" : " leads to " + at + ", which") +
                      " may not be written (" + std::strerror(errno) + ")";
                return std::nullopt;
            }
            return SaveTarget{at, true};
        }
        if (!S_ISLNK(st.st_mode)) {
            why = path + (at == path ? "" : " leads to " + at + ", which") + " is " +
                  fileKind(st.st_mode) + ", not a regular file";
            return std::nullopt;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
            why = path + " is a symbolic link that cannot be read";
            return std::nullopt;
        }
        const std::string next(target, static_cast<size_t>(n));
        at = next.front() == '/' ? next : folderOf(at) + next;
    }
    why = path + " is a chain of more than " + std::to_string(kMaxLinks) +
          " symbolic links (or a loop of them)";
    return std::nullopt;
}

int openSaveTarget(const std::string &path, bool append, std::string &why)
{
    const std::optional<SaveTarget> target = saveTarget(path, why);
    if (!target)
        return -1;
    // Without waiting: a FIFO opened for writing without a reader answers
    // at once (ENXIO), and the last name is not followed again, so what was
    // looked at is what is opened, or nothing.
    const int fd = ::open(target->path.c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW |
                              (append ? O_APPEND : 0),
                          0666);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (::lstat(target->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            why = path + " is " + fileKind(st.st_mode) + ", not a regular file";
        else
            why = path + ": " + std::strerror(error);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + " is " + fileKind(st.st_mode) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    if (::fcntl(fd, F_SETFL, append ? O_APPEND : 0) != 0 || (!append && ::ftruncate(fd, 0) != 0)) {
        why = path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Replaces the file a save of path writes with what write puts into the
// descriptor of a temporary file beside it (write answers false with errno
// set, or with why filled, when it fails).
template <class Write>
bool replaceThrough(const std::string &path, std::string &why, std::optional<unsigned> mode,
                    Write &&write)
{
    const std::optional<SaveTarget> target = saveTarget(path, why);
    if (!target)
        return false;
    const std::string folder = folderOf(target->path);
    const std::string name = target->path.substr(folder.size());
    std::string temp;
    const int fd = createTemporary(folder, name, temp);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    // A file replaced keeps its mode, unless the caller gives one.
    struct stat st {};
    why.clear();
    bool ok = (!mode || ::fchmod(fd, *mode & 07777) == 0) && write(fd) && ::fsync(fd) == 0 &&
              (mode || !target->exists || ::stat(target->path.c_str(), &st) != 0 ||
               ::fchmod(fd, st.st_mode & 07777) == 0);
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        // Looked at once more just before the rename: what another program
        // put under the name meanwhile, other than a regular file, stays.
        if (::lstat(target->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            why = path + " is " + fileKind(st.st_mode) + ", not a regular file";
            ::unlink(temp.c_str());
            return false;
        }
        ok = ::rename(temp.c_str(), target->path.c_str()) == 0;
        error = errno;
    }
    if (!ok) {
        if (why.empty())
            why = path + ": " + std::strerror(error);
        ::unlink(temp.c_str());
    }
    return ok;
}

} // namespace

bool replaceSaveTarget(const std::string &path, std::string_view bytes, std::string &why,
                       std::optional<unsigned> mode)
{
    return replaceThrough(path, why, mode, [&](int fd) { return writeAll(fd, bytes); });
}

bool copyToSaveTarget(const std::string &source, const std::string &path, size_t maxBytes,
                      std::string &why, std::optional<unsigned> mode)
{
    // Opened without waiting (a FIFO would wait for a writer) and looked at
    // before it is read.
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > maxBytes) {
        why = source + (fd < 0                 ? std::string(": ") + std::strerror(errno)
                        : !S_ISREG(st.st_mode) ? std::string(" is ") + fileKind(st.st_mode) +
                                                     ", not a regular file"
                                               : " is larger than " + std::to_string(maxBytes) +
                                                     " bytes");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Read a piece at a time into the temporary file: the old file stays
    // as it was until the whole copy is on the disk.
    const bool ok = replaceThrough(path, why, mode, [&](int out) {
        std::string piece(size_t(1) << 16, '\0');
        size_t total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, piece.data(), piece.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = source + ": " + std::strerror(errno);
                return false;
            }
            if (n == 0)
                return true;
            total += static_cast<size_t>(n);
            if (total > maxBytes) {
                why = source + " is larger than " + std::to_string(maxBytes) + " bytes";
                return false;
            }
            if (!writeAll(out, std::string_view(piece.data(), static_cast<size_t>(n))))
                return false;
        }
    });
    ::close(fd);
    return ok;
}

} // namespace base
