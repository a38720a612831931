// The library's entries over spectra of the core library (linked into this
// test together with it) behind a fake driver.
#include "core/calibration.h"
#include "core/records.h"
#include "core/roi.h"
#include "core/tests/fake_spectra.h"
#include "core/tests/layoutresizes.h"
#include "outside/qumafit/qumafit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "include/Qumafit32.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

std::vector<int32_t> peaks(int len, const std::vector<std::array<double, 3>> &list, unsigned seed,
                           double bg = 40)
{
    std::mt19937 gen(seed);
    std::vector<int32_t> c(len);
    for (int i = 0; i < len; ++i) {
        double mean = bg;
        for (const auto &[centre, sigma, area] : list)
            mean += area / (sigma * std::sqrt(2 * M_PI)) *
                    std::exp(-0.5 * std::pow((i + 0.5 - centre) / sigma, 2));
        c[i] = std::poisson_distribution<int>(mean)(gen);
    }
    return c;
}

class FitExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnablePearsonFit(false);
        EnableGaussFit(true);
        core::spectrumRecord(1)->EnergyCoeff[0] = 10;
        core::spectrumRecord(1)->EnergyCoeff[1] = 0.5;
    }
    coretest::FakeSpectra spectra;
};

TEST_F(FitExports, GaussFitAsTheCallersUseIt)
{
    spectra.set(1, peaks(1024, {{400.3, 5.0, 30000}}, 4));
    double v1 = 0, c = 401, ce = 0, s = 12 / 2.355, se = 0, shape = 5.0, area = 0, total = 0,
           e1 = 0, e2 = 0;
    ASSERT_EQ(GaussFit(1, 380, 420, &v1, &c, &ce, &s, &se, &shape, &area, &total, &e1, &e2, 0), 1);
    EXPECT_NEAR(c, 400.3, 0.15);
    EXPECT_NEAR(ce, 10 + 0.5 * c, 1e-9);
    EXPECT_NEAR(s, 5.0, 0.15);
    EXPECT_NEAR(se, 0.5 * s, 1e-9);
    EXPECT_NEAR(area, 30000, 3 * std::sqrt(30000 + 41 * 40.0));
    EXPECT_GT(total, area); // background = gross - net
    EXPECT_NEAR(total - area, 41 * 40, 200);
    EXPECT_EQ(shape, 5.0);

    // A flat window gives no usable fit and leaves the values alone.
    spectra.set(1, std::vector<int32_t>(1024, 0));
    double c2 = 401;
    EXPECT_EQ(GaussFit(1, 380, 420, &v1, &c2, &ce, &s, &se, &shape, &area, &total, &e1, &e2, 0), 0);
    EXPECT_EQ(c2, 401);
}

TEST_F(FitExports, BackgroundSpectrumIsSubtracted)
{
    std::vector<int32_t> bg(1024, 400), with = peaks(1024, {{300, 4, 20000}}, 8, 0);
    for (int i = 0; i < 1024; ++i)
        with[i] += 200 + 100 * (i % 3 == 0 ? 1 : 0); // a comb the background carries
    for (int i = 0; i < 1024; ++i)
        bg[i] = 400 + 200 * (i % 3 == 0 ? 1 : 0);
    spectra.set(1, with);
    spectra.set(2, bg);
    spectra.micros[1] = {100'000'000, 100'000'000, 0};
    spectra.micros[2] = {200'000'000, 200'000'000, 0};
    double v1 = 0, c = 300, ce, s = 4, se, shape = 5, area = 0, total, e1 = 0, e2 = 0;
    ASSERT_EQ(GaussFit(1, 280, 320, &v1, &c, &ce, &s, &se, &shape, &area, &total, &e1, &e2, 2), 1);
    EXPECT_NEAR(area, 20000, 600);
    EXPECT_NEAR(e1 + e2 * 300, 0, 10); // little background is left
}

TEST_F(FitExports, PearsonBlockRoundTripsThroughTheRoiStore)
{
    EXPECT_TRUE(CheckGaussFitFlag());
    EXPECT_FALSE(CheckPearsonFitFlag());
    EnableGaussFit(false);
    EnablePearsonFit(true);
    EXPECT_FALSE(CheckGaussFitFlag());
    EXPECT_TRUE(CheckPearsonFitFlag());

    spectra.set(1, peaks(1024, {{500.2, 6.0, 40000}}, 5));
    double v1, c = 500, ce, s = 6, se, shape = 5.0, area, total, e1 = 0, e2 = 0;
    ASSERT_EQ(GaussFit(1, 470, 530, &v1, &c, &ce, &s, &se, &shape, &area, &total, &e1, &e2, 0), 1);
    EXPECT_NEAR(c, 500.2, 0.2);
    EXPECT_GT(shape, 3.0); // a Gaussian is a Pearson VII of large exponent

    unsigned char block[50];
    GetPearsonParameter(block);
    SetRoiPearsonParameter(1, 4, static_cast<int32_t>(std::lround(shape)), block, c, s, area);
    unsigned char back[50] = {};
    int32_t kind = 0;
    double f0, f1, f2;
    GetRoiPearsonParameter(1, 4, &kind, back, &f0, &f1, &f2);
    EXPECT_EQ(std::memcmp(block, back, 50), 0);
    EXPECT_EQ(core::extendedToDouble(back + 10), c);
    EXPECT_EQ(core::extendedToDouble(back + 30), shape);
    EXPECT_EQ(f0, c);
}

TEST_F(FitExports, PeakSearchMarksPeaksForTheCore)
{
    spectra.set(1, peaks(2048, {{300, 3, 8000}, {900, 5, 8000}, {1500, 7, 8000}}, 6));
    ASSERT_TRUE(DefineROI(1, 1, 10, 20, 0x00FF00));
    EXPECT_EQ(PeakSearch(1, 5.0), 3);
    // The overlay holds three runs of marker cells, one around each peak.
    const auto &ov = spectra.overlay[1];
    for (int centre : {300, 900, 1500})
        EXPECT_EQ(static_cast<uint32_t>(ov[centre]) >> 24, 0x80u) << centre;
    EXPECT_EQ(ov[600], 0);
    // A second search replaces its own markers and keeps the user's ROI.
    EXPECT_EQ(PeakSearch(1, 5.0), 3);
    int markers = 0, user = 0;
    for (int r = 1; r <= 128; ++r) {
        int32_t l, rr, colour = 0;
        GetRoiInfo(1, r, &l, &rr, &colour);
        markers += colour == static_cast<int32_t>(0x80000000u) ? 1 : 0;
        user += colour == 0x00FF00 ? 1 : 0;
    }
    EXPECT_EQ(markers, 3);
    EXPECT_EQ(user, 1);
}

// A ROI table with room for fewer peaks than the search finds keeps the
// most significant ones, wherever they lie, and says how many it left out.
TEST_F(FitExports, ShortRoiTableKeepsTheMostSignificantPeaks)
{
    spectra.set(1, peaks(2048,
                         {{300, 4, 2000},
                          {600, 4, 2500},
                          {900, 4, 3000},
                          {1200, 4, 30000},
                          {1500, 4, 40000},
                          {1800, 4, 50000}},
                         9));
    struct Case {
        int userRois; // entries 1..userRois hold ROIs of the user
        int marked, leftOut;
        std::vector<int> markedCentres;
    } cases[] = {
        {0, 6, 0, {300, 600, 900, 1200, 1500, 1800}},
        {124, 3, 3, {1200, 1500, 1800}},
        {126, 1, 5, {1800}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.userRois << " ROIs of the user");
        DeleteAllRois(1);
        for (int r = 1; r <= c.userRois; ++r)
            ASSERT_TRUE(DefineROI(1, r, 5, 6, 0x00FF00));
        EXPECT_EQ(PeakSearch(1, 5.0), c.marked);
        EXPECT_EQ(PeakSearchLeftOut(), c.leftOut);
        const auto &ov = spectra.overlay[1];
        for (int centre : {300, 600, 900, 1200, 1500, 1800}) {
            const bool expected =
                std::count(c.markedCentres.begin(), c.markedCentres.end(), centre) > 0;
            EXPECT_EQ(static_cast<uint32_t>(ov[centre]) >> 24 == 0x80u, expected) << centre;
        }
    }
}

TEST_F(FitExports, TrovenikCentroidNearAnEnergy)
{
    spectra.set(1, peaks(1024, {{662.4, 8.0, 50000}}, 2, 100));
    core::spectrumRecord(1)->EnergyCoeff[0] = 0;
    core::spectrumRecord(1)->EnergyCoeff[1] = 1;
    EXPECT_NEAR(GetTrovenikCentroid(1, 1, 662, 7.0, 30, 30), 662.4, 0.2);
    EXPECT_EQ(GetTrovenikCentroid(1, 1, -5, 7.0, 30, 30), 0.0);
}

// The entries read the spectrum's counts in the layout in place: a resize
// right after the driver answered the length has them read again in the new
// layout. So they give what they give on that layout at rest, never values
// made of its ROI labels or of the words past it.
TEST(FitReads, CountsAreReadInTheLayoutInPlace)
{
    using namespace coretest::resizing;
    constexpr int kSpec = 1;
    constexpr int32_t kLabel = 0x3C3C3C3C; // in the ROI cells; not a count
    constexpr double kPeak = 90;           // near the end of the short layout
    coretest::mapPorts(2);
    EnablePearsonFit(false);
    EnableGaussFit(true);
    core::spectrumRecord(kSpec)->EnergyCoeff[0] = 0;
    core::spectrumRecord(kSpec)->EnergyCoeff[1] = 1;
    LengthResizes scripted;
    Layout &layout = scripted.layout;
    layout.label = kLabel;
    layout.content = peaks(kShort, {{kPeak, 3.0, 20000}}, 5);

    struct Case {
        const char *name;
        std::function<std::vector<double>()> run;               // what it hands out
        std::function<bool(const std::vector<double> &)> found; // at rest
    } cases[] = {
        {"searched for peaks",
         [&] {
             DeleteAllRois(kSpec);
             std::vector<double> rois{double(PeakSearch(kSpec, 5.0))};
             for (int32_t roi = 1; roi < 128; ++roi) {
                 int32_t left = 0, right = 0, colour = 0;
                 if (GetRoiInfo(kSpec, roi, &left, &right, &colour) || colour != 0)
                     rois.insert(rois.end(), {double(roi), double(left), double(right)});
             }
             return rois;
         },
         [&](const std::vector<double> &v) {
             return v.size() == 4 && v[0] == 1 && v[2] < kPeak && v[3] > kPeak;
         }},
        // A region across the end of the short layout.
        {"fitted",
         [&] {
             double v1 = 0, c = kPeak, ce = 0, s = 3, se = 0, shape = 5, area = 0, total = 0,
                    e1 = 0, e2 = 0;
             const int32_t ok = GaussFit(kSpec, 60, 140, &v1, &c, &ce, &s, &se, &shape, &area,
                                         &total, &e1, &e2, 0);
             return std::vector<double>{double(ok), v1, c, ce, s, se, shape, area, total, e1, e2};
         },
         [&](const std::vector<double> &v) { return v[0] == 1 && std::abs(v[2] - kPeak) < 1; }},
        {"its centroid near an energy",
         [&] { return std::vector<double>{GetTrovenikCentroid(kSpec, 1, kPeak, 7.0, 20, 20)}; },
         [&](const std::vector<double> &v) { return std::abs(v[0] - kPeak) < 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.found(expectReadInTheLayoutInPlace(layout, c.run)))
            << "nothing found in the short layout at rest";
    }
}

} // namespace
