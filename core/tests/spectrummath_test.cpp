#include "core/spectrummath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using core::math::IntegrationInput;

TEST(RoundCount, HalfToEvenAndClamped)
{
    struct Case {
        double in;
        int32_t out;
    };
    const Case cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {0.49, 0},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<int32_t>::max()},
        {-1e300, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(core::math::roundCount(c.in), c.out) << c.in;
}

TEST(CombineChannels, AddSubtractMultiplyDivide)
{
    // Add of a longer source touches only the channels of the destination.
    std::vector<int32_t> src(8, 3), dst(4, 10);
    core::math::combineChannels(src, dst, false, 1.0, false);
    EXPECT_EQ(dst, (std::vector<int32_t>{13, 13, 13, 13}));
    // Subtracting more than there is never leaves negative counts.
    std::vector<int32_t> big(4, 100);
    core::math::combineChannels(big, dst, false, -1.0, false);
    EXPECT_EQ(dst, (std::vector<int32_t>{0, 0, 0, 0}));
    // Multiply with a negative factor keeps counts positive; 2.5 rounds to 2.
    std::vector<int32_t> m{5, 1, -3};
    core::math::combineChannels(m, m, false, -0.5, true);
    EXPECT_EQ(m, (std::vector<int32_t>{2, 0, 2}));
    // Divide: a source channel of 0 gives 0.
    std::vector<int32_t> num{10, 10, 9}, den{4, 0, 3};
    core::math::combineChannels(den, num, true, 2.0, false);
    EXPECT_EQ(num, (std::vector<int32_t>{5, 0, 6}));
}

// 64 channels of 10 with a small peak 10, 40, 100, 40, 10 on channels 30..34.
std::vector<int32_t> peakFixture()
{
    std::vector<int32_t> c(64, 10);
    const int peak[] = {10, 40, 100, 40, 10};
    for (int i = 0; i < 5; ++i)
        c[30 + i] = peak[i];
    return c;
}

TEST(Integrate, FixtureFollowsEveryStep)
{
    const auto counts = peakFixture();
    const double coeff[4] = {1.0, 2.0, 0, 0};
    IntegrationInput in{.counts = counts, .left = 25, .right = 39, .energyCoeff = coeff};
    const auto r = core::math::integrate(in);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->gross, 300);      // 10 channels of 10 and the 200 of the peak
    EXPECT_DOUBLE_EQ(r->background, 140); // (10 + 10) * (39 - 25) / 2
    EXPECT_DOUBLE_EQ(r->net, 160);
    EXPECT_DOUBLE_EQ(r->centroid, 32.5);
    EXPECT_DOUBLE_EQ(r->centroidEnergy, 66.0);
    // Equal side means: the zero line. The tenth level is then 10, which no
    // channel of the region falls below, so the limits are L + 1 and R - 1.
    EXPECT_DOUBLE_EQ(r->fwtm, 12.0);
    EXPECT_NEAR(r->fwhm, 2.355 * std::sqrt(2860.0 / 300.0), 1e-9);
    EXPECT_DOUBLE_EQ(r->backgroundVariance, 140.0 * 140.0 / 20.0);
    EXPECT_DOUBLE_EQ(r->left, 25);
    EXPECT_DOUBLE_EQ(r->right, 39);
    EXPECT_DOUBLE_EQ(r->leftEnergy, 51);
    EXPECT_DOUBLE_EQ(r->fwtmEnergy, 24);
}

TEST(Integrate, SlopedBackgroundFindsTenthLimits)
{
    std::vector<int32_t> c(100);
    for (int i = 0; i < 100; ++i)
        c[i] = 200 - i;
    const int add[] = {50, 300, 1000, 300, 50};
    for (int i = 0; i < 5; ++i)
        c[48 + i] += add[i];
    IntegrationInput in{.counts = c, .left = 40, .right = 60};
    const auto r = core::math::integrate(in);
    ASSERT_TRUE(r);
    // The trapezoid spans R - L channels, so one channel of background
    // (mean 150) stays in the net area.
    EXPECT_NEAR(r->net, 1700 + 150, 1e-9);
    // The tenth-maximum level lies between the 50 and 300 steps on both sides.
    EXPECT_GT(r->fwtm, 2.0);
    EXPECT_LT(r->fwtm, 4.0);
}

TEST(Integrate, BoundsAndDegenerateRegions)
{
    const auto counts = peakFixture();
    // Left = Right does nothing.
    EXPECT_FALSE(core::math::integrate({.counts = counts, .left = 30, .right = 30}));
    // Exchanged bounds give the same result.
    const auto a = core::math::integrate({.counts = counts, .left = 25, .right = 39});
    const auto b = core::math::integrate({.counts = counts, .left = 39, .right = 25});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->asArray(), b->asArray());
    // A region near the ends uses the single edge channels as side means and
    // bounds beyond the spectrum are kept inside it.
    const auto edge = core::math::integrate({.counts = counts, .left = -5, .right = 200});
    ASSERT_TRUE(edge);
    EXPECT_DOUBLE_EQ(edge->left, 0);
    EXPECT_DOUBLE_EQ(edge->right, 63);
    EXPECT_DOUBLE_EQ(edge->background, (10 + 10) * 63 * 0.5);
    // Gross below the background: net 0, background = gross, no variance.
    std::vector<int32_t> dip(64, 100);
    for (int i = 20; i <= 40; ++i)
        dip[i] = 1;
    const auto d = core::math::integrate({.counts = dip, .left = 20, .right = 40});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->net, 0);
    EXPECT_EQ(d->background, d->gross);
    EXPECT_EQ(d->backgroundVariance, 0);
    // A region of zeros: no NaN anywhere.
    std::vector<int32_t> zeros(64, 0);
    const auto z = core::math::integrate({.counts = zeros, .left = 10, .right = 20});
    ASSERT_TRUE(z);
    for (double v : z->asArray())
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_DOUBLE_EQ(z->centroid, 15.5);
}

TEST(Integrate, BackgroundSpectrumIsSubtractedByLiveTimeRatio)
{
    std::vector<int32_t> counts(64, 30), bg(64, 10);
    const auto r = core::math::integrate(
        {.counts = counts, .background = bg, .ratio = 2.0, .left = 20, .right = 30});
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->gross, 11 * 10);
    // The raw side means still feed the variance term.
    EXPECT_DOUBLE_EQ(r->backgroundVariance, r->background * r->background / 60.0);
    // A background spectrum of another length is dropped.
    std::vector<int32_t> shortBg(32, 10);
    const auto s = core::math::integrate(
        {.counts = counts, .background = shortBg, .ratio = 2.0, .left = 20, .right = 30});
    EXPECT_DOUBLE_EQ(s->gross, 11 * 30);
}

TEST(LocalPolynomialDerivative, ParabolaGivesExactDerivatives)
{
    // v = 3 + 0.5 i + 0.25 i^2: first derivative 0.5 + 0.5 i, second 0.5.
    const int H = 40;
    std::vector<double> v(H + 1), d1, d2;
    for (int i = 0; i <= H; ++i)
        v[i] = 3 + 0.5 * i + 0.25 * i * i;
    d1 = v;
    d2 = v;
    core::math::localPolynomialDerivative(d1, 1, false, 3, 7);
    core::math::localPolynomialDerivative(d2, 2, true, 3, 9);
    for (int i = 4; i <= H - 5; ++i) {
        EXPECT_NEAR(d1[i], 0.5 + 0.5 * i, 1e-9) << i;
    }
    for (int i = 5; i <= H - 6; ++i) {
        // Weighted: the result is divided by the weight scale 1/sqrt(v[i]).
        EXPECT_NEAR(d2[i], 0.5 * std::sqrt(v[i]), 1e-8) << i;
    }
    // Outside the centre range everything is 0; the last entry is kept.
    EXPECT_EQ(d1[3], 0);
    EXPECT_EQ(d1[H - 4], 0);
    EXPECT_EQ(d1[H], v[H]);
}

TEST(SmoothArray, KeepsHeadAndSmoothsNoise)
{
    std::vector<double> v(201);
    for (int i = 0; i < 200; ++i)
        v[i] = 100 + ((i % 2) ? 10 : -10);
    v[200] = -7; // the last entry is not a channel
    const auto orig = v;
    core::math::smoothArray(v);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(v[i], orig[i]);
    EXPECT_EQ(v[200], -7);
    for (int i = 30; i < 170; ++i)
        EXPECT_NEAR(v[i], 100, 2.0) << i;
    // Negative values are lifted by the offset and come back negative.
    std::vector<double> neg(101, -50);
    core::math::smoothArray(neg);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(std::isfinite(neg[i]));
    EXPECT_NEAR(neg[50], -50, 1.0);
}

} // namespace
