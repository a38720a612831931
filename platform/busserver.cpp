// The message bus's endpoint and I/O thread: the listening socket in the
// runtime folder, the poll loop that serves the endpoint and every connection,
// the accept loop, and the end of the process (posts still delivered).
#include "platform/busimpl.h"

#include "platform/internal.h"
#include "platform/sharedmap.h"

#include <QtCore/QtGlobal>

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

using namespace detail;

Bus::Impl::Impl()
{
    dir = platform::runtimeDir();
    instance = platform::instanceName();
    if (!dir.empty()) {
        sockPath = dir + "/" + instance + "-" + std::to_string(pid) + ".sock";
        targetsPath = dir + "/" + instance + "-" + std::to_string(pid) + ".targets";
    }
}

bool Bus::Impl::ensureIo()
{
    std::lock_guard lk(mu);
    return ensureIoLocked();
}

bool Bus::Impl::ensureIoLocked()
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

bool Bus::Impl::ensureEndpoint()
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

void Bus::Impl::wakeIo()
{
    if (wakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
}

void Bus::Impl::ioPost(std::function<void()> fn)
{
    {
        std::lock_guard lk(ioMu);
        ioQueue.push_back(std::move(fn));
    }
    wakeIo();
}

void Bus::Impl::shutdown()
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

void Bus::Impl::ioLoop()
{
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    while (!stopping) {
        fds.clear();
        ids.clear();
        fds.push_back({wakeFd, POLLIN, 0});
        if (acceptPausedUntil && SteadyClock::now() >= *acceptPausedUntil)
            acceptPausedUntil.reset();
        const int lfd = acceptPausedUntil ? -1 : listenFd.load();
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
        int timeoutMs = retrying ? 5 : -1;
        if (const int silentMs = closeSilentConnections(); silentMs >= 0)
            timeoutMs = timeoutMs < 0 ? silentMs : std::min(timeoutMs, silentMs);
        if (acceptPausedUntil) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*acceptPausedUntil -
                                                                           SteadyClock::now());
            timeoutMs = int(std::clamp<int64_t>(left.count(), 1, kAcceptPauseMs));
        }
        const int rc = ::poll(fds.data(), fds.size(), timeoutMs);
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
void Bus::Impl::finishWrites()
{
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lk(ioMu);
        work.swap(ioQueue);
    }
    for (auto &fn : work)
        fn();
    const auto deadline = SteadyClock::now() + std::chrono::seconds(1);
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    while (SteadyClock::now() < deadline) {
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

int Bus::Impl::closeSilentConnections()
{
    const auto now = SteadyClock::now();
    std::vector<uint64_t> late;
    std::optional<SteadyClock::time_point> next;
    for (const auto &[id, c] : conns) {
        if (!c->firstFrameDue)
            continue;
        if (now >= *c->firstFrameDue)
            late.push_back(id);
        else if (!next || *c->firstFrameDue < *next)
            next = c->firstFrameDue;
    }
    for (const uint64_t id : late)
        if (Conn *c = findConn(id))
            closeConn(c);
    if (!late.empty() && quietRefusals())
        qWarning("bus: closed %zu connection(s) that sent nothing within %d ms", late.size(),
                 kFirstFrameMs);
    if (!next)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    return int(std::clamp<int64_t>(left.count(), 1, kFirstFrameMs));
}

// True at most once a second: refusals that go on are logged once, not once
// per connection.
bool Bus::Impl::quietRefusals()
{
    const auto now = SteadyClock::now();
    if (lastRefusalLog && now - *lastRefusalLog < std::chrono::seconds(1))
        return false;
    lastRefusalLog = now;
    return true;
}

void Bus::Impl::acceptAll(int lfd)
{
    for (;;) {
        const int fd = ::accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors the waiting connection stays, and the
            // endpoint would be ready again at once: accept nothing until a
            // descriptor is likely free again.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (quietRefusals())
                    qWarning("bus: accepting paused: %s", std::strerror(errno));
                acceptPausedUntil = SteadyClock::now() + std::chrono::milliseconds(kAcceptPauseMs);
            }
            return;
        }
        // The folder is closed to others, but a socket may be reached by
        // other means (an inherited descriptor, a changed folder mode):
        // a peer of another user is refused before reading anything.
        if (!peerIsUs(fd)) {
            qWarning("bus: refused a connection from another user");
            ::close(fd);
            continue;
        }
        const pid_t from = peerPid(fd);
        const auto held = accepted.find(from);
        const size_t fromCount = held == accepted.end() ? 0 : held->second;
        if (acceptedTotal >= kMaxAccepted || fromCount >= kMaxAcceptedPerPeer) {
            if (quietRefusals())
                qWarning("bus: refused connections beyond %zu open (%zu from process %d)",
                         acceptedTotal, fromCount, int(from));
            ::close(fd);
            continue;
        }
        ++acceptedTotal;
        ++accepted[from];
        auto c = std::make_unique<Conn>();
        c->id = nextConn++;
        c->fd = fd;
        c->from = from;
        c->firstFrameDue = SteadyClock::now() + std::chrono::milliseconds(kFirstFrameMs);
        c->firstFrameLimit = SteadyClock::now() + std::chrono::milliseconds(kFirstFrameLimitMs);
        conns.emplace(c->id, std::move(c));
    }
}

} // namespace platform
