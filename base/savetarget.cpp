// Where a save may write (see savetarget.h): the name's chain of symbolic
// links followed one link at a time, so that a link to a name that does not
// exist yet leads somewhere too, and what it ends at looked at without
// opening it (opening a FIFO would wait, opening a device may act).
#include "base/savetarget.h"

#include <cerrno>
#include <climits>
#include <cstring>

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

} // namespace base
