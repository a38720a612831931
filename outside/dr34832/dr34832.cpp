// The FH6010 meter driver of this build: the six entries over a simulated
// meter per port, which answers the dose-rate command "RD" with
// "<port>|<value>" in mSv/h (gamma 0.0345, neutron 0.0012).
#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "include/dr34832.h"

#include "base/export.h"

namespace {

constexpr int kPorts = 32;
constexpr size_t kRequestBytes = 132;
constexpr size_t kAnswerBytes = 4096;

struct Meter {
    bool open = false;
    std::string answer; // waits after a transfer
    bool pending = false;
};

std::mutex gLock;
std::array<Meter, kPorts + 1> gMeters;

Meter *meter(int port)
{
    return port >= 1 && port <= kPorts ? &gMeters[static_cast<size_t>(port)] : nullptr;
}

} // namespace

QUMA_EXPORT int16_t DrvOpen(int32_t Port)
{
    std::lock_guard<std::mutex> g(gLock);
    Meter *m = meter(Port);
    if (m == nullptr)
        return -1;
    m->open = true;
    return 0;
}

QUMA_EXPORT int16_t DrvClose(int32_t Port)
{
    std::lock_guard<std::mutex> g(gLock);
    Meter *m = meter(Port);
    if (m == nullptr)
        return -1;
    *m = Meter{};
    return 0;
}

QUMA_EXPORT int16_t DrvResetPort(int16_t Port)
{
    std::lock_guard<std::mutex> g(gLock);
    Meter *m = meter(Port);
    if (m == nullptr)
        return -1;
    m->pending = false;
    m->answer.clear();
    return 0;
}

QUMA_EXPORT int16_t DrvWriteReadTransfer(int16_t Port, int32_t Detector, const char *Request)
{
    std::lock_guard<std::mutex> g(gLock);
    Meter *m = meter(Port);
    if (m == nullptr || !m->open || Request == nullptr)
        return -1;
    if (Detector != 1 && Detector != 2)
        return -3;
    const void *end = std::memchr(Request, 0, kRequestBytes);
    if (end == nullptr)
        return -2; // no command within the request buffer
    if (std::strcmp(Request, "RD") != 0)
        return -4;
    m->answer = std::to_string(Port) + (Detector == 1 ? "|0.0345" : "|0.0012");
    m->pending = true;
    return 0;
}

QUMA_EXPORT int16_t DrvHandleTransfer(int16_t Port)
{
    std::lock_guard<std::mutex> g(gLock);
    Meter *m = meter(Port);
    if (m == nullptr || !m->open)
        return 1;
    return 0;
}

QUMA_EXPORT int16_t DrvGetReceive(int16_t Port, char *Answer)
{
    std::lock_guard<std::mutex> g(gLock);
    Meter *m = meter(Port);
    if (m == nullptr || !m->pending || Answer == nullptr)
        return -1;
    const size_t n = std::min(m->answer.size(), kAnswerBytes - 1);
    std::memcpy(Answer, m->answer.data(), n);
    Answer[n] = 0;
    m->pending = false;
    return 0;
}
