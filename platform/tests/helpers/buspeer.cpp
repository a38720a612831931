// A peer process for the bus, DDE, mailslot and trace tests. The first
// argument names the role; the exit code tells the test whether the role
// did what it should (0) or not.
#include "platform/bus.h"
#include "platform/dde.h"
#include "platform/mailslot.h"
#include "platform/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

constexpr uint32_t kEcho = 0x7000;    // answers wParam * 2 and "echo:" + text
constexpr uint32_t kSlow = 0x7001;    // answers 1 after wParam ms
constexpr uint32_t kQuit = 0x7002;    // ends the peer
constexpr uint32_t kOrdered = 0x7003; // posted by the "post" role

using Clock = std::chrono::steady_clock;

bool before(Clock::time_point deadline) { return Clock::now() < deadline; }

Clock::time_point in(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Serves messages until `done` or 20 s passed.
void serve(const bool &done)
{
    const auto deadline = in(20000);
    while (!done && before(deadline))
        bus().processMessages(50);
}

int64_t echo(const Message &m, Reply &r, bool &done)
{
    switch (m.msg) {
    case kEcho:
        r.text = "echo:" + m.text;
        return m.wParam * 2;
    case kSlow:
        std::this_thread::sleep_for(std::chrono::milliseconds(m.wParam));
        return 1;
    case kQuit:
        done = true;
        return 1;
    default:
        return 0;
    }
}

TargetId waitFor(const std::string &title)
{
    const auto deadline = in(10000);
    while (before(deadline)) {
        if (TargetId t = bus().findWindow("TBusPeer", title))
            return t;
        bus().processMessages(10);
    }
    return 0;
}

int roleEcho(const std::string &title)
{
    bool done = false;
    if (!bus().registerTarget("TBusPeer", title, ReplyHandler([&](const Message &m, Reply &r) {
                                  return echo(m, r, done);
                              })))
        return 2;
    serve(done);
    return done ? 0 : 3;
}

// Registers `own`, then sends `count` messages to `peer` while the peer
// sends to it: every send must be answered.
int rolePingPong(const std::string &own, const std::string &peer, int count)
{
    bool done = false;
    if (!bus().registerTarget("TBusPeer", own, ReplyHandler([&](const Message &m, Reply &r) {
                                  return echo(m, r, done);
                              })))
        return 2;
    const TargetId other = waitFor(peer);
    if (!other)
        return 3;
    for (int i = 0; i < count; ++i) {
        Message m;
        m.msg = kEcho;
        m.wParam = i;
        const auto r = bus().sendMessage(other, m, 5000);
        if (!r || *r != 2 * i)
            return 4;
    }
    serve(done);
    return done ? 0 : 5;
}

int rolePost(TargetId target, int count)
{
    for (int i = 0; i < count; ++i) {
        Message m;
        m.msg = kOrdered;
        m.wParam = i;
        m.text = std::to_string(i);
        if (!bus().postMessage(target, m))
            return 2;
    }
    return 0;
}

// Registers and unregisters targets as fast as it can for `ms`, keeping the
// last few: every change rewrites this process's targets file.
int roleChurn(int ms)
{
    std::deque<TargetId> live;
    const auto deadline = in(ms);
    for (int i = 0; before(deadline); ++i) {
        const TargetId t = bus().registerTarget("TBusChurn", "churn-" + std::to_string(i),
                                                Handler([](const Message &) -> int64_t { return 0; }),
                                                Affinity::AnyThread);
        if (!t)
            return 2;
        live.push_back(t);
        if (live.size() > 8) {
            bus().unregisterTarget(live.front());
            live.pop_front();
        }
    }
    for (TargetId t : live)
        bus().unregisterTarget(t);
    return 0;
}

// Echoes like roleEcho, with at most `files` descriptors open at once.
int roleFewFiles(const std::string &title, int files)
{
    const rlimit limit{rlim_t(files), rlim_t(files)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 4;
    return roleEcho(title);
}

int roleDdeServer(const std::string &service, const std::string &topic)
{
    DdeServer server(service, topic);
    if (!server.valid())
        return 2;
    bool done = false;
    server.onExecute([&](const std::vector<std::string> &lines) {
        if (!lines.empty() && lines[0] == "quit") {
            done = true;
            return true;
        }
        if (lines.empty() || lines[0] != "JOIN")
            return false;
        std::string joined;
        for (size_t i = 1; i < lines.size(); ++i)
            joined += (i > 1 ? "|" : "") + lines[i];
        server.advise("Answer", joined);
        return true;
    });
    server.onRequest([](const std::string &item) -> std::optional<std::string> {
        if (item == "pid")
            return std::to_string(::getpid());
        return std::nullopt;
    });
    serve(done);
    return done ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string role = argc > 1 ? argv[1] : "";
    if (role == "echo" && argc == 3)
        return roleEcho(argv[2]);
    if (role == "pingpong" && argc == 5)
        return rolePingPong(argv[2], argv[3], std::atoi(argv[4]));
    if (role == "post" && argc == 4)
        return rolePost(std::strtoll(argv[2], nullptr, 10), std::atoi(argv[3]));
    if (role == "regmsg" && argc == 3) {
        std::printf("%u\n", bus().registerWindowMessage(argv[2]));
        return 0;
    }
    if (role == "fewfiles" && argc == 4)
        return roleFewFiles(argv[2], std::atoi(argv[3]));
    if (role == "churn" && argc == 3)
        return roleChurn(std::atoi(argv[2]));
    if (role == "dde-server" && argc == 4)
        return roleDdeServer(argv[2], argv[3]);
    if (role == "mailslot" && argc >= 3) {
        for (int i = 3; i < argc; ++i)
            if (!Mailslot::write(argv[2], std::string_view(argv[i])))
                return 2;
        return 0;
    }
    if (role == "trace") {
        for (int i = 2; i < argc; ++i)
            SendDebugMessage(argv[i]);
        return 0;
    }
    std::fprintf(
        stderr,
        "usage: platform_buspeer echo|pingpong|post|regmsg|churn|fewfiles|dde-server|mailslot|trace ...\n");
    return 64;
}
