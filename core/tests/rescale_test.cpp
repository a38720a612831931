#include "core/rescale.h"
#include "core/tests/fake_spectra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

using core::math::ChannelMap;
using core::math::GatherMode;

std::vector<double> ramp(int n)
{
    std::vector<double> v(n + 1);
    for (int i = 0; i <= n; ++i)
        v[i] = 10 + i;
    return v;
}

TEST(RescaleArrayXAxis, IdentityInBothModes)
{
    for (int mode : {GatherMode, 0}) {
        auto v = ramp(10);
        core::math::rescaleArrayXAxis(v, {.a1 = 1}, mode, 0, 10);
        for (int i = 0; i <= 8; ++i)
            EXPECT_DOUBLE_EQ(v[i], 10 + i) << "mode " << mode << " channel " << i;
        EXPECT_EQ(v[9], 0) << "the step of the last channel ends at n";
        EXPECT_EQ(v[10], 20) << "the extra entry is kept";
    }
}

TEST(RescaleArrayXAxis, FactorTwoGatherAndScatterInsideOneChannel)
{
    auto v = ramp(20);
    core::math::rescaleArrayXAxis(v, {.a1 = 2}, GatherMode, 0, 20);
    for (int i = 0; i <= 8; ++i)
        EXPECT_DOUBLE_EQ(v[i], (10 + 2 * i) + (10 + 2 * i + 1)) << i;
    EXPECT_EQ(v[9], 0); // 18..20 reaches the highest index
    EXPECT_EQ(v[15], 0);

    // Scatter with f(x) = x / 4: each old channel lies inside one new channel
    // and adds its whole count there; the total is kept.
    auto s = ramp(40);
    const double total = std::accumulate(s.begin(), s.begin() + 40, 0.0);
    core::math::rescaleArrayXAxis(s, {.a1 = 0.25}, 0, 0, 40);
    EXPECT_DOUBLE_EQ(s[0], 10 + 11 + 12 + 13);
    EXPECT_DOUBLE_EQ(std::accumulate(s.begin(), s.begin() + 40, 0.0), total);
    // Scatter with f(x) = 1.5 x shares counts by overlap.
    std::vector<double> u(11, 0.0);
    u[1] = 3;
    core::math::rescaleArrayXAxis(u, {.a1 = 1.5}, 0, 0, 10);
    EXPECT_DOUBLE_EQ(u[1], 1.0); // old channel 1 covers 1.5..3.0
    EXPECT_DOUBLE_EQ(u[2], 2.0);
}

TEST(RescaleArrayXAxis, InvalidStepsAreSkipped)
{
    auto v = ramp(10);
    // A falling map and a map that leaves the array give nothing.
    core::math::rescaleArrayXAxis(v, {.a1 = -1, .a0 = 9}, GatherMode, 0, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(v[i], 0);
    auto w = ramp(10);
    core::math::rescaleArrayXAxis(w, {.a0 = 100}, GatherMode, -5, 50);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(w[i], 0);
}

TEST(WeightedRescale, ExponentZeroIsGroupSumAndGroupZeroGivesZeros)
{
    std::vector<int32_t> src(10);
    std::iota(src.begin(), src.end(), 1);
    const auto plain = core::math::weightedRescale(src, 3, 0);
    EXPECT_EQ(plain, (std::vector<double>{6, 15, 24, 0, 0, 0, 0, 0, 0, 0}));
    const auto weighted = core::math::weightedRescale(src, 2, 1);
    EXPECT_EQ(weighted[0], 0); // (0 / 16)^1
    EXPECT_DOUBLE_EQ(weighted[1], 7.0 / 16);
    EXPECT_DOUBLE_EQ(weighted[4], 19.0 * 4 / 16);
    for (int g : {0, -2})
        EXPECT_EQ(core::math::weightedRescale(src, g, 1), std::vector<double>(10, 0.0));
}

TEST(Linearize, SegmentsAndTransitionChannels)
{
    std::vector<int32_t> c(20, 5);
    const std::array<ChannelMap, 3> identity{ChannelMap{.a1 = 1}, ChannelMap{.a1 = 1},
                                             ChannelMap{.a1 = 1}};
    // T1 = 0: nothing but zeros.
    EXPECT_EQ(core::math::linearize(c, identity, 0, 10), std::vector<double>(21, 0.0));
    // T2 = 0: only segment 0 over channels 0..T1-1.
    const auto first = core::math::linearize(c, identity, 5, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(first[i], 5) << i;
    EXPECT_EQ(first[5], 0);
    // All three identity segments rebuild the spectrum but its last channel;
    // a segment of zeros leaves its channels empty.
    const auto all = core::math::linearize(c, identity, 5, 12);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(all[i], 5) << i;
    const std::array<ChannelMap, 3> gap{ChannelMap{.a1 = 1}, ChannelMap{}, ChannelMap{.a1 = 1}};
    const auto holes = core::math::linearize(c, gap, 5, 12);
    EXPECT_EQ(holes[4], 5);
    EXPECT_EQ(holes[8], 0);
    EXPECT_EQ(holes[15], 5);
}

TEST(NonLinearityHistogram, CountsRelativeSecondDifferences)
{
    std::vector<int32_t> low(300, 999);
    const auto none = core::math::nonLinearityHistogram(low);
    EXPECT_EQ(std::accumulate(none.begin(), none.end(), 0), 0);
    EXPECT_EQ(none.size(), 300u);
    std::vector<int32_t> flat(300, 5000);
    flat[150] = 5300; // e = 333.33 * 300 / 15300 = 6.5 at 149 and 151, 13.07 at 150
    const auto h = core::math::nonLinearityHistogram(flat);
    EXPECT_EQ(h[0], 191 - 3);
    EXPECT_EQ(h[7], 2);
    EXPECT_EQ(h[13], 1);
}

TEST(OverlayRuns, AdjacentColoursAndEnds)
{
    const std::vector<int32_t> ov{0, 5, 5, 7, 7, 0, 0, 9, 9};
    const auto runs = core::math::overlayRuns(ov, 129);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].left, 1);
    EXPECT_EQ(runs[0].right, 2);
    EXPECT_EQ(runs[1].left, 3); // the second run starts where the colour changes
    EXPECT_EQ(runs[1].colour, 7);
    EXPECT_EQ(runs[2].right, 8); // a run that reaches the last channel
    EXPECT_EQ(core::math::overlayRuns(ov, 2).size(), 2u);
    EXPECT_TRUE(core::math::overlayRuns(std::vector<int32_t>(10, 0), 129).empty());
}

// --- Exports over spectra behind a fake driver ----------------------------------

class RescaleExports : public ::testing::Test {
protected:
    coretest::FakeSpectra spectra;
};

TEST_F(RescaleExports, RescaleSpectrumXAxisIdentityAndFactorTwo)
{
    std::vector<int32_t> c(10);
    std::iota(c.begin(), c.end(), 1);
    spectra.set(1, c);
    spectra.set(2, std::vector<int32_t>(10, 99));
    RescaleSpectrumXAxis(1, 2, 0, 0, 1, 0, GatherMode);
    EXPECT_EQ(spectra.get(2), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    RescaleSpectrumXAxis(1, 2, 0, 0, 2, 0, GatherMode);
    EXPECT_EQ(spectra.get(2), (std::vector<int32_t>{3, 7, 11, 15, 0, 0, 0, 0, 0, 0}));
    // The array export re-bins in place and leaves the last entry.
    std::vector<double> v{1, 2, 3, 4, 5};
    RescaleArrayXAxis(v.data(), 4, 0, 0, 1, 0, 0, 0, 4);
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 0, 5}));
}

TEST_F(RescaleExports, WeightedRescaleAndLinearization)
{
    std::vector<int32_t> c(12);
    std::iota(c.begin(), c.end(), 1);
    spectra.set(3, c);
    spectra.set(4, std::vector<int32_t>(12, 99));
    WeightedRescale(3, 4, 4, 0);
    EXPECT_EQ(spectra.get(4), (std::vector<int32_t>{10, 26, 42, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    WeightedRescale(3, 4, 0, 2); // no groups: zeros, no fault
    EXPECT_EQ(spectra.get(4), std::vector<int32_t>(12, 0));

    SetLinearizationParameters(3, 1, 4, 3, 2, 1);
    SetLinearizationParameters(3, 3, 9, 9, 9, 9);
    SetLinearizationParameters(3, -1, 9, 9, 9, 9);
    const auto &lin = core::spectrumRecord(3)->Linearization;
    EXPECT_EQ(lin[1][0], 4);
    EXPECT_EQ(lin[1][3], 1);
    EXPECT_EQ(lin[2][0], 0);
    EXPECT_EQ(lin[0][0], 0);

    // T1 = 0 writes zeros; identity segments rebuild all but the last channel.
    spectra.set(4, std::vector<int32_t>(12, 99));
    SetTransitionChannels(3, 0, 6);
    LinearizeSpectrum(3, 4);
    EXPECT_EQ(spectra.get(4), std::vector<int32_t>(12, 0));
    for (int k = 0; k < 3; ++k)
        SetLinearizationParameters(3, k, 0, 0, 1, 0);
    SetTransitionChannels(3, 4, 8);
    LinearizeSpectrum(3, 4);
    EXPECT_EQ(spectra.get(4), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
}

TEST_F(RescaleExports, NonLinearityHistogramReplacesTheSpectrum)
{
    spectra.set(5, std::vector<int32_t>(400, 500)); // below 1000 counts per channel
    CalcNonLinearity(5);
    EXPECT_EQ(spectra.get(5), std::vector<int32_t>(400, 0));
    EXPECT_EQ(spectra.restores[5], 1);
    spectra.set(5, std::vector<int32_t>(400, 5000));
    CalcNonLinearity(5);
    EXPECT_EQ(spectra.get(5)[0], 400 - 10 - 100 + 1);
}

TEST_F(RescaleExports, RescaleSpectrumWritesFourFollowingSpectraOnlyWhenThereIsRoom)
{
    std::vector<int32_t> c(2048);
    for (int i = 0; i < 2048; ++i)
        c[i] = 100 + static_cast<int32_t>(3000 * std::exp(-0.5 * std::pow((i - 900) / 12.0, 2)));
    for (int s : {61, 62, 63, 64})
        spectra.set(s, std::vector<int32_t>(2048, 7));
    spectra.set(61, c);
    RescaleSpectrum(61, 1.0); // would write 62..65
    EXPECT_EQ(spectra.get(61), c);
    EXPECT_EQ(spectra.get(64), std::vector<int32_t>(2048, 7));

    spectra.set(10, c);
    for (int s = 11; s <= 14; ++s)
        spectra.set(s, std::vector<int32_t>(2048, 7));
    RescaleSpectrum(10, 1.0);
    // The spectrum becomes its root-compressed, smoothed copy: the peak at 900
    // moves to sqrt(900 / 0.002) = 671.
    const auto scaled = spectra.get(10);
    const auto top = std::max_element(scaled.begin(), scaled.begin() + 1000) - scaled.begin();
    EXPECT_NEAR(static_cast<double>(top), 671, 2);
    for (int s = 11; s <= 14; ++s)
        EXPECT_NE(spectra.get(s), std::vector<int32_t>(2048, 7)) << s;
}

TEST_F(RescaleExports, UpdateRoisNeedsTheDriver)
{
    // Without a bound driver the ROI entries stay as they are.
    core::spectrumRecord(6)->ROI[3] = {};
    core::spectrumRecord(6)->ROI[3].Left = 5;
    core::spectrumRecord(6)->ROI[3].Right = 9;
    spectra.overlay[6][20] = 0xFF;
    UpdateRois(6);
    EXPECT_EQ(core::spectrumRecord(6)->ROI[3].Right, 9);
}

} // namespace
