#include "outside/qumafit/qumafit.h"

#include "core/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Counts of channel i = expected content of the bin i..i+1, Poisson drawn.
std::vector<int32_t> draw(int len, const std::function<double(double)> &density, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<int32_t> c(len);
    for (int i = 0; i < len; ++i)
        c[i] = std::poisson_distribution<int>(std::max(density(i + 0.5), 0.0))(gen);
    return c;
}

double gauss(double x, double area, double c, double s)
{
    return area / (s * std::sqrt(2 * M_PI)) * std::exp(-0.5 * (x - c) * (x - c) / (s * s));
}

TEST(FitPeak, GaussRecoversPositionWidthAndArea)
{
    struct Case {
        double centre, sigma, area, bg;
    };
    const Case cases[] = {
        {100.3, 3.0, 20000, 50},
        {250.7, 8.0, 5000, 20},
        {60.0, 1.5, 2000, 5},
    };
    for (const auto &k : cases) {
        const auto c = draw(
            400, [&](double x) { return gauss(x, k.area, k.centre, k.sigma) + k.bg; }, 11);
        const int L = static_cast<int>(k.centre - 5 * k.sigma),
                  R = static_cast<int>(k.centre + 5 * k.sigma);
        const auto r = qfit::fitPeak(c, L, R, qfit::Model::Gauss,
                                     {.centroid = k.centre + 1, .sigma = k.sigma * 1.3});
        ASSERT_TRUE(r.ok) << k.centre;
        const double statCentre = k.sigma / std::sqrt(k.area);
        EXPECT_NEAR(r.centroid, k.centre, 5 * statCentre + 0.02) << k.centre;
        EXPECT_NEAR(r.sigma, k.sigma, 0.05 * k.sigma) << k.centre;
        EXPECT_NEAR(r.peakArea, k.area, 5 * std::sqrt(k.area + 10 * k.sigma * k.bg)) << k.centre;
        EXPECT_NEAR(r.background0 + r.background1 * k.centre, k.bg, 0.2 * k.bg + 3) << k.centre;
        EXPECT_LT(r.chiSquarePerDof, 2.0);
        double gross = 0;
        for (int i = L; i <= R; ++i)
            gross += c[i];
        EXPECT_EQ(r.totalArea, gross);
    }
}

TEST(FitPeak, PearsonRecoversPositionWidthShapeAndArea)
{
    const double H = 800, centre = 150.4, a = 4.0, m = 2.0, bg = 30;
    auto pearson = [&](double x) {
        const double u = (x - centre) / a;
        return H / std::pow(1 + u * u * (std::pow(2.0, 1 / m) - 1), m) + bg;
    };
    const auto c = draw(300, pearson, 5);
    const auto r = qfit::fitPeak(c, 110, 190, qfit::Model::Pearson,
                                 {.centroid = 151, .sigma = 3.0, .shape = 5.0});
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.centroid, centre, 0.1);
    EXPECT_NEAR(r.hwhm, a, 0.2);
    EXPECT_NEAR(r.shape, m, 0.5);
    EXPECT_NEAR(r.sigma, 2 * r.hwhm / 2.355, 1e-12);
    const double area = qfit::pearsonArea(H, a, m);
    EXPECT_NEAR(r.peakArea, area, 0.05 * area);
    // The Pearson block holds height, centroid, width, exponent and area.
    const auto block = qfit::pearsonBlock(r);
    EXPECT_EQ(qfit::fromExtended(block.data() + 10), r.centroid);
    EXPECT_EQ(qfit::fromExtended(block.data() + 30), r.shape);
    EXPECT_EQ(qfit::fromExtended(block.data() + 40), r.peakArea);
}

// A Pearson VII peak three channels wide: each channel holds the curve's
// content over the channel, not its value at the centre. A fit of the value
// at the centre takes the curve a few percent wider than it is; the fit of
// the content recovers width, exponent and area over many draws.
TEST(FitPeak, NarrowPearsonPeakFittedAsChannelContent)
{
    const double a = 1.5, m = 2, centre = 60.3, area = 20000, bg = 10;
    const double k = std::pow(2.0, 1 / m) - 1;
    const double H = area / qfit::pearsonArea(1, a, m);
    std::vector<double> expected(120);
    for (int i = 0; i < 120; ++i) {
        double sum = 0;
        for (int j = 0; j < 64; ++j) {
            const double u = (i + (j + 0.5) / 64 - centre) / a;
            sum += H * std::pow(1 + u * u * k, -m);
        }
        expected[i] = sum / 64 + bg;
    }
    std::mt19937 gen(7);
    double hwhm = 0, shape = 0, fitted = 0;
    int n = 0;
    for (int t = 0; t < 300; ++t) {
        std::vector<int32_t> c(120);
        for (int i = 0; i < 120; ++i)
            c[i] = std::poisson_distribution<int>(expected[i])(gen);
        const auto r = qfit::fitPeak(c, 45, 76, qfit::Model::Pearson,
                                     {.centroid = 60, .sigma = 1.2, .shape = 5});
        if (!r.ok)
            continue;
        ++n;
        hwhm += r.hwhm;
        shape += r.shape;
        fitted += r.peakArea;
    }
    ASSERT_GE(n, 295);
    EXPECT_NEAR(hwhm / n, a, 0.005 * a);
    EXPECT_NEAR(shape / n, m, 0.03 * m);
    EXPECT_NEAR(fitted / n, area, 0.003 * area);
}

TEST(FitPeak, PearsonAreaMatchesNumericIntegral)
{
    for (double m : {0.8, 1.0, 2.5, 20.0}) {
        double sum = 0;
        for (double x = -2000; x <= 2000; x += 0.05) {
            const double u = x / 3.0;
            sum += 0.05 * 10 / std::pow(1 + u * u * (std::pow(2.0, 1 / m) - 1), m);
        }
        EXPECT_NEAR(qfit::pearsonArea(10, 3.0, m), sum, m < 1.0 ? 0.03 * sum : 1e-3 * sum) << m;
    }
}

TEST(FitPeak, UnusableWindowsFail)
{
    const std::vector<int32_t> flat(100, 20);
    EXPECT_FALSE(qfit::fitPeak(flat, 10, 12, qfit::Model::Gauss, {}).ok); // too few channels
    const std::vector<int32_t> zeros(100, 0);
    EXPECT_FALSE(qfit::fitPeak(zeros, 10, 60, qfit::Model::Gauss, {}).ok);
    EXPECT_FALSE(qfit::fitPeak(flat, 200, 300, qfit::Model::Pearson, {}).ok);
}

TEST(Extended, RoundTripsAndKnownBytes)
{
    // 1.0 is exponent 0x3FFF with the integer bit set.
    unsigned char ten[10];
    qfit::toExtended(1.0, ten);
    const unsigned char one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    EXPECT_EQ(std::memcmp(ten, one, 10), 0);
    qfit::toExtended(-2.5, ten);
    const unsigned char m25[10] = {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0};
    EXPECT_EQ(std::memcmp(ten, m25, 10), 0);
    for (double v : {0.0, 1e-300, 4.9e-324, 3.14159265358979, -1e300, 662.5, 1.0 / 3}) {
        qfit::toExtended(v, ten);
        EXPECT_EQ(qfit::fromExtended(ten), v) << v;
    }
    qfit::toExtended(std::nan(""), ten);
    EXPECT_TRUE(std::isnan(qfit::fromExtended(ten)));
    qfit::toExtended(-HUGE_VAL, ten);
    EXPECT_EQ(qfit::fromExtended(ten), -HUGE_VAL);
}

// The block the library hands out is what the core's records store as
// Extended values: both sides agree on every value.
TEST(Extended, AgreesWithTheCoreRecords)
{
    for (double v : {0.0, 1.0, -2.5, 662.0, 1.0 / 3, 1e-300, 1e300, 12345.6789}) {
        unsigned char ours[10], theirs[10];
        qfit::toExtended(v, ours);
        core::doubleToExtended(v, theirs);
        EXPECT_EQ(std::memcmp(ours, theirs, 10), 0) << v;
        EXPECT_EQ(core::extendedToDouble(ours), v) << v;
    }
    qfit::FitResult fit;
    fit.height = 800;
    fit.centroid = 150.4;
    fit.hwhm = 4;
    fit.shape = 2;
    fit.peakArea = 12000;
    const auto block = qfit::pearsonBlock(fit);
    core::TROIEntry entry{};
    static_assert(sizeof(entry.PearsonParams) == 50);
    std::memcpy(entry.PearsonParams, block.data(), 50);
    EXPECT_EQ(core::extendedToDouble(entry.PearsonParams[1]), 150.4);
    EXPECT_EQ(core::extendedToDouble(entry.PearsonParams[4]), 12000);
}

} // namespace
