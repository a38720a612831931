// Connections of the message bus: connecting to a peer's endpoint, writing
// what is queued for it, reading and dispatching whole frames, and answering
// or failing the sends that wait on a connection.
#include "platform/busimpl.h"

#include <QtCore/QtGlobal>

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

using namespace detail;

Bus::Impl::Conn *Bus::Impl::findConn(uint64_t id)
{
    auto it = conns.find(id);
    return it == conns.end() ? nullptr : it->second.get();
}

void Bus::Impl::closeConn(Conn *c)
{
    const uint64_t id = c->id;
    ::close(c->fd);
    inProgress -= c->in.size();
    if (!c->peer) { // accepted
        if (auto it = accepted.find(c->from); it != accepted.end() && --it->second == 0)
            accepted.erase(it);
        --acceptedTotal;
    }
    acceptPausedUntil.reset(); // a descriptor is free again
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
bool Bus::Impl::tryConnect(Conn *c)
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
        return SteadyClock::now() < c->connectDeadline;
    }
    return false;
}

Bus::Impl::Conn *Bus::Impl::outgoingConn(pid_t peer)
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
    c->connectDeadline = SteadyClock::now() + std::chrono::milliseconds(kConnectRetryMs);
    conns.emplace(c->id, std::move(owned));
    outgoing[peer] = c->id;
    if (!tryConnect(c)) {
        closeConn(c);
        return nullptr;
    }
    return c;
}

void Bus::Impl::retryConnects()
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
bool Bus::Impl::flush(Conn *c)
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
bool Bus::Impl::readFrom(Conn *c)
{
    const uint64_t id = c->id;
    char buf[65536];
    // Whole frames are handled as they come, so that `in` holds at most the
    // frame in progress; a connection that sends without pause yields to
    // the others (and to the replies queued meanwhile) after kReadPerTurn.
    for (size_t taken = 0; taken < kReadPerTurn;) {
        const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
        if (n > 0) {
            c->in.append(buf, size_t(n));
            inProgress += size_t(n);
            taken += size_t(n);
            // A first frame on its way (a large one takes a while) has
            // more time as long as its bytes keep coming, up to its limit.
            if (c->firstFrameDue)
                c->firstFrameDue = std::min(
                    SteadyClock::now() + std::chrono::milliseconds(kFirstFrameMs),
                    c->firstFrameLimit);
            if (!dispatchFrames(c))
                return false;
            if (inProgress > kMaxFramesInProgress) {
                qWarning("bus: dropped a connection: frames in progress over %zu bytes",
                         kMaxFramesInProgress);
                closeConn(c);
                return false;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // End of stream or error: dispatch what is complete, then close.
        dispatchFrames(c);
        if (Conn *still = findConn(id))
            closeConn(still);
        return false;
    }
    return true;
}

bool Bus::Impl::dispatchFrames(Conn *c)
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
        c->firstFrameDue.reset();
        if (f.kind == Kind::Reply)
            c->calls.erase(f.call);
        deliver(id, std::move(f));
        c = findConn(id);
        if (!c)
            return false;
    }
    c->in.erase(0, pos);
    inProgress -= pos;
    return true;
}

// Runs on the I/O thread: a frame from connection `connId`.
void Bus::Impl::deliver(uint64_t connId, Frame &&f)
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
        completeCall(call, f.status != 0, Reply{f.lParam, std::move(f.text), std::move(f.bytes)});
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

void Bus::Impl::writeTo(uint64_t connId, const std::string &data)
{
    Conn *c = findConn(connId);
    if (!c)
        return;
    if (c->out.size() + data.size() > kMaxQueuedReplies) {
        qWarning("bus: dropped a connection that reads none of its replies");
        closeConn(c);
        return;
    }
    c->out += data;
    flush(c);
}

// On the I/O thread: queue a frame to a process.
void Bus::Impl::sendTo(pid_t peer, const std::string &data, uint64_t call)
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

void Bus::Impl::failCall(uint64_t id)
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

} // namespace platform
