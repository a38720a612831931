// The folders saves went into lately (see keptfolders.h): their descriptors
// by the folder's name as the save was given it, and a thread that gives
// back those no save has used for a while.
#include "core/files/keptfolders.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core::files {

using KeptClock = std::chrono::steady_clock;

struct KeptFolder {
    int fd = -1;
    struct stat opened {}; // what the folder was when it was opened
    bool busy = false;     // a save uses it now
    KeptClock::time_point lastUse;

    KeptFolder() = default;
    KeptFolder(const KeptFolder &) = delete;
    KeptFolder &operator=(const KeptFolder &) = delete;
    ~KeptFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

// How long a descriptor stays open after its last save: long enough for
// saves in a row (a series, a script, several windows), short enough that a
// removable disk can be unmounted soon after a save to it.
constexpr auto kIdle = std::chrono::seconds(2);
// Folders kept at most; fewer when the process may open few files (a
// sixteenth of what it may open).
constexpr size_t kMaxKept = 128;

// The same folder as when it was opened: same file, and nothing changed that
// decides what a save may do in it.
bool sameFolder(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

// A folder that may be written but not read is still written to, without
// the lock and without the look at its entries (readable stays false).
int openFolder(const std::string &folder, bool &readable)
{
    const int f = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    readable = f >= 0;
    if (f >= 0 || errno != EACCES)
        return f;
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

class Kept {
public:
    static Kept &instance()
    {
        static Kept kept;
        return kept;
    }

    Kept()
    {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
            limit = std::min<size_t>(kMaxKept, files.rlim_cur / 16);
        // A child shares the descriptors, and with them the locks taken on
        // them: it keeps none of its parent's.
        ::pthread_atfork([] { instance().mu.lock(); }, [] { instance().mu.unlock(); },
                         [] { instance().forgetInChild(); });
    }
    ~Kept()
    {
        std::thread *thread = nullptr;
        {
            std::lock_guard lock(mu);
            stopping = true;
            std::swap(thread, closer);
        }
        wake->notify_all();
        if (thread) {
            thread->join();
            delete thread;
        }
        // Nothing waits on it any more (a library unloaded would otherwise
        // leave it behind).
        delete wake;
    }
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;

    // The descriptor kept for folder when it is still the folder `now`
    // describes and no other save uses it (it is then this save's).
    std::shared_ptr<KeptFolder> take(const std::string &folder, const struct stat &now)
    {
        std::lock_guard lock(mu);
        const auto it = folders.find(folder);
        if (it == folders.end())
            return nullptr;
        if (!sameFolder(it->second->opened, now)) {
            // Another folder under the name now: the old one is let go (a
            // save still using it closes it when it ends).
            folders.erase(it);
            return nullptr;
        }
        if (it->second->busy)
            return nullptr;
        it->second->busy = true;
        return it->second;
    }

    // Keeps fd, just opened for folder as `opened`, for later saves when
    // there is room; this save's meanwhile. nullptr (fd stays the caller's)
    // when it is not kept.
    std::shared_ptr<KeptFolder> keep(const std::string &folder, int fd, const struct stat &opened)
    {
        std::lock_guard lock(mu);
        if (stopping || folders.count(folder) != 0 || folders.size() >= limit || !closerRuns())
            return nullptr;
        auto kept = std::make_shared<KeptFolder>();
        kept->fd = fd;
        kept->opened = opened;
        kept->busy = true;
        kept->lastUse = KeptClock::now();
        folders.emplace(folder, kept);
        wake->notify_all();
        return kept;
    }

    // Whether folder is kept, or could be: with more folders in use than are
    // kept, the first ones stay and the others are opened as each save
    // needs them (no folder pushes out one that a save will soon want
    // again), until the idle ones are given back.
    bool mayKeep(const std::string &folder)
    {
        std::lock_guard lock(mu);
        return folders.size() < limit || folders.count(folder) != 0;
    }

    void giveBack(KeptFolder &kept)
    {
        std::lock_guard lock(mu);
        kept.busy = false;
        kept.lastUse = KeptClock::now();
    }

    size_t count()
    {
        std::lock_guard lock(mu);
        return folders.size();
    }

private:
    // The thread that gives back idle descriptors, started with the first
    // one kept. False when no thread can be had (nothing is kept then).
    bool closerRuns()
    {
        if (closer)
            return true;
        try {
            closer = new std::thread([this] { closeIdle(); });
        } catch (const std::system_error &) {
            return false;
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }

    void closeIdle()
    {
        std::unique_lock lock(mu);
        while (!stopping) {
            const KeptClock::time_point now = KeptClock::now();
            KeptClock::time_point next = KeptClock::time_point::max();
            for (auto it = folders.begin(); it != folders.end();) {
                if (!it->second->busy && now - it->second->lastUse >= kIdle) {
                    it = folders.erase(it);
                    continue;
                }
                // One in use is looked at again once it could have been idle.
                next = std::min(next, (it->second->busy ? now : it->second->lastUse) + kIdle);
                ++it;
            }
            if (next == KeptClock::time_point::max())
                wake->wait(lock);
            else
                wake->wait_until(lock, next);
        }
    }

    // In a forked child (one thread, the one that forked): the descriptors
    // are closed, but those that saves of the parent's other threads held
    // (never given back here: those threads are gone), and the closer,
    // which is gone too, is started again when needed. Its thread object and
    // the condition it waited on are left as they are (they describe a
    // thread the child does not have): new ones are made.
    void forgetInChild()
    {
        closer = nullptr;
        wake = new std::condition_variable;
        folders.clear();
        mu.unlock();
    }

    std::mutex mu;
    std::condition_variable *wake = new std::condition_variable;
    std::unordered_map<std::string, std::shared_ptr<KeptFolder>> folders;
    std::thread *closer = nullptr;
    bool stopping = false;
    size_t limit = kMaxKept;
};

} // namespace

SaveFolder::SaveFolder(const std::string &folder)
{
    Kept &k = Kept::instance();
    struct stat now {};
    if (!k.mayKeep(folder) || ::stat(folder.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) {
        // Opened as a plain open does (and answered as it is).
        bool readable = false;
        descriptor = openFolder(folder, readable);
        return;
    }
    kept = k.take(folder, now);
    if (!kept) {
        bool readable = false;
        descriptor = openFolder(folder, readable);
        if (descriptor < 0)
            return;
        struct stat opened {};
        if (::fstat(descriptor, &opened) != 0)
            return;
        known = true;
        identity = {opened.st_dev, opened.st_ino};
        // Kept when it is the folder looked at a moment ago and can be read.
        if (readable && sameFolder(opened, now))
            kept = k.keep(folder, descriptor, opened);
        return;
    }
    descriptor = kept->fd;
    known = true;
    identity = {now.st_dev, now.st_ino};
}

SaveFolder::~SaveFolder()
{
    if (kept)
        Kept::instance().giveBack(*kept);
    else if (descriptor >= 0)
        ::close(descriptor);
}

size_t foldersKeptOpen() { return Kept::instance().count(); }

} // namespace core::files
