#pragma once
// The inside of the message bus, shared by its sources: Bus::Impl and the
// records it keeps. bus.cpp holds the targets of this process and the sends
// and posts between them and to other processes; busserver.cpp the endpoint,
// the I/O thread and its accept loop; busconnections.cpp the connections with
// their frames in and out; buspeers.cpp the peers (who they are, their
// targets files and the table of their targets); busframes.cpp and
// busqueues.cpp the frames on the sockets and the per-thread queues.
//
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
#include "base/paths.h"
#include "platform/bus.h"
#include "platform/busframes.h"
#include "platform/busqueues.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace detail {

using SteadyClock = std::chrono::steady_clock;

// A peer that reads nothing loses posts beyond this much queued data; a
// connection whose peer reads none of its replies is closed beyond it.
constexpr size_t kMaxQueuedPosts = size_t(16) << 20;
constexpr size_t kMaxQueuedReplies = size_t(16) << 20;
// Bytes of frames not yet complete, over all connections: a connection that
// takes the total beyond it is closed (one frame of the largest size fits).
constexpr size_t kMaxFramesInProgress = 2 * kMaxFrame;
// Connections accepted and open at once: in all, and from one process.
constexpr size_t kMaxAccepted = 512;
constexpr size_t kMaxAcceptedPerPeer = 16;
// An accepted connection that has sent nothing for this time before its
// first whole frame is closed: every peer sends its frame as soon as it has
// connected, and a silent one would only hold a place.
constexpr int kFirstFrameMs = 3000;
// Bytes that keep coming give a first frame more time, but not beyond this
// time after the connection was accepted: a peer that trickles a byte now
// and then would otherwise hold its place for ever. (A frame of the largest
// size takes well under a second on a local socket.)
constexpr int kFirstFrameLimitMs = 20000;
// Out of descriptors, the endpoint accepts nothing until a connection closes
// or this time passed.
constexpr int kAcceptPauseMs = 100;
// Bytes read from one connection before the I/O thread turns to the others.
constexpr size_t kReadPerTurn = size_t(1) << 20;
constexpr int kConnectRetryMs = 3000;

// Targets of the bus's own services (DDE conversations, mailslots) have a
// class beginning with '#': they are no windows and get no broadcasts.
inline bool isInternal(std::string_view className)
{
    return !className.empty() && className[0] == '#';
}

inline pid_t pidOf(TargetId id) { return pid_t(id >> 32); }

inline bool processAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The pid of this process without a system call (renewed in the child of
// every fork()).
pid_t currentPid();

// Start time of a process in clock ticks since boot; tells a process from a
// later one with the same pid.
uint64_t processStart(pid_t pid);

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

} // namespace detail

struct Bus::Impl {
    const pid_t pid = ::getpid();
    std::string dir; // runtime folder; empty when unusable
    std::string instance;
    std::string sockPath;
    std::string targetsPath;

    std::mutex mu; // targets, calls, endpoint state
    std::condition_variable idle;
    std::map<TargetId, std::shared_ptr<detail::Target>> targets;
    uint32_t nextLocal = 1;
    std::map<uint64_t, std::shared_ptr<detail::PendingCall>> calls;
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
        detail::SteadyClock::time_point connectDeadline;
        std::string in;
        std::string out;
        std::set<uint64_t> calls; // sends awaiting their reply on this connection
        pid_t from = 0;           // accepted connections: the connecting process
        // Accepted connections until their first whole frame: the time it
        // must have come by.
        std::optional<detail::SteadyClock::time_point> firstFrameDue;
        detail::SteadyClock::time_point firstFrameLimit; // the latest it may be due
    };
    // Owned by the I/O thread.
    std::map<uint64_t, std::unique_ptr<Conn>> conns;
    std::map<pid_t, uint64_t> outgoing;
    uint64_t nextConn = 1;
    size_t inProgress = 0;            // bytes in the connections' `in`
    std::map<pid_t, size_t> accepted; // open accepted connections by process
    size_t acceptedTotal = 0;
    std::optional<detail::SteadyClock::time_point> lastRefusalLog;
    std::optional<detail::SteadyClock::time_point> acceptPausedUntil;

    std::mutex peerMu;
    std::map<std::string, detail::PeerFile> peerCache;
    // The peer table of the last scan and the runtime folder's state then
    // (see peers()); no stamp: no table.
    std::optional<base::FolderStamp> tableStamp;
    std::shared_ptr<const detail::PeerTable> peerTable =
        std::make_shared<const detail::PeerTable>();
    // The instance's generation count (I.generation) as the last scan began;
    // nullopt: no table.
    std::optional<uint64_t> tableGeneration;

    // The mapped generation count; null when the file cannot be mapped (the
    // folder's stamp then tells whether the table holds).
    std::once_flag generationOnce;
    uint64_t *generation = nullptr;

    std::mutex msgMu;
    std::map<std::string, uint32_t> messages;

    // -- endpoint, I/O thread, accept loop (busserver.cpp) --

    Impl();
    bool ensureIo();
    bool ensureIoLocked();
    bool ensureEndpoint();
    void wakeIo();
    void ioPost(std::function<void()> fn);
    void shutdown();
    void ioLoop();
    void finishWrites();
    void acceptAll(int lfd);
    // Closes the accepted connections whose first frame is overdue; the
    // milliseconds until the next one is due (-1: none waits).
    int closeSilentConnections();
    bool quietRefusals();

    // -- connections, their frames in and out (busconnections.cpp) --

    Conn *findConn(uint64_t id);
    void closeConn(Conn *c);
    bool tryConnect(Conn *c);
    Conn *outgoingConn(pid_t peer);
    void retryConnects();
    bool flush(Conn *c);
    bool readFrom(Conn *c);
    bool dispatchFrames(Conn *c);
    void deliver(uint64_t connId, detail::Frame &&f);
    void writeTo(uint64_t connId, const std::string &data);
    void sendTo(pid_t peer, const std::string &data, uint64_t call);
    void failCall(uint64_t id);

    // -- peers: their identity, targets files and the peer table (buspeers.cpp) --

    static bool peerIsUs(int fd);
    static pid_t peerPid(int fd);
    void writeTargetsFile();
    void removeStale(const std::string &base);
    uint64_t *generationCount();
    void countGeneration();
    std::shared_ptr<const detail::PeerTable> peers();
    std::map<pid_t, std::vector<TargetInfo>> scanPeers();
    bool parsePeerFile(const std::string &path, pid_t p, std::vector<TargetInfo> &out);
    std::vector<TargetInfo> ownTargets();

    // -- targets and sends of this process (bus.cpp) --

    std::shared_ptr<detail::Target> findTarget(TargetId id);
    std::vector<std::shared_ptr<detail::Target>> localTargets();
    bool invoke(const std::shared_ptr<detail::Target> &t, const Message &m, Reply &r);
    bool postLocal(const std::shared_ptr<detail::Target> &t, const Message &m);
    TargetId add(const std::string &cls, const std::string &title, ReplyHandler handler,
                 Affinity affinity);
    void remove(TargetId id);
    std::optional<Reply> waitFor(const std::shared_ptr<detail::Mailbox> &me,
                                 const std::shared_ptr<detail::PendingCall> &call, int timeoutMs);
    std::optional<Reply> send(TargetId target, const Message &m, int timeoutMs);
    bool post(TargetId target, const Message &m);
    void threadEnded(const std::shared_ptr<detail::Mailbox> &mb);
};

} // namespace platform
