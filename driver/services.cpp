#include "driver/services.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/rounding.h"
#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/family.h"
#include "driver/timekeeping.h"

namespace drv {

namespace {

int64_t positiveMod(int64_t v, int64_t n) { return n > 0 ? ((v % n) + n) % n : 0; }

bool isSerial(char t) { return hasQuirk(t, Refreshed); }

} // namespace

uint32_t *currentBlock(DrvSpecRecord &s)
{
    if (s.SubMode == 1)
        return s.block(static_cast<int>(positiveMod(s.CurrentSub, s.SubCount)));
    return s.Data;
}

uint32_t *currentLabels(DrvSpecRecord &s)
{
    if (s.SubMode == 1)
        return labelBlock(s, static_cast<int>(positiveMod(s.CurrentSub, s.SubCount)));
    return s.Data + s.Length;
}

int32_t blockLength(const DrvSpecRecord &s) { return s.SubMode == 1 ? s.SubLength : s.Length; }

void setAcquisitionMode(Driver &d, int command, DrvPortRecord &p)
{
    d.wakeTimer(); // also when the family takes the command itself
    DrvSpecRecord *s = p.Spectrum;
    if (!s)
        return;
    Family &f = d.family(p);
    if (command == 3) {
        s->InstrumentHistogram = s->AcqMode == 18 ? 1 : 0;
        if (f.modeChange(d, p))
            return;
    }
    if (command == 4 && s->InstrumentHistogram)
        f.tellDwell(d, p);
    if (s->InstrumentHistogram)
        return;
    p.Command = command;
    d.com2handler(p);
}

// Starts a port. A time preset that the spectrum has already reached keeps
// it stopped; counts presets never do (their value is no time). A card of
// type A starts here too: its start routine switches the converter on with
// the card's control codes, and nothing else ever would.
void startPort(Driver &d, DrvPortRecord &p)
{
    Family &f = d.family(p);
    f.converterOn(d, p);
    DrvSpecRecord *s = p.Spectrum;
    if (s && s->PresetValue != 0 && (p.PresetKind == 1 || p.PresetKind == 2)) {
        const int64_t elapsed = p.PresetKind == 1 ? s->RealTimeMs : s->LiveTimeMs;
        if (elapsed >= s->PresetValue)
            return;
    }
    beginRun(p);
    f.startInstrument(d, p);
    setAcquisitionMode(d, 1, p);
}

void beginRun(DrvPortRecord &p)
{
    ++p.runNumber;
    p.runRealStartMs = p.Spectrum ? p.Spectrum->RealTimeMs : 0;
    p.runEvents = 0;
    p.lostEvents = 0;
    p.lostEventsEstimated = 0;
    p.lossFinds = 0;
    p.deadTimeEstimatedMs = 0;
    p.runMarkedEvents = 0;
}

int64_t runRealMs(const DrvPortRecord &p)
{
    if (!p.Spectrum)
        return 0;
    const int64_t now = p.Spectrum->RealTimeMs;
    // A clear during the run starts its time anew.
    return now >= p.runRealStartMs ? now - p.runRealStartMs : now;
}

void stopPort(Driver &d, DrvPortRecord &p)
{
    d.family(p).stopInstrument(d, p);
    setAcquisitionMode(d, 2, p);
}

void startAllPorts(Driver &d)
{
    for (int i = 1; i <= d.portCount(); ++i)
        startPort(d, *d.port(i));
}

void stopAllPorts(Driver &d)
{
    for (int i = 1; i <= d.portCount(); ++i)
        stopPort(d, *d.port(i));
}

int refreshRunning(Driver &d, DrvPortRecord &p)
{
    d.family(p).refreshRunning(d, p);
    return p.Running;
}

namespace {

void timePreset(Driver &d, int kind, int64_t us, int64_t repeats, DrvSpecRecord &s)
{
    DrvPortRecord *p = s.Owner;
    if (!p)
        return;
    s.PresetValue = std::max<int64_t>(base::microsToNearestMillis(us), 0);
    if (repeats != 0)
        s.RepeatsLeft = static_cast<int32_t>(repeats);
    Family &f = d.family(*p);
    if (!f.armTimePreset(d, *p, kind, s.PresetValue)) {
        // A time of 0 (or less) is no preset: the port runs until it is
        // stopped, on every family alike (the Zemx and USB families clear
        // their instrument's preset for it in armTimePreset).
        const bool none = s.PresetValue == 0;
        p->PresetActive = none ? 0 : 1;
        p->PresetKind = none ? 0 : kind;
        p->PresetReached = 0;
    }
    f.tellTimePreset(d, *p, kind, us / 1000000);
}

} // namespace

void realService32(Driver &d, int64_t us, int64_t repeats, DrvSpecRecord &s)
{
    timePreset(d, 1, us, repeats, s);
}

void liveTimePreset(Driver &d, int64_t us, int64_t repeats, DrvSpecRecord &s)
{
    timePreset(d, 2, us, repeats, s);
}

void countPreset(Driver &, int64_t value, int64_t argument, int kind, DrvSpecRecord &s)
{
    DrvPortRecord *p = s.Owner;
    if (!p)
        return;
    s.PresetValue = value;
    if (argument != 0)
        s.RepeatsLeft = static_cast<int32_t>(argument);
    p->PresetActive = 1;
    p->PresetKind = kind;
    p->PresetReached = 0;
}

void clearPreset(Driver &d, DrvSpecRecord &s)
{
    realService32(d, 0, 0, s);
    if (DrvPortRecord *p = s.Owner) {
        p->PresetActive = 0;
        p->PresetKind = 0;
        p->PresetReached = 0;
    }
    s.PresetValue = 0;
    s.RepeatsLeft = 0;
    s.sweepRepeat = 0;
    s.sweepLimit = 1;
    s.DwellTime = 0;
}

void sweepPreset(Driver &, DrvPortRecord &p, int64_t sweeps, int64_t argument)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s)
        return;
    if (s->AcqMode == 5 || s->AcqMode == 26) {
        s->sweepLimit = sweeps;
        return;
    }
    s->sweepRepeat = 1;
    s->sweepLimit = sweeps;
    s->LiveTimeMs = sweeps;
    s->sweepNumber = 0;
    if (argument != 0) {
        s->RepeatsLeft = static_cast<int32_t>(argument);
        p.PresetActive = 1;
        p.PresetKind = 4;
        p.PresetReached = 0;
    }
}

int32_t serviceStatus(Driver &, DrvPortRecord &p)
{
    const int32_t reached = p.PresetReached;
    if (reached) {
        if (p.Spectrum && p.Spectrum->RepeatsLeft > 0)
            --p.Spectrum->RepeatsLeft;
        p.PresetReached = 0;
    }
    return reached;
}

void clearTimes(DrvSpecRecord &s)
{
    s.sweepNumber = 0;
    s.DeadTimeMs = s.LiveTimeMs = s.RealTimeMs = 0;
    if (s.AcqMode == 2 || s.AcqMode == 10)
        s.sweepLimit = s.storedSweepLimit;
    else
        s.storedSweepLimit = 0;
}

namespace {

void zeroCounts(DrvSpecRecord &s)
{
    if (!s.Data)
        return;
    const int64_t n = s.SubMode == 1 ? static_cast<int64_t>(s.SubCount) * s.SubLength : s.Length;
    std::fill_n(s.Data, std::min<int64_t>(n, s.countWords()), 0u);
}

} // namespace

void clearSpectrum(Driver &d, DrvSpecRecord &s)
{
    DrvPortRecord *p = s.Owner;
    if (p)
        d.family(*p).clearInstrument(d, *p, s);
    zeroCounts(s);
    if (p)
        d.family(*p).clearCard(d, *p, -1, true);
    clearTimes(s);
}

void clearSubSpectrum(Driver &d, DrvSpecRecord &s, int64_t sub, bool withTimes)
{
    DrvPortRecord *p = s.Owner;
    if (p)
        d.family(*p).clearInstrument(d, *p, s);
    // Only that sub-spectrum loses its counts: the others hold runs of their
    // own that no card gives back.
    if (s.SubMode == 1 && s.Data && sub >= 0 && sub < s.SubCount)
        std::fill_n(s.block(static_cast<int>(sub)),
                    std::min<int64_t>(s.SubLength, s.countWords() - sub * s.SubLength), 0u);
    else if (s.SubMode != 1)
        zeroCounts(s);
    if (withTimes)
        clearTimes(s);
    if (p && sub >= 0 && sub < std::max(s.SubCount, 1))
        d.family(*p).clearCard(d, *p, static_cast<int>(sub), withTimes);
}

void eraseAllSpectra(Driver &d)
{
    for (int i = 1; i <= d.specCount(); ++i)
        clearSpectrum(d, *d.spectrum(i));
}

namespace {

// Zeroes n words, writing only the blocks that hold anything: labels are
// mostly clear already, and reading a clear block costs less than writing it
// (a write first fetches the line, then dirties it).
void zeroLabels(uint32_t *words, int64_t n)
{
    constexpr int64_t kBlock = 64;
    int64_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        uint32_t any = 0;
        for (int64_t k = 0; k < kBlock; ++k)
            any |= words[i + k];
        if (any)
            std::fill_n(words + i, kBlock, 0u);
    }
    if (i < n)
        std::fill_n(words + i, n - i, 0u);
}

} // namespace

void clearLabels(DrvSpecRecord &s)
{
    if (!s.Data)
        return;
    if (s.SubMode == 1) {
        for (int i = 0; i < s.SubCount; ++i)
            zeroLabels(labelBlock(s, i), s.SubLength);
    } else {
        zeroLabels(s.Data + s.Length, s.Length);
    }
}

void clearAllLabels(Driver &d)
{
    for (int i = 1; i <= d.specCount(); ++i)
        clearLabels(*d.spectrum(i));
}

void labelRange(DrvSpecRecord &s, int64_t first, int64_t last, uint32_t v, int64_t sub)
{
    if (!s.Data || s.Length <= 0)
        return;
    first = std::clamp<int64_t>(first, 0, s.Length - 1);
    last = std::clamp<int64_t>(last, 0, s.Length - 1);
    if (first > last)
        return;
    uint32_t *labels = s.Data + s.Length;
    if (s.SubMode == 1) {
        if (sub < 0 || sub >= s.SubCount)
            return;
        labels = labelBlock(s, static_cast<int>(sub));
    }
    std::fill(labels + first, labels + last + 1, v);
}

int64_t channelSum(DrvSpecRecord &s, int64_t first, int64_t last, int64_t sub, bool useSub)
{
    const uint32_t *counts = s.Data;
    int64_t length = s.Length;
    if (useSub) {
        if (sub < 0 || sub >= s.SubCount)
            return -1;
        counts = s.block(static_cast<int>(sub));
        length = s.SubLength;
    }
    if (!counts || first < 0 || last >= length || first > last)
        return -1;
    int64_t sum = 0;
    for (int64_t i = first; i <= last; ++i)
        sum += counts[i];
    return sum;
}

int64_t roiGross(DrvSpecRecord &s, uint32_t n)
{
    const uint32_t *counts = currentBlock(s);
    const uint32_t *labels = currentLabels(s);
    if (!counts)
        return 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < blockLength(s); ++i)
        if (labels[i] == n)
            sum += counts[i];
    return sum;
}

int64_t roiChannels(DrvSpecRecord &s, uint32_t n)
{
    const uint32_t *labels = currentLabels(s);
    if (!s.Data)
        return 0;
    int64_t count = 0;
    for (int32_t i = 0; i < blockLength(s); ++i)
        if (labels[i] == n)
            ++count;
    return count;
}

double roiNet(DrvSpecRecord &s, uint32_t n, uint32_t background)
{
    const int64_t cn = roiChannels(s, n);
    if (cn == 0)
        return 0;
    const int64_t gn = roiGross(s, n);
    if (background == 0)
        return static_cast<double>(gn);
    const int64_t cm = roiChannels(s, background);
    if (cm == 0)
        return static_cast<double>(gn);
    return static_cast<double>(gn) - static_cast<double>(cn) *
                                         static_cast<double>(roiGross(s, background)) /
                                         static_cast<double>(cm);
}

int64_t roiNetRate(DrvSpecRecord &s, uint32_t n, uint32_t background, int64_t timeMs)
{
    if (timeMs == 0)
        return 0;
    return static_cast<int64_t>(roiNet(s, n, background) / (static_cast<double>(timeMs) / 1000.0) *
                                1000.0);
}

namespace {

// Eight counts a step, each widened to 64 bits by interleaving with zeros,
// into eight 64-bit sums held in four 128-bit registers (a sum of 2^31
// counts of 2^32 - 1 each still fits); the remainder one by one.
uint64_t sumPortable(const uint32_t *data, size_t n)
{
    using Four32 = uint32_t __attribute__((vector_size(16)));
    using Two64 = uint64_t __attribute__((vector_size(16)));
    const Four32 zero{};
    Two64 sums[4] = {};
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Four32 a, b;
        std::memcpy(&a, data + i, sizeof a);
        std::memcpy(&b, data + i + 4, sizeof b);
        sums[0] += reinterpret_cast<Two64>(__builtin_shufflevector(a, zero, 0, 4, 1, 5));
        sums[1] += reinterpret_cast<Two64>(__builtin_shufflevector(a, zero, 2, 6, 3, 7));
        sums[2] += reinterpret_cast<Two64>(__builtin_shufflevector(b, zero, 0, 4, 1, 5));
        sums[3] += reinterpret_cast<Two64>(__builtin_shufflevector(b, zero, 2, 6, 3, 7));
    }
    const Two64 all = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    uint64_t sum = all[0] + all[1];
    for (; i < n; ++i)
        sum += data[i];
    return sum;
}

#if defined(__x86_64__)
// The eight 32-bit lanes of v added as 64-bit numbers.
__attribute__((target("avx2"))) uint64_t laneSum(__m256i v)
{
    const __m256i wide = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)),
                                          _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), wide);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The same with AVX2, sixteen counts a step: each count split into its two
// 16-bit halves, added in 32-bit lanes (widening every count would keep the
// one shuffle unit busy). A lane takes 65,537 halves before it could carry,
// so the lanes go into the 64-bit total every 65,536 steps.
__attribute__((target("avx2"))) uint64_t sumAvx2(const uint32_t *data, size_t n)
{
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    uint64_t total = 0;
    size_t i = 0;
    while (n - i >= 16) {
        const size_t steps = std::min<size_t>((n - i) / 16, size_t(1) << 16);
        __m256i low0 = _mm256_setzero_si256(), low1 = low0, high0 = low0, high1 = low0;
        for (size_t k = 0; k < steps; ++k, i += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i + 8));
            low0 = _mm256_add_epi32(low0, _mm256_and_si256(a, low));
            high0 = _mm256_add_epi32(high0, _mm256_srli_epi32(a, 16));
            low1 = _mm256_add_epi32(low1, _mm256_and_si256(b, low));
            high1 = _mm256_add_epi32(high1, _mm256_srli_epi32(b, 16));
        }
        total += laneSum(low0) + laneSum(low1) + ((laneSum(high0) + laneSum(high1)) << 16);
    }
    return total + sumPortable(data + i, n - i);
}

// The sixteen 32-bit lanes of v added as 64-bit numbers.
__attribute__((target("avx512f"))) uint64_t laneSum(__m512i v)
{
    alignas(64) uint32_t lanes[16];
    _mm512_store_si512(lanes, v);
    uint64_t sum = 0;
    for (const uint32_t lane : lanes)
        sum += lane;
    return sum;
}

// With AVX-512, thirty-two counts a step, added in 32-bit lanes: a lane that
// wraps past 2^32 counts one carry (its sum is then below the count added),
// and the carries go into the total as multiples of 2^32.
__attribute__((target("avx512f"))) uint64_t sumAvx512(const uint32_t *data, size_t n)
{
    const __m512i minusOne = _mm512_set1_epi32(-1);
    __m512i sum0 = _mm512_setzero_si512(), sum1 = sum0, carries = sum0;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i a = _mm512_loadu_si512(data + i);
        const __m512i b = _mm512_loadu_si512(data + i + 16);
        sum0 = _mm512_add_epi32(sum0, a);
        sum1 = _mm512_add_epi32(sum1, b);
        carries =
            _mm512_mask_sub_epi32(carries, _mm512_cmplt_epu32_mask(sum0, a), carries, minusOne);
        carries =
            _mm512_mask_sub_epi32(carries, _mm512_cmplt_epu32_mask(sum1, b), carries, minusOne);
    }
    return laneSum(sum0) + laneSum(sum1) + (laneSum(carries) << 32) + sumPortable(data + i, n - i);
}

// The widest vectors the processor adds counts in (0: none); found with
// __builtin_cpu_init first: this runs while the library's constructors run,
// perhaps before the one that sets up the processor's feature bits.
const int g_sumVectorBits = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") ? 512 : __builtin_cpu_supports("avx2") ? 256 : 0;
}();
#else
constexpr int g_sumVectorBits = 0;
#endif

} // namespace

uint64_t sumOfCounts(const uint32_t *data, size_t n, int vectorBits)
{
#if defined(__x86_64__)
    const int bits = std::min(vectorBits, g_sumVectorBits);
    if (bits >= 512)
        return sumAvx512(data, n);
    if (bits >= 256)
        return sumAvx2(data, n);
#else
    (void)vectorBits;
#endif
    return sumPortable(data, n);
}

int64_t totalCounts(DrvSpecRecord &s)
{
    if (!s.Data || s.Length <= 0)
        return 0;
    return static_cast<int64_t>(sumOfCounts(s.Data, static_cast<size_t>(s.Length)));
}

// Every fourth call moves the refresh cursor on to the next serial port and
// lets its family read the instrument's state and spectrum.
void serialRefresh(Driver &d)
{
    d.refreshCounter = (d.refreshCounter + 1) % 4;
    if (d.refreshCounter != 0 || !d.refreshCursor)
        return;
    DrvPortRecord *p = d.refreshCursor;
    for (int step = 0; step < 63; ++step) {
        p = p->Next;
        if (isSerial(p->CardType)) {
            d.refreshCursor = p;
            d.family(*p).refreshRunning(d, *p);
            return;
        }
        if (p == d.refreshCursor)
            return;
    }
}

} // namespace drv
