#include "core/services/ports.h"

#include "core/gate.h"
#include "core/internal.h"
#include "core/records.h"
#include "include/swiwords.h"

#include <array>

namespace core {
namespace {

struct Ports {
    int32_t actualPort = 0;
    std::array<uint8_t, kRecordCount> types{};
};

Ports &ports()
{
    static Ports state;
    return state;
}

} // namespace

bool isNetworkPort(int port)
{
    const TPortRecord *r = portRecord(port);
    return r && r->IsNetworkPort;
}

void setActualPort(int32_t port) { ports().actualPort = port; }
int32_t actualPort() { return ports().actualPort; }

void setPortType(int port, uint8_t kind)
{
    if (validRecord(port))
        ports().types[port] = kind;
}

uint8_t portType(int port) { return validRecord(port) ? ports().types[port] : 0; }

int32_t nextPort()
{
    const int32_t start = ports().actualPort;
    int32_t p = validRecord(start) ? start : 0;
    for (int step = 0; step < kMaxPort; ++step) {
        p = p % kMaxPort + 1;
        if (ports().types[p] != 0)
            return p;
    }
    return start;
}

int32_t previousPort()
{
    const int32_t start = ports().actualPort;
    int32_t p = validRecord(start) ? start : 1;
    for (int step = 0; step < kMaxPort; ++step) {
        p = p <= 1 ? kMaxPort : p - 1;
        if (ports().types[p] != 0)
            return p;
    }
    return start;
}

} // namespace core

using namespace core;

QUMA_EXPORT void SetActualPort(int32_t port) { setActualPort(port); }
QUMA_EXPORT int32_t GetActualPort() { return actualPort(); }
QUMA_EXPORT void SetPortType(int32_t port, int32_t kind)
{
    setPortType(port, static_cast<uint8_t>(kind & 0xFF));
}
QUMA_EXPORT uint8_t GetPortType(int32_t port) { return portType(port); }
QUMA_EXPORT int32_t GetNextPort() { return nextPort(); }
QUMA_EXPORT int32_t GetPreviousPort() { return previousPort(); }

QUMA_EXPORT void SetService(int32_t spec, int32_t index, int32_t value)
{
    core::guarded([&] {
        if (!validPort(spec) || index < 0 || index > 5 || !isFirstProcess())
            return;
        if (TSpectrumRecord *r = spectrumRecord(spec))
            r->Services[index] = value;
    });
}

QUMA_EXPORT int32_t GetService(int32_t spec, int32_t index)
{
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        if (!validPort(spec) || index < 0 || index > 5)
            return 0;
        const TSpectrumRecord *r = spectrumRecord(spec);
        return r ? r->Services[index] : 0;
    });
}

QUMA_EXPORT bool CheckPortAvailable(int32_t port)
{
    return core::guarded<bool>(false, [&]() -> bool {
        const TPortRecord *r = portRecord(port);
        return r && r->PhysicalPort >= 0;
    });
}

QUMA_EXPORT int64_t GetFastCounts(int32_t port)
{
    return core::guarded<int64_t>(
        0, [&]() -> int64_t { return GenIntGetValue(swi::FastCounts, 0, port); });
}

QUMA_EXPORT int64_t GetSlowCounts(int32_t port)
{
    return core::guarded<int64_t>(
        0, [&]() -> int64_t { return GenIntGetValue(swi::SlowCounts, 0, port); });
}

QUMA_EXPORT int32_t GetRunLoss(int32_t port, int64_t *run, int64_t *lostEvents,
                               int64_t *takenEvents, double *estimatedDeadTime, double *runTime)
{
    int64_t number = 0, lost = 0, taken = 0, estimatedUs = 0, realUs = 0;
    const int32_t result = core::guarded<int32_t>(0, [&]() -> int32_t {
        const TPortRecord *r = portRecord(port);
        if (!r || r->PhysicalPort < 0 || r->IsNetworkPort)
            return 0;
        GenIntGetTriple(number, lost, taken, port, 0, swi::RunLoss);
        int64_t again = 0;
        GenIntGetTriple(again, estimatedUs, realUs, port, 0, swi::RunDeadEstimate);
        // Both answers belong to one run, or the run just began: no loss yet.
        if (number <= 0 || again != number) {
            number = lost = taken = estimatedUs = realUs = 0;
            return 0;
        }
        return 1;
    });
    if (result == 0)
        number = lost = taken = estimatedUs = realUs = 0;
    if (run)
        *run = number;
    if (lostEvents)
        *lostEvents = lost;
    if (takenEvents)
        *takenEvents = taken;
    if (estimatedDeadTime)
        *estimatedDeadTime = static_cast<double>(estimatedUs) / 1e6;
    if (runTime)
        *runTime = static_cast<double>(realUs) / 1e6;
    return result;
}

QUMA_EXPORT int32_t GetRunLossFinds(int32_t port, int64_t *run, int64_t *finds,
                                    int64_t *estimatedLost)
{
    int64_t number = 0, found = 0, estimated = 0;
    const int32_t result = core::guarded<int32_t>(0, [&]() -> int32_t {
        const TPortRecord *r = portRecord(port);
        if (!r || r->PhysicalPort < 0 || r->IsNetworkPort)
            return 0;
        GenIntGetTriple(number, found, estimated, port, 0, swi::RunLossFinds);
        return number > 0 ? 1 : 0;
    });
    if (result == 0)
        number = found = estimated = 0;
    if (run)
        *run = number;
    if (finds)
        *finds = found;
    if (estimatedLost)
        *estimatedLost = estimated;
    return result;
}
