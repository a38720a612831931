// The function rows that the USB family answers itself on an attached port:
// one handler per function number.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "driver/driver.h"
#include "driver/host.h"
#include "driver/usb/usb.h"
#include "driver/usb/usbbus.h"

namespace drv::usb {

int64_t UsbCall::thresholdGet() const
{
    const auto &h = u.regs.hws;
    const double R = kMaxChannels, L = len;
    double b = std::clamp((4096.0 - h[0]) / 16.0, 1.0, 255.0);
    if (u.gainValue > 0)
        b = b * u.gainValue / 32768;
    return static_cast<int64_t>(std::floor(b / 3 / (R / L) + 0.5));
}

namespace {

constexpr double kHvCountsPerVolt = 3.2776138970829236;
// The firmware's start-up time after a device reset.
constexpr int kResetWaitMs = 15000;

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

bool runRow(UsbCall &k)
{
    for (const UsbRow &row : kUsbRows)
        if (row.fn == k.c.fn)
            return row.handler(k);
    return true;
}

} // namespace drv::usb
