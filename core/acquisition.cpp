// Acquisition exports and the helpers that the export families share.
#include "core/acquisition.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/rounding.h"
#include "base/shortstring.h"
#include "base/trylock.h"
#include "core/calibration.h"
#include "core/gate.h"
#include "core/log.h"
#include "core/records.h"
#include "core/roi.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"
#include "include/swiwords.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/spectrumlayout.h"

namespace core::acq {

// ---------------------------------------------------------------------------
// Shared helpers

Regs send(Regs r, void *data, void *buffer, uint8_t bufferSize, int64_t *commandId)
{
    int64_t scratchData = 0;
    int64_t id = 0;
    GenInt(r.ax, r.bx, r.cx, r.dx, r.s, r.p, data ? data : &scratchData, id, buffer, bufferSize);
    if (commandId)
        *commandId = id;
    return r;
}

int64_t getValue(int64_t ax, int64_t s, int64_t p) { return GenIntGetValue(ax, s, p); }
int64_t getValueOr1(int64_t ax, int64_t s, int64_t p) { return GenIntGetValueOr1(ax, s, p); }
void setValue(int64_t bx, int64_t ax, int64_t s, int64_t p) { GenIntSetValue(bx, ax, s, p); }
void packed(int64_t dx, int64_t cx, int64_t bx, int64_t ax, int64_t s, int64_t p)
{
    GenIntPacked(dx, cx, bx, ax, s, p);
}
void getTriple(int64_t &bx, int64_t &cx, int64_t &dx, int64_t p, int64_t s, int64_t ax)
{
    GenIntGetTriple(bx, cx, dx, p, s, ax);
}
void cmd19(int64_t cx, int64_t bx, int64_t s, int64_t p) { GenIntCmd19(cx, bx, s, p); }

} // namespace core::acq

namespace core {

// The texts of the shared records: a thread may read one while another
// writes it (a script sets a spectrum's comment while a window shows it).
// Every byte goes whole, the characters before the length; a reader that
// meets a text being written may see part of the old one, as a process
// beside the main program may, but never a byte half written.
void putShort(unsigned char *dest, std::string_view text)
{
    if (!dest)
        return;
    const size_t n = std::min(text.size(), base::kShortStringMax);
    for (size_t i = 0; i < n; ++i)
        std::atomic_ref<unsigned char>(dest[i + 1])
            .store(static_cast<unsigned char>(text[i]), std::memory_order_relaxed);
    std::atomic_ref<unsigned char>(dest[0]).store(static_cast<unsigned char>(n),
                                                  std::memory_order_release);
}

std::string getShort(const unsigned char *src)
{
    if (!src)
        return {};
    const size_t n = std::min<size_t>(
        std::atomic_ref<const unsigned char>(src[0]).load(std::memory_order_acquire),
        base::kShortStringMax);
    std::string text(n, '\0');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(
            std::atomic_ref<const unsigned char>(src[i + 1]).load(std::memory_order_relaxed));
    return text;
}

void trace(std::string_view text) { debugTrace(text); }

TSpectrumRecord *spectrum(int64_t n) { return validRecord(n) ? spectrumRecord(int(n)) : nullptr; }

int32_t knownLength(int64_t n)
{
    const TSpectrumRecord *rec = spectrum(n);
    if (!rec)
        return 0;
    if (const int32_t kept = loadLength(*rec); kept > 0)
        return kept;
    return std::max(GetSpectrumLength(0, static_cast<int32_t>(n)), 0);
}
TPortRecord *port(int64_t n) { return validRecord(n) ? portRecord(int(n)) : nullptr; }

} // namespace core

namespace core::acq {

bool netDevicePort(int64_t n)
{
    const TPortRecord *rec = port(n);
    return rec && netDeviceLibrary().bound && rec->IsNetworkPort;
}

bool networkPort(int64_t n)
{
    const TPortRecord *rec = port(n);
    return rec && rec->IsNetworkPort && (netDeviceLibrary().bound || orbaltLibrary().bound);
}

bool simulatedPort(int64_t n)
{
    const TPortRecord *rec = port(n);
    return rec && cards::has(rec->CardType, cards::NoInstrument);
}

int64_t secondsToMicros(double seconds)
{
    const double us = seconds * 1e6;
    if (std::isnan(us))
        return 0;
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (us >= limit)
        return INT64_MAX;
    if (us <= -limit)
        return INT64_MIN;
    return static_cast<int64_t>(std::nearbyint(us));
}

bool pumpWhile(const std::function<bool()> &done, int stepMs, int limitMs)
{
    if (done())
        return true;
    platform::Clock &clock = platform::clock();
    const int64_t deadline = clock.monotonicMs() + limitMs;
    while (!done()) {
        if (closeRequested() || clock.monotonicMs() >= deadline)
            return done();
        platform::bus().processMessages(0);
        clock.sleepMs(stepMs);
    }
    return true;
}

std::recursive_timed_mutex &resizeLock()
{
    static std::recursive_timed_mutex lock;
    return lock;
}

namespace {

// Windows 1..64 of this process that show spec.
template <typename F>
void forWindowsOf(int spec, F &&f)
{
    for (int w = 1; w <= kMaxPort; ++w) {
        TWindowRecord *rec = windowRecord(w);
        if (rec && rec->Spectrum == spec)
            f(*rec);
    }
}

bool anyRefreshActive(int spec)
{
    bool active = false;
    forWindowsOf(spec, [&](TWindowRecord &w) {
        if (std::atomic_ref<bool>(w.RefreshActive).load())
            active = true;
    });
    return active;
}

} // namespace

RefreshHold::RefreshHold(int spec_, int stepMs, int limitMs) : spec(spec_)
{
    // The lock keeps displays of other threads from starting a refresh
    // (SetWindowRefreshActive takes it); the flag keeps this thread's
    // displays, which run while the wait processes messages, from drawing.
    locked = base::tryLockFor(resizeLock(), std::chrono::milliseconds(2 * kRefreshHardLimitMs));
    if (!locked) {
        trace("Resize lock not free");
        return;
    }
    forWindowsOf(spec,
                 [](TWindowRecord &w) { std::atomic_ref<bool>(w.RefreshPermitted).store(false); });
    auto idle = [this] { return !anyRefreshActive(spec); };
    isReady = pumpWhile(idle, stepMs, limitMs);
    if (!isReady) {
        trace("Refresh still active");
        isReady = pumpWhile(idle, stepMs, kRefreshHardLimitMs);
    }
}

RefreshHold::~RefreshHold()
{
    if (!locked)
        return;
    forWindowsOf(spec,
                 [](TWindowRecord &w) { std::atomic_ref<bool>(w.RefreshPermitted).store(true); });
    resizeLock().unlock();
}

std::atomic<int> &showBusy()
{
    static std::atomic<int> busy{0};
    return busy;
}

SimulationHooks &simulationHooks()
{
    static SimulationHooks hooks;
    return hooks;
}

// The cubic is solved by Newton steps from energy / c1 (or the square root
// of energy / c2), repeated until a step moves the channel by less than a
// trillionth of it: a fixed number of steps stops short on strongly bent
// calibrations. A floating-point fault ends the steps with the value reached.
// The quadratic's two roots are written without the difference of nearly
// equal numbers that -c1 / (2 c2) + sqrt(D) is when c2 is tiny (points on a
// straight line leave c2 at round-off): 2 q / (c1 + sqrt(c1^2 + 4 c2 q)) is
// the same root and keeps every digit. The root tried first is the one the
// vertex form gives with + sqrt(D), the other when that lies off the spectrum.
double energyToChannel(const double c[4], int length, double energy)
{
    const double c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
    const double L = length;
    double x = 0;
    if (c3 != 0) {
        if (c1 != 0)
            x = energy / c1;
        else if (c2 != 0 && energy / c2 >= 0)
            x = std::sqrt(energy / c2);
        else
            return -1;
        for (int step = 0; step < 100; ++step) {
            const double next = x - (c0 - energy + x * (c1 + x * (c2 + c3 * x))) /
                                        (c1 + 2 * c2 * x + 3 * c3 * x * x);
            if (!std::isfinite(next)) {
                trace("Exception");
                break;
            }
            const bool settled = std::abs(next - x) <= 1e-12 * std::max(1.0, std::abs(x));
            x = next;
            if (settled)
                break;
        }
        return x;
    }
    if (c2 == 0) {
        if (c1 == 0)
            return -1;
        x = (energy - c0) / c1;
    } else {
        const double q = energy - c0;
        const double disc = c1 * c1 + 4 * c2 * q;
        if (disc < 0 || std::isnan(disc))
            return -1;
        const double root = std::sqrt(disc);
        // up = (-c1 + root) / (2 c2), down = (-c1 - root) / (2 c2), each in
        // the form whose terms add rather than cancel.
        double up, down;
        if (c1 >= 0) {
            up = c1 + root != 0 ? 2 * q / (c1 + root) : 0.0;
            down = (-c1 - root) / (2 * c2);
        } else {
            up = (-c1 + root) / (2 * c2);
            down = 2 * q / (c1 - root);
        }
        auto outside = [&](double v) { return std::isnan(v) || v < -0.0001 || v > L + 1; };
        x = c2 > 0 ? up : down;
        if (outside(x)) {
            x = c2 > 0 ? down : up;
            if (outside(x))
                x = L - 1;
        }
    }
    if (std::isnan(x) || x < -0.0001)
        return -1;
    if (x < 0)
        return 0;
    if (std::trunc(x) == L + 1)
        return L;
    return x;
}

std::string serialNumberText(uint64_t serial, int64_t second, char kind)
{
    char buffer[64];
    if (cards::has(kind, cards::CodedSerial)) {
        std::snprintf(buffer, sizeof buffer, "%u", static_cast<uint32_t>(serial));
        std::string text(buffer);
        if (text.size() >= 7) {
            const size_t at = text.size() - 6;
            const int value = (text[at] - '0') * 10 + (text[at + 1] - '0');
            text.erase(at, 2);
            text.insert(text.size() - 4, 1, static_cast<char>(value + 64));
            if (text.size() == 6)
                text = "0" + text;
            if (text.size() >= 4 && text[3] == '0')
                text.erase(3, 1);
        }
        return text;
    }
    if (cards::has(kind, cards::SecondSerial) && second != 0)
        std::snprintf(buffer, sizeof buffer, "%llX-%llX", static_cast<unsigned long long>(serial),
                      static_cast<unsigned long long>(second));
    else
        std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(serial));
    return buffer;
}

void CopySubSpectrum(int spec, int sub, int32_t *buffer, int64_t capacity)
{
    // The driver takes the caller's room (in 32-bit words) from Data and
    // refuses a copy without it.
    int64_t ax = swi::CopySubSpectrum, bx = sub,
            cx = static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer)), dx = 0;
    int64_t s = spec, p = 0, commandId = 0;
    int64_t room = buffer ? capacity : 0;
    uint8_t reply[32] = {};
    GenInt(ax, bx, cx, dx, s, p, &room, commandId, reply, sizeof reply);
}

std::mutex &countsLock(int spec)
{
    static std::mutex locks[kMaxPort + 1];
    return locks[spec >= 0 && spec <= kMaxPort ? spec : 0];
}

namespace {

// Whether the driver copies the counts of spectrum spec (a local device
// port: its tick adds counts under the driver's command lock). Asked under
// countsLock(spec).
bool copiedByDriver(int spec)
{
    const TPortRecord *rec = port(spec);
    return swiEntry() != &NoDriverSwi && rec && rec->PhysicalPort >= 0 && !rec->IsNetworkPort;
}

int32_t *subSpectrumMemory(int spec, int sub)
{
    int32_t *memory = nullptr;
    if (!countsHeldHere())
        return nullptr; // none to wait for
    // The numbers by value: a closure this small stays inside the
    // std::function (no allocation a save).
    pumpWhile(
        [&memory, spec, sub] { return (memory = GetSubSpectrumAddress(spec, sub)) != nullptr; }, 10,
        5000);
    return memory;
}

// The sub-spectrum being acquired and its channel memory.
int32_t *currentMemory(int spec, int &sub)
{
    sub = static_cast<int>(getValue(swi::CurrentSubSpectrum, spec, 0));
    int32_t *memory = nullptr;
    if (!countsHeldHere())
        return nullptr; // none to wait for
    pumpWhile([&] { return (memory = GetSpectrumAddress(spec)) != nullptr; }, 10, 5000);
    return memory;
}

// Room for length counts in into (kept from call to call: it only grows).
int32_t *roomFor(int32_t length, std::vector<int32_t> &into)
{
    into.resize(static_cast<size_t>(std::max(length, 0)));
    return into.data();
}

// The driver's length of the spectrum's layout in place: a layout of no
// channels takes none.
int32_t layoutLength(int spec)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(getValue(swi::SpectrumLength, spec, 0), 0, limits::kChannelMemory));
}

// What one round of a read in place asks and finds, reached through one
// reference (a closure that small is kept inside its std::function, not on
// the heap).
struct InPlaceRound {
    int spec, sub; // sub < 0: the sub-spectrum being acquired
    CountsInPlace &hold;
};

enum class Hold { Held, Copied, NoMemory, KeptChanging };

// Holds the counts of sub-spectrum sub (see CountsInPlace) unless the driver
// copies them (copiedSub then tells which sub-spectrum it copies). The
// memory is waited for (processing messages) before any lock is taken; under
// countsLock it is asked again with the length, in a round no resize can
// come into (as the simulation writes its counts: countsLock before the
// layout lock, which is only tried), and the layout lock is taken once more
// to outlast the round: it is recursive.
Hold holdInPlace(int spec, int sub, CountsInPlace &hold, int &copiedSub)
{
    // Memory that is gone again under the lock (the driver was busy, or
    // the layout changed to none) is waited for once more, a few times.
    constexpr int kWaits = 3;
    for (int wait = 0; wait < kWaits; ++wait) {
        int current = 0;
        if (!(sub < 0 ? currentMemory(spec, current) : subSpectrumMemory(spec, sub)))
            return Hold::NoMemory;
        hold.counts = std::unique_lock(countsLock(spec));
        if (copiedByDriver(spec)) {
            hold.counts = {};
            copiedSub = sub < 0 ? current : sub;
            return Hold::Copied;
        }
        InPlaceRound round{spec, sub, hold};
        const platform::LayoutWrite held = platform::writeInLayout(
            [&round] {
                round.hold.memory = round.sub < 0 ? GetSpectrumAddress(round.spec)
                                                  : GetSubSpectrumAddress(round.spec, round.sub);
                round.hold.length = layoutLength(round.spec);
                return round.hold.memory != nullptr;
            },
            [&round] { round.hold.layout = std::unique_lock(platform::layoutLock()); });
        if (held == platform::LayoutWrite::Written)
            return Hold::Held;
        hold.memory = nullptr;
        hold.counts = {};
        if (held == platform::LayoutWrite::KeptChanging) {
            trace("Counts not read: the spectrum was resized all the while");
            return Hold::KeptChanging;
        }
    }
    return Hold::NoMemory;
}

// The snapshot of the first `length` counts of sub-spectrum sub (< 0: the
// one being acquired) into `into` (room for length counts), all of one
// layout, whose length goes to inLayout (-1 when the layout kept changing).
const int32_t *snapshotOf(int spec, int sub, int32_t length, int32_t *into, int32_t *inLayout)
{
    const auto n = static_cast<size_t>(std::max(length, 0));
    int copiedSub = -1;
    {
        CountsInPlace hold;
        const Hold held = holdInPlace(spec, sub, hold, copiedSub);
        if (held == Hold::KeptChanging && inLayout)
            *inLayout = -1;
        if (held == Hold::Held) {
            const size_t read = std::min(n, static_cast<size_t>(hold.length));
            std::copy_n(hold.memory, read, into);
            std::fill(into + read, into + n, 0);
            if (inLayout)
                *inLayout = hold.length;
            return into;
        }
    }
    if (copiedSub < 0)
        return nullptr; // no memory, or a layout never still
    // The driver copies the counts of its own layout (it resizes under the
    // same lock), at most as many as there is room for; channels it does
    // not copy read as 0. The length it answered is that layout's when no
    // resize came between the answer and the copy.
    std::lock_guard lock(countsLock(spec));
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        const uint64_t seen = platform::layoutChanges();
        const int32_t answered = inLayout ? layoutLength(spec) : 0;
        std::fill_n(into, n, 0);
        CopySubSpectrum(spec, copiedSub, into, static_cast<int64_t>(n));
        if (!inLayout)
            return into;
        if (platform::layoutChanges() == seen) {
            *inLayout = answered;
            return into;
        }
    }
    trace("Counts not copied: the spectrum was resized all the while");
    *inLayout = -1;
    return nullptr;
}

} // namespace

const int32_t *snapshotCounts(int spec, int sub, int32_t length, std::vector<int32_t> &into,
                              int32_t *inLayout)
{
    return snapshotOf(spec, std::max(sub, 0), length, roomFor(length, into), inLayout);
}

const int32_t *lockCountsInPlace(int spec, int sub, CountsInPlace &hold)
{
    int copiedSub = -1;
    return holdInPlace(spec, std::max(sub, 0), hold, copiedSub) == Hold::Held ? hold.memory
                                                                              : nullptr;
}

const int32_t *snapshotCurrentCountsInto(int spec, int32_t length, int32_t *into, int32_t *inLayout)
{
    return into ? snapshotOf(spec, -1, length, into, inLayout) : nullptr;
}

const int32_t *snapshotCurrentCounts(int spec, int32_t length, std::vector<int32_t> &into)
{
    return snapshotCurrentCountsInto(spec, length, roomFor(length, into));
}

bool writeCountsInPlace(int spec, int sub, const std::function<void(std::span<int32_t>)> &write)
{
    int32_t *memory = nullptr;
    int32_t length = 0;
    return roi::writeInPlace(
        [&] {
            int current = 0;
            memory = sub < 0 ? currentMemory(spec, current) : subSpectrumMemory(spec, sub);
            length = layoutLength(spec);
            return memory != nullptr;
        },
        [&] {
            write({memory, static_cast<size_t>(length)});
        });
}

} // namespace core::acq

using namespace core;
using namespace core::acq;

namespace {

int actualWindow = 1;

// Sends a sub-spectrum command only for a sub-spectrum the spectrum has.
void subSpectrumCommand(int64_t word, int32_t Port, int32_t Spec, int32_t Sub)
{
    guarded<int>(0, [&] {
        const TSpectrumRecord *rec = acq::spectrum(orOther(Spec, Port));
        if (rec && Sub >= 0 && Sub < rec->SubSpectra)
            setValue(Sub, word, Spec, Port);
        return 0;
    });
}

bool hasDevice(int64_t n)
{
    const TPortRecord *rec = acq::port(n);
    return rec && rec->PhysicalPort >= 0;
}

bool leftToFirstProcess(int64_t spec, std::string_view what)
{
    // Not a spectrum without a device either: its counts are not here.
    if (keepsPortTable())
        return false;
    trace(std::string(what) + " of spectrum " + std::to_string(spec) +
          " left to the first process");
    return true;
}

// The start and stop stamps of a spectrum (the current local date-time),
// kept by the date utilities of this library.
void stampStart(int64_t spec) { SetStartDateTime(static_cast<int32_t>(spec)); }
void stampStop(int64_t spec) { SetStopDateTime(static_cast<int32_t>(spec)); }

// Whether a stop of port p, asked now, ends a run and so stamps its
// spectrum's stop: a port that runs, or one whose run has no stop stamp
// yet. A port its preset (or an earlier stop) has stopped keeps the stop
// time it has.
bool stopEndsRun(int64_t p)
{
    const TSpectrumRecord *rec = acq::spectrum(p);
    if (!rec)
        return false;
    if (rec->StartDateTime != 0 && rec->StopDateTime < rec->StartDateTime)
        return true;
    return AcquisitionStatus(0, static_cast<int32_t>(p)) == 1;
}

void netDeviceSend(int64_t ax, int64_t bx)
{
    NetDeviceLibrary &lib = netDeviceLibrary();
    if (!lib.bound || !lib.SWINet)
        return;
    int64_t p = 0, s = 0, dx = 0, cx = 0;
    uint8_t size = 32;
    lib.SWINet(&p, &s, &dx, &cx, &bx, &ax, &size);
}

// One of the three time getters: the real, live or dead time.
double getTime(int32_t portNo, int32_t spec, int64_t command, double TSpectrumRecord::*field)
{
    if (portNo > kMaxPort || portNo < 0)
        return 0;
    if (simulatedPort(portNo)) {
        TSpectrumRecord *rec = acq::spectrum(portNo);
        return rec ? rec->*field : 0;
    }
    const double seconds = static_cast<double>(getValue(command, spec, portNo)) / 1e6;
    if (TSpectrumRecord *rec = acq::spectrum(orOther(spec, portNo)); rec && keepsPortTable())
        rec->*field = seconds;
    return seconds;
}

void setTime(int32_t portNo, int32_t spec, double seconds, int64_t command,
             double TSpectrumRecord::*field)
{
    if (portNo > kMaxPort || portNo < 0)
        return;
    // Times are kept to the nearest millisecond, as the driver keeps them.
    if (simulatedPort(portNo)) {
        TSpectrumRecord *rec = acq::spectrum(portNo);
        if (rec && portNo >= 1 && keepsPortTable())
            rec->*field = base::nearestMillisecond(seconds);
        return;
    }
    setValue(secondsToMicros(seconds), command, spec, portNo);
}

void presetTime(int32_t portNo, int32_t spec, double seconds, int32_t extra, int64_t command,
                int64_t mode)
{
    const int64_t us = secondsToMicros(seconds);
    if (simulatedPort(portNo)) {
        if (!keepsPortTable())
            return;
        TPortRecord *rec = acq::port(portNo);
        rec->CachedPresetTime = base::millisToMicros(base::microsToNearestMillis(us));
        rec->CachedServiceMode = mode;
        return;
    }
    packed(0, extra, us, command, spec, portNo);
}

int32_t channelRead(int32_t portNo, int32_t spec, int32_t channel, int32_t sub)
{
    const int64_t owner = orOther(spec, portNo);
    if (channel < 0 || (acq::spectrum(owner) && channel >= knownLength(owner)) ||
        !countsHeldHere())
        return 0;
    Regs r = send({.ax = swi::Channel, .bx = channel, .dx = sub, .s = spec, .p = portNo});
    return r.ax == -1 ? 0 : static_cast<int32_t>(r.cx);
}

int32_t *addressOf(int64_t cx) { return cx > 0 ? reinterpret_cast<int32_t *>(cx) : nullptr; }

int32_t clampSub(int64_t sub, const TSpectrumRecord &rec)
{
    const int64_t last = std::max<int64_t>(rec.SubSpectra - 1, 0);
    return static_cast<int32_t>(std::clamp<int64_t>(sub, 0, last));
}

std::string serialNumber(int32_t portNo, int32_t spec, char *dest)
{
    portNo = static_cast<int32_t>(orOther(portNo, spec));
    spec = static_cast<int32_t>(orOther(spec, portNo));
    const TPortRecord *specPort = acq::port(spec);
    if (orbaltLibrary().bound && specPort && specPort->IsNetworkPort &&
        specPort->OrbaltInstrument[0] != 0)
        return "???";
    if (netDevicePort(spec)) {
        // The network library writes the text into the caller's buffer.
        int64_t bx = 0, cx = static_cast<int64_t>(reinterpret_cast<intptr_t>(dest)), dx = 0;
        getTriple(bx, cx, dx, spec, spec, swi::NetSerialNumber);
        return {};
    }
    const TPortRecord *rec = acq::port(portNo);
    if (!rec || rec->PhysicalPort < 1)
        return "???";
    uint64_t serial = 0;
    Regs r = send({.ax = swi::PortIdentity, .s = spec, .p = portNo}, nullptr, &serial);
    if (r.ax == -1)
        serial = 0, r = {};
    const char kind = static_cast<char>(r.dx & 0xFF);
    std::string text = serialNumberText(serial, r.bx, kind);
    if (!cards::has(kind, cards::CodedSerial))
        trace("SerialNumber=" + text);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Spectrum size, channels and memory

QUMA_EXPORT int32_t GetSpectrumLength(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(0, [&] {
        auto length = static_cast<int32_t>(getValue(swi::SpectrumLength, Spec, Port));
        TSpectrumRecord *rec = acq::spectrum(orOther(Spec, Port));
        if (!rec)
            return length;
        // Threads of this process (and other processes) ask at once, and
        // each keeps the driver's answer in the record.
        const int32_t kept = loadLength(*rec);
        if (length == 0)
            length = std::max(kept, 32);
        if (kept != length && keepsPortTable())
            storeLength(*rec, length);
        return length;
    });
}

QUMA_EXPORT int32_t SetSpectrumLength(int32_t Port, int32_t Spec, int32_t Length)
{
    return guarded<int32_t>(0, [&] {
        if (!validRecord(Spec) || leftToFirstProcess(orOther(Spec, Port), "Resize"))
            return 0;
        if (Port == -1)
            Port = 0;
        else
            DeleteAllRois(Spec);
        if (RefreshHold hold(Spec, 10, 2000); hold.ready()) {
            const int32_t n = std::min(std::min(Length, limits::kChannelMemory),
                                       GetMaximumSpectrumLength(Port, Spec));
            setValue(n, swi::SetSpectrumLength, Spec, Port);
            if (n != 0)
                pumpWhile([&] { return GetSpectrumLength(Port, Spec) == n; }, 10, 3000);
            storeLength(*acq::spectrum(Spec),
                        static_cast<int32_t>(getValue(swi::SpectrumLength, Spec, Port)));
        } else {
            trace("Resize refused: display busy");
        }
        NotifySetupWindow();
        return static_cast<int32_t>(NotifyConfigWindow());
    });
}

QUMA_EXPORT int32_t GetMaximumSpectrumLength(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(0, [&] {
        const int64_t p = orOther(Port, Spec);
        if (!hasDevice(p))
            return limits::kChannelMemory;
        return cards::maxSpectrumLength(GetCardType(Port, Spec));
    });
}

QUMA_EXPORT int32_t GetNumberOfSubSpectra(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(0, [&] {
        int64_t bx = 0, cx = 0, dx = 0;
        getTriple(bx, cx, dx, Port, Spec, swi::SubSpectrumCount);
        return static_cast<int32_t>(dx);
    });
}

QUMA_EXPORT void SetNumberOfSubSpectra(int32_t Port, int32_t Spec, int32_t Count)
{
    guarded<int>(0, [&] {
        Spec = static_cast<int32_t>(orOther(Spec, Port));
        if (!validRecord(Spec) || leftToFirstProcess(Spec, "Resize"))
            return 0;
        if (Port == -1)
            Port = 0;
        else
            DeleteAllRois(Spec);
        RefreshHold hold(Spec, 10, 8000);
        if (!hold.ready()) {
            trace("Resize refused: display busy");
            return 0;
        }
        TSpectrumRecord *rec = acq::spectrum(Spec);
        const int32_t count = std::min(Count, limits::kChannelMemory);
        packed(0, count, knownLength(Spec), swi::SetSubSpectra, Spec, Port);
        for (int i = 0; i < 30 && !closeRequested(); ++i) {
            pumpWhile([] { return false; }, 10, 200);
            if (GetNumberOfSubSpectra(Port, Spec) == count)
                break;
        }
        rec->SubSpectra = GetNumberOfSubSpectra(Port, Spec);
        return 0;
    });
}

QUMA_EXPORT int32_t GetChannel(int32_t Port, int32_t Spec, int32_t Channel)
{
    return guarded<int32_t>(0, [&] { return channelRead(Port, Spec, Channel, 0); });
}

QUMA_EXPORT int32_t GetSubSpectraChannel(int32_t Port, int32_t Spec, int32_t Channel, int32_t Sub)
{
    return guarded<int32_t>(0, [&] { return channelRead(Port, Spec, Channel, Sub); });
}

QUMA_EXPORT void SetChannel(int32_t Port, int32_t Spec, int32_t Channel, int32_t Value)
{
    guarded<int>(0, [&] {
        packed(0, Value, Channel, swi::SetChannel, Spec, Port);
        return 0;
    });
}

QUMA_EXPORT void SetSubspectraChannel(int32_t Port, int32_t Spec, int32_t Channel, int32_t Sub,
                                      int32_t Value)
{
    guarded<int>(0, [&] {
        packed(Sub, Value, Channel, swi::SetChannel, Spec, Port);
        return 0;
    });
}

QUMA_EXPORT int32_t *GetSpectrumAddress(int32_t Spec)
{
    return guarded<int32_t *>(nullptr, [&]() -> int32_t * {
        if (!countsHeldHere())
            return nullptr;
        const int64_t sub = getValue(swi::CurrentSubSpectrum, Spec, 0);
        if (TSpectrumRecord *rec = acq::spectrum(Spec); rec && keepsPortTable())
            rec->ActualSubSpectrum = clampSub(sub, *rec);
        if (sub != 0)
            return GetSubSpectrumAddress(Spec, static_cast<int32_t>(sub));
        int64_t bx = 0, cx = 0, dx = 0;
        getTriple(bx, cx, dx, 0, Spec, swi::SpectrumAddress);
        return addressOf(cx);
    });
}

QUMA_EXPORT int32_t *GetSubSpectrumAddress(int32_t Spec, int32_t Sub)
{
    return guarded<int32_t *>(nullptr, [&]() -> int32_t * {
        if (!countsHeldHere())
            return nullptr;
        int64_t bx = Sub, cx = 0, dx = 0;
        getTriple(bx, cx, dx, 0, Spec, swi::SubSpectrumAddress);
        return addressOf(cx);
    });
}

QUMA_EXPORT int32_t *GetROISpectrumAddress(int32_t Spec)
{
    return guarded<int32_t *>(nullptr, [&]() -> int32_t * {
        if (!countsHeldHere())
            return nullptr;
        int64_t bx = 0, cx = 0, dx = 0;
        getTriple(bx, cx, dx, 0, Spec, swi::RoiSpectrumAddress);
        return addressOf(cx);
    });
}

QUMA_EXPORT void GetPortPointer(int32_t Port, int32_t Spec, uint16_t *Count)
{
    guarded<int>(0, [&] {
        // A later process has no driver to ask: it takes the local ports
        // as the first process mapped them and rewrites nothing.
        if (!keepsPortTable()) {
            const auto count = static_cast<uint16_t>(mappedLocalPorts());
            if (Count)
                *Count = count;
            setLocalPortCount(count);
            setDriverPortCount(count);
            return 0;
        }
        int64_t bx = 1, cx = 0, dx = 0;
        getTriple(bx, cx, dx, Port, Spec, swi::PortCount);
        const auto count = static_cast<uint16_t>(bx);
        if (Count)
            *Count = count;
        setLocalPortCount(count);
        setDriverPortCount(count);
        for (int i = 1; i <= kMaxPort; ++i)
            portRecord(i)->PhysicalPort = i <= count ? i : -1;
        return 0;
    });
}

QUMA_EXPORT int32_t GetNumberOfLocalPorts()
{
    return guarded<int32_t>(0, [] {
        int32_t n = 0;
        for (int i = 1; i <= kMaxPort; ++i)
            if (hasDevice(i))
                ++n;
        return n;
    });
}

QUMA_EXPORT int32_t GetPortNumber()
{
    return guarded<int32_t>(0, [] {
        int64_t bx = 0, cx = 0, dx = 0;
        getTriple(bx, cx, dx, 1, 0, swi::PortIdentity);
        return static_cast<int32_t>(cx);
    });
}

QUMA_EXPORT void SelectPort(int32_t Port)
{
    guarded<int>(0, [&] {
        setValue(Port, swi::SelectPort, 0, 0);
        return 0;
    });
}

QUMA_EXPORT void SetVirtualMCSMode(int32_t Port, int32_t V0, int32_t V1, int32_t V2)
{
    guarded<int>(0, [&] {
        cmd19(V0, 0, Port, Port);
        cmd19(V1, 1, Port, Port);
        cmd19(V2, 2, Port, Port);
        return 0;
    });
}

QUMA_EXPORT int32_t GetIndex(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(0, [&] {
        const auto index = static_cast<int32_t>(getValue(swi::ReadOffset, Spec, Port));
        if (TSpectrumRecord *rec = acq::spectrum(orOther(Spec, Port)); rec && keepsPortTable())
            rec->MCSChannel = index;
        return index;
    });
}

QUMA_EXPORT void SetStartStopExternal(int32_t Port, int32_t A, int32_t B)
{
    guarded<int>(0, [&] {
        if (netDevicePort(Port))
            packed(0, B, A, swi::NetSetStartStopExternal, Port, Port);
        return 0;
    });
}

QUMA_EXPORT int64_t GetStartStopExternal(int32_t Port, int32_t A)
{
    return guarded<int64_t>(0, [&] {
        if (!netDevicePort(Port))
            return int64_t{0};
        int64_t bx = A, cx = 0, dx = 0;
        getTriple(bx, cx, dx, Port, Port, swi::NetStartStopExternal);
        return cx;
    });
}

QUMA_EXPORT double GetDeviceTemperature(int32_t Port)
{
    return guarded<double>(0.0, [&] {
        if (!netDevicePort(Port))
            return 0.0;
        int64_t bx = 0, cx = 0, dx = 0;
        getTriple(bx, cx, dx, Port, Port, swi::NetDeviceTemperature);
        return std::bit_cast<double>(cx);
    });
}

QUMA_EXPORT void UpdateTCPDeviceStructure(int32_t Spec)
{
    guarded<int>(0, [&] {
        const TSpectrumRecord *rec = acq::spectrum(Spec);
        if (rec && netDevicePort(Spec) && !rec->Loading)
            setValue(0, swi::NetUpdateDevice, Spec, Spec);
        return 0;
    });
}

QUMA_EXPORT bool SpectrumRecordChanged(int32_t Spec)
{
    return guarded<bool>(false, [&] {
        const TSpectrumRecord *rec = acq::spectrum(Spec);
        return rec && rec->Changed != 0;
    });
}

QUMA_EXPORT int32_t GetShowBusy() { return showBusy().load(); }

QUMA_EXPORT bool GetSpecTextWindow(int32_t Spec, int32_t *Window, char *Dest)
{
    return guarded<bool>(false, [&] {
        TSpectrumRecord *rec = acq::spectrum(Spec);
        if (!rec)
            return false;
        if (Window)
            *Window = rec->SpecTextWindow;
        if (Dest)
            base::copyZ(Dest, 256, getShort(rec->SpecText));
        const bool changed = rec->SpecTextChanged != 0;
        rec->SpecTextChanged = 0;
        return changed;
    });
}

QUMA_EXPORT void SetSpecTextWindow(int32_t Spec, int32_t Window, const char *Text)
{
    guarded<int>(0, [&] {
        TSpectrumRecord *rec = acq::spectrum(Spec);
        if (!rec)
            return 0;
        const std::string_view text = Text ? Text : "";
        if (text != "*")
            putShort(rec->SpecText, text);
        rec->SpecTextWindow = Window;
        rec->SpecTextChanged = 1;
        rec->Changed = 1;
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Acquisition, times and presets

QUMA_EXPORT int32_t AcquisitionStatus(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(0, [&] {
        const int64_t p = orOther(Port, Spec);
        if (!hasDevice(p))
            return 0;
        TPortRecord *rec = acq::port(p);
        if (simulatedPort(p))
            return static_cast<int32_t>(rec->CachedStatus);
        const auto status = static_cast<int32_t>(getValue(swi::AcquisitionStatus, Spec, Port));
        if (isFirstProcess())
            rec->CachedStatus = status;
        return status;
    });
}

QUMA_EXPORT void StartStopAcquisition(int32_t Port, int32_t Spec, int32_t Start)
{
    guarded<int>(0, [&] {
        Spec = static_cast<int32_t>(orOther(Spec, Port));
        const int64_t p = orOther(Port, Spec);
        TPortRecord *portRec = acq::port(p);
        TSpectrumRecord *rec = acq::spectrum(Spec);
        if (!portRec || !rec)
            return 0;
        if (!keepsPortTable()) {
            trace("Start/stop left to the first process");
            return 0;
        }
        if (cards::has(portRec->CardType, cards::Unasked))
            GetCardType(Port, Spec);
        const bool endsRun = Start == 0 && stopEndsRun(p);
        std::string startTemplate;
        if (simulatedPort(p)) {
            if (Start == 1) {
                const std::string templ = getShort(rec->SimulateName);
                if (!templ.empty() && AcquisitionStatus(p, p) == 0) {
                    acq::port(Spec)->CachedStatus = 1;
                    startTemplate = templ;
                }
            } else if (Start == 0) {
                acq::port(Spec)->CachedStatus = 0;
            }
        } else {
            setValue(Start, swi::StartStop, Spec, Port);
        }
        UpdateSpectrumInfo(Spec);
        if (!netDevicePort(Spec)) {
            if (Start == 1 && rec->RealTime == 0) {
                stampStart(p);
                rec->StopDateTime = 0;
            } else if (endsRun) {
                stampStop(p);
            }
        }
        // The simulation thread starts only once the record is stamped, so it
        // never races the stamps above.
        if (!startTemplate.empty())
            if (auto start = simulationHooks().start)
                start(startTemplate, static_cast<int>(p));
        return 0;
    });
}

QUMA_EXPORT void StartStopAllAcquisition(int32_t Start)
{
    guarded<int>(0, [&] {
        if (!keepsPortTable()) {
            trace("Start/stop left to the first process");
            return 0;
        }
        std::array<bool, kMaxPort + 1> endsRun{};
        for (int i = 1; Start == 0 && i <= kMaxPort; ++i)
            endsRun[i] = portRecord(i)->PhysicalPort > 0 && !netDevicePort(i) && stopEndsRun(i);
        setValue(Start, swi::StartStopAll, 1, 0);
        netDeviceSend(265, Start);
        for (int i = 1; i <= kMaxPort; ++i) {
            if (portRecord(i)->PhysicalPort <= 0)
                continue;
            UpdateSpectrumInfo(i);
            if (netDevicePort(i))
                continue;
            if (Start == 0 && endsRun[i])
                stampStop(i);
            else if (Start == 1 && spectrumRecord(i)->RealTime == 0)
                stampStart(i);
        }
        return 0;
    });
}

QUMA_EXPORT void ClearSpectrum(int32_t Port, int32_t Spec)
{
    guarded<int>(0, [&] {
        if (leftToFirstProcess(orOther(Spec, Port), "Clear"))
            return 0;
        setValue(0, swi::ClearSpectrum, Spec, Port);
        const int64_t s = orOther(Spec, Port);
        TSpectrumRecord *rec = acq::spectrum(s);
        if (!rec)
            return 0;
        rec->MCSChannel = 0;
        for (TROIEntry &roi : rec->ROI)
            roi.GaussParams[0] = 0;
        if (hasDevice(s)) {
            if (AcquisitionStatus(0, static_cast<int32_t>(s)) == 1 && !netDevicePort(s))
                stampStart(s);
            if (auto restart = simulationHooks().restartClock)
                restart(Port, Spec);
        }
        return 0;
    });
}

QUMA_EXPORT void ClearSubSpectrum(int32_t Port, int32_t Spec, int32_t Sub)
{
    subSpectrumCommand(swi::ClearSubSpectrum, Port, Spec, Sub);
}

QUMA_EXPORT void ClearAllSpectra()
{
    guarded<int>(0, [] {
        if (!countsHeldHere()) {
            trace("Clear left to the first process");
            return 0;
        }
        setValue(0, swi::ClearAllSpectra, 1, 0);
        netDeviceSend(286, 0);
        setValue(0, swi::ClearAllSpectra, 1, 0);
        return 0;
    });
}

QUMA_EXPORT double GetRealTime(int32_t Port, int32_t Spec)
{
    return guarded<double>(
        0.0, [&] { return getTime(Port, Spec, swi::RealTime, &TSpectrumRecord::RealTime); });
}

QUMA_EXPORT double GetLifeTime(int32_t Port, int32_t Spec)
{
    return guarded<double>(
        0.0, [&] { return getTime(Port, Spec, swi::LiveTime, &TSpectrumRecord::LiveTime); });
}

QUMA_EXPORT double GetLiveTime(int32_t Port, int32_t Spec) { return GetLifeTime(Port, Spec); }

QUMA_EXPORT double GetDeadTime(int32_t Port, int32_t Spec)
{
    return guarded<double>(
        0.0, [&] { return getTime(Port, Spec, swi::DeadTime, &TSpectrumRecord::DeadTime); });
}

QUMA_EXPORT void SetRealTime(int32_t Port, int32_t Spec, double Seconds)
{
    guarded<int>(0, [&] {
        setTime(Port, Spec, Seconds, swi::SetRealTime, &TSpectrumRecord::RealTime);
        return 0;
    });
}

QUMA_EXPORT void SetLifeTime(int32_t Port, int32_t Spec, double Seconds)
{
    guarded<int>(0, [&] {
        setTime(Port, Spec, Seconds, swi::SetLiveTime, &TSpectrumRecord::LiveTime);
        return 0;
    });
}

QUMA_EXPORT void SetLiveTime(int32_t Port, int32_t Spec, double Seconds)
{
    SetLifeTime(Port, Spec, Seconds);
}

QUMA_EXPORT void SetDeadTime(int32_t Port, int32_t Spec, double Seconds)
{
    guarded<int>(0, [&] {
        setTime(Port, Spec, Seconds, swi::SetDeadTime, &TSpectrumRecord::DeadTime);
        return 0;
    });
}

QUMA_EXPORT double GetFastChannelCounts(int32_t Port, int32_t Spec)
{
    return guarded<double>(0.0, [&] {
        if (Port > kMaxPort || Port < 0 || simulatedPort(Port))
            return 0.0;
        return static_cast<double>(getValue(swi::FastChannelCounts, orOther(Spec, Port), Port));
    });
}

QUMA_EXPORT void PresetRealTime(int32_t Port, int32_t Spec, double Seconds, int32_t Extra)
{
    guarded<int>(0, [&] {
        presetTime(Port, Spec, Seconds, Extra, swi::PresetRealTime, 1);
        return 0;
    });
}

QUMA_EXPORT void PresetLifeTime(int32_t Port, int32_t Spec, double Seconds, int32_t Extra)
{
    guarded<int>(0, [&] {
        presetTime(Port, Spec, Seconds, Extra, swi::PresetLiveTime, 2);
        return 0;
    });
}

QUMA_EXPORT void PresetLiveTime(int32_t Port, int32_t Spec, double Seconds, int32_t Extra)
{
    PresetLifeTime(Port, Spec, Seconds, Extra);
}

QUMA_EXPORT void PresetCounts(int32_t Port, int32_t Spec, int64_t Counts, int32_t Extra)
{
    guarded<int>(0, [&] {
        if (simulatedPort(Port)) {
            if (keepsPortTable())
                acq::port(Port)->CachedPresetCounts = Counts;
        } else
            packed(0, Extra, Counts, swi::PresetCounts, Spec, Port);
        return 0;
    });
}

QUMA_EXPORT double GetPresetTime(int32_t Port, int32_t Spec)
{
    return guarded<double>(0.0, [&] {
        const int64_t p = orOther(Port, Spec);
        if (!hasDevice(p))
            return 0.0;
        const int64_t us = simulatedPort(p) ? acq::port(p)->CachedPresetTime
                                            : getValue(swi::PresetValue, Spec, Port);
        return static_cast<double>(us) / 1e6;
    });
}

QUMA_EXPORT int64_t GetPresetCountValue(int32_t Port, int32_t Spec)
{
    return guarded<int64_t>(0, [&] {
        const TPortRecord *rec = acq::port(orOther(Port, Spec));
        if (!rec || rec->PhysicalPort <= 0)
            return int64_t{0};
        if (simulatedPort(orOther(Port, Spec)))
            return rec->CachedPresetCounts;
        return getValue(swi::PresetCountValue, Spec, Port);
    });
}

QUMA_EXPORT int32_t GetServiceStatus(int32_t Port, int32_t Spec, uint16_t *Value)
{
    return guarded<int32_t>(0, [&] {
        if (simulatedPort(Port)) {
            // The end of a simulated preset is the first process's to take.
            if (!keepsPortTable())
                return 0;
            TPortRecord *rec = acq::port(Port);
            const bool done = rec->SimulationDone != 0;
            rec->SimulationDone = 0;
            return done ? 1 : 0;
        }
        int64_t bx = 0, cx = 0, dx = Value ? *Value : 0;
        getTriple(bx, cx, dx, Port, Spec, swi::ServiceState);
        const auto result = static_cast<int32_t>(cx);
        if (Value)
            *Value = static_cast<uint16_t>(dx);
        if (Port == 1 && result != 0)
            writeLog("INTDLL", "Service Port 1");
        if (result == 1)
            stampStop(Port);
        return result;
    });
}

QUMA_EXPORT int32_t GetServiceMode(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(0, [&] {
        const int64_t p = orOther(Port, Spec);
        if (!hasDevice(p))
            return 0;
        if (simulatedPort(p))
            return static_cast<int32_t>(acq::port(p)->CachedServiceMode);
        return static_cast<int32_t>(getValue(swi::ServiceMode, Spec, Port));
    });
}

QUMA_EXPORT void SetServiceMode(int32_t Port, int32_t Spec, int32_t Mode)
{
    guarded<int>(0, [&] {
        const int64_t p = orOther(Port, Spec);
        if (!hasDevice(p))
            return 0;
        if (simulatedPort(p)) {
            if (keepsPortTable())
                acq::port(p)->CachedServiceMode = Mode;
        } else
            setValue(Mode, swi::SetServiceMode, Spec, Port);
        return 0;
    });
}

QUMA_EXPORT void ResetService(int32_t Port, int32_t Spec)
{
    guarded<int>(0, [&] {
        const int64_t p = orOther(Port, Spec);
        if (!hasDevice(p))
            return 0;
        if (simulatedPort(p)) {
            if (keepsPortTable())
                acq::port(p)->CachedServiceMode = 0;
        } else
            setValue(0, swi::ClearPreset, Spec, Port);
        return 0;
    });
}

QUMA_EXPORT void ChangeAcquisitionMode(int32_t Port, int32_t Spec, int32_t Mode)
{
    guarded<int>(0, [&] {
        Spec = static_cast<int32_t>(orOther(Spec, Port));
        const TPortRecord *rec = acq::port(Spec);
        if (rec && rec->IsNetworkPort && networkLibraryBound())
            setValue(Mode, swi::word(swi::fn::ChangeAcquisitionMode), Spec, Port);
        else
            setValue(0, swi::word(swi::fn::ChangeAcquisitionMode, Mode), Spec, Port);
        return 0;
    });
}

QUMA_EXPORT int32_t GetAcquisitionMode(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(0, [&] {
        const int64_t p = orOther(Port, Spec);
        if (!hasDevice(p))
            return 0;
        const auto mode = static_cast<int32_t>(getValue(swi::AcquisitionMode, Spec, Port));
        if (isFirstProcess())
            acq::port(p)->CachedAcqMode = mode;
        return mode;
    });
}

QUMA_EXPORT int32_t GetActualSubSpectrumNumber(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(0, [&] {
        Spec = static_cast<int32_t>(orOther(Spec, Port));
        const int64_t sub = getValue(swi::ReadOffset, Spec, Port);
        const TSpectrumRecord *rec = acq::spectrum(Spec);
        return rec ? clampSub(sub, *rec) : static_cast<int32_t>(sub);
    });
}

QUMA_EXPORT void SetSubSpectrumNumber(int32_t Port, int32_t Spec, int32_t Sub)
{
    subSpectrumCommand(swi::SetCurrentSubSpectrum, Port, Spec, Sub);
}

QUMA_EXPORT void SetActualSubSpectrumNumber(int32_t Port, int32_t Spec, int32_t Sub)
{
    subSpectrumCommand(swi::SetReadOffset, Port, Spec, Sub);
}

QUMA_EXPORT int32_t GetNextFreePort()
{
    return guarded<int32_t>(0, [] {
        GetCardType(1, 1);
        for (int i = 1; i <= kMaxPort; ++i) {
            const TPortRecord *rec = portRecord(i);
            if (cards::has(rec->CardType, cards::NoInstrument) || rec->PhysicalPort == -1)
                return i;
        }
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Device identity

QUMA_EXPORT char GetCardType(int32_t Port, int32_t Spec)
{
    return guarded<char>(' ', [&] {
        Port = static_cast<int32_t>(orOther(Port, Spec));
        if (!hasDevice(Port))
            return ' ';
        // A later process answers the letter the first process asked from
        // the device; its own gate has no device to ask.
        TPortRecord *rec = acq::port(Port);
        if (!keepsPortTable() && !cards::has(rec->CardType, cards::Unasked))
            return rec->CardType;
        const char letter = static_cast<char>(getValue(swi::CardTypeLetter, Spec, Port) & 0xFF);
        if (keepsPortTable())
            rec->CardType = letter;
        return letter;
    });
}

QUMA_EXPORT char GetCardFlavor(int32_t Port, int32_t Spec)
{
    return guarded<char>(' ', [&] {
        Port = static_cast<int32_t>(orOther(Port, Spec));
        const TPortRecord *rec = acq::port(Port);
        if (!rec || rec->PhysicalPort <= 0)
            return ' ';
        int64_t data = 0;
        send({.ax = swi::PortIdentity, .s = Spec, .p = Port}, &data);
        return static_cast<char>(data & 0xFF);
    });
}

QUMA_EXPORT int32_t GetHVType(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(0, [&] {
        Port = static_cast<int32_t>(orOther(Port, Spec));
        const TPortRecord *rec = acq::port(Port);
        if (!rec || rec->PhysicalPort <= 0)
            return 0;
        int64_t id = 0;
        send({.ax = swi::PortIdentity, .s = Spec, .p = Port}, nullptr, nullptr, 32, &id);
        return static_cast<int32_t>(id);
    });
}

QUMA_EXPORT void GetSerialNumber(int32_t Port, int32_t Spec, char *Dest)
{
    guarded<int>(0, [&] {
        const std::string text = serialNumber(Port, Spec, Dest);
        if (Dest && !netDevicePort(orOther(Spec, Port)))
            base::copyZ(Dest, 256, text);
        return 0;
    });
}

QUMA_EXPORT void ReleaseAllHandles()
{
    guarded<int>(0, [] {
        trace("In Release All Handels");
        if (!driverBound()) {
            trace("DLLSWI not assigned");
            return 0;
        }
        setValue(0, swi::ReleaseAllHandles, 1, 1);
        trace("AX=100 sent:");
        return 0;
    });
}

QUMA_EXPORT void SetActualWindow(int32_t Window)
{
    if (Window >= 0 && Window <= kMaxPort)
        actualWindow = Window;
}

QUMA_EXPORT int32_t GetActualWindow() { return actualWindow; }

QUMA_EXPORT double EnergyToChannel(int32_t Spec, double Energy)
{
    return guarded<double>(-1.0, [&] {
        const TSpectrumRecord *rec = acq::spectrum(Spec);
        if (!rec)
            return -1.0;
        return energyToChannel(rec->EnergyCoeff, knownLength(Spec), Energy);
    });
}
