// The command gate GenInt, its wrappers, the no-driver entry and the
// bindings of the driver and the network libraries.
#include "core/gate.h"

#include "base/keptbuffer.h"

#include "base/numtext.h"
#include "core/internal.h"
#include "core/log.h"
#include "core/records.h"
#include "core/startup.h"
#include "include/qumamessages.h"
#include "include/swiwords.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/module.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace core {
namespace {

int64_t monotonicMs() { return platform::clock().monotonicMs(); }

// One turn of the wait on a busy driver: lets the thread's messages be
// handled for a short, bounded time, or sleeps briefly.
void waitTurn()
{
    if (processHostMessages())
        platform::clock().sleepMs(1);
    else
        platform::clock().sleepMs(5);
}

struct GateState {
    SwiEntry swi = nullptr; // nullptr: the no-driver entry
    Swi32Entry swi32 = nullptr;
    bool driverBound = false;
    std::string driverFile;
    std::atomic<int64_t> commandId{0};
    std::atomic<int64_t> networkCount{0};
    std::atomic<bool> closeRequested{false};
    std::atomic<int> localPorts{1};
    std::atomic<int> driverPorts{1};
    OrbaltLibrary orbalt;
    NetDeviceLibrary netDevice;
    TcpServerLibrary tcpServer;
    std::unique_ptr<int32_t[]> buffers[2];
};

// Freed when the library is unloaded, after the start-up state, whose
// destruction still uses it.
constinit base::LibraryValue<GateState> gateState;

GateState &gate()
{
    static GateState &state = gateState.get();
    return state;
}

int32_t *buffer(int index)
{
    GateState &g = gate();
    if (!g.buffers[index])
        g.buffers[index] = std::make_unique<int32_t[]>(kNoDriverBufferSize);
    return g.buffers[index].get();
}

int64_t roundedMicroseconds(double seconds)
{
    const double us = seconds * 1000000.0;
    if (!std::isfinite(us))
        return 0;
    if (us >= 9.2e18)
        return INT64_MAX;
    if (us <= -9.2e18)
        return INT64_MIN;
    return std::llround(us);
}

// The six function-60 commands that keep the caller's S.
bool keepsSpectrum(int64_t ax)
{
    switch (ax) {
    case swi::VelkrinReadActual:
    case swi::VelkrinActualHeader:
    case swi::VelkrinReadStored:
    case swi::VelkrinStoredHeader:
    case swi::VelkrinActualSent:
    case swi::VelkrinSendActual:
        return true;
    default:
        return false;
    }
}

// Commands of a network port that the TCP server library case sends to the
// local driver instead.
bool localOnTcpServer(int64_t ax)
{
    switch (ax) {
    case swi::Channel:
    case swi::SpectrumLength:
    case swi::SetRoiLabels:
    case swi::ClearRoiLabels:
    case swi::GrossCounts:
    case swi::SpectrumAddress:
    case swi::SubSpectrumAddress:
    case swi::CopySubSpectrum:
    case swi::SubSpectrumCount:
    case swi::ClearAllLabels:
    case swi::SetRealTime:
    case swi::SetLiveTime:
    case swi::SetDeadTime:
    case swi::CurrentSubSpectrum:
    case swi::RoiSpectrumAddress:
    case swi::NetLiveCps:
    case swi::NetRealCps:
        return true;
    default:
        return false;
    }
}

bool nonEmpty(const ShortString &s) { return s[0] != 0; }

std::string traceRegisters(const char *tag, int64_t ax, int64_t bx, int64_t cx, int64_t p,
                           int64_t s)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s AX=%d BX=%x CX=%x P=%d S=%d", tag,
                  static_cast<int32_t>(ax), static_cast<uint32_t>(bx), static_cast<uint32_t>(cx),
                  static_cast<int32_t>(p), static_cast<int32_t>(s));
    return text;
}

// Network send: the command goes to the network library of the port; no retry.
void networkSend(int64_t &ax, int64_t &bx, int64_t &cx, int64_t &dx, int64_t &s, int64_t &p,
                 int64_t &commandId, uint8_t bufferSize)
{
    GateState &g = gate();
    ++g.networkCount;
    if (s == 0)
        s = p;
    p = s;
    TPortRecord *rec = portRecord(static_cast<int32_t>(p));
    if (!rec)
        return;
    s = rec->NetIndex;
    commandId = GetCommandID();
    if (!rec->IsNetworkPort || g.closeRequested)
        return;
    const int64_t command = ax;
    int32_t result = 0;
    bool sent = false;
    if (g.orbalt.bound) {
        if (nonEmpty(rec->OrbaltInstrument)) {
            if (g.orbalt.SWIOrbalt) {
                result = g.orbalt.SWIOrbalt(&p, &s, &dx, &cx, &bx, &ax, &bufferSize);
                sent = true;
            }
        } else if (g.netDevice.bound && g.netDevice.SWINet) {
            result = g.netDevice.SWINet(&p, &s, &dx, &cx, &bx, &ax, &bufferSize);
            sent = true;
        }
    } else if (g.netDevice.bound) {
        if (g.netDevice.SWINet) {
            result = g.netDevice.SWINet(&p, &s, &dx, &cx, &bx, &ax, &bufferSize);
            sent = true;
        }
    } else if (g.tcpServer.bound && g.tcpServer.SWITCP) {
        int64_t scratch = 0, frame = 0, data = 0;
        result = g.tcpServer.SWITCP(&scratch, &p, &s, nullptr, &data, &dx, &cx, &bx, &ax, &frame,
                                    &commandId, &bufferSize);
        sent = true;
    }
    if (sent && result == -1)
        debugTrace("Timeout AX=" + std::to_string(command));
}

// The TCP server library case: some commands are answered from the port
// record. Returns true when the command is answered.
bool answerFromRecord(const TPortRecord &rec, int32_t index, int64_t ax, int64_t &cx, int64_t &dx)
{
    switch (ax) {
    case swi::RealTime:
        cx = rec.CachedRealTime;
        return true;
    case swi::LiveTime:
        cx = rec.CachedLiveTime;
        return true;
    case swi::DeadTime:
        cx = rec.CachedDeadTime;
        return true;
    case swi::AcquisitionMode:
        cx = rec.CachedAcqMode;
        return true;
    case swi::PresetValue:
        cx = rec.CachedPresetTime;
        return true;
    case swi::PresetCountValue:
        cx = rec.CachedPresetCounts;
        return true;
    case swi::AcquisitionStatus:
        cx = rec.CachedStatus;
        return true;
    case swi::ServiceMode:
        cx = rec.CachedServiceMode;
        return true;
    case swi::ServiceState:
        cx = rec.CachedIntegral[0];
        dx = rec.CachedIntegral[1];
        return true;
    case swi::VelkrinReceive:
        if (gate().tcpServer.ReceiveTCPVelkrin)
            cx = static_cast<int64_t>(gate().tcpServer.ReceiveTCPVelkrin(index));
        return true;
    case swi::VelkrinReceiveReady:
        cx = 1;
        return true;
    default:
        return false;
    }
}

enum class Route { Mapped, DriverDirect };

void runGate(int64_t &ax, int64_t &bx, int64_t &cx, int64_t &dx, int64_t &s, int64_t &p, void *data,
             int64_t &commandId, void *bufferArg, uint8_t bufferSize, Route route)
{
    ensureStarted();
    GateState &g = gate();
    const int64_t kept = ax;
    // Set at the first busy answer: a command the driver takes at once
    // never reads the clock.
    int64_t deadline = -1;

    if (route == Route::Mapped) {
        const int32_t index =
            static_cast<int32_t>(s) != 0 ? static_cast<int32_t>(s) : static_cast<int32_t>(p);
        const TPortRecord *rec = portRecord(index);
        // The device port of a logical port; the record of the selecting
        // number is already at hand (-1 for a number outside the table).
        auto physicalPort = [&](int32_t port) {
            const TPortRecord *r = port == index ? rec : portRecord(port);
            return r ? r->PhysicalPort : -1;
        };
        if (rec && rec->IsNetworkPort) {
            const bool toLibrary =
                (g.orbalt.bound && nonEmpty(rec->OrbaltInstrument)) || g.netDevice.bound;
            if (toLibrary) {
                networkSend(ax, bx, cx, dx, s, p, commandId, bufferSize);
                return;
            }
            if (answerFromRecord(*rec, index, ax, cx, dx))
                return;
            if (!localOnTcpServer(ax)) {
                networkSend(ax, bx, cx, dx, s, p, commandId, bufferSize);
                return;
            }
        }

        if (ax == swi::ReleaseAllHandles)
            debugTrace(traceRegisters("Std2", ax, bx, cx, p, s));
        const int64_t callerP = p;
        int32_t P = static_cast<int32_t>(p);
        int32_t S = static_cast<int32_t>(s);
        if (P != 0) {
            P = physicalPort(P);
            if (!keepsSpectrum(ax))
                S = P;
        } else if (physicalPort(S) > 0) {
            S = physicalPort(S);
            P = S;
        } else {
            const TPortRecord *own = S == index ? rec : portRecord(S);
            S = own ? own->OwnSpectrum : -1;
        }
        p = P;
        s = S;

        if (p == 0 && s == 0 && ax != swi::ReleaseAllHandles) {
            s = 1;
            p = callerP;
            int64_t scratch = 0, frame = 0;
            NoDriverSwi(&scratch, &p, &s, bufferArg, data, &dx, &cx, &bx, &ax, &frame, &commandId,
                        &bufferSize);
            return;
        }
    }

    const SwiEntry entry = g.swi ? g.swi : &NoDriverSwi;
    int64_t scratch = 0, frame = 0;
    for (;;) {
        ax = kept;
        if (kept == swi::ReleaseAllHandles)
            debugTrace(traceRegisters("Std4", ax, bx, cx, p, s));
        entry(&scratch, &p, &s, bufferArg, data, &dx, &cx, &bx, &ax, &frame, &commandId,
              &bufferSize);
        if (kept == swi::ReleaseAllHandles)
            debugTrace(traceRegisters("Std5", ax, bx, cx, p, s));
        if (ax != -1)
            return;
        if (deadline < 0)
            deadline = monotonicMs() + (kept == swi::SetHighVoltage ? 60000 : 5000);
        waitTurn();
        debugTrace("A=-1 Cmd=" + std::to_string(kept) + " S=" + std::to_string(s) +
                   " P=" + std::to_string(p));
        if (monotonicMs() >= deadline) {
            writeLog("DLL", "SWI failed AX=" + std::to_string(kept));
            return;
        }
    }
}

template <typename T>
T bindSymbol(const platform::Module *module, const char *name)
{
    return module ? module->function<T>(name) : nullptr;
}

} // namespace

// --- The gate ---------------------------------------------------------------

bool processHostMessages()
{
    platform::bus().processMessages(0);
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return true;
    }
    return false;
}

void GenInt(int64_t &ax, int64_t &bx, int64_t &cx, int64_t &dx, int64_t &s, int64_t &p, void *data,
            int64_t &commandId, void *buffer, uint8_t bufferSize)
{
    runGate(ax, bx, cx, dx, s, p, data, commandId, buffer, bufferSize, Route::Mapped);
}

void runGateDirect(int64_t &ax, int64_t &bx, int64_t &cx, int64_t &dx, int64_t &s, int64_t &p,
                   void *data, int64_t &commandId, void *buffer, uint8_t bufferSize)
{
    ensureStarted();
    runGate(ax, bx, cx, dx, s, p, data, commandId, buffer, bufferSize,
            gate().swi ? Route::DriverDirect : Route::Mapped);
}

namespace {
struct Block {
    int64_t ax = 0, bx = 0, cx = 0, dx = 0, s = 0, p = 0;
    int64_t data = 0, commandId = 0, buffer = 0;
    void send() { GenInt(ax, bx, cx, dx, s, p, &data, commandId, &buffer, 32); }
};
} // namespace

void GenIntPacked(int64_t dx, int64_t cx, int64_t bx, int64_t ax, int64_t s, int64_t p)
{
    Block b{.ax = ax, .bx = bx, .cx = cx, .dx = dx, .s = s, .p = p};
    b.send();
}

void GenIntSetValue(int64_t bx, int64_t ax, int64_t s, int64_t p)
{
    Block b{.ax = ax, .bx = bx, .s = s, .p = p};
    b.send();
}

int64_t GenIntGetValue(int64_t ax, int64_t s, int64_t p)
{
    Block b{.ax = ax, .s = s, .p = p};
    b.send();
    return b.ax == -1 ? 0 : b.cx;
}

int64_t GenIntGetValueOr1(int64_t ax, int64_t s, int64_t p)
{
    Block b{.ax = ax, .s = s, .p = p};
    b.send();
    return b.ax == -1 ? 1 : b.cx;
}

void GenIntGetTriple(int64_t &bx, int64_t &cx, int64_t &dx, int64_t p, int64_t s, int64_t ax)
{
    Block b{.ax = ax, .bx = bx, .cx = cx, .dx = dx, .s = s, .p = p};
    b.send();
    if (b.ax == -1) {
        bx = cx = dx = 0;
        return;
    }
    bx = b.bx;
    cx = b.cx;
    dx = b.dx;
}

void GenIntCmd19(int64_t cx, int64_t bx, int64_t s, int64_t p)
{
    Block b{.ax = swi::SetAnalogLevel, .bx = bx, .cx = cx, .s = s, .p = p};
    b.send();
}

// --- No-driver entry -----------------------------------------------------------

int32_t NoDriverSwi(int64_t *, int64_t *p, int64_t *s, void *, void *, int64_t *dx, int64_t *cx,
                    int64_t *bx, int64_t *ax, int64_t *, int64_t *, uint8_t *)
{
    if (*s == 0)
        *s = *p;
    TSpectrumRecord *spec = validRecord(*s) ? spectrumRecord(static_cast<int>(*s)) : nullptr;
    TPortRecord *port = validRecord(*p) ? portRecord(static_cast<int>(*p)) : nullptr;
    auto zero = [&] { *bx = *cx = *dx = 0; };
    switch (*ax) {
    case swi::PortCount:
        *bx = localPortCount();
        break;
    case swi::AcquisitionStatus:
        port ? void(*cx = port->CachedStatus) : zero();
        break;
    case swi::Channel:
        if (*bx >= 0 && *bx < kNoDriverBufferSize)
            *cx = buffer(0)[*bx];
        else
            zero();
        break;
    case swi::SetSpectrumLength:
        // The spectrum's channels and ROI cells are the buffers below: no
        // length beyond them. Beside the process that holds the counts the
        // buffers are not the spectrum's: its record is left alone.
        if (spec && countsHeldHere())
            storeLength(*spec,
                        static_cast<int32_t>(std::clamp<int64_t>(*bx, 0, kNoDriverBufferSize)));
        else
            zero();
        break;
    case swi::SpectrumLength:
        spec ? void(*cx = loadLength(*spec)) : zero();
        break;
    case swi::ClearSpectrum:
        std::memset(buffer(0), 0, sizeof(int32_t) * kNoDriverBufferSize);
        if (spec && countsHeldHere())
            spec->RealTime = spec->LiveTime = spec->DeadTime = 0;
        break;
    case swi::CardTypeLetter:
        *cx = 85;
        break;
    case swi::RealTime:
        spec ? void(*cx = roundedMicroseconds(spec->RealTime)) : zero();
        break;
    case swi::LiveTime:
        spec ? void(*cx = roundedMicroseconds(spec->LiveTime)) : zero();
        break;
    case swi::DeadTime:
        spec ? void(*cx = roundedMicroseconds(spec->DeadTime)) : zero();
        break;
    case swi::SpectrumAddress:
    case swi::SubSpectrumAddress:
        *cx = reinterpret_cast<intptr_t>(buffer(0));
        break;
    case swi::AcquisitionMode:
        port ? void(*cx = port->CachedAcqMode) : zero();
        break;
    case swi::RoiSpectrumAddress:
        *cx = reinterpret_cast<intptr_t>(buffer(1));
        break;
    default:
        zero();
        break;
    }
    return 0;
}

int32_t NoDriverSwi32(uint16_t *, uint16_t *, uint16_t *, uint16_t *, uint16_t *, uint16_t *dx,
                      uint16_t *cx, uint16_t *bx, uint16_t *, uint16_t *, uint16_t *, uint8_t *)
{
    *dx = *cx = *bx = 0;
    return 0;
}

int32_t *noDriverBuffer(int index) { return index == 0 || index == 1 ? buffer(index) : nullptr; }

// --- Driver binding -------------------------------------------------------------

SwiEntry swiEntry()
{
    ensureStarted();
    return gate().swi ? gate().swi : &NoDriverSwi;
}

Swi32Entry swi32Entry()
{
    ensureStarted();
    return gate().swi32 ? gate().swi32 : &NoDriverSwi32;
}

bool driverBound()
{
    ensureStarted();
    return gate().driverBound;
}

SwiEntry setSwiEntry(SwiEntry entry)
{
    ensureStarted();
    const SwiEntry old = swiEntry();
    gate().swi = entry == &NoDriverSwi ? nullptr : entry;
    return old;
}

Swi32Entry setSwi32Entry(Swi32Entry entry)
{
    ensureStarted();
    const Swi32Entry old = swi32Entry();
    gate().swi32 = entry == &NoDriverSwi32 ? nullptr : entry;
    return old;
}

const char *driverFileName()
{
    ensureStarted();
    return gate().driverFile.c_str();
}

namespace detail {
// Binds the driver's entries from a loaded module (start-up of the first
// process); a handle without "SWI" binds nothing.
bool bindDriver(const platform::Module *handle, const std::string &fileName)
{
    GateState &g = gate();
    g.swi = bindSymbol<SwiEntry>(handle, "SWI");
    g.swi32 = g.swi ? bindSymbol<Swi32Entry>(handle, "SWI32") : nullptr;
    g.driverBound = g.swi != nullptr;
    g.driverFile = g.driverBound ? fileName : std::string();
    return g.driverBound;
}

void initGateState(int64_t firstCommandId)
{
    GateState &g = gate();
    g.orbalt = {};
    g.netDevice = {};
    g.tcpServer = {};
    g.commandId = firstCommandId;
    g.networkCount = 0;
    g.localPorts = 1;
    g.closeRequested = false;
    buffer(0);
    buffer(1);
}
} // namespace detail

// --- Gate state -------------------------------------------------------------------

int64_t GetCommandID() { return gate().commandId++; }
bool closeRequested() { return gate().closeRequested; }
void setCloseRequested(bool on) { gate().closeRequested = on; }
int64_t networkCommandCount() { return gate().networkCount; }
int localPortCount() { return gate().localPorts; }
void setLocalPortCount(int count) { gate().localPorts = count; }
int driverPortCount() { return gate().driverPorts; }
void setDriverPortCount(int count) { gate().driverPorts = count; }

// --- Network libraries -------------------------------------------------------------

OrbaltLibrary &orbaltLibrary() { return gate().orbalt; }
NetDeviceLibrary &netDeviceLibrary() { return gate().netDevice; }
TcpServerLibrary &tcpServerLibrary() { return gate().tcpServer; }

bool networkLibraryBound()
{
    const GateState &g = gate();
    return g.orbalt.bound || g.netDevice.bound || g.tcpServer.bound;
}

// Binds entry `name` of library record l by its own name and header type.
#define QUMA_BIND(l, name) l.name = bindSymbol<decltype(l.name)>(h, #name)

void bindOrbaltLibrary(const platform::Module *h)
{
    OrbaltLibrary &l = gate().orbalt;
    l.bound = true;
    QUMA_BIND(l, SWIOrbalt);
    QUMA_BIND(l, OpenConnectionToOrbalt);
    QUMA_BIND(l, GetInstrumentsFromList);
    QUMA_BIND(l, RegisterInstrument);
    QUMA_BIND(l, DeregisterInstrument);
    QUMA_BIND(l, GetInstrumentAnalysisResult);
    QUMA_BIND(l, GetInstrumentIdentification);
}

void bindNetDeviceLibrary(const platform::Module *h)
{
    NetDeviceLibrary &l = gate().netDevice;
    l.bound = true;
    QUMA_BIND(l, SWINet);
    QUMA_BIND(l, OpenTCPConnection);
    QUMA_BIND(l, CloseTCPConnection);
    QUMA_BIND(l, GetIPFromMAC);
    QUMA_BIND(l, GetMACFromIP);
    QUMA_BIND(l, BroadcastSearch);
    QUMA_BIND(l, GetIPEntry);
}

void bindTcpServerLibrary(const platform::Module *h)
{
    TcpServerLibrary &l = gate().tcpServer;
    l.bound = true;
    QUMA_BIND(l, ConnectTCPPort);
    QUMA_BIND(l, ConnectAllTCPPorts);
    QUMA_BIND(l, DisconnectTCPPort);
    QUMA_BIND(l, CopyTCPSpectrum);
    QUMA_BIND(l, CopyTCPSpectrumRecord);
    QUMA_BIND(l, SWITCP);
    QUMA_BIND(l, RefreshTCPServerList);
    QUMA_BIND(l, GetTCPServerList);
    QUMA_BIND(l, CopyTCPPortInfo);
    QUMA_BIND(l, ReceiveTCPVelkrin);
    QUMA_BIND(l, ReceiveTCPVelkrinString);
}

#undef QUMA_BIND

// --- Window notifications -------------------------------------------------------

namespace {
constexpr int kSendTimeoutMs = 5000;

platform::Message windowMessage(uint32_t msg)
{
    platform::Message m;
    m.msg = msg;
    return m;
}
} // namespace

void NotifySetupWindow()
{
    const platform::TargetId target = platform::bus().findWindow("TSetup", "");
    if (target)
        platform::bus().sendMessage(target, windowMessage(QM_SETUP_REINIT), kSendTimeoutMs);
}

int64_t NotifyConfigWindow()
{
    const platform::TargetId target = platform::bus().findWindow("TShowConfigForm", "");
    if (!target)
        return 0;
    return platform::bus()
        .sendMessage(target, windowMessage(QM_CONFIG_CHANGED), kSendTimeoutMs)
        .value_or(0);
}

} // namespace core

// --- Exports -----------------------------------------------------------------------

namespace {
std::string g_reachback[2];
}

namespace core {
const std::string &reachbackConnection(int index) { return g_reachback[index == 1 ? 1 : 0]; }
} // namespace core

QUMA_EXPORT void GenInt(int64_t *ax, int64_t *bx, int64_t *cx, int64_t *dx, int64_t *s, int64_t *p,
                        void *data, int64_t *commandId, void *buffer, uint8_t bufferSize)
{
    if (!ax || !bx || !cx || !dx || !s || !p || !commandId)
        return;
    core::guarded(
        [&] { core::GenInt(*ax, *bx, *cx, *dx, *s, *p, data, *commandId, buffer, bufferSize); });
}

QUMA_EXPORT int32_t SWI(int64_t *scratch, int64_t *p, int64_t *s, void *buffer, void *data,
                        int64_t *dx, int64_t *cx, int64_t *bx, int64_t *ax, int64_t *frame,
                        int64_t *commandId, uint8_t *bufferSize)
{
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        return core::swiEntry()(scratch, p, s, buffer, data, dx, cx, bx, ax, frame, commandId,
                                bufferSize);
    });
}

QUMA_EXPORT int32_t SWI32(uint16_t *a1, uint16_t *p, uint16_t *s, uint16_t *buffer, uint16_t *data,
                          uint16_t *dx, uint16_t *cx, uint16_t *bx, uint16_t *ax, uint16_t *a10,
                          uint16_t *a11, uint8_t *bufferSize)
{
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        return core::swi32Entry()(a1, p, s, buffer, data, dx, cx, bx, ax, a10, a11, bufferSize);
    });
}

QUMA_EXPORT int64_t GetCommandID()
{
    return core::guarded<int64_t>(0, [&]() -> int64_t { return core::GetCommandID(); });
}

QUMA_EXPORT void CloseRequired()
{
    core::guarded([&] {
        core::setCloseRequested(true);
        core::writeLog("DLL", "Closerequired");
    });
}

// Asks the driver for its version: BX = version x 100, AX's low byte a letter.
// With a driver bound the command goes to the driver itself (the gate would
// answer P = S = 0 from the no-driver entry).
QUMA_EXPORT void GetQUMADriverVersion(char *dest)
{
    if (!dest)
        return;
    core::guarded([&] {
        int64_t ax = swi::DriverVersion, bx = 0, cx = 0, dx = 0, s = 0, p = 0, id = 0, data = 0,
                buf = 0;
        core::runGateDirect(ax, bx, cx, dx, s, p, &data, id, &buf, 32);
        char letter[2] = {static_cast<char>(ax & 0xFF), 0};
        char text[64];
        base::cSnprintf(text, sizeof text, "%.2f%s", static_cast<double>(bx) / 100.0, letter);
        text[20] = 0;
        std::strcpy(dest, text);
    });
}

QUMA_EXPORT void SetReachbackConnectionInformation(const unsigned char *first,
                                                   const unsigned char *second)
{
    core::guarded([&] {
        g_reachback[0] = first ? std::string(reinterpret_cast<const char *>(first + 1), first[0])
                               : std::string();
        g_reachback[1] = second ? std::string(reinterpret_cast<const char *>(second + 1), second[0])
                                : std::string();
    });
}

// The module handle of these three is a platform::Module* that the host keeps.
// The library starts first, so that its start (which sets up the gate state)
// cannot wipe a binding made before any other export was called.
QUMA_EXPORT void LoadTCPOrbaltDllFunctions(void *module)
{
    core::guarded([&] {
        core::ensureStarted();
        core::bindOrbaltLibrary(static_cast<const platform::Module *>(module));
    });
}

QUMA_EXPORT void LoadTCPNetDLLFunctions(void *module)
{
    core::guarded([&] {
        core::ensureStarted();
        core::bindNetDeviceLibrary(static_cast<const platform::Module *>(module));
    });
}

QUMA_EXPORT void LoadTCPDllFunctions(void *module)
{
    core::guarded([&] {
        core::ensureStarted();
        core::bindTcpServerLibrary(static_cast<const platform::Module *>(module));
    });
}
