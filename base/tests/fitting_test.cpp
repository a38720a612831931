#include "base/fitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(GaussJordan, InvertsAndSolvesWithPivoting)
{
    // The first element is 0, so solving needs a row exchange.
    base::Matrix a = {{0, 2, 1}, {1, 1, 1}, {2, 1, 3}};
    // The solution is x = (2, 1, 3).
    base::Matrix b = {{5}, {6}, {14}};
    const base::Matrix orig = a;
    ASSERT_TRUE(base::gaussJordan(a, 3, b, 1));
    EXPECT_NEAR(b[0][0], 2.0, 1e-12);
    EXPECT_NEAR(b[1][0], 1.0, 1e-12);
    EXPECT_NEAR(b[2][0], 3.0, 1e-12);
    // A became its inverse.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += orig[i][k] * a[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
}

TEST(GaussJordan, ReportsSingularAndBadInput)
{
    struct Case {
        const char *name;
        base::Matrix a;
        int n;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {.name = "dependent rows", .a = {{1, 2}, {2, 4}}, .n = 2},
        {.name = "zero matrix", .a = {{0, 0}, {0, 0}}, .n = 2},
        {.name = "NaN everywhere", .a = {{nan, nan}, {nan, nan}}, .n = 2},
        {.name = "matrix smaller than n", .a = {{1, 0}, {0, 1}}, .n = 3},
    };
    for (const auto &c : cases) {
        base::Matrix a = c.a;
        base::Matrix b = base::makeMatrix(2, 1);
        base::Singular why;
        EXPECT_FALSE(base::gaussJordan(a, c.n, b, 1, &why)) << c.name;
        EXPECT_NE(why.kind, base::Singular::None) << c.name;
    }
    base::Matrix a = {{1, 2}, {2, 4}};
    base::Matrix b = base::makeMatrix(2, 1);
    base::Singular why;
    base::gaussJordan(a, 2, b, 1, &why);
    EXPECT_EQ(why.kind, base::Singular::ZeroPivot);
    EXPECT_GE(why.index, 0);
}

TEST(FitPolynomial, ParabolaThroughThreePointsIsExact)
{
    const double x[] = {0, 1, 2};
    const double y[] = {1, 3, 7};
    const double sig[] = {1, 1, 1};
    double coeff[4] = {9, 9, 9, 9};
    ASSERT_TRUE(base::fitPolynomial(x, y, sig, coeff, 3, 3));
    EXPECT_NEAR(coeff[0], 1.0, 1e-12);
    EXPECT_NEAR(coeff[1], 1.0, 1e-12);
    EXPECT_NEAR(coeff[2], 1.0, 1e-12);
    EXPECT_EQ(coeff[3], 0.0); // NCoeff + 1 entries are cleared
}

TEST(FitPolynomial, SingularOrZeroSigmaLeavesZeros)
{
    const double x[] = {2, 2, 2};
    const double y[] = {1, 3, 7};
    const double one[] = {1, 1, 1};
    double coeff[4] = {9, 9, 9, 9};
    EXPECT_FALSE(base::fitPolynomial(x, y, one, coeff, 3, 3));
    for (double c : coeff)
        EXPECT_EQ(c, 0.0);

    const double x2[] = {0, 1, 2};
    const double zeroSig[] = {1, 0, 1};
    double coeff2[4] = {9, 9, 9, 9};
    EXPECT_FALSE(base::fitPolynomial(x2, y, zeroSig, coeff2, 3, 3));
    for (double c : coeff2)
        EXPECT_EQ(c, 0.0);
}

TEST(FitLinearModel, FixedCoefficientIsTakenOffAndWeightsCount)
{
    // y = 5 + 2x with a fixed at 5: only the slope is fitted.
    const double x[] = {0, 1, 2, 3};
    const double y[] = {5, 7, 9, 11};
    const double sig[] = {1, 1, 1, 1};
    double a[2] = {5, 0};
    const int ia[2] = {0, 1};
    ASSERT_TRUE(base::fitLinearModel(x, y, sig, 4, a, ia, 2, base::polynomialBasis));
    EXPECT_EQ(a[0], 5.0);
    EXPECT_NEAR(a[1], 2.0, 1e-12);

    // A straight line through three points, one of them far off but with a
    // huge sigma: the weighted fit follows the other two.
    const double x3[] = {0, 1, 2};
    const double y3[] = {0, 1, 100};
    const double s3[] = {1, 1, 1e6};
    double b[2] = {0, 0};
    const int ib[2] = {1, 1};
    ASSERT_TRUE(base::fitLinearModel(x3, y3, s3, 3, b, ib, 2, base::polynomialBasis));
    EXPECT_NEAR(b[0], 0.0, 1e-6);
    EXPECT_NEAR(b[1], 1.0, 1e-6);
}

// A Gaussian on a straight background, p = height, centre, sigma, b0, b1.
double gaussPoint(double x, std::span<const double> p, std::span<double> d)
{
    const double u = (x - p[1]) / p[2];
    const double g = std::exp(-0.5 * u * u);
    if (!d.empty()) {
        d[0] = g;
        d[1] = p[0] * g * u / p[2];
        d[2] = p[0] * g * u * u / p[2];
        d[3] = 1;
        d[4] = x;
    }
    return p[0] * g + p[3] + p[4] * x;
}

TEST(FitNonLinear, RecoversGaussianOnLinearBackground)
{
    std::mt19937 gen(7);
    const double H = 500, Z = 40.3, S = 3.2, b0 = 20, b1 = -0.1;
    std::vector<double> x, y, sig;
    for (int i = 0; i < 100; ++i) {
        const double mean = H * std::exp(-0.5 * (i - Z) * (i - Z) / (S * S)) + b0 + b1 * i;
        std::poisson_distribution<int> pois(mean);
        const double v = pois(gen);
        x.push_back(i);
        y.push_back(v);
        sig.push_back(std::sqrt(std::max(v, 1.0)));
    }
    double p[5] = {300, 38, 5, 10, 0};
    const auto r = base::fitNonLinear(x, y, sig, p, gaussPoint);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(p[1], Z, 0.2);
    EXPECT_NEAR(p[2], S, 0.2);
    EXPECT_NEAR(p[0], H, 40);
    // About one degree of freedom per point.
    EXPECT_LT(r.chiSquare / (100 - 5), 2.0);
    EXPECT_EQ(r.covariance.size(), 5u);
}

// Counts of a Gaussian on a sloping background, with their Poisson sigmas.
struct GaussData {
    std::vector<double> x, y, sig;
};

GaussData gaussData(unsigned seed)
{
    std::mt19937 gen(seed);
    GaussData d;
    for (int i = 0; i < 60; ++i) {
        const double u = (i - 27.6) / 4.1;
        const double mean = 800 * std::exp(-0.5 * u * u) + 30 - 0.2 * i;
        const double v = std::poisson_distribution<int>(mean)(gen);
        d.x.push_back(i);
        d.y.push_back(v);
        d.sig.push_back(std::sqrt(std::max(v, 1.0)));
    }
    return d;
}

// The model of all points at once must give the fit the very numbers of the
// model asked point by point, with every parameter fitted and with some
// kept (the sums then run over a subset of the jacobian's columns).
TEST(FitNonLinear, ModelOfAllPointsGivesTheSameNumbers)
{
    const std::vector<std::vector<int>> fixings = {{}, {0, 0, 0, 0, 1}, {0, 0, 1, 1, 0}};
    for (const auto &fixed : fixings) {
        const GaussData d = gaussData(11);
        double one[5] = {600, 26, 5, 20, 0}, all[5] = {600, 26, 5, 20, 0};
        const auto r1 = base::fitNonLinear(d.x, d.y, d.sig, one, gaussPoint, {}, fixed);
        const base::NonLinearBatchModel batch = [](std::span<const double> xs,
                                                   std::span<const double> p,
                                                   std::span<double> values,
                                                   std::span<double> jacobian) {
            for (size_t i = 0; i < xs.size(); ++i)
                values[i] =
                    gaussPoint(xs[i], p, jacobian.empty() ? jacobian : jacobian.subspan(i * 5, 5));
        };
        const auto r2 = base::fitNonLinear(d.x, d.y, d.sig, all, batch, {}, fixed);
        ASSERT_TRUE(r1.ok);
        ASSERT_TRUE(r2.ok);
        EXPECT_EQ(r1.iterations, r2.iterations);
        EXPECT_EQ(r1.chiSquare, r2.chiSquare);
        EXPECT_EQ(r1.covariance, r2.covariance);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(one[k], all[k]) << k;
        EXPECT_NEAR(all[1], 27.6, 0.3);
    }
}

// More fitted parameters than the sums are unrolled for: a polynomial of
// ten coefficients, which the damped fit must bring to the linear solution.
TEST(FitNonLinear, ManyParametersReachTheLinearSolution)
{
    constexpr int kTerms = 10;
    std::vector<double> x, y, sig;
    for (int i = 0; i < 40; ++i) {
        const double t = -1 + i / 20.0;
        x.push_back(t);
        y.push_back(std::cos(3 * t) + 0.01 * ((i * 7) % 5));
        sig.push_back(0.1);
    }
    const auto poly = [](double t, std::span<const double> p, std::span<double> d) {
        double v = 0, power = 1;
        for (int k = 0; k < kTerms; ++k) {
            v += p[k] * power;
            if (!d.empty())
                d[k] = power;
            power *= t;
        }
        return v;
    };
    std::vector<double> p(kTerms, 0.0);
    const auto r = base::fitNonLinear(x, y, sig, p, poly);
    ASSERT_TRUE(r.ok);
    std::vector<double> linear(kTerms + 1, 0.0);
    ASSERT_TRUE(base::fitPolynomial(x, y, sig, linear, 40, kTerms));
    for (int k = 0; k < kTerms; ++k)
        EXPECT_NEAR(p[k], linear[k], 1e-6 * (1 + std::fabs(linear[k]))) << k;
}

} // namespace
