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
    g.deadTimeUs = 4;   // live fraction 1 / 1.2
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
    EXPECT_NEAR(static_cast<double>(events.size()), expected, 5 * std::sqrt(expected) + 0.01 * expected);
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

} // namespace
