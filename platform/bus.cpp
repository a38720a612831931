#include "platform/bus.h"

#include "base/paths.h"
#include "base/strings.h"
#include "platform/internal.h"
#include "platform/sharedmap.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// Layout of the bus in the runtime folder, for instance I and process P:
//   I-P.sock      the endpoint of process P (a listening Unix socket, 0600)
//   I-P.targets   the targets of P: a line "start <boot ticks>", then one line
//                 "<id> TAB <class> TAB <title>" per target (escaped), written
//                 through a temporary file and a rename
//   I.messages    registered message names: "<number> <lower-case name>"
//   I.generation  a 64-bit count, mapped by every process of the instance:
//                 whoever writes or removes a targets file counts it up
//                 afterwards, so that a process sees without a file-system
//                 call whether its table of the peers' targets still holds
// A target id is (P << 32) | n, so the id names the process to connect to.
//
// Frames on the sockets (little-endian): u32 length of the rest, u8 kind,
// u64 call, i64 target, u32 msg, i64 wParam, i64 lParam, u8 status,
// u32 text length, text, u32 bytes length, bytes.

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind : uint8_t { Send = 1, Post = 2, Broadcast = 3, Reply = 4 };

constexpr size_t kMaxFrame = size_t(64) << 20;
// A peer that reads nothing loses posts beyond this much queued data.
constexpr size_t kMaxQueuedPosts = size_t(16) << 20;
constexpr int kConnectRetryMs = 3000;

struct Frame {
    Kind kind = Kind::Post;
    uint64_t call = 0;
    TargetId target = 0;
    uint32_t msg = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
    uint8_t status = 0;
    std::string text;
    std::vector<uint8_t> bytes;
};

void putLe(std::string &out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(char(uint8_t(v >> (8 * i))));
}

std::string encode(const Frame &f)
{
    std::string body;
    body.reserve(50 + f.text.size() + f.bytes.size());
    putLe(body, uint8_t(f.kind), 1);
    putLe(body, f.call, 8);
    putLe(body, uint64_t(f.target), 8);
    putLe(body, f.msg, 4);
    putLe(body, uint64_t(f.wParam), 8);
    putLe(body, uint64_t(f.lParam), 8);
    putLe(body, f.status, 1);
    putLe(body, f.text.size(), 4);
    body += f.text;
    putLe(body, f.bytes.size(), 4);
    body.append(reinterpret_cast<const char *>(f.bytes.data()), f.bytes.size());
    std::string out;
    out.reserve(4 + body.size());
    putLe(out, body.size(), 4);
    out += body;
    return out;
}

class Reader {
public:
    Reader(const char *p, size_t n) : p(p), n(n) {}
    bool take(uint64_t &v, int bytes)
    {
        if (n < size_t(bytes))
            return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(uint8_t(p[i])) << (8 * i);
        p += bytes;
        n -= bytes;
        return true;
    }
    bool take(std::string &s, size_t len)
    {
        if (n < len)
            return false;
        s.assign(p, len);
        p += len;
        n -= len;
        return true;
    }
    bool done() const { return n == 0; }

private:
    const char *p;
    size_t n;
};

bool decode(const char *p, size_t n, Frame &f)
{
    Reader r(p, n);
    uint64_t kind, call, target, msg, w, l, status, textLen, bytesLen;
    std::string bytes;
    if (!r.take(kind, 1) || !r.take(call, 8) || !r.take(target, 8) || !r.take(msg, 4) ||
        !r.take(w, 8) || !r.take(l, 8) || !r.take(status, 1) || !r.take(textLen, 4) ||
        !r.take(f.text, textLen) || !r.take(bytesLen, 4) || !r.take(bytes, bytesLen) || !r.done())
        return false;
    if (kind < uint64_t(Kind::Send) || kind > uint64_t(Kind::Reply))
        return false;
    f.kind = Kind(kind);
    f.call = call;
    f.target = TargetId(target);
    f.msg = uint32_t(msg);
    f.wParam = int64_t(w);
    f.lParam = int64_t(l);
    f.status = uint8_t(status);
    f.bytes.assign(bytes.begin(), bytes.end());
    return true;
}

Frame frameOf(Kind kind, TargetId target, const Message &m)
{
    Frame f;
    f.kind = kind;
    f.target = target;
    f.msg = m.msg;
    f.wParam = m.wParam;
    f.lParam = m.lParam;
    f.text = m.text;
    f.bytes = m.bytes;
    return f;
}

Message messageOf(Frame &&f)
{
    Message m;
    m.msg = f.msg;
    m.wParam = f.wParam;
    m.lParam = f.lParam;
    m.text = std::move(f.text);
    m.bytes = std::move(f.bytes);
    return m;
}

// Targets of the bus's own services (DDE conversations, mailslots) have a
// class beginning with '#': they are no windows and get no broadcasts.
bool isInternal(std::string_view className) { return !className.empty() && className[0] == '#'; }

pid_t pidOf(TargetId id) { return pid_t(id >> 32); }

bool processAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The pid of this process without a system call: taken once and renewed in
// the child of every fork().
std::atomic<pid_t> g_pid{0};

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

bool writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// ---- per-thread queues -----------------------------------------------------

struct Task {
    std::function<void()> run;
    std::function<void()> cancel; // when the task can no longer run
};

// The queue of a thread that owns targets or waits in a send.
struct Mailbox {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Task> sends;
    std::deque<Task> posts;
    bool closed = false;
    // Set when the thread runs under a Qt application: queued work wakes the
    // thread's event loop through `waker`, an object living in that thread.
    QThread *qthread = nullptr;
    QObject *waker = nullptr;
    bool wakePending = false;
};

void drainFromEventLoop(const std::weak_ptr<Mailbox> &weak);

// Called with mb.m held.
void wakeLocked(const std::shared_ptr<Mailbox> &mb)
{
    mb->cv.notify_all();
    if (mb->wakePending || !mb->waker || !QCoreApplication::instance())
        return;
    if (!QAbstractEventDispatcher::instance(mb->qthread))
        return;
    mb->wakePending = true;
    std::weak_ptr<Mailbox> weak = mb;
    QMetaObject::invokeMethod(
        mb->waker, [weak] { drainFromEventLoop(weak); }, Qt::QueuedConnection);
}

bool pushTask(const std::shared_ptr<Mailbox> &mb, Task task, bool isSend)
{
    std::lock_guard lk(mb->m);
    if (mb->closed)
        return false;
    (isSend ? mb->sends : mb->posts).push_back(std::move(task));
    wakeLocked(mb);
    return true;
}

bool hasEventLoop(const std::shared_ptr<Mailbox> &mb)
{
    std::lock_guard lk(mb->m);
    return !mb->closed && mb->waker && QCoreApplication::instance() &&
           QAbstractEventDispatcher::instance(mb->qthread);
}

// Runs up to `limit` queued tasks (sends before posts); returns how many ran.
int runQueued(const std::shared_ptr<Mailbox> &mb, size_t limit, bool withPosts)
{
    int ran = 0;
    while (size_t(ran) < limit) {
        Task task;
        {
            std::lock_guard lk(mb->m);
            if (!mb->sends.empty()) {
                task = std::move(mb->sends.front());
                mb->sends.pop_front();
            } else if (withPosts && !mb->posts.empty()) {
                task = std::move(mb->posts.front());
                mb->posts.pop_front();
            } else {
                break;
            }
        }
        task.run();
        ++ran;
    }
    return ran;
}

void drainFromEventLoop(const std::weak_ptr<Mailbox> &weak)
{
    const auto mb = weak.lock();
    if (!mb)
        return;
    size_t queued;
    {
        std::lock_guard lk(mb->m);
        mb->wakePending = false;
        queued = mb->sends.size() + mb->posts.size();
    }
    runQueued(mb, queued, true);
}

// A send waiting for its answer.
struct PendingCall {
    std::shared_ptr<Mailbox> waiter;
    bool done = false; // guarded by waiter->m
    bool ok = false;
    Reply reply;
};

void completeCall(const std::shared_ptr<PendingCall> &call, bool ok, Reply reply)
{
    std::lock_guard lk(call->waiter->m);
    if (call->done)
        return;
    call->done = true;
    call->ok = ok;
    call->reply = std::move(reply);
    call->waiter->cv.notify_all();
}

struct Target {
    TargetId id = 0;
    std::string className;
    std::string title;
    ReplyHandler handler;
    Affinity affinity = Affinity::OwnerThread;
    std::shared_ptr<Mailbox> owner;
    std::multiset<std::thread::id> running; // threads inside the handler; guarded by Impl::mu
    bool removed = false;
};

// The targets of the other processes of an instance, by pid.
using PeerTable = std::map<pid_t, std::vector<TargetInfo>>;

struct PeerFile {
    ino_t inode = 0;
    struct timespec mtime {};
    off_t size = 0;
    std::vector<TargetInfo> targets;
};

std::shared_ptr<Mailbox> currentMailbox();

} // namespace

// ---- the bus ---------------------------------------------------------------

struct Bus::Impl {
    const pid_t pid = ::getpid();
    std::string dir; // runtime folder; empty when unusable
    std::string instance;
    std::string sockPath;
    std::string targetsPath;

    std::mutex mu; // targets, calls, endpoint state
    std::condition_variable idle;
    std::map<TargetId, std::shared_ptr<Target>> targets;
    uint32_t nextLocal = 1;
    std::map<uint64_t, std::shared_ptr<PendingCall>> calls;
    uint64_t nextCall = 1;
    bool listening = false;
    bool shutDown = false;

    std::mutex fileMu; // our targets file

    // I/O thread
    std::mutex ioMu;
    std::deque<std::function<void()>> ioQueue;
    int wakeFd = -1;
    std::atomic<int> listenFd{-1};
    std::atomic<bool> stopping{false};
    std::thread io;

    struct Conn {
        uint64_t id = 0;
        int fd = -1;
        pid_t peer = 0; // outgoing connections: the process connected to
        bool connecting = false;
        Clock::time_point connectDeadline;
        std::string in;
        std::string out;
        std::set<uint64_t> calls; // sends awaiting their reply on this connection
    };
    // Owned by the I/O thread.
    std::map<uint64_t, std::unique_ptr<Conn>> conns;
    std::map<pid_t, uint64_t> outgoing;
    uint64_t nextConn = 1;

    std::mutex peerMu;
    std::map<std::string, PeerFile> peerCache;
    // The peer table of the last scan and the runtime folder's state then
    // (see peers()); no stamp: no table.
    std::optional<base::FolderStamp> tableStamp;
    std::shared_ptr<const PeerTable> peerTable = std::make_shared<const PeerTable>();
    // The instance's generation count (I.generation) as the last scan began;
    // nullopt: no table.
    std::optional<uint64_t> tableGeneration;

    // The mapped generation count; null when the file cannot be mapped (the
    // folder's stamp then tells whether the table holds).
    std::once_flag generationOnce;
    uint64_t *generation = nullptr;

    std::mutex msgMu;
    std::map<std::string, uint32_t> messages;

    Impl()
    {
        dir = platform::runtimeDir();
        instance = platform::instanceName();
        if (!dir.empty()) {
            sockPath = dir + "/" + instance + "-" + std::to_string(pid) + ".sock";
            targetsPath = dir + "/" + instance + "-" + std::to_string(pid) + ".targets";
        }
    }

    // -- endpoint and I/O thread --

    bool ensureIo()
    {
        std::lock_guard lk(mu);
        return ensureIoLocked();
    }

    bool ensureIoLocked()
    {
        if (shutDown)
            return false;
        if (io.joinable())
            return true;
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0)
            return false;
        io = std::thread([this] { ioLoop(); });
        return true;
    }

    bool ensureEndpoint()
    {
        std::lock_guard lk(mu);
        if (listening)
            return true;
        if (shutDown || dir.empty())
            return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (sockPath.size() >= sizeof addr.sun_path) {
            qWarning("bus: endpoint path too long: %s", sockPath.c_str());
            return false;
        }
        std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        ::unlink(sockPath.c_str()); // left by an earlier process with our pid
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::chmod(sockPath.c_str(), 0600) != 0 || ::listen(fd, 128) != 0) {
            qWarning("bus: cannot open endpoint %s: %s", sockPath.c_str(), std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (!ensureIoLocked()) {
            ::close(fd);
            ::unlink(sockPath.c_str());
            return false;
        }
        listenFd.store(fd);
        listening = true;
        wakeIo();
        return true;
    }

    void wakeIo()
    {
        if (wakeFd < 0)
            return;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    void ioPost(std::function<void()> fn)
    {
        {
            std::lock_guard lk(ioMu);
            ioQueue.push_back(std::move(fn));
        }
        wakeIo();
    }

    void shutdown()
    {
        {
            std::lock_guard lk(mu);
            if (shutDown)
                return;
            shutDown = true;
        }
        if (io.joinable()) {
            stopping = true;
            wakeIo();
            if (io.get_id() == std::this_thread::get_id()) {
                io.detach(); // exit() called by a handler on the I/O thread
                return;
            }
            io.join();
        }
        for (auto &[id, c] : conns)
            ::close(c->fd);
        conns.clear();
        if (const int fd = listenFd.exchange(-1); fd >= 0) {
            ::close(fd);
            ::unlink(sockPath.c_str());
            ::unlink(targetsPath.c_str());
            countGeneration();
        }
    }

    void ioLoop()
    {
        std::vector<pollfd> fds;
        std::vector<uint64_t> ids;
        while (!stopping) {
            fds.clear();
            ids.clear();
            fds.push_back({wakeFd, POLLIN, 0});
            const int lfd = listenFd.load();
            if (lfd >= 0)
                fds.push_back({lfd, POLLIN, 0});
            bool retrying = false;
            for (auto &[id, c] : conns) {
                if (c->connecting) {
                    retrying = true;
                    continue;
                }
                short ev = POLLIN;
                if (!c->out.empty())
                    ev |= POLLOUT;
                fds.push_back({c->fd, ev, 0});
                ids.push_back(id);
            }
            const int first = lfd >= 0 ? 2 : 1;
            const int rc = ::poll(fds.data(), fds.size(), retrying ? 5 : -1);
            if (rc < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] ssize_t n = ::read(wakeFd, &v, sizeof v);
            }
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lk(ioMu);
                work.swap(ioQueue);
            }
            for (auto &fn : work)
                fn();
            if (lfd >= 0 && (fds[1].revents & POLLIN))
                acceptAll(lfd);
            for (size_t i = 0; i < ids.size(); ++i) {
                const short re = fds[first + i].revents;
                if (!re)
                    continue;
                Conn *c = findConn(ids[i]);
                if (!c)
                    continue;
                if (re & (POLLIN | POLLHUP | POLLERR)) {
                    if (!readFrom(c))
                        continue; // closed
                }
                if (re & POLLOUT)
                    flush(c);
            }
            if (retrying)
                retryConnects();
        }
        finishWrites();
    }

    // At the end of the process: what was posted is still delivered, as a
    // posted message outlives its sender. Waits at most one second.
    void finishWrites()
    {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lk(ioMu);
            work.swap(ioQueue);
        }
        for (auto &fn : work)
            fn();
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        std::vector<pollfd> fds;
        std::vector<uint64_t> ids;
        while (Clock::now() < deadline) {
            fds.clear();
            ids.clear();
            bool retrying = false;
            for (auto &[id, c] : conns) {
                if (c->connecting)
                    retrying = true;
                else if (!c->out.empty()) {
                    fds.push_back({c->fd, POLLOUT, 0});
                    ids.push_back(id);
                }
            }
            if (fds.empty() && !retrying)
                return;
            ::poll(fds.data(), fds.size(), 5);
            for (uint64_t id : ids)
                if (Conn *c = findConn(id))
                    flush(c);
            if (retrying)
                retryConnects();
        }
    }

    Conn *findConn(uint64_t id)
    {
        auto it = conns.find(id);
        return it == conns.end() ? nullptr : it->second.get();
    }

    static bool peerIsUs(int fd)
    {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
            return false;
        return cred.uid == ::geteuid();
    }

    void acceptAll(int lfd)
    {
        for (;;) {
            const int fd = ::accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // The folder is closed to others, but a socket may be reached by
            // other means (an inherited descriptor, a changed folder mode):
            // a peer of another user is refused before reading anything.
            if (!peerIsUs(fd)) {
                qWarning("bus: refused a connection from another user");
                ::close(fd);
                continue;
            }
            auto c = std::make_unique<Conn>();
            c->id = nextConn++;
            c->fd = fd;
            conns.emplace(c->id, std::move(c));
        }
    }

    void closeConn(Conn *c)
    {
        const uint64_t id = c->id;
        ::close(c->fd);
        const std::set<uint64_t> waiting = std::move(c->calls);
        if (c->peer) {
            auto it = outgoing.find(c->peer);
            if (it != outgoing.end() && it->second == id)
                outgoing.erase(it);
        }
        conns.erase(id);
        for (uint64_t call : waiting)
            failCall(call);
    }

    // Tries to connect; false when the connection failed for good.
    bool tryConnect(Conn *c)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = dir + "/" + instance + "-" + std::to_string(c->peer) + ".sock";
        if (path.size() >= sizeof addr.sun_path)
            return false;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::connect(c->fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 ||
            errno == EISCONN) {
            c->connecting = false;
            if (!peerIsUs(c->fd))
                return false;
            flush(c);
            return true;
        }
        if (errno == EAGAIN || errno == EINTR || errno == EINPROGRESS) {
            c->connecting = true;
            return Clock::now() < c->connectDeadline;
        }
        return false;
    }

    Conn *outgoingConn(pid_t peer)
    {
        if (auto it = outgoing.find(peer); it != outgoing.end())
            return findConn(it->second);
        if (dir.empty())
            return nullptr;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        auto owned = std::make_unique<Conn>();
        Conn *c = owned.get();
        c->id = nextConn++;
        c->fd = fd;
        c->peer = peer;
        c->connectDeadline = Clock::now() + std::chrono::milliseconds(kConnectRetryMs);
        conns.emplace(c->id, std::move(owned));
        outgoing[peer] = c->id;
        if (!tryConnect(c)) {
            closeConn(c);
            return nullptr;
        }
        return c;
    }

    void retryConnects()
    {
        std::vector<uint64_t> pending;
        for (auto &[id, c] : conns)
            if (c->connecting)
                pending.push_back(id);
        for (uint64_t id : pending) {
            if (Conn *c = findConn(id); c && !tryConnect(c))
                closeConn(c);
        }
    }

    // Writes what the connection can take now; false when it was closed.
    bool flush(Conn *c)
    {
        if (c->connecting)
            return true;
        while (!c->out.empty()) {
            const ssize_t n = ::send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c->out.erase(0, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            closeConn(c);
            return false;
        }
        return true;
    }

    // Reads and dispatches whole frames; false when the connection was closed.
    bool readFrom(Conn *c)
    {
        const uint64_t id = c->id;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
            if (n > 0) {
                c->in.append(buf, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // End of stream or error: dispatch what is complete, then close.
            dispatchFrames(c);
            if (Conn *still = findConn(id))
                closeConn(still);
            return false;
        }
        return dispatchFrames(c);
    }

    bool dispatchFrames(Conn *c)
    {
        const uint64_t id = c->id;
        size_t pos = 0;
        while (c->in.size() - pos >= 4) {
            const auto *p = reinterpret_cast<const uint8_t *>(c->in.data() + pos);
            const size_t len =
                size_t(p[0]) | size_t(p[1]) << 8 | size_t(p[2]) << 16 | size_t(p[3]) << 24;
            const bool complete = c->in.size() - pos - 4 >= len;
            Frame f;
            if (len > kMaxFrame || (complete && !decode(c->in.data() + pos + 4, len, f))) {
                qWarning("bus: dropped a connection that sent a malformed frame");
                closeConn(c);
                return false;
            }
            if (!complete)
                break;
            pos += 4 + len;
            if (f.kind == Kind::Reply)
                c->calls.erase(f.call);
            deliver(id, std::move(f));
            c = findConn(id);
            if (!c)
                return false;
        }
        c->in.erase(0, pos);
        return true;
    }

    // Runs on the I/O thread: a frame from connection `connId`.
    void deliver(uint64_t connId, Frame &&f)
    {
        switch (f.kind) {
        case Kind::Reply: {
            std::shared_ptr<PendingCall> call;
            {
                std::lock_guard lk(mu);
                auto it = calls.find(f.call);
                if (it == calls.end())
                    return; // timed out meanwhile
                call = it->second;
                calls.erase(it);
            }
            completeCall(call, f.status != 0,
                         Reply{f.lParam, std::move(f.text), std::move(f.bytes)});
            return;
        }
        case Kind::Send: {
            const uint64_t callId = f.call;
            const auto target = findTarget(f.target);
            auto answer = [this, connId, callId](bool ok, const Reply &r) {
                Frame reply;
                reply.kind = Kind::Reply;
                reply.call = callId;
                reply.status = ok ? 1 : 0;
                reply.lParam = r.result;
                reply.text = r.text;
                reply.bytes = r.bytes;
                ioPost([this, connId, data = encode(reply)] { writeTo(connId, data); });
            };
            if (!target) {
                answer(false, {});
                return;
            }
            auto msg = std::make_shared<Message>(messageOf(std::move(f)));
            if (target->affinity == Affinity::AnyThread) {
                Reply r;
                const bool ok = invoke(target, *msg, r);
                answer(ok, r);
                return;
            }
            Task task;
            task.run = [this, target, msg, answer] {
                Reply r;
                const bool ok = invoke(target, *msg, r);
                answer(ok, r);
            };
            task.cancel = [answer] { answer(false, {}); };
            if (!pushTask(target->owner, std::move(task), true))
                answer(false, {});
            return;
        }
        case Kind::Post: {
            const auto target = findTarget(f.target);
            if (target)
                postLocal(target, messageOf(std::move(f)));
            return;
        }
        case Kind::Broadcast: {
            const Message m = messageOf(std::move(f));
            for (const auto &t : localTargets())
                if (!isInternal(t->className))
                    postLocal(t, m);
            return;
        }
        }
    }

    void writeTo(uint64_t connId, const std::string &data)
    {
        if (Conn *c = findConn(connId)) {
            c->out += data;
            flush(c);
        }
    }

    // On the I/O thread: queue a frame to a process.
    void sendTo(pid_t peer, const std::string &data, uint64_t call)
    {
        Conn *c = outgoingConn(peer);
        if (!c) {
            if (call)
                failCall(call);
            return;
        }
        if (!call && c->out.size() > kMaxQueuedPosts)
            return;
        c->out += data;
        if (call)
            c->calls.insert(call);
        flush(c);
    }

    void failCall(uint64_t id)
    {
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard lk(mu);
            auto it = calls.find(id);
            if (it == calls.end())
                return;
            call = it->second;
            calls.erase(it);
        }
        completeCall(call, false, {});
    }

    // -- targets --

    std::shared_ptr<Target> findTarget(TargetId id)
    {
        std::lock_guard lk(mu);
        auto it = targets.find(id);
        return it == targets.end() ? nullptr : it->second;
    }

    std::vector<std::shared_ptr<Target>> localTargets()
    {
        std::lock_guard lk(mu);
        std::vector<std::shared_ptr<Target>> r;
        for (auto &[id, t] : targets)
            r.push_back(t);
        return r;
    }

    // Calls a target's handler on this thread; false when it is gone.
    bool invoke(const std::shared_ptr<Target> &t, const Message &m, Reply &r)
    {
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard lk(mu);
            if (t->removed)
                return false;
            t->running.insert(self);
        }
        try {
            r.result = t->handler(m, r);
        } catch (const std::exception &e) {
            qWarning("bus: handler of %s failed: %s", t->className.c_str(), e.what());
            r = Reply{};
        } catch (...) {
            qWarning("bus: handler of %s failed", t->className.c_str());
            r = Reply{};
        }
        {
            std::lock_guard lk(mu);
            t->running.erase(t->running.find(self));
        }
        idle.notify_all();
        return true;
    }

    bool postLocal(const std::shared_ptr<Target> &t, const Message &m)
    {
        if (t->affinity == Affinity::AnyThread) {
            Reply r;
            return invoke(t, m, r);
        }
        Task task;
        task.run = [this, t, m] {
            Reply r;
            invoke(t, m, r);
        };
        return pushTask(t->owner, std::move(task), false);
    }

    TargetId add(const std::string &cls, const std::string &title, ReplyHandler handler,
                 Affinity affinity)
    {
        if (!ensureEndpoint())
            return 0;
        auto mb = currentMailbox();
        {
            // A thread of a Qt application gets its queued work through its
            // event loop; other threads call processMessages().
            std::lock_guard lk(mb->m);
            if (!mb->waker && QCoreApplication::instance()) {
                mb->qthread = QThread::currentThread();
                mb->waker = new QObject;
            }
        }
        auto t = std::make_shared<Target>();
        t->className = cls;
        t->title = title;
        t->handler = std::move(handler);
        t->affinity = affinity;
        t->owner = mb;
        {
            std::lock_guard lk(mu);
            t->id = (TargetId(pid) << 32) | nextLocal++;
            targets.emplace(t->id, t);
        }
        writeTargetsFile();
        return t->id;
    }

    void remove(TargetId id)
    {
        std::shared_ptr<Target> t;
        {
            std::lock_guard lk(mu);
            auto it = targets.find(id);
            if (it == targets.end())
                return;
            t = it->second;
            t->removed = true;
            targets.erase(it);
        }
        writeTargetsFile();
        // Calls already running on other threads end before the target's
        // owner may free what the handler uses.
        const auto self = std::this_thread::get_id();
        std::unique_lock lk(mu);
        idle.wait(lk, [&] {
            return std::all_of(t->running.begin(), t->running.end(),
                               [&](auto id) { return id == self; });
        });
    }

    void writeTargetsFile()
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
    void removeStale(const std::string &base)
    {
        ::unlink((base + ".targets").c_str());
        ::unlink((base + ".sock").c_str());
        countGeneration();
    }

    // The generation count, mapped on first use; null when it cannot be.
    uint64_t *generationCount()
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
                void *m =
                    ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (m != MAP_FAILED)
                    generation = static_cast<uint64_t *>(m);
            }
            ::close(fd);
        });
        return generation;
    }

    // Tells the processes of the instance that a targets file changed.
    void countGeneration()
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
    std::shared_ptr<const PeerTable> peers()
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

    std::map<pid_t, std::vector<TargetInfo>> scanPeers()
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
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                               [](char c) { return c >= '0' && c <= '9'; }))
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
    bool parsePeerFile(const std::string &path, pid_t p, std::vector<TargetInfo> &out)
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
    std::vector<TargetInfo> ownTargets()
    {
        std::lock_guard lk(mu);
        std::vector<TargetInfo> r;
        for (auto &[id, t] : targets)
            r.push_back({id, t->className, t->title});
        return r;
    }

    // -- sends --

    std::optional<Reply> waitFor(const std::shared_ptr<Mailbox> &me,
                                 const std::shared_ptr<PendingCall> &call, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        std::unique_lock lk(me->m);
        while (!call->done) {
            // Serve the sends that arrive for this thread's own targets.
            if (!me->sends.empty()) {
                Task task = std::move(me->sends.front());
                me->sends.pop_front();
                lk.unlock();
                task.run();
                lk.lock();
                continue;
            }
            if (timeoutMs < 0)
                me->cv.wait(lk);
            else if (me->cv.wait_until(lk, deadline) == std::cv_status::timeout && !call->done &&
                     me->sends.empty())
                break;
        }
        if (!call->done || !call->ok)
            return std::nullopt;
        return std::move(call->reply);
    }

    std::optional<Reply> send(TargetId target, const Message &m, int timeoutMs)
    {
        if (target <= 0)
            return std::nullopt;
        const auto me = currentMailbox();
        const auto call = std::make_shared<PendingCall>();
        call->waiter = me;
        if (pidOf(target) == pid) {
            const auto t = findTarget(target);
            if (!t)
                return std::nullopt;
            if (t->affinity == Affinity::AnyThread || t->owner == me || !hasEventLoop(t->owner)) {
                Reply r;
                if (!invoke(t, m, r))
                    return std::nullopt;
                return r;
            }
            Task task;
            task.run = [this, t, m, call] {
                Reply r;
                const bool ok = invoke(t, m, r);
                completeCall(call, ok, std::move(r));
            };
            task.cancel = [call] { completeCall(call, false, {}); };
            if (!pushTask(t->owner, std::move(task), true))
                return std::nullopt;
            return waitFor(me, call, timeoutMs);
        }
        if (!processAlive(pidOf(target)) || !ensureIo())
            return std::nullopt;
        Frame f = frameOf(Kind::Send, target, m);
        {
            std::lock_guard lk(mu);
            f.call = nextCall++;
            calls.emplace(f.call, call);
        }
        const uint64_t id = f.call;
        ioPost([this, peer = pidOf(target), data = encode(f), id] { sendTo(peer, data, id); });
        auto r = waitFor(me, call, timeoutMs);
        if (!r) {
            std::lock_guard lk(mu);
            calls.erase(id);
        }
        return r;
    }

    bool post(TargetId target, const Message &m)
    {
        if (target <= 0)
            return false;
        if (pidOf(target) == pid) {
            const auto t = findTarget(target);
            return t && postLocal(t, m);
        }
        if (!processAlive(pidOf(target)) || !ensureIo())
            return false;
        ioPost([this, peer = pidOf(target), data = encode(frameOf(Kind::Post, target, m))] {
            sendTo(peer, data, 0);
        });
        return true;
    }

    // When a thread ends, its queued work is refused and its targets go.
    void threadEnded(const std::shared_ptr<Mailbox> &mb)
    {
        std::deque<Task> dropped;
        QObject *waker = nullptr;
        {
            std::lock_guard lk(mb->m);
            mb->closed = true;
            for (auto &t : mb->sends)
                dropped.push_back(std::move(t));
            mb->sends.clear();
            mb->posts.clear();
            waker = mb->waker;
            mb->waker = nullptr;
        }
        for (auto &t : dropped)
            if (t.cancel)
                t.cancel();
        std::vector<TargetId> owned;
        {
            std::lock_guard lk(mu);
            for (auto &[id, t] : targets)
                if (t->owner == mb)
                    owned.push_back(id);
        }
        for (TargetId id : owned)
            remove(id);
        delete waker;
    }
};

namespace {

std::atomic<Bus::Impl *> g_impl{nullptr};

struct ThreadMailbox {
    std::shared_ptr<Mailbox> mb;
    ~ThreadMailbox()
    {
        if (!mb)
            return;
        if (Bus::Impl *impl = g_impl.load(); impl && impl->pid == ::getpid()) {
            impl->threadEnded(mb);
        } else {
            std::lock_guard lk(mb->m);
            mb->closed = true;
        }
    }
};

thread_local ThreadMailbox t_mailbox;

std::shared_ptr<Mailbox> currentMailbox()
{
    if (!t_mailbox.mb)
        t_mailbox.mb = std::make_shared<Mailbox>();
    return t_mailbox.mb;
}

void shutdownAtExit()
{
    if (Bus::Impl *impl = g_impl.load(); impl && impl->pid == ::getpid())
        impl->shutdown();
}

uint32_t hashMessageName(std::string_view lower)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : lower) {
        h ^= c;
        h *= 16777619u;
    }
    return kFirstRegisteredMessage + h % 0x4000;
}

} // namespace

Bus::Bus(Impl *impl) : d(impl) {}

Bus::~Bus()
{
    d->shutdown();
    delete d;
}

TargetId Bus::registerTarget(const std::string &className, const std::string &title,
                             Handler handler, Affinity affinity)
{
    if (!handler)
        return 0;
    return registerTarget(
        className, title,
        ReplyHandler([h = std::move(handler)](const Message &m, Reply &) { return h(m); }),
        affinity);
}

TargetId Bus::registerTarget(const std::string &className, const std::string &title,
                             ReplyHandler handler, Affinity affinity)
{
    if (!handler)
        return 0;
    return d->add(className, title, std::move(handler), affinity);
}

void Bus::unregisterTarget(TargetId id) { d->remove(id); }

bool Bus::setTitle(TargetId id, const std::string &title)
{
    {
        std::lock_guard lk(d->mu);
        auto it = d->targets.find(id);
        if (it == d->targets.end())
            return false;
        it->second->title = title;
    }
    d->writeTargetsFile();
    return true;
}

TargetId Bus::findWindow(std::string_view className, std::string_view title)
{
    auto matches = [&](std::string_view cls, std::string_view name) {
        return (className.empty() || base::equalsNoCase(cls, className)) &&
               (title.empty() || base::equalsNoCase(name, title));
    };
    {
        // Own targets first, in registration order.
        std::lock_guard lk(d->mu);
        for (const auto &[id, t] : d->targets)
            if (matches(t->className, t->title))
                return id;
    }
    // The table lives as long as this pointer: another thread may replace
    // the shared one while the loop walks it.
    const auto others = d->peers();
    for (const auto &[p, list] : *others)
        for (const auto &t : list)
            if (matches(t.className, t.title))
                return t.id;
    return 0;
}

std::vector<TargetInfo> Bus::enumTargets()
{
    std::vector<TargetInfo> all = d->ownTargets();
    const auto others = d->peers(); // keeps the table alive for the loop
    for (const auto &[p, list] : *others)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

bool Bus::isTarget(TargetId id)
{
    if (id <= 0)
        return false;
    if (pidOf(id) == d->pid)
        return d->findTarget(id) != nullptr;
    const auto all = d->peers();
    auto it = all->find(pidOf(id));
    return it != all->end() && std::any_of(it->second.begin(), it->second.end(),
                                           [&](const TargetInfo &t) { return t.id == id; });
}

std::optional<int64_t> Bus::sendMessage(TargetId target, const Message &message, int timeoutMs)
{
    auto r = d->send(target, message, timeoutMs);
    if (!r)
        return std::nullopt;
    return r->result;
}

std::optional<Reply> Bus::sendMessageReply(TargetId target, const Message &message, int timeoutMs)
{
    return d->send(target, message, timeoutMs);
}

bool Bus::postMessage(TargetId target, const Message &message) { return d->post(target, message); }

int Bus::broadcast(const Message &message)
{
    int n = 0;
    for (const auto &t : d->localTargets())
        if (!isInternal(t->className))
            n += d->postLocal(t, message) ? 1 : 0;
    const auto others = d->peers();
    if (others->empty() || !d->ensureIo())
        return n;
    const std::string data = encode(frameOf(Kind::Broadcast, 0, message));
    for (const auto &[p, list] : *others) {
        const auto windows = std::count_if(
            list.begin(), list.end(), [](const TargetInfo &t) { return !isInternal(t.className); });
        if (windows == 0)
            continue;
        d->ioPost([this, peer = p, data] { d->sendTo(peer, data, 0); });
        n += int(windows);
    }
    return n;
}

int Bus::broadcastSend(const Message &message, int timeoutMs)
{
    int n = 0;
    for (const auto &t : enumTargets())
        if (!isInternal(t.className))
            n += d->send(t.id, message, timeoutMs) ? 1 : 0;
    return n;
}

uint32_t Bus::registerWindowMessage(std::string_view name)
{
    if (name.empty())
        return 0;
    const std::string lower = base::lower(name);
    std::lock_guard lk(d->msgMu);
    if (auto it = d->messages.find(lower); it != d->messages.end())
        return it->second;
    uint32_t number = hashMessageName(lower);
    if (!d->dir.empty()) {
        // One table per instance, under a file lock: the first process to
        // register a name fixes its number; a name whose hashed number is
        // taken gets the next free one.
        const std::string path = d->dir + "/" + d->instance + ".messages";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            const std::string content = detail::readAll(fd);
            std::map<uint32_t, std::string> used;
            bool known = false;
            size_t pos = 0;
            while (pos < content.size()) {
                size_t end = content.find('\n', pos);
                if (end == std::string::npos)
                    end = content.size();
                const std::string line = content.substr(pos, end - pos);
                pos = end + 1;
                const size_t sp = line.find(' ');
                if (sp == std::string::npos)
                    continue;
                const uint32_t n = uint32_t(std::strtoul(line.c_str(), nullptr, 10));
                const std::string entry = line.substr(sp + 1);
                used[n] = entry;
                if (entry == lower) {
                    number = n;
                    known = true;
                }
            }
            if (!known) {
                for (int i = 0; i < 0x4000 && used.count(number); ++i)
                    number = number == 0xFFFF ? kFirstRegisteredMessage : number + 1;
                const std::string line = std::to_string(number) + " " + lower + "\n";
                ::lseek(fd, 0, SEEK_END);
                writeAll(fd, line);
            }
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    }
    d->messages.emplace(lower, number);
    return number;
}

int Bus::processMessages(int maxMs)
{
    const auto mb = currentMailbox();
    {
        std::unique_lock lk(mb->m);
        if (mb->sends.empty() && mb->posts.empty() && maxMs > 0) {
            mb->cv.wait_for(lk, std::chrono::milliseconds(maxMs),
                            [&] { return !mb->sends.empty() || !mb->posts.empty(); });
        }
    }
    size_t queued;
    {
        std::lock_guard lk(mb->m);
        queued = mb->sends.size() + mb->posts.size();
    }
    return runQueued(mb, queued, true);
}

std::string Bus::runtimeDir() const { return d->dir; }

std::string Bus::instanceName() const { return d->instance; }

Bus &bus()
{
    static std::mutex m;
    static Bus *instance = nullptr;
    std::lock_guard lk(m);
    // A child made by fork() has none of its parent's threads: it starts a
    // bus of its own (the parent's stays untouched).
    if (!instance || instance->d->pid != currentPid()) {
        static bool registered = false;
        auto *impl = new Bus::Impl;
        instance = new Bus(impl);
        g_impl.store(impl);
        if (!registered) {
            std::atexit(shutdownAtExit);
            registered = true;
        }
    }
    return *instance;
}

} // namespace platform
