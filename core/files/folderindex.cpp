#include "core/files/folderindex.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QString>

#include "base/paths.h"

namespace core::files {

std::string_view temporaryTarget(std::string_view entry)
{
    if (entry.size() < kTemporarySuffix + 3 || entry[0] != '.' ||
        entry[entry.size() - kTemporarySuffix - 1] != '.')
        return {};
    return entry.substr(1, entry.size() - kTemporarySuffix - 2);
}

namespace {

// Folders kept, and the entries a folder may have to be kept (some 70 bytes
// each).
constexpr size_t kMaxFolders = 4;
constexpr size_t kMaxEntries = 200000;

// The notices asked for: every entry that appears or goes, and the end of
// the folder itself.
constexpr uint32_t kNotices =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// File systems whose every change passes through this machine's kernel, so
// that its notices are complete. A folder elsewhere (network, user file
// systems, anything unknown) is read on every look instead.
bool changesAllSeenHere(int dir)
{
    struct statfs fs {};
    if (::fstatfs(dir, &fs) != 0)
        return false;
    switch (static_cast<uint32_t>(fs.f_type)) {
    case 0xEF53u:     // ext2, ext3, ext4
    case 0x58465342u: // xfs
    case 0x9123683Eu: // btrfs
    case 0x01021994u: // tmpfs
    case 0xF2F52010u: // f2fs
    case 0x794C7630u: // overlay
    case 0x2FC12FC1u: // zfs
    case 0x3153464Au: // jfs
    case 0x52654973u: // reiserfs
    case 0x4D44u:     // fat
    case 0x2011BAB0u: // exfat
    case 0x7366746Eu: // ntfs3
        return true;
    default:
        return false;
    }
}

// The key of a name's letter-case class: names that match without regard to
// case (base::sameNameIgnoringCase) have the same key. ASCII names fold
// their letters; others fold as the comparison does.
uint64_t caseKey(std::string_view name)
{
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        char folded[NAME_MAX + 1];
        if (name.size() <= NAME_MAX) {
            for (size_t i = 0; i < name.size(); ++i)
                folded[i] = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
            return std::hash<std::string_view>()({folded, name.size()});
        }
    }
    const QByteArray folded =
        QString::fromUtf8(name.data(), qsizetype(name.size())).toCaseFolded().toUtf8();
    return std::hash<std::string_view>()({folded.constData(), size_t(folded.size())});
}

struct Folder {
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    uint64_t used = 0; // when it was last looked at (a count of looks)
    // Every entry by the key of its letter-case class.
    std::unordered_multimap<uint64_t, std::string> entries;
    // The entries of the temporary-file form by the name they are for.
    std::unordered_multimap<std::string, std::string> temporaries;

    void add(std::string_view entry)
    {
        const uint64_t key = caseKey(entry);
        auto [at, end] = entries.equal_range(key);
        if (std::find_if(at, end, [&](const auto &e) { return e.second == entry; }) != end)
            return;
        entries.emplace(key, entry);
        if (const std::string_view target = temporaryTarget(entry); !target.empty())
            temporaries.emplace(target, entry);
    }
    void remove(std::string_view entry)
    {
        auto [at, end] = entries.equal_range(caseKey(entry));
        if (auto it = std::find_if(at, end, [&](const auto &e) { return e.second == entry; });
            it != end)
            entries.erase(it);
        if (const std::string_view target = temporaryTarget(entry); !target.empty()) {
            auto [from, to] = temporaries.equal_range(std::string(target));
            if (auto it = std::find_if(from, to, [&](const auto &e) { return e.second == entry; });
                it != to)
                temporaries.erase(it);
        }
    }
};

// A forked child shares the parent's notice queue: it takes one of its own
// before its first look, so that neither takes notices meant for the other.
std::atomic<bool> g_forked{false};

class Index {
public:
    Index()
    {
        ::pthread_atfork([] { instance().mu.lock(); }, [] { instance().mu.unlock(); },
                         [] {
                             g_forked.store(true);
                             instance().mu.unlock();
                         });
    }
    ~Index()
    {
        if (notices >= 0)
            ::close(notices);
    }
    Index(const Index &) = delete;
    Index &operator=(const Index &) = delete;

    static Index &instance();

    bool look(int dir, std::string &name, bool findSpelling, bool wantTemporaries,
              std::vector<std::string> &temporaries)
    {
        std::lock_guard lock(mu);
        Folder *folder = indexed(dir, true);
        if (!folder)
            return false;
        if (findSpelling) {
            auto [at, end] = folder->entries.equal_range(caseKey(name));
            const std::string *first = nullptr;
            for (; at != end; ++at)
                if (at->second != name && base::sameNameIgnoringCase(at->second, name) &&
                    (!first || at->second < *first))
                    first = &at->second;
            if (first)
                name = *first;
        }
        if (wantTemporaries) {
            auto [at, end] = folder->temporaries.equal_range(name);
            for (; at != end; ++at)
                temporaries.push_back(at->second);
        }
        return true;
    }

    bool holds(int dir)
    {
        std::lock_guard lock(mu);
        return indexed(dir, false) != nullptr;
    }

private:
    // The index of the folder open as dir, brought up to date; made when
    // there is none and `make`. nullptr when it cannot be had.
    Folder *indexed(int dir, bool make)
    {
        if (g_forked.exchange(false)) {
            if (notices >= 0)
                ::close(notices);
            notices = -1;
            folders.clear();
        }
        if (notices < 0) {
            if (!make || unavailable)
                return nullptr;
            notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (notices < 0) {
                unavailable = true;
                return nullptr;
            }
        }
        takeNotices();
        struct stat st {};
        if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
            return nullptr;
        auto it = std::find_if(folders.begin(), folders.end(), [&](const auto &f) {
            return f->device == st.st_dev && f->inode == st.st_ino;
        });
        Folder *folder = it != folders.end() ? it->get() : (make ? add(dir, st) : nullptr);
        if (folder)
            folder->used = ++looks;
        return folder;
    }

    // Indexes the folder open as dir: the notices first, then its entries
    // (a change made meanwhile is in both, and applying it again changes
    // nothing).
    Folder *add(int dir, const struct stat &st)
    {
        if (!changesAllSeenHere(dir) ||
            std::find(tooLarge.begin(), tooLarge.end(), std::pair(st.st_dev, st.st_ino)) !=
                tooLarge.end())
            return nullptr;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", dir);
        const int watch = ::inotify_add_watch(notices, path, kNotices);
        if (watch < 0)
            return nullptr;
        // A folder met again under a watch still held (a stale record).
        std::erase_if(folders, [&](const auto &f) { return f->watch == watch; });
        if (folders.size() >= kMaxFolders) {
            auto oldest =
                std::min_element(folders.begin(), folders.end(),
                                 [](const auto &a, const auto &b) { return a->used < b->used; });
            ::inotify_rm_watch(notices, (*oldest)->watch);
            folders.erase(oldest);
        }
        auto folder = std::make_unique<Folder>();
        folder->device = st.st_dev;
        folder->inode = st.st_ino;
        folder->watch = watch;
        if (!readEntries(dir, *folder)) {
            ::inotify_rm_watch(notices, watch);
            if (tooLarge.size() < kMaxFolders * 4)
                tooLarge.push_back({st.st_dev, st.st_ino});
            return nullptr;
        }
        folders.push_back(std::move(folder));
        return folders.back().get();
    }

    static bool readEntries(int dir, Folder &folder)
    {
        return forEachEntry(dir, [&](std::string_view entry, unsigned char) {
            if (folder.entries.size() >= kMaxEntries)
                return false;
            folder.add(entry);
            return true;
        });
    }

    // Applies the notices that came since the last look. A queue that ran
    // over (changes beyond what it holds) or cannot be read lets every
    // index go: each is read again at its next look.
    void takeNotices()
    {
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(notices, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            if (n <= 0) {
                dropAll();
                return;
            }
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) {
                    dropAll();
                    continue;
                }
                auto it = std::find_if(folders.begin(), folders.end(),
                                       [&](const auto &f) { return f->watch == e->wd; });
                if (it == folders.end())
                    continue;
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
                    folders.erase(it);
                    continue;
                }
                if (e->len == 0)
                    continue;
                const std::string_view entry(e->name, ::strnlen(e->name, e->len));
                if (e->mask & (IN_CREATE | IN_MOVED_TO))
                    (*it)->add(entry);
                else if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                    (*it)->remove(entry);
            }
        }
    }

    void dropAll()
    {
        for (const auto &f : folders)
            ::inotify_rm_watch(notices, f->watch);
        folders.clear();
    }

    std::mutex mu;
    int notices = -1;         // the notice queue
    bool unavailable = false; // the system gave none
    uint64_t looks = 0;
    std::vector<std::unique_ptr<Folder>> folders;
    // Folders found with more entries than are kept: read on every look.
    std::vector<std::pair<dev_t, ino_t>> tooLarge;
};

Index &Index::instance()
{
    static Index index;
    return index;
}

} // namespace

bool forEachEntry(int dir, const std::function<bool(std::string_view, unsigned char)> &visit)
{
    if (::lseek(dir, 0, SEEK_SET) != 0)
        return false;
    alignas(8) char buffer[32768];
    for (;;) {
        const ssize_t n = ::getdents64(dir, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
            at += e->d_reclen;
            const std::string_view entry = e->d_name;
            if (entry == "." || entry == "..")
                continue;
            if (!visit(entry, e->d_type))
                return false;
        }
    }
}

bool lookUpIndexed(int dir, std::string &name, bool findSpelling, bool wantTemporaries,
                   std::vector<std::string> &temporaries)
{
    return Index::instance().look(dir, name, findSpelling, wantTemporaries, temporaries);
}

bool folderIsIndexed(int dir) { return Index::instance().holds(dir); }

} // namespace core::files
