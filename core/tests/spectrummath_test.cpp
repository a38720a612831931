#include "core/spectrummath.h"
#include "core/tests/fake_spectra.h"
#include "core/windowstate.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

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
    // B = 7 x (sum of the 10 side channels) / 5: variance B^2 / 100 counts.
    EXPECT_DOUBLE_EQ(r->backgroundVariance, 140.0 * 140.0 / 100.0);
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
    EXPECT_DOUBLE_EQ(r->backgroundVariance, r->background * r->background / 300.0);
    // A background spectrum of another length is dropped.
    std::vector<int32_t> shortBg(32, 10);
    const auto s = core::math::integrate(
        {.counts = counts, .background = shortBg, .ratio = 2.0, .left = 20, .right = 30});
    EXPECT_DOUBLE_EQ(s->gross, 11 * 30);
}

// The stated uncertainty of the net area, sqrt(gross + background
// variance), covers the estimator's own expectation in about 68 % of
// Poisson spectra (a stated variance N times too large covers 80-95 %).
// The expectation includes the trapezoid's one channel of background that
// the method keeps on purpose.
TEST(Integrate, StatedSigmaOfTheNetAreaCoversTwoThirdsOfPoissonSpectra)
{
    struct Case {
        const char *name;
        double background, slope; // counts per channel at channel 0, per channel
        double area, centre, sigma;
        int left, right, sideChannels;
    } cases[] = {
        {"flat background, 5 side channels", 50, 0, 3000, 100, 4, 84, 116, 5},
        {"sloped background, 5 side channels", 200, -0.8, 1500, 120, 3, 108, 132, 5},
        {"low background, 20 side channels", 4, 0, 400, 100, 3, 88, 112, 20},
        {"strong background, 10 side channels", 1000, 0.5, 8000, 90, 5, 70, 110, 10},
    };
    constexpr int kLength = 256;
    constexpr int kSpectra = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> mean(kLength);
        for (int ch = 0; ch < kLength; ++ch) {
            auto cdf = [&](double x) {
                return 0.5 * std::erfc(-(x - c.centre) / (c.sigma * std::sqrt(2.0)));
            };
            mean[ch] = c.background + c.slope * ch + c.area * (cdf(ch + 0.5) - cdf(ch - 0.5));
        }
        double expectedGross = 0, leftMean = 0, rightMean = 0;
        for (int ch = c.left; ch <= c.right; ++ch)
            expectedGross += mean[ch];
        for (int k = 1; k <= c.sideChannels; ++k) {
            leftMean += mean[c.left - k] / c.sideChannels;
            rightMean += mean[c.right + k] / c.sideChannels;
        }
        const double truth = expectedGross - (leftMean + rightMean) * (c.right - c.left) * 0.5;
        std::mt19937_64 rng(20261217);
        std::vector<int32_t> counts(kLength);
        int covered = 0;
        for (int n = 0; n < kSpectra; ++n) {
            for (int ch = 0; ch < kLength; ++ch)
                counts[ch] = static_cast<int32_t>(std::poisson_distribution<int>(mean[ch])(rng));
            const auto r = core::math::integrate({.counts = counts,
                                                  .left = c.left,
                                                  .right = c.right,
                                                  .sideChannels = c.sideChannels});
            ASSERT_TRUE(r);
            const double sigma = std::sqrt(r->gross + r->backgroundVariance);
            covered += std::abs(r->net - truth) <= sigma;
        }
        const double coverage = static_cast<double>(covered) / kSpectra;
        EXPECT_GE(coverage, 0.6);
        EXPECT_LE(coverage, 0.75);
    }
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

// --- Exports over spectra behind a fake driver ----------------------------------

class SpectrumExports : public ::testing::Test {
protected:
    coretest::FakeSpectra spectra;
};

TEST_F(SpectrumExports, ArithmeticTouchesOnlyCommonChannelsAndKeepsTimes)
{
    spectra.set(1, std::vector<int32_t>(1024, 7));
    spectra.set(2, std::vector<int32_t>(512, 3));
    spectra.micros[1] = {10'000'000, 9'000'000, 1'000'000};
    spectra.micros[2] = {5'000'000, 4'000'000, 500'000};
    AddSpectrum(1, 2);
    EXPECT_EQ(spectra.get(2), std::vector<int32_t>(512, 10));
    EXPECT_EQ(spectra.channels[2][512], 0); // beyond the destination
    EXPECT_EQ(spectra.restores[2], 1);
    EXPECT_EQ(spectra.micros[2], (std::array<int64_t, 3>{15'000'000, 13'000'000, 1'500'000}));

    SubtractSpectrum(1, 2);
    SubtractSpectrum(1, 2);
    EXPECT_EQ(spectra.get(2), std::vector<int32_t>(512, 0)); // never negative
    EXPECT_EQ(spectra.micros[2][0], 15'000'000);             // times unchanged

    MultiplySpectrum(1, -2.0);
    EXPECT_EQ(spectra.get(1), std::vector<int32_t>(1024, 14)); // counts stay positive
    EXPECT_EQ(spectra.micros[1], (std::array<int64_t, 3>{-20'000'000, -18'000'000, -2'000'000}));

    spectra.set(3, {4, 0, 6});
    spectra.set(4, {8, 8, 9});
    DivideSpectrum(3, 4, 3.0);
    EXPECT_EQ(spectra.get(4), (std::vector<int32_t>{6, 0, 4})); // 3 * 9 / 6 = 4.5 -> 4
    // Numbers outside 1..64 change nothing and do not fault.
    AddSpectrum(0, 65);
    MultiplySpectrum(70, 2.0);
}

TEST_F(SpectrumExports, CopiesFollowTheHighestIndex)
{
    spectra.set(5, {1, 2, 3, 4});
    // High is the array's last index: High + 1 values cross, as many as the
    // spectrum has of them; the last channel belongs to an array of the
    // spectrum's length.
    const struct {
        int32_t high;
        std::vector<double> after; // an array of High + 1 values
    } toArray[] = {
        {.high = 4, .after = {1, 2, 3, 4, -1}},
        {.high = 3, .after = {1, 2, 3, 4}},
        {.high = 2, .after = {1, 2, 3}},
        {.high = 0, .after = {1}},
    };
    for (const auto &c : toArray) {
        std::vector<double> values(static_cast<size_t>(c.high) + 1, -1.0);
        CopySpectrumToArray(5, values.data(), c.high);
        EXPECT_EQ(values, c.after) << c.high;
    }
    const struct {
        int32_t high;
        std::vector<int32_t> after;
    } fromArray[] = {
        {.high = 3, .after = {10, 20, 30, 40}}, // the last channel too
        {.high = 2, .after = {10, 20, 30, 4}},
        {.high = 5, .after = {10, 20, 30, 40}}, // beyond the spectrum: left out
        {.high = -1, .after = {1, 2, 3, 4}},
    };
    const double tens[] = {10, 20, 30, 40, 50, 60};
    for (const auto &c : fromArray) {
        spectra.set(5, {1, 2, 3, 4});
        CopyArrayToSpectrum(5, tens, c.high);
        EXPECT_EQ(spectra.get(5), c.after) << c.high;
    }
    spectra.set(5, {1, 2, 3, 4});
    // The counts as they are: as many as the room and the spectrum hold.
    const struct {
        int32_t spec, room;
        bool array;
        int32_t copied;
        std::vector<int32_t> after;
    } copies[] = {
        {.spec = 5, .room = 5, .array = true, .copied = 4, .after = {1, 2, 3, 4, -1}},
        {.spec = 5, .room = 3, .array = true, .copied = 3, .after = {1, 2, 3, -1, -1}},
        {.spec = 5, .room = 0, .array = true, .copied = 0, .after = {-1, -1, -1, -1, -1}},
        {.spec = 5, .room = -1, .array = true, .copied = -1, .after = {-1, -1, -1, -1, -1}},
        {.spec = 5, .room = 5, .array = false, .copied = -1, .after = {-1, -1, -1, -1, -1}},
        {.spec = 0, .room = 5, .array = true, .copied = -1, .after = {-1, -1, -1, -1, -1}},
        {.spec = 65, .room = 5, .array = true, .copied = -1, .after = {-1, -1, -1, -1, -1}},
    };
    for (const auto &c : copies) {
        std::vector<int32_t> counts(5, -1);
        EXPECT_EQ(CopySpectrumCounts(c.spec, c.array ? counts.data() : nullptr, c.room), c.copied)
            << c.spec << " " << c.room;
        EXPECT_EQ(counts, c.after) << c.spec << " " << c.room;
    }
    const double values[] = {2.5, -3.5, 1e12, std::nan("")};
    CopyArrayToSpectrum(5, values, 3);
    EXPECT_EQ(spectra.get(5),
              (std::vector<int32_t>{2, -4, std::numeric_limits<int32_t>::max(), 0}));
    EXPECT_EQ(spectra.restores[5], 0); // the array copies do not hand over
}

TEST_F(SpectrumExports, IntegrateSpectrumFillsTheWindowRecord)
{
    spectra.set(7, peakFixture());
    core::spectrumRecord(7)->EnergyCoeff[1] = 2.0;
    IntegrateSpectrum(7, 3, 39, 25, 0, -1);
    double v[14];
    GetIntegResult(3, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                   &v[11], &v[12], &v[13]);
    EXPECT_DOUBLE_EQ(v[0], 32.5); // centroid
    EXPECT_DOUBLE_EQ(v[1], 65.0); // its energy
    EXPECT_DOUBLE_EQ(v[2], 160);  // net
    EXPECT_DOUBLE_EQ(v[3], 300);  // gross
    EXPECT_DOUBLE_EQ(v[4], 140);  // background
    EXPECT_DOUBLE_EQ(v[7], 12);   // FWTM
    EXPECT_DOUBLE_EQ(v[9], 25);   // left
    EXPECT_DOUBLE_EQ(v[11], 39);  // right

    // Left = Right and a window outside 0..64 leave every record alone.
    const auto before = core::windowRecord(3)->Integration[0];
    IntegrateSpectrum(7, 3, 30, 30, 0, -1);
    IntegrateSpectrum(7, 65, 25, 39, 0, -1);
    IntegrateSpectrum(7, -1, 25, 39, 0, -1);
    EXPECT_EQ(core::windowRecord(3)->Integration[0], before);
    // A region reaching beyond the spectrum is kept inside it.
    IntegrateSpectrum(7, 4, -100, 100000, 0, 0);
    EXPECT_DOUBLE_EQ(core::windowRecord(4)->Integration[core::win::IntLeft], 0);
    EXPECT_DOUBLE_EQ(core::windowRecord(4)->Integration[core::win::IntRight], 63);
}

// A region without two channels of the spectrum integrates nothing, and the
// window's results then hold nothing either: a caller reads them right after
// the call (a procedure's energies beyond a shortened spectrum), and the
// peak integrated there before must not be taken for this region's.
TEST_F(SpectrumExports, ARegionOutsideTheSpectrumLeavesNoEarlierResults)
{
    const struct {
        int left, right;
    } regions[] = {
        {.left = 1550, .right = 1760}, // beyond the end
        {.left = 1760, .right = 1550}, // the same, reversed
        {.left = 63, .right = 500},    // the last channel alone
        {.left = -50, .right = -10},   // below the first
    };
    spectra.set(7, peakFixture());
    for (const auto &r : regions) {
        SCOPED_TRACE(testing::Message() << r.left << ".." << r.right);
        IntegrateSpectrum(7, 3, 25, 39, 0, -1);
        ASSERT_DOUBLE_EQ(core::windowRecord(3)->Integration[core::win::IntNet], 160);
        IntegrateSpectrum(7, 3, r.left, r.right, 0, -1);
        double v[14];
        GetIntegResult(3, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                       &v[10], &v[11], &v[12], &v[13]);
        for (int k = 0; k < 14; ++k)
            EXPECT_EQ(v[k], 0) << "result " << k;
    }
}

// IntegrateSpectrum copies only the channels its sums read; each region
// gives what the sums over the whole spectrum give, the background spectrum
// subtracted alike, also where the region holds nothing above its line (its
// width walks then start at channel 0) and at both ends of the spectrum.
TEST_F(SpectrumExports, ARegionGivesWhatTheWholeSpectrumGives)
{
    std::mt19937 rng(5);
    std::poisson_distribution<int> noise(30);
    std::vector<int32_t> counts(4096), background(4096);
    for (size_t i = 0; i < counts.size(); ++i) {
        counts[i] = noise(rng) + int(900 * std::exp(-std::pow((double(i) - 2000) / 6, 2)));
        background[i] = noise(rng);
    }
    for (int i = 3000; i < 3040; ++i)
        counts[size_t(i)] = 0; // nothing above the line between busy sides
    spectra.set(7, counts);
    spectra.set(9, background);
    spectra.micros[7] = {10'000'000, 8'000'000, 2'000'000};
    spectra.micros[9] = {20'000'000, 16'000'000, 4'000'000};
    core::spectrumRecord(7)->EnergyCoeff[1] = 0.5;
    const struct {
        int left, right, background;
    } regions[] = {
        {1980, 2020, 0}, {2020, 1980, 0}, {1980, 2020, 9}, {3005, 3035, 0}, {3005, 3035, 9},
        {0, 40, 0},      {-20, 3, 0},     {4060, 5000, 0}, {4090, 4095, 9}, {10, 4085, 0},
    };
    for (const auto &r : regions) {
        SCOPED_TRACE(testing::Message() << r.left << ".." << r.right << " bg " << r.background);
        IntegrationInput in{.counts = counts, .left = r.left, .right = r.right,
                            .energyCoeff = core::spectrumRecord(7)->EnergyCoeff};
        if (r.background) {
            in.background = background;
            in.ratio = 8.0 / 16.0;
        }
        const auto whole = core::math::integrate(in);
        ASSERT_TRUE(whole);
        IntegrateSpectrum(7, 3, r.left, r.right, r.background, 0);
        const auto values = whole->asArray();
        for (int k = 0; k < 14; ++k)
            EXPECT_EQ(core::windowRecord(3)->Integration[k], values[size_t(k)]) << "result " << k;
    }
}

TEST_F(SpectrumExports, BackgroundChannelsSetting)
{
    // Side channels 4 and 100 are taken, 3 and 101 refused: with 100 side
    // channels the right side no longer fits and falls back to channel R.
    std::vector<int32_t> c(300, 10);
    for (int i = 150; i < 300; ++i)
        c[i] = 20;
    c[120] = 500; // a peak keeps the gross above the background
    spectra.set(8, c);
    auto background = [&] {
        IntegrateSpectrum(8, 8, 100, 140, 0, 0);
        return core::windowRecord(8)->Integration[core::win::IntBackground];
    };
    SetBGIntegrationChannels(4);
    EXPECT_DOUBLE_EQ(background(), (10 + 10) * 40 * 0.5);
    SetBGIntegrationChannels(3);
    SetBGIntegrationChannels(101);
    EXPECT_DOUBLE_EQ(background(), (10 + 10) * 40 * 0.5);
    SetBGIntegrationChannels(100);
    // Left side: 100 > 100 fails, so channel L alone; right: 140..240 mixes.
    EXPECT_DOUBLE_EQ(background(), (10 + (9 * 10 + 91 * 20) / 100.0) * 40 * 0.5);
    SetBGIntegrationChannels(5);
}

TEST_F(SpectrumExports, FitPolynominalThroughThreePoints)
{
    const double x[] = {0, 1, 2}, y[] = {1, 3, 7}, sig[] = {1, 1, 1};
    double coeff[4] = {5, 5, 5, 5};
    FitPolynominal(x, 2, y, 2, sig, 2, coeff, 3, 3, 3);
    EXPECT_NEAR(coeff[0], 1, 1e-12);
    EXPECT_NEAR(coeff[1], 1, 1e-12);
    EXPECT_NEAR(coeff[2], 1, 1e-12);
    EXPECT_EQ(coeff[3], 0);
    // More data claimed than the arrays hold: only what they hold is read.
    double c2[3] = {5, 5, 5};
    FitPolynominal(x, 2, y, 2, sig, 2, c2, 2, 1000, 2);
    EXPECT_NEAR(c2[1], 3, 1e-12); // the straight line through the three points
}

TEST_F(SpectrumExports, SmoothAndDerivate)
{
    std::vector<int32_t> c(200);
    for (int i = 0; i < 200; ++i)
        c[i] = 100 + ((i % 2) ? 10 : -10);
    spectra.set(9, c);
    SmoothSpectrum(9);
    const auto smoothed = spectra.get(9);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(smoothed[i], c[i]);
    EXPECT_NEAR(smoothed[100], 100, 2);
    EXPECT_EQ(spectra.restores[9], 1);

    std::vector<int32_t> parabola(100);
    for (int i = 0; i < 100; ++i)
        parabola[i] = i * i;
    spectra.set(10, parabola);
    spectra.set(11, std::vector<int32_t>(10, 0));
    DerivateSpectrum(10, 11, 2, 7, 3, 1.0, 10.0, false);
    EXPECT_EQ(spectra.length[11], 100);      // the destination takes the source's length
    EXPECT_EQ(spectra.channels[11][50], 20); // second derivative 2, times 10
    EXPECT_EQ(spectra.channels[11][0], 0);
}

// The built core library offers the numerical entries by name.
TEST(CoreLibrary, NumericalEntriesAreExported)
{
    void *lib = dlopen(QUMA_BIN_DIR "/libQumaint32.so", RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name : {"AddSpectrum",
                             "SubtractSpectrum",
                             "MultiplySpectrum",
                             "DivideSpectrum",
                             "CopySpectrumToArray",
                             "CopySpectrumCounts",
                             "CopySubSpectrumToArray",
                             "CopyArrayToSpectrum",
                             "CopyArrayToSubSpectrum",
                             "ChannelToEnergy",
                             "SetBGIntegrationChannels",
                             "IntegrateSpectrum",
                             "FitPolynominal",
                             "DerivateSpectrum",
                             "SmoothArray",
                             "SmoothSpectrum",
                             "RescaleArrayXAxis",
                             "RescaleSpectrumXAxis",
                             "WeightedRescale",
                             "SetLinearizationParameters",
                             "SetTransitionChannels",
                             "LinearizeSpectrum",
                             "CalcNonLinearity",
                             "UpdateRois",
                             "RescaleSpectrum",
                             "SimplePeakSearchEx",
                             "SimplePeakSearch",
                             "ChkPeak",
                             "MakeEnergyCalibration",
                             "ClearPeakMarkers",
                             "CheckPeakMarked"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(dlsym(lib, "_ZN4core4math9integrateERKNS0_16IntegrationInputE"), nullptr);
    dlclose(lib);
}

} // namespace
