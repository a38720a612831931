#include "driver/usb/family.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "driver/driver.h"
#include "driver/host.h"
#include "driver/services.h"
#include "driver/usb/usbbus.h"
#include "platform/clock.h"

namespace drv::usb {

namespace {

// Pauses of the command sequences (the host clock: tests move it).
void pauseMs(int ms) { platform::clock().sleepMs(ms); }

constexpr int kMaxChannels = 1024;
constexpr double kHvCountsPerVolt = 3.2776138970829236;
// A command waits at most this long for a block transfer under way; the
// thread gives the command lock back between blocks, so this is a guard.
constexpr int kBusyWaitLimitMs = 2000;
// The firmware's start-up time after a device reset.
constexpr int kResetWaitMs = 15000;

// Driver-wide USB data (one set per driver instance).
struct DriverUsb {
    int lastFilled = 0;
    int found = 0;
    bool detected = false;
    int scanTicks = 0;
    std::map<int, std::pair<int64_t, std::string>> entries; // position -> handle, name
};

std::mutex g_stateMutex;
std::map<const Driver *, DriverUsb> g_state;

DriverUsb &state(const Driver &d)
{
    std::lock_guard lock(g_stateMutex);
    return g_state[&d];
}

bool editionHas(const Driver &d, EditionQuirk quirk)
{
    return (edition(d.settings.deviceOemType).quirks & quirk) != 0;
}

void storeFlag(uint8_t &f, uint8_t v) { std::atomic_ref<uint8_t>(f).store(v); }

// ---------------------------------------------------------------- transfers

bool bulk(UsbPort &u, uint32_t code, int pipe, std::span<uint8_t> data, size_t &got)
{
    UsbBus *b = bus();
    if (!b)
        return false;
    int32_t p = static_cast<int8_t>(pipe);
    uint8_t in[4];
    std::memcpy(in, &p, 4);
    return b->control(u.handle, code, in, data, got);
}

bool bulkOut(UsbPort &u, int pipe, std::vector<uint8_t> bytes)
{
    size_t got = 0;
    return bulk(u, kBulkOut, pipe, bytes, got);
}

bool bulkInExact(UsbPort &u, int pipe, std::span<uint8_t> buf)
{
    size_t got = 0;
    return bulk(u, kBulkIn, pipe, buf, got) && got == buf.size();
}

void putBe(std::vector<uint8_t> &v, uint32_t w)
{
    v.push_back(uint8_t(w >> 24));
    v.push_back(uint8_t(w >> 16));
    v.push_back(uint8_t(w >> 8));
    v.push_back(uint8_t(w));
}

uint32_t getBe(const uint8_t *s)
{
    return uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | uint32_t(s[3]);
}

bool onOwnThread(const UsbPort &u) { return u.thread.get_id() == std::this_thread::get_id(); }

void showNotResponding(Driver &d, UsbPort &u, bool fromWorker)
{
    if (host::readDword("", "Silent USB disconnect").value_or(0) != 0)
        return;
    const int32_t s = static_cast<int32_t>(u.regs.hws[9]);
    const int32_t a = s / 1000000;
    const int32_t b = s - a * 1000000 - 120000;
    char serial[32];
    std::snprintf(serial, sizeof serial, "%02dL%04d", a, b);
    const char *name = edition(d.settings.deviceOemType).name;
    if (!fromWorker && d.nestingCount > 0)
        --d.nestingCount;
    d.showMessageBox(std::string(name) + "\tS/N " + serial + " not responding!",
                     host::MB_SERVICE_NOTIFICATION);
}

void stopThread(UsbPort &u);

// The instrument stopped answering: end its thread, close the device and
// wait for the re-plug check. On the spectrum thread itself only the flags
// are set; the thread closes the device when it leaves its loop.
void unpluggedProcedure(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    u.threadDisabled = 1;
    u.stopRequest = 1;
    if (onOwnThread(u))
        return;
    stopThread(u);
    u.reconnectCountdown = 10;
    u.unplugged = 1;
    if (u.handle > 0 && bus())
        bus()->close(u.handle);
    u.handle = -1;
    (void)p;
    showNotResponding(d, u, false);
}

enum class Cmd {
    Nop,
    Stop,
    Start,
    Clear,
    GetPrs,
    SetPrs,
    GetHws,
    SetHws,
    GetSrs,
    SetSrs,
    SetSerial,
    SetFineGain
};

// The command executor: one instrument command on the command pipes.
bool command(Driver &d, DrvPortRecord &p, UsbPort &u, Cmd c)
{
    if (u.handle == 0)
        return false;
    std::vector<uint8_t> out;
    std::span<uint8_t> readInto;
    std::array<uint8_t, 60> words{};
    auto header = [&](uint8_t a, uint8_t b) { out = {a, b}; };
    switch (c) {
    case Cmd::Nop:
        header(0, 0);
        break;
    case Cmd::Stop:
        header(1, 0);
        break;
    case Cmd::Start:
        header(5, 0);
        break;
    case Cmd::Clear:
        header(6, 0);
        break;
    case Cmd::GetPrs:
        header(7, 0);
        readInto = {words.data(), 56};
        break;
    case Cmd::SetPrs:
        header(8, 0);
        for (uint32_t w : u.regs.prs)
            putBe(out, w);
        break;
    case Cmd::GetHws:
        header(9, 0);
        readInto = {words.data(), 60};
        break;
    case Cmd::SetHws:
        header(10, 0);
        for (uint32_t w : u.regs.hws)
            putBe(out, w);
        break;
    case Cmd::GetSrs:
        header(12, 0);
        readInto = {words.data(), 5};
        break;
    case Cmd::SetSrs:
        header(13, 0);
        out.insert(out.end(), u.regs.srs.begin(), u.regs.srs.end());
        break;
    case Cmd::SetSerial:
        header(10, 2);
        for (uint32_t w : u.regs.hws)
            putBe(out, w);
        break;
    case Cmd::SetFineGain:
        header(10, 3);
        for (uint32_t w : u.regs.hws)
            putBe(out, w);
        break;
    }
    u.lastCommandPipe = kPipeCommand;
    bool ok = bulkOut(u, kPipeCommand, out);
    if (ok && !readInto.empty()) {
        u.lastCommandPipe = kPipeRegisterRead;
        ok = bulkInExact(u, kPipeRegisterRead, readInto);
        if (ok) {
            if (c == Cmd::GetPrs)
                for (size_t i = 0; i < 14; ++i)
                    u.regs.prs[i] = getBe(words.data() + 4 * i);
            else if (c == Cmd::GetHws)
                for (size_t i = 0; i < 15; ++i)
                    u.regs.hws[i] = getBe(words.data() + 4 * i);
            else
                std::copy_n(words.begin(), 5, u.regs.srs.begin());
        }
    }
    if (ok)
        return true;
    // Which failure: a stalled endpoint holds the transfers until the next
    // re-plug check resets the pipes; anything else is an unplugged device.
    uint8_t status[4]{};
    size_t got = 0;
    uint32_t st = 0;
    const bool read = bus() && bus()->control(u.handle, kLastStatus, {}, status, got) && got == 4;
    if (read)
        std::memcpy(&st, status, 4);
    if (read && st == kStatusEndpointHalted) {
        u.endpointStalled = 1;
        u.threadDisabled = 1;
    } else {
        unpluggedProcedure(d, p, u);
    }
    return false;
}

// Holds the spectrum transfers around a command sequence. The spectrum
// thread transfers only while it holds the driver's command lock, which
// every sender holds too, so the wait for a block under way is bounded and
// normally empty.
template <class F>
void held(UsbPort &u, F &&f)
{
    const uint8_t saved = u.threadDisabled.exchange(1);
    for (int i = 0; i < kBusyWaitLimitMs && u.transferBusy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f();
    u.threadDisabled = saved;
}

void sendLevels(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    held(u, [&] {
        if (command(d, p, u, Cmd::SetHws))
            command(d, p, u, Cmd::GetHws);
    });
}

// Range check of the registers read from the instrument.
bool verifyRegisters(UsbPort &u, bool force)
{
    auto &h = u.regs.hws;
    bool changed = force;
    if (h[10] >= 4096) {
        h[10] = 0;
        changed = true;
    }
    if (force)
        h[1] = h[10];
    if (h[1] > 4095) {
        h[1] = h[10];
        changed = true;
    }
    if (h[14] > 1024) {
        h[14] = 1024;
        changed = true;
    }
    if (h[3] > 1023) {
        h[3] = 1023;
        changed = true;
    }
    if (h[2] > 1023) {
        h[2] = 0;
        changed = true;
    }
    if (h[0] > 4095) {
        h[0] = 4080;
        changed = true;
    }
    return changed;
}

void setStabPoint(DrvPortRecord &p, UsbPort &u, int32_t sp, int32_t length)
{
    u.stabSetPoint = sp;
    if (sp != 0) {
        u.stabLow = std::max(sp - 32, 0);
        u.stabHigh = std::min(sp + 32, length);
        u.stabMinCounts = 256;
    } else {
        u.stabLow = u.stabHigh = u.stabMinCounts = 0;
    }
    p.FreeRun = 0;
}

// Bring-up of one port: true when the instrument is usable. An unknown
// firmware state is reported and the port left out; the process goes on.
bool initBlock(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    if (!command(d, p, u, Cmd::GetSrs))
        return false;
    const uint8_t state = u.regs.srs[1];
    bool changed = false;
    if (state == 27 || state == 127) {
        if (!command(d, p, u, Cmd::GetHws))
            return false;
        changed = verifyRegisters(u, state == 27);
        u.firmwareRevision = 27;
    } else {
        d.showMessageBox("INCOMPATIBLE Marnoq USB driver", host::MB_SERVICE_NOTIFICATION,
                         "M a r n o q ");
        u.absent = true;
        return false;
    }
    if (changed)
        sendLevels(d, p, u);
    const uint8_t flags = u.regs.srs[4];
    if ((flags & 0x20) && p.Spectrum)
        p.Spectrum->AcqMode = 3;
    if (flags & 0x40) {
        held(u, [&] {
            if (command(d, p, u, Cmd::GetPrs)) {
                u.regs.prs[3] = 0;
                command(d, p, u, Cmd::SetPrs);
            }
        });
    }
    if (flags & 0x80)
        setStabPoint(p, u, static_cast<int32_t>(u.regs.hws[5]),
                     static_cast<int32_t>(u.regs.hws[14]));
    return true;
}

void closeHandle(UsbPort &u)
{
    if (u.handle > 0 && bus())
        bus()->close(u.handle);
    u.handle = -1;
}

// Leaves the port out of all transfers (no usable instrument behind it).
void markAbsent(DrvPortRecord &p, UsbPort &u)
{
    closeHandle(u);
    u.handle = 0;
    u.threadDisabled = 1;
    p.PresenceMark = 'v';
}

void setWorkerIdle(DrvPortRecord &p, uint8_t v) { storeFlag(p.WorkerIdle, v); }

// ------------------------------------------------------- start/stop, presets

int adcOnOff(Driver &d, DrvPortRecord &p, UsbPort &u, int on)
{
    DrvSpecRecord *s = p.Spectrum;
    if (s && s->AcqMode == 26 && s->SubMode == 1 &&
        int64_t(u.regs.prs[8]) == int64_t(s->SubCount) * (int64_t(u.repeatsDone) + 1))
        return 0;
    u.threadDisabled = 1;
    for (int i = 0; i < kBusyWaitLimitMs && u.transferBusy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    command(d, p, u, on ? Cmd::Start : Cmd::Stop);
    for (int i = 0; i < 24; ++i) {
        pauseMs(1);
        if (!command(d, p, u, Cmd::GetSrs))
            break;
        if ((u.regs.srs[4] & 1) == on)
            break;
    }
    p.Running = u.regs.srs[4] & 1;
    if (!u.unplugged && !u.endpointStalled)
        u.threadDisabled = 0;
    return p.Running;
}

// Sends the prs block after a preset, dwell or sweep change.
void sendPrs(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    u.threadDisabled = 1;
    for (int i = 0; i < kBusyWaitLimitMs && u.transferBusy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    command(d, p, u, Cmd::SetPrs);
    if (!u.unplugged && !u.endpointStalled)
        u.threadDisabled = 0;
}

void clearTimePresets(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    p.PresetKind = 0;
    p.PresetActive = 0;
    u.regs.prs[1] = u.regs.prs[2] = 0;
    sendPrs(d, p, u);
}

void setTimePreset(Driver &d, DrvPortRecord &p, UsbPort &u, int kind, int64_t us)
{
    if (us <= 0) {
        clearTimePresets(d, p, u);
        return;
    }
    p.PresetKind = 0;
    p.PresetActive = 0;
    u.regs.prs[1] = u.regs.prs[2] = 0;
    p.PresetKind = kind;
    if (p.Spectrum)
        u.repeatCount = p.Spectrum->RepeatsLeft;
    u.regs.prs[kind == 1 ? 1 : 2] =
        static_cast<uint32_t>(std::clamp<int64_t>(us / 1000 / 10, 0, UINT32_MAX));
    p.PresetActive = 1;
    p.PresetReached = 0;
    sendPrs(d, p, u);
}

void zeroSpectrum(DrvSpecRecord &s, UsbPort &u, bool withCounts)
{
    auto zero = [](std::vector<uint32_t> &v) { std::fill(v.begin(), v.end(), 0); };
    if (withCounts) {
        const size_t n = std::min<size_t>(std::max(s.Capacity, 0), s.counts().size());
        std::fill_n(s.counts().begin(), n, 0);
    }
    zero(s.previous);
    zero(s.latest);
    zero(s.difference);
    if (withCounts) {
        s.RealTimeMs = s.LiveTimeMs = s.DeadTimeMs = 0;
    }
    (void)u;
}

void clearPort(Driver &d, DrvPortRecord &p, UsbPort &u, DrvSpecRecord &s)
{
    held(u, [&] {
        command(d, p, u, Cmd::Clear);
        pauseMs(1);
        zeroSpectrum(s, u, true);
        u.stabWeighted = u.stabGross = u.stabLeftBg = u.stabRightBg = 0;
        if (p.PresetActive) {
            p.PresetReached = 0;
            if (s.RepeatsLeft == 0)
                s.RepeatsLeft = u.repeatCount;
        }
        if (s.AcqMode == 3 || s.AcqMode == 26) {
            s.RepeatsLeft = u.repeatCount;
            u.repeatsDone = 0;
            s.CurrentSub = 0;
        }
    });
}

void setDwell(Driver &d, DrvPortRecord &p, UsbPort &u, int64_t us, int32_t r, bool sweep)
{
    DrvSpecRecord &s = *p.Spectrum;
    const int word = sweep ? 3 : 0;
    if (us > 0) {
        p.PresetActive = 1;
        p.PresetReached = 0;
        if (!sweep)
            s.AcqMode = 3;
        s.DwellTime = us;
        u.repeatsDone = 0;
        if (r != 0)
            s.RepeatsLeft = u.repeatCount = r;
        else if (editionHas(d, EndlessRepeats))
            s.RepeatsLeft = u.repeatCount = -1;
        u.regs.prs[word] = static_cast<uint32_t>(std::clamp<int64_t>(us / 10000, 0, UINT32_MAX));
    } else {
        if (!sweep) {
            d.disconnectAuxSpectrum(p);
            s.AcqMode = 1;
        }
        p.PresetActive = 0;
        p.PresetReached = 1;
        u.regs.prs[word] = 0;
        s.DwellTime = 0;
        s.RepeatsLeft = 0;
    }
    sendPrs(d, p, u);
    clearPort(d, p, u, s);
}

// Writes the instrument processor's control register (vendor request 0xA0
// at 0x7F92): 1 holds the processor, 0 lets it run.
bool cpuControl(UsbPort &u, uint8_t hold)
{
    UsbBus *b = bus();
    if (!b)
        return false;
    const uint8_t block[10] = {0xA0, 0, 0x92, 0x7F, 0, 0, 1, 0, 0, hold};
    size_t got = 0;
    return b->control(u.handle, kVendorRequest, block, {}, got);
}

// Adds the sub-spectra of s into spectrum number dest (counted from 1),
// which becomes one spectrum of the sub-spectrum length; the destination's
// number, or 0 when s has no sub-spectra or dest is not another spectrum.
int32_t sumSubSpectra(Driver &d, DrvSpecRecord &s, int64_t dest)
{
    if (s.SubMode != 1 || dest < 1 || dest > d.specCount())
        return 0;
    DrvSpecRecord *t = d.spectrum(static_cast<int>(dest));
    // Summing into the source itself would clear the sub-spectra first.
    if (!t || t == &s)
        return 0;
    const int32_t len = s.SubLength;
    if (t->Length != len || t->SubMode == 1) {
        t->SubMode = 0;
        resizeSpectrum(*t, 0, 0, len);
        t->SubLength = t->Length;
        t->SubCount = 1;
    }
    const int64_t n = std::min<int64_t>({len, t->Length, t->countWords()});
    std::fill_n(t->buffer.begin(), n, 0u);
    const int32_t subs = std::max(s.SubCount, 1);
    for (int32_t k = 0; k < subs; ++k) {
        const int64_t base = int64_t(k) * len;
        if (base + n > s.countWords())
            break;
        for (int64_t i = 0; i < n; ++i)
            t->buffer[size_t(i)] += s.buffer[size_t(base + i)];
    }
    return t->SpecNumber;
}

// ------------------------------------------------------------ commit, thread

// Commits the registers that came with a block (the shadow image).
bool copyPortReg(Driver &d, DrvPortRecord &p, UsbPort &u, uint32_t channel0)
{
    DrvSpecRecord &s = *p.Spectrum;
    if (u.threadDisabled)
        return false;
    if (int64_t(u.shadow.hws[14]) != s.Length)
        return false;
    u.regs = u.shadow;
    int64_t R = int64_t(u.regs.prs[4]) * 10;
    int64_t V = int64_t(u.regs.prs[5]) * 10;
    u.gainValue = 1.3 / (u.regs.hws[4] / 4096.0 + 0.8) * 32769;
    p.Running = u.regs.srs[4] & 1;
    p.PresetReached = (u.regs.srs[4] >> 1) & 1;
    if (u.regs.hws[5] != 0) {
        if (u.regs.hws[12] < u.stabCounterSeen)
            u.stabTick = static_cast<uint32_t>(host::tickMs());
        u.stabCounterSeen = u.regs.hws[12];
    }
    if (s.AcqMode == 26 && s.SubMode == 1 && p.Running &&
        int64_t(channel0) == int64_t(s.SubCount) * (int64_t(u.repeatsDone) + 1)) {
        if (s.RepeatsLeft < 2) {
            command(d, p, u, Cmd::Stop);
            p.Running = 0;
        } else {
            --s.RepeatsLeft;
            ++u.repeatsDone;
        }
    }
    if (s.AcqMode == 3 && p.PresetReached) {
        if (s.RepeatsLeft > 1 && u.repeatLatch == 0) {
            --s.RepeatsLeft;
            u.repeatLatch = 1;
        } else if (s.RepeatsLeft == -1 && editionHas(d, EndlessRepeats)) {
            u.repeatLatch = 1;
        }
        if (u.repeatLatch) {
            ++u.repeatsDone;
            p.PresetReached = 0;
            p.Running = 1;
            u.regs.srs[4] = 0;
            command(d, p, u, Cmd::SetSrs);
            command(d, p, u, Cmd::Start);
            u.repeatLatch = 0;
        } else {
            u.regs.srs[4] = 0;
            command(d, p, u, Cmd::SetSrs);
            s.RepeatsLeft = 0;
        }
    }
    // Times: a smaller reading than last time means the instrument's timer
    // restarted; that adds nothing and restarts the difference from zero.
    int64_t dR = R - u.lastRealMs;
    if (dR < 0) {
        R = 0;
        dR = 0;
    }
    int64_t dV = V - u.lastLiveMs;
    if (dV < 0) {
        V = 0;
        dV = 0;
    }
    s.RealTimeMs += dR;
    s.LiveTimeMs += dV;
    s.DeadTimeMs = s.RealTimeMs - s.LiveTimeMs;
    u.lastRealMs = R;
    u.lastLiveMs = V;
    const int64_t real = int64_t(u.regs.prs[1]) * 10, live = int64_t(u.regs.prs[2]) * 10;
    if (live != 0) {
        p.PresetKind = 2;
        s.PresetValue = live;
    }
    if (real != 0) {
        p.PresetKind = 1;
        s.PresetValue = real;
    }
    return true;
}

// Adds the counts of one block to the chosen spectrum. The instrument's
// contents are cumulative; a channel that reads lower than last time was
// cleared (or the instrument restarted), so only what it holds now is new.
void addBlock(DrvPortRecord &p, UsbPort &u, DrvSpecRecord &s, const uint32_t *block, int n,
              bool spectrumCmd)
{
    int k = 0;
    if (s.AcqMode == 26 && s.SubMode == 1) {
        if (!p.Running)
            return;
        int64_t c = int64_t(block[0]) - int64_t(u.repeatsDone) * s.SubCount;
        k = static_cast<int>(std::clamp<int64_t>(c, 0, std::max(s.SubCount - 1, 0)));
        s.CurrentSub = k;
    }
    const int64_t area = s.SubMode == 1 ? s.SubLength : s.Length;
    const int64_t base = int64_t(k) * area;
    const int64_t words = s.countWords();
    if (n > area || base + n > words || base + n > int64_t(s.latest.size()) ||
        base + n > int64_t(s.previous.size()) || base + n > int64_t(s.difference.size()))
        return;
    std::swap(s.previous, s.latest);
    uint32_t *ch = s.buffer.data() + base;
    for (int i = 0; i < n; ++i) {
        const uint32_t prev = s.previous[base + i];
        const uint32_t cur = block[i];
        const uint32_t delta = u.rebase ? 0 : (cur >= prev ? cur - prev : cur);
        s.latest[base + i] = cur;
        s.difference[base + i] = delta;
        ch[i] += delta;
    }
    u.rebase = false;
    if (spectrumCmd)
        ch[0] = 0;
}

void stabilise(Driver &d, DrvPortRecord &p, UsbPort &u, DrvSpecRecord &s)
{
    const int32_t T = u.stabSetPoint, L = s.Length;
    if (T > L - 70 || T < 70)
        return;
    const uint32_t *D = s.difference.data();
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(L, s.difference.size()));
    const int32_t w = 2 * static_cast<int32_t>(std::sqrt(double(T)));
    u.stabLow = std::max(T - w, 0);
    u.stabHigh = std::min(T + w, L);
    u.stabMinCounts = 300;
    const int32_t h = (u.stabHigh - u.stabLow) / 2;
    for (int32_t i = std::max(u.stabLow - h, 0); i < u.stabLow; ++i)
        u.stabLeftBg += D[i];
    for (int32_t i = u.stabHigh + 1; i <= std::min(u.stabHigh + h, n - 1); ++i)
        u.stabRightBg += D[i];
    for (int32_t i = u.stabLow; i <= std::min(u.stabHigh, n - 1); ++i) {
        u.stabWeighted += int64_t(i) * D[i];
        u.stabGross += D[i];
    }
    if (u.stabMinCounts <= 0 || u.stabGross < u.stabMinCounts)
        return;
    const int64_t net = u.stabGross - u.stabRightBg - u.stabLeftBg;
    if (net > 0 && net * net > 16 * u.stabGross && u.stabWeighted > 0) {
        u.stabCentroid = static_cast<int32_t>(u.stabWeighted / u.stabGross);
        const int64_t g = static_cast<int64_t>(u.gainValue);
        int64_t v = g + (int64_t(T) * u.stabGross - u.stabWeighted) * g / u.stabWeighted;
        v = std::clamp<int64_t>(v, 2048, 65536);
        u.gainValue = double(v);
        const double c = std::clamp(1.3 / (double(v) / 32768) - 0.8, 0.0, 1.0);
        u.regs.hws[4] = static_cast<uint32_t>(4095 * c);
        if (command(d, p, u, Cmd::SetFineGain)) {
            pauseMs(1);
            command(d, p, u, Cmd::GetHws);
        }
        u.stabGain = static_cast<int32_t>(v);
        u.stabTick = static_cast<uint32_t>(host::tickMs());
    }
    u.stabWeighted = u.stabGross = u.stabLeftBg = u.stabRightBg = 0;
}

// One block: request, transfer, commit. Runs under the command lock.
// Returns false when a transfer failed.
bool readBlock(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    DrvSpecRecord *own = p.Spectrum;
    if (!own || u.handle == 0)
        return true;
    DrvSpecRecord *target = own;
    uint8_t cmd = 2;
    if (own->AcqMode == 3) {
        cmd = 3;
        if (p.AuxSpectrum) {
            cmd = u.auxTurn ? 2 : 3;
            u.auxTurn = !u.auxTurn;
            if (cmd == 3)
                target = p.AuxSpectrum;
        }
    }
    const int n = std::clamp(own->Length, 0, kMaxChannels);
    u.lastSpectrumPipe = kPipeSpectrumRequest;
    if (!bulkOut(u, kPipeSpectrumRequest, {cmd, 0}))
        return false;
    u.lastSpectrumPipe = kPipeSpectrumBlock;
    std::vector<uint8_t> block(size_t(4 * n + 256));
    size_t have = 0;
    while (block.size() - have > 1) {
        size_t got = 0;
        std::span<uint8_t> chunk(block.data() + have, std::min<size_t>(16384, block.size() - have));
        if (!bulk(u, kBulkIn, kPipeSpectrumBlock, chunk, got) || got == 0)
            return false;
        have += got;
    }
    const uint8_t *b = block.data() + 4 * n;
    for (int i = 0; i < 14; ++i)
        u.shadow.prs[i] = getBe(b + 4 * i);
    std::copy_n(b + 64, 5, u.shadow.srs.begin());
    for (int i = 0; i < 15; ++i)
        u.shadow.hws[i] = getBe(b + 128 + 4 * i);
    std::copy_n(b + 192, 2, u.shadow.prefix.begin());
    std::vector<uint32_t> channels(static_cast<size_t>(n), 0u);
    if (n > 0)
        std::memcpy(channels.data(), block.data(), size_t(4 * n)); // little-endian host
    const uint32_t ch0 = n > 0 ? channels[0] : 0;
    if (copyPortReg(d, p, u, ch0) && target->Length >= n) {
        addBlock(p, u, *target, channels.data(), std::min(n, target->Length), cmd == 2);
        if (cmd == 2 && !stabilisesItself(u.firmwareRevision))
            stabilise(d, p, u, *own);
    }
    return true;
}

void threadMain(Driver *d, DrvPortRecord *p, UsbPort *u)
{
    bool failed = false;
    while (!u->stopRequest) {
        if (!u->threadDisabled && !u->endpointStalled) {
            // Plain try_lock in 1 ms steps (at most 20, or until the lock is
            // had for the one read of a manual refresh) rather than a timed
            // lock: it leaves the stop request looked at between tries.
            std::unique_lock lock(d->callLock, std::defer_lock);
            for (int i = 0; (i < 20 || u->manualRefresh) && !u->stopRequest && !lock.try_lock();
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (lock.owns_lock()) {
                if (!u->threadDisabled && !u->endpointStalled && !u->stopRequest &&
                    !u->transferBusy.exchange(1)) {
                    if (!readBlock(*d, *p, *u)) {
                        failed = true;
                        u->stopRequest = 1;
                        u->threadDisabled = 1;
                        u->reconnectCountdown = 10;
                        u->unplugged = 1;
                        closeHandle(*u);
                    }
                    u->transferBusy = 0;
                }
            }
        }
        if (u->manualRefresh)
            u->stopRequest = 1;
        u->cycles.fetch_add(1);
        u->wake.notify_all();
        std::unique_lock w(u->wakeMutex);
        u->wake.wait_for(w, std::chrono::milliseconds(5),
                         [&] { return u->stopRequest.load() != 0; });
    }
    if (failed) {
        // The message is shown outside the command lock, so that a caller
        // that ends the thread meanwhile is not held up by the box.
        showNotResponding(*d, *u, true);
    }
    setWorkerIdle(*p, 1);
    u->threadRunning = false;
    u->cycles.fetch_add(1);
    u->wake.notify_all();
}

void stopThread(UsbPort &u)
{
    u.stopRequest = 1;
    u.wake.notify_all();
    if (u.thread.joinable() && !onOwnThread(u))
        u.thread.join();
}

bool startThread(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    if (u.absent)
        return false;
    stopThread(u);
    command(d, p, u, Cmd::GetHws);
    u.shadow = u.regs;
    copyPortReg(d, p, u, 0);
    u.stopRequest = 0;
    u.manualRefresh = d.head.manualRefresh != 0;
    u.threadRunning = true;
    try {
        u.thread = std::thread(threadMain, &d, &p, &u);
    } catch (...) {
        u.threadRunning = false;
        return false;
    }
    setWorkerIdle(p, 0);
    return true;
}

// Registers a found instrument at the next free position after the last
// one filled.
void registerNext(Driver &d, DriverUsb &st, const std::string &name, int number, int64_t handle)
{
    for (int pos = st.lastFilled + 1; pos <= 63; ++pos) {
        PortDefinition &def = d.init.ports[pos];
        if (def.letter == 0) {
            def.letter = 'l';
            def.phys = number;
            st.entries[pos] = {handle, name};
            st.lastFilled = pos;
            return;
        }
    }
    st.lastFilled = 64;
}

} // namespace

UsbPort::~UsbPort()
{
    stopRequest = 1;
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

UsbPort *usbPort(DrvPortRecord &p)
{
    return p.CardType == 'l' ? dynamic_cast<UsbPort *>(p.context.get()) : nullptr;
}

bool waitCycles(UsbPort &u, int n, int timeoutMs)
{
    const uint64_t target = u.cycles.load() + uint64_t(n);
    std::unique_lock w(u.wakeMutex);
    return u.wake.wait_for(w, std::chrono::milliseconds(timeoutMs), [&] {
        return u.cycles.load() >= target || !u.threadRunning.load();
    }) && u.cycles.load() >= target;
}

namespace {

constexpr Edition kEditions[] = {
    {.oemType = 1, .name = "Marnoq", .model = " M a r n o q ", .quirks = 0},
    {.oemType = 2,
     .name = "Demalor",
     .model = " D e m a l o r       ",
     .quirks = EndlessRepeats | RepeatCountInCx | SubInCommandWord},
    {.oemType = 3, .name = "Fintaro", .model = " F i n t a r o ", .quirks = 0},
};

} // namespace

const Edition &edition(int oemType)
{
    for (const Edition &e : kEditions)
        if (e.oemType == oemType)
            return e;
    return kEditions[0];
}

std::string UsbFamily::configLine(const Driver &d, const DrvPortRecord &) const
{
    return std::string(" a  U S B  device, model ") + edition(d.settings.deviceOemType).model +
           "\n";
}

UsbFamily &usbFamily()
{
    static UsbFamily f;
    return f;
}

int UsbFamily::detect(Driver &d, InitConfig &cfg)
{
    (void)cfg;
    // A new driver may live where an earlier one did: start afresh.
    DriverUsb &st = state(d);
    st = DriverUsb{};
    st.detected = true;
    UsbBus *b = bus();
    if (!b)
        return 0;
    for (int nn = 1; nn <= 63; ++nn) {
        const std::string name = deviceName(nn);
        int64_t h = b->open(name);
        if (h <= 0)
            continue;
        ++st.found;
        registerNext(d, st, name, st.found, h);
    }
    d.head.usbDeviceCount = st.found;
    if (st.found > 0)
        d.head.manualRefresh = host::readDword("Marnoq", "ManualRefresh").value_or(0) == 1;
    return st.found;
}

void UsbFamily::setDefaults(Driver &d, DrvPortRecord &p)
{
    if (p.CardType != 'l')
        return;
    auto u = std::make_unique<UsbPort>();
    DriverUsb &st = state(d);
    auto it = st.entries.find(p.PortNumber);
    if (it != st.entries.end()) {
        u->handle = it->second.first;
        u->deviceName = it->second.second;
        st.entries.erase(it);
    }
    u->stabTick = static_cast<uint32_t>(host::tickMs());
    storeFlag(p.WorkerIdle, 1);
    p.context = std::move(u);
}

int32_t UsbFamily::prepareSpectrum(Driver &, DrvPortRecord &p)
{
    p.HvModuleLimit = p.HvLimit = 1500;
    p.acqKind = 2;
    if (p.Spectrum)
        p.Spectrum->Capacity = kMaxChannels;
    return kMaxChannels;
}

// Orders the USB ports by serial number (highest first), then brings every
// instrument up.
void UsbFamily::openLinks(Driver &d)
{
    std::vector<DrvPortRecord *> ports;
    std::vector<std::unique_ptr<PortContext>> contexts;
    for (int n = 1; n <= d.portCount(); ++n) {
        DrvPortRecord *p = d.port(n);
        if (p && usbPort(*p)) {
            UsbPort &u = *usbPort(*p);
            if (!command(d, *p, u, Cmd::GetHws))
                u.regs.hws[9] = 0;
            ports.push_back(p);
            contexts.push_back(std::move(p->context));
        }
    }
    std::stable_sort(contexts.begin(), contexts.end(), [](const auto &a, const auto &b) {
        return static_cast<UsbPort &>(*a).regs.hws[9] > static_cast<UsbPort &>(*b).regs.hws[9];
    });
    for (size_t i = 0; i < ports.size(); ++i) {
        DrvPortRecord &p = *ports[i];
        p.context = std::move(contexts[i]);
        UsbPort &u = *usbPort(p);
        if (!initBlock(d, p, u))
            markAbsent(p, u);
        p.SerialNumber = u.regs.hws[9];
        if (p.Spectrum)
            p.Spectrum->Capacity = kMaxChannels;
        p.maxLength = kMaxChannels;
    }
}

void UsbFamily::firstCommand(Driver &d)
{
    if (d.head.manualRefresh)
        return;
    for (int n = 1; n <= d.portCount(); ++n)
        if (DrvPortRecord *p = d.port(n))
            if (UsbPort *u = usbPort(*p); u && !u->threadRunning)
                startThread(d, *p, *u);
}

void UsbFamily::shutdownPort(Driver &d, DrvPortRecord &p)
{
    if (UsbPort *u = usbPort(p)) {
        stopThread(*u);
        closeHandle(*u);
    }
    if (&p == d.port(d.portCount())) {
        std::lock_guard lock(g_stateMutex);
        g_state.erase(&d);
    }
}

void UsbFamily::startInstrument(Driver &d, DrvPortRecord &p)
{
    if (UsbPort *u = usbPort(p); u && !u->unplugged && !u->absent)
        adcOnOff(d, p, *u, 1);
}

void UsbFamily::stopInstrument(Driver &d, DrvPortRecord &p)
{
    if (UsbPort *u = usbPort(p); u && !u->unplugged && !u->absent)
        adcOnOff(d, p, *u, 0);
}

bool UsbFamily::armTimePreset(Driver &d, DrvPortRecord &p, int kind, int64_t ticks)
{
    UsbPort *u = usbPort(p);
    if (!u)
        return false;
    setTimePreset(d, p, *u, kind, ticks * 1000);
    return true;
}

void UsbFamily::clearInstrument(Driver &d, DrvPortRecord &p, DrvSpecRecord &s)
{
    if (UsbPort *u = usbPort(p); u && &s == p.Spectrum)
        clearPort(d, p, *u, s);
}

namespace {

void resetPipe(UsbPort &u, int pipe)
{
    UsbBus *b = bus();
    if (!b)
        return;
    const int32_t v = pipe;
    uint8_t in[4];
    std::memcpy(in, &v, 4);
    size_t got = 0;
    b->control(u.handle, kResetPipe, in, {}, got);
}

// The serial number (hws 9) of the instrument behind an open handle, read
// with plain transfers so that no port changes and a silent instrument
// starts no unplugged procedure; nullopt when it does not answer.
std::optional<uint32_t> probeSerial(int64_t h)
{
    UsbPort probe;
    probe.handle = h;
    std::array<uint8_t, 60> words{};
    const bool ok =
        bulkOut(probe, kPipeCommand, {9, 0}) && bulkInExact(probe, kPipeRegisterRead, words);
    probe.handle = 0; // the caller keeps the handle
    if (!ok)
        return std::nullopt;
    return getBe(words.data() + 4 * 9);
}

// The unplugged USB port whose instrument has this serial number, looked
// for along the ring from p on. A port that is still attached is never
// taken: two instruments may share a serial number (new instruments with
// unset parameters do), and a working port must not lose its device.
DrvPortRecord *waitingPortOf(DrvPortRecord &p, uint32_t serial)
{
    DrvPortRecord *q = &p;
    do {
        if (UsbPort *qu = usbPort(*q); qu && qu->unplugged && qu->regs.hws[9] == serial)
            return q;
        q = q->Next;
    } while (q != &p);
    return nullptr;
}

// Attaches port P again to its instrument, now open as h under P's device
// name. The measurement goes on: counts and times already taken stay, and
// the restarted instrument's contents only set the new baseline.
int reattach(Driver &d, DrvPortRecord &P, UsbPort &pu, int64_t h)
{
    if (pu.handle > 0 && pu.handle != h)
        closeHandle(pu);
    pu.unplugged = 0;
    pu.handle = h;
    pu.regs.hws[1] = pu.regs.hws[10];
    sendLevels(d, P, pu);
    for (int i = 4; i <= 8; ++i)
        pu.regs.prs[i] = 0;
    DrvSpecRecord &s = *P.Spectrum;
    zeroSpectrum(s, pu, false);
    pu.rebase = true;
    pu.lastRealMs = pu.lastLiveMs = 0;
    pu.stabWeighted = pu.stabGross = pu.stabLeftBg = pu.stabRightBg = 0;
    held(pu, [&] { command(d, P, pu, Cmd::SetPrs); });
    pu.threadDisabled = 0;
    if (!d.head.manualRefresh && !startThread(d, P, pu))
        return 0;
    if (s.AcqMode == 3)
        setDwell(d, P, pu, s.DwellTime, pu.repeatCount, false);
    if (P.Running)
        adcOnOff(d, P, pu, 1);
    pu.threadDisabled = 0;
    return P.PortNumber;
}

// A new port for an instrument found while the driver runs: the next port
// number K, in the ring after `after`, its definition written at position
// K (so that the port defaults find it), brought up like the instruments of
// start-up. nullptr when no position is left; the handle is then closed.
DrvPortRecord *addNewDev(Driver &d, DrvPortRecord &after, int number, const std::string &name,
                         int64_t h)
{
    DriverUsb &st = state(d);
    const int k = d.portCount() + 1;
    DrvPortRecord *p = nullptr;
    if (k <= 63) {
        PortDefinition &def = d.init.ports[k];
        def = PortDefinition{};
        def.letter = 'l';
        def.phys = number;
        st.entries[k] = {h, name};
        st.lastFilled = std::max(st.lastFilled, k);
        p = d.addPort(after);
        st.entries.erase(k);
    }
    UsbPort *u = p ? usbPort(*p) : nullptr;
    if (!u) {
        if (UsbBus *b = bus())
            b->close(h);
        return nullptr;
    }
    p->PresenceMark = 'v';
    p->HvModuleLimit = p->HvLimit = 1500;
    p->acqKind = 2;
    p->maxLength = kMaxChannels;
    DrvSpecRecord &s = *p->Spectrum;
    s.SubMode = 0;
    resizeSpectrum(s, 0, 0, kMaxChannels);
    s.SubLength = s.Length;
    s.SubCount = 1;
    s.Capacity = kMaxChannels;
    if (!initBlock(d, *p, *u))
        markAbsent(*p, *u);
    p->SerialNumber = u->regs.hws[9];
    if (!d.head.manualRefresh && !u->absent)
        startThread(d, *p, *u);
    return p;
}

// Scan for instruments plugged in since start-up: device numbers after
// those found at start-up. Devices already open do not open again. An
// instrument whose port waits unplugged (it came back in another socket)
// goes back to that port; any other becomes a new port.
int findNewDef(Driver &d, DrvPortRecord &p)
{
    UsbBus *b = bus();
    if (!b)
        return 0;
    const int first = state(d).found + 1;
    int changed = 0;
    for (int nn = first; nn <= 63; ++nn) {
        const std::string name = deviceName(nn);
        const int64_t h = b->open(name);
        if (h <= 0)
            continue;
        const std::optional<uint32_t> serial = probeSerial(h);
        if (DrvPortRecord *P = serial ? waitingPortOf(p, *serial) : nullptr) {
            UsbPort &pu = *usbPort(*P);
            pu.deviceName = name;
            if (reattach(d, *P, pu, h))
                ++changed;
            continue;
        }
        if (addNewDev(d, p, nn, name, h))
            ++changed;
    }
    return changed;
}

// Re-plug check of one port; the port number of the re-attached port or 0.
// The periodic form counts down before it tries the device name, and runs
// the scan for new instruments every 101st call on an attached port.
int checkReconnect(Driver &d, DrvPortRecord &p, UsbPort &u, bool periodic)
{
    if (u.endpointStalled) {
        u.endpointStalled = 0;
        u.threadDisabled = 0;
        resetPipe(u, u.lastCommandPipe);
        resetPipe(u, u.lastSpectrumPipe);
    }
    if (!u.unplugged) {
        if (periodic) {
            DriverUsb &st = state(d);
            if (st.scanTicks >= 100) {
                st.scanTicks = 0;
                findNewDef(d, p);
            } else {
                ++st.scanTicks;
            }
        }
        return 0;
    }
    if (periodic && u.reconnectCountdown >= 2) {
        --u.reconnectCountdown;
        return 0;
    }
    UsbBus *b = bus();
    if (!b)
        return 0;
    const int64_t h = b->open(u.deviceName);
    if (h <= 0)
        return 0;
    const std::optional<uint32_t> serial = probeSerial(h);
    if (!serial) {
        b->close(h);
        return 0;
    }
    if (DrvPortRecord *P = waitingPortOf(p, *serial)) {
        // The instrument came back, under this name or another: its port
        // takes the name just opened.
        UsbPort &pu = *usbPort(*P);
        std::swap(pu.deviceName, u.deviceName);
        return reattach(d, *P, pu, h);
    }
    // Another instrument under this name: it becomes a new port, and this
    // port waits under the new port's number.
    const int k = d.portCount() + 1;
    const std::string name = u.deviceName;
    u.deviceName = deviceName(k);
    addNewDev(d, p, k, name, h);
    return 0;
}

} // namespace

void UsbFamily::tickCheck(Driver &d, DrvPortRecord &p)
{
    if (UsbPort *u = usbPort(p))
        checkReconnect(d, p, *u, true);
}

// -------------------------------------------------------------- pre-dispatch

namespace {

// One command on a USB port, as the rows of the family's table see it.
struct UsbCall {
    Call &c;
    DrvPortRecord &p;
    UsbPort &u;
    DrvSpecRecord &s;
    int len;
    double fineToGain;

    bool done()
    {
        *c.r.AX = 0;
        return true;
    }
    void setCx(int64_t v) { *c.r.CX = Call::int32(v); }
    int64_t thresholdGet() const
    {
        const auto &h = u.regs.hws;
        const double R = kMaxChannels, L = len;
        double b = std::clamp((4096.0 - h[0]) / 16.0, 1.0, 255.0);
        if (u.gainValue > 0)
            b = b * u.gainValue / 32768;
        return static_cast<int64_t>(std::floor(b / 3 / (R / L) + 0.5));
    }
};

// 9: converter on and off.
bool rowStartStop(UsbCall &k)
{
    Call &c = k.c;
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    const int sub = k.c.sub;
    if (sub == 0) {
        adcOnOff(d, p, u, static_cast<int>(c.bx() & 1));
        return k.done();
    }
    return true;
}

// 10: running state.
bool rowStatus(UsbCall &k)
{
    DrvPortRecord &p = k.p;
    k.setCx(p.Running);
    return k.done();
}

// 11 / 12: the coarse gain (fixed).
bool rowGain(UsbCall &k)
{
    const int sub = k.c.sub;
    if (sub == 1) {
        k.setCx(10);
        return k.done();
    }
    return true;
}

// 13: high voltage.
bool rowSetHv(UsbCall &k)
{
    Call &c = k.c;
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    const int sub = k.c.sub;
    auto &h = k.u.regs.hws;
    if (sub == 1) {
        h[1] = h[10] = static_cast<uint32_t>(
            std::min<double>(std::ceil(std::max<int64_t>(c.bx(), 0) * kHvCountsPerVolt), 4095));
        sendLevels(d, p, u);
        k.setCx(static_cast<int64_t>(std::min<uint32_t>(h[1], 4095) * 0.3051));
        return k.done();
    }
    return true;
}

// 14: high-voltage readings.
bool rowHv(UsbCall &k)
{
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    const int sub = k.c.sub;
    auto &h = k.u.regs.hws;
    switch (sub) {
    case 1:
        k.setCx(static_cast<int64_t>(std::min<uint32_t>(h[1], 4095) * 0.3051));
        return k.done();
    case 9:
        k.setCx(p.HvLimit);
        return k.done();
    case 10:
        k.setCx(static_cast<int64_t>(u.regs.srs[2] * 3.8 * 1.45));
        return k.done();
    case 12:
        k.setCx(static_cast<int64_t>(std::min<uint32_t>(h[10], 4095) * 0.3051));
        return k.done();
    default:
        return true;
    }
}

// 15 / 16: set and read the fine gain, the stabiliser and the free run.
bool rowStabiliser(UsbCall &k)
{
    Call &c = k.c;
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    const int len = k.len;
    const int fn = k.c.fn;
    const int sub = k.c.sub;
    auto &h = k.u.regs.hws;
    const double fineToGain = k.fineToGain;
    const bool set = fn == 15;
    if (set) {
        switch (sub) {
        case 0: {
            u.gainValue = double(c.bx());
            const double cc = std::clamp(1.3 / (double(c.bx()) / 32768) - 0.8, 0.0, 1.0);
            h[4] = static_cast<uint32_t>(4095 * cc);
            sendLevels(d, p, u);
            break;
        }
        case 4:
            setStabPoint(p, u, static_cast<int32_t>(c.bx()), len);
            h[5] = static_cast<uint32_t>(u.stabSetPoint);
            h[6] = 0;
            sendLevels(d, p, u);
            break;
        case 9:
            p.FreeRun = 0;
            k.setCx(0);
            return k.done();
        case 11:
            h[6] = static_cast<uint32_t>(c.bx());
            sendLevels(d, p, u);
            break;
        case 2:
        case 3:
        case 5:
            break;
        case 6:
        case 7:
        case 8:
        case 10:
            break; // read half only
        default:
            return true;
        }
    }
    const double fresh = 1.3 / (h[4] / 4095.0 + 0.8) * 32768;
    bool handled = !(set && (sub == 6 || sub == 7 || sub == 8 || sub == 10));
    switch (sub) {
    case 0:
        k.setCx(static_cast<int64_t>(set ? fresh : fineToGain));
        break;
    case 2:
        k.setCx(u.stabLow);
        break;
    case 3:
        k.setCx(u.stabHigh);
        break;
    case 4:
        if (stabilisesItself(u.firmwareRevision) && !set)
            u.stabSetPoint = static_cast<int32_t>(h[5]);
        k.setCx(u.stabSetPoint);
        break;
    case 5:
        k.setCx(u.stabMinCounts);
        break;
    case 6:
        if (stabilisesItself(u.firmwareRevision)) {
            u.stabCentroid = u.stabSetPoint + static_cast<int32_t>(h[13]);
            k.setCx(u.stabCentroid);
        } else {
            k.setCx(u.stabWeighted);
        }
        break;
    case 7:
        k.setCx(stabilisesItself(u.firmwareRevision) ? 1 : u.stabGross);
        break;
    case 8:
        if (stabilisesItself(u.firmwareRevision))
            u.stabCentroid = u.stabSetPoint + static_cast<int32_t>(h[13]);
        k.setCx(u.stabCentroid);
        break;
    case 9:
        k.setCx(p.FreeRun);
        break;
    case 10:
        k.setCx(host::tickMs() - u.stabTick);
        break;
    case 11:
        k.setCx(h[6]);
        break;
    default:
        return true;
    }
    return handled ? k.done() : true;
}

// 19 / 20: set and read the discriminator levels.
bool rowLevels(UsbCall &k)
{
    Call &c = k.c;
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    const int len = k.len;
    const int fn = k.c.fn;
    auto &h = k.u.regs.hws;
    const int64_t bx = c.bx();
    if (fn == 19) {
        const int64_t cx = c.cx();
        switch (bx) {
        case 0:
            h[2] = static_cast<uint32_t>(
                std::min<int64_t>(static_cast<int64_t>(double(len) * cx / 255 + 0.5), len - 1));
            break;
        case 1:
            h[4] = static_cast<uint32_t>((cx * 16) & 0xFFF);
            break;
        case 2:
            h[3] = static_cast<uint32_t>(std::min<int64_t>(
                static_cast<int64_t>(double(len) * (cx == 0 ? 1 : cx) / 255 + 0.5), len - 1));
            break;
        case 3:
            h[0] = static_cast<uint32_t>(4096 - 16 * std::clamp<int64_t>(cx, 1, 255));
            break;
        default:
            break;
        }
        sendLevels(d, p, u);
    }
    switch (bx) {
    case 0:
        k.setCx(static_cast<int64_t>(h[2] * 255.0 / len + 0.5));
        break;
    case 1:
        k.setCx((static_cast<int64_t>(h[4]) - 1) >> 4 & 0xFF);
        break;
    case 2:
        k.setCx(static_cast<int64_t>(h[3] * 255.0 / len + 0.5));
        break;
    case 3:
        k.setCx(std::clamp<int64_t>(static_cast<int64_t>((4096.0 - h[0]) / 16 + 0.5), 1, 255));
        break;
    default:
        return true;
    }
    return k.done();
}

// 23 / 24: preamplifier power (always on).
bool rowPreamp(UsbCall &k)
{
    k.setCx(1);
    return k.done();
}

// 25: spectrum copies.
bool rowCopy(UsbCall &k)
{
    Call &c = k.c;
    DrvSpecRecord &s = k.s;
    const int sub = k.c.sub;
    if (sub == 1) {
        // The caller's memory comes with its capacity in 32-bit words in
        // Data; never more than that is copied.
        auto *dst = reinterpret_cast<uint32_t *>(static_cast<intptr_t>(c.cx64()));
        const int64_t cap = c.data64();
        if (dst && cap > 0) {
            const int64_t n = std::min<int64_t>({cap, int64_t(s.Length), s.countWords()});
            std::memcpy(dst, s.buffer.data(), size_t(n) * 4);
        }
        return k.done();
    }
    return true;
}

// 27: spectrum length and sub-spectra.
bool rowSetLength(UsbCall &k)
{
    Call &c = k.c;
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    DrvSpecRecord &s = k.s;
    const SwiRegs &r = k.c.r;
    auto &h = k.u.regs.hws;
    u.threadDisabled = 1;
    const int32_t oldLength = s.Length;
    const int64_t n = c.bx();
    // Spectrum length on the instrument.
    const int32_t a = std::max(std::min(s.Length, kMaxChannels), 1);
    const int32_t b = static_cast<int32_t>(std::clamp<int64_t>(n, 1, kMaxChannels));
    const double q = double(b) / a;
    h[14] = static_cast<uint32_t>(b);
    if (a == int32_t(h[3]) + 1 || static_cast<int64_t>(h[3] * q) >= b - 1)
        h[3] = static_cast<uint32_t>(b - 1);
    else
        h[3] = static_cast<uint32_t>(h[3] * q);
    h[2] = static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(h[2] * q), b - 1));
    if (command(d, p, u, Cmd::SetHws))
        command(d, p, u, Cmd::GetHws);
    const bool took = int64_t(h[14]) == n;
    int64_t count = c.cx64();
    int m;
    if (editionHas(d, SubInCommandWord))
        m = (*r.AX >> 8) & 0xFF;
    else if (count < 2) {
        m = (s.SubCount < 2 || count == 1) ? 0 : 1;
        if (m == 1)
            count = s.SubCount;
    } else {
        m = 1;
    }
    if (took && m == 0) {
        s.SubMode = 0;
        resizeSpectrum(s, 0, 0, static_cast<int32_t>(n));
        s.SubLength = s.Length;
        s.SubCount = 1;
    } else if (took && m == 1) {
        s.SubMode = 1;
        u.repeatsDone = 0;
        resizeSpectrum(s, static_cast<int32_t>(n),
                       static_cast<int32_t>(std::clamp<int64_t>(count, 1, 1024)), 0);
    }
    if (took) {
        // The instrument restarts its contents with the new length, so
        // the host spectrum, its snapshots and times start afresh too;
        // an auxiliary spectrum follows the length.
        clearPort(d, p, u, s);
        if (DrvSpecRecord *aux = p.AuxSpectrum) {
            aux->SubMode = 0;
            resizeSpectrum(*aux, 0, 0, static_cast<int32_t>(n));
            aux->SubLength = aux->Length;
            aux->SubCount = 1;
        }
    }
    k.setCx(took ? s.Length : oldLength);
    u.threadDisabled = 0;
    return m > 1 ? true : k.done();
}

// 28: spectrum length.
bool rowLength(UsbCall &k)
{
    DrvSpecRecord &s = k.s;
    const int sub = k.c.sub;
    const SwiRegs &r = k.c.r;
    switch (sub) {
    case 0:
        k.setCx(s.Length);
        return k.done();
    case 1:
        k.setCx(s.SubLength);
        *r.DX = std::max(s.SubCount, 1);
        return k.done();
    case 2:
        k.setCx(kMaxChannels);
        return k.done();
    default:
        return true;
    }
}

// 30: clear.
bool rowClear(UsbCall &k)
{
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    DrvSpecRecord &s = k.s;
    const int sub = k.c.sub;
    if (sub == 0) {
        clearPort(d, p, u, s);
        return k.done();
    }
    return true;
}

// 33: acquisition mode.
bool rowChangeMode(UsbCall &k)
{
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    DrvSpecRecord &s = k.s;
    const int sub = k.c.sub;
    if (sub == s.AcqMode)
        return k.done();
    if (sub != 1 && sub != 3 && sub != 26)
        return true;
    adcOnOff(d, p, u, 0);
    clearPort(d, p, u, s);
    if (s.DwellTime > 1 || u.regs.prs[0] || u.regs.prs[3])
        setDwell(d, p, u, 0, 0, s.AcqMode == 26);
    s.AcqMode = sub;
    return k.done();
}

// 36: card type.
bool rowCardType(UsbCall &k)
{
    k.setCx('L');
    return k.done();
}

// 38: clear of the service.
bool rowClearService(UsbCall &k)
{
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    DrvSpecRecord &s = k.s;
    const int sub = k.c.sub;
    if (sub == 1) {
        for (int i = 4; i <= 8; ++i)
            u.regs.prs[i] = 0;
        s.RealTimeMs = s.LiveTimeMs = s.DeadTimeMs = 0;
        u.lastRealMs = u.lastLiveMs = 0;
        if (p.PresetActive)
            p.PresetReached = 0;
        sendPrs(d, p, u);
        return k.done();
    }
    return true;
}

// 44: presets.
bool rowPresets(UsbCall &k)
{
    Call &c = k.c;
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    DrvSpecRecord &s = k.s;
    const int sub = k.c.sub;
    const SwiRegs &r = k.c.r;
    switch (sub) {
    case 1:
        u.repeatCount = static_cast<int32_t>(c.bx());
        k.setCx(c.bx());
        return k.done();
    case 2: {
        const int64_t us = c.bx64();
        const bool sweep = s.AcqMode == 26;
        int32_t rep = u.repeatCount;
        if (!sweep && editionHas(d, RepeatCountInCx))
            rep = static_cast<int32_t>(c.cx());
        setDwell(d, p, u, us, rep, sweep);
        k.setCx(int64_t(u.regs.prs[sweep ? 3 : 0]) * 10000);
        return k.done();
    }
    case 3:
        k.setCx(int64_t(u.regs.prs[s.AcqMode == 26 ? 3 : 0]) * 10000);
        return k.done();
    case 4:
        *r.BX = s.RepeatsLeft;
        k.setCx(u.repeatCount);
        return k.done();
    default:
        return true;
    }
}

// 45: preset value.
bool rowPresetValue(UsbCall &k)
{
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    DrvSpecRecord &s = k.s;
    if (p.PresetKind == 1 || p.PresetKind == 2) {
        const uint32_t reg = u.regs.prs[p.PresetKind == 1 ? 1 : 2];
        k.setCx(int64_t(reg) * 10000);
        s.PresetValue = int64_t(reg) * 10;
    }
    return k.done();
}

// 46: the service routine.
bool rowService(UsbCall &k)
{
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    DrvSpecRecord &s = k.s;
    const int sub = k.c.sub;
    const SwiRegs &r = k.c.r;
    if (sub == 1) {
        if (u.regs.srs[4] & 2) {
            k.setCx(1);
            u.regs.srs[4] &= ~2;
            held(u, [&] {
                if (command(d, p, u, Cmd::SetSrs))
                    command(d, p, u, Cmd::GetSrs);
            });
            if (s.RepeatsLeft > 0)
                --s.RepeatsLeft;
            p.PresetReached = 0;
        } else {
            k.setCx(0);
        }
        *r.DX = (editionHas(d, EndlessRepeats) && s.AcqMode == 3 && s.RepeatsLeft == -1)
                    ? int64_t(u.repeatsDone)
                    : s.RepeatsLeft;
        return k.done();
    }
    return true;
}

// 50: regions of interest.
bool rowRoi(UsbCall &k)
{
    UsbPort &u = k.u;
    const int sub = k.c.sub;
    if (sub == 6) {
        k.setCx(u.regs.prs[7]);
        return k.done();
    }
    return true;
}

// 52: sum of the sub-spectra.
bool rowSubSpectrumSum(UsbCall &k)
{
    Call &c = k.c;
    Driver &d = k.c.drv;
    DrvSpecRecord &s = k.s;
    k.setCx(sumSubSpectra(d, s, c.bx()));
    return k.done();
}

// 94: device reset (sub-function 2) and pipe reset (3).
bool rowDevice(UsbCall &k)
{
    Call &c = k.c;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    const int sub = k.c.sub;
    if (sub == 2) {
        // Device reset: the instrument's processor is held and let run
        // again, and the firmware gets its 15 s to come up.
        if (d.nestingCount > 0)
            --d.nestingCount;
        for (uint8_t hold : {uint8_t(1), uint8_t(0)})
            if (!cpuControl(u, hold))
                d.showMessageBox(std::strerror(EIO), host::MB_OK,
                                 "qumadrv32wdm: Last Error Message");
        pauseMs(kResetWaitMs);
        k.setCx(1);
        return k.done();
    }
    if (sub == 3) {
        int32_t v = static_cast<int32_t>(c.bx() & 0xFF);
        uint8_t in[4];
        std::memcpy(in, &v, 4);
        size_t got = 0;
        if (UsbBus *b = bus())
            b->control(u.handle, kResetPipe, in, {}, got);
        k.setCx(1);
        return k.done();
    }
    return true;
}

// 100: the spectrum thread.
bool rowThread(UsbCall &k)
{
    Driver &d = k.c.drv;
    const int sub = k.c.sub;
    if (sub == 0)
        for (int n = 1; n <= d.portCount(); ++n)
            if (UsbPort *q = usbPort(*d.port(n))) {
                stopThread(*q);
                setWorkerIdle(*d.port(n), 1);
            }
    return k.done();
}

// 101 / 102: register groups.
bool rowRegisters(UsbCall &k)
{
    Call &c = k.c;
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    DrvSpecRecord &s = k.s;
    const int len = k.len;
    const int fn = k.c.fn;
    const int sub = k.c.sub;
    auto &h = k.u.regs.hws;
    if (fn == 102) {
        switch (sub) {
        case 0:
            h[2] = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(c.bx(), 0), len - 1));
            break;
        case 2:
            h[3] = static_cast<uint32_t>(
                std::min<int64_t>(c.bx() == 0 ? 1 : std::max<int64_t>(c.bx(), 0), len - 1));
            break;
        case 3: {
            double o = 3.0 * double(c.bx()) * (double(kMaxChannels) / len);
            if (u.gainValue > 0)
                o = o * 32768 / u.gainValue;
            o = std::clamp(o, 1.0, 255.0);
            h[0] = static_cast<uint32_t>(std::floor(4096 - 16 * o + 0.5));
            break;
        }
        default:
            return true;
        }
        sendLevels(d, p, u);
    }
    switch (sub) {
    case 0:
        k.setCx(h[2]);
        break;
    case 1:
        k.setCx(s.Length);
        break;
    case 2:
        k.setCx(std::min<int64_t>(h[3], int64_t(h[14]) - 1));
        break;
    case 3:
        k.setCx(k.thresholdGet());
        break;
    default:
        return true;
    }
    return k.done();
}

// 254: the instrument's serial number.
bool rowSerialNumber(UsbCall &k)
{
    Call &c = k.c;
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    const int sub = k.c.sub;
    auto &h = k.u.regs.hws;
    if (sub == 0) {
        k.setCx(h[9]);
        return k.done();
    }
    if (sub == 1) {
        h[9] = static_cast<uint32_t>(c.bx());
        if (command(d, p, u, Cmd::SetSerial))
            command(d, p, u, Cmd::GetHws);
        p.SerialNumber = h[9];
        k.setCx(u.regs.srs[1]);
        return k.done();
    }
    return true;
}

// 255: periodic service and the re-plug scan.
bool rowPeriodic(UsbCall &k)
{
    DrvPortRecord &p = k.p;
    UsbPort &u = k.u;
    Driver &d = k.c.drv;
    const int sub = k.c.sub;
    switch (sub) {
    case 0:
        if (d.head.manualRefresh && !u.threadRunning)
            startThread(d, p, u);
        return true;
    case 2:
        findNewDef(d, p);
        return k.done();
    case 3:
        checkReconnect(d, p, u, false);
        return k.done();
    default:
        return true;
    }
}

struct UsbRow {
    int fn;
    bool (*handler)(UsbCall &);
};

// The function numbers the family answers itself on an attached USB port.
constexpr UsbRow kUsbRows[] = {
    {9, rowStartStop},      {10, rowStatus},    {11, rowGain},         {12, rowGain},
    {13, rowSetHv},         {14, rowHv},        {15, rowStabiliser},   {16, rowStabiliser},
    {19, rowLevels},        {20, rowLevels},    {23, rowPreamp},       {24, rowPreamp},
    {25, rowCopy},          {27, rowSetLength}, {28, rowLength},       {30, rowClear},
    {33, rowChangeMode},    {36, rowCardType},  {38, rowClearService}, {44, rowPresets},
    {45, rowPresetValue},   {46, rowService},   {50, rowRoi},          {52, rowSubSpectrumSum},
    {94, rowDevice},        {100, rowThread},   {101, rowRegisters},   {102, rowRegisters},
    {254, rowSerialNumber}, {255, rowPeriodic},
};

} // namespace

// Pre-dispatch of every command on a USB port: the plug state and, while
// the instrument answers, the rows of kUsbRows; other function numbers pass
// on to the general table.
bool UsbFamily::preDispatch(Call &c)
{
    DrvPortRecord &p = *c.port;
    UsbPort *up = usbPort(p);
    if (!up)
        return false;
    UsbPort &u = *up;
    DrvSpecRecord &s = *p.Spectrum;
    const int fn = c.fn, sub = c.sub;
    const SwiRegs &r = c.r;

    if (fn == 255 && sub == 1) {
        *r.CX = Call::int32(u.unplugged ? -1 : 1);
        return true;
    }
    if (u.threadDisabled || u.endpointStalled || u.absent) {
        // Held, stalled or unplugged: nothing is sent.
        if (u.unplugged)
            *r.CX = Call::int32(-1);
        if (*r.AX < 511)
            *r.AX = 0;
        return true;
    }

    UsbCall k{.c = c,
              .p = p,
              .u = u,
              .s = s,
              .len = std::clamp(s.Length, 1, kMaxChannels),
              .fineToGain = 1.3 / (u.regs.hws[4] / 4095.0 + 0.8) * 32768};
    for (const UsbRow &row : kUsbRows)
        if (row.fn == fn)
            return row.handler(k);
    return true;
}

} // namespace drv::usb
