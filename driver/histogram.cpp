#include "driver/histogram.h"

#include <algorithm>

#include "driver/driver.h"
#include "driver/family.h"
#include "driver/host.h"
#include "driver/timekeeping.h"

namespace drv {

namespace {

bool isSerialStream(char t) { return t == 'E' || t == 'F' || t == 'N' || t == 'i'; }

// Channel words keep the count in bits 0..23 and the ROI number in 24..28.
constexpr uint32_t kCountMask = 0xFFFFFF;

} // namespace

void resetPort(DrvPortRecord &p)
{
    p.Running = 0;
    if (DrvSpecRecord *s = p.Spectrum) {
        s->sweepNumber = 0;
        s->sweepRepeat = 0;
    }
    p.PollRoutine = idleRoutine;
}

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
    case 1: case 4: case 7: case 8: case 9: case 14: case 16:
        resetPort(p);
        p.StartRoutine = standardStart;
        p.StopRoutine = standardStop;
        break;
    case 13:
        resetPort(p);
        p.StartRoutine = stabilisedStart;
        p.StopRoutine = stabilisedStop;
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
    const uint32_t length = s->Length > 0 ? static_cast<uint32_t>(s->Length) : 0;
    // The preset kind is fixed for the pass: one loop per kind keeps the
    // plain loop free of preset work.
    if (p.PresetKind == 5) {
        for (uint16_t e : events) {
            if (e & 0x8000)
                break;
            if (e == 0 || e >= length)
                continue;
            uint32_t &ch = data[e];
            p.roiSums[(ch >> 24) & 0x1f] += w;
            // The preset compares the count only, never the ROI number.
            if (static_cast<int64_t>(ch & kCountMask) >= s->PresetValue) {
                p.PresetCounter = -1;
                break;
            }
            ch += w;
        }
    } else if (p.PresetKind == 3) {
        for (uint16_t e : events) {
            if (e & 0x8000)
                break;
            if (e == 0 || e >= length)
                continue;
            uint32_t &ch = data[e];
            p.roiSums[(ch >> 24) & 0x1f] += w;
            p.countSum += w;
            if (p.countSum > s->PresetValue) {
                p.countSum = 0;
                p.PresetCounter = -1;
                break;
            }
            ch += 1;
        }
    } else {
        for (uint16_t e : events) {
            if (e & 0x8000)
                break;
            if (e != 0 && e < length)
                data[e] += w;
        }
    }
}

void stabilisedStart(Driver &d, DrvPortRecord &p)
{
    p.PollRoutine = stabilisedHistogramming;
    if (isSerialStream(p.CardType)) {
        p.eventWeight = 1;
        p.liveFactor = 10000;
        p.rateInitialised = 0;
        p.tickEvents = 0;
    }
    if (p.PresetKind == 3 && p.Spectrum)
        p.PresetCounter = static_cast<int32_t>(p.Spectrum->PresetValue);
    p.startTick = tickCount();
    startTiming(d, p);
    p.Running = 1;
    p.stabGross = p.stabWindowSum = p.stabSteps = p.stabBelow = p.stabAbove = 0;
    p.stabLast = 0;
}

void stabilisedStop(Driver &d, DrvPortRecord &p)
{
    if (p.FreeRun) {
        p.Running = 0;
        return;
    }
    standardStop(d, p);
}

int64_t stabilisedChannel(uint32_t x, uint32_t f, uint32_t d, uint32_t &phase)
{
    phase += 256;
    if (phase >= f)
        phase = 0;
    const uint64_t pos = static_cast<uint64_t>((x + d) & 0xFFFF) * f;
    return static_cast<int64_t>(pos >> 16) + (phase < (pos & 0xFFFF) ? 1 : 0);
}

// Service routine of stabilised pulse-height analysis. The gain word of
// the stored stabiliser values (16-bit, 0 for 1.0) stretches each event and
// the offset shifts it; a dither spreads the fractional channel. Events in
// the window low .. high (and its half-width around it) are summed, and
// each evaluation of the window moves the gain so that the window's
// centroid comes to the aim, never above 1.0 nor below 2048/65536.
void stabilisedHistogramming(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !s->Data)
        return;
    if (p.PresenceMark == 'v' && !p.Running && (p.CardType == 'A' || p.CardType == 'T' || p.CardType == 'I'))
        return;
    uint32_t f = static_cast<uint32_t>(p.stabValues[0] & 0xFFFF);
    if (f == 0)
        f = 0x10000;
    const uint32_t offset = static_cast<uint32_t>(p.stabValues[1] & 0xFFFF);
    const int64_t low = p.stabValues[2];
    const int64_t high = p.stabValues[3];
    const int64_t aim = p.stabValues[4];
    const int64_t perEvaluation = p.stabValues[5];
    const int64_t hw = (high - low) / 2;
    static thread_local std::vector<uint16_t> events;
    drainEvents(d, p, events);
    const uint32_t w = p.CardType == 'N' ? static_cast<uint32_t>(p.eventWeight) : 1u;
    uint32_t *data = s->Data;
    const int64_t length = s->Length;
    for (uint16_t e : events) {
        if (e & 0x8000)
            break;
        const int64_t ch = stabilisedChannel(e, f, offset, p.stabPhase);
        // Channel 0 never counts, as in the plain histogramming.
        if (ch <= 0 || ch >= length)
            continue;
        uint32_t &word = data[ch];
        if (p.Running)
            word += w;
        p.roiSums[(word >> 24) & 0x1f] += w;
        if (ch >= low - hw && ch <= high + hw) {
            if (ch < low) {
                ++p.stabBelow;
            } else if (ch > high) {
                ++p.stabAbove;
            } else {
                p.stabSteps += ch > p.stabLast ? ch - p.stabLast : p.stabLast - ch;
                p.stabLast = static_cast<int32_t>(ch);
                p.stabWindowSum += ch;
                ++p.stabGross;
            }
        }
        const int64_t n = p.stabGross;
        if (perEvaluation > 0 && n >= perEvaluation) {
            const int64_t inside = n - p.stabBelow - p.stabAbove;
            if (p.stabSteps < (hw / 2 + hw / 8) * n && 16 * n < inside * inside && p.stabWindowSum > 0) {
                int64_t g = static_cast<int64_t>(f) + static_cast<int64_t>(f) * (aim * n - p.stabWindowSum) / p.stabWindowSum;
                g = std::clamp<int64_t>(g, 2048, 0x10000);
                f = static_cast<uint32_t>(g);
                p.stabValues[0] = f == 0x10000 ? 0 : f;
                p.stabCentroid = p.stabWindowSum / n;
                p.startTick = tickCount();
            }
            p.stabGross = p.stabWindowSum = p.stabSteps = p.stabBelow = p.stabAbove = 0;
        }
    }
    if (p.Running)
        updateTimes(d, p);
}

} // namespace drv
