// Times and presets of a Zemx port: the real- and live-time presets, the
// times kept from the card's real-time block and counters, the clock
// watchdog of the Zemx-pro, and the dwell time and sweeps of the
// multi-spectrum modes. Every service takes the card lock for its transfers
// and refuses (leaving the images as they are) when another user holds it.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "driver/driver.h"
#include "driver/zemx/rtblock.h"
#include "driver/zemx/zemx.h"
#include "platform/clock.h"

namespace drv::zemx {

void ResetZemxService(Driver &, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return;
    z->PresetUs = 0;
    p.PresetKind = 0;
    p.PresetActive = 0;
    z->LivePresetMs = 0;
    z->PresetUnits = kNoPreset;
    CardLock lock(*z->card);
    if (!lock || !rtRead(*z))
        return;
    const int64_t a = signed24(A(*z, 5));
    const int64_t b = B(*z, 5) & 0xFFFFFF;
    B(*z, 5) = kNoPreset;
    B(*z, 4) = 0;
    int64_t a5;
    if (p.Running || a != b)
        a5 = kNoPreset + a - b;
    else if (p.Spectrum && p.Spectrum->RealTimeMs != 0)
        a5 = kNoPreset - b;
    else
        a5 = kNoPreset;
    A(*z, 5) = static_cast<uint32_t>(a5 & 0xFFFFFF);
    rtWrite(*z);
}

namespace {

// Whether the elapsed time already reaches the request; then nothing is
// armed on the card. The request is kept all the same (kind, value, the
// card units a clear arms): the start refuses a spectrum that has reached
// its preset, as on every other port, the preset shows in the dialogs, and
// after a clear of the spectrum the next run ends at it. (Dropping it would
// let the next start run without end while the operator sees no preset.)
bool alreadyElapsed(Driver &d, DrvPortRecord &p, ZemxPort &z, int64_t us, bool live)
{
    UpdateZemxTimes(d, p);
    DrvSpecRecord *s = p.Spectrum;
    const int64_t tps = d.head.ticksPerSecond > 0 ? d.head.ticksPerSecond : 1000;
    const int64_t elapsedUs = (live ? s->LiveTimeMs : s->RealTimeMs) * 1000000 / tps;
    if (elapsedUs < us)
        return false;
    if (p.PresetKind != 0)
        ResetZemxService(d, p);
    z.PresetUs = us;
    if (live) {
        z.LivePresetMs = us / 1000;
    } else {
        CardLock lock(*z.card);
        if (lock && rtRead(z))
            z.PresetUnits = us / (timeUnit(z) * 1000);
    }
    p.PresetActive = 1;
    p.PresetKind = live ? 2 : 1;
    p.PresetReached = 0;
    s->PresetValue = us * tps / 1000000;
    return true;
}

} // namespace

void SetZemxRealService(Driver &d, DrvPortRecord &p, int64_t us)
{
    ZemxPort *z = zemxPort(p);
    if (!z || !p.Spectrum || alreadyElapsed(d, p, *z, us, false))
        return;
    if (p.PresetKind != 0)
        ResetZemxService(d, p);
    CardLock lock(*z->card);
    if (!lock || !rtRead(*z))
        return;
    const int64_t t = us / (timeUnit(*z) * 1000);
    z->PresetUnits = t;
    const int64_t f = signed24(A(*z, 5));
    const int64_t g = B(*z, 5) & 0xFFFFFF;
    const int64_t h = B(*z, 4);
    const int64_t e = g - f;
    B(*z, 5) = static_cast<uint32_t>(t & 0xFFFFFF);
    B(*z, 4) = 1;
    int64_t a5;
    if (p.Running || (g == kNoPreset && f != g && h == 0))
        a5 = t - e;
    else if (h == 0 && z->FreshClear && g == kNoPreset)
        a5 = t;
    else if (h == 0)
        a5 = e;
    else if (g < kNoPreset && z->FreshClear)
        a5 = t;
    else if (g <= kNoPreset - 1 && f != g)
        a5 = t - (f + g);
    else
        a5 = t - f;
    A(*z, 5) = static_cast<uint32_t>(a5 & 0xFFFFFF);
    z->PresetUs = us;
    p.PresetActive = 1;
    p.PresetKind = 1;
    p.PresetReached = 0;
    rtWrite(*z);
}

void SetZemxLiveService(Driver &d, DrvPortRecord &p, int64_t us)
{
    ZemxPort *z = zemxPort(p);
    if (!z || !p.Spectrum || alreadyElapsed(d, p, *z, us, true))
        return;
    if (p.PresetKind != 0)
        ResetZemxService(d, p);
    z->PresetUs = us;
    z->LivePresetMs = us / 1000;
    p.PresetActive = 1;
    p.PresetKind = 2;
    p.PresetReached = 0;
}

void RealPresetZemx(Driver &d, DrvPortRecord &p, int64_t us)
{
    if (us <= 0)
        ResetZemxService(d, p);
    else
        SetZemxRealService(d, p, us);
}

void LivePresetZemx(Driver &d, DrvPortRecord &p, int64_t us)
{
    if (us <= 0)
        ResetZemxService(d, p);
    else
        SetZemxLiveService(d, p, us);
}

// The times of a Zemx port from the card's real-time block and counters.
void UpdateZemxTimes(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s)
        return;
    // The lock is held while the block image is in use: a restart of the card
    // from another thread refreshes the images of all its ports.
    CardLock lock(*z->card);
    if (!lock || !rtRead(*z))
        return;
    const bool counted = z->countedAtUpdate;
    {
        p.Running = A(*z, 4) == 0;
        if (p.Running)
            z->FreshClear = 0;
        bool carried = false;
        z->SlowCount = joinCounter(A(*z, 9), B(*z, 9));
        if (z->SlowCount < z->PrevSlowCount && z->SlowCount != 0) {
            B(*z, 9) = (B(*z, 9) + 1) & 0xFFFFFF;
            z->SlowCount = joinCounter(A(*z, 9), B(*z, 9));
            carried = true;
        }
        z->FastCount = joinCounter(A(*z, 8), B(*z, 8));
        if (z->FastCount < z->PrevFastCount && z->FastCount != 0) {
            B(*z, 8) = (B(*z, 8) + 1) & 0xFFFFFF;
            z->FastCount = joinCounter(A(*z, 8), B(*z, 8));
            carried = true;
        }
        if (carried) {
            hi::transferBlock(*z->card, false, 'X', aAddress(*z, 72), 2, &B(*z, 8));
            hi::waitHostReady(*z->card, 1000);
        }
    }
    const int64_t a5 = signed24(A(*z, 5));
    const int64_t b5 = B(*z, 5) & 0xFFFFFF;
    const int64_t m = timeUnit(*z);
    int64_t real = 0;
    if (!(z->FreshClear && !p.Running)) {
        if (b5 != a5)
            real = (b5 - a5) * m;
        else if (a5 != kNoPreset && B(*z, 4) == A(*z, 4))
            real = b5 * m;
    }
    int64_t dead = s->DeadTimeMs;
    // Since the last update the card counted when it runs now or ran then:
    // the update that finds it stopped books the dead time up to its stop.
    if (p.Running || counted) {
        const int64_t dfast = std::max<int64_t>(0, z->FastCount - z->PrevFastCount);
        const int64_t dslow = std::max<int64_t>(0, z->SlowCount - z->PrevSlowCount);
        const int64_t dreal = std::max<int64_t>(0, real - z->prevRealMs);
        if (dreal > 0) {
            const double rate = static_cast<double>(dslow) / (static_cast<double>(dreal) / 1000.0);
            const double estimate =
                static_cast<double>(dslow) * z->HwImage[hw::MOV_AVG] * z->TimeBase * 2e-6;
            const double ratioDead = dfast > 0
                                         ? static_cast<double>(dreal) *
                                               (100.0 - static_cast<double>(dslow) /
                                                            static_cast<double>(dfast) * 100.0) /
                                               100.0
                                         : 0;
            const bool ratioUsable = dslow <= dfast && dfast > 0;
            double add = 0;
            if (rate >= z->deadTimeCpsHigh) {
                if (ratioUsable) {
                    add = ratioDead;
                    z->ratioMode = true;
                } else {
                    add = estimate;
                }
            } else if (z->ratioMode) {
                if (rate < z->deadTimeCpsLow) {
                    add = estimate;
                    z->ratioMode = false;
                } else {
                    add = ratioUsable ? ratioDead : estimate;
                }
            }
            // Whole milliseconds go to the dead time; the fraction waits for
            // the next update (the times may be updated many times a second,
            // and each update alone adds less than a millisecond).
            z->deadFraction += std::max(0.0, add);
            const int64_t whole = static_cast<int64_t>(z->deadFraction);
            z->deadFraction -= static_cast<double>(whole);
            dead += whole;
        }
    }
    z->PrevFastCount = z->FastCount;
    z->PrevSlowCount = z->SlowCount;
    z->prevRealMs = real;
    z->countedAtUpdate = p.Running;
    s->RealTimeMs = real;
    s->LiveTimeMs = real - dead;
    s->DeadTimeMs = dead;
    if (s->LiveTimeMs < 0) {
        s->LiveTimeMs = real;
        s->DeadTimeMs = 0;
    }
    if (p.PresetKind == 1) {
        if (B(*z, 4) && p.PresetActive == 1) {
            z->PresetUnits = b5;
            // The preset is reached by the card's own time unit. The card
            // keeps its preset word after stopping, so the end is reported
            // once: afterwards the preset counts as used up until it is set
            // again (otherwise every later update would report a new end
            // and the port's services would run again and again).
            if (s->RealTimeMs >= b5 * m) {
                p.PresetReached = 1;
                p.PresetActive = 0;
            } else {
                p.PresetActive = static_cast<uint8_t>(B(*z, 4) & 1);
            }
        }
    } else if (p.PresetKind == 2) {
        // The host watches the live-time preset: the update that finds it
        // reached stops the card, and the times stay the card's, so that the
        // spectrum's counts and its live time belong together. A port near
        // its preset is updated at every tick (ZemxLivePresetDue), so the
        // card stops within one tick of the preset.
        if (p.Running && p.PresetActive && s->LiveTimeMs >= z->LivePresetMs) {
            lock.release();
            zemxpcistartstop(d, p, false);
            p.PresetReached = 1;
            z->countedAtUpdate = false;
        }
    }
    z->lastUpdateMs = platform::clock().monotonicMs();
    // A port is reported stopped only with its final counts: the update
    // that finds the card stopped reads the spectrum once more.
    if (counted && !p.Running) {
        lock.release();
        ReadZemxSpectra(d, p);
    }
}

bool ZemxLivePresetDue(DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    const DrvSpecRecord *s = p.Spectrum;
    if (!z || !s || p.PresetKind != 2 || !p.Running || !p.PresetActive)
        return false;
    // The live time grows no faster than the clock.
    const int64_t since = platform::clock().monotonicMs() - z->lastUpdateMs;
    return s->LiveTimeMs + since >= z->LivePresetMs;
}

namespace {
// Time tick of the card last seen by the clock watchdog (one for the library).
std::atomic<int64_t> lastCardTick{-1};
} // namespace

// Clock watchdog of the Zemx-pro on the watched port: a card whose time tick
// cannot be read or has not moved since the last check is reset.
bool CheckZemxClock(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return false;
    uint32_t tick = 0;
    bool ok;
    {
        CardLock lock(*z->card);
        if (!lock)
            return false; // another user has the card: it is not stalled
        ok = hi::readXWord(*z->card, 13, tick);
    }
    const int64_t previous = lastCardTick.exchange(ok ? static_cast<int64_t>(tick & 0xFFFFFF) : -1);
    if (ok && previous != static_cast<int64_t>(tick & 0xFFFFFF))
        return false;
    ResetZEMXBoard(d, p);
    return true;
}

void ResetZemxClockWatch() { lastCardTick = -1; }

// Dwell time and sweeps of the multi-spectrum modes, kept in the real-time
// block.
int64_t SetZemxDwelltime(Driver &, DrvPortRecord &p, int64_t us)
{
    ZemxPort *z = zemxPort(p);
    if (!z || !p.Spectrum)
        return 0;
    const int64_t ms = us / 1000;
    CardLock lock(*z->card);
    if (!lock || !rtRead(*z))
        return 0;
    A(*z, 6) = B(*z, 7) = static_cast<uint32_t>(std::max<int64_t>(0, ms - 1) & 0xFFFFFF);
    B(*z, 1) = static_cast<uint32_t>(p.Spectrum->SubLength);
    rtWrite(*z);
    return ms;
}

int64_t GetZemxDwelltime(Driver &, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return 0;
    CardLock lock(*z->card);
    if (lock)
        rtRead(*z);
    return (static_cast<int64_t>(B(*z, 7) & 0xFFFFFF) + 1) * 1000;
}

void SetSweepPreset(Driver &, DrvPortRecord &p, int64_t sweeps)
{
    ZemxPort *z = zemxPort(p);
    if (!z || !p.Spectrum)
        return;
    CardLock lock(*z->card);
    if (!lock || !rtRead(*z))
        return;
    A(*z, 7) = B(*z, 6) = static_cast<uint32_t>(std::clamp<int64_t>(sweeps, 0, 0xFFFFFF));
    B(*z, 1) = static_cast<uint32_t>(p.Spectrum->SubLength);
    rtWrite(*z);
}

int64_t GetSweepPreset(Driver &, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return 0;
    CardLock lock(*z->card);
    if (lock)
        rtRead(*z);
    return B(*z, 6) & 0xFFFFFF;
}

} // namespace drv::zemx
