// The pulse-height generator of the simulated instruments.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "driver/sim/phagen.h"

namespace {

using drv::sim::GeneratorSettings;
using drv::sim::PulseHeightGenerator;

TEST(PulseHeightGenerator, RateDeadTimeAndPeakPosition)
{
    GeneratorSettings g;
    g.channels = 4096;
    g.keVPerChannel = 0.5;
    g.rateCps = 50000;
    g.deadTimeUs = 4; // live fraction 1 / 1.2
    g.backgroundFraction = 0;
    g.lines = drv::sim::nuclideLines("Cs-137");
    PulseHeightGenerator gen(g);
    std::vector<uint16_t> events;
    int64_t dead = 0;
    for (int i = 0; i < 100; ++i) {
        gen.generate(100, events);
        dead += gen.takeDeadMs();
    }
    EXPECT_NEAR(dead, 10000 * (1 - 1 / 1.2), 1);
    const double expected = 50000 * 10 / 1.2;
    EXPECT_NEAR(static_cast<double>(events.size()), expected,
                5 * std::sqrt(expected) + 0.01 * expected);
    // The full-energy peak of 661.7 keV sits at channel 1323.
    std::vector<int64_t> hist(4096, 0);
    for (uint16_t e : events) {
        ASSERT_GE(e, 1);
        ASSERT_LT(e, 4096);
        ++hist[e];
    }
    const auto peak = std::max_element(hist.begin() + 1200, hist.end()) - hist.begin();
    EXPECT_NEAR(peak, 1323, 6);
    // The Compton edge (477 keV, channel 954) separates the continuum from
    // the valley below the peak.
    const int64_t continuum = std::accumulate(hist.begin() + 700, hist.begin() + 900, int64_t{0});
    const int64_t valley = std::accumulate(hist.begin() + 1000, hist.begin() + 1200, int64_t{0});
    EXPECT_GT(continuum, 5 * valley);
}

TEST(PulseHeightGenerator, SameSeedSameEventsAndNothingWithoutTime)
{
    GeneratorSettings g;
    g.lines = drv::sim::parseNuclides("Co60, K40,unknown");
    ASSERT_EQ(g.lines.size(), 3u);
    PulseHeightGenerator a(g), b(g);
    std::vector<uint16_t> ea, eb;
    a.generate(500, ea);
    b.generate(500, eb);
    EXPECT_EQ(ea, eb);
    std::vector<uint16_t> none;
    a.generate(0, none);
    a.generate(-5, none);
    EXPECT_TRUE(none.empty());
}

// The count of events per interval follows the Poisson law at small and large
// means: mean, variance and the share of zero draws match.
TEST(PulseHeightGenerator, PoissonDrawsHaveTheLawsMeanVarianceAndZeros)
{
    std::mt19937_64 rng(7);
    const double means[] = {0.05, 1.0, 4.5, 9.99, 10.0, 37.0, 800.0, 2.5e5};
    const int n = 40000;
    for (const double mean : means) {
        double sum = 0, sum2 = 0;
        int zeros = 0;
        for (int i = 0; i < n; ++i) {
            const int64_t k = drv::sim::drawPoisson(rng, mean);
            ASSERT_GE(k, 0);
            sum += static_cast<double>(k);
            sum2 += static_cast<double>(k) * static_cast<double>(k);
            zeros += k == 0;
        }
        const double m = sum / n;
        const double var = sum2 / n - m * m;
        EXPECT_NEAR(m, mean, 5 * std::sqrt(mean / n)) << mean;
        // The variance of the sample variance is about (2 mean^2 + mean) / n.
        EXPECT_NEAR(var, mean, 5 * std::sqrt((2 * mean * mean + mean) / n)) << mean;
        const double p0 = std::exp(-mean);
        EXPECT_NEAR(zeros / double(n), p0, 5 * std::sqrt(p0 * (1 - p0) / n) + 1e-9) << mean;
    }
    EXPECT_EQ(drv::sim::drawPoisson(rng, 0), 0);
    EXPECT_EQ(drv::sim::drawPoisson(rng, -3), 0);
    EXPECT_EQ(drv::sim::drawPoisson(rng, std::nan("")), 0);
}

} // namespace
