// The peers of the message bus: who a peer is (same user, same process as
// when its file was written), this process's targets file, and the table of
// the other processes' targets kept between look-ups.
#include "platform/busimpl.h"

#include "platform/internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using namespace detail;

namespace {

// The pid of this process, renewed in the child of every fork().
std::atomic<pid_t> g_pid{0};

} // namespace

namespace detail {

pid_t currentPid()
{
    static const bool renewed = [] {
        ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(::getpid()); });
        return true;
    }();
    (void)renewed;
    pid_t p = g_pid.load(std::memory_order_relaxed);
    if (p == 0) {
        p = ::getpid();
        g_pid.store(p, std::memory_order_relaxed);
    }
    return p;
}

// Start time of a process in clock ticks since boot (field 22 of
// /proc/<pid>/stat); tells a process from a later one with the same pid.
uint64_t processStart(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')');
    if (!p)
        return 0;
    // After ')' come fields 3, 4, ...; the start time is field 22.
    int field = 2;
    for (++p; *p && field < 22; ++p) {
        if (*p == ' ')
            ++field;
    }
    return std::strtoull(p, nullptr, 10);
}

} // namespace detail

namespace {

std::string escapeField(std::string_view s)
{
    std::string r;
    for (char c : s) {
        switch (c) {
        case '\\':
            r += "\\\\";
            break;
        case '\t':
            r += "\\t";
            break;
        case '\n':
            r += "\\n";
            break;
        case '\r':
            r += "\\r";
            break;
        default:
            r += c;
        }
    }
    return r;
}

std::string unescapeField(std::string_view s)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        const char c = s[++i];
        r += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return r;
}

} // namespace

bool Bus::Impl::peerIsUs(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::geteuid();
}

// The process at the other end of a connection (0 when unknown).
pid_t Bus::Impl::peerPid(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : 0;
}

void Bus::Impl::writeTargetsFile()
{
    std::lock_guard fl(fileMu);
    std::string content = "start " + std::to_string(processStart(pid)) + "\n";
    {
        std::lock_guard lk(mu);
        if (!listening || shutDown)
            return;
        for (auto &[id, t] : targets) {
            content += std::to_string(id) + "\t" + escapeField(t->className) + "\t" +
                       escapeField(t->title) + "\n";
        }
    }
    const std::string tmp = targetsPath + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool ok = writeAll(fd, content);
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), targetsPath.c_str()) != 0)
        ::unlink(tmp.c_str());
    else
        countGeneration();
}

// Removes what a process that no longer runs left behind.
void Bus::Impl::removeStale(const std::string &base)
{
    ::unlink((base + ".targets").c_str());
    ::unlink((base + ".sock").c_str());
    countGeneration();
}

// The generation count, mapped on first use; null when it cannot be.
uint64_t *Bus::Impl::generationCount()
{
    std::call_once(generationOnce, [this] {
        if (dir.empty())
            return;
        const std::string path = dir + "/" + instance + ".generation";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        struct stat st {};
        // Every process sizes it alike; the new bytes read as 0.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_size >= off_t(sizeof(uint64_t)) || ::ftruncate(fd, sizeof(uint64_t)) == 0)) {
            void *m = ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED)
                generation = static_cast<uint64_t *>(m);
        }
        ::close(fd);
    });
    return generation;
}

// Tells the processes of the instance that a targets file changed.
void Bus::Impl::countGeneration()
{
    if (uint64_t *count = generationCount())
        std::atomic_ref(*count).fetch_add(1, std::memory_order_acq_rel);
}

// The targets of the other processes of this instance, by pid (shared,
// never changed once made). A scan reads the runtime folder and every
// peer's targets file. While the instance's generation count is that of
// the last scan (or without the count: while the folder's stamp is
// unchanged, targets files being written by a rename and removed) and
// every peer of the last scan still runs, the last scan's table is the
// answer.
std::shared_ptr<const PeerTable> Bus::Impl::peers()
{
    if (dir.empty())
        return std::make_shared<const PeerTable>();
    auto stillRunning = [this] {
        return std::all_of(peerTable->begin(), peerTable->end(),
                           [](const auto &peer) { return processAlive(peer.first); });
    };
    if (uint64_t *count = generationCount()) {
        const uint64_t now = std::atomic_ref(*count).load(std::memory_order_acquire);
        {
            std::lock_guard lk(peerMu);
            if (tableGeneration == now && stillRunning())
                return peerTable;
        }
        auto result = std::make_shared<const PeerTable>(scanPeers());
        std::lock_guard lk(peerMu);
        peerTable = result;
        tableGeneration = now;
        return result;
    }
    const std::optional<base::FolderStamp> before = base::FolderStamp::of(dir);
    {
        std::lock_guard lk(peerMu);
        if (before && tableStamp == before && stillRunning())
            return peerTable;
    }
    const timespec scanStart = base::FolderStamp::now();
    auto result = std::make_shared<const PeerTable>(scanPeers());
    const std::optional<base::FolderStamp> after = base::FolderStamp::of(dir);
    std::lock_guard lk(peerMu);
    if (before && after == before && after->settledAt(scanStart)) {
        peerTable = result;
        tableStamp = after;
    } else {
        tableStamp.reset();
    }
    return result;
}

std::map<pid_t, std::vector<TargetInfo>> Bus::Impl::scanPeers()
{
    std::map<pid_t, std::vector<TargetInfo>> result;
    DIR *dp = ::opendir(dir.c_str());
    if (!dp)
        return result;
    const std::string prefix = instance + "-";
    const std::string suffix = ".targets";
    std::vector<std::pair<pid_t, std::string>> found;
    while (dirent *e = ::readdir(dp)) {
        const std::string_view name(e->d_name);
        if (name.size() <= prefix.size() + suffix.size() ||
            name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - suffix.size()) != suffix)
            continue;
        const std::string_view digits =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t p = pid_t(std::strtol(std::string(digits).c_str(), nullptr, 10));
        if (p != pid)
            found.emplace_back(p, std::string(name));
    }
    ::closedir(dp);

    std::lock_guard lk(peerMu);
    std::set<std::string> seen;
    for (auto &[p, name] : found) {
        const std::string path = dir + "/" + name;
        const std::string base = path.substr(0, path.size() - suffix.size());
        seen.insert(path);
        if (!processAlive(p)) {
            removeStale(base);
            peerCache.erase(path);
            continue;
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            continue;
        PeerFile &pf = peerCache[path];
        if (pf.inode != st.st_ino || pf.size != st.st_size ||
            pf.mtime.tv_sec != st.st_mtim.tv_sec || pf.mtime.tv_nsec != st.st_mtim.tv_nsec) {
            pf.inode = st.st_ino;
            pf.size = st.st_size;
            pf.mtime = st.st_mtim;
            pf.targets.clear();
            if (!parsePeerFile(path, p, pf.targets)) {
                // A file left by an earlier process with the same pid.
                removeStale(base);
                peerCache.erase(path);
                continue;
            }
        }
        result[p] = pf.targets;
    }
    for (auto it = peerCache.begin(); it != peerCache.end();)
        it = seen.count(it->first) ? std::next(it) : peerCache.erase(it);
    return result;
}

// False when the file belongs to an earlier process with the same pid.
bool Bus::Impl::parsePeerFile(const std::string &path, pid_t p, std::vector<TargetInfo> &out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const std::string content = detail::readAll(fd);
    ::close(fd);
    size_t pos = 0;
    bool first = true;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        const std::string_view line(content.data() + pos, end - pos);
        pos = end + 1;
        if (first) {
            first = false;
            if (line.substr(0, 6) == "start ") {
                const uint64_t start =
                    std::strtoull(std::string(line.substr(6)).c_str(), nullptr, 10);
                if (start != processStart(p))
                    return false;
            }
            continue;
        }
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string_view::npos)
            continue;
        TargetInfo info;
        info.id = TargetId(std::strtoll(std::string(line.substr(0, t1)).c_str(), nullptr, 10));
        info.className = unescapeField(line.substr(t1 + 1, t2 - t1 - 1));
        info.title = unescapeField(line.substr(t2 + 1));
        if (pidOf(info.id) == p)
            out.push_back(std::move(info));
    }
    return true;
}

// The targets of this process, in registration order.
std::vector<TargetInfo> Bus::Impl::ownTargets()
{
    std::lock_guard lk(mu);
    std::vector<TargetInfo> r;
    for (auto &[id, t] : targets)
        r.push_back({id, t->className, t->title});
    return r;
}

} // namespace platform
