#include "driver/autosetup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/records.h"
#include "driver/swiregs.h"

namespace drv {

namespace {

bool inside(std::span<const int32_t> t, int64_t first, int64_t count)
{
    return first >= 0 && count >= 0 && first + count <= static_cast<int64_t>(t.size());
}

} // namespace

double oneExpRatio(std::span<const int32_t> trace, int64_t a, int64_t i, double c,
                   int64_t *ratioOut)
{
    if (a == 0)
        a = 1;
    double f = 1;
    if (a > 0 && inside(trace, i, 2 * a)) {
        double s1 = 0, s2 = 0;
        for (int64_t k = i; k < i + a; ++k)
            s1 += trace[static_cast<size_t>(k)] - c;
        for (int64_t k = i + a; k < i + 2 * a; ++k)
            s2 += trace[static_cast<size_t>(k)] - c;
        // Windows of opposite sign hold no decay (the root would not exist).
        if (std::fabs(s2) < std::fabs(s1) && std::fabs(s2) > 1 && s2 / s1 > 0)
            f = std::pow(s2 / s1, 1.0 / static_cast<double>(a));
    }
    if (ratioOut)
        *ratioOut = static_cast<int64_t>(std::floor(f * 1000));
    return 1 - f;
}

double slidingKFromTrace(std::span<const int32_t> trace, int64_t n, int64_t i, double c,
                         int64_t *ratioOut)
{
    const double k0 = oneExpRatio(trace, n, i, c, ratioOut);
    if (k0 == 0 || n <= 0)
        return 0;
    double sum = 0;
    for (int64_t j = 0; j < n; ++j) {
        const double kj = oneExpRatio(trace, n, i + j, c, ratioOut);
        if (kj == 0 || std::fabs(k0 - kj) > 0.0005)
            return 0;
        sum += kj;
    }
    return sum / static_cast<double>(n);
}

TwoExp twoExpFit(std::span<const int32_t> t, int64_t a, int64_t i)
{
    TwoExp r;
    if (a <= 0 || !inside(t, i - 3 * a, 7 * a))
        return r;
    double l = 0, h = 0, g = 0, f = 0;
    for (int64_t k = 0; k < a; ++k) {
        const double m = t[static_cast<size_t>(i + k - 3 * a)];
        l += t[static_cast<size_t>(i + k)] - m;
        h += t[static_cast<size_t>(i + k + 3 * a)] - m;
        g += t[static_cast<size_t>(i + k + 2 * a)] - m;
        f += t[static_cast<size_t>(i + k + a)] - m;
    }
    const double B = l * h - f * g, A = f * f - l * g, C = g * g - h * f;
    const double D = B * B - 4 * A * C;
    if (D < 0 || std::fabs(A) < 1)
        return r;
    const double x1 = -(B + std::sqrt(D)) / (2 * A);
    if (x1 < 0)
        return r;
    r.r1 = std::pow(x1, 1.0 / static_cast<double>(a));
    const double x2 = -(B - std::sqrt(D)) / (2 * A);
    if (x2 < 0)
        return r;
    r.r2 = std::pow(x2, 1.0 / static_cast<double>(a));
    r.ok = true;
    return r;
}

void fitTwoDecays(std::span<const int32_t> trace, int64_t n, int64_t s, int64_t &k1, int64_t &k2)
{
    k1 = k2 = 0;
    // A step that does not fit seven times into the trace fits nowhere.
    if (n <= 0 || n > static_cast<int64_t>(trace.size()) / 7)
        return;
    double sum1 = 0, sum2 = 0;
    for (int64_t i = s; i < s + n; ++i) {
        TwoExp f = twoExpFit(trace, n, i);
        sum1 += f.r1;
        sum2 += f.r2;
    }
    const double m = n > 0 ? static_cast<double>(n) : 1;
    k1 = static_cast<int64_t>((1 - sum1 / m) * 1e6);
    k2 = static_cast<int64_t>((1 - sum2 / m) * 1e6);
}

TwoK fitTwoDecaysStable(std::span<const int32_t> trace, int64_t n, int64_t s)
{
    if (n <= 0 || n > static_cast<int64_t>(trace.size()) / 7)
        return {};
    const TwoExp ref = twoExpFit(trace, n, s + n / 2);
    double sum1 = 0, sum2 = 0;
    for (int64_t i = s; i < s + n; ++i) {
        const TwoExp f = twoExpFit(trace, n, i);
        if (std::fabs(f.r1 - ref.r1) > 0.0009 || std::fabs(f.r2 - ref.r2) > 0.0009)
            return {};
        sum1 += f.r1;
        sum2 += f.r2;
    }
    const double m = static_cast<double>(n);
    return {1 - sum1 / m, 1 - sum2 / m};
}

int64_t poleZeroCode(double k)
{
    const double v = std::floor(k * 8388608.0);
    return std::isfinite(v) ? static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18)) : 0;
}

int baselinePercent(std::span<const int32_t> v, int64_t n)
{
    n = std::min<int64_t>(n, static_cast<int64_t>(v.size()));
    double sum = 0, weighted = 0;
    for (int64_t k = 0; k < n; ++k) {
        sum += v[static_cast<size_t>(k)];
        weighted += static_cast<double>(k) * v[static_cast<size_t>(k)];
    }
    const double z =
        sum == 0 || n <= 0 ? static_cast<double>(n) / 2 : weighted / (sum * static_cast<double>(n));
    const double p = (1 - z) * 100;
    if (!(p >= 20))
        return 20;
    return p > 100 ? 100 : static_cast<int>(p);
}

namespace {

// Integral of the step function v (v[k] on [k, k + 1)) over [lo, hi).
double stepIntegral(const std::vector<double> &v, double lo, double hi)
{
    const double n = static_cast<double>(v.size());
    lo = std::max(lo, 0.0);
    hi = std::min(hi, n);
    double sum = 0;
    for (int64_t k = static_cast<int64_t>(std::floor(lo)); k < hi; ++k) {
        const double from = std::max(lo, static_cast<double>(k)),
                     to = std::min(hi, static_cast<double>(k + 1));
        if (to > from)
            sum += v[static_cast<size_t>(k)] * (to - from);
    }
    return sum;
}

// 11-point smoothing of in into out (absolute values) for channels
// 6 ... n - 7, 0 elsewhere; all 0 below 15 channels.
void smooth(const std::vector<double> &in, std::vector<double> &out)
{
    static constexpr double kCoefficients[11] = {-36, 9, 44, 69, 84, 89, 84, 69, 44, 9, -36};
    const int64_t n = static_cast<int64_t>(in.size());
    std::fill(out.begin(), out.end(), 0.0);
    if (n < 15)
        return;
    for (int64_t k = 6; k <= n - 7; ++k) {
        double s = 0;
        for (int j = 0; j < 11; ++j)
            s += kCoefficients[j] * in[static_cast<size_t>(k - 5 + j)];
        out[static_cast<size_t>(k)] = std::fabs(s / 429);
    }
}

uint32_t countOf(double v)
{
    if (!(v > 0))
        return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

} // namespace

void filterSpectrum(DrvSpecRecord &s, int64_t ia, int64_t ib, int64_t ic, int64_t passes)
{
    const int64_t n = std::min<int64_t>({s.Length, 1024, s.countWords()});
    if (!s.Data || n <= 0)
        return;
    const size_t un = static_cast<size_t>(n);
    const double a = static_cast<double>(ia) / 1000, b = static_cast<double>(ib) / 1000,
                 c = static_cast<double>(ic) / 1000;
    std::vector<double> x(un), y(un, 0.0);
    for (size_t k = 0; k < un; ++k)
        x[k] = s.Data[k];
    for (int64_t i = 0; i < n; ++i) {
        const double lo = static_cast<double>(i * i) / 1024,
                     hi = static_cast<double>((i + 1) * (i + 1)) / 1024;
        y[static_cast<size_t>(i)] = hi < static_cast<double>(n) ? stepIntegral(x, lo, hi) : 0;
    }
    smooth(y, x);
    for (int64_t j = 0; j < passes; ++j) {
        const int64_t odd = j % 2;
        y[0] = x[0];
        if (n > 1)
            y[1] = x[1];
        for (int64_t k = odd + 1; k <= n - 2; ++k)
            y[static_cast<size_t>(k + 1)] = a * x[static_cast<size_t>(k)] -
                                            b * y[static_cast<size_t>(k)] -
                                            c * y[static_cast<size_t>(k - 1)];
        x[un - 1] = y[un - 1];
        if (n > 1)
            x[un - 2] = y[un - 2];
        for (int64_t k = n - odd - 2; k >= 1; --k)
            x[static_cast<size_t>(k - 1)] = a * y[static_cast<size_t>(k)] -
                                            b * x[static_cast<size_t>(k)] -
                                            c * x[static_cast<size_t>(k + 1)];
    }
    smooth(x, y);
    for (int64_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = stepIntegral(y, 32 * std::sqrt(static_cast<double>(i)),
                                                 32 * std::sqrt(static_cast<double>(i + 1)));
    for (size_t k = 0; k < un; ++k)
        s.Data[k] = countOf(x[k]);
}

std::span<const int32_t> traceOf(const DrvSpecRecord &s)
{
    if (!s.Data || s.Length <= 0)
        return {};
    const int64_t n = std::min<int64_t>(s.Length, s.countWords());
    return {reinterpret_cast<const int32_t *>(s.Data),
            static_cast<size_t>(std::max<int64_t>(n, 0))};
}

namespace {

DrvSpecRecord *ownSpectrum(Call &c)
{
    return c.port && c.port->Spectrum ? c.port->Spectrum : c.spec;
}

int64_t micro(double k) { return std::isfinite(k) ? static_cast<int64_t>(k * 1e6) : 0; }

} // namespace

// 115: BX, CX, DX and Data taken as numbers; the low byte of Data goes to
// the BufferSize byte.
void fnFilterSpectrum(Call &c)
{
    if (DrvSpecRecord *s = ownSpectrum(c))
        filterSpectrum(*s, c.bx64(), c.cx64(), c.dx64(), c.data64());
    *c.r.BufferSize = static_cast<uint8_t>(c.data64());
}

// 124: two decays over BX positions from channel CX.
void fnFitTwoDecays(Call &c)
{
    int64_t k1 = 0, k2 = 0;
    if (DrvSpecRecord *s = ownSpectrum(c))
        fitTwoDecays(traceOf(*s), c.bx(), c.cx(), k1, k2);
    *c.r.Data = k1;
    *c.r.DX = k2;
}

void answerSlidingK(Call &c, double baseline)
{
    int64_t ratio = 1000;
    double k = 0;
    if (DrvSpecRecord *s = ownSpectrum(c))
        k = slidingKFromTrace(traceOf(*s), c.bx(), c.cx(), baseline, &ratio);
    *c.r.DX = micro(k);
    *c.r.Data = ratio;
}

// 125 for ports without a stored baseline value.
void fnSlidingK(Call &c) { answerSlidingK(c, 0); }

void fnNoSetup(Call &c)
{
    *c.r.CX = 0;
    *c.r.DX = 0;
}

} // namespace drv
