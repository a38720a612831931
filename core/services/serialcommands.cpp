// The driver's serial-port settings of a port: switch or query the COM port
// and its speed, and close the link, each one command block through GenInt
// whose CX returns the answer into the caller's variable.
#include "core/gate.h"
#include "core/internal.h"
#include "include/swiwords.h"

namespace {

int32_t serialPortCommand(int32_t function, int32_t *value, int32_t port, int32_t newValue)
{
    int64_t ax = function, bx = newValue, cx = value ? *value : 0, dx = 0, s = 0, p = port;
    int64_t data = 0, id = 0, buffer = 0;
    core::GenInt(ax, bx, cx, dx, s, p, &data, id, &buffer, 32);
    const int32_t result = static_cast<int32_t>(cx);
    if (value)
        *value = result;
    return result;
}

int32_t guardedCommand(int32_t function, int32_t *value, int32_t port, int32_t newValue)
{
    return core::guarded<int32_t>(
        0, [&]() -> int32_t { return serialPortCommand(function, value, port, newValue); });
}

} // namespace

QUMA_EXPORT int32_t SWIChangeComPort(int32_t *comPort, int32_t port, int32_t newPort)
{
    return guardedCommand(swi::ChangeComPort, comPort, port, newPort);
}

QUMA_EXPORT int32_t SWIGetComPort(int32_t *comPort, int32_t port)
{
    return guardedCommand(swi::ComPort, comPort, port, 0);
}

QUMA_EXPORT int32_t SWIChangeComSpeed(int32_t *speed, int32_t port, int32_t newSpeed)
{
    return guardedCommand(swi::ChangeComSpeed, speed, port, newSpeed);
}

QUMA_EXPORT int32_t SWIGetComSpeed(int32_t *speed, int32_t port)
{
    return guardedCommand(swi::ComSpeed, speed, port, 0);
}

QUMA_EXPORT int32_t SWICloseComPort(int32_t *comPort, int32_t port)
{
    return guardedCommand(swi::CloseComPort, comPort, port, 0);
}
