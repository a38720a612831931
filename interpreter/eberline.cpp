#include "interpreter/eberline.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/numtext.h"
#include "include/dr34832.h"
#include "interpreter/engine.h"
#include "platform/module.h"

namespace kordel {

namespace {

struct Driver {
    std::unique_ptr<platform::Module> module;
    decltype(&::DrvOpen) open = nullptr;
    decltype(&::DrvClose) close = nullptr;
    decltype(&::DrvResetPort) reset = nullptr;
    decltype(&::DrvWriteReadTransfer) writeRead = nullptr;
    decltype(&::DrvHandleTransfer) handle = nullptr;
    decltype(&::DrvGetReceive) receive = nullptr;
};

Driver &driver()
{
    static Driver d;
    return d;
}

constexpr size_t kRequestBytes = 132;
constexpr size_t kAnswerBytes = 4096;

const char *detectorName(int32_t detector)
{
    return detector == 1 ? "g-detector" : detector == 2 ? "n-detector" : "";
}

bool loaded()
{
    if (driver().module)
        return true;
    writeLog("KORD", "FH6010 DLL not loaded");
    return false;
}

} // namespace

bool loadEberlineDriver()
{
    Driver &d = driver();
    if (d.module)
        return true;
    d.module = platform::Module::load("dr34832");
    if (!d.module)
        return false;
    d.open = QUMA_ENTRY(*d.module, DrvOpen);
    d.close = QUMA_ENTRY(*d.module, DrvClose);
    d.reset = QUMA_ENTRY(*d.module, DrvResetPort);
    d.writeRead = QUMA_ENTRY(*d.module, DrvWriteReadTransfer);
    d.handle = QUMA_ENTRY(*d.module, DrvHandleTransfer);
    d.receive = QUMA_ENTRY(*d.module, DrvGetReceive);
    return true;
}

void unloadEberlineDriver() { driver() = Driver{}; }

bool openFH6010(int32_t port)
{
    if (!loaded())
        return false;
    if (!driver().open)
        return false;
    const int16_t status = driver().open(port);
    if (status == 0)
        return true;
    writeLog("KORD", "FH6010: Open error Port " + std::to_string(port) +
                         " ->Result=" + std::to_string(status));
    return false;
}

int32_t closeFH6010(int32_t port)
{
    if (!loaded() || !driver().close)
        return -1;
    return driver().close(port);
}

int32_t resetFH6010Port(int32_t port)
{
    if (!loaded() || !driver().reset)
        return -1;
    const int16_t status = driver().reset(static_cast<int16_t>(port));
    writeLog("KORD", "FH6010: DrvResetPort-> Result= " + std::to_string(status));
    return status;
}

double readFH6010(int32_t port, int32_t detector, std::string_view command)
{
    if (!loaded())
        return -1;
    Driver &d = driver();
    // The request: 132 bytes of 'A', the command from the start with its
    // zero; a command that does not fit is refused, not cut.
    if (command.size() >= kRequestBytes)
        return -1;
    char request[kRequestBytes];
    std::memset(request, 'A', sizeof request);
    std::memcpy(request, command.data(), command.size());
    request[command.size()] = 0;
    if (!d.writeRead || !d.handle)
        return -1;
    int32_t status = d.writeRead(static_cast<int16_t>(port), detector, request);
    // The answer buffer starts zeroed, so a driver that writes nothing
    // leaves an empty answer rather than old bytes.
    std::string answer(kAnswerBytes, '\0');
    if (status == 0) {
        const int16_t h = d.handle(static_cast<int16_t>(port));
        if (h != 0) {
            status = -h;
        } else {
            if (!d.receive)
                return -1;
            status = d.receive(static_cast<int16_t>(port), answer.data());
        }
    }
    if (status != 0) {
        // Any status other than 0 is a failure, whatever its sign.
        writeLog("KORD", "FH6010: Port " + std::to_string(port) + " COM-Error( " +
                             std::to_string(status) + " )->" + detectorName(detector));
        resetFH6010Port(port);
        return -1;
    }
    answer.resize(std::strlen(answer.c_str()));
    const size_t bar = answer.rfind('|');
    if (bar != std::string::npos)
        answer.erase(0, bar + 1);
    double v = 0;
    if (!base::parseDouble(answer, v)) {
        writeLog("KORD", "FH6010: Conversion-Error Port " + std::to_string(port));
        return -1;
    }
    v *= 1000;
    return v < 0 ? 0 : v;
}

} // namespace kordel
