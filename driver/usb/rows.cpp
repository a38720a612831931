// The function rows that the USB family answers itself on an attached port:
// one handler per function number.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "driver/driver.h"
#include "driver/host.h"
#include "driver/services.h"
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

// 9: converter on and off. A start that takes begins a run of the port, as
// every family's start does (its number tells the run from the last).
bool rowStartStop(UsbCall &k)
{
    if (k.sub() == 0) {
        const int on = static_cast<int>(k.bx() & 1);
        if (adcOnOff(k.drv(), k.p, k.u, on) == 1 && on == 1)
            beginRun(k.p);
        return k.done();
    }
    return true;
}

// 10: running state.
bool rowStatus(UsbCall &k)
{
    k.setCx(k.p.Running);
    return k.done();
}

// 11 / 12: the coarse gain (fixed).
bool rowGain(UsbCall &k)
{
    if (k.sub() == 1) {
        k.setCx(10);
        return k.done();
    }
    return true;
}

// 13: high voltage.
bool rowSetHv(UsbCall &k)
{
    if (k.sub() == 1) {
        k.hws()[1] = k.hws()[10] = static_cast<uint32_t>(
            std::min<double>(std::ceil(std::max<int64_t>(k.bx(), 0) * kHvCountsPerVolt), 4095));
        k.sendLevels();
        k.setCx(static_cast<int64_t>(std::min<uint32_t>(k.hws()[1], 4095) * 0.3051));
        return k.done();
    }
    return true;
}

// 14: high-voltage readings.
bool rowHv(UsbCall &k)
{
    switch (k.sub()) {
    case 1:
        k.setCx(static_cast<int64_t>(std::min<uint32_t>(k.hws()[1], 4095) * 0.3051));
        return k.done();
    case 9:
        k.setCx(k.p.HvLimit);
        return k.done();
    case 10:
        k.setCx(static_cast<int64_t>(k.u.regs.srs[2] * 3.8 * 1.45));
        return k.done();
    case 12:
        k.setCx(static_cast<int64_t>(std::min<uint32_t>(k.hws()[10], 4095) * 0.3051));
        return k.done();
    default:
        return true;
    }
}

// 15 / 16: set and read the fine gain, the stabiliser and the free run.
bool rowStabiliser(UsbCall &k)
{
    const bool set = k.fn() == 15;
    if (set) {
        switch (k.sub()) {
        case 0: {
            k.u.gainValue = double(k.bx());
            const double cc = std::clamp(1.3 / (double(k.bx()) / 32768) - 0.8, 0.0, 1.0);
            k.hws()[4] = static_cast<uint32_t>(4095 * cc);
            k.sendLevels();
            break;
        }
        case 4:
            setStabPoint(k.p, k.u, static_cast<int32_t>(k.bx()), k.len);
            k.hws()[5] = static_cast<uint32_t>(k.u.stabSetPoint);
            k.hws()[6] = 0;
            k.sendLevels();
            break;
        case 9:
            k.p.FreeRun = 0;
            k.setCx(0);
            return k.done();
        case 11:
            k.hws()[6] = static_cast<uint32_t>(k.bx());
            k.sendLevels();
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
    const double fresh = 1.3 / (k.hws()[4] / 4095.0 + 0.8) * 32768;
    bool handled = !(set && (k.sub() == 6 || k.sub() == 7 || k.sub() == 8 || k.sub() == 10));
    switch (k.sub()) {
    case 0:
        k.setCx(static_cast<int64_t>(set ? fresh : k.fineToGain));
        break;
    case 2:
        k.setCx(k.u.stabLow);
        break;
    case 3:
        k.setCx(k.u.stabHigh);
        break;
    case 4:
        if (stabilisesItself(k.u.firmwareRevision) && !set)
            k.u.stabSetPoint = static_cast<int32_t>(k.hws()[5]);
        k.setCx(k.u.stabSetPoint);
        break;
    case 5:
        k.setCx(k.u.stabMinCounts);
        break;
    case 6:
        if (stabilisesItself(k.u.firmwareRevision)) {
            k.u.stabCentroid = k.u.stabSetPoint + static_cast<int32_t>(k.hws()[13]);
            k.setCx(k.u.stabCentroid);
        } else {
            k.setCx(k.u.stabWeighted);
        }
        break;
    case 7:
        k.setCx(stabilisesItself(k.u.firmwareRevision) ? 1 : k.u.stabGross);
        break;
    case 8:
        if (stabilisesItself(k.u.firmwareRevision))
            k.u.stabCentroid = k.u.stabSetPoint + static_cast<int32_t>(k.hws()[13]);
        k.setCx(k.u.stabCentroid);
        break;
    case 9:
        k.setCx(k.p.FreeRun);
        break;
    case 10:
        k.setCx(host::tickMs() - k.u.stabTick);
        break;
    case 11:
        k.setCx(k.hws()[6]);
        break;
    default:
        return true;
    }
    return handled ? k.done() : true;
}

// 19 / 20: set and read the discriminator levels.
bool rowLevels(UsbCall &k)
{
    const int64_t bx = k.bx();
    if (k.fn() == 19) {
        const int64_t cx = k.cx();
        switch (bx) {
        case 0:
            k.hws()[2] = static_cast<uint32_t>(
                std::min<int64_t>(static_cast<int64_t>(double(k.len) * cx / 255 + 0.5), k.len - 1));
            break;
        case 1:
            k.hws()[4] = static_cast<uint32_t>((cx * 16) & 0xFFF);
            break;
        case 2:
            k.hws()[3] = static_cast<uint32_t>(std::min<int64_t>(
                static_cast<int64_t>(double(k.len) * (cx == 0 ? 1 : cx) / 255 + 0.5), k.len - 1));
            break;
        case 3:
            k.hws()[0] = static_cast<uint32_t>(4096 - 16 * std::clamp<int64_t>(cx, 1, 255));
            break;
        default:
            break;
        }
        k.sendLevels();
    }
    switch (bx) {
    case 0:
        k.setCx(static_cast<int64_t>(k.hws()[2] * 255.0 / k.len + 0.5));
        break;
    case 1:
        k.setCx((static_cast<int64_t>(k.hws()[4]) - 1) >> 4 & 0xFF);
        break;
    case 2:
        k.setCx(static_cast<int64_t>(k.hws()[3] * 255.0 / k.len + 0.5));
        break;
    case 3:
        k.setCx(
            std::clamp<int64_t>(static_cast<int64_t>((4096.0 - k.hws()[0]) / 16 + 0.5), 1, 255));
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

// 25: spectrum copies. 25.1 copies sub-spectrum BX of a spectrum with
// sub-spectra (a save of sub-spectrum 2 gets sub-spectrum 2, not the
// first one), else the spectrum; a sub-spectrum it does not have copies
// nothing.
bool rowCopy(UsbCall &k)
{
    if (k.sub() == 1) {
        // The caller's memory comes with its capacity in 32-bit words in
        // Data; never more than that is copied.
        auto *dst = reinterpret_cast<uint32_t *>(static_cast<intptr_t>(k.c.cx64()));
        const int64_t cap = k.c.data64();
        int64_t first = 0;
        if (k.s.SubMode == 1) {
            const int64_t sub = k.bx();
            first = sub >= 0 && sub < k.s.SubCount ? sub * int64_t(k.s.SubLength) : -1;
        }
        if (dst && cap > 0 && first >= 0) {
            const int64_t n =
                std::min<int64_t>({cap, int64_t(k.s.Length), k.s.countWords() - first});
            if (n > 0)
                std::memcpy(dst, k.s.buffer.data() + first, size_t(n) * 4);
        }
        return k.done();
    }
    return true;
}

// 27: spectrum length and sub-spectra.
bool rowSetLength(UsbCall &k)
{
    k.u.threadDisabled = 1;
    const int32_t oldLength = k.s.Length;
    const int64_t n = k.bx();
    // Spectrum length on the instrument.
    const int32_t a = std::max(std::min(k.s.Length, kMaxChannels), 1);
    const int32_t b = static_cast<int32_t>(std::clamp<int64_t>(n, 1, kMaxChannels));
    const double q = double(b) / a;
    k.hws()[14] = static_cast<uint32_t>(b);
    if (a == int32_t(k.hws()[3]) + 1 || static_cast<int64_t>(k.hws()[3] * q) >= b - 1)
        k.hws()[3] = static_cast<uint32_t>(b - 1);
    else
        k.hws()[3] = static_cast<uint32_t>(k.hws()[3] * q);
    k.hws()[2] =
        static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(k.hws()[2] * q), b - 1));
    if (k.command(Cmd::SetHws))
        k.command(Cmd::GetHws);
    const bool took = int64_t(k.hws()[14]) == n;
    int64_t count = k.c.cx64();
    int m;
    if (editionHas(k.drv(), SubInCommandWord))
        m = (*k.regs().AX >> 8) & 0xFF;
    else if (count < 2) {
        m = (k.s.SubCount < 2 || count == 1) ? 0 : 1;
        if (m == 1)
            count = k.s.SubCount;
    } else {
        m = 1;
    }
    if (took && m == 0) {
        k.s.SubMode = 0;
        resizeSpectrum(k.s, 0, 0, static_cast<int32_t>(n));
        k.s.SubLength = k.s.Length;
        k.s.SubCount = 1;
    } else if (took && m == 1) {
        k.s.SubMode = 1;
        k.u.repeatsDone = 0;
        resizeSpectrum(k.s, static_cast<int32_t>(n),
                       static_cast<int32_t>(std::clamp<int64_t>(count, 1, 1024)), 0);
    }
    if (took) {
        // The instrument restarts its contents with the new length, so
        // the host spectrum, its snapshots and times start afresh too;
        // an auxiliary spectrum follows the length.
        k.clearPort();
        if (DrvSpecRecord *aux = k.p.AuxSpectrum) {
            aux->SubMode = 0;
            resizeSpectrum(*aux, 0, 0, static_cast<int32_t>(n));
            aux->SubLength = aux->Length;
            aux->SubCount = 1;
        }
    }
    k.setCx(took ? k.s.Length : oldLength);
    k.u.threadDisabled = 0;
    return m > 1 ? true : k.done();
}

// 28: spectrum length.
bool rowLength(UsbCall &k)
{
    switch (k.sub()) {
    case 0:
        k.setCx(k.s.Length);
        return k.done();
    case 1:
        k.setCx(k.s.SubLength);
        *k.regs().DX = std::max(k.s.SubCount, 1);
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
    if (k.sub() == 0) {
        k.clearPort();
        return k.done();
    }
    return true;
}

// 33: acquisition mode.
bool rowChangeMode(UsbCall &k)
{
    if (k.sub() == k.s.AcqMode)
        return k.done();
    if (k.sub() != 1 && k.sub() != 3 && k.sub() != 26)
        return true;
    adcOnOff(k.drv(), k.p, k.u, 0);
    k.clearPort();
    if (k.s.DwellTime > 1 || k.u.regs.prs[0] || k.u.regs.prs[3])
        setDwell(k.drv(), k.p, k.u, 0, 0, k.s.AcqMode == 26);
    k.s.AcqMode = k.sub();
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
    if (k.sub() == 1) {
        for (int i = 4; i <= 8; ++i)
            k.u.regs.prs[i] = 0;
        k.s.RealTimeMs = k.s.LiveTimeMs = k.s.DeadTimeMs = 0;
        k.u.lastRealMs = k.u.lastLiveMs = 0;
        if (k.p.PresetActive)
            k.p.PresetReached = 0;
        sendPrs(k.drv(), k.p, k.u, true);
        return k.done();
    }
    return true;
}

// 44: presets.
bool rowPresets(UsbCall &k)
{
    switch (k.sub()) {
    case 1:
        k.u.repeatCount = static_cast<int32_t>(k.bx());
        k.setCx(k.bx());
        return k.done();
    case 2: {
        const int64_t us = k.c.bx64();
        const bool sweep = k.s.AcqMode == 26;
        int32_t rep = k.u.repeatCount;
        if (!sweep && editionHas(k.drv(), RepeatCountInCx))
            rep = static_cast<int32_t>(k.cx());
        setDwell(k.drv(), k.p, k.u, us, rep, sweep);
        k.setCx(int64_t(k.u.regs.prs[sweep ? 3 : 0]) * 10000);
        return k.done();
    }
    case 3:
        k.setCx(int64_t(k.u.regs.prs[k.s.AcqMode == 26 ? 3 : 0]) * 10000);
        return k.done();
    case 4:
        *k.regs().BX = k.s.RepeatsLeft;
        k.setCx(k.u.repeatCount);
        return k.done();
    default:
        return true;
    }
}

// 45: preset value.
bool rowPresetValue(UsbCall &k)
{
    if (k.p.PresetKind == 1 || k.p.PresetKind == 2) {
        const uint32_t reg = k.u.regs.prs[k.p.PresetKind == 1 ? 1 : 2];
        k.setCx(int64_t(reg) * 10000);
        k.s.PresetValue = int64_t(reg) * 10;
    }
    return k.done();
}

// 46: the service routine.
bool rowService(UsbCall &k)
{
    if (k.sub() == 1) {
        if (k.u.regs.srs[4] & 2) {
            k.setCx(1);
            k.u.regs.srs[4] &= ~2;
            held(k.u, [&] {
                if (k.command(Cmd::SetSrs))
                    k.command(Cmd::GetSrs);
            });
            if (k.s.RepeatsLeft > 0)
                --k.s.RepeatsLeft;
            k.p.PresetReached = 0;
        } else {
            k.setCx(0);
        }
        *k.regs().DX =
            (editionHas(k.drv(), EndlessRepeats) && k.s.AcqMode == 3 && k.s.RepeatsLeft == -1)
                ? int64_t(k.u.repeatsDone)
                : k.s.RepeatsLeft;
        return k.done();
    }
    return true;
}

// 50: regions of interest.
bool rowRoi(UsbCall &k)
{
    if (k.sub() == 6) {
        k.setCx(k.u.regs.prs[7]);
        return k.done();
    }
    return true;
}

// 52: sum of the sub-spectra.
bool rowSubSpectrumSum(UsbCall &k)
{
    k.setCx(sumSubSpectra(k.drv(), k.s, k.bx()));
    return k.done();
}

// 94: device reset (sub-function 2) and pipe reset (3).
bool rowDevice(UsbCall &k)
{
    if (k.sub() == 2) {
        // Device reset: the instrument's processor is held and let run
        // again, and the firmware gets its 15 s to come up.
        if (k.drv().nestingCount > 0)
            --k.drv().nestingCount;
        for (uint8_t hold : {uint8_t(1), uint8_t(0)})
            if (!cpuControl(k.u, hold))
                k.drv().showMessageBox(std::strerror(EIO), host::MB_OK,
                                       "qumadrv32wdm: Last Error Message");
        pauseMs(kResetWaitMs);
        k.setCx(1);
        return k.done();
    }
    if (k.sub() == 3) {
        int32_t v = static_cast<int32_t>(k.bx() & 0xFF);
        uint8_t in[4];
        std::memcpy(in, &v, 4);
        size_t got = 0;
        if (UsbBus *b = bus())
            b->control(k.u.handle, kResetPipe, in, {}, got);
        k.setCx(1);
        return k.done();
    }
    return true;
}

// 100: the spectrum thread.
bool rowThread(UsbCall &k)
{
    if (k.sub() == 0)
        for (int n = 1; n <= k.drv().portCount(); ++n)
            if (UsbPort *q = usbPort(*k.drv().port(n))) {
                stopThread(*q);
                setWorkerIdle(*k.drv().port(n), 1);
            }
    return k.done();
}

// 101 / 102: register groups.
bool rowRegisters(UsbCall &k)
{
    if (k.fn() == 102) {
        switch (k.sub()) {
        case 0:
            k.hws()[2] =
                static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(k.bx(), 0), k.len - 1));
            break;
        case 2:
            k.hws()[3] = static_cast<uint32_t>(
                std::min<int64_t>(k.bx() == 0 ? 1 : std::max<int64_t>(k.bx(), 0), k.len - 1));
            break;
        case 3: {
            double o = 3.0 * double(k.bx()) * (double(kMaxChannels) / k.len);
            if (k.u.gainValue > 0)
                o = o * 32768 / k.u.gainValue;
            o = std::clamp(o, 1.0, 255.0);
            k.hws()[0] = static_cast<uint32_t>(std::floor(4096 - 16 * o + 0.5));
            break;
        }
        default:
            return true;
        }
        k.sendLevels();
    }
    switch (k.sub()) {
    case 0:
        k.setCx(k.hws()[2]);
        break;
    case 1:
        k.setCx(k.s.Length);
        break;
    case 2:
        k.setCx(std::min<int64_t>(k.hws()[3], int64_t(k.hws()[14]) - 1));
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
    if (k.sub() == 0) {
        k.setCx(k.hws()[9]);
        return k.done();
    }
    if (k.sub() == 1) {
        k.hws()[9] = static_cast<uint32_t>(k.bx());
        if (k.command(Cmd::SetSerial))
            k.command(Cmd::GetHws);
        k.p.SerialNumber = k.hws()[9];
        k.setCx(k.u.regs.srs[1]);
        return k.done();
    }
    return true;
}

// 255: periodic service and the re-plug scan.
bool rowPeriodic(UsbCall &k)
{
    switch (k.sub()) {
    case 0:
        if (k.drv().head.manualRefresh && !k.u.threadRunning)
            startThread(k.drv(), k.p, k.u);
        return true;
    case 2:
        findNewDef(k.drv(), k.p);
        return k.done();
    case 3:
        checkReconnect(k.drv(), k.p, k.u, false);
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
