// Decay fits of the automatic pole-zero set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/serial/autosetup.h"

using namespace drv::serial;

namespace {

// A pulse on a baseline of 3000 that decays by r per sample from channel 1000.
std::vector<int32_t> decay(double r, double amplitude = 1e6)
{
    std::vector<int32_t> t(2048, 3000);
    for (size_t k = 1000; k < t.size(); ++k)
        t[k] = 3000 + static_cast<int32_t>(std::lround(amplitude * std::pow(r, static_cast<double>(k - 1000))));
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
    TwoExp f = twoExpFit(flat, 10, 500);   // |A| < 1
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.r1, 1);
    EXPECT_EQ(f.r2, 1);
}

TEST(AutoSetup, WindowsOutsideTheTraceAreRefused)
{
    const std::vector<int32_t> t = decay(0.99);
    EXPECT_EQ(oneExpRatio(t, 11, 2040, 3000), 0);
    EXPECT_EQ(oneExpRatio(t, 11, -5, 3000), 0);
    EXPECT_FALSE(twoExpFit(t, 35, 50).ok);     // needs 3 steps before
    EXPECT_FALSE(twoExpFit(t, 35, 2000).ok);   // and 4 after
}

} // namespace
