// High voltage of the Zemx-pro: calibration, read-backs, the preamplifier
// supply, the ramp thread that moves the voltage in small steps, and the
// command pre-dispatch that serves the high-voltage functions.
#include <algorithm>
#include <cmath>

#include "driver/driver.h"
#include "driver/swiregs.h"
#include "driver/zemx/zemx.h"
#include "platform/clock.h"

namespace drv::zemx {

namespace {

constexpr uint32_t kPreamp = 1u << 16;
constexpr uint32_t kHvEnable = 1u << 17;
constexpr uint32_t kPreampAux = 1u << 20;
// The ramp thread waits this long for the card before it gives up.
constexpr int kRampLockWaitMs = 5000;
// Passes of a ramp whose read-back never arrives.
constexpr int kMaxRampPasses = 20000;

std::atomic_ref<uint8_t> workerIdle(DrvPortRecord &p)
{
    return std::atomic_ref<uint8_t>(p.WorkerIdle);
}

// Highest voltage that may be applied: the user limit and the module's.
int32_t voltLimit(const DrvPortRecord &p)
{
    return std::max(0, std::min(p.HvLimit, p.HvModuleLimit));
}

uint32_t dacOf(const ZemxPort &z, double v)
{
    double dac = z.HvDacMult != 0 ? (v - z.HvDacOffset) / z.HvDacMult : 0;
    return dac < 0 ? 0 : static_cast<uint32_t>(dac);
}

void setApplied(Driver &d, DrvPortRecord &p, ZemxPort &z, int32_t v)
{
    v = std::clamp(v, 0, voltLimit(p));
    z.HvActual = v;
    TransferRegisterpara(d, p, true);
    z.RegImage[33] = dacOf(z, v);
    TransferRegisterpara(d, p, false);
}

void setSetpoint(Driver &d, DrvPortRecord &p, ZemxPort &z, int32_t v)
{
    v = std::clamp(v, 0, voltLimit(p));
    TransferRegisterpara(d, p, true);
    z.RegImage[30] = dacOf(z, v);
    TransferRegisterpara(d, p, false);
    z.HvSetpoint = v;
}

double adcVolts(ZemxPort &z, bool offsetTest)
{
    double r = z.RegImage[28] & 0xFFFFFF;
    if (offsetTest && z.HvAdcOffset > r)
        return 0;
    if (std::abs(r - z.HvAdcFiltered) < 20)
        r = 0.1 * r + 0.9 * z.HvAdcFiltered;
    z.HvAdcFiltered = r;
    return std::max(0.0, r * z.HvAdcMult + z.HvAdcOffset);
}

double current(ZemxPort &z, double volts)
{
    double x = static_cast<double>(z.RegImage[29] & 0xFFFFFF) - volts * z.CurHvCoeff + z.CurBase;
    if (x < 0.1)
        x = 0;
    return z.CurAdcOffset + z.CurAdcMult * x;
}

void setPreamp(Driver &d, DrvPortRecord &p, ZemxPort &z, bool on)
{
    TransferRegisterpara(d, p, true);
    if (on) {
        if (z.HvActual == 0)
            z.RegImage[0] |= kHvEnable;
        z.RegImage[0] |= kPreamp | kPreampAux;
    } else {
        z.RegImage[0] &= ~(kPreamp | kHvEnable | kPreampAux);
    }
    TransferRegisterpara(d, p, false);
    if (!(z.RegImage[0] & kHvEnable)) {
        setApplied(d, p, z, 0);
        setSetpoint(d, p, z, 0);
    }
}

void HvRampThread(Driver &d, DrvPortRecord &p, ZemxPort &z)
{
    {
        CardLock wait(*z.card, kRampLockWaitMs);
        if (!wait) {
            workerIdle(p).store(1);
            return;
        }
    }
    bool done = false;
    for (int pass = 0; pass < kMaxRampPasses; ++pass) {
        const int32_t readback = ReadHvActual(d, p);
        z.HvReadback.store(readback);
        if (done)
            break;
        if (z.StopRequest.load()) {
            // Stops where the voltage is now.
            setApplied(d, p, z, readback);
            break;
        }
        z.HvShutdownState.store(z.RegImage[59] & 1);
        z.HvShutdownEnable.store(z.RegImage[58] & 1);
        z.HvShutdownNegative.store((z.RegImage[58] >> 1) & 1);
        const double volts = adcVolts(z, false);
        z.HvAdcVolts.store(static_cast<int32_t>(volts));
        z.HvCurrent.store(static_cast<int32_t>(current(z, volts)));
        z.PreampOn.store((z.RegImage[0] & kPreamp) ? 1 : 0);
        if (z.PreampOn.load() == 0 || z.HvShutdownState.load() == 1) {
            setApplied(d, p, z, 0);
            break;
        }
        int32_t e = readback;
        const int32_t s = z.HvSetpoint;
        if (e < s) {
            if (e + 5 <= s)
                e += 5;
            else if (e + 1 <= s)
                e += 1;
            else
                done = true;
        } else if (z.HvDacOffset > 0 && e < z.HvDacOffset) {
            done = true;
        } else if (e - 5 >= s) {
            e -= 5;
        } else if (e - 1 >= s) {
            e -= 1;
        } else {
            done = true;
        }
        if (!done) {
            setApplied(d, p, z, e);
            z.rampSteps.fetch_add(1);
        }
    }
    setSetpoint(d, p, z, z.HvReadback.load());
    RestartZemxMotherboard(d, p);
    workerIdle(p).store(1);
}

} // namespace

void applyHvDefaults(ZemxPort &z)
{
    switch (z.HvModuleType) {
    case 0:
        z.HvDacMult = z.HvDacOffset = z.HvAdcMult = z.HvAdcOffset = 0;
        z.CurAdcMult = z.CurAdcOffset = z.CurHvCoeff = z.CurBase = 0;
        break;
    case 1:
        z.HvDacMult = 1.5175, z.HvDacOffset = -15.692, z.HvAdcMult = 1.5457,
        z.HvAdcOffset = -5.5072;
        z.CurAdcMult = 6.13, z.CurAdcOffset = 10.0, z.CurHvCoeff = 0.344, z.CurBase = -5.0;
        break;
    case 2:
        z.HvDacMult = 0.455, z.HvDacOffset = -2.275, z.HvAdcMult = 0.457, z.HvAdcOffset = 0;
        z.CurAdcMult = 0.303, z.CurAdcOffset = 20000.0, z.CurHvCoeff = 70.0, z.CurBase = -60000.0;
        break;
    default:
        break;
    }
}

int32_t ReadHvActual(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return 0;
    TransferRegisterpara(d, p, true);
    int32_t v = 0;
    if (z->RegImage[0] & kHvEnable)
        v = static_cast<int32_t>((z->RegImage[33] & 0xFFFFFF) * z->HvDacMult + z->HvDacOffset);
    else
        z->HvActual = 0;
    if (std::abs(v - z->HvActual) > 2)
        z->HvActual = v;
    if (z->HvActual < 0)
        z->HvActual = 0;
    if (z->HvActual == 0 && z->RegImage[30] != 0) {
        z->RegImage[30] = 0;
        TransferRegisterpara(d, p, false);
    }
    return z->HvActual;
}

int StartHvRamp(Driver &d, DrvPortRecord &p, int volts)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return 1004;
    TransferRegisterpara(d, p, true);
    if (!(z->RegImage[0] & kPreamp))
        return 1001;
    if (volts < 0 || volts > p.HvLimit)
        return 1002;
    if (volts > p.HvModuleLimit)
        return 1003;
    if (z->ThreadHandle.joinable())
        z->ThreadHandle.join(); // the previous ramp has ended (the port is idle)
    setSetpoint(d, p, *z, volts);
    z->HvReadback.store(0);
    z->StopRequest.store(false);
    z->rampSteps.store(0);
    workerIdle(p).store(0);
    try {
        z->ThreadHandle = std::thread([&d, &p, z] { HvRampThread(d, p, *z); });
    } catch (...) {
        workerIdle(p).store(1);
        return 1004;
    }
    return 0;
}

void AbortHvRamp(DrvPortRecord &p)
{
    if (ZemxPort *z = zemxPort(p))
        z->StopRequest.store(true);
}

void JoinHvRamp(DrvPortRecord &p)
{
    if (ZemxPort *z = zemxPort(p); z && z->ThreadHandle.joinable())
        z->ThreadHandle.join();
}

namespace {

int64_t scaled(double v) { return static_cast<int64_t>(v * 1000000.0); }

// Readings of function 14 (and 24) while no ramp runs.
void readHv(Call &c, ZemxPort &z, int fn, int sub)
{
    Driver &d = c.drv;
    DrvPortRecord &p = *c.port;
    int64_t &cx = *c.r.CX;
    if (fn == 24) {
        TransferRegisterpara(d, p, true);
        cx = (z.RegImage[0] & kPreamp) ? 1 : 0;
        return;
    }
    switch (sub) {
    case 1: {
        int32_t v = ReadHvActual(d, p);
        if (v < z.HvDacOffset)
            v = 0;
        z.HvReadback.store(v);
        cx = v;
        break;
    }
    case 2:
        cx = scaled(z.HvDacOffset);
        break;
    case 3:
        cx = scaled(z.HvDacMult);
        break;
    case 4:
        cx = scaled(z.HvAdcOffset);
        break;
    case 5:
        cx = scaled(z.HvAdcMult);
        break;
    case 6:
        cx = scaled(z.CurAdcOffset);
        break;
    case 7:
        cx = scaled(z.CurAdcMult);
        break;
    case 8:
        cx = p.HvModuleLimit;
        break;
    case 9:
        cx = p.HvLimit;
        break;
    case 10:
    case 11: {
        TransferRegisterpara(d, p, true);
        double volts = (z.RegImage[28] & 0xFFFFFF) < z.HvAdcOffset ? 0 : adcVolts(z, true);
        cx = sub == 10 ? static_cast<int64_t>(volts) : static_cast<int64_t>(current(z, volts));
        break;
    }
    case 12:
    case 13:
    case 14:
        TransferRegisterpara(d, p, true);
        if (sub == 12)
            cx = z.RegImage[58] & 1;
        else if (sub == 13)
            cx = (z.RegImage[58] & 2) ? -1 : 1;
        else
            cx = z.RegImage[59] & 1;
        break;
    case 15:
        cx = 1;
        break;
    case 16:
        cx = 0;
        break;
    case 17:
        cx = z.HvDelay;
        break;
    default:
        break;
    }
}

void setHv(Call &c, ZemxPort &z, int sub)
{
    Driver &d = c.drv;
    DrvPortRecord &p = *c.port;
    const int64_t bx = *c.r.BX;
    const double value = static_cast<double>(bx) / 1000000.0;
    switch (sub) {
    case 1:
        *c.r.Scratch = StartHvRamp(d, p, static_cast<int>(static_cast<int16_t>(bx & 0xFFFF)));
        break;
    case 2:
        z.HvDacOffset = value;
        break;
    case 3:
        z.HvDacMult = value;
        break;
    case 4:
        z.HvAdcOffset = value;
        break;
    case 5:
        z.HvAdcMult = value;
        break;
    case 6:
        z.CurAdcOffset = value;
        break;
    case 7:
        z.CurAdcMult = value;
        break;
    case 8:
        p.HvModuleLimit = static_cast<int32_t>(bx);
        break;
    case 9:
        p.HvLimit = static_cast<int32_t>(bx);
        break;
    case 12:
        TransferRegisterpara(d, p, true);
        if (bx != 0)
            z.RegImage[58] = (z.RegImage[58] & ~1u) | static_cast<uint32_t>(bx & 1);
        else
            z.RegImage[59] &= ~1u;
        TransferRegisterpara(d, p, false);
        break;
    case 13:
        TransferRegisterpara(d, p, true);
        z.RegImage[58] = (z.RegImage[58] & ~2u) | (bx < 0 ? 2u : 0u);
        TransferRegisterpara(d, p, false);
        break;
    case 17:
        z.HvDelay = static_cast<int32_t>(bx);
        break;
    default:
        break;
    }
}

} // namespace

// Pre-dispatch of a Zemx-pro port: the high-voltage functions are served
// here; while a ramp runs, every command is answered from the values the
// ramp publishes and none reaches the card.
void ZemxProService(Call &c)
{
    ZemxPort *z = zemxPort(*c.port);
    if (!z)
        return;
    const int64_t ax = *c.r.AX;
    const int fn = static_cast<int>(ax & 0xFF);
    const int sub = static_cast<int>((ax >> 8) & 0xFF);
    if (workerIdle(*c.port).load() == 0) {
        int64_t &cx = *c.r.CX;
        if (fn == 14) {
            switch (sub) {
            case 1: {
                int32_t v = z->HvReadback.load();
                cx = v < z->HvDacOffset ? 0 : v;
                break;
            }
            case 10:
                cx = z->HvAdcVolts.load();
                break;
            case 11:
                cx = z->HvCurrent.load();
                break;
            case 12:
                cx = z->HvShutdownEnable.load();
                break;
            case 13:
                cx = z->HvShutdownNegative.load() ? -1 : 1;
                break;
            case 14:
                cx = z->HvShutdownState.load();
                break;
            default:
                break;
            }
        } else if (fn == 24) {
            cx = z->PreampOn.load();
        }
        *c.r.DX = 1;
        *c.r.AX = 0;
        return;
    }
    switch (fn) {
    case 13:
        setHv(c, *z, sub);
        if (workerIdle(*c.port).load() == 0)
            *c.r.CX = z->HvReadback.load(); // the ramp has started and owns the card traffic
        else
            readHv(c, *z, 14, sub);
        break;
    case 14:
        readHv(c, *z, 14, sub);
        break;
    case 23:
        setPreamp(c.drv, *c.port, *z, *c.r.BX != 0);
        readHv(c, *z, 24, 0);
        break;
    case 24:
        readHv(c, *z, 24, 0);
        break;
    default:
        return;
    }
    *c.r.AX = 0;
}

} // namespace drv::zemx
