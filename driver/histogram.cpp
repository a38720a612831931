#include "driver/histogram.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

// What a batch holds before its end marker: the number of events and their
// smallest and largest channel (as signed 16-bit values, so that a marker,
// bit 15 set, is the smallest of all).
struct BatchRange {
    size_t n = 0;
    int16_t low = 0, high = 0;
};

BatchRange scanBatch(const std::vector<uint16_t> &events)
{
    BatchRange r;
    const size_t size = events.size();
    if (size == 0)
        return r;
    const int16_t *e = reinterpret_cast<const int16_t *>(events.data());
    int16_t low = e[0], high = e[0];
    size_t i = 0;
#ifdef __SSE2__
    if (size >= 8) {
        __m128i lo = _mm_set1_epi16(low), hi = lo;
        for (; i + 8 <= size; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + i));
            lo = _mm_min_epi16(lo, v);
            hi = _mm_max_epi16(hi, v);
        }
        alignas(16) int16_t l[8], h[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(l), lo);
        _mm_store_si128(reinterpret_cast<__m128i *>(h), hi);
        for (int k = 0; k < 8; ++k) {
            low = std::min(low, l[k]);
            high = std::max(high, h[k]);
        }
    }
#endif
    for (; i < size; ++i) {
        low = std::min(low, e[i]);
        high = std::max(high, e[i]);
    }
    r.n = size;
    if (low < 0) {
        // An end marker: the batch ends at the first one.
        r.n = static_cast<size_t>(std::find_if(e, e + size, [](int16_t v) { return v < 0; }) - e);
        low = high = r.n ? e[0] : 0;
        for (size_t k = 0; k < r.n; ++k) {
            low = std::min(low, e[k]);
            high = std::max(high, e[k]);
        }
    }
    r.low = low;
    r.high = high;
    return r;
}

// The event-by-event pass, exact for every batch: channel 0 and channels
// beyond the spectrum never count, and a preset that falls inside the batch
// stops it on the very event.
void histogramEventwise(DrvPortRecord &p, DrvSpecRecord &s, const uint16_t *events, size_t n)
{
    const uint32_t w = static_cast<uint32_t>(p.eventWeight);
    uint32_t *data = s.Data;
    const uint32_t length = s.Length > 0 ? static_cast<uint32_t>(s.Length) : 0;
    if (p.PresetKind == 5) {
        for (size_t i = 0; i < n; ++i) {
            const uint16_t e = events[i];
            if (e == 0 || e >= length)
                continue;
            uint32_t &ch = data[e];
            p.roiSums[(ch >> 24) & 0x1f] += w;
            // The preset compares the count only, never the ROI number.
            if (static_cast<int64_t>(ch & kCountMask) >= s.PresetValue) {
                p.PresetCounter = -1;
                break;
            }
            ch += w;
        }
    } else if (p.PresetKind == 3) {
        for (size_t i = 0; i < n; ++i) {
            const uint16_t e = events[i];
            if (e == 0 || e >= length)
                continue;
            uint32_t &ch = data[e];
            p.roiSums[(ch >> 24) & 0x1f] += w;
            p.countSum += w;
            if (p.countSum > s.PresetValue) {
                p.countSum = 0;
                p.PresetCounter = -1;
                break;
            }
            ch += 1;
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            const uint16_t e = events[i];
            if (e != 0 && e < length)
                data[e] += w;
        }
    }
}

// Adds step to the channel of every event; all events lie in 1 .. length-1.
void addBare(uint32_t *data, const uint16_t *e, size_t n, uint32_t step)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        data[e[i]] += step;
        data[e[i + 1]] += step;
        data[e[i + 2]] += step;
        data[e[i + 3]] += step;
    }
    for (; i < n; ++i)
        data[e[i]] += step;
}

// As addBare, and counts the events per ROI number of their channel word
// into roiEvents; answers whether a channel's count was at or above `limit`
// before one of its events was added.
bool addCountingRois(uint32_t *data, const uint16_t *e, size_t n, uint32_t step, uint32_t limit,
                     uint64_t (&roiEvents)[32])
{
    // Four banks of counters, so that events of one ROI in a row do not wait
    // for each other's sums.
    uint32_t banks[4][32] = {};
    uint32_t reached = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) {
            uint32_t &word = data[e[i + k]];
            const uint32_t x = word;
            ++banks[k][(x >> 24) & 0x1f];
            reached |= (x & kCountMask) >= limit;
            word = x + step;
        }
    }
    for (; i < n; ++i) {
        uint32_t &word = data[e[i]];
        const uint32_t x = word;
        ++banks[0][(x >> 24) & 0x1f];
        reached |= (x & kCountMask) >= limit;
        word = x + step;
    }
    for (int r = 0; r < 32; ++r)
        roiEvents[r] = uint64_t(banks[0][r]) + banks[1][r] + banks[2][r] + banks[3][r];
    return reached != 0;
}

} // namespace

// Service routine of pulse-height analysis: brings the times up to date,
// then adds the drained events to their channels (channel 0 never counts),
// keeping the count presets and the ROI sums. A batch whose events all lie
// inside the spectrum (the common case) is added by a bare loop; the count
// preset is one budget check per batch and the channel preset one flag per
// batch; a batch in which a preset falls is undone and added again event by
// event, so that it stops on the same event.
void histogramming(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !s->Data)
        return;
    updateTimes(d, p);
    static thread_local std::vector<uint16_t> events;
    drainEvents(d, p, events);
    const BatchRange batch = scanBatch(events);
    if (batch.n == 0)
        return;
    const uint32_t w = static_cast<uint32_t>(p.eventWeight);
    uint32_t *data = s->Data;
    const int64_t length = s->Length;
    const uint16_t *e = events.data();
    if (batch.low < 1 || batch.high >= length || batch.n > (size_t(1) << 31)) {
        histogramEventwise(p, *s, e, batch.n);
        return;
    }
    const uint64_t n = batch.n;
    if (p.PresetKind == 3) {
        // The whole batch fits the preset's budget, or it is counted event
        // by event.
        if (p.countSum + static_cast<int64_t>(n * w) > s->PresetValue) {
            histogramEventwise(p, *s, e, batch.n);
            return;
        }
        uint64_t roiEvents[32];
        addCountingRois(data, e, batch.n, 1, UINT32_MAX, roiEvents);
        for (int r = 0; r < 32; ++r)
            p.roiSums[r] += static_cast<uint32_t>(roiEvents[r] * w);
        p.countSum += static_cast<int64_t>(n * w);
    } else if (p.PresetKind == 5) {
        const uint32_t limit = s->PresetValue <= 0 ? 0
                               : s->PresetValue > int64_t(kCountMask) ? UINT32_MAX
                                                                      : static_cast<uint32_t>(s->PresetValue);
        uint64_t roiEvents[32];
        if (addCountingRois(data, e, batch.n, w, limit, roiEvents)) {
            // The preset falls inside the batch: take it back and count it
            // again event by event.
            addBare(data, e, batch.n, static_cast<uint32_t>(0u - w));
            histogramEventwise(p, *s, e, batch.n);
            return;
        }
        for (int r = 0; r < 32; ++r)
            p.roiSums[r] += static_cast<uint32_t>(roiEvents[r] * w);
    } else {
        addBare(data, e, batch.n, w);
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
