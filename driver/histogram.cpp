#include "driver/histogram.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/cardtypes.h"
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
    case 1:
    case 4:
    case 7:
    case 8:
    case 9:
    case 14:
    case 16:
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
        break; // the sweep and scaling modes belong to the card families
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

// The rules of one event at a time, for the events of a batch (up to its
// end marker): channel 0 and events beyond the spectrum never count; the
// count preset (kind 3) and the channel preset (kind 5) stop on the event
// that reaches them.
void binEventByEvent(DrvPortRecord &p, DrvSpecRecord &s, const std::vector<uint16_t> &events)
{
    const uint32_t w = static_cast<uint32_t>(p.eventWeight);
    uint32_t *data = s.Data;
    const uint32_t length = s.Length > 0 ? static_cast<uint32_t>(s.Length) : 0;
    if (p.PresetKind == 5) {
        for (uint16_t e : events) {
            if (e & 0x8000)
                break;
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
        for (uint16_t e : events) {
            if (e & 0x8000)
                break;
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
        for (uint16_t e : events) {
            if (e & 0x8000)
                break;
            if (e != 0 && e < length)
                data[e] += w;
        }
    }
}

using u32x4 = uint32_t __attribute__((vector_size(16)));
using i16x8 = int16_t __attribute__((vector_size(16)));

inline u32x4 load4(const uint32_t *p)
{
    u32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(uint32_t *p, u32x4 v) { std::memcpy(p, &v, sizeof v); }

inline bool anySet(u32x4 v)
{
    uint64_t a, b;
    std::memcpy(&a, &v, 8);
    std::memcpy(&b, reinterpret_cast<const char *>(&v) + 8, 8);
    return (a | b) != 0;
}

// How many events come before the end marker (bit 15), and the largest of them.
size_t eventsBeforeMarker(const std::vector<uint16_t> &events, uint16_t &largest)
{
    const uint16_t *ev = events.data();
    const size_t n = events.size();
    size_t i = 0;
    i16x8 top{};
    // Blocks of 64 events without a marker: the events are below 0x8000, so
    // the signed maximum is theirs.
    for (; i + 64 <= n; i += 64) {
        i16x8 v[8];
        std::memcpy(v, ev + i, sizeof v);
        const i16x8 any = (v[0] | v[1]) | (v[2] | v[3]) | (v[4] | v[5]) | (v[6] | v[7]);
        uint64_t a, b;
        std::memcpy(&a, &any, 8);
        std::memcpy(&b, reinterpret_cast<const char *>(&any) + 8, 8);
        if ((a | b) & 0x8000800080008000ull)
            break;
        for (const i16x8 &x : v)
            top = x > top ? x : top;
    }
    uint16_t m = 0;
    for (int k = 0; k < 8; ++k)
        m = std::max(m, static_cast<uint16_t>(top[k]));
    for (; i < n && !(ev[i] & 0x8000); ++i)
        m = std::max(m, ev[i]);
    largest = m;
    return i;
}

// Per-thread counts of a batch, indexed by the event itself; the routine
// leaves every counter at zero.
uint32_t *batchCounts()
{
    static thread_local std::vector<uint32_t> counts(0x10000, 0);
    return counts.data();
}

// Adds the batch counts of channels 1 .. last to the spectrum (count x
// weight, count alone for the count preset) and to the ROI sums, clearing
// the counts as it goes. Stops before the first block of channels in which
// a channel preset would be reached or a count would carry into the ROI
// bits, and returns that block's first channel (last + 1 when all merged).
template <int Kind, bool UnitWeight>
uint32_t mergeCounts(uint32_t *data, uint32_t *counts, uint32_t last, uint32_t w, int64_t preset,
                     std::array<uint32_t, 32> &roi)
{
    constexpr bool kSums = Kind != 0;
    const u32x4 countMask = {kCountMask, kCountMask, kCountMask, kCountMask};
    const u32x4 roiMask = {0x1F000000u, 0x1F000000u, 0x1F000000u, 0x1F000000u};
    const u32x4 wv = {w, w, w, w};
    // A channel preset is reached when a channel with c events of weight w
    // counts at least preset + w after them (the last event sees c*w - w).
    // A merged count above kCountMask would carry into the ROI bits; either
    // case sends the batch to the event-by-event rules (only channels with
    // events can reach either, the merged counts stay below 2^25).
    const int64_t reach =
        std::clamp<int64_t>(preset + static_cast<int64_t>(w), 0, int64_t(1) << 26);
    const int32_t limit =
        static_cast<int32_t>(Kind == 5 ? std::min<int64_t>(reach, kCountMask + 1) - 1 : kCountMask);
    using i32x4 = int32_t __attribute__((vector_size(16)));
    const i32x4 limitv = {limit, limit, limit, limit};
    uint32_t runBits = 0; // ROI bits of the current run of channels
    u32x4 runSum{};
    auto weigh = [&](u32x4 c) {
        if constexpr (UnitWeight)
            return c;
        else
            return c * wv;
    };
    uint32_t j = 1;
    for (; j + 8 <= last + 1; j += 8) {
        const u32x4 c0 = load4(counts + j), c1 = load4(counts + j + 4);
        // Channels without events add nothing; their ROI bits only end the run.
        if (!anySet(c0 | c1))
            continue;
        const u32x4 d0 = load4(data + j), d1 = load4(data + j + 4);
        const u32x4 cw0 = weigh(c0), cw1 = weigh(c1);
        if constexpr (kSums) {
            const u32x4 a0 = Kind == 3 ? c0 : cw0, a1 = Kind == 3 ? c1 : cw1;
            const i32x4 n0 = reinterpret_cast<i32x4>((d0 & countMask) + a0);
            const i32x4 n1 = reinterpret_cast<i32x4>((d1 & countMask) + a1);
            i32x4 bad = (n0 > limitv) | (n1 > limitv);
            if constexpr (Kind == 5)
                bad = ((n0 > limitv) & ~(c0 == 0)) | ((n1 > limitv) & ~(c1 == 0));
            if (anySet(reinterpret_cast<u32x4>(bad)))
                return j;
            store4(data + j, d0 + a0);
            store4(data + j + 4, d1 + a1);
            const u32x4 b0 = d0 & roiMask, b1 = d1 & roiMask;
            const u32x4 rb = {runBits, runBits, runBits, runBits};
            if (!anySet((b0 ^ rb) | (b1 ^ rb))) {
                runSum += cw0 + cw1;
            } else {
                roi[runBits >> 24] += runSum[0] + runSum[1] + runSum[2] + runSum[3];
                runSum = u32x4{};
                for (int k = 0; k < 4; ++k)
                    roi[b0[k] >> 24] += cw0[k];
                for (int k = 0; k < 4; ++k)
                    roi[b1[k] >> 24] += cw1[k];
                runBits = b1[3];
            }
        } else {
            store4(data + j, d0 + cw0);
            store4(data + j + 4, d1 + cw1);
        }
        store4(counts + j, u32x4{});
        store4(counts + j + 4, u32x4{});
    }
    if constexpr (kSums)
        roi[runBits >> 24] += runSum[0] + runSum[1] + runSum[2] + runSum[3];
    for (; j <= last; ++j) {
        const uint32_t c = counts[j];
        const uint32_t cw = c * w;
        uint32_t &ch = data[j];
        if constexpr (kSums) {
            const uint32_t add = Kind == 3 ? c : cw;
            const int64_t n = static_cast<int64_t>(ch & kCountMask) + add;
            if (c != 0 && n > limit)
                return j;
            roi[(ch >> 24) & 0x1f] += cw;
            ch += add;
        } else {
            ch += cw;
        }
        counts[j] = 0;
    }
    return last + 1;
}

template <int Kind>
uint32_t merge(uint32_t *data, uint32_t *counts, uint32_t last, uint32_t w, int64_t preset,
               std::array<uint32_t, 32> &roi)
{
    return w == 1 ? mergeCounts<Kind, true>(data, counts, last, w, preset, roi)
                  : mergeCounts<Kind, false>(data, counts, last, w, preset, roi);
}

} // namespace

// Service routine of pulse-height analysis: brings the times up to date,
// then adds the drained events to their channels (channel 0 never counts),
// keeping the count presets and the ROI sums.
//
// The batch is first counted into a per-thread table indexed by the event
// (no test per event), then the counts of channels 1 .. length - 1 are
// merged into the spectrum. A count preset checks its budget once per
// batch, a channel preset is checked during the merge; when a preset falls
// inside the batch (or a count would carry into the ROI bits) the batch is
// added event by event instead, so that it stops on the same event.
void histogramming(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !s->Data)
        return;
    updateTimes(d, p);
    static thread_local std::vector<uint16_t> events;
    drainEvents(d, p, events);
    if (events.empty())
        return;
    const int kind = p.PresetKind == 3 || p.PresetKind == 5 ? p.PresetKind : 0;
    const uint32_t w = static_cast<uint32_t>(p.eventWeight);
    uint32_t *data = s->Data;
    const uint32_t length = s->Length > 0 ? static_cast<uint32_t>(s->Length) : 0;
    const int64_t preset = s->PresetValue;

    uint16_t largest = 0;
    const size_t end = eventsBeforeMarker(events, largest);
    const uint16_t *ev = events.data();
    uint32_t *counts = batchCounts();
    size_t i = 0;
    for (; i + 4 <= end; i += 4) {
        ++counts[ev[i]];
        ++counts[ev[i + 1]];
        ++counts[ev[i + 2]];
        ++counts[ev[i + 3]];
    }
    for (; i < end; ++i)
        ++counts[ev[i]];

    // Channel 0 and the events beyond the spectrum leave the table first.
    uint64_t ignored = counts[0];
    counts[0] = 0;
    const uint32_t beyond = std::max<uint32_t>(length, 1);
    if (largest >= beyond) {
        if (largest + 1 - beyond <= end) {
            for (uint32_t c = beyond; c <= largest; ++c) {
                ignored += counts[c];
                counts[c] = 0;
            }
        } else {
            for (size_t k = 0; k < end; ++k) {
                if (ev[k] >= beyond) {
                    ignored += counts[ev[k]];
                    counts[ev[k]] = 0;
                }
            }
        }
    }
    const uint32_t last = std::min<uint32_t>(largest, beyond - 1);
    const uint64_t counted = end - ignored;

    // Each channel's merged count must stay below the ROI bits in one step.
    bool exact = kind != 0 && counted * w > 0x7FFFFF;
    if (kind == 3 && p.countSum + static_cast<int64_t>(counted * w) > preset)
        exact = true;
    uint32_t stop = 1; // channels below it are merged
    std::array<uint32_t, 32> roi{};
    if (!exact) {
        switch (kind) {
        case 3:
            stop = merge<3>(data, counts, last, w, preset, roi);
            break;
        case 5:
            stop = merge<5>(data, counts, last, w, preset, roi);
            break;
        default:
            stop = merge<0>(data, counts, last, w, preset, roi);
            break;
        }
    }
    if (!exact && stop > last) {
        for (size_t r = 0; r < roi.size(); ++r)
            p.roiSums[r] += roi[r];
        if (kind == 3)
            p.countSum += static_cast<int64_t>(counted * w);
        return;
    }
    // A preset falls inside the batch: take back what the merge added, clear
    // the rest of the table and add the batch event by event.
    const uint32_t back = kind == 3 ? 1 : w;
    for (size_t k = 0; k < end; ++k)
        if (ev[k] != 0 && ev[k] < stop)
            data[ev[k]] -= back;
    std::fill(counts + stop, counts + last + 1, 0u);
    binEventByEvent(p, *s, events);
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
    if (p.PresenceMark == 'v' && !p.Running && hasQuirk(p, PortIoCard))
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
    const uint32_t w = hasQuirk(p, WeightedEvents) ? static_cast<uint32_t>(p.eventWeight) : 1u;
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
            if (p.stabSteps < (hw / 2 + hw / 8) * n && 16 * n < inside * inside &&
                p.stabWindowSum > 0) {
                int64_t g = static_cast<int64_t>(f) +
                            static_cast<int64_t>(f) * (aim * n - p.stabWindowSum) / p.stabWindowSum;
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
