#include "driver/serial/autosetup.h"

#include <cmath>

namespace drv::serial {

namespace {

bool inside(std::span<const int32_t> t, int64_t first, int64_t count)
{
    return first >= 0 && count >= 0 && first + count <= static_cast<int64_t>(t.size());
}

} // namespace

double oneExpRatio(std::span<const int32_t> trace, int64_t a, int64_t i, double c, int64_t *ratioOut)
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
        if (std::fabs(s2) < std::fabs(s1) && std::fabs(s2) > 1)
            f = std::pow(s2 / s1, 1.0 / static_cast<double>(a));
    }
    if (ratioOut)
        *ratioOut = static_cast<int64_t>(std::floor(f * 1000));
    return 1 - f;
}

double slidingKFromTrace(std::span<const int32_t> trace, int64_t n, int64_t i, double c, int64_t *ratioOut)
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

int64_t poleZeroCode(double k)
{
    return static_cast<int64_t>(std::floor(k * 8388608.0));
}

} // namespace drv::serial
