// Fits of one peak on a linear background, and the 80-bit values of the
// Pearson parameter block.
//
// Channel i covers the positions i to i + 1, and each curve gives a channel
// its content over that range: fitted centroids are on the same axis as the
// core library's integration centroid.
//
// The fit is the Poisson maximum-likelihood one. A chi-square that weights
// each channel by its own count (1 / max(n, 1)) pulls the curve towards the
// channels that happen to be low: at a few counts per channel it leaves the
// background low by a count or more and a weak peak narrow and short of its
// area. Weighting by the model's own variance instead, and fitting again
// with the weights of the curve found until it no longer moves, solves the
// likelihood equations of Poisson counts: the estimates are unbiased to the
// order the likelihood allows, and the covariance is the inverse of the
// Fisher information.
#include "outside/qumafit/qumafit.h"

#include "base/fitting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qfit {

double pearsonArea(double h, double a, double m)
{
    if (!(m > 0.5) || !(a > 0))
        return 0.0;
    const double k = std::pow(2.0, 1.0 / m) - 1.0;
    return h * a * std::sqrt(M_PI) * std::exp(std::lgamma(m - 0.5) - std::lgamma(m)) / std::sqrt(k);
}

namespace {

// p = H, c, s, b0, b1 with the background on x - origin. The peak's value
// is its content over the channel x - 0.5 .. x + 0.5, not its density at
// x: a density fitted to channel contents comes out wider by the channel
// width (sigma^2 + 1/12), which matters for peaks a few channels wide.
//
// The window's channels are consecutive, so the upper edge of one channel is
// the lower edge of the next: n channels have n + 1 edges, and the tail
// integral and the Gaussian are worked out once per edge. Both depend on the
// centroid and sigma alone; they are kept for the next call with the same
// two, which is the rule: a trial step that is taken is evaluated once more
// with its derivatives, and steps that change only the height or the
// background keep them too.
class GaussCurve {
public:
    explicit GaussCurve(double origin) : origin_(origin) {}

    void operator()(std::span<const double> x, std::span<const double> p, std::span<double> values,
                    std::span<double> jacobian)
    {
        const double H = p[0], c = p[1], s = p[2];
        const size_t n = x.size();
        if (!(c == c_ && s == s_) || u_.size() != n + 1) {
            c_ = c;
            s_ = s;
            hasGauss_ = false;
            u_.resize(n + 1);
            tail_.resize(n + 1);
            gauss_.resize(n + 1);
            // Loops without jumps, so that the quotients are taken in
            // vectors before the calls.
            u_[0] = (x[0] - 0.5 - c) / s;
            for (size_t k = 1; k <= n; ++k)
                u_[k] = (x[k - 1] + 0.5 - c) / s;
            for (size_t k = 0; k <= n; ++k)
                tail_[k] = -u_[k] / M_SQRT2;
            for (size_t k = 0; k <= n; ++k)
                tail_[k] = std::erfc(tail_[k]);
        }
        const double root2pi = std::sqrt(2 * M_PI);
        for (size_t i = 0; i < n; ++i) {
            const double content = 0.5 * (tail_[i + 1] - tail_[i]);
            values[i] = H * s * root2pi * content + p[3] + p[4] * (x[i] - origin_);
        }
        if (jacobian.empty())
            return;
        if (!hasGauss_) {
            for (size_t k = 0; k <= n; ++k)
                gauss_[k] = std::exp(-0.5 * u_[k] * u_[k]);
            hasGauss_ = true;
        }
        for (size_t i = 0; i < n; ++i) {
            const double content = 0.5 * (tail_[i + 1] - tail_[i]);
            const double a = u_[i], b = u_[i + 1];
            const double ea = gauss_[i], eb = gauss_[i + 1];
            double *d = jacobian.data() + i * p.size();
            d[0] = s * root2pi * content;
            d[1] = H * (ea - eb);
            d[2] = H * (root2pi * content + a * ea - b * eb);
            d[3] = 1;
            d[4] = x[i] - origin_;
        }
    }

private:
    double origin_;
    double c_ = std::nan(""), s_ = std::nan(""); // of the edges kept
    bool hasGauss_ = false;
    std::vector<double> u_;     // edges in units of sigma from the centroid
    std::vector<double> tail_;  // erfc(-u / sqrt 2)
    std::vector<double> gauss_; // exp(-u^2 / 2), when hasGauss_
};

// p = H, c, a, m, b0, b1: H / (1 + u^2 (2^(1/m) - 1))^m, u = (x - c) / a,
// at one position x; d (when not empty) receives the derivatives.
double pearsonDensity(double x, std::span<const double> p, std::span<double> d)
{
    const double H = p[0], c = p[1], a = p[2], m = p[3];
    const double u = (x - c) / a;
    const double two = std::pow(2.0, 1.0 / m);
    const double k = two - 1.0;
    const double q = 1.0 + u * u * k;
    const double f = H * std::pow(q, -m);
    if (d.empty())
        return f;
    const double g = f / q; // H q^(-m-1)
    d[0] = std::pow(q, -m);
    d[1] = 2 * m * k * u * g / a;
    d[2] = 2 * m * k * u * u * g / a;
    const double dk = -two * std::log(2.0) / (m * m);
    d[3] = f * (-std::log(q) - m * u * u * dk / q);
    return f;
}

// The Pearson VII curve's content over each channel x - 0.5 .. x + 0.5 (the
// mean of the density over the channel by a five-point Gauss-Legendre rule,
// exact to well below the counting errors for curves a channel wide or more),
// plus the background b0 + b1 (x - origin).
class PearsonCurve {
public:
    explicit PearsonCurve(double origin) : origin_(origin) {}

    void operator()(std::span<const double> x, std::span<const double> p, std::span<double> values,
                    std::span<double> jacobian) const
    {
        // Nodes on -1/2 .. 1/2 and weights summing to 1.
        static constexpr double kNode[5] = {-0.4530899229693320, -0.2692346550528415, 0.0,
                                            0.2692346550528415, 0.4530899229693320};
        static constexpr double kWeight[5] = {0.1184634425280945, 0.2393143352496832,
                                              0.2844444444444444, 0.2393143352496832,
                                              0.1184634425280945};
        const size_t np = p.size();
        double d[4];
        for (size_t i = 0; i < x.size(); ++i) {
            const bool withDerivatives = !jacobian.empty();
            double *row = withDerivatives ? jacobian.data() + i * np : nullptr;
            if (row)
                std::fill(row, row + 4, 0.0);
            double content = 0;
            for (int j = 0; j < 5; ++j) {
                const double at = x[i] + kNode[j];
                content += kWeight[j] * pearsonDensity(at, p, withDerivatives ? std::span<double>(d, 4)
                                                                              : std::span<double>{});
                if (row)
                    for (int k = 0; k < 4; ++k)
                        row[k] += kWeight[j] * d[k];
            }
            values[i] = content + p[4] + p[5] * (x[i] - origin_);
            if (row) {
                row[4] = 1;
                row[5] = x[i] - origin_;
            }
        }
    }

private:
    double origin_;
};

// The least variance a channel's expected count is given in the weights: a
// curve that falls to nothing in a channel must not give it infinite weight.
constexpr double kLeastVariance = 1e-2;

} // namespace

FitResult fitPeak(std::span<const int32_t> counts, int left, int right, Model model,
                  const FitStart &start, std::span<const double> subtract)
{
    return fitPeak(counts, 0, left, right, model, start, subtract);
}

FitResult fitPeak(std::span<const int32_t> counts, int first, int left, int right, Model model,
                  const FitStart &start, std::span<const double> subtract)
{
    FitResult r;
    const int end = first + static_cast<int>(counts.size()); // past the last channel held
    if (left > right)
        std::swap(left, right);
    left = std::max(left, 0);
    right = std::min(right, end - 1);
    if (left < first)
        return r;
    const int n = right - left + 1;
    const int params = model == Model::Gauss ? 5 : 6;
    if (n < params + 2)
        return r;

    std::vector<double> x(n), y(n), sig(n);
    double gross = 0;
    for (int i = 0; i < n; ++i) {
        const int ch = left + i;
        const size_t k = static_cast<size_t>(ch - first);
        const double sub = subtract.size() > k ? subtract[k] : 0.0;
        x[i] = ch + 0.5;
        y[i] = counts[k] - sub;
        sig[i] = std::sqrt(std::max(counts[k] + std::fabs(sub), 1.0));
        gross += counts[k];
    }
    r.totalArea = gross;

    // Start values: background through the means of three channels at each
    // end, height over it at the start centroid.
    const int e = std::min(3, n / 4);
    double lm = 0, rm = 0;
    for (int i = 0; i < e; ++i) {
        lm += y[i] / e;
        rm += y[n - 1 - i] / e;
    }
    const double origin = left;
    const double xl = x[(e - 1) / 2], xr = x[n - 1 - (e - 1) / 2];
    const double b1 = (rm - lm) / (xr - xl);
    const double b0 = lm - b1 * (xl - origin);
    double c = start.centroid;
    if (!(c >= left && c <= right + 1)) {
        int best = 0;
        for (int i = 1; i < n; ++i)
            if (y[i] - (b0 + b1 * (x[i] - origin)) > y[best] - (b0 + b1 * (x[best] - origin)))
                best = i;
        c = x[best];
    }
    const double s = start.sigma > 0 ? start.sigma : n / 6.0;
    const int ci = std::clamp(static_cast<int>(c - left), 0, n - 1);
    const double h = std::max(y[ci] - (b0 + b1 * (x[ci] - origin)), 1.0);

    std::vector<double> p;
    base::NonLinearBatchModel f;
    std::function<bool(std::span<const double>)> accept;
    const double lo = left, hi = right + 1.0;
    if (model == Model::Gauss) {
        p = {h, c, s, b0, b1};
        f = GaussCurve(origin);
        accept = [lo, hi](std::span<const double> pp) {
            return pp[0] > 0 && pp[2] > 0.05 && pp[1] >= lo && pp[1] <= hi;
        };
    } else {
        const double m = std::clamp(start.shape > 0 ? start.shape : 5.0, 0.6, 50.0);
        p = {h, c, s * 1.1774, m, b0, b1};
        f = PearsonCurve(origin);
        accept = [lo, hi](std::span<const double> pp) {
            return pp[0] > 0 && pp[2] > 0.05 && pp[3] > 0.55 && pp[3] < 200 && pp[1] >= lo &&
                   pp[1] <= hi;
        };
    }
    base::NonLinearOptions opt;
    opt.maxIterations = 200;
    // The first fit weights the channels by their counts, which needs no
    // curve (when it fails, the start curve gives the first weights); each
    // further one by the variance of the curve found before, until the
    // parameters move by less than a thousandth of their errors.
    const std::vector<double> startValues = p;
    base::NonLinearResult fit = base::fitNonLinear(x, y, sig, p, f, opt, {}, accept);
    if (!fit.ok || !accept(p)) {
        p = startValues;
        fit.ok = false;
    }
    std::vector<double> curve(n), before;
    constexpr int kReweightings = 30;
    for (int round = 0; round < kReweightings; ++round) {
        f(x, p, curve, {});
        for (int i = 0; i < n; ++i) {
            const int ch = left + i;
            const double sub = subtract.size() > static_cast<size_t>(ch) ? subtract[ch] : 0.0;
            // The counts' expected value is the curve plus what was taken off.
            sig[i] = std::sqrt(std::max(curve[i] + sub, kLeastVariance) + std::fabs(sub));
        }
        before = p;
        base::NonLinearResult next = base::fitNonLinear(x, y, sig, p, f, opt, {}, accept);
        if (!next.ok || !accept(p)) {
            p = before; // keep the last curve that fitted
            break;
        }
        fit = std::move(next);
        bool settled = true;
        for (int k = 0; k < params; ++k)
            settled = settled && std::fabs(p[k] - before[k]) <=
                                     1e-3 * std::sqrt(std::max(fit.covariance[k][k], 0.0)) + 1e-12;
        if (settled)
            break;
    }
    if (!fit.ok || !accept(p))
        return r;
    for (double v : p)
        if (!std::isfinite(v))
            return r;
    r.height = p[0];
    r.centroid = p[1];
    if (model == Model::Gauss) {
        r.sigma = p[2];
        r.shape = start.shape;
        r.peakArea = p[0] * p[2] * std::sqrt(2 * M_PI);
        r.background1 = p[4];
        r.background0 = p[3] - p[4] * origin;
    } else {
        r.hwhm = p[2];
        r.sigma = 2 * p[2] / 2.355;
        r.shape = p[3];
        r.peakArea = pearsonArea(p[0], p[2], p[3]);
        r.background1 = p[5];
        r.background0 = p[4] - p[5] * origin;
    }
    r.chiSquarePerDof = fit.chiSquare / std::max(1, n - params);
    // Uncertainties through the covariance: the area's from its gradient in
    // the parameters (height, width and, for Pearson, the exponent).
    const auto cov = [&](int i, int j) { return fit.covariance[i][j]; };
    std::vector<double> gradient(params, 0.0);
    if (model == Model::Gauss) {
        gradient[0] = r.peakArea / p[0];
        gradient[2] = r.peakArea / p[2];
        r.sigmaError = std::sqrt(std::max(cov(2, 2), 0.0));
    } else {
        gradient[0] = r.peakArea / p[0];
        gradient[2] = r.peakArea / p[2];
        const double dm = 1e-6 * p[3];
        gradient[3] =
            (pearsonArea(p[0], p[2], p[3] + dm) - pearsonArea(p[0], p[2], p[3] - dm)) / (2 * dm);
        r.sigmaError = 2 / 2.355 * std::sqrt(std::max(cov(2, 2), 0.0));
    }
    double areaVariance = 0;
    for (int i = 0; i < params; ++i)
        for (int j = 0; j < params; ++j)
            areaVariance += gradient[i] * cov(i, j) * gradient[j];
    r.peakAreaError = std::sqrt(std::max(areaVariance, 0.0));
    r.centroidError = std::sqrt(std::max(cov(1, 1), 0.0));
    // A usable fit has a height above its own standard error.
    const double heightError = std::sqrt(std::max(fit.covariance[0][0], 0.0));
    r.ok = std::isfinite(r.peakArea) && r.peakArea > 0 && p[0] > heightError;
    return r;
}

void toExtended(double value, unsigned char *ten)
{
    std::memset(ten, 0, 10);
    uint16_t se = std::signbit(value) ? 0x8000 : 0;
    uint64_t mant = 0;
    if (std::isnan(value)) {
        se |= 0x7FFF;
        mant = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        se |= 0x7FFF;
        mant = 0x8000000000000000ull;
    } else if (value != 0) {
        int e = 0;
        const double f = std::frexp(std::fabs(value), &e); // 0.5 <= f < 1
        mant = static_cast<uint64_t>(std::ldexp(f, 64));
        se |= static_cast<uint16_t>(e - 1 + 16383);
    }
    for (int i = 0; i < 8; ++i)
        ten[i] = static_cast<unsigned char>(mant >> (8 * i));
    ten[8] = static_cast<unsigned char>(se & 0xFF);
    ten[9] = static_cast<unsigned char>(se >> 8);
}

double fromExtended(const unsigned char *ten)
{
    uint64_t mant = 0;
    for (int i = 0; i < 8; ++i)
        mant |= static_cast<uint64_t>(ten[i]) << (8 * i);
    const uint16_t se = static_cast<uint16_t>(ten[8] | (ten[9] << 8));
    const bool negative = se & 0x8000;
    const int exp = se & 0x7FFF;
    double v;
    if (exp == 0x7FFF)
        v = (mant << 1) ? std::nan("") : HUGE_VAL;
    else if (mant == 0)
        v = 0.0;
    else
        v = std::ldexp(static_cast<double>(mant), (exp == 0 ? 1 : exp) - 16383 - 63);
    return negative ? -v : v;
}

PearsonBlock pearsonBlock(const FitResult &fit)
{
    PearsonBlock b{};
    const double values[5] = {fit.height, fit.centroid, fit.hwhm, fit.shape, fit.peakArea};
    for (int i = 0; i < 5; ++i)
        toExtended(values[i], b.data() + 10 * i);
    return b;
}

} // namespace qfit
