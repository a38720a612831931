#include "outside/netsim/link.h"

#include "include/qumalimits.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/registry.h"

namespace netsim {

int timeoutMs()
{
    try {
        platform::Registry machine(platform::Registry::Hive::LocalMachine);
        const auto v = machine.readDword(kSettingsKey, "TimeoutMs");
        if (v)
            return static_cast<int>(std::clamp<uint32_t>(*v, 50, 60000));
    } catch (...) {
    }
    return 2000;
}

std::string searchSetting()
{
    try {
        platform::Registry machine(platform::Registry::Hive::LocalMachine);
        if (const auto v = machine.readString(kSettingsKey, "SearchAddresses"))
            return *v;
    } catch (...) {
    }
    return "127.0.0.1:" + std::to_string(kDefaultPort);
}

namespace {

// A non-blocking connect bounded by the deadline; -1 on failure.
int connectTo(uint32_t ipv4, int port, int64_t deadlineMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = ipv4;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        for (;;) {
            const int64_t left = deadlineMs - nowMs();
            pollfd p{fd, POLLOUT, 0};
            const int n = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
            if (n < 0 && errno == EINTR)
                continue;
            int error = 0;
            socklen_t len = sizeof error;
            if (n <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
                ::close(fd);
                return -1;
            }
            break;
        }
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

Link::~Link() { close(); }

bool Link::open(const std::string &address)
{
    std::lock_guard<std::mutex> guard(lock);
    closeLocked();
    uint32_t ipv4 = 0;
    int port = 0;
    if (!parseAddress(address, ipv4, port))
        return false;
    fd = connectTo(ipv4, port, nowMs() + timeoutMs());
    if (fd < 0)
        return false;
    Frame hello, reply;
    hello.op = OpHello;
    if (!callLocked(hello, reply) || reply.op != OpHello) {
        closeLocked();
        return false;
    }
    addr = address;
    instrument = reply.text();
    ports = static_cast<int32_t>(std::clamp<int64_t>(reply.reg[0], 0, limits::kPorts));
    return true;
}

void Link::close()
{
    std::lock_guard<std::mutex> guard(lock);
    closeLocked();
}

void Link::closeLocked()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool Link::isOpen() const
{
    std::lock_guard<std::mutex> guard(lock);
    return fd >= 0;
}

std::string Link::address() const
{
    std::lock_guard<std::mutex> guard(lock);
    return addr;
}

std::string Link::name() const
{
    std::lock_guard<std::mutex> guard(lock);
    return instrument;
}

int32_t Link::portCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return ports;
}

bool Link::call(const Frame &request, Frame &reply)
{
    std::lock_guard<std::mutex> guard(lock);
    return callLocked(request, reply);
}

bool Link::callLocked(const Frame &request, Frame &reply)
{
    if (fd < 0)
        return false;
    const int64_t deadline = nowMs() + timeoutMs();
    if (!writeFrame(fd, request, deadline) || !readFrame(fd, reply, deadline)) {
        closeLocked();
        return false;
    }
    if (reply.op == OpError)
        return false;
    if (reply.op != request.op) {
        closeLocked();
        return false;
    }
    return true;
}

} // namespace netsim
