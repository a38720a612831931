#include "driver/histogram.h"

#include "driver/driver.h"
#include "driver/family.h"
#include "driver/host.h"
#include "driver/timekeeping.h"

namespace drv {

namespace {

bool isSerialStream(char t) { return t == 'E' || t == 'F' || t == 'N' || t == 'i'; }

// Stops the acquisition of the port without changing its routines.
void resetPort(DrvPortRecord &p)
{
    p.Running = 0;
    if (DrvSpecRecord *s = p.Spectrum) {
        s->sweepNumber = 0;
        s->sweepRepeat = 0;
    }
    p.PollRoutine = idleRoutine;
}

} // namespace

void idleRoutine(Driver &, DrvPortRecord &) {}

void standardStart(Driver &d, DrvPortRecord &p)
{
    if (isSerialStream(p.CardType)) {
        p.eventWeight = 1;
        p.liveFactor = 10000;
        p.rateInitialised = 0;
        p.tickEvents = 0;
    }
    p.PollRoutine = histogramming;
    if (p.PresetKind == 3 && p.Spectrum)
        p.PresetCounter = static_cast<int32_t>(p.Spectrum->PresetValue);
    startTiming(d, p);
    if (p.source)
        p.source->start(host::tickMs());
    p.Running = 1;
}

void standardStop(Driver &d, DrvPortRecord &p)
{
    if (isSerialStream(p.CardType))
        d.family(p).stopInstrument(d, p);
    p.PollRoutine = idleRoutine;
    takeStopClock(d, p);
    p.Running = 0;
}

void timingStart(Driver &d, DrvPortRecord &p)
{
    p.PollRoutine = idleRoutine;
    startTiming(d, p);
    p.Running = 1;
}

void timingStop(Driver &d, DrvPortRecord &p)
{
    p.PollRoutine = idleRoutine;
    takeStopClock(d, p);
    p.Running = 0;
}

void selectModeRoutines(Driver &, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s)
        return;
    s->InstrumentHistogram = 0;
    switch (s->AcqMode) {
    case 1: case 4: case 7: case 8: case 9: case 13: case 14: case 16:
        resetPort(p);
        p.StartRoutine = standardStart;
        p.StopRoutine = standardStop;
        break;
    case 18:
        p.StartRoutine = timingStart;
        p.StopRoutine = timingStop;
        s->InstrumentHistogram = 1;
        break;
    default:
        break;   // the sweep and scaling modes belong to the card families
    }
}

int drainEvents(Driver &d, DrvPortRecord &p, std::vector<uint16_t> &events)
{
    events.clear();
    if (!p.Running && !p.FreeRun)
        return 0;
    if (!d.family(p).drainEvents(d, p, events) && p.source)
        p.source->drain(host::tickMs(), events);
    const int n = static_cast<int>(events.size());
    p.tickEvents += n;
    p.totalEvents += n;
    p.eventsSinceEval += n;
    return n;
}

// Service routine of pulse-height analysis: brings the times up to date,
// then adds the drained events to their channels (channel 0 never counts),
// keeping the count presets and the ROI sums.
void histogramming(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !s->Data)
        return;
    updateTimes(d, p);
    static thread_local std::vector<uint16_t> events;
    drainEvents(d, p, events);
    const uint32_t w = static_cast<uint32_t>(p.eventWeight);
    uint32_t *data = s->Data;
    const int32_t length = s->Length;
    for (uint16_t e : events) {
        if (e & 0x8000)
            break;
        if (e == 0 || e >= length)
            continue;
        uint32_t &ch = data[e];
        if (p.PresetKind == 5) {
            p.roiSums[(ch >> 24) & 0x1f] += w;
            if (ch >= static_cast<uint64_t>(s->PresetValue)) {
                p.PresetCounter = -1;
                break;
            }
            ch += w;
        } else if (p.PresetKind == 3) {
            p.roiSums[(ch >> 24) & 0x1f] += w;
            p.countSum += w;
            if (p.countSum > s->PresetValue) {
                p.countSum = 0;
                p.PresetCounter = -1;
                break;
            }
            ch += 1;
        } else {
            ch += w;
        }
    }
}

} // namespace drv
