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

// A lower discriminator in front of the converter: pulses below it are never
// converted, so they cost no dead time; everything at or above it is
// converted and costs its time. The live fraction follows the processed
// pulses, whatever share of them a later upper discriminator keeps.
TEST(PulseHeightGenerator, PulsesBelowTheLowestProcessedChannelCostNoTime)
{
    GeneratorSettings g;
    g.channels = 4096;
    g.keVPerChannel = 0.4;
    g.rateCps = 20000;
    g.deadTimeUs = 10; // every pulse converted: live fraction 1 / 1.2
    g.lines = drv::sim::parseNuclides("Cs137,Co60,K40");
    const struct {
        int lowest;
    } cases[] = {{0}, {1}, {200}, {800}, {2000}, {3600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lowest);
        PulseHeightGenerator gen(g);
        gen.setLowestProcessed(c.lowest);
        const double q = gen.processedShare();
        EXPECT_LE(q, 1.0);
        EXPECT_GE(q, 0.0);
        if (c.lowest <= 1) {
            EXPECT_EQ(q, 1.0);
        }
        const double live = 1 / (1 + 20000 * q * 10e-6);
        EXPECT_NEAR(gen.liveFraction(), live, 1e-12);
        std::vector<uint16_t> events;
        int64_t dead = 0;
        for (int i = 0; i < 100; ++i) {
            gen.generate(100, events);
            dead += gen.takeDeadMs();
        }
        EXPECT_NEAR(static_cast<double>(dead), 10000 * (1 - live), 1);
        const double expected = 20000 * 10 * q * live;
        EXPECT_NEAR(static_cast<double>(events.size()), expected,
                    5 * std::sqrt(expected) + 0.01 * expected + 1);
        for (uint16_t e : events)
            ASSERT_GE(e, std::max(c.lowest, 1));
    }
    // The share shrinks as the discriminator rises.
    PulseHeightGenerator low(g), high(g);
    low.setLowestProcessed(200);
    high.setLowestProcessed(800);
    EXPECT_GT(low.processedShare(), high.processedShare());
    EXPECT_GT(high.processedShare(), 0.05);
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
template <class Engine> void checkPoissonLaw(Engine &rng)
{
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

TEST(PulseHeightGenerator, PoissonDrawsHaveTheLawsMeanVarianceAndZeros)
{
    std::mt19937_64 standard(7);
    checkPoissonLaw(standard);
    drv::sim::FastRandom fast(7);
    checkPoissonLaw(fast);
}

// The channels the generator draws from its table have the distribution of
// the model drawn event by event (energy from the line, continuum and
// background shapes, then the channel): a two-sample chi-square over the
// channels, merged until each bin holds enough counts, with the events the
// converter loses as one more bin.
int referenceChannel(const GeneratorSettings &g, std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double sum = 0;
    for (const drv::sim::GammaLine &l : g.lines)
        sum += std::max(0.0, l.intensity);
    double e = 0;
    if (!(sum > 0) || u(rng) < g.backgroundFraction) {
        e = 20.0 + std::exponential_distribution<double>(1.0 / 250.0)(rng);
    } else {
        double pick = u(rng) * sum;
        size_t i = 0;
        while (i + 1 < g.lines.size() && pick > std::max(0.0, g.lines[i].intensity)) {
            pick -= std::max(0.0, g.lines[i].intensity);
            ++i;
        }
        const double line = g.lines[i].energyKeV;
        if (u(rng) < g.peakFraction) {
            const double fwhm = g.fwhmAt662KeV * std::sqrt(line / 661.657);
            e = std::normal_distribution<double>(line, fwhm / 2.3548)(rng);
        } else {
            e = u(rng) * (line - line / (1.0 + 2.0 * line / 511.0));
        }
    }
    const double ch = std::floor((e - g.offsetKeV) / g.keVPerChannel);
    const int limit = std::min(g.channels, 0x8000);
    return ch >= 1 && ch < limit ? static_cast<int>(ch) : 0;
}

TEST(PulseHeightGenerator, ChannelsFollowTheModelsShape)
{
    struct Case {
        const char *what;
        const char *nuclides;
        int channels;
        double keVPerChannel, offsetKeV, fwhm, background, peak;
    } cases[] = {
        {"default source", "Cs137", 8192, 0.4, 0, 45, 0.1, 0.35},
        {"many lines, narrow peaks", "Eu152,Ba133,Co60", 4096, 0.5, 0, 20, 0.2, 0.6},
        {"offset loses the low lines", "Am241,Co57,Cs137", 2048, 0.5, 50, 45, 0.1, 0.5},
        {"spectrum ends inside the peaks", "Co60,K40", 1024, 1.25, 0, 60, 0.05, 0.8},
        {"background only", "", 4096, 1.0, 0, 45, 0.3, 0.35},
        {"wide channels", "Na22,I131", 256, 8, -10, 80, 0.5, 0.2},
    };
    constexpr int kDraws = 1000000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GeneratorSettings g;
        g.lines = drv::sim::parseNuclides(c.nuclides);
        g.channels = c.channels;
        g.keVPerChannel = c.keVPerChannel;
        g.offsetKeV = c.offsetKeV;
        g.fwhmAt662KeV = c.fwhm;
        g.backgroundFraction = c.background;
        g.peakFraction = c.peak;
        g.seed = 11;
        PulseHeightGenerator gen(g);
        std::mt19937_64 rng(12);
        std::vector<double> a(static_cast<size_t>(c.channels)), b(a.size());
        for (int i = 0; i < kDraws; ++i) {
            const int ch = gen.drawChannel();
            ASSERT_GE(ch, 0);
            ASSERT_LT(ch, c.channels);
            ++a[static_cast<size_t>(ch)];
            ++b[static_cast<size_t>(referenceChannel(g, rng))];
        }
        double chi2 = 0, binA = 0, binB = 0;
        int bins = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            binA += a[i];
            binB += b[i];
            if (binA + binB >= 40 || i + 1 == a.size()) {
                if (binA + binB > 0) {
                    chi2 += (binA - binB) * (binA - binB) / (binA + binB);
                    ++bins;
                }
                binA = binB = 0;
            }
        }
        // Upper 0.1 % point of chi-square with bins - 1 degrees of freedom
        // (Wilson-Hilferty).
        const double k = bins - 1, z = 3.09;
        const double limit = k * std::pow(1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k)), 3);
        EXPECT_LT(chi2, limit) << bins << " bins";
        EXPECT_GT(bins, 20);
    }
}

} // namespace
