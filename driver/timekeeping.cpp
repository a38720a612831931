#include "driver/timekeeping.h"

#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/family.h"
#include "driver/histogram.h"
#include "driver/host.h"
#include "driver/services.h"
#include "driver/transport/portio.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace drv {

uint32_t tickCount() { return static_cast<uint32_t>(host::tickMs()); }

int ditherEntry(int i)
{
    int r = 0;
    for (int b = 0; b < 5; ++b)
        if (i & (1 << b))
            r |= 1 << (4 - b);
    return r;
}

namespace {

// Milliseconds since the port's tick stamp; the stamp moves on to nowMs.
int64_t takeElapsed(DrvPortRecord &p, int64_t nowMs)
{
    const uint32_t now = static_cast<uint32_t>(nowMs);
    const int64_t elapsed = static_cast<uint32_t>(now - p.tickStamp);
    p.tickStamp = now;
    return elapsed;
}

} // namespace

ClockStamp wallStamp()
{
    host::WallTime t = host::wallTime();
    ClockStamp c;
    c.year = t.year;
    c.month = static_cast<uint8_t>(t.month);
    c.day = static_cast<uint8_t>(t.day);
    c.hour = static_cast<uint8_t>(t.hour);
    c.minute = static_cast<uint8_t>(t.minute);
    c.second = static_cast<uint8_t>(t.second);
    return c;
}

void startTiming(Driver &, DrvPortRecord &p)
{
    p.tickStamp = tickCount();
    if (p.Spectrum && p.Spectrum->RealTimeMs == 0)
        p.Spectrum->startClock = wallStamp();
}

// Only a stop that ends a run stamps it: a port that its preset (or an
// earlier stop) has stopped keeps its stop clock.
void takeStopClock(Driver &, DrvPortRecord &p)
{
    if (p.Spectrum && p.Running)
        p.Spectrum->stopClock = wallStamp();
}

void updateTimes(Driver &d, DrvPortRecord &p) { updateTimes(d, p, host::tickMs()); }

void updateTimes(Driver &d, DrvPortRecord &p, int64_t nowMs)
{
    if (!p.Spectrum)
        return;
    if (d.family(p).updateTimes(d, p))
        return;
    if (hasQuirk(p, EventStream))
        eventStreamUpdate(d, p, nowMs);
    else
        timerUpdate(d, p, nowMs);
}

double updateTimesUpToPreset(Driver &d, DrvPortRecord &p, int64_t nowMs)
{
    DrvSpecRecord *s = p.Spectrum;
    const int kind = p.PresetKind;
    const bool armed = s && p.Running && p.PresetActive && (kind == 1 || kind == 2) &&
                       s->PresetValue > 0 &&
                       (kind == 1 ? s->RealTimeMs : s->LiveTimeMs) < s->PresetValue;
    const int64_t real = s ? s->RealTimeMs : 0, live = s ? s->LiveTimeMs : 0;
    updateTimes(d, p, nowMs);
    if (!armed)
        return 1.0;
    // The share of the interval before the preset's time, by the clock the
    // preset counts: real time, or live time (which grows at the interval's
    // live fraction).
    double share = 1.0;
    if (kind == 1) {
        if (s->RealTimeMs <= s->PresetValue)
            return 1.0;
        share =
            static_cast<double>(s->PresetValue - real) / static_cast<double>(s->RealTimeMs - real);
    } else {
        if (s->LiveTimeMs <= s->PresetValue)
            return 1.0;
        share =
            static_cast<double>(s->PresetValue - live) / static_cast<double>(s->LiveTimeMs - live);
    }
    if (kind == 1) {
        s->LiveTimeMs = live + std::llround(static_cast<double>(s->LiveTimeMs - live) * share);
        s->RealTimeMs = s->PresetValue;
    } else {
        s->RealTimeMs = real + std::llround(static_cast<double>(s->RealTimeMs - real) * share);
        s->LiveTimeMs = s->PresetValue;
    }
    s->LiveTimeMs = std::min(s->LiveTimeMs, s->RealTimeMs);
    s->DeadTimeMs = s->RealTimeMs - s->LiveTimeMs;
    return share;
}

namespace {

// Steps of a 32nd of the stream's weight kept below the dither's resolution.
constexpr int64_t kRestSteps = 1024;

} // namespace

// Event streams: every event costs 16.6 us of converter time. Once a second
// the loss is turned into a live-time factor (in 1/10000), and the live time
// advances by the elapsed time at that factor (whole ms, the rest carried in
// an accumulator); above 1000
// events per second each event is weighted by the ratio of the events the
// instrument converted (2048 a timer mark) to those that arrived, in 32nds
// spread over 32 calls by a dither table, and the converter time is booked
// for the converted events. Until the first second has given the rate, the
// marks that came in already set the weight: a stream that the line cannot
// carry is weighted from its first mark on, not from its second second.
// The live time waits for the first evaluation, and at each evaluation the
// live time of the interval just measured is put right to the factor its
// events gave, so that neither the first second nor a change of rate leaves
// its error in the live time.
void eventStreamUpdate(Driver &d, DrvPortRecord &p) { eventStreamUpdate(d, p, host::tickMs()); }

void eventStreamUpdate(Driver &, DrvPortRecord &p, int64_t nowMs)
{
    DrvSpecRecord &s = *p.Spectrum;
    const int64_t elapsed = takeElapsed(p, nowMs);
    s.RealTimeMs += elapsed;
    p.ditherIndex = (p.ditherIndex + 1) % 32;
    p.eventWeight = 1;
    int64_t interval = 0;
    const int64_t liveBefore = s.LiveTimeMs;
    if (!p.rateInitialised) {
        p.rateInitialised = 1;
        p.liveFactor = 10000;
        p.liveAccumulator = 5000;
        p.weightWhole = 1;
        p.weightFraction = 0;
        p.weightRest = 0;
        // The first interval takes this call's time with it, as the
        // events counted for it include those that came in this time.
        p.realBase = s.RealTimeMs - elapsed;
        p.liveBase = s.LiveTimeMs;
        p.rateEvaluated = 0;
    } else {
        interval = s.RealTimeMs - p.realBase;
    }
    // Until the first evaluation the dead time is not known: the live time
    // waits for it (and then grows by what the interval's events left).
    bool bookElapsed = p.rateEvaluated != 0;
    // The stop's last service evaluates what is left, so that the run ends
    // with the live time its events left.
    if (interval >= 1000 || (p.lastService && interval > 0)) {
        p.realBase = s.RealTimeMs;
        const int64_t tau = kStreamEventDeadTenthsUs;
        // The weight in 32nds, its fraction and what is left below a 32nd
        // with it.
        const int64_t weightFine =
            (int64_t{p.weightWhole} * 32 + p.weightFraction) * kRestSteps + p.weightRest;
        const int64_t loss = p.eventRate > 1000 || !p.rateEvaluated
                                 ? p.eventsSinceEval * tau * weightFine / (32 * kRestSteps * interval)
                                 : p.eventsSinceEval * tau / interval;
        p.liveFactor = 10000 - loss;
        p.eventRate = p.eventsSinceEval * 1000 / interval;
        p.eventsSinceEval = 0;
        p.rateEvaluated = 1;
        // The interval was booked at the factor of the one before (the
        // first not at all): its live time is what its own events left,
        // this call's time with it. The live time never goes back: a rate
        // that rose within the interval keeps what was booked.
        const int64_t live = p.liveBase + interval * std::max<int64_t>(p.liveFactor, 0) / 10000;
        s.LiveTimeMs = std::clamp(live, liveBefore, s.RealTimeMs);
        p.liveBase = s.LiveTimeMs;
        bookElapsed = false;
    }
    if (p.realBase > s.RealTimeMs) {
        p.realBase = s.RealTimeMs;
        p.liveBase = s.LiveTimeMs;
        p.rateInitialised = 0;
        p.liveFactor = 10000;
        p.eventsSinceEval = 0;
    }
    if (p.rateEvaluated && p.eventRate <= 1000) {
        p.weightWhole = 1;
        p.weightFraction = 0;
        p.weightRest = 0;
    } else if (p.markFlag) {
        if (p.eventsBetweenMarks != 0) {
            // The ratio is kept finer than in 32nds (what is left below a
            // 32nd goes to the weight by error diffusion); the first ratio
            // of a run is taken whole.
            const int64_t scale = 32 * kRestSteps;
            const int64_t ratio =
                (p.markCount * scale + p.eventsBetweenMarks / 2) / p.eventsBetweenMarks;
            p.smoothedFine = p.smoothedFine == 0 ? ratio : (ratio + p.smoothedFine) / 2;
            p.smoothedRatio = p.smoothedFine / kRestSteps;
            p.weightRest = static_cast<int32_t>(p.smoothedFine % kRestSteps);
        }
        p.weightWhole = static_cast<int32_t>(p.smoothedRatio / 32);
        p.weightFraction = static_cast<int32_t>(p.smoothedRatio % 32);
        p.markCount = 0;
        p.tickEvents = 0;
        p.markFlag = 0;
        p.eventsBetweenMarks = 0;
    }
    // Between evaluations the live time grows by the call's time at the
    // factor, in whole milliseconds with the rest carried (in 1/10000 ms):
    // whole calls booked by turns would run ahead of the factor when the
    // port is served seldom (a call then stands for several ticks), and an
    // evaluation never takes booked live time back.
    if (bookElapsed) {
        p.liveAccumulator += elapsed * std::max<int64_t>(p.liveFactor, 0);
        const int64_t ms = p.liveAccumulator / 10000;
        p.liveAccumulator -= ms * 10000;
        s.LiveTimeMs = std::min(s.LiveTimeMs + ms, s.RealTimeMs);
    }
    // The part of a 32nd that the dither cannot spread raises the fraction
    // by one in as many calls as it stands for.
    p.restCarry += p.weightRest;
    int32_t fraction = p.weightFraction;
    if (p.restCarry >= kRestSteps) {
        p.restCarry -= kRestSteps;
        ++fraction;
    }
    p.eventWeight = p.weightWhole + (ditherEntry(p.ditherIndex) < fraction ? 1 : 0);
    if (p.eventWeight < 1)
        p.eventWeight = 1;
    s.DeadTimeMs = s.RealTimeMs - s.LiveTimeMs;
}

// The instrument tells its conversions only by its timer marks, 2048 at a
// time, and nothing at its stop: what it converted after the last mark and
// the line did not carry is told by no mark. It is estimated from the
// events that came after the mark and the ratio of converted to arrived
// events of the last marks (the stream's weight): the line's slots from
// the marked conversion to the stop are the events that came after it and
// about one more (half a slot before the marked event went out, half after
// the last one), each worth the ratio in conversions, and fewer than a
// mark's worth in all. The estimate is booked with the run's lost events
// as a found loss, as a full FIFO's events lost are estimated from the
// recent rate; a run without a mark has no ratio and books nothing.
void bookStreamTail(DrvPortRecord &p)
{
    constexpr int64_t kEventsPerMark = 2048;
    constexpr int64_t scale = 32 * kRestSteps;
    // The events since the mark count the marked event, which belongs to
    // the conversions the mark told. Only a run whose marks found events
    // lost has a ratio to go by: where every mark's conversions arrived,
    // the tail is taken as whole too.
    const int64_t arrived = p.eventsSinceMark - 1;
    if (p.runMarkedEvents <= 0 || p.lostEvents <= 0 || p.smoothedFine <= scale || arrived <= 0)
        return;
    const int64_t converted =
        std::min(kEventsPerMark - 1, (arrived * p.smoothedFine + scale / 2) / scale);
    const int64_t lost = converted - arrived;
    if (lost <= 0)
        return;
    host::debugPrint("Port " + std::to_string(p.PortNumber) + ": about " + std::to_string(lost) +
                     " events lost after the stream's last timer mark, estimated from the"
                     " ratio of converted to arrived events");
    p.lostEvents += lost;
    p.lostEventsEstimated += lost;
    ++p.lossFinds;
}

// Ports timed by the card's interval timer: real time from the tick count,
// dead time from the card (or from the simulated instrument in its place).
void timerUpdate(Driver &, DrvPortRecord &p, int64_t nowMs)
{
    DrvSpecRecord &s = *p.Spectrum;
    s.RealTimeMs += takeElapsed(p, nowMs);
    p.ditherIndex = (p.ditherIndex + 1) % 32;
    p.eventWeight = 1;
    if (p.source)
        s.DeadTimeMs += p.source->takeDeadMs(nowMs);
    s.LiveTimeMs = s.RealTimeMs - s.DeadTimeMs;
}

namespace {

constexpr int kCardSelect = 0x30E;
constexpr int kCardStatus = 0x305;

// A port that follows its card's gate input: the status is read twice and
// taken only when both readings agree; bit 4 set stops a running port
// (except in mode 5), bit 4 clear starts a stopped one as a start command
// does.
void followExternalGate(Driver &d, DrvPortRecord &p, const DrvSpecRecord &s)
{
    const uint8_t first = portio::inByte(kCardStatus);
    if (portio::inByte(kCardStatus) != first)
        return;
    const bool set = (first & 0x10) != 0;
    if (set && p.Running && s.AcqMode != 5) {
        if (p.StopRoutine)
            p.StopRoutine(d, p);
        p.PresetReached = 1;
    } else if (!set && !p.Running) {
        startPort(d, p);
    }
}

} // namespace

// The port poll of one port: the card's selection and gate, the preset
// tests, then the port's service. A port without a card does no port I/O.
void pollPort(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || hasQuirk(p, SpectraOnCard) || s->InstrumentHistogram)
        return;
    if (p.PresenceMark != 'v') {
        portio::outByte(kCardSelect, static_cast<uint8_t>(p.PhysIndex));
        if (p.ExternalGate)
            followExternalGate(d, p, *s);
    }
    auto testPresets = [&] {
        if (!p.PresetActive || !p.Running)
            return;
        bool reached = false;
        switch (p.PresetKind) {
        case 1:
            reached = s->RealTimeMs >= s->PresetValue;
            break;
        case 2:
            reached = s->LiveTimeMs >= s->PresetValue;
            break;
        case 3:
        case 5:
            if (p.PresetCounter < 0) {
                p.PresetCounter = 0;
                reached = true;
            }
            break;
        default:
            break;
        }
        if (reached) {
            if (p.StopRoutine)
                p.StopRoutine(d, p);
            p.PresetReached = 1;
        }
    };
    testPresets();
    if (p.PollRoutine) {
        p.PollRoutine(d, p);
        // The times this poll brought up to date stop the port at once when
        // they reach its preset, not a round of polls later.
        testPresets();
    }
}

namespace {

// A running port whose real-time or live-time preset may be reached by now:
// polled at this tick, so that it stops within one tick of its time however
// many ports share the poll. The live time grows no faster than the clock,
// so the test for it is a bound: a port near its live-time preset is served
// at every tick until the preset is reached.
bool timePresetDue(const DrvPortRecord &p)
{
    const DrvSpecRecord *s = p.Spectrum;
    if (!s || !p.Running || !p.PresetActive || (p.PresetKind != 1 && p.PresetKind != 2) ||
        hasQuirk(p, SpectraOnCard) || s->InstrumentHistogram || !p.PollRoutine ||
        p.PollRoutine == idleRoutine)
        return false;
    const int64_t elapsed = static_cast<uint32_t>(tickCount() - p.tickStamp);
    return (p.PresetKind == 1 ? s->RealTimeMs : s->LiveTimeMs) + elapsed >= s->PresetValue;
}

} // namespace

void pollNextPort(Driver &d)
{
    if (!d.pollCursor)
        return;
    d.pollCursor = d.pollCursor->Next;
    pollPort(d, *d.pollCursor);
    for (DrvPortRecord *q = d.pollCursor->Next; q != d.pollCursor; q = q->Next)
        if (timePresetDue(*q) || d.family(*q).pollEveryTick(*q))
            pollPort(d, *q);
}

} // namespace drv
