// The atomic save (see atomicsave.h): the folder opened once and locked,
// everything else done relative to it (the look at its entries, the
// temporary file, its mode, its name, the rename), and the export that
// offers the same save to the N42 writer.
#include "core/files/atomicsave.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/cp1252.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/acquisition.h"
#include "core/files/filepaths.h"
#include "core/files/folderindex.h"
#include "core/files/keptfolders.h"
#include "include/Qumaint32.h"

namespace core::files {

namespace {

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Saves on this thread that hold their folder's lock: a save started while
// another one pumps messages must not wait for its own lock.
thread_local int tSavesHeld = 0;

// The open folder of a save, locked exclusively for the whole of the save so
// that two processes writing files there (appending to the same file above
// all) take turns: each copy and rename sees the file the one before left.
// The file's name, its temporary file and the rename are all taken relative
// to it. Two saves of this process into one folder lock it through
// descriptors of their own (a kept one serves one save at a time), so the
// lock orders them too.
class FolderLock {
public:
    explicit FolderLock(const std::string &folder) : open(folder), fd(open.fd())
    {
        if (tSavesHeld++ > 0 || fd < 0)
            return;
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                return;
        }
        locked = true;
    }
    ~FolderLock()
    {
        --tSavesHeld;
        // A kept descriptor is not closed: its lock is let go here.
        if (locked && open.keptOpen())
            ::flock(fd, LOCK_UN);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    const SaveFolder open;
    const int fd;

private:
    bool locked = false;
};

// Whether entry is a temporary file of a save of name: of its form, with the
// name or, for a name too long for the form, its start (temporaryStem).
bool isTemporaryOf(std::string_view entry, std::string_view name)
{
    const std::string_view target = temporaryTarget(entry);
    return !target.empty() && target == temporaryStem(name);
}

// The entries of the temporary-file form for name in the open folder dir
// (a folder without an index), read once.
void readTemporaries(int dir, const std::string &name, std::vector<std::string> &temporaries)
{
    forEachEntry(dir, [&](std::string_view entry, unsigned char type) {
        if (isTemporaryOf(entry, name) && (type == DT_REG || type == DT_UNKNOWN))
            temporaries.emplace_back(entry);
        return true;
    });
}

// Removes those of temporaries that are regular files.
void removeTemporaries(int dir, const std::vector<std::string> &temporaries)
{
    for (const std::string &entry : temporaries) {
        struct stat st {};
        if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dir, entry.c_str(), 0);
    }
}

// The process's file creation mask, read at the first save (nothing in the
// suite changes it while running) and again in a child after a fork; every
// bit when it cannot be read, so that a file's mode is then always set after
// its creation.
std::atomic<int> g_creationMask{-1};

mode_t readCreationMask()
{
    constexpr mode_t unknown = 07777;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unknown;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0)
        return unknown;
    const std::string_view status(text, static_cast<size_t>(n));
    constexpr std::string_view key = "\nUmask:\t";
    const size_t at = status.find(key);
    if (at == std::string_view::npos)
        return unknown;
    unsigned value = 0;
    const char *first = status.data() + at + key.size();
    const auto [end, error] = std::from_chars(first, status.data() + status.size(), value, 8);
    return error == std::errc() && end != first && value <= 0777 ? static_cast<mode_t>(value)
                                                                 : unknown;
}

mode_t creationMask()
{
    static const bool forgottenInChildren =
        ::pthread_atfork(nullptr, nullptr, [] { g_creationMask.store(-1); }) == 0;
    int mask = g_creationMask.load(std::memory_order_relaxed);
    if (mask < 0 || !forgottenInChildren) {
        mask = static_cast<int>(readCreationMask());
        g_creationMask.store(mask, std::memory_order_relaxed);
    }
    return static_cast<mode_t>(mask);
}

// Makes something under a new name of the temporary-file form for name
// (".<name>." and six letters or digits), left in temp: make(candidate)
// answers as openat and linkat do, and other names are tried while the one
// tried is taken. temp is empty when nothing was made.
template <class Make>
int underTemporaryName(const std::string &name, std::string &temp, Make make)
{
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand random = [] {
        std::random_device device;
        return std::minstd_rand(device() ^ static_cast<unsigned>(::getpid()));
    }();
    temp = "." + std::string(temporaryStem(name)) + ".";
    const size_t at = temp.size();
    temp.resize(at + kTemporarySuffix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t k = 0; k < kTemporarySuffix; ++k)
            temp[at + k] = kLetters[random() % (sizeof kLetters - 1)];
        const int made = make(temp.c_str());
        if (made >= 0)
            return made;
        if (errno != EEXIST)
            break;
    }
    temp.clear();
    return -1;
}

// Whether saves may write to an unnamed file (allowUnnamedTemporaries).
std::atomic<bool> g_unnamedAllowed{true};

// A new file in the open folder dir with the permission bits of mode, as far
// as the creation mask lets them through: unnamed where the file system
// makes such files and this process can name them later through its
// descriptor's entry in /proc (temp is then empty), else a temporary file of
// name, whose name is left in temp.
int createTemporary(int dir, const std::string &name, mode_t mode, std::string &temp)
{
    static const bool descriptorsNamed = ::access("/proc/self/fd", X_OK) == 0;
    temp.clear();
    if (descriptorsNamed && g_unnamedAllowed.load(std::memory_order_relaxed)) {
        const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777);
        if (fd >= 0)
            return fd;
    }
    return underTemporaryName(name, temp, [&](const char *candidate) {
        return ::openat(dir, candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    });
}

// Whether the kernel names an unnamed file from its descriptor alone for
// this process (newer kernels do for the one who opened it; older ones only
// for a privileged process): 1 it does, 0 it refused, -1 not known yet.
std::atomic<int> g_namesFromDescriptor{-1};

// Gives the unnamed file open as fd the name `as` in the open folder dir:
// from the descriptor itself where the kernel allows it (a step less than a
// walk through /proc), else through the descriptor's entry in /proc.
int nameUnnamed(int fd, int dir, const char *as)
{
    const int direct = g_namesFromDescriptor.load(std::memory_order_relaxed);
    if (direct != 0) {
        if (::linkat(fd, "", dir, as, AT_EMPTY_PATH) == 0) {
            g_namesFromDescriptor.store(1, std::memory_order_relaxed);
            return 0;
        }
        // A name already taken is the answer either way, and so is any
        // refusal once the kernel is known to take the step; otherwise the
        // refusal may be the kernel's own, and /proc is asked.
        if (errno == EEXIST || direct == 1)
            return -1;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int named = ::linkat(AT_FDCWD, path, dir, as, AT_SYMLINK_FOLLOW);
    if (named == 0 && direct != 0)
        g_namesFromDescriptor.store(0, std::memory_order_relaxed);
    return named;
}

} // namespace

void allowUnnamedTemporaries(bool allow) { g_unnamedAllowed.store(allow); }

bool SaveOutput::write(std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

bool SaveOutput::write(std::string_view first, std::string_view second)
{
    iovec parts[2] = {{const_cast<char *>(first.data()), first.size()},
                      {const_cast<char *>(second.data()), second.size()}};
    size_t at = 0;
    while (at < 2) {
        if (parts[at].iov_len == 0) {
            ++at;
            continue;
        }
        const ssize_t n = ::writev(fd, parts + at, static_cast<int>(2 - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        auto done = static_cast<size_t>(n);
        while (at < 2 && done >= parts[at].iov_len)
            done -= parts[at++].iov_len;
        if (at < 2) {
            parts[at].iov_base = static_cast<char *>(parts[at].iov_base) + done;
            parts[at].iov_len -= done;
        }
    }
    return true;
}

namespace {

enum class Saved { Written, Failed, Refused, Followed, Unchecked };

// One save into the folder of path, which names no link (saveTarget has
// followed them): Followed, with the link's path in `link`, when the name
// turns out to be a link after all (a link took the name meanwhile); Refused, with why set, when what the name stands
// for is no regular file. Unless checked (saveTarget has not looked at path),
// a name found as spelled that saveTarget would follow or refuse (a link, no
// regular file, a file this process may not write) answers Unchecked with
// nothing written.
Saved saveInFolder(const std::string &path, bool append,
                   const std::function<bool(SaveOutput &, std::string_view before)> &body,
                   std::string &why, bool checked, std::string &link)
{
    std::string folder = folderName(path);
    // No folder before the name: the root for "/name", else the current one.
    const bool bare = folder.empty();
    if (bare)
        folder = path.starts_with('/') ? "/" : ".";
    std::string name = baseName(path);
    const FolderLock lock(folder);
    if (lock.fd < 0 || name.empty()) {
        if (lock.fd < 0)
            why = folder + ": " + std::strerror(errno);
        return Saved::Failed;
    }
    const int dir = lock.fd;
    // The target as spelled (a name in another letter case is another file,
    // which the save leaves alone) and the mode of the file it replaces. The
    // folder's index is asked first: a name it knows no entry under needs no
    // status call, and the same look gives the temporaries to sweep.
    struct stat st {};
    const bool sweep = tSavesHeld == 1;
    std::vector<std::string> temporaries;
    bool absent = false;
    const bool indexed =
        lookUpIndexed(dir, name, false, sweep, temporaries, lock.open.id(), &absent);
    const bool found = !absent && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!checked && found &&
        (!S_ISREG(st.st_mode) || (::faccessat(dir, name.c_str(), W_OK, AT_EACCESS) != 0 &&
                                  (errno == EACCES || errno == EPERM || errno == EROFS))))
        return Saved::Unchecked;
    // No index: the folder is read for the temporaries to sweep.
    if (!indexed && sweep)
        readTemporaries(dir, name, temporaries);
    removeTemporaries(dir, temporaries);
    // What the name stands for now: a file it replaces (a link leads on, and
    // anything else is refused), or nothing.
    const bool replaces = found;
    if (found && S_ISLNK(st.st_mode)) {
        link = bare && !path.starts_with('/') ? name : folder + "/" + name;
        return Saved::Followed;
    }
    if (found && !S_ISREG(st.st_mode)) {
        why = folder + "/" + name + " is " + base::fileKind(st.st_mode) + ", not a regular file";
        return Saved::Refused;
    }
    const mode_t mode = found ? st.st_mode & 07777 : 0644;
    std::string temp;
    const int fd = createTemporary(dir, name, mode, temp);
    if (fd < 0) {
        why = errno == EACCES || errno == EPERM || errno == EROFS
                  ? folder + " may not be written (" + std::strerror(errno) + ")"
                  : folder + ": " + std::strerror(errno);
        return Saved::Failed;
    }
    // What the system answered a write that failed (a full disk); a body
    // that ends the save itself leaves it 0.
    errno = 0;
    bool ok = true;
    std::string before;
    if (append && replaces) {
        const int old = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (old >= 0) {
            char chunk[65536];
            ssize_t n;
            while ((n = ::read(old, chunk, sizeof chunk)) != 0) {
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    ok = false;
                    break;
                }
                ok = ok && writeAll(fd, chunk, static_cast<size_t>(n));
                before = (before + std::string(chunk, static_cast<size_t>(n)));
                if (before.size() > 2)
                    before.erase(0, before.size() - 2);
            }
            ::close(old);
        } else if (errno != ENOENT) {
            ok = false;
        }
    }
    if (ok) {
        SaveOutput out(fd);
        ok = body(out, before);
    }
    // The mode is set again only where the creation mask took bits away or
    // it has more than permission bits.
    if ((mode & 0777 & ~creationMask()) != mode)
        ok = ::fchmod(fd, mode) == 0 && ok;
    // An unnamed file takes the target's name in one step where there is
    // none (the folder changes once), else (or when another program made
    // the name meanwhile) a temporary name, which the rename replaces the
    // target with. It must be named while it is open.
    bool named = false;
    if (ok && temp.empty()) {
        named = !replaces && nameUnnamed(fd, dir, name.c_str()) == 0;
        if (!named && (replaces || errno == EEXIST))
            underTemporaryName(
                name, temp, [&](const char *candidate) { return nameUnnamed(fd, dir, candidate); });
        ok = named || !temp.empty();
    }
    ok = ::close(fd) == 0 && ok;
    // What the rename replaces is looked at once more just before: a program
    // that put something else under the name meanwhile keeps it.
    if (ok && !named && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
        why = folder + "/" + name + " is " + base::fileKind(st.st_mode) + ", not a regular file";
        ::unlinkat(dir, temp.c_str(), 0);
        return Saved::Refused;
    }
    if (ok && !named)
        ok = ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
    if (!ok && errno != 0)
        why = folder + "/" + name + ": " + std::strerror(errno);
    if (!ok && (named || !temp.empty()))
        ::unlinkat(dir, named ? name.c_str() : temp.c_str(), 0);
    return ok ? Saved::Written : Saved::Failed;
}

// Why the thread's last save refused its target. A plain buffer: the
// library may be unloaded before the thread ends, and a thread's objects
// with destructors would then be destroyed by code no longer there.
thread_local char tLastRefusal[1024];

// A save's answer once saveInFolder has ended it (written, or failed or
// refused with the reason in `why`); none while the name is still to be
// looked at or followed.
std::optional<bool> ended(Saved outcome)
{
    switch (outcome) {
    case Saved::Written:
        return true;
    case Saved::Failed:
    case Saved::Refused:
        return false;
    case Saved::Followed:
    case Saved::Unchecked:
        break;
    }
    return std::nullopt;
}

bool save(const std::string &path, bool append,
          const std::function<bool(SaveOutput &, std::string_view before)> &body, std::string &why)
{
    // The name is looked at under its folder's lock first: a plain file or
    // none is saved at once. A path too short to hold a name longer than a
    // file system takes needs no look at its names.
    std::string link;
    Saved outcome = Saved::Unchecked;
    if (path.size() <= NAME_MAX) {
        outcome = saveInFolder(path, append, body, why, false, link);
        if (const std::optional<bool> done = ended(outcome))
            return *done;
    }
    // Otherwise saveTarget looks at it (and follows its links); a link met
    // under the folder's lock (a spelling in another letter case that is
    // one) is followed as saveTarget follows the name itself.
    std::string at = outcome == Saved::Followed ? link : path;
    for (int links = 0; links < 8; ++links) {
        const std::optional<base::SaveTarget> target = base::saveTarget(at, why);
        if (!target)
            return false;
        at = target->path;
        outcome = saveInFolder(at, append, body, why, true, link);
        if (const std::optional<bool> done = ended(outcome))
            return *done;
        if (outcome == Saved::Followed)
            at = link;
    }
    why = path + " leads through too many symbolic links";
    return false;
}

} // namespace

bool writeAtomically(const std::string &path, bool append,
                     const std::function<bool(SaveOutput &, std::string_view before)> &body)
{
    // The name is the system's (code page 1252); the file system's is UTF-8,
    // and the reason of a refusal, which names it, returns in the system's.
    std::string why;
    const bool written = save(base::fileSystemName(path), append, body, why);
    if (why.empty())
        tLastRefusal[0] = '\0';
    else
        base::copyZ(tLastRefusal, sizeof tLastRefusal, base::systemName(why));
    return written;
}

std::string lastRefusal() { return tLastRefusal; }

} // namespace core::files

QUMA_EXPORT bool WriteFileAtomically(const char *Path, TSaveBody Body, void *Context)
{
    return core::acq::guarded<bool>(false, [&] {
        if (!Path || !*Path || !Body)
            return false;
        return core::files::writeAtomically(
            Path, false, [&](core::files::SaveOutput &file, std::string_view) {
                // The writer's blocks go to the temporary file as they come;
                // a failed one fails the save even when the writer goes on.
                struct Output {
                    core::files::SaveOutput &file;
                    bool failed = false;
                } output{file};
                const TSaveWrite write = [](void *to, const char *bytes, int64_t size) {
                    auto &o = *static_cast<Output *>(to);
                    if (!o.failed && (size < 0 || (size > 0 && !bytes) ||
                                      !o.file.write({bytes, static_cast<size_t>(size)})))
                        o.failed = true;
                    return !o.failed;
                };
                return Body(Context, write, &output) && !output.failed;
            });
    });
}
