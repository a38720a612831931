#include "driver/histogram.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/family.h"
#include "driver/host.h"
#include "driver/timekeeping.h"

namespace drv {

namespace {

bool isSerialStream(char t) { return hasQuirk(t, SerialEvents); }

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

std::span<const uint16_t> takeEvents(Driver &d, DrvPortRecord &p, std::vector<uint16_t> &events)
{
    events.clear();
    if (!p.Running && !p.FreeRun)
        return {};
    std::span<const uint16_t> batch = events;
    if (d.family(p).drainEvents(d, p, events))
        batch = events;
    else if (p.source)
        batch = p.source->take(host::tickMs());
    const int64_t n = static_cast<int64_t>(batch.size());
    p.tickEvents += n;
    p.totalEvents += n;
    p.eventsSinceEval += n;
    return batch;
}

int drainEvents(Driver &d, DrvPortRecord &p, std::vector<uint16_t> &events)
{
    const std::span<const uint16_t> batch = takeEvents(d, p, events);
    if (batch.data() != events.data())
        events.assign(batch.begin(), batch.end());
    return static_cast<int>(events.size());
}

namespace {

// The rules of one event at a time, for the events of a batch (up to its
// end marker): channel 0 and events beyond the spectrum never count; the
// count preset (kind 3) and the channel preset (kind 5) stop on the event
// that reaches them.
void binEventByEvent(DrvPortRecord &p, DrvSpecRecord &s, std::span<const uint16_t> events)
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

#define QUMA_ALWAYS_INLINE inline __attribute__((always_inline))

// Vectors of L 32-bit lanes (2L 16-bit lanes): L = 4 is what every x86-64
// has, L = 8 is taken where the processor has AVX2. Vectors are passed by
// reference only, so that no function's calling convention depends on the
// processor.
template <int L>
struct Lanes {
    typedef uint32_t u32 __attribute__((vector_size(4 * L)));
    typedef int32_t i32 __attribute__((vector_size(4 * L)));
    typedef uint16_t u16 __attribute__((vector_size(4 * L)));
    typedef int16_t i16 __attribute__((vector_size(4 * L)));
};

template <class V>
QUMA_ALWAYS_INLINE void loadv(V &v, const void *p)
{
    std::memcpy(&v, p, sizeof v);
}

template <class V>
QUMA_ALWAYS_INLINE void storev(void *p, const V &v)
{
    std::memcpy(p, &v, sizeof v);
}

template <class V>
QUMA_ALWAYS_INLINE bool anySet(const V &v)
{
#if defined(__SSE2__)
    // The halves of a wider vector or-ed together, then one compare and mask
    // (moving the words out one by one costs several times as much).
    if constexpr (sizeof(V) % 16 == 0) {
        __m128i x;
        std::memcpy(&x, &v, sizeof x);
        for (size_t k = 1; k < sizeof(V) / 16; ++k) {
            __m128i y;
            std::memcpy(&y, reinterpret_cast<const char *>(&v) + 16 * k, sizeof y);
            x = _mm_or_si128(x, y);
        }
        return _mm_movemask_epi8(_mm_cmpeq_epi32(x, _mm_setzero_si128())) != 0xFFFF;
    }
#endif
    uint64_t words[sizeof(V) / 8];
    std::memcpy(words, &v, sizeof v);
    uint64_t any = 0;
    for (const uint64_t w : words)
        any |= w;
    return any != 0;
}

// Bit 2k (and 2k + 1) of the answer is the top bit of 16-bit lane k.
template <class V>
QUMA_ALWAYS_INLINE uint32_t laneBits(const V &m)
{
    uint32_t bits = 0;
#if defined(__SSE2__)
    for (size_t k = 0; k < sizeof(V) / 16; ++k) {
        __m128i x;
        std::memcpy(&x, reinterpret_cast<const char *>(&m) + 16 * k, sizeof x);
        bits |= static_cast<uint32_t>(_mm_movemask_epi8(x)) << (16 * k);
    }
#else
    int16_t lanes[sizeof(V) / 2];
    std::memcpy(lanes, &m, sizeof m);
    for (size_t k = 0; k < sizeof(V) / 2; ++k)
        bits |= lanes[k] < 0 ? 3u << (2 * k) : 0u;
#endif
    return bits;
}

// One pass over a batch: answers how many events come before the end marker
// (bit 15), writes the positions of those that never count (channel 0 and
// the events beyond the spectrum, bound = min(length, 0x8000)) to outside
// (room for n) and their number to outsideCount, and sets largest to at
// least the largest event that counts (below bound).
template <int L, bool Largest>
QUMA_ALWAYS_INLINE size_t scanEvents(const uint16_t *ev, size_t n, uint16_t bound,
                                     uint32_t *outside, size_t &outsideCount, uint16_t &largest)
{
    using U = typename Lanes<L>::u16;
    using S = typename Lanes<L>::i16;
    constexpr size_t kLanes = 2 * L;
    constexpr size_t kBlock = 4 * kLanes; // four vectors of events
    // An event counts when e - 1 (wrapping) is below bound - 1; the marker
    // and every value from 0x8000 on fail that test too.
    const uint16_t threshold = static_cast<uint16_t>(bound - 1);
    const U one = U{} + 1, thresholdv = U{} + threshold;
    S top{};
    size_t count = 0;
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        U x0, x1, x2, x3;
        loadv(x0, ev + i);
        loadv(x1, ev + i + kLanes);
        loadv(x2, ev + i + 2 * kLanes);
        loadv(x3, ev + i + 3 * kLanes);
        const S o0 = (x0 - one) >= thresholdv, o1 = (x1 - one) >= thresholdv;
        const S o2 = (x2 - one) >= thresholdv, o3 = (x3 - one) >= thresholdv;
        if constexpr (Largest) {
            // The events that count are below 0x8000: the signed maximum is
            // theirs once the others are cleared.
            const S k0 = reinterpret_cast<const S &>(x0) & ~o0;
            const S k1 = reinterpret_cast<const S &>(x1) & ~o1;
            const S k2 = reinterpret_cast<const S &>(x2) & ~o2;
            const S k3 = reinterpret_cast<const S &>(x3) & ~o3;
            const S a = k0 > k1 ? k0 : k1, b = k2 > k3 ? k2 : k3;
            const S c = a > b ? a : b;
            top = c > top ? c : top;
        }
        if (!anySet((o0 | o1) | (o2 | o3)))
            continue;
        const uint64_t bits01 = laneBits(o0) | uint64_t(laneBits(o1)) << kLanes * 2;
        const uint64_t bits23 = laneBits(o2) | uint64_t(laneBits(o3)) << kLanes * 2;
        for (int half = 0; half < 2; ++half) {
            uint64_t bits = (half == 0 ? bits01 : bits23) & 0x5555555555555555ull;
            for (; bits != 0; bits &= bits - 1) {
                const size_t at =
                    i + half * 2 * kLanes + (static_cast<size_t>(__builtin_ctzll(bits)) >> 1);
                if (ev[at] & 0x8000) {
                    outsideCount = count;
                    uint16_t m = 0;
                    for (size_t j = 0; j < kLanes; ++j)
                        m = std::max(m, static_cast<uint16_t>(top[j]));
                    // Events behind the marker may have raised the maximum:
                    // it only bounds the channels the batch can touch.
                    largest = m;
                    return at;
                }
                outside[count++] = static_cast<uint32_t>(at);
            }
        }
    }
    uint16_t m = 0;
    for (size_t j = 0; j < kLanes; ++j)
        m = std::max(m, static_cast<uint16_t>(top[j]));
    for (; i < n; ++i) {
        const uint16_t e = ev[i];
        if (e & 0x8000)
            break;
        if (static_cast<uint16_t>(e - 1) >= threshold)
            outside[count++] = static_cast<uint32_t>(i);
        else
            m = std::max(m, e);
    }
    outsideCount = count;
    largest = m;
    return i;
}

// Adds weight w to the channel of each of the n events (all counting).
QUMA_ALWAYS_INLINE void addEvents(uint32_t *data, const uint16_t *ev, size_t n, uint32_t w)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        data[ev[i]] += w;
        data[ev[i + 1]] += w;
        data[ev[i + 2]] += w;
        data[ev[i + 3]] += w;
    }
    for (; i < n; ++i)
        data[ev[i]] += w;
}

// Adds the counting events of ev[0 .. end) to table, passing over those at
// the positions outside[0 .. outsideCount).
QUMA_ALWAYS_INLINE void addBatch(uint32_t *table, const uint16_t *ev, size_t end,
                                 const uint32_t *outside, size_t outsideCount, uint32_t w)
{
    size_t from = 0;
    for (size_t k = 0; k < outsideCount; ++k) {
        addEvents(table, ev + from, outside[k] - from, w);
        from = outside[k] + 1;
    }
    addEvents(table, ev + from, end - from, w);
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
template <int L, int Kind, bool UnitWeight>
QUMA_ALWAYS_INLINE uint32_t mergeCounts(uint32_t *data, uint32_t *counts, uint32_t last, uint32_t w,
                                        int64_t preset, std::array<uint32_t, 32> &roi)
{
    using U = typename Lanes<L>::u32;
    using I = typename Lanes<L>::i32;
    const U countMask = U{} + kCountMask;
    const U roiMask = U{} + 0x1F000000u;
    const U wv = U{} + w;
    // A channel preset is reached when a channel with c events of weight w
    // counts at least preset + w after them (the last event sees c*w - w).
    // A merged count above kCountMask would carry into the ROI bits; either
    // case sends the batch to the event-by-event rules (only channels with
    // events can reach either, the merged counts stay below 2^25).
    const int64_t reach =
        std::clamp<int64_t>(preset + static_cast<int64_t>(w), 0, int64_t(1) << 26);
    const int32_t limit =
        static_cast<int32_t>(Kind == 5 ? std::min<int64_t>(reach, kCountMask + 1) - 1 : kCountMask);
    const I limitv = I{} + limit;
    uint32_t runBits = 0; // ROI bits of the current run of channels
    U runSum{};
    uint32_t j = 1;
    for (; j + 2 * L <= last + 1; j += 2 * L) {
        U c0, c1;
        loadv(c0, counts + j);
        loadv(c1, counts + j + L);
        // Channels without events add nothing; their ROI bits only end the run.
        if (!anySet(c0 | c1))
            continue;
        U d0, d1;
        loadv(d0, data + j);
        loadv(d1, data + j + L);
        U cw0 = c0, cw1 = c1;
        if constexpr (!UnitWeight) {
            cw0 *= wv;
            cw1 *= wv;
        }
        const U a0 = Kind == 3 ? c0 : cw0, a1 = Kind == 3 ? c1 : cw1;
        const U n0 = (d0 & countMask) + a0, n1 = (d1 & countMask) + a1;
        const I m0 = reinterpret_cast<const I &>(n0), m1 = reinterpret_cast<const I &>(n1);
        I bad = (m0 > limitv) | (m1 > limitv);
        if constexpr (Kind == 5)
            bad = ((m0 > limitv) & ~(c0 == 0)) | ((m1 > limitv) & ~(c1 == 0));
        if (anySet(bad))
            return j;
        storev(data + j, d0 + a0);
        storev(data + j + L, d1 + a1);
        const U b0 = d0 & roiMask, b1 = d1 & roiMask;
        const U rb = U{} + runBits;
        if (!anySet((b0 ^ rb) | (b1 ^ rb))) {
            runSum += cw0 + cw1;
        } else {
            for (int k = 0; k < L; ++k)
                roi[runBits >> 24] += runSum[k];
            runSum = U{};
            for (int k = 0; k < L; ++k)
                roi[b0[k] >> 24] += cw0[k];
            for (int k = 0; k < L; ++k)
                roi[b1[k] >> 24] += cw1[k];
            runBits = b1[L - 1];
        }
        storev(counts + j, U{});
        storev(counts + j + L, U{});
    }
    for (int k = 0; k < L; ++k)
        roi[runBits >> 24] += runSum[k];
    for (; j <= last; ++j) {
        const uint32_t c = counts[j];
        const uint32_t cw = c * w;
        uint32_t &ch = data[j];
        const uint32_t add = Kind == 3 ? c : cw;
        const int64_t n = static_cast<int64_t>(ch & kCountMask) + add;
        if (c != 0 && n > limit)
            return j;
        roi[(ch >> 24) & 0x1f] += cw;
        ch += add;
        counts[j] = 0;
    }
    return last + 1;
}

// Per-ROI sums (wrapping, by ROI number; ROI 0 left out) of the counts of
// channels 0 .. last of a spectrum of length channels, read in groups of four
// vectors (4L channels) and one by one after the whole groups. The first pass
// (First) reads every group, answers the largest count and marks in
// roiGroups the groups that hold an ROI channel; a later pass reads only
// those.
template <int L, bool First>
QUMA_ALWAYS_INLINE void sumRoiCounts(const uint32_t *data, uint32_t last, uint32_t length,
                                     uint64_t *roiGroups, std::array<uint32_t, 32> &sums,
                                     uint32_t &largestCount)
{
    using U = typename Lanes<L>::u32;
    using I = typename Lanes<L>::i32;
    constexpr uint32_t kGroup = 4 * L;
    const U countMask = U{} + kCountMask;
    const I countMaskI = I{} + static_cast<int32_t>(kCountMask);
    const U roiMask = U{} + 0x1F000000u;
    const uint32_t groups = std::min(last / kGroup + 1, length / kGroup);
    I top{};
    U runSum{}; // counts of the current run of channels of one ROI number
    uint32_t runBits = 0;
    U runv{};
    // The lanes of v added together.
    const auto total = [](const U &v) __attribute__((always_inline))
    {
        uint32_t t = 0;
        for (int i = 0; i < L; ++i)
            t += v[i];
        return t;
    };
    // Adds the counts c of one vector with ROI bits b to the sums. Where an
    // ROI begins or ends the vector holds the run's lanes and those of one
    // other ROI number, the last lane's, which starts the next run; a vector
    // of three ROI numbers or more (ROIs narrower than a vector) adds its
    // other lanes one by one.
    const auto addVector = [&](const U &c, const U &b) __attribute__((always_inline))
    {
        const U same = (U)(b == runv);
        if (!anySet(~same)) {
            runSum += c;
            return;
        }
        runSum += c & same;
        const uint32_t next = b[L - 1];
        const U nextv = U{} + next;
        const U isNext = (U)(b == nextv);
        if (anySet(~(same | isNext))) {
            for (int i = 0; i < L; ++i)
                if (same[i] == 0)
                    sums[b[i] >> 24] += c[i];
            return;
        }
        sums[runBits >> 24] += total(runSum);
        runSum = c & isNext;
        runBits = next;
        runv = nextv;
    };
    // Adds the counts of a group of four vectors (channel words w0 .. w3):
    // to the run when all its channels carry the run's ROI number (the
    // common case inside an ROI and between ROIs), else vector by vector.
    const auto addGroup = [&](const U &w0, const U &w1, const U &w2, const U &w3)
        __attribute__((always_inline))
    {
        const U c0 = w0 & countMask, c1 = w1 & countMask;
        const U c2 = w2 & countMask, c3 = w3 & countMask;
        const U b0 = w0 & roiMask, b1 = w1 & roiMask;
        const U b2 = w2 & roiMask, b3 = w3 & roiMask;
        if (!anySet(((b0 ^ runv) | (b1 ^ runv)) | ((b2 ^ runv) | (b3 ^ runv)))) {
            runSum += (c0 + c1) + (c2 + c3);
            return;
        }
        addVector(c0, b0);
        addVector(c1, b1);
        addVector(c2, b2);
        addVector(c3, b3);
    };
    for (uint32_t q = 0; q * 64 < groups; ++q) {
        if constexpr (First) {
            uint64_t marks = 0;
            const uint32_t to = std::min(groups, q * 64 + 64);
            for (uint32_t g = q * 64; g < to; ++g) {
                const uint32_t *at = data + static_cast<size_t>(g) * kGroup;
                U w0, w1, w2, w3;
                loadv(w0, at);
                loadv(w1, at + L);
                loadv(w2, at + 2 * L);
                loadv(w3, at + 3 * L);
                const I c0 = reinterpret_cast<const I &>(w0) & countMaskI;
                const I c1 = reinterpret_cast<const I &>(w1) & countMaskI;
                const I c2 = reinterpret_cast<const I &>(w2) & countMaskI;
                const I c3 = reinterpret_cast<const I &>(w3) & countMaskI;
                const I m01 = c0 > c1 ? c0 : c1, m23 = c2 > c3 ? c2 : c3;
                const I m = m01 > m23 ? m01 : m23;
                top = m > top ? m : top;
                if (!anySet(((w0 | w1) | (w2 | w3)) & roiMask))
                    continue;
                marks |= uint64_t(1) << (g & 63);
                addGroup(w0, w1, w2, w3);
            }
            roiGroups[q] = marks;
        } else {
            for (uint64_t marks = roiGroups[q]; marks != 0; marks &= marks - 1) {
                const uint32_t g = q * 64 + static_cast<uint32_t>(__builtin_ctzll(marks));
                const uint32_t *at = data + static_cast<size_t>(g) * kGroup;
                U w0, w1, w2, w3;
                loadv(w0, at);
                loadv(w1, at + L);
                loadv(w2, at + 2 * L);
                loadv(w3, at + 3 * L);
                addGroup(w0, w1, w2, w3);
            }
        }
    }
    sums[runBits >> 24] += total(runSum);
    uint32_t m = 0;
    for (uint32_t ch = groups * kGroup; ch <= last; ++ch) {
        sums[(data[ch] >> 24) & 0x1f] += data[ch] & kCountMask;
        m = std::max(m, data[ch] & kCountMask);
    }
    if constexpr (First) {
        for (int i = 0; i < L; ++i)
            m = std::max(m, static_cast<uint32_t>(top[i]));
        largestCount = m;
    }
    sums[0] = 0;
}

// The passes of a batch, in the vector width L.
template <int L>
struct Passes {
    static size_t scan(const uint16_t *ev, size_t n, uint16_t bound, uint32_t *outside,
                       size_t &count, uint16_t &largest, bool wantLargest)
    {
        return wantLargest ? scanEvents<L, true>(ev, n, bound, outside, count, largest)
                           : scanEvents<L, false>(ev, n, bound, outside, count, largest);
    }
    static uint32_t merge(int kind, uint32_t *data, uint32_t *counts, uint32_t last, uint32_t w,
                          int64_t preset, std::array<uint32_t, 32> &roi)
    {
        if (kind == 3)
            return w == 1 ? mergeCounts<L, 3, true>(data, counts, last, w, preset, roi)
                          : mergeCounts<L, 3, false>(data, counts, last, w, preset, roi);
        return w == 1 ? mergeCounts<L, 5, true>(data, counts, last, w, preset, roi)
                      : mergeCounts<L, 5, false>(data, counts, last, w, preset, roi);
    }
    static void roiCounts(bool first, const uint32_t *data, uint32_t last, uint32_t length,
                          uint64_t *roiGroups, std::array<uint32_t, 32> &sums,
                          uint32_t &largestCount)
    {
        if (first)
            sumRoiCounts<L, true>(data, last, length, roiGroups, sums, largestCount);
        else
            sumRoiCounts<L, false>(data, last, length, roiGroups, sums, largestCount);
    }
};

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) size_t scanAvx2(const uint16_t *ev, size_t n, uint16_t bound,
                                                uint32_t *outside, size_t &count, uint16_t &largest,
                                                bool wantLargest)
{
    return wantLargest ? scanEvents<8, true>(ev, n, bound, outside, count, largest)
                       : scanEvents<8, false>(ev, n, bound, outside, count, largest);
}

__attribute__((target("avx2"))) uint32_t mergeAvx2(int kind, uint32_t *data, uint32_t *counts,
                                                   uint32_t last, uint32_t w, int64_t preset,
                                                   std::array<uint32_t, 32> &roi)
{
    if (kind == 3)
        return w == 1 ? mergeCounts<8, 3, true>(data, counts, last, w, preset, roi)
                      : mergeCounts<8, 3, false>(data, counts, last, w, preset, roi);
    return w == 1 ? mergeCounts<8, 5, true>(data, counts, last, w, preset, roi)
                  : mergeCounts<8, 5, false>(data, counts, last, w, preset, roi);
}

__attribute__((target("avx2"))) void roiCountsAvx2(bool first, const uint32_t *data, uint32_t last,
                                                   uint32_t length, uint64_t *roiGroups,
                                                   std::array<uint32_t, 32> &sums,
                                                   uint32_t &largestCount)
{
    if (first)
        sumRoiCounts<8, true>(data, last, length, roiGroups, sums, largestCount);
    else
        sumRoiCounts<8, false>(data, last, length, roiGroups, sums, largestCount);
}

// The build assumes no more than the x86-64 base; the wider passes are
// chosen when the processor running the driver has AVX2.
const bool g_hasAvx2 = __builtin_cpu_supports("avx2");
#else
constexpr bool g_hasAvx2 = false;
#endif
std::atomic<bool> g_baseOnly{false};

bool wide() { return g_hasAvx2 && !g_baseOnly.load(std::memory_order_relaxed); }

// largest is only computed when wantLargest.
size_t scanBatch(const uint16_t *ev, size_t n, uint16_t bound, uint32_t *outside, size_t &count,
                 uint16_t &largest, bool wantLargest)
{
#if defined(__x86_64__) || defined(__i386__)
    if (wide())
        return scanAvx2(ev, n, bound, outside, count, largest, wantLargest);
#endif
    return Passes<4>::scan(ev, n, bound, outside, count, largest, wantLargest);
}

uint32_t mergeBatch(int kind, uint32_t *data, uint32_t *counts, uint32_t last, uint32_t w,
                    int64_t preset, std::array<uint32_t, 32> &roi)
{
#if defined(__x86_64__) || defined(__i386__)
    if (wide())
        return mergeAvx2(kind, data, counts, last, w, preset, roi);
#endif
    return Passes<4>::merge(kind, data, counts, last, w, preset, roi);
}

// Groups of channels of the narrowest passes a spectrum can have (0x8000
// channels take part at most), as bits.
constexpr size_t kRoiGroupWords = 0x8000 / 16 / 64;

// The first call (first) answers the largest count of channels 0 .. last
// and marks the groups of channels that hold ROIs; a second call with the same marks
// reads only those. Both answer the per-ROI count sums.
void roiCounts(bool first, const uint32_t *data, uint32_t last, uint32_t length,
               uint64_t *roiGroups, std::array<uint32_t, 32> &sums, uint32_t &largestCount)
{
#if defined(__x86_64__) || defined(__i386__)
    if (wide())
        return roiCountsAvx2(first, data, last, length, roiGroups, sums, largestCount);
#endif
    Passes<4>::roiCounts(first, data, last, length, roiGroups, sums, largestCount);
}

// Adds inc to the channels of the first n counting events of ev[0 .. end)
// (those not at the positions outside[0 .. outsideCount)); answers the
// position of the next counting event (end when there is none).
size_t addCounting(uint32_t *data, const uint16_t *ev, size_t end, const uint32_t *outside,
                   size_t outsideCount, uint32_t inc, uint64_t n)
{
    size_t from = 0;
    for (size_t k = 0; k <= outsideCount; ++k) {
        const size_t to = k < outsideCount ? outside[k] : end;
        const size_t stretch = to - from;
        if (n < stretch) {
            addEvents(data, ev + from, static_cast<size_t>(n), inc);
            return from + static_cast<size_t>(n);
        }
        addEvents(data, ev + from, stretch, inc);
        n -= stretch;
        from = to + 1;
    }
    return end;
}

} // namespace

void useBaseVectors(bool on) { g_baseOnly.store(on, std::memory_order_relaxed); }

// Service routine of pulse-height analysis: brings the times up to date,
// then adds the drained events to their channels (channel 0 never counts),
// keeping the count presets and the ROI sums.
//
// One pass finds the batch's end marker and the events that never count.
// Without a preset the other events are added straight to their channels.
// With a preset they are first counted into a per-thread table indexed by
// the event (no test per event), then the counts of channels 1 .. length - 1
// are merged into the spectrum with the ROI sums. A count preset checks its
// budget once per batch, a channel preset is checked during the merge; when
// a preset falls inside the batch (or a count would carry into the ROI
// bits) the batch is added event by event instead, so that it stops on the
// same event.
void histogramming(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !s->Data)
        return;
    updateTimes(d, p);
    static thread_local std::vector<uint16_t> drained;
    const std::span<const uint16_t> events = takeEvents(d, p, drained);
    if (events.empty())
        return;
    const int kind = p.PresetKind == 3 || p.PresetKind == 5 ? p.PresetKind : 0;
    const uint32_t w = static_cast<uint32_t>(p.eventWeight);
    uint32_t *data = s->Data;
    const uint32_t length = s->Length > 0 ? static_cast<uint32_t>(s->Length) : 0;
    const int64_t preset = s->PresetValue;
    if (length <= 1) {
        binEventByEvent(p, *s, events);
        return;
    }

    // Positions of the events that never count (room for the whole batch).
    static thread_local std::vector<uint32_t> outside;
    if (outside.size() < events.size())
        outside.resize(events.size());
    size_t outsideCount = 0;
    uint16_t largest = 0;
    const uint16_t bound = static_cast<uint16_t>(std::min<uint32_t>(length, 0x8000));
    const size_t end = scanBatch(events.data(), events.size(), bound, outside.data(), outsideCount,
                                 largest, kind != 0);
    const uint16_t *ev = events.data();
    if (kind == 0) {
        addBatch(data, ev, end, outside.data(), outsideCount, w);
        return;
    }

    const uint32_t last = largest;
    const uint64_t counted = end - outsideCount;
    if (counted == 0)
        return;

    // The counting events that come before a count preset's stop: it falls
    // on the first event that takes the sum above the preset.
    uint64_t before = counted;
    if (kind == 3) {
        int64_t room = 0; // what the sum can still grow by without passing the preset
        if (__builtin_sub_overflow(preset, p.countSum, &room))
            room = preset < 0 ? -1 : INT64_MAX;
        uint64_t stopAt = UINT64_MAX; // 1-based, among the counting events
        if (room < 0)
            stopAt = 1;
        else if (w != 0)
            stopAt = static_cast<uint64_t>(room) / w + 1;
        before = std::min<uint64_t>(counted, stopAt - 1);
    }
    // When no channel can carry into the ROI bits nor reach a channel preset
    // within the batch, the events go straight to their channels and the
    // ROI sums follow from the counts of the ROI channels before and after.
    const uint32_t inc = kind == 3 ? 1 : w;
    std::array<uint32_t, 32> roiBefore{}, roiAfter{};
    uint64_t roiGroups[kRoiGroupWords];
    uint32_t topCount = 0;
    roiCounts(true, data, last, length, roiGroups, roiBefore, topCount);
    bool direct = topCount + before * inc <= kCountMask;
    if (kind == 5)
        direct = direct && static_cast<int64_t>(topCount + (counted - 1) * w) < preset;
    if (direct) {
        const size_t next = addCounting(data, ev, end, outside.data(), outsideCount, inc, before);
        roiCounts(false, data, last, length, roiGroups, roiAfter, topCount);
        const uint32_t scale = kind == 3 ? w : 1;
        uint32_t inRois = 0;
        for (size_t r = 1; r < roiAfter.size(); ++r) {
            const uint32_t add = (roiAfter[r] - roiBefore[r]) * scale;
            p.roiSums[r] += add;
            inRois += add;
        }
        p.roiSums[0] += static_cast<uint32_t>(before) * w - inRois;
        if (kind == 3) {
            if (before < counted) {
                // The stopping event counts in its ROI sum, not in its channel.
                p.roiSums[(data[ev[next]] >> 24) & 0x1f] += w;
                p.countSum = 0;
                p.PresetCounter = -1;
            } else {
                p.countSum += static_cast<int64_t>(counted * w);
            }
        }
        return;
    }

    uint32_t *counts = batchCounts();
    addBatch(counts, ev, end, outside.data(), outsideCount, 1);

    // Each channel's merged count must stay below the ROI bits in one step.
    bool exact = counted * w > 0x7FFFFF;
    if (kind == 3 && p.countSum + static_cast<int64_t>(counted * w) > preset)
        exact = true;
    uint32_t stop = 1; // channels below it are merged
    std::array<uint32_t, 32> roi{};
    if (!exact)
        stop = mergeBatch(kind, data, counts, last, w, preset, roi);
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
    static thread_local std::vector<uint16_t> drained;
    const std::span<const uint16_t> events = takeEvents(d, p, drained);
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
