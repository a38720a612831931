#include "driver/histogram.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/cardtypes.h"
#include "driver/counts.h"
#include "driver/driver.h"
#include "driver/family.h"
#include "driver/services.h"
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

// The dead-time state of an event stream at a start: weight 1, no dead
// time, the rate and the timer marks measured anew.
void resetStreamState(DrvPortRecord &p)
{
    p.eventWeight = 1;
    p.liveFactor = 10000;
    p.rateInitialised = 0;
    p.tickEvents = 0;
    p.eventsSinceEval = 0;
    p.smoothedRatio = 0;
    p.smoothedFine = 0;
    p.weightRest = 0;
    p.restCarry = 0;
    p.markCount = 0;
    p.eventsBetweenMarks = 0;
    p.eventsSinceMark = 0;
    p.markFlag = 0;
    p.beforeFirstMark.clear();
    p.firstMarkTopUp.clear();
}

void standardStart(Driver &d, DrvPortRecord &p)
{
    if (isSerialStream(p.CardType))
        resetStreamState(p);
    p.PollRoutine = histogramming;
    p.presetNear = 0;
    p.countRoom = {};
    if (p.PresetKind == 3 && p.Spectrum)
        p.PresetCounter = static_cast<int32_t>(p.Spectrum->PresetValue);
    startTiming(d, p);
    if (p.source)
        p.source->start(host::tickMs());
    p.Running = 1;
}

void standardStop(Driver &d, DrvPortRecord &p)
{
    if (isSerialStream(p.CardType)) {
        d.family(p).stopInstrument(d, p);
        // The instrument has answered that its converter is off, so the
        // events it converted before have arrived: they and the time up to
        // now belong to the run, which ends with them.
        if (p.Running && (p.PollRoutine == histogramming || p.PollRoutine == stabilisedHistogramming)) {
            p.lastService = 1;
            p.PollRoutine(d, p);
            p.lastService = 0;
            bookStreamTail(p);
        }
    }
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
    return takeEvents(d, p, events, host::tickMs());
}

std::span<const uint16_t> takeEvents(Driver &d, DrvPortRecord &p, std::vector<uint16_t> &events,
                                     int64_t nowMs)
{
    events.clear();
    if (!p.Running && !p.FreeRun)
        return {};
    std::span<const uint16_t> batch = events;
    if (d.family(p).drainEvents(d, p, events))
        batch = events;
    else if (p.source)
        batch = p.source->take(nowMs);
    const int64_t n = static_cast<int64_t>(batch.size());
    p.tickEvents += n;
    p.totalEvents += n;
    p.runEvents += n;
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

// An event stream's events are taken before its times are brought up to
// date: the timer marks among them set the weight of these very events, and
// the interval they arrived in books their converter time. Other ports take
// theirs after the times (nothing here).
std::span<const uint16_t> takeStreamFirst(Driver &d, DrvPortRecord &p,
                                          std::vector<uint16_t> &events, int64_t nowMs)
{
    if (!hasQuirk(p, EventStream))
        return {};
    return takeEvents(d, p, events, nowMs);
}

// Channel words keep the ROI number in bits 24..28, in their top byte.
constexpr int kRoiShift = 24;
constexpr size_t kTopByte = std::endian::native == std::endian::little ? 3 : 0;

// Events are tested in groups of kGroup.
constexpr size_t kGroup = 16;

// True when every event of ev[0 .. kGroup) counts: e - 1 (channel 0 wraps to
// 0xFFFF) lies in 0 .. threshold - 1, which leaves out channel 0, the events
// beyond the spectrum and the end marker (threshold <= 0x7FFF). The
// saturating difference e - 1 - (threshold - 1) is 0 exactly for those.
inline __attribute__((always_inline)) bool groupCounts(const uint16_t *ev, uint16_t threshold)
{
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi16(1);
    const __m128i last = _mm_set1_epi16(static_cast<int16_t>(threshold - 1));
    const __m128i lo = _mm_subs_epu16(
        _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ev)), one), last);
    const __m128i hi = _mm_subs_epu16(
        _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ev + 8)), one), last);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(lo, hi), _mm_setzero_si128())) == 0xFFFF;
#else
    bool all = true;
    for (size_t k = 0; k < kGroup; ++k)
        all &= static_cast<uint16_t>(ev[k] - 1) < threshold;
    return all;
#endif
}

// The ROI counts of a batch: the events of a stretch count as bytes in
// vectors of 32 lanes (lane r for ROI number r), two vectors that the events
// use in turn, so that consecutive events do not wait for each other's add
// and no event stores a counter. The bytes go to the 32-bit totals at the end
// of each stretch, before any lane can pass 255.
typedef uint8_t ByteLanes __attribute__((vector_size(32)));
typedef int8_t SignedLanes __attribute__((vector_size(32)));

// Register hints for the 256-bit loop (see binEvents). Clang checks the sizes
// of asm operands before the loop is inlined into its AVX2 version, so it
// gets the plain expressions.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
#define QUMA_HISTOGRAM_HINTS 1
#else
#define QUMA_HISTOGRAM_HINTS 0
#endif

// The ROI counts of the batch so far, by ROI number, and whether the
// channel preset's counts came near it (kept by the port between calls).
struct RoiCounts {
    std::array<uint32_t, 32> totals{};
    bool presetNear = false;
};

// The vector an event adds, by the top byte of its channel word: 1 in the
// lane of its ROI number (bits 24..28), 0 in the others. The x86-64 base
// takes it from this table; with 256-bit vectors the top byte is spread over
// the lanes and compared with the lane numbers, which costs no load.
struct OneHot {
    alignas(32) uint8_t lanes[256][32];
    constexpr OneHot() : lanes{}
    {
        for (int top = 0; top < 256; ++top)
            lanes[top][top & 0x1f] = 1;
    }
};
constexpr OneHot kOneHot;

// Adds inc to the channels of a batch's events, up to the end marker
// (bit 15): channel 0 and events beyond the spectrum never count. A group
// whose events all count is added without a test per event; the test of each
// group hides in the latency of the adds.
inline __attribute__((always_inline)) void addEvents(uint32_t *data, const uint16_t *ev, size_t n,
                                                     uint16_t threshold, uint32_t inc)
{
    size_t i = 0;
    while (i < n) {
        for (; i + kGroup <= n && groupCounts(ev + i, threshold); i += kGroup)
            for (size_t k = 0; k < kGroup; ++k)
                addToWord(data[ev[i + k]], inc);
        // The next group (or what is left) event by event.
        for (const size_t end = std::min(i + kGroup, n); i < end; ++i) {
            const uint16_t e = ev[i];
            if (static_cast<uint16_t>(e - 1) >= threshold) {
                if (e & 0x8000)
                    return;
                continue;
            }
            addToWord(data[e], inc);
        }
    }
}

// Adds the events of a batch to their channels one by one, up to the end
// marker (bit 15), with the ROI sums and a count or channel preset: channel 0
// and events beyond the spectrum never count.
//
// Each event first counts the ROI number of its channel word (before the
// add, as the sums are defined), then: the count preset (3) lets `left`
// events pass and stops on the next one; the channel preset (5) stops on the
// event whose channel's count has reached `limit`. The stopping event counts
// in its ROI sum, not in its channel. A count that carries into the ROI bits does so exactly as it does
// one event at a time, because every event adds to the word it has just read.
// Answers whether a preset stopped the batch; `counted` receives the number
// of events added to their channels.
//
// The batch goes in stretches of events that all count (and, for the count
// preset, all pass it): the vector test of a whole stretch first, then its
// events without a test per event; an event between two stretches is one
// that does not count, the end marker or the one the count preset stops on.
// The vector loops (Wide) test and count each group of sixteen in turn, and
// a group that holds events that do not count (but no end marker) counts its
// other events one by one without ending the stretch.
// Every load per event costs time in the stretch loop: the events come four
// to a 64-bit word, and Wide (256-bit vectors) makes the ROI lane of an event
// by comparing its spread top byte with the lane numbers instead of loading
// it from the table.
template <int Kind, bool Wide, bool Wider = false>
inline __attribute__((always_inline)) bool
binEvents(uint32_t *data, const uint16_t *ev, size_t n, uint16_t threshold, uint32_t inc,
          uint32_t limit, uint64_t left, RoiCounts &roi, uint64_t &counted)
{
    // The lanes live in registers: the channel stores cannot touch them.
    ByteLanes even{}, odd{};
    // Lane numbers, held in a register: as a constant operand of the
    // compare they would cost a load per event.
    SignedLanes laneNumbers;
    for (int r = 0; r < 32; ++r)
        laneNumbers[r] = static_cast<int8_t>(r);
#if QUMA_HISTOGRAM_HINTS
    if constexpr (Wide)
        asm("" : "+x"(laneNumbers));
#endif
    // With 256-bit and 512-bit vectors each group of events is counted right
    // after its test, and the byte lanes go to 16-bit lanes every 480
    // events, so that a stretch can be longer than a byte lane holds.
    constexpr bool onePass = Wide && QUMA_HISTOGRAM_HINTS;
    typedef uint16_t Lanes16 __attribute__((vector_size(64)));
    Lanes16 wideLanes{};
    // Adds the lanes to the totals, when they hold all `events` counted in
    // them; answers whether they did.
    const auto empty = [&](size_t events) __attribute__((always_inline))
    {
        // Widened in vectors, added to the totals as one vector: no lane is
        // read on its own.
        typedef uint32_t Lanes32 __attribute__((vector_size(128)));
        typedef uint32_t Lanes8 __attribute__((vector_size(32)));
        Lanes16 lanes16 =
            __builtin_convertvector(even, Lanes16) + __builtin_convertvector(odd, Lanes16);
        if constexpr (onePass) {
            lanes16 += wideLanes;
            wideLanes = Lanes16{};
        }
        const Lanes32 both = __builtin_convertvector(lanes16, Lanes32);
        even = odd = ByteLanes{};
        if constexpr (Wide) {
            Lanes8 parts[4];
            std::memcpy(parts, &both, sizeof parts);
            const Lanes8 folded = parts[0] + parts[1] + parts[2] + parts[3];
            uint32_t sum = 0;
            for (size_t r = 0; r < 8; ++r)
                sum += folded[r];
            if (sum != events)
                return false;
        }
        Lanes32 totals;
        std::memcpy(&totals, roi.totals.data(), sizeof totals);
        totals += both;
        std::memcpy(roi.totals.data(), &totals, sizeof totals);
        return true;
    };
    // Counts the ROI number of a channel word in a lane vector. With 256-bit
    // vectors the top byte is compared with the lane numbers as it is: a word
    // with bits above the ROI number (29..31, a count carried that far) finds
    // no lane, which the lanes' total shows at the end of the stretch.
    const auto lane = [&](const uint32_t &ch, ByteLanes &to) __attribute__((always_inline))
    {
        const uint8_t &top = reinterpret_cast<const uint8_t *>(&ch)[kTopByte];
        if constexpr (Wide) {
            SignedLanes spread;
#if QUMA_HISTOGRAM_HINTS
            // Spread straight from memory: otherwise the byte may go through
            // an integer register first.
            asm("vpbroadcastb %1, %0" : "=x"(spread) : "m"(top));
#else
            spread = SignedLanes{} + static_cast<int8_t>(top);
#endif
            to -= reinterpret_cast<ByteLanes>(spread == laneNumbers);
#if QUMA_HISTOGRAM_HINTS
            // Each event's lane goes straight to its vector: regrouping the
            // adds would hold more vectors than there are registers.
            asm("" : "+x"(to));
#endif
        } else {
            ByteLanes one;
            std::memcpy(&one, kOneHot.lanes[top], sizeof one);
            to += one;
        }
    };
    // One event that counts, in a stretch of events that all count and pass
    // the count preset; true when the channel preset stops on it.
    const auto step = [&](size_t e, ByteLanes & to) __attribute__((always_inline))
    {
        uint32_t &ch = data[e];
#if QUMA_HISTOGRAM_HINTS
        if constexpr (Wide && Kind == 3) {
            // The top byte (byte 3 of the little-endian word) spread and
            // the word added through the same base-plus-index address: no
            // address is worked out apart.
            SignedLanes spread;
            asm("vpbroadcastb 3(%[d],%[i],4), %[s]\n\t"
                "addl %[inc], (%[d],%[i],4)"
                : [s] "=x"(spread)
                : [d] "r"(data), [i] "r"(e), [inc] "r"(inc)
                : "memory");
            to -= reinterpret_cast<ByteLanes>(spread == laneNumbers);
            asm("" : "+x"(to));
            return false;
        }
#endif
        lane(ch, to);
        if constexpr (Kind == 5) {
            const uint32_t word = ch;
            if ((word & kCountMask) >= limit) [[unlikely]]
                return true;
#if defined(__x86_64__) || defined(__i386__)
            // Added in memory, not stored from the word just read: the
            // processor's read-modify-write of the channel is measurably
            // faster than a store that waits for the compare's load.
            asm("addl %1, %0" : "+m"(ch) : "r"(inc));
#else
            storeWord(ch, word + inc);
#endif
        } else {
            addToWord(ch, inc);
        }
        return false;
    };
    // Event j of four in a 64-bit word. The middle two come out with one
    // bit-field extract each (its controls held in registers) instead of a
    // shift, a mask and an address add.
#if QUMA_HISTOGRAM_HINTS
    uint64_t field1 = 0x1010, field2 = 0x1020; // 16 bits from bit 16, from bit 32
    if constexpr (Wide)
        asm("" : "+r"(field1), "+r"(field2));
#endif
    const auto event = [&](uint64_t quad, size_t j) __attribute__((always_inline)) -> size_t
    {
#if QUMA_HISTOGRAM_HINTS
        if constexpr (Wide) {
            if (j == 1 || j == 2) {
                uint64_t e;
                asm("bextr %2, %1, %0" : "=r"(e) : "r"(quad), "r"(j == 1 ? field1 : field2));
                return e;
            }
        }
#endif
        return static_cast<uint16_t>(quad >> (16 * j));
    };
#if QUMA_HISTOGRAM_HINTS
    // With 512-bit vectors two events share one vector: the first event's
    // word in the low half, the second's in the high half, each half's top
    // bytes compared with the lane numbers 0..31 into a mask, and the mask
    // adds 1 to the matching lanes of a 64-lane vector. The channel preset
    // first keeps the bitwise or of the words the events found (before
    // their add), one operation per two pairs: while the or's count bits
    // are below the preset, no count can have reached it. When the or is
    // not below the preset (as counts come near it), the stretch is counted
    // again, and every later one of the acquisition, keeping the largest
    // count itself, shifted to the top of 32-bit lanes so that the ROI bits
    // drop out. Whether the largest count reached the preset is seen at the
    // end of the stretch, which is then counted again event by event.
    typedef uint8_t ByteLanes64 __attribute__((vector_size(64)));
    ByteLanes64 pairsEven{}, pairsOdd{}, largest{};
    bool exactLargest = roi.presetNear;
    ByteLanes64 lanes64, topIndex = ByteLanes64{} + uint8_t(kTopByte), minusOne = ByteLanes64{} + uint8_t(0xFF);
    for (int r = 0; r < 64; ++r)
        lanes64[r] = static_cast<uint8_t>(r & 31);
    const uint64_t highHalf = 0xFF00; // dwords 8..15
    const uint64_t oddWords = 0xAAAA;
    const auto pair = [&](size_t a, size_t b, ByteLanes64 &to, ByteLanes64 &words)
                          __attribute__((always_inline))
    {
        ByteLanes64 spread;
        uint64_t match;
        asm("vpbroadcastd (%[d],%[a],4), %t[w]\n\t"
            "addl %[inc], (%[d],%[a],4)\n\t"
            "vpbroadcastd (%[d],%[b],4), %g[w]%{%[hi]%}\n\t"
            "addl %[inc], (%[d],%[b],4)\n\t"
            "vpshufb %g[top], %g[w], %g[s]\n\t"
            "vpcmpeqb %g[lanes], %g[s], %[k]\n\t"
            "vpsubb %g[m1], %g[to], %g[to]%{%[k]%}"
            : [w] "=&v"(words), [s] "=&v"(spread), [k] "=&Yk"(match), [to] "+v"(to)
            : [d] "r"(data), [a] "r"(a), [b] "r"(b), [inc] "r"(inc), [hi] "Yk"(highHalf),
              [top] "v"(topIndex), [lanes] "v"(lanes64), [m1] "v"(minusOne)
            : "memory");
    };
    // The channel preset's bound from the words of two pairs: far below the
    // preset one operation for both, the or of the whole words (the count
    // bits are taken out of it at the end of the stretch).
    const auto bound = [&](ByteLanes64 &a, ByteLanes64 &b) __attribute__((always_inline))
    {
        if constexpr (Kind == 5) {
            if (exactLargest) {
                // Near it, the counts shifted to the top of the lanes: the
                // first pair's in the even words, the second's in the odd
                // words of one vector, and its largest into mx.
                ByteLanes64 shifted;
                asm("vpslld $8, %g[a], %g[t]\n\t"
                    "vpslld $8, %g[b], %g[t]%{%[odd]%}\n\t"
                    "vpmaxud %g[t], %g[mx], %g[mx]"
                    : [t] "=&v"(shifted), [mx] "+v"(largest)
                    : [a] "v"(a), [b] "v"(b), [odd] "Yk"(oddWords));
            } else
                asm("vpternlogd $0xFE, %g[b], %g[a], %g[mx]" // mx | a | b
                    : [mx] "+v"(largest)
                    : [a] "v"(a), [b] "v"(b));
        }
    };
    // The pairs' lanes into the 32-lane vectors: each half of a 64-lane
    // vector holds at most a quarter of a stretch, the two halves together
    // below 256.
    const auto fold = [&]() __attribute__((always_inline))
    {
        ByteLanes lo, hi;
        std::memcpy(&lo, &pairsEven, sizeof lo);
        std::memcpy(&hi, reinterpret_cast<const uint8_t *>(&pairsEven) + 32, sizeof hi);
        even += lo + hi;
        std::memcpy(&lo, &pairsOdd, sizeof lo);
        std::memcpy(&hi, reinterpret_cast<const uint8_t *>(&pairsOdd) + 32, sizeof hi);
        odd += lo + hi;
        pairsEven = pairsOdd = ByteLanes64{};
    };
    // With 256-bit vectors two events share one vector: the first event's
    // word in the low half, the second's in the high half. One byte shuffle
    // spreads both top bytes, and two compares count them: ROI numbers 0..15
    // in pairLow (the first event's in lanes 0..15, the second's in 16..31),
    // 16..31 in pairHigh. The channel preset's bound takes the pairs'
    // vectors: far below the preset their or, one operation per pair; near
    // it two pairs blended into one vector, shifted to the top of the lanes
    // and kept as the largest.
    ByteLanes pairLow{}, pairHigh{}, largest256{}, second256{};
    const ByteLanes topIndex256 = ByteLanes{} + uint8_t(kTopByte);
    ByteLanes lowNumbers, highNumbers;
    for (int r = 0; r < 32; ++r) {
        lowNumbers[r] = static_cast<uint8_t>(r & 15);
        highNumbers[r] = static_cast<uint8_t>(16 + (r & 15));
    }
    const auto pair256 = [&](size_t a, size_t b, ByteLanes &words) __attribute__((always_inline))
    {
        ByteLanes second, spread, high;
        asm("vpbroadcastd (%[d],%[a],4), %t[w]\n\t"
            "addl %[inc], (%[d],%[a],4)\n\t"
            "vpbroadcastd (%[d],%[b],4), %t[v]\n\t"
            "addl %[inc], (%[d],%[b],4)\n\t"
            "vpblendd $0xF0, %t[v], %t[w], %t[w]\n\t"
            "vpshufb %t[top], %t[w], %t[s]\n\t"
            "vpcmpeqb %t[hn], %t[s], %t[h]\n\t"
            "vpcmpeqb %t[ln], %t[s], %t[s]\n\t"
            "vpsubb %t[h], %t[hi], %t[hi]\n\t"
            "vpsubb %t[s], %t[lo], %t[lo]"
            : [w] "=&x"(words), [v] "=&x"(second), [s] "=&x"(spread), [h] "=&x"(high),
              [lo] "+x"(pairLow), [hi] "+x"(pairHigh)
            : [d] "r"(data), [a] "r"(a), [b] "r"(b), [inc] "r"(inc), [top] "x"(topIndex256),
              [ln] "x"(lowNumbers), [hn] "x"(highNumbers)
            : "memory");
    };
    const auto bound256 = [&](const ByteLanes &a, const ByteLanes &b) __attribute__((always_inline))
    {
        if (exactLargest) {
            ByteLanes t;
            asm("vpblendd $0xAA, %t[b], %t[a], %t[t]\n\t"
                "vpslld $8, %t[t], %t[t]\n\t"
                "vpmaxud %t[t], %t[mx], %t[mx]"
                : [t] "=&x"(t), [mx] "+x"(largest256)
                : [a] "x"(a), [b] "x"(b));
        } else
            asm("vpor %t[a], %t[mx], %t[mx]\n\t"
                "vpor %t[b], %t[mx2], %t[mx2]"
                : [mx] "+x"(largest256), [mx2] "+x"(second256)
                : [a] "x"(a), [b] "x"(b));
    };
    // The pairs' lanes into the 32-lane vectors in ROI order, the first
    // events' into one and the second events' into the other: each holds
    // at most half of 480 events.
    const auto fold256 = [&]() __attribute__((always_inline))
    {
        typedef int8_t Index64 __attribute__((vector_size(32)));
        constexpr Index64 firsts = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                    11, 12, 13, 14, 15, 32, 33, 34, 35, 36, 37,
                                    38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
        constexpr Index64 seconds = firsts + 16;
        even += __builtin_shuffle(pairLow, pairHigh, reinterpret_cast<const ByteLanes &>(firsts));
        odd += __builtin_shuffle(pairLow, pairHigh, reinterpret_cast<const ByteLanes &>(seconds));
        pairLow = pairHigh = ByteLanes{};
    };
    // All lanes into the 16-bit lanes.
    const auto widen = [&]() __attribute__((always_inline))
    {
        if constexpr (Wider)
            fold();
        else if constexpr (Kind == 5)
            fold256();
        wideLanes += __builtin_convertvector(even, Lanes16) + __builtin_convertvector(odd, Lanes16);
        even = odd = ByteLanes{};
    };
    // Sixteen events that all count, four to a 64-bit load: in pairs for
    // the channel preset and with 512-bit vectors, else one by one.
    const auto groups = [&](const uint16_t *s) __attribute__((always_inline))
    {
#pragma GCC unroll 4
        for (size_t q = 0; q < 16; q += 4) {
            uint64_t quad;
            std::memcpy(&quad, s + q, sizeof quad);
            if constexpr (Wider) {
                ByteLanes64 a, b;
                pair(event(quad, 0), event(quad, 1), pairsEven, a);
                pair(event(quad, 2), event(quad, 3), pairsOdd, b);
                bound(a, b);
            } else if constexpr (Kind == 5) {
                ByteLanes a, b;
                pair256(event(quad, 0), event(quad, 1), a);
                pair256(event(quad, 2), event(quad, 3), b);
                bound256(a, b);
            } else {
#pragma GCC unroll 4
                for (size_t j = 0; j < 4; ++j)
                    step(event(quad, j), j & 1 ? odd : even);
            }
        }
    };
#endif
#if QUMA_HISTOGRAM_HINTS
    // One event of a group that also holds events that do not count (rare):
    // its lane in `to`, and for the channel preset its word into a bound of
    // its own, merged with the vectors' at the end of the stretch.
    [[maybe_unused]] uint32_t loneOr = 0, loneLargest = 0;
    const auto lone = [&](size_t e, ByteLanes &to) __attribute__((always_inline))
    {
        if constexpr (Kind == 5) {
            uint32_t &ch = data[e];
            lane(ch, to);
            const uint32_t word = ch;
            loneOr |= word;
            loneLargest = std::max(loneLargest, word & kCountMask);
            storeWord(ch, word + inc);
        } else {
            step(e, to);
        }
    };
#endif
    // A stretch of m events that all count (and pass the count preset),
    // without a test per event; answers how many were added before the
    // channel preset stopped on one, m when none stopped.
    const auto stretch = [&](const uint16_t *s, size_t m) __attribute__((always_inline))
    {
        size_t k = 0;
        // Sixteen events to a turn of the loop, four to a 64-bit load.
        for (; k + 16 <= m; k += 16) {
#pragma GCC unroll 4
            for (size_t q = 0; q < 16; q += 4) {
                uint64_t quad;
                std::memcpy(&quad, s + k + q, sizeof quad);
#pragma GCC unroll 4
                for (size_t j = 0; j < 4; ++j)
                    if (step(event(quad, j), j & 1 ? odd : even))
                        return k + q + j;
            }
        }
        for (; k + 4 <= m; k += 4) {
            uint64_t quad;
            std::memcpy(&quad, s + k, sizeof quad);
            for (size_t j = 0; j < 4; ++j)
                if (step(static_cast<uint16_t>(quad >> (16 * j)), j & 1 ? odd : even))
                    return k + j;
        }
        for (; k < m; ++k)
            if (step(s[k], even))
                return k;
        return m;
    };
    // Each byte lane vector takes half of 480 events and at most 3 more,
    // below 256; with 512-bit vectors the 16-bit lanes take a whole stretch.
    constexpr size_t block = 480;
    constexpr size_t window = onePass ? 64 * block : block;
    uint64_t added = 0;
    size_t i = 0;
    bool stopped = false;
    while (i < n) {
        // The events from i on that count, at most `window` of them, and for
        // the count preset no more than pass it.
        size_t cap = std::min(n - i, window);
        if constexpr (Kind == 3)
            cap = static_cast<size_t>(std::min<uint64_t>(cap, left - added));
        size_t m = 0;
        size_t done = 0;
        // Events inside the stretch that do not count (the vector loops).
        size_t skipped = 0;
        const auto counts = [&](size_t k) { return static_cast<uint16_t>(ev[i + k] - 1) < threshold; };
#if QUMA_HISTOGRAM_HINTS
        if constexpr (onePass) {
            // Each group is tested and counted in turn: no second pass over
            // the stretch's events.
            for (;;) {
                const size_t end = std::min(cap, m + block);
                bool marker = false;
                const uint16_t *const s0 = ev + i;
                while (m + kGroup <= end) {
                    if (!groupCounts(s0 + m, threshold)) [[unlikely]] {
                        // A group with events that do not count (channel 0,
                        // beyond the spectrum): the others count one by one
                        // and the stretch goes on, unless the end marker
                        // comes.
                        const auto mixed = [&](ByteLanes &to) __attribute__((always_inline))
                        {
                            const uint16_t e = s0[m];
                            if (static_cast<uint16_t>(e - 1) < threshold)
                                lone(e, to);
                            else if (e & 0x8000)
                                return false;
                            else
                                ++skipped;
                            ++m;
                            return true;
                        };
                        // In turn into the two lane vectors, named apart so
                        // that they stay in registers.
                        for (const size_t g = m + kGroup; m < g && !marker;)
                            marker = !mixed(even) || !mixed(odd);
                        if (marker)
                            break;
                        continue;
                    }
                    groups(s0 + m);
                    m += kGroup;
                }
                widen();
                if (marker)
                    break;
                if (m != end || m == cap)
                    break;
            }
            done = m;
        }
#endif
        for (;;) {
            if (m + kGroup > cap) {
                while (m < cap && static_cast<uint16_t>(ev[i + m] - 1) < threshold)
                    ++m;
                break;
            }
            if (!groupCounts(ev + i + m, threshold)) {
                while (static_cast<uint16_t>(ev[i + m] - 1) < threshold)
                    ++m;
                break;
            }
            m += kGroup;
        }
        done += stretch(ev + i + done, m - done);
        bool exact = true;
#if QUMA_HISTOGRAM_HINTS
        if constexpr (onePass && Kind == 5) {
            // A count at the preset: the lanes are dropped, not added.
            // With 512-bit vectors words 0 and 1 hold the largest count (far
            // from the preset, the or) of the events in the low halves,
            // words 8 and 9 that of the high halves; with 256-bit vectors
            // the eight words hold it (far from the preset, the or) between
            // them.
            uint32_t first, second;
            if constexpr (Wider) {
                uint32_t words[10];
                std::memcpy(words, &largest, sizeof words);
                largest = ByteLanes64{};
                first = std::max(words[0], words[1]);
                second = std::max(words[8], words[9]);
            } else {
                uint32_t words[8];
                largest256 |= second256;
                std::memcpy(words, &largest256, sizeof words);
                largest256 = second256 = ByteLanes{};
                first = 0;
                for (size_t k = 0; k < 8; ++k)
                    first = exactLargest ? std::max(first, words[k]) : first | words[k];
                second = first;
            }
            // The lone events' bound: the or far from the preset, the
            // largest count (shifted as the vectors' are) near it.
            if (exactLargest)
                first = std::max(first, loneLargest << 8);
            else
                first |= loneOr;
            loneOr = loneLargest = 0;
            if (!exactLargest && ((first | second) & kCountMask) >= limit) {
                // Counts near the preset: the stretch again with the
                // largest count itself.
                for (size_t k = 0; k < done; ++k)
                    if (counts(k))
                        addToWord(data[ev[i + k]], 0u - inc);
                even = odd = ByteLanes{};
                wideLanes = Lanes16{};
                exactLargest = true;
                continue;
            }
            exact = !exactLargest || (std::max(first, second) >> 8) < limit;
            if (!exact) {
                even = odd = ByteLanes{};
                wideLanes = Lanes16{};
            }
        }
#endif
        // The events counted in the lanes: the channel preset's stop as well.
        if (!exact || !empty(done - skipped + (done < m ? 1 : 0))) {
            // A word above the ROI bits: the stretch is taken back (every
            // channel loses what it gained, whatever carried) and counted
            // again one event at a time.
            for (size_t k = 0; k < done; ++k)
                if (counts(k))
                    addToWord(data[ev[i + k]], 0u - inc);
            done = m;
            skipped = 0;
            for (size_t k = 0; k < m; ++k) {
                if (!counts(k)) {
                    ++skipped;
                    continue;
                }
                const uint32_t word = data[ev[i + k]];
                ++roi.totals[(word >> kRoiShift) & 0x1f];
                if constexpr (Kind == 5) {
                    if ((word & kCountMask) >= limit) {
                        done = k;
                        break;
                    }
                }
                storeWord(data[ev[i + k]], word + inc);
            }
        }
        added += done - skipped;
        if (done < m) {
            stopped = true;
            break;
        }
        i += m;
        if (i == n)
            break;
        // The event after the stretch: one that does not count, the end of
        // the batch, or the one the count preset stops on.
        const uint16_t e = ev[i];
        if (static_cast<uint16_t>(e - 1) >= threshold) {
            if (e & 0x8000)
                break;
            ++i;
            continue;
        }
        if constexpr (Kind == 3) {
            if (added == left) {
                ++roi.totals[(data[e] >> kRoiShift) & 0x1f];
                stopped = true;
                break;
            }
        }
    }
#if QUMA_HISTOGRAM_HINTS
    roi.presetNear = exactLargest;
#endif
    counted = added;
    return stopped;
}

// The batch of binBatch one event at a time with every add held at the count
// top: for the batches that could bring a channel there. The same events
// count, the same ROI sums grow and the same preset stops the batch as in
// the vector passes.
template <int Kind>
bool binSaturating(uint32_t *data, const uint16_t *ev, size_t n, uint16_t threshold, uint32_t inc,
                   uint32_t limit, uint64_t left, RoiCounts &roi, uint64_t &counted)
{
    uint64_t added = 0;
    bool stopped = false;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t e = ev[i];
        if (static_cast<uint16_t>(e - 1) >= threshold) {
            if (e & 0x8000)
                break;
            continue;
        }
        const uint32_t word = data[e];
        if constexpr (Kind != 0)
            ++roi.totals[(word >> kRoiShift) & 0x1f];
        if constexpr (Kind == 5) {
            if ((word & kCountMask) >= limit) {
                stopped = true;
                break;
            }
        }
        if constexpr (Kind == 3) {
            if (added == left) {
                stopped = true;
                break;
            }
        }
        storeWord(data[e], addCounts(word, inc));
        ++added;
    }
    counted = added;
    return stopped;
}

// Whether no channel of the block can reach the count top when a batch adds
// `most` counts to one channel. The room below the top is scanned anew when
// the block or its length changed, a second after the last scan (counts set
// from outside meanwhile), after as many events as the block has channels
// (so that a scan costs no more than one word per event) and when the room
// known does not cover the batch; between scans it shrinks by each batch's
// `most`.
bool roomForBatch(DrvPortRecord &p, const uint32_t *data, uint32_t length, uint64_t most,
                  size_t events, int64_t nowMs)
{
    DrvPortRecord::CountRoom &r = p.countRoom;
    r.events += events;
    if (data != r.block || length != r.length || nowMs - r.scannedMs >= 1000 || nowMs < r.scannedMs ||
        r.events >= length || r.room < most) {
        r.block = data;
        r.length = length;
        r.scannedMs = nowMs;
        r.events = 0;
        r.room = countRoom(data, length);
    }
    if (r.room < most)
        return false;
    r.room -= most;
    return true;
}

// The batch in the vector width of the processor: 512-bit where it has
// AVX-512BW (not for kind 0), 256-bit where it has AVX2, else the x86-64
// base (each lane vector in two halves).
template <int Kind>
bool binBase(uint32_t *data, const uint16_t *ev, size_t n, uint16_t threshold, uint32_t inc,
             uint32_t limit, uint64_t left, RoiCounts &roi, uint64_t &counted)
{
    if constexpr (Kind == 0) {
        addEvents(data, ev, n, threshold, inc);
        return false;
    } else {
        return binEvents<Kind, false>(data, ev, n, threshold, inc, limit, left, roi, counted);
    }
}

#if defined(__x86_64__) || defined(__i386__)
template <int Kind>
__attribute__((target("avx2,bmi"))) bool binAvx2(uint32_t *data, const uint16_t *ev, size_t n,
                                             uint16_t threshold, uint32_t inc, uint32_t limit,
                                             uint64_t left, RoiCounts &roi, uint64_t &counted)
{
    if constexpr (Kind == 0) {
        addEvents(data, ev, n, threshold, inc);
        return false;
    } else {
        return binEvents<Kind, true>(data, ev, n, threshold, inc, limit, left, roi, counted);
    }
}

#if QUMA_HISTOGRAM_HINTS
template <int Kind>
__attribute__((target("avx512f,avx512bw,bmi"))) bool
binAvx512(uint32_t *data, const uint16_t *ev, size_t n, uint16_t threshold, uint32_t inc,
          uint32_t limit, uint64_t left, RoiCounts &roi, uint64_t &counted)
{
    return binEvents<Kind, true, true>(data, ev, n, threshold, inc, limit, left, roi, counted);
}
const bool g_hasAvx512 = __builtin_cpu_supports("avx512f") &&
                         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi");
#else
constexpr bool g_hasAvx512 = false;
#endif

// The build assumes no more than the x86-64 base; the wider version is
// chosen when the processor running the driver has AVX2.
const bool g_hasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
constexpr bool g_hasAvx2 = false;
#endif
std::atomic<int> g_levelLimit{2};

template <int Kind>
bool binBatch(uint32_t *data, const uint16_t *ev, size_t n, uint16_t threshold, uint32_t inc,
              uint32_t limit, uint64_t left, RoiCounts &roi, uint64_t &counted)
{
    const int level = g_levelLimit.load(std::memory_order_relaxed);
#if QUMA_HISTOGRAM_HINTS
    // Kind 0 has nothing to count in lanes: it keeps its 256-bit loop.
    if constexpr (Kind != 0)
        if (g_hasAvx512 && level >= 2)
            return binAvx512<Kind>(data, ev, n, threshold, inc, limit, left, roi, counted);
#endif
#if defined(__x86_64__) || defined(__i386__)
    if (g_hasAvx2 && level >= 1)
        return binAvx2<Kind>(data, ev, n, threshold, inc, limit, left, roi, counted);
#endif
    return binBase<Kind>(data, ev, n, threshold, inc, limit, left, roi, counted);
}

} // namespace

int widestVectors() { return g_hasAvx512 ? 2 : g_hasAvx2 ? 1 : 0; }

void limitVectors(int level) { g_levelLimit.store(level, std::memory_order_relaxed); }

// Service routine of pulse-height analysis: brings the times up to date,
// then adds the drained events to their channels (channel 0 never counts),
// keeping the count presets and the ROI sums.
//
// The work follows the events, never the channels: each event reads its own
// channel word, which gives its ROI number for the sums, and a preset is
// checked on that word (channel preset) or on a budget worked out once per
// batch (count preset), so the batch stops on the same event as when the
// events are added one at a time.
void histogramming(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !s->Data)
        return;
    // One reading of the tick count serves the times and the event source.
    const int64_t now = host::tickMs();
    std::vector<uint16_t> &drained = p.drained;
    std::span<const uint16_t> events = takeStreamFirst(d, p, drained, now);
    const double share = updateTimesUpToPreset(d, p, now);
    if (!hasQuirk(p, EventStream))
        events = takeEvents(d, p, drained, now);
    // Past a real-time preset the converter was off: the events of the
    // interval arrived evenly in time, so its first share came before the stop.
    if (share < 1.0)
        events = events.first(static_cast<size_t>(
            std::llround(static_cast<double>(events.size()) * std::max(share, 0.0))));
    // The events go to the current block: the spectrum, or in sub-spectrum
    // mode the sub-spectrum the operator selected.
    const int32_t blockChannels = blockLength(*s);
    const uint32_t length = blockChannels > 0 ? static_cast<uint32_t>(blockChannels) : 0;
    if (events.empty() || length <= 1)
        return; // no event can count
    const int kind = p.PresetKind == 3 || p.PresetKind == 5 ? p.PresetKind : 0;
    const uint32_t w = static_cast<uint32_t>(p.eventWeight);
    uint32_t *data = currentBlock(*s);
    const int64_t preset = s->PresetValue;
    const uint16_t threshold = static_cast<uint16_t>(std::min<uint32_t>(length, 0x8000) - 1);
    const uint16_t *ev = events.data();
    const size_t n = events.size();
    uint64_t counted = 0;
    // A batch that could bring a channel to the count top goes event by
    // event with every add held there (the count preset adds 1 per event).
    const bool room =
        roomForBatch(p, data, length, static_cast<uint64_t>(n) * (kind == 3 ? 1u : w), n, now);
    const auto bin = [&]<int Kind>(uint32_t inc, uint32_t limit, uint64_t left, RoiCounts &roi) {
        return room ? binBatch<Kind>(data, ev, n, threshold, inc, limit, left, roi, counted)
                    : binSaturating<Kind>(data, ev, n, threshold, inc, limit, left, roi, counted);
    };
    if (kind == 0) {
        RoiCounts none;
        bin.template operator()<0>(w, 0, 0, none);
        // What the events before a stream's first timer mark still owe.
        std::vector<uint16_t> &owed = p.firstMarkTopUp;
        if (!owed.empty())
            binSaturating<0>(data, owed.data(), owed.size(), threshold, 1, 0, 0, none, counted);
        owed.clear();
        return;
    }
    p.firstMarkTopUp.clear();

    RoiCounts roi;
    bool stopped;
    if (kind == 3) {
        // The count preset stops on the first event that takes the sum above
        // the preset: the events before it pass.
        int64_t room = 0; // what the sum can still grow by without passing the preset
        if (__builtin_sub_overflow(preset, p.countSum, &room))
            room = preset < 0 ? -1 : INT64_MAX;
        uint64_t left = UINT64_MAX;
        if (room < 0)
            left = 0;
        else if (w != 0)
            left = static_cast<uint64_t>(room) / w;
        stopped = bin.template operator()<3>(1, 0, left, roi);
        if (stopped) {
            p.countSum = 0;
        } else {
            p.countSum += static_cast<int64_t>(counted * w);
        }
    } else {
        // The preset compares the count only, never the ROI number; a preset
        // above every 24-bit count is never reached.
        const uint32_t limit = preset <= 0                    ? 0
                               : preset > int64_t{kCountMask} ? kCountMask + 1
                                                              : static_cast<uint32_t>(preset);
        roi.presetNear = p.presetNear != 0;
        stopped = bin.template operator()<5>(w, limit, 0, roi);
        p.presetNear = roi.presetNear;
    }
    for (size_t r = 0; r < 32; ++r)
        p.roiSums[r] += roi.totals[r] * w;
    if (stopped)
        p.PresetCounter = -1;
}

void stabilisedStart(Driver &d, DrvPortRecord &p)
{
    p.PollRoutine = stabilisedHistogramming;
    p.countRoom = {};
    if (isSerialStream(p.CardType))
        resetStreamState(p);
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
    // The times first, so that a time preset passed in this interval ends
    // the batch at the preset as in the plain histogramming.
    const int64_t now = host::tickMs();
    std::vector<uint16_t> &drained = p.drained;
    std::span<const uint16_t> events = takeStreamFirst(d, p, drained, now);
    const double share = p.Running ? updateTimesUpToPreset(d, p, now) : 1.0;
    if (!hasQuirk(p, EventStream))
        events = takeEvents(d, p, drained, now);
    if (share < 1.0)
        events = events.first(static_cast<size_t>(
            std::llround(static_cast<double>(events.size()) * std::max(share, 0.0))));
    const uint32_t w = hasQuirk(p, WeightedEvents) ? static_cast<uint32_t>(p.eventWeight) : 1u;
    uint32_t *data = currentBlock(*s);
    const int64_t length = blockLength(*s);
    for (uint16_t e : events) {
        if (e & 0x8000)
            break;
        const int64_t ch = stabilisedChannel(e, f, offset, p.stabPhase);
        // Channel 0 never counts, as in the plain histogramming.
        if (ch <= 0 || ch >= length)
            continue;
        uint32_t &word = data[ch];
        if (p.Running)
            storeWord(word, addCounts(word, w));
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
}

} // namespace drv
