// Decay fits of the automatic pole-zero set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/autosetup.h"
#include "driver/records.h"

using namespace drv;

namespace {

// A pulse on a baseline of 3000 that decays by r per sample from channel 1000.
std::vector<int32_t> decay(double r, double amplitude = 1e6)
{
    std::vector<int32_t> t(2048, 3000);
    for (size_t k = 1000; k < t.size(); ++k)
        t[k] = 3000 + static_cast<int32_t>(
                          std::lround(amplitude * std::pow(r, static_cast<double>(k - 1000))));
    return t;
}

TEST(AutoSetup, CleanExponentialGivesThePoleZeroExample)
{
    const std::vector<int32_t> t = decay(0.999, 1e8);
    int64_t ratio = 0;
    EXPECT_NEAR(oneExpRatio(t, 11, 1026, 3000, &ratio), 0.001, 1e-6);
    EXPECT_EQ(ratio, 999);
    const double k = slidingKFromTrace(t, 11, 1026, 3000);
    EXPECT_NEAR(k, 0.001, 1e-6);
    EXPECT_EQ(poleZeroCode(k), 8388);
}

TEST(AutoSetup, NoiseAndFlatTracesGiveNoFit)
{
    std::vector<int32_t> noise(2048);
    for (size_t k = 0; k < noise.size(); ++k)
        noise[k] = 3000 + static_cast<int32_t>((k * 7919) % 13) - 6;
    EXPECT_EQ(slidingKFromTrace(noise, 11, 1026, 3000), 0);

    const std::vector<int32_t> flat(2048, 5);
    TwoExp f = twoExpFit(flat, 10, 500); // |A| < 1
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.r1, 1);
    EXPECT_EQ(f.r2, 1);
}

TEST(AutoSetup, WindowsOutsideTheTraceAreRefused)
{
    const std::vector<int32_t> t = decay(0.99);
    EXPECT_EQ(oneExpRatio(t, 11, 2040, 3000), 0);
    EXPECT_EQ(oneExpRatio(t, 11, -5, 3000), 0);
    EXPECT_FALSE(twoExpFit(t, 35, 50).ok);   // needs 3 steps before
    EXPECT_FALSE(twoExpFit(t, 35, 2000).ok); // and 4 after
}

} // namespace

namespace {

TEST(AutoSetup, WindowsOfOppositeSignGiveNoFit)
{
    // A pulse that crosses its baseline between the two windows has no
    // real decay ratio.
    std::vector<int32_t> t(64, 100);
    for (size_t k = 20; k < 30; ++k)
        t[k] = 200;
    for (size_t k = 30; k < 40; ++k)
        t[k] = 50;
    int64_t ratio = 0;
    EXPECT_EQ(oneExpRatio(t, 10, 20, 100, &ratio), 0);
    EXPECT_EQ(ratio, 1000);
}

TEST(AutoSetup, StableTwoDecayFit)
{
    // Two decays, K = 0.001 and 0.005, from channel 1000.
    std::vector<int32_t> t(2048, 3000);
    for (size_t k = 1000; k < t.size(); ++k) {
        const double d = static_cast<double>(k - 1000);
        t[k] +=
            static_cast<int32_t>(std::lround(2e6 * std::pow(0.999, d) + 2e6 * std::pow(0.995, d)));
    }
    TwoK k = fitTwoDecaysStable(t, 35, 1026);
    EXPECT_NEAR(k.k1, 0.001, 1e-6);
    EXPECT_NEAR(k.k2, 0.005, 1e-6);
    int64_t k1 = 0, k2 = 0;
    fitTwoDecays(t, 35, 1026, k1, k2);
    EXPECT_NEAR(static_cast<double>(k1), 1000, 1);
    EXPECT_NEAR(static_cast<double>(k2), 5000, 1);

    // A step in the middle of the range makes the positions disagree.
    for (size_t k = 1100; k < t.size(); ++k)
        t[k] += 500000;
    k = fitTwoDecaysStable(t, 35, 1026);
    EXPECT_EQ(k.k1, 0);
    EXPECT_EQ(k.k2, 0);
    // Steps too long for the trace fit nowhere.
    EXPECT_EQ(fitTwoDecaysStable(t, 400, 1026).k1, 0);
    fitTwoDecays(t, 400, 1026, k1, k2);
    EXPECT_EQ(k1, 0);
    EXPECT_EQ(k2, 0);
}

TEST(AutoSetup, BaselinePercentFromTheCentroid)
{
    struct Case {
        const char *what;
        std::vector<int32_t> v;
        int percent;
    };
    std::vector<int32_t> middle(100, 0);
    middle[30] = 10; // z = 30 / 100
    std::vector<int32_t> top(100, 0);
    top[95] = 4; // z = 0.95: below the limit
    const Case cases[] = {
        {"all counts in channel 0",
         [] {
             std::vector<int32_t> v(100, 0);
             v[0] = 50;
             return v;
         }(),
         100},
        {"empty difference", std::vector<int32_t>(100, 0), 20},
        {"centroid at 30 %", middle, 70},
        {"centroid near the top", top, 20},
    };
    for (const Case &c : cases)
        EXPECT_EQ(baselinePercent(c.v, 100), c.percent) << c.what;
}

drv::DrvSpecRecord spectrumOf(std::vector<uint32_t> counts)
{
    drv::DrvSpecRecord s;
    s.buffer.assign(2 * counts.size());
    std::copy(counts.begin(), counts.end(), s.buffer.data());
    s.Data = s.buffer.data();
    s.Length = static_cast<int32_t>(counts.size());
    return s;
}

TEST(AutoSetup, FilterTouchesOnlyTheFirst1024Channels)
{
    std::vector<uint32_t> counts(2048);
    for (size_t k = 0; k < counts.size(); ++k)
        counts[k] = 1000 + static_cast<uint32_t>(
                               500 * std::exp(-std::pow((static_cast<double>(k) - 400) / 20, 2)));
    drv::DrvSpecRecord s = spectrumOf(counts);
    filterSpectrum(s, 500, 0, 0, 2);
    EXPECT_TRUE(std::equal(counts.begin() + 1024, counts.end(), s.Data + 1024));
    EXPECT_FALSE(std::equal(counts.begin(), counts.begin() + 1024, s.Data));
    // Labels behind the counts stay.
    EXPECT_TRUE(std::all_of(s.Data + 2048, s.Data + 4096, [](uint32_t v) { return v == 0; }));
}

TEST(AutoSetup, FilterWithoutPassesKeepsAFlatSpectrumFlat)
{
    // Re-binning, smoothing and the inverse re-binning keep a flat spectrum
    // away from the edges (the smoothing leaves 6 channels at each end).
    drv::DrvSpecRecord s = spectrumOf(std::vector<uint32_t>(1024, 1000));
    filterSpectrum(s, 1000, 0, 0, 0);
    for (int k = 100; k < 900; ++k)
        EXPECT_NEAR(static_cast<double>(s.Data[k]), 1000, 3) << k;

    // Fewer than 15 channels smooth to nothing.
    drv::DrvSpecRecord small = spectrumOf(std::vector<uint32_t>(14, 1000));
    filterSpectrum(small, 1000, 0, 0, 1);
    EXPECT_TRUE(std::all_of(small.Data, small.Data + 14, [](uint32_t v) { return v == 0; }));

    // A filter that blows up ends in no arbitrary counts: overflowing
    // values saturate, undefined ones become 0.
    drv::DrvSpecRecord wild = spectrumOf(std::vector<uint32_t>(1024, 1000));
    filterSpectrum(wild, 1000, -3000, 0, 40);
    EXPECT_TRUE(std::all_of(wild.Data, wild.Data + 1024,
                            [](uint32_t v) { return v == 0 || v == 0xFFFFFFFFu; }));
}

} // namespace
