// Peak search by a zero-area filter: the counts are correlated with the
// negative second derivative of a Gaussian of the peak width, which answers 0
// to a constant or straight background and a positive value to a peak. The
// filtered value over its standard deviation is the significance of a peak at
// that channel.
//
// The standard deviation is that of the filtered value where there is no
// peak: the Poisson variances of the counts, taken from the counts smoothed
// over some channels on each side rather than from each count itself (a
// channel that happens to be low would otherwise weigh as if it were
// certain, and a filter's negative wings over low channels would make noise
// look significant). Where a filter's width holds only a few expected counts,
// the counts are no longer near enough to normal for a significance: its
// variance is never taken below that of a few counts per width.
#include "outside/qumafit/qumafit.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qfit {

namespace {

// A filter of width w answers noise at independent places about w apart,
// so a narrow width meets more noise peaks than a wide one over the same
// channels. Its threshold is raised by the logarithm of that number of
// places against the reference width, and lowered the same way for wider
// ones: every width then marks about as much noise per channel, and wide
// weak lines are not held to the narrow widths' threshold. The lowering
// rests on the normal tail of noise made of many counts
// (kNormalCountsPerWidth).
constexpr double kReferenceWidth = 16.0;
double trialAllowance(double width)
{
    // Noise peaks beyond t fall off about as exp(-t^2 / 2): a factor q more
    // places needs about ln(q) / t more, with t near the usual thresholds.
    constexpr double kThresholdNear = 2.5;
    return std::log(kReferenceWidth / std::max(width, 1.0)) / kThresholdNear;
}

// Channels on each side over which the counts are smoothed for their
// variances.
constexpr int kVarianceReach = 16;
// The least expected counts within one width that a filter's variance
// assumes.
constexpr double kLeastCountsPerWidth = 8.0;
// The counts within one width, on average around a channel, from which a
// wide width's filtered noise is taken as normal, so that its threshold may
// lie below the reference width's (trialAllowance); the usual rule for
// treating Poisson counts as normal. With fewer counts the noise has a longer
// upper tail, and in an almost empty stretch (above the highest line, where
// a channel holds a count now and then) a few counts that lie together by
// chance passed the lowered threshold as a peak hundreds of channels wide.
// There a wide width keeps the reference width's threshold.
constexpr double kNormalCountsPerWidth = 30.0;
// The smaller half of a peak's filtered value (halvesAt) holds at least this
// share of the larger half, or is this significant by itself.
constexpr double kLeastHalfShare = 0.25;
constexpr double kLeastHalfSignificance = 2.0;

struct Kernel {
    int half = 0;
    std::vector<double> w; // w[j + half]
    double least = 0;      // least variance of a filtered value
};

Kernel makeKernel(double fwhm)
{
    Kernel k;
    const double s = std::max(fwhm, 1.0) / 2.355;
    k.half = std::max(2, static_cast<int>(std::ceil(3 * s)));
    k.w.resize(2 * k.half + 1);
    double sum = 0;
    for (int j = -k.half; j <= k.half; ++j) {
        const double u = j / s;
        k.w[j + k.half] = (1 - u * u) * std::exp(-0.5 * u * u);
        sum += k.w[j + k.half];
    }
    // Zero area: a constant background gives 0.
    const double mean = sum / k.w.size();
    double squares = 0;
    for (double &v : k.w) {
        v -= mean;
        squares += v * v;
    }
    k.least = squares * kLeastCountsPerWidth / std::max(fwhm, 1.0);
    return k;
}

// Filtered value and its significance at channel i, the counts' variances
// from `variance`.
bool filterAt(std::span<const int32_t> c, const double *variance, const Kernel &k, int i,
              double &value, double &sig)
{
    const int len = static_cast<int>(c.size());
    if (i - k.half < 0 || i + k.half >= len)
        return false;
    double f = 0, v = 0;
    for (int j = -k.half; j <= k.half; ++j) {
        const double y = c[i + j];
        const double w = k.w[j + k.half];
        f += w * y;
        v += w * w * variance[i + j];
    }
    value = f;
    sig = f / std::sqrt(std::max(v, k.least));
    return true;
}

// The two halves of the filtered value at channel i: the kernel's taps left
// of the centre and right of it, the centre tap shared between them. Each
// half of the symmetric zero-area kernel has zero area of its own, so a
// constant background gives 0 to both; a peak centred at i gives each half
// of its filtered value, a step of the continuum (a Compton edge) one half
// only. The significance of the smaller half is that half over its own
// standard deviation (the counts' variances from `variance`).
bool halvesAt(std::span<const int32_t> c, const double *variance, const Kernel &k, int i,
              double &smaller, double &larger, double &smallerSig)
{
    const int len = static_cast<int>(c.size());
    if (i - k.half < 0 || i + k.half >= len)
        return false;
    const double w0 = 0.5 * k.w[k.half];
    double left = w0 * c[i], right = left;
    double vl = w0 * w0 * variance[i], vr = vl;
    for (int j = 1; j <= k.half; ++j) {
        const double w = k.w[k.half + j]; // the kernel is symmetric
        left += w * c[i - j];
        right += w * c[i + j];
        vl += w * w * variance[i - j];
        vr += w * w * variance[i + j];
    }
    const bool leftSmaller = left < right;
    smaller = leftSmaller ? left : right;
    larger = leftSmaller ? right : left;
    smallerSig = smaller / std::sqrt(std::max(leftSmaller ? vl : vr, 0.5 * k.least));
    return true;
}

typedef double Doubles2 __attribute__((vector_size(16)));
#if defined(__x86_64__) || defined(__i386__)
typedef double Doubles4 __attribute__((vector_size(32)));
#endif

// sig = f / sqrt(v), lane by lane.
[[gnu::always_inline]] inline void storeSignificance(const Doubles2 &f, const Doubles2 &v,
                                                     double *sig)
{
#if defined(__x86_64__) || defined(__i386__)
    const Doubles2 s = f / _mm_sqrt_pd(v);
#else
    const Doubles2 s = f / Doubles2{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
    std::memcpy(sig, &s, sizeof s);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) inline void storeSignificance(const Doubles4 &f, const Doubles4 &v,
                                                              double *sig)
{
    const Doubles4 s = f / _mm256_sqrt_pd(v);
    std::memcpy(sig, &s, sizeof s);
}
#endif

// The rows of a ladder filter and the weights of one width.
struct Taps {
    const double *y, *floor; // counts and their variances, by rows
    const int *offsets;      // of each tap in the rows
    const double *w, *w2;    // weights and squared weights
    int count;
    double least; // least variance of a filtered value
};

// The best width found so far at each channel: the significance it reached
// there, the width and its filtered value.
struct Best {
    double *significance, *width, *value;
};

// Filters the positions at, at + 1, ... below end in blocks of four vectors
// V; each lane adds the same products in the same order as filterAt, and its
// significance is the same quotient by the same square root. Writes the
// filtered value and significance by position. With keep (a width filtered
// at every channel, so that positions are channels), the width w also
// replaces the best so far wherever its significance is higher. Returns the
// first position left over (fewer than a block).
template <class V>
[[gnu::always_inline]] inline int filterBlocks(const Taps &taps, int at, int end, double *f,
                                               double *sig, const Best *keep, double w)
{
    constexpr int lanes = sizeof(V) / sizeof(double);
    constexpr int block = 4 * lanes;
    for (; at + block <= end; at += block) {
        V fb[4]{}, vb[4]{};
        for (int t = 0; t < taps.count; ++t) {
            const double *y = taps.y + taps.offsets[t] + at;
            const double *m = taps.floor + taps.offsets[t] + at;
            const double wt = taps.w[t], w2 = taps.w2[t];
            for (int b = 0; b < 4; ++b) {
                V yb, mb;
                std::memcpy(&yb, y + b * lanes, sizeof yb);
                std::memcpy(&mb, m + b * lanes, sizeof mb);
                fb[b] += wt * yb;
                vb[b] += w2 * mb;
            }
        }
        for (int b = 0; b < 4; ++b) {
            const int i = at + b * lanes;
            std::memcpy(f + i, &fb[b], sizeof fb[b]);
            vb[b] = vb[b] > taps.least ? vb[b] : V{} + taps.least;
            storeSignificance(fb[b], vb[b], sig + i);
            if (!keep)
                continue;
            V sb, best, width, value;
            std::memcpy(&sb, sig + i, sizeof sb);
            std::memcpy(&best, keep->significance + i, sizeof best);
            std::memcpy(&width, keep->width + i, sizeof width);
            std::memcpy(&value, keep->value + i, sizeof value);
            const auto better = sb > best;
            best = better ? sb : best;
            width = better ? V{} + w : width;
            value = better ? fb[b] : value;
            std::memcpy(keep->significance + i, &best, sizeof best);
            std::memcpy(keep->width + i, &width, sizeof width);
            std::memcpy(keep->value + i, &value, sizeof value);
        }
    }
    return at;
}

int filterBase(const Taps &taps, int at, int end, double *f, double *sig, const Best *keep,
               double w)
{
    return filterBlocks<Doubles2>(taps, at, end, f, sig, keep, w);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) int filterAvx2(const Taps &taps, int at, int end, double *f,
                                               double *sig, const Best *keep, double w)
{
    return filterBlocks<Doubles4>(taps, at, end, f, sig, keep, w);
}

// The build assumes no more than the x86-64 base; the wider version is
// chosen when the processor running the search has AVX2. Asked while the
// library is loaded, so the processor's features are read here first.
const bool g_hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
constexpr bool g_hasAvx2 = false;
#endif
std::atomic<bool> g_baseOnly{false};

// a when pick, else b, by a mask rather than a jump: which width wins at a
// channel is as good as random, and the jumps the compiler makes of a plain
// choice are mispredicted about every other time.
double choose(bool pick, double a, double b)
{
    const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(pick);
    return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) |
                                 (std::bit_cast<uint64_t>(b) & ~mask));
}

// The step between the positions a width of the ladder is filtered at.
int ladderStep(double fwhm) { return std::max(1, static_cast<int>(fwhm / 4)); }

// The zero-area filter of one width at every step-th channel, for all
// widths of the ladder from the same buffers (kept with the search's
// workspace). The counts are taken apart by their channel modulo the step:
// row r holds the channels r, r + step, r + 2 step, ..., so that the channel
// i + j seen by the filter at i = k step is entry k + q of row r
// (j = q step + r); with a step of 1 the one row is the spectrum. Positions
// k are filtered a block at a time in vectors, in the processor's widest
// kind that the build knows.
class LadderFilter {
public:
    LadderFilter() = default;

    void prepare(std::span<const int32_t> counts)
    {
        const size_t len = counts.size();
        counts_.resize(len);
        floor_.resize(len);
        for (size_t i = 0; i < len; ++i)
            counts_[i] = counts[i];
        // The variances: the mean count over kVarianceReach channels on each
        // side (fewer at the ends), kept as a running sum.
        const int n = static_cast<int>(len);
        double sum = 0;
        int lo = 0, hi = -1;
        for (int i = 0; i < n; ++i) {
            while (hi < std::min(n - 1, i + kVarianceReach))
                sum += counts_[++hi];
            while (lo < i - kVarianceReach)
                sum -= counts_[lo++];
            floor_[i] = std::max(sum, 0.0) / (hi - lo + 1);
        }
        f_.resize(len);
        sig_.resize(len);
        rowStep_ = 0;
    }

    // The variance of each channel's count.
    const double *variances() const { return floor_.data(); }

    // Filters the width w (kernel k) at positions 0, step, 2 step, ... whose
    // window lies inside the spectrum, and keeps it at each of these
    // channels where its significance beats the best so far. With a step of
    // 1 the positions can be limited to the channels from..to - 1.
    void run(const Kernel &k, double w, int step, const Best &best, int from = 0,
             int to = std::numeric_limits<int>::max())
    {
        const int len = static_cast<int>(f_.size());
        const int rowLen = step == 1 ? len : (len + step - 1) / step;
        if (step > 1 && step != rowStep_)
            layRows(step, rowLen);
        const int taps = 2 * k.half + 1;
        offsets_.resize(taps);
        w2_.resize(taps);
        for (int j = -k.half; j <= k.half; ++j) {
            const int q = j >= 0 ? j / step : -((-j + step - 1) / step);
            const int r = j - q * step;
            offsets_[j + k.half] = r * rowLen + q;
            const double wj = k.w[j + k.half];
            w2_[j + k.half] = wj * wj;
        }
        // Positions whose window lies inside: k.half <= i, i + k.half < len.
        const int first = std::max((k.half + step - 1) / step, step == 1 ? from : 0);
        const int last = std::min((len - 1 - k.half) / step, step == 1 ? to - 1 : len);
        if (last < first)
            return;
        const Taps t{.y = step == 1 ? counts_.data() : rowY_.data(),
                     .floor = step == 1 ? floor_.data() : rowFloor_.data(),
                     .offsets = offsets_.data(),
                     .w = k.w.data(),
                     .w2 = w2_.data(),
                     .count = taps,
                     .least = k.least};
        const Best *keep = step == 1 ? &best : nullptr;
        const int blocksEnd = g_hasAvx2 && !g_baseOnly.load(std::memory_order_relaxed)
                                  ? filterAvx2(t, first, last + 1, f_.data(), sig_.data(), keep, w)
                                  : filterBase(t, first, last + 1, f_.data(), sig_.data(), keep, w);
        for (int at = blocksEnd; at <= last; ++at) {
            double f = 0, v = 0;
            for (int tap = 0; tap < taps; ++tap) {
                f += k.w[tap] * t.y[offsets_[tap] + at];
                v += w2_[tap] * t.floor[offsets_[tap] + at];
            }
            f_[at] = f;
            sig_[at] = f / std::sqrt(std::max(v, k.least));
        }
        for (int q = keep ? blocksEnd : first; q <= last; ++q) {
            const int i = q * step;
            const bool better = sig_[q] > best.significance[i];
            best.significance[i] = choose(better, sig_[q], best.significance[i]);
            best.width[i] = choose(better, w, best.width[i]);
            best.value[i] = choose(better, f_[q], best.value[i]);
        }
    }

private:
    // The rows of a step above 1; channels past the end count 0. Laid out
    // eight positions at a time: the channels they take stay in the cache
    // while the rows are written.
    void layRows(int step, int rowLen)
    {
        const size_t size = static_cast<size_t>(rowLen) * step;
        counts_.resize(std::max(counts_.size(), size), 0.0);
        floor_.resize(counts_.size(), 1.0);
        rowY_.resize(size);
        rowFloor_.resize(size);
        constexpr int kTile = 8;
        for (int at0 = 0; at0 < rowLen; at0 += kTile) {
            const int atEnd = std::min(rowLen, at0 + kTile);
            for (int r = 0; r < step; ++r) {
                double *y = rowY_.data() + static_cast<size_t>(r) * rowLen;
                double *m = rowFloor_.data() + static_cast<size_t>(r) * rowLen;
                for (int at = at0; at < atEnd; ++at) {
                    y[at] = counts_[r + static_cast<size_t>(at) * step];
                    m[at] = floor_[r + static_cast<size_t>(at) * step];
                }
            }
        }
        rowStep_ = step;
    }

    std::vector<double> counts_, floor_;  // counts and their variances, then 0 and 1
    std::vector<double> rowY_, rowFloor_; // the same by rows of a step above 1
    int rowStep_ = 0;                     // the step the rows are laid out for
    std::vector<double> f_, sig_;         // filtered value and significance by position
    std::vector<int> offsets_;            // of each tap in the rows
    std::vector<double> w2_;              // squared weights
};

// The buffers of a search. Fresh buffers of this size come from the system
// as new pages, which it clears on first touch at a cost above that of the
// search itself: each thread keeps its buffers for the next search, unless
// the spectrum is too long to keep them around.
struct Workspace {
    std::vector<double> best, width, value;
    std::vector<double> below; // the sum of the counts below each channel
    LadderFilter filter;
    std::vector<std::pair<double, Kernel>> kernels;
};
constexpr int kKeptChannels = 65536;

} // namespace

void useBaseVectors(bool on) { g_baseOnly.store(on, std::memory_order_relaxed); }

// Measured on spectra of known lines (bench/searchtruth_report.cpp, the
// SearchTruth tests): at the usual sensitivity of 2.0 the search then finds
// 95 % of the lines of 5 standard deviations and more; where there is no
// line it marks about one place per 1,000 channels (less than one over the
// scenarios of known lines, 1.2 to 1.3 on flat continua of 20 to 200 counts
// per channel, at most 1.5).
double searchThreshold(double sensitivity) { return sensitivity + 1.0; }

std::vector<FoundPeak> searchPeaks(std::span<const int32_t> counts, const SearchOptions &options)
{
    const int len = static_cast<int>(counts.size());
    std::vector<FoundPeak> peaks;
    if (len < 8)
        return peaks;

    static thread_local Workspace kept;
    Workspace once;
    Workspace &ws = len <= kKeptChannels ? kept : once;
    std::vector<double> &best = ws.best, &width = ws.width, &value = ws.value;
    best.assign(len, 0.0);
    width.assign(len, 0.0);
    value.assign(len, 0.0);
    const bool calibrated = options.fwhmAt && options.fwhmAt(len / 2.0) > 0;
    LadderFilter &filter = ws.filter;
    filter.prepare(counts);
    const Best keep{.significance = best.data(), .width = width.data(), .value = value.data()};
    if (calibrated) {
        // The width of the calibration at each channel, in steps of 5 %:
        // each run of channels with the same width is filtered at once.
        double current = -1;
        Kernel k;
        int runStart = 0;
        for (int i = 0; i < len; ++i) {
            const double w = std::max(options.fwhmAt(i + 0.5), 1.0);
            if (current < 0 || std::fabs(w - current) > 0.05 * current) {
                if (current > 0)
                    filter.run(k, current, 1, keep, runStart, i);
                current = w;
                k = makeKernel(w);
                runStart = i;
            }
        }
        filter.run(k, current, 1, keep, runStart, len);
    } else {
        // Widths from 1.5 channels up to a twelfth of the spectrum, at most
        // 512 channels (wider lines are not resolved peaks any more), each
        // twice the one before. A width of w is filtered every w/4 channels
        // (its response changes little over that distance); the peaks it
        // finds are placed on the best channel around them below.
        for (double w = 1.5; w <= std::clamp(len / 12.0, 2.0, 512.0); w *= 2)
            filter.run(makeKernel(w), w, ladderStep(w), keep);
    }

    // The kernels of the widths peaks are found at, made once each (the
    // ladder has a few widths, a calibration a few more).
    std::vector<std::pair<double, Kernel>> &kernels = ws.kernels;
    kernels.clear();
    auto kernelOf = [&](double fwhm) -> const Kernel & {
        for (const auto &[w, k] : kernels)
            if (w == fwhm)
                return k;
        return kernels.emplace_back(fwhm, makeKernel(fwhm)).second;
    };

    // The least significance of a peak of width w at channel at: a width
    // wider than the reference keeps the reference width's threshold where
    // it holds only a few counts (kNormalCountsPerWidth).
    std::vector<double> &below = ws.below;
    below.resize(static_cast<size_t>(len) + 1);
    below[0] = 0;
    for (int i = 0; i < len; ++i)
        below[i + 1] = below[i] + counts[i];
    auto thresholdAt = [&](double w, int at) {
        const double allowance = trialAllowance(w);
        if (allowance >= 0)
            return options.sensitivity + allowance;
        const int reach = static_cast<int>(std::ceil(w));
        const int lo = std::max(0, at - reach), hi = std::min(len, at + reach + 1);
        const double perWidth = (below[hi] - below[lo]) * w / (hi - lo);
        return perWidth >= kNormalCountsPerWidth ? options.sensitivity + allowance
                                                 : options.sensitivity;
    };

    // Local maxima of the significance within half a width.
    for (int i = 1; i + 1 < len; ++i) {
        if (best[i] < options.sensitivity + trialAllowance(width[i]) || best[i] <= 0 ||
            best[i] < thresholdAt(width[i], i))
            continue;
        const int reach = std::max(1, static_cast<int>(width[i] / 2));
        bool isMax = true;
        for (int j = std::max(0, i - reach); j <= std::min(len - 1, i + reach) && isMax; ++j)
            if (best[j] > best[i] || (best[j] == best[i] && j < i))
                isMax = false;
        if (!isMax)
            continue;
        // The peak at the width found best there, at the best channel
        // around i when that width was filtered at a stride. A peak stands
        // above the continuum on both sides, where a step of the continuum
        // (a Compton edge), which the wide widths answer with a high
        // significance where many counts lie, gives one half of the filtered
        // value only (halvesAt); the ladder's narrower widths, down to a
        // quarter, may still show a peak there that the step outshone (a
        // line on the edge, one of a doublet).
        FoundPeak p;
        int at = i;
        double atValue = 0;
        const Kernel *kp = nullptr;
        for (double w = width[i]; !kp && w >= 0.25 * width[i] && w >= 1.5; w /= 2) {
            if (calibrated && w != width[i])
                break;
            const Kernel &k = kernelOf(w);
            const int stride = calibrated ? 1 : ladderStep(w);
            double sig = -1, f = 0;
            int j0 = i;
            if (w == width[i] && stride == 1) {
                sig = best[i];
                f = value[i];
            } else {
                for (int j = std::max(0, i - stride + 1); j < std::min(len, i + stride); ++j) {
                    double fj, sj;
                    if (filterAt(counts, filter.variances(), k, j, fj, sj) && sj > sig) {
                        sig = sj;
                        f = fj;
                        j0 = j;
                    }
                }
            }
            if (w != width[i] && sig < thresholdAt(w, j0))
                continue;
            double smaller, larger, smallerSig;
            if (!halvesAt(counts, filter.variances(), k, j0, smaller, larger, smallerSig) ||
                (smaller < kLeastHalfShare * larger && smallerSig < kLeastHalfSignificance))
                continue;
            kp = &k;
            at = j0;
            atValue = f;
            p.significance = sig;
            p.fwhm = w;
        }
        if (!kp)
            continue;
        const Kernel &k = *kp;
        // Parabola through the filtered values around the maximum.
        double c = at + 0.5;
        double fl, fr, s;
        if (filterAt(counts, filter.variances(), k, at - 1, fl, s) &&
            filterAt(counts, filter.variances(), k, at + 1, fr, s)) {
            const double den = fl - 2 * atValue + fr;
            if (den < 0)
                c += std::clamp(0.5 * (fl - fr) / den, -0.5, 0.5);
        }
        if (options.refine) {
            // A fit that moved far, or whose width lies beyond the ladder's
            // neighbouring widths (a spike of one channel, a swell over the
            // window), found something else than this peak. A width found
            // wider than the peak (its window reaching over a Compton edge
            // or a neighbour) is fitted again over the window of half the
            // width, down to a quarter.
            for (double w = p.fwhm; w >= 0.25 * p.fwhm && w >= 1.5; w /= 2) {
                FitStart start{.centroid = c, .sigma = w / 2.355};
                const int half = static_cast<int>(std::ceil(1.5 * w)) + 2;
                const FitResult fit = fitPeak(counts, at - half, at + half, Model::Gauss, start);
                const double fitted = 2.355 * fit.sigma;
                if (fit.ok && std::fabs(fit.centroid - c) < w / 2 && fitted > 0.3 * w &&
                    fitted < 3 * w) {
                    c = fit.centroid;
                    p.fwhm = fitted;
                    break;
                }
            }
        }
        p.centroid = c;
        peaks.push_back(p);
    }

    // The peaks in channel order. A width filtered at a stride finds its
    // peak at the stride's position and places it on the best channel
    // around, and the fit moves it again: the order of the positions is not
    // that of the centroids.
    std::sort(peaks.begin(), peaks.end(),
              [](const FoundPeak &a, const FoundPeak &b) { return a.centroid < b.centroid; });
    // A peak is a part of a more significant one when it lies within half a
    // channel of it (the same peak found twice), or within its half width
    // while no wider than a quarter of it and at most half as significant:
    // the noise on the top or flank of a strong wide line that a narrow
    // width answers between the wide width's positions. Kept, such marks
    // cut the line's own marker down to the channels beside them. Lines of
    // a doublet, or one on the flank of a wide continuum feature, are about
    // as significant as their neighbour or wider, and stay. The peaks are
    // taken from the most significant down; each is kept unless it is a part
    // of one kept before.
    {
        std::vector<size_t> order(peaks.size());
        for (size_t n = 0; n < order.size(); ++n)
            order[n] = n;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return peaks[a].significance > peaks[b].significance;
        });
        double widest = 0;
        for (const FoundPeak &p : peaks)
            widest = std::max(widest, p.fwhm);
        const double reach = std::max(0.5, 0.5 * widest);
        std::vector<char> kept(peaks.size(), 0);
        auto partOf = [&](size_t strong, size_t weak) {
            const FoundPeak &s = peaks[strong], &w = peaks[weak];
            const double apart = std::fabs(s.centroid - w.centroid);
            return kept[strong] &&
                   (apart < 0.5 || (apart < 0.5 * s.fwhm && w.fwhm <= 0.25 * s.fwhm &&
                                    w.significance <= 0.5 * s.significance));
        };
        for (const size_t n : order) {
            bool part = false;
            for (size_t m = n; !part && m-- > 0 && peaks[n].centroid - peaks[m].centroid < reach;)
                part = partOf(m, n);
            for (size_t m = n + 1;
                 !part && m < peaks.size() && peaks[m].centroid - peaks[n].centroid < reach; ++m)
                part = partOf(m, n);
            kept[n] = !part;
        }
        size_t count = 0;
        for (size_t n = 0; n < peaks.size(); ++n)
            if (kept[n])
                peaks[count++] = peaks[n];
        peaks.resize(count);
    }

    // Marker regions: one width on each side, kept apart from the neighbours.
    for (size_t n = 0; n < peaks.size(); ++n) {
        FoundPeak &p = peaks[n];
        double lo = p.centroid - p.fwhm, hi = p.centroid + p.fwhm;
        if (n > 0)
            lo = std::max(lo, 0.5 * (peaks[n - 1].centroid + p.centroid));
        if (n + 1 < peaks.size())
            hi = std::min(hi, 0.5 * (peaks[n + 1].centroid + p.centroid));
        p.left = std::clamp(static_cast<int>(std::floor(lo)), 0, len - 1);
        p.right = std::clamp(static_cast<int>(std::floor(hi)), 0, len - 1);
        if (p.right <= p.left)
            p.right = std::min(p.left + 1, len - 1);
    }
    return peaks;
}

} // namespace qfit
