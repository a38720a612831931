// The bus between real processes: sends answered within their time-out, no
// dead-lock between two processes sending to each other, posts in order,
// registered names, and peers of another user refused.
#include "bus_peer.h"

#include "platform/bus.h"
#include "testsupport/children.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;
using namespace bustest;
using Clock = std::chrono::steady_clock;

namespace {

int64_t elapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

struct Peer {
    int pid = -1;
    TargetId target = 0;
    ~Peer()
    {
        if (pid > 0) {
            if (target) {
                Message quit;
                quit.msg = kQuit;
                bus().postMessage(target, quit);
            }
            waitPeer(pid, 5000);
        }
    }
};

// Starts a peer that echoes under the window name `name` and waits until its
// target is registered; answers whether both happened.
bool startEchoPeer(Peer &peer, const std::string &name)
{
    peer.pid = startPeer({"echo", name});
    if (peer.pid <= 0)
        return false;
    peer.target = waitForTarget("TBusPeer", name);
    return peer.target != 0;
}

// A frame as the endpoint reads it: length, then the fields.
std::string wireFrame(uint8_t kind, uint64_t call, TargetId target, uint32_t msg,
                      const std::string &text = {})
{
    std::string frame;
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            frame.push_back(char(uint8_t(v >> (8 * i))));
    };
    put(kind, 1), put(call, 8), put(uint64_t(target), 8), put(msg, 4), put(0, 8), put(0, 8),
        put(0, 1);
    put(text.size(), 4);
    frame += text;
    put(0, 4);
    std::string wire;
    for (int i = 0; i < 4; ++i)
        wire.push_back(char(uint8_t(frame.size() >> (8 * i))));
    return wire + frame;
}

std::string endpointPath()
{
    return bus().runtimeDir() + "/" + bus().instanceName() + "-" + std::to_string(::getpid()) +
           ".sock";
}

int connectRaw(const std::string &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

} // namespace

// Whatever a peer writes, the endpoint drops the connection on a frame it
// cannot read and goes on serving everyone else.
TEST(BusProcess, MalformedFramesCloseOnlyTheirConnection)
{
    quma::test::ChildProcesses children;
    std::atomic<int> handled{0};
    const TargetId own =
        bus().registerTarget("TBusPeer", "robust", Handler([&](const Message &m) -> int64_t {
                                 ++handled;
                                 return int64_t(m.text.size());
                             }));
    ASSERT_NE(own, 0);
    const std::string good = wireFrame(1, 5, own, kEcho, "four");
    struct Case {
        const char *what;
        std::string wire;
    } cases[] = {
        {.what = "huge length", .wire = std::string("\xff\xff\xff\xff", 4) + good},
        {.what = "unknown kind", .wire = wireFrame(9, 1, own, kEcho) + good},
        {.what = "length beyond its fields", .wire = std::string("\x02\0\0\0\x01\0", 6) + good},
    };
    for (const auto &c : cases) {
        std::atomic<ssize_t> got{-2};
        std::thread client([&] {
            const int fd = connectRaw(endpointPath());
            if (fd < 0)
                return;
            ::send(fd, c.wire.data(), c.wire.size(), MSG_NOSIGNAL);
            char buf[256];
            got = ::recv(fd, buf, sizeof buf, 0);
            ::close(fd);
        });
        while (got == -2)
            bus().processMessages(5);
        client.join();
        EXPECT_EQ(got.load(), 0) << c.what << ": the connection should have been closed unanswered";
    }
    EXPECT_EQ(handled.load(), 0);

    // A well-formed send on a fresh connection is answered.
    std::string reply;
    std::atomic<bool> done{false};
    std::thread client([&] {
        const int fd = connectRaw(endpointPath());
        if (fd >= 0) {
            ::send(fd, good.data(), good.size(), MSG_NOSIGNAL);
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                reply.assign(buf, size_t(n));
            ::close(fd);
        }
        done = true;
    });
    while (!done)
        bus().processMessages(5);
    client.join();
    EXPECT_EQ(handled.load(), 1);
    // Reply frame of 46 bytes after its length: kind 4, call 5, the result
    // (4, the text's length) in lParam at 29, status 1 at 37.
    ASSERT_EQ(reply.size(), 4u + 46u);
    EXPECT_EQ(reply[4], 4);
    EXPECT_EQ(reply[4 + 1], 5);
    EXPECT_EQ(reply[4 + 29], 4);
    EXPECT_EQ(reply[4 + 37], 1);
    bus().unregisterTarget(own);
}

TEST(BusProcess, SendIsAnsweredWithinTimeOutAndLateRepliesAreDropped)
{
    quma::test::ChildProcesses children;
    Peer peer;
    ASSERT_TRUE(startEchoPeer(peer, "answering"));

    Message m;
    m.msg = kEcho;
    m.wParam = 21;
    m.text = "hello";
    const auto start = Clock::now();
    const auto r = bus().sendMessageReply(peer.target, m, 20000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, 42);
    EXPECT_EQ(r->text, "echo:hello");
    EXPECT_LT(elapsedMs(start), 20000);

    // A handler that takes 6 s, far longer than the time-out of 50 ms: the
    // send gives up in time (well before the handler's end, a margin a loaded
    // machine keeps), and the handler's late answer is not taken for the
    // answer of the next send, which waits for the handler to end.
    Message slow;
    slow.msg = kSlow;
    slow.wParam = 6000;
    const auto slowStart = Clock::now();
    EXPECT_FALSE(bus().sendMessage(peer.target, slow, 50));
    EXPECT_LT(elapsedMs(slowStart), 3000);
    m.wParam = 5;
    EXPECT_EQ(bus().sendMessage(peer.target, m, 30000), std::optional<int64_t>(10));
}

TEST(BusProcess, TargetOfEndedProcessIsGone)
{
    quma::test::ChildProcesses children;
    const int pid = startPeer({"echo", "shortlived"});
    ASSERT_GT(pid, 0);
    const TargetId target = waitForTarget("TBusPeer", "shortlived");
    ASSERT_NE(target, 0);
    EXPECT_TRUE(bus().isTarget(target));
    Message quit;
    quit.msg = kQuit;
    EXPECT_TRUE(bus().postMessage(target, quit));
    EXPECT_EQ(waitPeer(pid), std::optional<int>(0));

    EXPECT_FALSE(bus().isTarget(target));
    EXPECT_EQ(bus().findWindow("TBusPeer", "shortlived"), 0);
    // The send fails at once: it does not wait out its time-out (the bound
    // is half of it, a margin that a loaded machine keeps).
    const auto start = Clock::now();
    Message m;
    m.msg = kEcho;
    EXPECT_FALSE(bus().sendMessage(target, m, 30000));
    EXPECT_LT(elapsedMs(start), 15000);
}

TEST(BusProcess, TwoProcessesSendingToEachOtherDoNotDeadlock)
{
    quma::test::ChildProcesses children;
    std::atomic<int> served{0};
    const TargetId own =
        bus().registerTarget("TBusPeer", "left", Handler([&](const Message &m) -> int64_t {
                                 ++served;
                                 return m.msg == kEcho ? m.wParam * 2 : 0;
                             }));
    ASSERT_NE(own, 0);
    Peer peer;
    peer.pid = startPeer({"pingpong", "right", "left", "40"});
    ASSERT_GT(peer.pid, 0);
    peer.target = waitForTarget("TBusPeer", "right");
    ASSERT_NE(peer.target, 0);

    for (int i = 0; i < 40; ++i) {
        Message m;
        m.msg = kEcho;
        m.wParam = i;
        ASSERT_EQ(bus().sendMessage(peer.target, m, 5000), std::optional<int64_t>(2 * i))
            << "send " << i;
    }
    Message quit;
    quit.msg = kQuit;
    bus().postMessage(peer.target, quit);
    const int pid = peer.pid;
    peer.pid = -1;
    EXPECT_EQ(waitPeer(pid), std::optional<int>(0));
    EXPECT_EQ(served.load(), 40);
    bus().unregisterTarget(own);
}

TEST(BusProcess, PostsArriveInOrder)
{
    quma::test::ChildProcesses children;
    std::vector<int64_t> got;
    bool textsMatch = true;
    const TargetId own =
        bus().registerTarget("TBusPeer", "sink", Handler([&](const Message &m) -> int64_t {
                                 if (m.msg == kOrdered) {
                                     got.push_back(m.wParam);
                                     textsMatch = textsMatch && m.text == std::to_string(m.wParam);
                                 }
                                 return 0;
                             }));
    ASSERT_NE(own, 0);
    constexpr int kCount = 300;
    const int pid = startPeer({"post", std::to_string(own), std::to_string(kCount)});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitPeer(pid), std::optional<int>(0));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (got.size() < kCount && Clock::now() < deadline)
        bus().processMessages(20);
    ASSERT_EQ(got.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(got[i], i);
    EXPECT_TRUE(textsMatch);
    bus().unregisterTarget(own);
}

TEST(BusProcess, RegisteredNamesHaveOneNumberInEveryProcess)
{
    quma::test::ChildProcesses children;
    const uint32_t here = bus().registerWindowMessage("QUMA_TEST_SHARED_NAME");
    const auto there = runPeerOutput({"regmsg", "quma_test_shared_name"});
    ASSERT_TRUE(there);
    EXPECT_EQ(std::stoul(*there), here);
    // A name registered first by another process gets its number here too.
    const auto first = runPeerOutput({"regmsg", "Only_Registered_There"});
    ASSERT_TRUE(first);
    EXPECT_EQ(bus().registerWindowMessage("ONLY_REGISTERED_THERE"), std::stoul(*first));
}

TEST(BusProcess, BroadcastReachesOtherProcesses)
{
    quma::test::ChildProcesses children;
    Peer peer;
    ASSERT_TRUE(startEchoPeer(peer, "listener"));
    Message quit;
    quit.msg = kQuit;
    EXPECT_GE(bus().broadcast(quit), 1);
    const int pid = peer.pid;
    peer.pid = -1;
    EXPECT_EQ(waitPeer(pid), std::optional<int>(0)); // it ended on the broadcast
}

// The table of the peers' targets is kept between look-ups: a peer that
// registers after it was made is found at the first look-up once it answers,
// and one that ended is gone at once.
TEST(BusProcess, KeptPeerTableFollowsPeersThatComeAndGo)
{
    quma::test::ChildProcesses children;
    Peer first;
    ASSERT_TRUE(startEchoPeer(first, "table-first"));
    EXPECT_EQ(bus().findWindow("TBusPeer", "table-second"), 0);

    Peer second;
    second.pid = startPeer({"echo", "table-second"});
    ASSERT_GT(second.pid, 0);
    // Its first target: answered only once registered (the handler runs on
    // the peer's thread after registration).
    const TargetId expected = (TargetId(second.pid) << 32) | 1;
    Message m;
    m.msg = kEcho;
    m.wParam = 21;
    std::optional<int64_t> answer;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!answer && Clock::now() < deadline)
        answer = bus().sendMessage(expected, m, 1000);
    ASSERT_EQ(answer, std::optional<int64_t>(42));
    EXPECT_EQ(bus().findWindow("TBusPeer", "table-second"), expected);
    EXPECT_TRUE(bus().isTarget(expected));
    EXPECT_EQ(bus().findWindow("TBusPeer", "table-first"), first.target);

    Message quit;
    quit.msg = kQuit;
    EXPECT_TRUE(bus().postMessage(expected, quit));
    const int pid = second.pid;
    second.pid = -1;
    EXPECT_EQ(waitPeer(pid), std::optional<int>(0));
    EXPECT_EQ(bus().findWindow("TBusPeer", "table-second"), 0);
    EXPECT_EQ(bus().findWindow("TBusPeer", "table-first"), first.target);
}

// Sends a whole buffer; false when the connection refused it.
bool sendAll(int fd, const std::string &data)
{
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// True when the endpoint closed the connection (end of stream or reset)
// before anything more arrived within the socket's time-out.
bool closedByEndpoint(int fd)
{
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
}

// A peer that sends and never reads its replies: once its unread replies
// pass the bound, the endpoint drops the connection instead of keeping them
// (the peer's next write then fails).
TEST(BusProcess, PeerThatReadsNoneOfItsRepliesIsDropped)
{
    const std::string big(size_t(1) << 20, 'r');
    const TargetId own = bus().registerTarget(
        "TBusPeer", "talkative", ReplyHandler([&](const Message &, Reply &r) -> int64_t {
            r.text = big;
            return 1;
        }),
        Affinity::AnyThread);
    ASSERT_NE(own, 0);
    const int fd = connectRaw(endpointPath());
    ASSERT_GE(fd, 0);
    std::string sends; // 40 MiB of replies
    for (int i = 0; i < 40; ++i)
        sends += wireFrame(1, uint64_t(i + 1), own, kEcho);
    ASSERT_TRUE(sendAll(fd, sends));
    const std::string post = wireFrame(2, 0, own, kEcho);
    bool dropped = false;
    // The endpoint makes 40 replies of 1 MiB: slow under the sanitizers and
    // on a loaded machine, so the wait is only a bound against a hang.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int posts = 0;
    while (!dropped && Clock::now() < deadline) {
        dropped = !sendAll(fd, post);
        ++posts;
        bus().processMessages(10);
    }
    EXPECT_TRUE(dropped) << "still connected after 60 s and " << posts << " posts";
    ::close(fd);
    bus().unregisterTarget(own);
}

// Frames announced but not finished hold memory until they are: beyond a
// total over all connections, the connection that goes on is dropped, and
// the endpoint serves other peers as before.
TEST(BusProcess, UnfinishedFramesAreBoundedInTotal)
{
    const TargetId own = bus().registerTarget(
        "TBusPeer", "patient", Handler([](const Message &) -> int64_t { return 5; }),
        Affinity::AnyThread);
    ASSERT_NE(own, 0);
    const size_t announced = size_t(60) << 20; // under the largest frame
    std::string head;
    for (int i = 0; i < 4; ++i)
        head.push_back(char(uint8_t(announced >> (8 * i))));
    const std::string chunk(size_t(1) << 20, '\0');
    std::vector<int> fds;
    bool refused = false;
    for (int c = 0; c < 3 && !refused; ++c) {
        const int fd = connectRaw(endpointPath());
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        refused = !sendAll(fd, head);
        for (int k = 0; k < 50 && !refused; ++k) // 50 of the 60 MiB
            refused = !sendAll(fd, chunk);
    }
    EXPECT_TRUE(refused || closedByEndpoint(fds.back()));
    EXPECT_EQ(fds.size(), 3u);
    for (int fd : fds)
        ::close(fd);
    const int fd = connectRaw(endpointPath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, wireFrame(1, 9, own, kEcho)));
    char reply[64];
    EXPECT_GT(::recv(fd, reply, sizeof reply, 0), 0);
    ::close(fd);
    bus().unregisterTarget(own);
}

// One process may hold only so many connections to an endpoint at once; the
// ones beyond are closed at once, the others served.
TEST(BusProcess, ConnectionsFromOneProcessAreBounded)
{
    const TargetId own = bus().registerTarget(
        "TBusPeer", "crowded", Handler([](const Message &) -> int64_t { return 3; }),
        Affinity::AnyThread);
    ASSERT_NE(own, 0);
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectRaw(endpointPath());
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
    }
    int served = 0, refused = 0;
    for (int fd : fds) {
        char reply[64];
        if (sendAll(fd, wireFrame(1, 1, own, kEcho)) && ::recv(fd, reply, sizeof reply, 0) > 0)
            ++served;
        else
            ++refused;
    }
    EXPECT_GT(served, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(served + refused, 40);
    for (int fd : fds)
        ::close(fd);
    // Once the endpoint has seen them closed, the process is served again.
    bool servedAgain = false;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!servedAgain && Clock::now() < deadline) {
        const int fd = connectRaw(endpointPath());
        char reply[64];
        servedAgain = sendAll(fd, wireFrame(1, 2, own, kEcho)) &&
                      ::recv(fd, reply, sizeof reply, 0) > 0;
        ::close(fd);
        bus().processMessages(10);
    }
    EXPECT_TRUE(servedAgain);
    bus().unregisterTarget(own);
}

// Connections that send nothing hold their places only a few seconds: the
// endpoint closes them, a connection that sent its frame stays open, and
// the places are free again for the same process.
TEST(BusProcess, SilentConnectionsAreClosedAndGiveTheirPlacesBack)
{
    const TargetId own = bus().registerTarget(
        "TBusPeer", "silence", Handler([](const Message &) -> int64_t { return 5; }),
        Affinity::AnyThread);
    ASSERT_NE(own, 0);
    char reply[64];
    const int talker = connectRaw(endpointPath());
    ASSERT_GE(talker, 0);
    ASSERT_TRUE(sendAll(talker, wireFrame(1, 1, own, kEcho)));
    ASSERT_GT(::recv(talker, reply, sizeof reply, 0), 0) << "the first send was not answered";
    // The rest of this process's share, silent.
    std::vector<int> silent;
    for (int i = 0; i < 15; ++i) {
        const int fd = connectRaw(endpointPath());
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    // Each recv waits at most 5 s (connectRaw); the endpoint closes them
    // after its few seconds.
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    for (int fd : silent) {
        bool closed = false;
        while (!closed && Clock::now() < deadline)
            closed = closedByEndpoint(fd);
        EXPECT_TRUE(closed) << "a silent connection was kept";
        ::close(fd);
    }
    // The talker, idle as long, is still served.
    EXPECT_TRUE(sendAll(talker, wireFrame(1, 2, own, kEcho)));
    EXPECT_GT(::recv(talker, reply, sizeof reply, 0), 0) << "the talker was closed";
    // The places are free: a full share of new connections is served.
    std::vector<int> again;
    for (int i = 0; i < 15; ++i)
        again.push_back(connectRaw(endpointPath()));
    int served = 0;
    for (int fd : again) {
        if (fd >= 0 && sendAll(fd, wireFrame(1, 3, own, kEcho)) &&
            ::recv(fd, reply, sizeof reply, 0) > 0)
            ++served;
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_EQ(served, 15);
    ::close(talker);
    bus().unregisterTarget(own);
}

// A first frame that trickles in, a byte now and then, gets more time while
// its bytes keep coming, but not for ever: the endpoint closes it once its
// limit after the accept has passed (20 s; the bound here is 60 s).
TEST(BusProcess, AFirstFrameThatTricklesInIsClosedAtItsLimit)
{
    const TargetId own = bus().registerTarget(
        "TBusPeer", "trickle", Handler([](const Message &) -> int64_t { return 5; }),
        Affinity::AnyThread);
    ASSERT_NE(own, 0);
    const int fd = connectRaw(endpointPath());
    ASSERT_GE(fd, 0);
    // A frame of 1,000 bytes announced, then one byte every 500 ms: each
    // comes well within the few seconds of silence allowed.
    const std::string frame = wireFrame(1, 1, own, kEcho, std::string(1000, 'x'));
    bool closed = false;
    size_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!closed && sent < frame.size() && Clock::now() < deadline) {
        if (::send(fd, frame.data() + sent, 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        ++sent;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 500) == 1)
            closed = closedByEndpoint(fd);
    }
    EXPECT_TRUE(closed) << "a trickling first frame was kept for " << sent << " bytes";
    EXPECT_LT(sent, frame.size());
    ::close(fd);
    bus().unregisterTarget(own);
}

// The processor time a process used so far, in clock ticks.
long cpuTicks(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// A peer that runs out of descriptors while connections wait does not spin
// on its endpoint: it waits, and accepts again once descriptors are free.
TEST(BusProcess, EndpointOutOfDescriptorsWaitsInsteadOfSpinning)
{
    quma::test::ChildProcesses children;
    Peer peer;
    peer.pid = startPeer({"fewfiles", "fewfiles", "16"});
    ASSERT_GT(peer.pid, 0);
    peer.target = waitForTarget("TBusPeer", "fewfiles");
    ASSERT_NE(peer.target, 0);
    const std::string path = bus().runtimeDir() + "/" + bus().instanceName() + "-" +
                             std::to_string(peer.pid) + ".sock";
    std::vector<int> fds;
    for (int i = 0; i < 100; ++i)
        if (const int fd = connectRaw(path); fd >= 0)
            fds.push_back(fd);
    EXPECT_EQ(fds.size(), 100u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the peer meets the limit
    const long before = cpuTicks(peer.pid);
    for (int i = 0; i < 3; ++i) // a spinning peer takes most of a core
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long used = cpuTicks(peer.pid) - before;
    EXPECT_LE(used, 4) << "clock ticks in 300 ms";
    for (int fd : fds)
        ::close(fd);
    Message m;
    m.msg = kEcho;
    m.wParam = 4;
    EXPECT_EQ(bus().sendMessage(peer.target, m, 5000), std::optional<int64_t>(8));
}

// Look-ups on three threads while another process registers and unregisters
// targets as fast as it can: each look-up replaces the shared table of the
// peers' targets now and then, and none may walk a table another thread has
// just let go (the address sanitizer build shows such a walk at once).
TEST(BusProcess, LookUpsOnThreeThreadsWhileAPeerChurnsItsTargets)
{
    quma::test::ChildProcesses children;
    const int pid = startPeer({"churn", "3000"});
    ASSERT_GT(pid, 0);
    ASSERT_NE(waitForTarget("TBusChurn", ""), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<long> seen{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                for (const TargetInfo &t : bus().enumTargets()) {
                    if (t.className != "TBusChurn")
                        continue;
                    ++seen;
                    if ((t.id >> 32) != pid || t.title.rfind("churn-", 0) != 0)
                        ++wrong;
                }
                if (bus().findWindow("TBusChurn", "no such title"))
                    ++wrong;
            }
        });
    }
    const auto rc = waitPeer(pid, 20000);
    stop = true;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(rc, std::optional<int>(0));
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

// A child made by fork() has a bus of its own: its targets carry its own
// process id and the parent reaches them.
TEST(BusProcess, ForkedChildRegistersUnderItsOwnProcess)
{
    quma::test::ChildProcesses children;
    const TargetId own = bus().registerTarget(
        "TBusFork", "parent", Handler([](const Message &) -> int64_t { return 0; }));
    ASSERT_NE(own, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        bool done = false;
        const TargetId mine =
            bus().registerTarget("TBusFork", "child", Handler([&](const Message &m) -> int64_t {
                                     done = m.msg == kQuit;
                                     return m.msg == kEcho ? int64_t(::getpid()) : 0;
                                 }));
        if ((mine >> 32) != ::getpid())
            ::_exit(2);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!done && Clock::now() < deadline)
            bus().processMessages(50);
        bus().unregisterTarget(mine);
        ::_exit(done ? 0 : 3);
    }
    ASSERT_GT(child, 0);
    const TargetId target = waitForTarget("TBusFork", "child");
    ASSERT_NE(target, 0);
    EXPECT_EQ(target >> 32, TargetId(child));
    Message m;
    m.msg = kEcho;
    EXPECT_EQ(bus().sendMessage(target, m, 5000), std::optional<int64_t>(child));
    Message quit;
    quit.msg = kQuit;
    bus().postMessage(target, quit);
    EXPECT_EQ(waitPeer(child), std::optional<int>(0));
    EXPECT_EQ(bus().findWindow("TBusFork", "parent"), own);
    bus().unregisterTarget(own);
}

// A process of another user that reaches the endpoint (here: the folder and
// socket opened up on purpose) is refused: its send is never handled.
TEST(BusProcess, PeerOfAnotherUserIsRefused)
{
    quma::test::ChildProcesses children;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer under another uid";
    std::atomic<int> handled{0};
    const TargetId own =
        bus().registerTarget("TBusPeer", "guarded", Handler([&](const Message &) -> int64_t {
                                 ++handled;
                                 return 7;
                             }));
    ASSERT_NE(own, 0);
    const std::string dir = bus().runtimeDir();
    const std::string sock = endpointPath();
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(sock.c_str(), 0666), 0);

    const std::string wire = wireFrame(1, 1, own, kEcho);

    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here on.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            ::_exit(11);
        if (::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) != ssize_t(wire.size()))
            ::_exit(0); // closed before all was written: refused
        char reply[64];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        ::_exit(n > 0 ? 12 : 0); // an answer would mean it was served
    }
    ASSERT_GT(child, 0);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        bus().processMessages(10);
    ::chmod(sock.c_str(), 0600);
    ::chmod(dir.c_str(), 0700);
    ASSERT_EQ(done, child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot switch uid, 11: cannot connect, 12: served";
    bus().processMessages(20);
    EXPECT_EQ(handled.load(), 0);

    // The endpoint still serves this user's peers.
    Message m;
    m.msg = kEcho;
    EXPECT_EQ(bus().sendMessage(own, m, 1000), std::optional<int64_t>(7));
    bus().unregisterTarget(own);
}
