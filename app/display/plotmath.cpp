#include "app/display/plotmath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/numtext.h"
#include "base/rounding.h"
#include "include/cardtraits.h"

namespace display {

double toDisplay(double counts, int mode)
{
    switch (mode) {
    case YLog:
        return counts < 1 ? 0.0 : 100.0 * std::log10(counts);
    case YSqrt:
        return counts < 0 ? 0.0 : 100.0 * std::sqrt(counts);
    default:
        return counts;
    }
}

double toCounts(double display, int mode)
{
    switch (mode) {
    case YLog:
        return std::pow(10.0, display / 100.0);
    case YSqrt:
        return (display / 100.0) * (display / 100.0);
    default:
        return display;
    }
}

// ---- Ticks -------------------------------------------------------------------

TickStep niceTickStep(double range, int callerDecimals)
{
    TickStep s;
    s.decimals = callerDecimals;
    if (!std::isfinite(range) || range <= 0)
        range = 1;
    double p = std::pow(10.0, std::trunc(std::log10(range)));
    double major = p == 0 ? 1 : p;
    // Each loop moves at most a few decades (the 1-2-5 cycle is three steps a
    // decade); the bound only guards against a value no step can reach.
    static constexpr double down[] = {5, 2, 1};
    for (int i = 0; range / major < 3 && i < 400; ++i) {
        const double f = down[i % 3];
        major = p * f;
        if (f == 1)
            p /= 10;
    }
    static constexpr double up[] = {1, 2, 5};
    for (int i = 0; range / major > 6 && i < 400; ++i) {
        const double f = up[i % 3];
        major = p * f;
        if (f == 5)
            p *= 10;
    }
    s.major = major;
    s.minor = major / 5;
    if (range < 10)
        s.decimals = std::min<int>(
            2, static_cast<int>(base::roundHalfEven(std::fabs(std::log10(range)))) + 1);
    return s;
}

bool isMajorTick(double t, double major)
{
    if (!(major > 0) || !std::isfinite(t))
        return false;
    const double q = std::fabs(t) / major;
    return std::fabs(q - std::round(q)) <= 0.01;
}

std::vector<double> tickValues(double low, double high, double minor, int maxTicks)
{
    std::vector<double> ticks;
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(minor) || minor <= 0 ||
        low >= high)
        return ticks;
    if ((high - low) / minor > maxTicks + 2)
        return ticks;
    const double q = low / minor;
    double index = q > 0 ? std::trunc(q) : std::trunc(q + 0.5);
    while (index * minor < low)
        index += 1;
    for (int k = 0; k <= maxTicks; ++k) {
        const double t = (index + k) * minor;
        if (!(t < high))
            break;
        ticks.push_back(t);
    }
    return ticks;
}

std::vector<LogTick> logTicks(double yMin, double yMax, int plotHeight)
{
    std::vector<LogTick> ticks;
    const double dl = yMin / 100.0, dh = yMax / 100.0;
    if (!std::isfinite(dl) || !std::isfinite(dh) || dh <= dl || plotHeight <= 0 || dh > 40 ||
        dl < -40)
        return ticks;
    const double scale = plotHeight / (dh - dl);
    const double span = std::trunc(dh) - std::trunc(dl);
    const double lowest = std::trunc(std::pow(10.0, dl));
    const double highest = std::trunc(std::pow(10.0, dh));
    bool labelled = false;
    for (int e = static_cast<int>(std::trunc(dl)); e <= static_cast<int>(std::trunc(dh)); ++e) {
        for (int k = 1; k <= 9; ++k) {
            const double v = k * std::pow(10.0, e);
            if (v < lowest || v > highest)
                continue;
            const double r = std::trunc(std::log10(v) * scale - dl * scale);
            if (r < 0)
                continue;
            LogTick t;
            t.value = v;
            t.row = static_cast<int>(r);
            t.k = k;
            if (k == 1) {
                t.label = t.grid = true;
            } else {
                t.grid = k == 5 ? span < 6 : span < 4;
                t.label = span < 2 && !labelled;
            }
            labelled = labelled || t.label;
            ticks.push_back(t);
        }
    }
    return ticks;
}

// ---- Columns -----------------------------------------------------------------

int samplingStep(double channelsPerColumn)
{
    if (!std::isfinite(channelsPerColumn))
        return 1;
    return static_cast<int>(std::max<int64_t>(1, base::roundHalfEven(channelsPerColumn / 50.0)));
}

namespace {

// Hot loops are built for AVX2 as well as the baseline, and the loader picks
// what the processor has. Sanitizer builds have one version only: the
// loader runs the clones' resolver before the sanitizer's run-time is ready.
#if defined(QUMA_SANITIZED)
#define QUMA_AVX2_CLONES
#else
#define QUMA_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The channels a .. b (inclusive) of a column.
struct ChannelSpan {
    int32_t a = 0, b = 0;
};

// Lowest and highest count and the OR of the ROI words of the channels of
// each column, all columns in one call, a count at a time.
void scanColumnsPlain(const int32_t *c, const uint32_t *r, const ChannelSpan *spans, int n,
                      int32_t *lo, int32_t *hi, uint32_t *m)
{
    for (int i = 0; i < n; ++i) {
        const int32_t a = spans[i].a, b = spans[i].b;
        int32_t l = liveCount(c, a), h = l;
        for (int32_t k = a + 1; k <= b; ++k) {
            const int32_t v = liveCount(c, k);
            l = std::min(l, v);
            h = std::max(h, v);
        }
        uint32_t o = 0;
        if (r)
            for (int32_t k = a; k <= b; ++k)
                o |= r[k];
        lo[i] = l;
        hi[i] = h;
        m[i] = o;
    }
}

#if defined(__x86_64__) && !defined(QUMA_SANITIZED)
#define QUMA_WIDE_SCAN 1

// The same with 256-bit vectors, eight channels a step. A column of eight
// channels or more is read in whole steps and one last step that ends at its
// last channel (overlapping the one before it: a minimum, a maximum and an OR
// are the same over a channel read twice); a shorter one a count at a time.
// The driver's thread may be adding counts meanwhile: each count is a 32-bit
// word at a 4-byte boundary, and a vector read is split, if at all, only at
// 64-byte boundaries, so no count is ever read torn (as with liveCount).
// Sanitizer builds keep the plain scan, whose reads the thread sanitizer sees
// as the atomic reads they are.
__attribute__((target("avx2"))) inline __m256i load8(const void *p)
{
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}

// The eight lanes of v folded into one by min, max or or.
enum class Fold { Min, Max, Or };
template <Fold F>
__attribute__((target("avx2"))) inline __m128i fold2(__m128i a, __m128i b)
{
    if constexpr (F == Fold::Min)
        return _mm_min_epi32(a, b);
    else if constexpr (F == Fold::Max)
        return _mm_max_epi32(a, b);
    else
        return _mm_or_si128(a, b);
}
template <Fold F>
__attribute__((target("avx2"))) inline int32_t fold8(__m256i v)
{
    __m128i x = fold2<F>(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = fold2<F>(x, _mm_shuffle_epi32(x, 0x4E));
    x = fold2<F>(x, _mm_shuffle_epi32(x, 0xB1));
    return _mm_cvtsi128_si32(x);
}

__attribute__((target("avx2"))) void scanColumnsWide(const int32_t *c, const uint32_t *r,
                                                     const ChannelSpan *spans, int n, int32_t *lo,
                                                     int32_t *hi, uint32_t *m)
{
    for (int i = 0; i < n; ++i) {
        const int32_t a = spans[i].a, b = spans[i].b;
        if (b - a + 1 < 8) {
            scanColumnsPlain(c, r, spans + i, 1, lo + i, hi + i, m + i);
            continue;
        }
        __m256i l = load8(c + a), h = l;
        int32_t k = a + 8;
        for (; k + 7 <= b; k += 8) {
            const __m256i v = load8(c + k);
            l = _mm256_min_epi32(l, v);
            h = _mm256_max_epi32(h, v);
        }
        if (k <= b) {
            const __m256i v = load8(c + b - 7);
            l = _mm256_min_epi32(l, v);
            h = _mm256_max_epi32(h, v);
        }
        lo[i] = fold8<Fold::Min>(l);
        hi[i] = fold8<Fold::Max>(h);
        if (!r) {
            m[i] = 0;
            continue;
        }
        __m256i o = load8(r + a);
        for (k = a + 8; k + 7 <= b; k += 8)
            o = _mm256_or_si256(o, load8(r + k));
        if (k <= b)
            o = _mm256_or_si256(o, load8(r + b - 7));
        m[i] = static_cast<uint32_t>(fold8<Fold::Or>(o));
    }
}
#endif

void scanColumns(const int32_t *c, const uint32_t *r, const ChannelSpan *spans, int n, int32_t *lo,
                 int32_t *hi, uint32_t *m)
{
#ifdef QUMA_WIDE_SCAN
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return scanColumnsWide(c, r, spans, n, lo, hi, m);
#endif
    scanColumnsPlain(c, r, spans, n, lo, hi, m);
}

} // namespace

void decimate(const ChannelSnapshot &data, std::span<const uint32_t> marks, int32_t first,
              int32_t last, int width, int yMode, Decimation &out)
{
    out.empty = true;
    if (!data.valid() || !data.whole() || width <= 0) {
        out.columns.assign(std::max(0, width) + 1, Column{});
        return;
    }
    const int32_t end = data.length - 1;
    first = std::clamp(first, 0, end);
    last = std::clamp(last, first, end);
    const double cpc = static_cast<double>(last - first) / width;
    const int32_t markCount = static_cast<int32_t>(std::min<size_t>(marks.size(), INT32_MAX));

    // The columns' channels first, then one scan over all of them. The
    // edges are below 2^63, where a conversion to an integer truncates as
    // std::trunc does.
    const int n = width + 1;
    thread_local std::vector<ChannelSpan> spans;
    thread_local std::vector<int32_t> lo, hi;
    thread_local std::vector<uint32_t> m;
    spans.resize(static_cast<size_t>(n));
    lo.resize(static_cast<size_t>(n));
    hi.resize(static_cast<size_t>(n));
    m.resize(static_cast<size_t>(n));
    int32_t from = first;
    for (int i = 0; i < n; ++i) {
        const double edge = static_cast<double>(
            i == 0 ? static_cast<int64_t>(cpc) : static_cast<int64_t>((i + 1) * cpc + 0.01));
        const int32_t to = static_cast<int32_t>(std::min<double>(first + edge, last));
        spans[i] = {std::min(from, to), to};
        from = to;
    }
    scanColumns(data.counts, data.roiWords, spans.data(), n, lo.data(), hi.data(), m.data());
    out.columns.resize(static_cast<size_t>(n)); // every column is written below

    int64_t overallMin = data.at(first);
    int64_t overallMax = static_cast<int64_t>(data.at(first)) + 3;
    for (int i = 0; i < n; ++i) {
        uint32_t mk = m[i];
        const int32_t markEnd = std::min(spans[i].b + 1, markCount);
        for (int32_t k = spans[i].a; k < markEnd; ++k)
            mk |= marks[k];
        Column &col = out.columns[i];
        col.marks = mk & 0x80FFFFFFu;
        col.min = yMode == YLinear ? lo[i] : toDisplay(lo[i], yMode);
        col.max = yMode == YLinear ? hi[i] : toDisplay(hi[i], yMode);
        overallMin = std::min<int64_t>(overallMin, lo[i]);
        overallMax = std::max<int64_t>(overallMax, hi[i]);
    }
    out.min = toDisplay(static_cast<double>(overallMin), yMode);
    out.max = toDisplay(static_cast<double>(overallMax), yMode);
    out.empty = false;
}

QUMA_AVX2_CLONES void fillPixels(uint8_t *bits, std::ptrdiff_t stride, int left, int top, int width,
                                 int height, uint32_t value)
{
    for (int y = top; y < top + height; ++y) {
        uint32_t *row = reinterpret_cast<uint32_t *>(bits + y * stride) + left;
        for (int x = 0; x < width; ++x)
            row[x] = value;
    }
}

// ---- Texts -------------------------------------------------------------------

std::string cardHint(char letter, char flavour, const std::string &serial)
{
    const char *hint = cards::name(letter, cards::Hint, flavour);
    // A port without an instrument of its own has no serial number to show.
    if (cards::has(letter, cards::NoInstrument))
        return hint;
    return std::string(hint ? hint : "") + " :" + serial;
}

std::string modeName(int mode)
{
    switch (mode) {
    case 1:
        return "PHA";
    case 2:
        return "MCSADD";
    case 3:
        return "MCSSTORE";
    case 4:
        return "LIST";
    case 5:
        return "MULPHA2";
    case 6:
        return "DUAL";
    case 10:
        return "DOSIS";
    case 13:
        return "STABIL";
    case 18:
        return "REMOTE";
    case 24:
        return "RAWDATA";
    case 25:
        return "WINDOW";
    case 26:
        return "MULPHA1";
    default:
        return "";
    }
}

std::string captionText(const CaptionParts &p)
{
    std::string c = p.mode == 0 ? p.spectrumText + " " : modeName(p.mode) + " SPC ";
    c += std::to_string(p.window) + ":" + std::to_string(p.spectrum) + "." + std::to_string(p.sub) +
         "  " + p.name;
    switch (p.presetMode) {
    case 1:
        c += "  PR:" + base::formatFloat("0.###", p.presetTime);
        break;
    case 2:
        c += "  PL:" + base::formatFloat("0.###", p.presetTime);
        break;
    case 3:
        c += "  PC:" + std::to_string(p.presetCount);
        break;
    case 5:
        c += "  PM:" + std::to_string(p.presetCount);
        break;
    default:
        break;
    }
    if (p.service1 == 1)
        c += " R:" + std::to_string(p.service3) + ":" + std::to_string(p.service4);
    else if (p.service1 == 2)
        c += " R:oo";
    if (p.networked) {
        if (!p.server.empty()) {
            c += " " + p.netAddress + ":" + p.instrument;
            if (!p.third.empty())
                c += "(" + p.third + ")";
        } else {
            c += " " + p.netAddress + ":" + std::to_string(p.netIndex);
        }
    }
    if (!p.simulationFile.empty())
        c += " S:" + p.simulationFile;
    if (!p.mark.empty())
        c += "  " + p.mark;
    return c;
}

int subSpectrumShown(bool followActual, int actual, int selected, int subSpectra)
{
    return std::clamp(followActual ? actual : selected, 0, std::max(subSpectra - 1, 0));
}

std::string energyHintText(double cubic, double quadratic, double linear, double offset)
{
    std::string text = "E=";
    auto term = [&](double v, const char *suffix, bool first) {
        if (v == 0)
            return;
        std::string t = base::safeFormat("%.5g", {v});
        if (!first && v >= 0)
            text += "+";
        text += t + suffix;
    };
    term(cubic, "x\xB3", true);
    term(quadratic, "x\xB2", false);
    term(linear, "x", false);
    term(offset, "", false);
    if (text.size() > 2 && text[2] == '+')
        text.erase(2, 1);
    return text;
}

// ---- Fitted peaks ------------------------------------------------------------

double peakValue(const PeakFit &fit, double x)
{
    double v = 0;
    if (!fit.pearson) {
        if (!(fit.sigma > 0))
            return 0;
        v = fit.height * std::exp(-x * x / (2 * fit.sigma * fit.sigma));
    } else {
        const double *p = fit.p;
        if (p[2] == 0 || p[3] == 0)
            return 0;
        const double q = p[4] / (2 * p[3]);
        const double z = x / p[2] - q;
        v = p[0] * std::pow(1 + z * z, -p[3]) * std::exp(-p[4] * (std::atan(q) + std::atan(z))) *
            std::pow(1 + q * q, p[3]);
    }
    return std::isfinite(v) ? v : 0;
}

Background fitBackground(const PeakFit &fit)
{
    Background b;
    if (fit.pearson)
        return b;
    if (fit.kind != 0) {
        b.cumulative = true;
        b.t = fit.a / fit.kind;
        b.u = fit.d != 0 ? (fit.b - fit.a) / (fit.kind * fit.d) : 0;
    } else {
        b.t = fit.a;
        b.u = fit.b;
    }
    return b;
}

std::vector<double> fitResiduals(const PeakFit &fit, const ChannelSnapshot &data, int left,
                                 int right)
{
    std::vector<double> out;
    if (!data.valid() || right < left)
        return out;
    const Background bg = fitBackground(fit);
    auto count = [&](int64_t c) -> double {
        return data.holds(c) ? data.at(c) : 0.0;
    };
    double running = 0;
    const int pairs = (right - left) / 2;
    out.reserve(pairs + 1);
    for (int k = 0; k <= pairs; ++k) {
        const int64_t j = static_cast<int64_t>(left) + 2 * k;
        const double c0 = count(j), c1 = count(j + 1);
        running += c0 + c1;
        double measured = (c0 + c1) / 2;
        measured -= bg.cumulative ? bg.t + running * bg.u : j * bg.t + bg.u;
        const double fitted =
            (peakValue(fit, j - fit.center() + 0.5) + peakValue(fit, j + 1 - fit.center() + 0.5)) /
            2;
        out.push_back(fitted - measured);
    }
    return out;
}

} // namespace display
