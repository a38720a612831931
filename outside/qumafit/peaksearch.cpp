// Peak search by a zero-area filter: the counts are correlated with the
// negative second derivative of a Gaussian of the peak width, which answers 0
// to a constant or straight background and a positive value to a peak. The
// filtered value over its standard deviation (from the counts, as Poisson
// variances) is the significance of a peak at that channel.
#include "outside/qumafit/qumafit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qfit {

namespace {

struct Kernel {
    int half = 0;
    std::vector<double> w; // w[j + half]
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
    for (double &v : k.w)
        v -= mean;
    return k;
}

// Filtered value and its significance at channel i.
bool filterAt(std::span<const int32_t> c, const Kernel &k, int i, double &value, double &sig)
{
    const int len = static_cast<int>(c.size());
    if (i - k.half < 0 || i + k.half >= len)
        return false;
    double f = 0, v = 0;
    for (int j = -k.half; j <= k.half; ++j) {
        const double y = c[i + j];
        const double w = k.w[j + k.half];
        f += w * y;
        v += w * w * std::max(y, 1.0);
    }
    value = f;
    sig = f / std::sqrt(v);
    return true;
}

typedef double Doubles __attribute__((vector_size(16)));
constexpr int kLanes = 2;
constexpr int kBlock = 4 * kLanes; // positions filtered together

// The zero-area filter of one width at every step-th channel, for all
// widths of the ladder from the same buffers (kept with the search's
// workspace). The counts are taken apart by their channel modulo the step:
// row r holds the channels r, r + step, r + 2 step, ..., so that the channel
// i + j seen by the filter at i = k step is entry k + q of row r
// (j = q step + r). Positions k are filtered kBlock at a time in vectors of
// kLanes; each lane adds the same products in the same order as filterAt, so
// the values are the same.
class LadderFilter {
public:
    LadderFilter() = default;

    void prepare(std::span<const int32_t> counts)
    {
        counts_ = counts;
        const size_t len = counts.size();
        f_.resize(len);
        v_.resize(len);
    }

    // Filters at positions 0, step, 2 step, ... whose window lies inside the
    // spectrum; calls found(i, value, significance) for each.
    template <class Found>
    void run(const Kernel &k, int step, Found &&found)
    {
        const int len = static_cast<int>(counts_.size());
        const int rowLen = (len + step - 1) / step;
        if (y_.size() < static_cast<size_t>(rowLen) * step) {
            y_.resize(static_cast<size_t>(rowLen) * step);
            floor_.resize(y_.size());
        }
        for (int r = 0; r < step; ++r) {
            double *y = y_.data() + static_cast<size_t>(r) * rowLen;
            double *m = floor_.data() + static_cast<size_t>(r) * rowLen;
            for (int at = 0, ch = r; at < rowLen; ++at, ch += step) {
                const double c = ch < len ? counts_[ch] : 0.0;
                y[at] = c;
                m[at] = std::max(c, 1.0);
            }
        }
        const int taps = 2 * k.half + 1;
        offsets_.resize(taps);
        w2_.resize(taps);
        for (int j = -k.half; j <= k.half; ++j) {
            const int q = j >= 0 ? j / step : -((-j + step - 1) / step);
            const int r = j - q * step;
            offsets_[j + k.half] = r * rowLen + q;
            const double w = k.w[j + k.half];
            w2_[j + k.half] = w * w;
        }
        // Positions whose window lies inside: k.half <= i, i + k.half < len.
        const int first = (k.half + step - 1) / step;
        const int last = (len - 1 - k.half) / step;
        if (last < first)
            return;
        int at = first;
        for (; at + kBlock <= last + 1; at += kBlock) {
            Doubles f[4]{}, v[4]{};
            for (int t = 0; t < taps; ++t) {
                const double *y = y_.data() + offsets_[t] + at;
                const double *m = floor_.data() + offsets_[t] + at;
                const double w = k.w[t], w2 = w2_[t];
                for (int b = 0; b < 4; ++b) {
                    Doubles yb, mb;
                    std::memcpy(&yb, y + b * kLanes, sizeof yb);
                    std::memcpy(&mb, m + b * kLanes, sizeof mb);
                    f[b] += w * yb;
                    v[b] += w2 * mb;
                }
            }
            std::memcpy(f_.data() + at, f, sizeof f);
            std::memcpy(v_.data() + at, v, sizeof v);
        }
        for (; at <= last; ++at) {
            double f = 0, v = 0;
            for (int t = 0; t < taps; ++t) {
                f += k.w[t] * y_[offsets_[t] + at];
                v += w2_[t] * floor_[offsets_[t] + at];
            }
            f_[at] = f;
            v_[at] = v;
        }
        for (int q = first; q <= last; ++q)
            found(q * step, f_[q], f_[q] / std::sqrt(v_[q]));
    }

private:
    std::span<const int32_t> counts_;
    std::vector<double> y_, floor_; // counts and max(count, 1), by rows
    std::vector<double> f_, v_;     // filtered value and variance by position
    std::vector<int> offsets_;      // of each tap in the rows
    std::vector<double> w2_;        // squared weights
};

// The buffers of a search. Fresh buffers of this size come from the system
// as new pages, which it clears on first touch at a cost above that of the
// search itself: each thread keeps its buffers for the next search, unless
// the spectrum is too long to keep them around.
struct Workspace {
    std::vector<double> best, width, value;
    std::vector<int> stride;
    LadderFilter filter;
};
constexpr int kKeptChannels = 65536;

} // namespace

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
    // Channels between two filter positions of a wide width (0 = every
    // channel was filtered at the width that found it).
    std::vector<int> &stride = ws.stride;
    stride.assign(len, 0);
    auto consider = [&](int i, double fwhm, const Kernel &k, int step) {
        double f, s;
        if (filterAt(counts, k, i, f, s) && s > best[i]) {
            best[i] = s;
            width[i] = fwhm;
            value[i] = f;
            stride[i] = step;
        }
    };
    const bool calibrated = options.fwhmAt && options.fwhmAt(len / 2.0) > 0;
    if (calibrated) {
        // The width of the calibration at each channel, in steps of 5 %.
        double current = -1;
        Kernel k;
        for (int i = 0; i < len; ++i) {
            const double w = std::max(options.fwhmAt(i + 0.5), 1.0);
            if (current < 0 || std::fabs(w - current) > 0.05 * current) {
                current = w;
                k = makeKernel(w);
            }
            consider(i, current, k, 0);
        }
    } else {
        // Widths from 1.5 channels up to a twelfth of the spectrum, at most
        // 512 channels (wider lines are not resolved peaks any more), each
        // twice the one before. A width of w is filtered every w/4 channels
        // (its response changes little over that distance); the peaks it
        // finds are placed on the best channel around them below.
        LadderFilter &filter = ws.filter;
        filter.prepare(counts);
        for (double w = 1.5; w <= std::clamp(len / 12.0, 2.0, 512.0); w *= 2) {
            const Kernel k = makeKernel(w);
            const int step = std::max(1, static_cast<int>(w / 4));
            filter.run(k, step, [&](int i, double f, double s) {
                if (s > best[i]) {
                    best[i] = s;
                    width[i] = w;
                    value[i] = f;
                    stride[i] = step > 1 ? step : 0;
                }
            });
        }
    }

    // Local maxima of the significance within half a width.
    for (int i = 1; i + 1 < len; ++i) {
        if (best[i] < options.sensitivity || best[i] <= 0)
            continue;
        const int reach = std::max(1, static_cast<int>(width[i] / 2));
        bool isMax = true;
        for (int j = std::max(0, i - reach); j <= std::min(len - 1, i + reach) && isMax; ++j)
            if (best[j] > best[i] || (best[j] == best[i] && j < i))
                isMax = false;
        if (!isMax)
            continue;
        FoundPeak p;
        p.significance = best[i];
        p.fwhm = width[i];
        const Kernel k = makeKernel(width[i]);
        // A peak of a width filtered at a stride: the best channel around it.
        int at = i;
        double atValue = value[i];
        if (stride[i] > 1) {
            for (int j = std::max(0, i - stride[i] + 1); j < std::min(len, i + stride[i]); ++j) {
                double f, s;
                if (filterAt(counts, k, j, f, s) && s > p.significance) {
                    p.significance = s;
                    at = j;
                    atValue = f;
                }
            }
        }
        // Parabola through the filtered values around the maximum.
        double c = at + 0.5;
        double fl, fr, s;
        if (filterAt(counts, k, at - 1, fl, s) && filterAt(counts, k, at + 1, fr, s)) {
            const double den = fl - 2 * atValue + fr;
            if (den < 0)
                c += std::clamp(0.5 * (fl - fr) / den, -0.5, 0.5);
        }
        if (options.refine) {
            FitStart start{.centroid = c, .sigma = p.fwhm / 2.355};
            const int half = static_cast<int>(std::ceil(1.5 * p.fwhm)) + 2;
            const FitResult fit = fitPeak(counts, at - half, at + half, Model::Gauss, start);
            if (fit.ok && std::fabs(fit.centroid - c) < p.fwhm / 2) {
                c = fit.centroid;
                p.fwhm = 2.355 * fit.sigma;
            }
        }
        p.centroid = c;
        if (!peaks.empty() && std::fabs(peaks.back().centroid - c) < 0.5)
            continue;
        peaks.push_back(p);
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
