// The window's arithmetic: tick steps, the column reduction, composed texts.
#include "app/display/plotmath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using namespace display;

TEST(DisplayTicks, StepsFollowTheOneTwoFiveSeries)
{
    struct Case {
        double range, major, minor;
    } cases[] = {
        {.range = 1000, .major = 200, .minor = 40},
        {.range = 2, .major = 0.5, .minor = 0.1},
        {.range = 20, .major = 5, .minor = 1},
        {.range = 2e6, .major = 5e5, .minor = 1e5},
        {.range = 2e-3, .major = 5e-4, .minor = 1e-4},
        {.range = 9, .major = 2, .minor = 0.4},
        {.range = 9e4, .major = 2e4, .minor = 4e3},
        {.range = 16383, .major = 5000, .minor = 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        const TickStep s = niceTickStep(c.range);
        EXPECT_NEAR(s.major, c.major, c.major * 1e-9);
        EXPECT_NEAR(s.minor, c.minor, c.minor * 1e-9);
        EXPECT_GE(c.range / s.major, 3);
        EXPECT_LE(c.range / s.major, 6);
    }
}

TEST(DisplayTicks, DegenerateSpansGiveBoundedOrNoTicks)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double range : {0.0, -5.0, nan, inf}) {
        const TickStep s = niceTickStep(range); // counts as 1
        EXPECT_DOUBLE_EQ(s.major, 0.2);
    }
    EXPECT_TRUE(tickValues(0, nan, 1).empty());
    EXPECT_TRUE(tickValues(-inf, 10, 1).empty());
    EXPECT_TRUE(tickValues(10, 10, 1).empty());
    EXPECT_TRUE(tickValues(10, 5, 1).empty());
    EXPECT_TRUE(tickValues(0, 10, 0).empty());
    EXPECT_TRUE(tickValues(0, 1e12, 1, 4096).empty()); // more ticks than the table holds
    EXPECT_TRUE(logTicks(500, 500, 100).empty());
    EXPECT_TRUE(logTicks(nan, 500, 100).empty());
}

TEST(DisplayTicks, NegativeMultiplesOfTheMajorStepAreMajor)
{
    const TickStep s = niceTickStep(1000);
    const std::vector<double> t = tickValues(-500, 500, s.minor);
    ASSERT_FALSE(t.empty());
    EXPECT_DOUBLE_EQ(t.front(), -480); // first multiple of 40 at or above -500
    EXPECT_TRUE(isMajorTick(-400, s.major));
    EXPECT_TRUE(isMajorTick(-200, s.major));
    EXPECT_FALSE(isMajorTick(-440, s.major));
    EXPECT_LT(t.back(), 500);
}

TEST(DisplayTicks, LogarithmicAxisLabelsOneLineBelowTwoDecades)
{
    // 20 .. 500 counts: no decade line in range before 20, so the first
    // non-decade tick gets the only extra label.
    const auto ticks = logTicks(100 * std::log10(20.0), 100 * std::log10(500.0), 300);
    int labels = 0;
    for (const LogTick &t : ticks)
        labels += t.label;
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().value, 20);
    EXPECT_TRUE(ticks.front().label);
    EXPECT_EQ(labels, 2); // 20 and the decade 100
    for (const LogTick &t : ticks) {
        if (t.value == 100) {
            EXPECT_TRUE(t.label && t.grid);
        }
    }
}

TEST(DisplayColumns, SamplingStepRule)
{
    struct Case {
        double cpc;
        int step;
    } cases[] = {{74, 1}, {75, 2}, {125, 2}, {124.9, 2}, {175, 4}, {1, 1}, {0.1, 1}, {1048.5, 21}};
    for (const Case &c : cases)
        EXPECT_EQ(samplingStep(c.cpc), c.step) << c.cpc;
}

// A peak in one channel shows in its column at every zoom, also on the
// channels that the sampling step would skip.
TEST(DisplayColumns, OneChannelPeakVisibleAtEveryZoom)
{
    std::vector<int32_t> counts(131072, 3);
    const int32_t peak = 70001; // odd: skipped by a step of 2
    counts[peak] = 5000;
    ChannelSnapshot data{counts.data(), nullptr, static_cast<int32_t>(counts.size())};
    struct View {
        int32_t first, last;
        int width;
    } views[] = {{0, 131071, 1000},   {0, 131071, 1601},   {0, 131071, 1700},  {69000, 71000, 500},
                 {60000, 80000, 100}, {70000, 70010, 900}, {0, 74 * 800, 800}, {0, 75 * 800, 800}};
    Decimation d;
    for (const View &v : views) {
        SCOPED_TRACE(testing::Message() << v.first << ".." << v.last << " over " << v.width);
        decimate(data, {}, v.first, v.last, v.width, YLinear, d);
        ASSERT_EQ(d.columns.size(), static_cast<size_t>(v.width) + 1);
        int shown = 0;
        for (const Column &c : d.columns)
            shown += c.max == 5000;
        if (peak >= v.first && peak <= v.last) {
            EXPECT_GE(shown, 1);
        } else {
            EXPECT_EQ(shown, 0);
        }
        EXPECT_EQ(d.max, 5000 * (peak >= v.first && peak <= v.last) +
                             6 * !(peak >= v.first && peak <= v.last));
    }
}

TEST(DisplayColumns, BoundariesAreSharedAndReadsStayInsideTheData)
{
    // Ten channels over four columns: cpc 2.25; column edges 2, 4, 6, 9.
    std::vector<int32_t> counts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<uint32_t> roi(10, 0);
    roi[7] = 0x80000000u | 0xFF;
    ChannelSnapshot data{counts.data(), roi.data(), 10};
    Decimation d;
    decimate(data, {}, 0, 9, 4, YLinear, d);
    ASSERT_EQ(d.columns.size(), 5u);
    EXPECT_EQ(d.columns[0].min, 0);
    EXPECT_EQ(d.columns[0].max, 2);
    EXPECT_EQ(d.columns[1].min, 2); // shares channel 2 with column 0
    EXPECT_EQ(d.columns[1].max, 4);
    EXPECT_EQ(d.columns[3].max, 9);
    EXPECT_EQ(d.columns[3].marks, 0x800000FFu);
    EXPECT_EQ(d.columns[2].marks, 0u);
    // A view beyond the data's end is clamped to it.
    decimate(data, {}, 5, 500000, 4, YLinear, d);
    EXPECT_EQ(d.columns.back().max, 9);
    // Marks longer or shorter than the data are read only where both exist.
    std::vector<uint32_t> marks(3, 0x00FF00u);
    decimate(data, marks, 0, 9, 4, YLinear, d);
    EXPECT_EQ(d.columns[0].marks, 0x00FF00u);
    EXPECT_EQ(d.columns[2].marks, 0u);
    // No data, no columns drawn.
    decimate(ChannelSnapshot{}, {}, 0, 9, 4, YLinear, d);
    EXPECT_TRUE(d.empty);
}

// Every column's lowest and highest count and the OR of its ROI words are
// those of its channels, for columns of one channel up to thousands (the
// scan reads eight channels a step where it can, and the last step of a
// column overlaps the one before it), counts at both ends of the 32-bit
// range, with and without ROI words, and views that start and end inside
// the data.
TEST(DisplayColumns, EveryColumnHoldsItsChannelsExtremesAndMarks)
{
    constexpr int32_t kLength = 20011;
    std::vector<int32_t> counts(kLength);
    std::vector<uint32_t> roi(kLength);
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 32);
    };
    for (int32_t i = 0; i < kLength; ++i) {
        counts[i] = static_cast<int32_t>(next() % 2001) - 1000;
        roi[i] = next() % 7 == 0 ? 1u << (next() % 32) : 0;
    }
    counts[4321] = std::numeric_limits<int32_t>::max();
    counts[4322] = std::numeric_limits<int32_t>::min();
    counts[kLength - 1] = std::numeric_limits<int32_t>::max();
    struct View {
        int32_t first, last;
        int width;
    } views[] = {
        {.first = 0, .last = kLength - 1, .width = 7},     // columns of some 2,900 channels
        {.first = 0, .last = kLength - 1, .width = 1000},  // of 20 or 21
        {.first = 100, .last = 1700, .width = 200},        // of exactly 8 (and 9)
        {.first = 13, .last = 1290, .width = 160},         // of 7 to 9
        {.first = 4000, .last = 4700, .width = 44},        // of 15 to 17, over the extremes
        {.first = 4300, .last = 4340, .width = 39},        // of one or two
        {.first = 0, .last = kLength - 1, .width = 1601},  // of 12 to 14
        {.first = 19000, .last = kLength - 1, .width = 60} // up to the last channel
    };
    Decimation d;
    for (const bool withRoi : {true, false}) {
        const ChannelSnapshot data{counts.data(), withRoi ? roi.data() : nullptr, kLength};
        for (const View &v : views) {
            SCOPED_TRACE(testing::Message() << v.first << ".." << v.last << " over " << v.width
                                            << (withRoi ? " with ROI words" : ""));
            decimate(data, {}, v.first, v.last, v.width, YLinear, d);
            ASSERT_EQ(d.columns.size(), static_cast<size_t>(v.width) + 1);
            const double cpc = static_cast<double>(v.last - v.first) / v.width;
            int32_t from = v.first;
            for (int i = 0; i <= v.width; ++i) {
                const double edge = i == 0 ? std::trunc(cpc) : std::trunc((i + 1) * cpc + 0.01);
                const int32_t to = std::min<int32_t>(v.first + static_cast<int32_t>(edge), v.last);
                int32_t lo = counts[std::min(from, to)], hi = lo;
                uint32_t marks = 0;
                for (int32_t k = std::min(from, to); k <= to; ++k) {
                    lo = std::min(lo, counts[k]);
                    hi = std::max(hi, counts[k]);
                    marks |= withRoi ? roi[k] : 0;
                }
                ASSERT_EQ(d.columns[i].min, lo) << "column " << i;
                ASSERT_EQ(d.columns[i].max, hi) << "column " << i;
                ASSERT_EQ(d.columns[i].marks, marks & 0x80FFFFFFu) << "column " << i;
                from = to;
            }
        }
    }
}

TEST(DisplayColumns, DisplayUnitsOfTheYModes)
{
    EXPECT_DOUBLE_EQ(toDisplay(1000, YLog), 300);
    EXPECT_DOUBLE_EQ(toDisplay(0.5, YLog), 0);
    EXPECT_DOUBLE_EQ(toDisplay(400, YSqrt), 2000);
    EXPECT_DOUBLE_EQ(toDisplay(-4, YSqrt), 0);
    EXPECT_DOUBLE_EQ(toCounts(300, YLog), 1000);
    EXPECT_EQ(valueRow(std::numeric_limits<double>::quiet_NaN(), 0, 1, 10, 100, 0), 99);
    EXPECT_EQ(valueRow(1e12, 0, 1, 10, 100, 1), 10);
    EXPECT_EQ(valueRow(0, 0, 1, 10, 100, 0), 99);
}

TEST(DisplayTexts, DeviceHints)
{
    struct Case {
        char letter, flavour;
        const char *serial, *hint;
    } cases[] = {
        {'P', 'P', "123", "Zemx-pro :123"},
        {'p', 'E', "7", "Zemx :7"},
        {'U', ' ', "5", "????"},
        {'u', ' ', "5", "????"},
        {'e', ' ', "9", " :9"},
        {'E', ' ', "9", "Jostrel :9"},
        {'i', ' ', "1", "Quelta :1"},
        {'I', ' ', "1", "ISA :1"},
        {'V', ' ', "2", "Trovenik MK2 :2"},
        {'z', ' ', "3", "Jostrel-2 :3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cardHint(c.letter, c.flavour, c.serial), c.hint) << c.letter;
}

TEST(DisplayTexts, Captions)
{
    CaptionParts p;
    p.mode = 1;
    p.window = 3;
    p.spectrum = 3;
    p.name = "TEST.SPC";
    p.presetMode = 1;
    p.presetTime = 100;
    EXPECT_EQ(captionText(p), "PHA SPC 3:3.0  TEST.SPC  PR:100");
    p.presetMode = 2;
    p.presetTime = 12.3456;
    p.service1 = 1;
    p.service3 = 4;
    p.service4 = 9;
    EXPECT_EQ(captionText(p), "PHA SPC 3:3.0  TEST.SPC  PL:12.346 R:4:9");
    p.mode = 0;
    p.spectrumText = "Spectrum";
    p.presetMode = 3;
    p.presetCount = 5000;
    p.service1 = 2;
    p.simulationFile = "cs.tpl";
    EXPECT_EQ(captionText(p), "Spectrum 3:3.0  TEST.SPC  PC:5000 R:oo S:cs.tpl");
    p.mode = 7; // no name
    EXPECT_EQ(captionText(p).substr(0, 5), " SPC ");
}

TEST(DisplayTexts, EnergyHint)
{
    EXPECT_EQ(energyHintText(0, 0, 1.5, -2), "E=1.5x-2");
    EXPECT_EQ(energyHintText(0, 1e-6, 0.4, 0), "E=1E-006x\xB2+0.4x");
    EXPECT_EQ(energyHintText(2, -3, 0, 1), "E=2x\xB3-3x\xB2+1");
    EXPECT_EQ(energyHintText(0, 0, 0, 0), "E=");
}

TEST(DisplayFits, PeakShapesAtTheirCentroidAndFlanks)
{
    PeakFit g;
    g.height = 1000;
    g.centroid = 500;
    g.sigma = 4;
    PeakFit p;
    p.pearson = true;
    // P0 amplitude, P1 centroid, P2 width, P3 exponent, P4 skew.
    const double params[5] = {800, 500, 3, 2, 0.6};
    std::copy(params, params + 5, p.p);
    PeakFit lorentz = p;
    lorentz.p[4] = 0;
    struct Case {
        const char *name;
        const PeakFit &fit;
        double x;
        double value;
    };
    const Case cases[] = {
        {"Gauss top", g, 0, 1000},
        {"Gauss at sigma", g, 4, 1000 * std::exp(-0.5)},
        {"Gauss symmetric", g, -4, 1000 * std::exp(-0.5)},
        {"skewed Pearson top at x = 0", p, 0, 800},
        {"Pearson without skew", lorentz, 3, 800 * std::pow(2.0, -2)},
        {"Pearson without skew, left", lorentz, -6, 800 * std::pow(5.0, -2)},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(peakValue(c.fit, c.x), c.value, 1e-9) << c.name;
    // The skew moves weight to one side.
    EXPECT_NE(peakValue(p, 3), peakValue(p, -3));
    // Undefined shapes are 0, never NaN.
    PeakFit flat = p;
    flat.p[2] = 0;
    EXPECT_EQ(peakValue(flat, 1), 0);
    PeakFit narrow = g;
    narrow.sigma = 0;
    EXPECT_EQ(peakValue(narrow, 1), 0);
    EXPECT_TRUE(g.drawn());
    EXPECT_TRUE(p.drawn());
    narrow.height = -1;
    EXPECT_FALSE(narrow.drawn());
    // A Pearson fit has no background; Gauss backgrounds by kind.
    EXPECT_EQ(fitBackground(p).t, 0);
    PeakFit linear = g;
    linear.a = 0.5;
    linear.b = 7;
    EXPECT_FALSE(fitBackground(linear).cumulative);
    EXPECT_EQ(fitBackground(linear).u, 7);
    PeakFit stepped = linear;
    stepped.kind = 2;
    stepped.d = 0; // guarded divisor
    EXPECT_EQ(fitBackground(stepped).u, 0);
    EXPECT_EQ(fitBackground(stepped).t, 0.25);
}

TEST(DisplayFits, ResidualsAreFitLessDataAndReadsStayInside)
{
    PeakFit g;
    g.height = 1000;
    g.centroid = 50;
    g.sigma = 3;
    g.a = 0; // flat background of 10 counts: i * 0 + 10
    g.b = 10;
    // Counts at the background level: each residual is the fit of its channel pair.
    std::vector<int32_t> counts(100, 10);
    std::vector<double> exact(100);
    for (int i = 0; i < 100; ++i)
        exact[i] = peakValue(g, i - 50 + 0.5);
    const ChannelSnapshot data{counts.data(), nullptr, 100};
    const std::vector<double> r = fitResiduals(g, data, 40, 60);
    ASSERT_EQ(r.size(), 11u);
    for (size_t k = 0; k < r.size(); ++k) {
        const int j = 40 + 2 * static_cast<int>(k);
        EXPECT_NEAR(r[k], (exact[j] + exact[j + 1]) / 2,
                    1e-9); // data at background: residual = fit
    }
    // An ROI reaching past the data reads nothing beyond it.
    const std::vector<double> tail = fitResiduals(g, data, 90, 130);
    EXPECT_EQ(tail.size(), 21u);
    EXPECT_TRUE(fitResiduals(g, ChannelSnapshot{}, 0, 10).empty());
}

} // namespace
