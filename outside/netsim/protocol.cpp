#include "outside/netsim/protocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "base/strings.h"

namespace netsim {

void putInt32(std::vector<uint8_t> &out, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void putInt64(std::vector<uint8_t> &out, int64_t v)
{
    const auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

int32_t getInt32(const uint8_t *p)
{
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i)
        u = (u << 8) | p[i];
    return static_cast<int32_t>(u);
}

int64_t getInt64(const uint8_t *p)
{
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | p[i];
    return static_cast<int64_t>(u);
}

std::vector<uint8_t> encode(const Frame &frame)
{
    if (frame.payload.size() > kMaxFrame - kHeaderSize)
        return {};
    std::vector<uint8_t> out;
    out.reserve(4 + kHeaderSize + frame.payload.size());
    putInt32(out, static_cast<int32_t>(kHeaderSize + frame.payload.size()));
    out.push_back(frame.op);
    putInt32(out, frame.port);
    for (int64_t r : frame.reg)
        putInt64(out, r);
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

bool lengthAcceptable(uint32_t length) { return length >= kHeaderSize && length <= kMaxFrame; }

bool decodeBody(const uint8_t *body, size_t length, Frame &frame)
{
    if (length < kHeaderSize || length > kMaxFrame)
        return false;
    frame.op = body[0];
    frame.port = getInt32(body + 1);
    for (int i = 0; i < 4; ++i)
        frame.reg[i] = getInt64(body + 5 + 8 * i);
    frame.payload.assign(body + kHeaderSize, body + length);
    return true;
}

std::vector<uint8_t> encodePortInfo(const PortInfo &info)
{
    std::vector<uint8_t> out;
    for (int64_t v :
         {info.realTime, info.liveTime, info.deadTime, info.acqMode, info.presetTime,
          info.presetCounts, info.status, info.serviceMode, info.integral[0], info.integral[1]})
        putInt64(out, v);
    return out;
}

bool decodePortInfo(const std::vector<uint8_t> &payload, PortInfo &info)
{
    if (payload.size() != kPortInfoValues * 8)
        return false;
    int64_t *fields[kPortInfoValues] = {&info.realTime,   &info.liveTime,    &info.deadTime,
                                        &info.acqMode,    &info.presetTime,  &info.presetCounts,
                                        &info.status,     &info.serviceMode, &info.integral[0],
                                        &info.integral[1]};
    for (size_t i = 0; i < kPortInfoValues; ++i)
        *fields[i] = getInt64(payload.data() + 8 * i);
    return true;
}

std::vector<uint8_t> joinTexts(const std::vector<std::string> &parts)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.push_back(0);
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}

std::vector<std::string> splitTexts(const std::vector<uint8_t> &payload, size_t count)
{
    std::vector<std::string> parts(count);
    size_t index = 0;
    for (uint8_t c : payload) {
        if (c == 0) {
            if (++index >= count)
                break;
        } else {
            parts[index].push_back(static_cast<char>(c));
        }
    }
    return parts;
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Waits until fd is ready for `events` or the deadline passes.
bool waitReady(int fd, short events, int64_t deadlineMs)
{
    for (;;) {
        const int64_t left = deadlineMs - nowMs();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
        if (n > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

bool sendAll(int fd, const uint8_t *data, size_t size, int64_t deadlineMs)
{
    while (size > 0) {
        if (!waitReady(fd, POLLOUT, deadlineMs))
            return false;
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool recvAll(int fd, uint8_t *data, size_t size, int64_t deadlineMs)
{
    while (size > 0) {
        if (!waitReady(fd, POLLIN, deadlineMs))
            return false;
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n == 0)
            return false; // the peer closed the link
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readFrame(int fd, Frame &frame, int64_t deadlineMs)
{
    uint8_t head[4];
    if (!recvAll(fd, head, sizeof head, deadlineMs))
        return false;
    const auto length = static_cast<uint32_t>(getInt32(head));
    if (!lengthAcceptable(length))
        return false;
    std::vector<uint8_t> body(length);
    if (!recvAll(fd, body.data(), length, deadlineMs))
        return false;
    return decodeBody(body.data(), length, frame);
}

bool writeFrame(int fd, const Frame &frame, int64_t deadlineMs)
{
    const std::vector<uint8_t> bytes = encode(frame);
    return !bytes.empty() && sendAll(fd, bytes.data(), bytes.size(), deadlineMs);
}

bool parseAddress(const std::string &text, uint32_t &ipv4, int &port)
{
    std::string host = text;
    port = kDefaultPort;
    if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return false;
        port = std::stoi(digits);
        if (port < 1 || port > 65535)
            return false;
    }
    host = std::string(base::trimmed(host, " \t\n\v\f\r"));
    if (base::equalsNoCase(host, "localhost"))
        host = "127.0.0.1";
    in_addr addr{};
    if (::inet_pton(AF_INET, host.c_str(), &addr) != 1)
        return false;
    ipv4 = addr.s_addr;
    return true;
}

} // namespace netsim
