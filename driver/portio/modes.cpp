// Acquisition modes of the port-I/O cards: the start and stop routines each
// mode installs, the multichannel-scaling sweeps and the dwell timer.
#include <memory>

#include "driver/cardtypes.h"
#include "driver/counts.h"
#include "driver/driver.h"
#include "driver/histogram.h"
#include "driver/host.h"
#include "driver/portio/cards.h"
#include "driver/timekeeping.h"
#include "driver/transport/portio.h"

namespace drv::portio {

namespace {

// Family-private state of a port: the clock of the scaling modes.
struct SweepState final : PortContext {
    int64_t clockUs = 0; // time accumulated towards the dwell time
};

SweepState &sweepState(DrvPortRecord &p)
{
    if (auto *s = dynamic_cast<SweepState *>(p.context.get()))
        return *s;
    p.context = std::make_unique<SweepState>();
    return static_cast<SweepState &>(*p.context);
}

// Milliseconds since the port's last call; the real time grows by them.
int64_t takeCallTime(DrvPortRecord &p, DrvSpecRecord &s)
{
    const uint32_t now = tickCount();
    const int64_t elapsed = static_cast<uint32_t>(now - p.tickStamp);
    p.tickStamp = now;
    s.RealTimeMs += elapsed;
    return elapsed;
}

int64_t clockUnit(const DrvPortRecord &p)
{
    return static_cast<int64_t>(timing().clock) * (secondKind(p) ? 4 : 1);
}

// The end of a sweep: counts it and stops; a repeated sweep starts again
// until its limit. A sweep preset with repetitions marks each finished set
// and, while repetitions are left, moves the limit on by one set.
void endSweep(Driver &d, DrvPortRecord &p, DrvSpecRecord &s)
{
    ++s.sweepNumber;
    if (p.StopRoutine)
        p.StopRoutine(d, p);
    if (s.sweepRepeat && s.sweepNumber < s.sweepLimit) {
        if (p.StartRoutine)
            p.StartRoutine(d, p);
        return;
    }
    if (p.PresetKind == 4) {
        if (s.RepeatsLeft > 0)
            --s.RepeatsLeft;
        p.PresetReached = 1;
        if (s.RepeatsLeft > 0) {
            s.sweepLimit += s.LiveTimeMs;
            if (s.sweepRepeat && s.sweepNumber < s.sweepLimit && p.StartRoutine)
                p.StartRoutine(d, p);
        }
    }
}

// Moves a sweep to its next channel; false when the sweep ended.
bool nextChannel(Driver &d, DrvPortRecord &p, DrvSpecRecord &s)
{
    ++p.FillPointer;
    if (p.FillPointer < s.Length)
        return true;
    p.FillPointer = 0;
    endSweep(d, p, s);
    return false;
}

void beginSweep(Driver &d, DrvPortRecord &p, Routine service)
{
    p.PollRoutine = service;
    p.FillPointer = 0;
    p.PresetCounter = static_cast<int32_t>(p.countSum);
    sweepState(p).clockUs = 0;
    if (!noCard(p)) {
        selectCard(p);
        p.timerLast = readCounter2();
    }
    startTiming(d, p);
    p.Running = 1;
}

// Readings of the fast and port-I/O sweeps. A reading with bit 15 set means
// the card has no value yet; it ends the call's readings.
void sweepReadings(Driver &d, DrvPortRecord &p, int limit, bool replace)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !s->Data || !p.Running)
        return;
    takeCallTime(p, *s);
    if (noCard(p))
        return;
    selectCard(p);
    const int64_t divider = p.countSum;
    for (int i = 0; i < limit && p.Running; ++i) {
        const uint16_t reading = inWord(kData);
        if (reading & 0x8000)
            break;
        const uint32_t v = static_cast<uint32_t>(0x7FFF - reading);
        if (p.FillPointer < 0 || p.FillPointer >= s->Length)
            p.FillPointer = 0;
        uint32_t &ch = s->Data[p.FillPointer];
        if (divider == 0) {
            storeWord(ch, replace ? v : addCounts(ch, v));
            nextChannel(d, p, *s);
            continue;
        }
        storeWord(ch, addCounts(ch, v));
        if (--p.PresetCounter > 0)
            continue;
        p.PresetCounter = static_cast<int32_t>(divider);
        if (replace && p.FillPointer + 1 < s->Length)
            storeWord(s->Data[p.FillPointer + 1], 0);
        nextChannel(d, p, *s);
    }
}

void prepareSweepCard(DrvPortRecord &p)
{
    if (!hasQuirk(p, StartsByControlCodes) || noCard(p))
        return;
    selectCard(p);
    outByte(kModeReg, 0x82);
    const ControlCodes codes = readControlCodes();
    outByte(kControl, codes.b);
    outByte(kControl, codes.a);
    outByte(kControl, codes.b);
}

// A start counts from its own moment: the events that the card converted
// while the port was stopped are read off and dropped, and the dead-time
// counter is taken as it stands (bounded by the FIFO's size). The port's
// last share of dead time stays until the new run's readings replace it: an
// estimate of missed counter turns goes by the port's own share, never by
// none.
void discardStale(DrvPortRecord &p)
{
    if (noCard(p))
        return;
    selectCard(p);
    for (int i = 0; i < 32768; ++i)
        if (inWord(kData) & 0x8000)
            break;
    p.timerLast = readCounter2();
    p.timerRemainder = 0;
    p.counterReadMs = host::tickMs();
    p.drainMs = p.counterReadMs;
    p.recentEventRate = 0;
}

} // namespace

void portioStart(Driver &d, DrvPortRecord &p)
{
    if (hasQuirk(p, StartsByControlCodes) && !noCard(p)) {
        selectCard(p);
        const ControlCodes codes = readControlCodes();
        outByte(kControl, codes.a);
        outByte(kControl, codes.c);
    }
    discardStale(p);
    standardStart(d, p);
}

void portioStop(Driver &d, DrvPortRecord &p)
{
    if (!noCard(p) && !hasQuirk(p, StopLeavesCard)) {
        selectCard(p);
        const ControlCodes codes = readControlCodes();
        outByte(kControl, codes.b);
        outByte(kControl, codes.a);
    }
    standardStop(d, p);
}

namespace {

void secondRunBits(DrvPortRecord &p, bool run)
{
    if (noCard(p))
        return;
    outByte(kSelectSecond, static_cast<uint8_t>(p.PhysIndex));
    const uint8_t s = inByte(kControl);
    outByte(kControl, static_cast<uint8_t>(s & 0x82));
    outByte(kControl, run ? static_cast<uint8_t>(s | 5) : static_cast<uint8_t>(s & 0x82));
}

} // namespace

void secondStart(Driver &d, DrvPortRecord &p)
{
    secondRunBits(p, true);
    discardStale(p);
    standardStart(d, p);
}

void secondStop(Driver &d, DrvPortRecord &p)
{
    if (!noCard(p)) {
        outByte(kSelectSecond, static_cast<uint8_t>(p.PhysIndex));
        const uint8_t s = inByte(kControl);
        outByte(kControl, static_cast<uint8_t>(s & 0x82));
        takeStopClock(d, p);
        outByte(kControl, static_cast<uint8_t>(s & 0x82));
    } else {
        takeStopClock(d, p);
    }
    p.PollRoutine = idleRoutine;
    p.Running = 0;
}

void portioStabilisedStart(Driver &d, DrvPortRecord &p)
{
    if (!noCard(p)) {
        selectCard(p);
        readControlCodes();
    }
    discardStale(p);
    stabilisedStart(d, p);
}

void secondStabilisedStart(Driver &d, DrvPortRecord &p)
{
    secondRunBits(p, true);
    discardStale(p);
    stabilisedStart(d, p);
}

void portioStabilisedStop(Driver &d, DrvPortRecord &p)
{
    if (p.FreeRun) {
        p.Running = 0;
        return;
    }
    if (secondKind(p))
        secondStop(d, p);
    else
        portioStop(d, p);
}

void sweepStart(Driver &d, DrvPortRecord &p) { beginSweep(d, p, fastSweep); }
void roiRateStart(Driver &d, DrvPortRecord &p)
{
    beginSweep(d, p, noCard(p) ? roiRateScaling : portioSweep);
}
void timerMcsStart(Driver &d, DrvPortRecord &p) { beginSweep(d, p, timerMcs); }
void gatedSweepStart(Driver &d, DrvPortRecord &p) { beginSweep(d, p, gatedSweep); }

void dwellMcsStart(Driver &d, DrvPortRecord &p)
{
    discardStale(p);
    beginSweep(d, p, dwellMcs);
}

void secondDwellMcsStart(Driver &d, DrvPortRecord &p)
{
    secondRunBits(p, true);
    discardStale(p);
    beginSweep(d, p, dwellMcs);
}

void sweepStop(Driver &d, DrvPortRecord &p)
{
    p.PollRoutine = idleRoutine;
    takeStopClock(d, p);
    p.Running = 0;
}

void pairStart(Driver &d, DrvPortRecord &p) { beginSweep(d, p, coincidencePair); }
void pairStop(Driver &d, DrvPortRecord &p) { sweepStop(d, p); }

void fastSweep(Driver &d, DrvPortRecord &p) { sweepReadings(d, p, 256, false); }
void portioSweep(Driver &d, DrvPortRecord &p) { sweepReadings(d, p, 512, true); }

// Waits for the card's trigger: bit 14 of a data word starts the sweep.
void gatedSweep(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !p.Running)
        return;
    takeCallTime(p, *s);
    if (noCard(p))
        return;
    selectCard(p);
    for (int i = 0; i < 256; ++i) {
        const uint16_t w = inWord(kData);
        if (w & 0x8000)
            return;
        if (w & 0x4000) {
            p.PollRoutine = fastSweep;
            fastSweep(d, p);
            return;
        }
    }
}

// Multichannel scaling on the interval timer: each channel gains the counts
// of counter 2 during one dwell time.
void timerMcs(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !s->Data || !p.Running)
        return;
    const int64_t elapsed = takeCallTime(p, *s);
    uint32_t count = 1;
    if (!noCard(p)) {
        selectCard(p);
        const uint16_t reading = readCounter2();
        count = static_cast<uint16_t>(p.timerLast - reading);
        p.timerLast = reading;
    }
    if (p.FillPointer < 0 || p.FillPointer >= s->Length)
        p.FillPointer = 0;
    storeWord(s->Data[p.FillPointer], addCounts(s->Data[p.FillPointer], count));
    SweepState &st = sweepState(p);
    st.clockUs += elapsed * 1000;
    if (s->DwellTime <= 0 || st.clockUs < s->DwellTime)
        return;
    st.clockUs %= s->DwellTime;
    if (p.PresetKind == 6)
        p.PresetReached = 1;
    nextChannel(d, p, *s);
}

// Dwell-time multichannel analysis: one sub-spectrum per dwell time, the
// sweep ending after the last sub-spectrum.
void dwellMcs(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !s->Data || !p.Running)
        return;
    const int64_t elapsed = takeCallTime(p, *s);
    if (!noCard(p)) {
        selectCard(p);
        const uint16_t reading = readCounter2();
        int64_t ticks = static_cast<int64_t>(p.timerLast) - reading;
        if (reading > p.timerLast)
            ticks += 59904;
        p.timerLast = reading;
        p.timerRemainder += ticks;
        const int64_t unit = clockUnit(p);
        if (unit > 0 && p.timerRemainder >= unit) {
            const int64_t ms = p.timerRemainder / unit;
            p.timerRemainder -= ms * unit;
            s->DeadTimeMs += ms;
        }
    }
    s->LiveTimeMs = s->RealTimeMs - s->DeadTimeMs;
    SweepState &st = sweepState(p);
    st.clockUs += elapsed * 1000;
    if (s->DwellTime > 0) {
        const int32_t subs = s->SubCount > 0 ? s->SubCount : 1;
        for (int step = 0; step <= subs && st.clockUs >= s->DwellTime && p.Running; ++step) {
            st.clockUs -= s->DwellTime;
            if (++s->CurrentSub >= subs) {
                s->CurrentSub = 0;
                endSweep(d, p, *s);
            }
        }
        if (st.clockUs >= s->DwellTime)
            st.clockUs %= s->DwellTime;
    }
    std::vector<uint16_t> &events = p.drained;
    drainEvents(d, p, events);
    const int32_t subLength = s->SubLength > 0 ? s->SubLength : s->Length;
    const int32_t sub = s->SubCount > 0 ? s->CurrentSub % s->SubCount : 0;
    uint32_t *block = s->Data + static_cast<int64_t>(sub) * subLength;
    for (uint16_t e : events) {
        if (e == 0 || e >= subLength)
            break;
        storeWord(block[e], addCounts(block[e], 1));
    }
}

// Rate scaling of ports without a card: without a selected ROI source each
// dwell step receives 15.
void roiRateScaling(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !s->Data || !p.Running)
        return;
    const int64_t elapsed = takeCallTime(p, *s);
    SweepState &st = sweepState(p);
    st.clockUs += elapsed * 1000;
    if (s->DwellTime <= 0 || st.clockUs < s->DwellTime)
        return;
    st.clockUs %= s->DwellTime;
    if (p.FillPointer <= 0 || p.FillPointer >= s->Length)
        p.FillPointer = 0;
    s->Data[0] = 0;
    if (p.FillPointer > 0)
        s->Data[p.FillPointer] = 15;
    nextChannel(d, p, *s);
}

// Coincidence pairs need the axis offsets of both cards, which no command
// sets; the pair mode keeps its times and counts nothing.
void coincidencePair(Driver &, DrvPortRecord &p)
{
    if (DrvSpecRecord *s = p.Spectrum; s && p.Running)
        takeCallTime(p, *s);
}

void selectModes(Driver &, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s)
        return;
    s->InstrumentHistogram = 0;
    const int mode = s->AcqMode;
    const bool second = secondKind(p);
    switch (mode) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 13:
    case 14:
    case 16:
    case 26:
        if (!second)
            initialiseCard(p);
        resetPort(p);
        break;
    case 2:
    case 3:
    case 10:
    case 17:
    case 24:
    case 25:
        resetPort(p);
        if (!second)
            prepareSweepCard(p);
        break;
    default:
        break;
    }
    switch (mode) {
    case 1:
    case 4:
    case 7:
    case 8:
    case 9:
    case 14:
    case 16:
        p.StartRoutine = second ? secondStart : portioStart;
        p.StopRoutine = second ? secondStop : portioStop;
        break;
    case 2:
        p.StartRoutine = sweepStart;
        p.StopRoutine = sweepStop;
        break;
    case 3:
    case 24:
    case 25:
        p.StartRoutine = roiRateStart;
        p.StopRoutine = sweepStop;
        break;
    case 5:
    case 26:
        p.StartRoutine = second ? secondDwellMcsStart : dwellMcsStart;
        p.StopRoutine = second ? secondStop : portioStop;
        break;
    case 6:
        p.StartRoutine = pairStart;
        p.StopRoutine = pairStop;
        break;
    case 10:
        p.StartRoutine = timerMcsStart;
        p.StopRoutine = sweepStop;
        break;
    case 13:
        p.StartRoutine = second ? secondStabilisedStart : portioStabilisedStart;
        p.StopRoutine = portioStabilisedStop;
        break;
    case 17:
        p.StartRoutine = gatedSweepStart;
        p.StopRoutine = sweepStop;
        break;
    case 18:
        p.StartRoutine = timingStart;
        p.StopRoutine = timingStop;
        s->InstrumentHistogram = 1;
        break;
    default:
        break;
    }
}

// Dwell timer: counter 2 divides the clock for counter 1, which gives one
// period of the dwell time (in microseconds, at least 8).
void startDwell(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || s->DwellTime == 0) {
        stopDwell(d, p);
        return;
    }
    if (noCard(p) || s->AcqMode == 10)
        return;
    const int64_t t = std::max<int64_t>(s->DwellTime, 8) / 2;
    selectCard(p);
    outByte(kTimerControl, 0xB4);
    outByte(kTimerControl, 0x74);
    int64_t divider = 2;
    if (t > 0x20000)
        divider = t / 65536 + 1;
    outByte(kCounter2, static_cast<uint8_t>(divider));
    outByte(kCounter2, static_cast<uint8_t>(divider >> 8));
    const int64_t period = t / divider;
    outByte(kCounter1, static_cast<uint8_t>(period));
    outByte(kCounter1, static_cast<uint8_t>(period >> 8));
}

void stopDwell(Driver &, DrvPortRecord &p)
{
    if (noCard(p))
        return;
    selectCard(p);
    outByte(kTimerControl, 0x74);
    outByte(kTimerControl, 0xB4);
}

} // namespace drv::portio
