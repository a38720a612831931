#include "interpreter/calibration.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kordel;

namespace {

struct Cubic {
    double c0, c1, c2, c3;
    double operator()(double x) const { return c0 + c1 * x + c2 * x * x + c3 * x * x * x; }
};

// Cubics through (442, 662) come back from three of their points, also with
// channels far up in a long spectrum.
TEST(KordelCalibration, CubicThroughThreePointsAndTheFixedPoint)
{
    const double d = 442.0;
    struct Case {
        Cubic e;
        double x1, x2, x3;
    };
    // 662 + 1.5 (x - 442) + 1e-4 (x - 442)^2 + 1e-8 (x - 442)^3, expanded
    const Cubic curved{662 - 1.5 * d + 1e-4 * d * d - 1e-8 * d * d * d,
                       1.5 - 2e-4 * d + 3e-8 * d * d, 1e-4 - 3e-8 * d, 1e-8};
    const Case cases[] = {
        {.e = {-1, 1.5, 0, 0}, .x1 = 100, .x2 = 800, .x3 = 1500},
        {.e = curved, .x1 = 100, .x2 = 800, .x3 = 1500},
        {.e = curved, .x1 = 1000, .x2 = 30000, .x3 = 65535},
        {.e = {662, 0, 0, 0}, .x1 = 0, .x2 = 1, .x3 = 2},
    };
    // a straight line comes back without noise in its higher terms
    std::array<double, 4> line{};
    ASSERT_TRUE(cubicThroughPoints(100, 800, 1500, 149, 1199, 2249, line));
    EXPECT_EQ(line[2], 0.0);
    EXPECT_EQ(line[3], 0.0);
    for (const auto &c : cases) {
        ASSERT_NEAR(c.e(442), 662, 1e-9);
        std::array<double, 4> got{};
        ASSERT_TRUE(cubicThroughPoints(c.x1, c.x2, c.x3, c.e(c.x1), c.e(c.x2), c.e(c.x3), got))
            << c.x1;
        const double want[4] = {c.e.c0, c.e.c1, c.e.c2, c.e.c3};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-9 * std::max(1.0, std::fabs(want[k])))
                << k << " " << c.x3;
        // and the cubic meets the points to well within a thousandth
        const Cubic back{got[0], got[1], got[2], got[3]};
        for (double x : {c.x1, c.x2, c.x3, 442.0})
            EXPECT_NEAR(back(x), c.e(x), 1e-6) << x;
    }
}

TEST(KordelCalibration, PointSetsWithoutACubicAreRefused)
{
    struct Case {
        double x1, x2, x3;
    };
    const Case cases[] = {
        {.x1 = 100, .x2 = 100, .x3 = 800}, // equal channels
        {.x1 = 100, .x2 = 800, .x3 = 800},
        {.x1 = 100, .x2 = 442, .x3 = 800}, // on the fixed point
        {.x1 = NAN, .x2 = 442, .x3 = 800},
    };
    for (const auto &c : cases) {
        std::array<double, 4> got{7, 7, 7, 7};
        EXPECT_FALSE(cubicThroughPoints(c.x1, c.x2, c.x3, 1, 2, 3, got)) << c.x1 << c.x2 << c.x3;
        EXPECT_EQ(got, (std::array<double, 4>{7, 7, 7, 7}));
    }
}

TEST(KordelCalibration, CoefficientTextAndCalibratedTest)
{
    EXPECT_EQ(coefficientText(1.5), "1.500000E+00");
    EXPECT_EQ(coefficientText(-1), "-1.000000E+00");
    EXPECT_EQ(coefficientText(0), "0.000000E+00");
    EXPECT_EQ(coefficientText(1.2345678e-7), "1.234568E-07");
    EXPECT_EQ(coefficientText(2.5e-100), "2.500000E-100");

    EXPECT_TRUE(hasEnergyCalibration({0, 0, 1.5, -1}));
    EXPECT_FALSE(hasEnergyCalibration({1e-6, 1e-3, 0, 5})); // no linear term
}

// E = channel: the energy is its own channel.
double identity(double e) { return e; }

TEST(KordelCalibration, EnergyRoiAroundAnEnergy)
{
    struct Case {
        double energy, width;
        int length;
        int left, right;
    };
    const Case cases[] = {
        {.energy = 662, .width = 1, .length = 4096, .left = 604, .right = 720},
        {.energy = 662, .width = 0, .length = 4096, .left = 604, .right = 720}, // 0 is 1
        {.energy = 662, .width = 2, .length = 4096, .left = 546, .right = 778},
        {.energy = 662, .width = 1, .length = 700, .left = 604, .right = 699},    // end of spectrum
        {.energy = 500, .width = 600, .length = 4096, .left = 500, .right = 600}, // energy bounds
        {.energy = 20, .width = 5, .length = 4096, .left = 8, .right = 32},
        {.energy = 20, .width = 3, .length = 4096, .left = 13, .right = 27},
        {.energy = 10, .width = 5, .length = 4096, .left = 4, .right = 16},
    };
    for (const auto &c : cases) {
        EnergyRoi roi;
        const ProcError err = energyRoi(c.energy, c.width, c.length, identity, roi);
        ASSERT_FALSE(err) << c.energy << " " << c.width;
        EXPECT_EQ(roi.left, c.left) << c.energy << " " << c.width;
        EXPECT_EQ(roi.right, c.right) << c.energy << " " << c.width;
        EXPECT_DOUBLE_EQ(roi.centre, c.energy);
    }
    EXPECT_NEAR(naiPeakWidth(662), 57.925, 1e-3);
    // the low side stops at energy 0
    EnergyRoi roi;
    ASSERT_GT(2 * naiPeakWidth(10000), 10000);
    ASSERT_FALSE(energyRoi(
        10000, 2, 100000, [](double e) { return e + 3; }, roi));
    EXPECT_EQ(roi.left, 3);
    EXPECT_EQ(roi.right, int(std::lround(10000 + 2 * naiPeakWidth(10000) + 3)));
}

TEST(KordelCalibration, EnergyWithoutChannelRaisesError31)
{
    // a calibration that reaches no channel above energy 700
    const auto limited = [](double e) { return e > 700 ? -1.0 : e; };
    EnergyRoi roi{1, 2, 3};
    const ProcError err = energyRoi(662, 1, 4096, limited, roi);
    EXPECT_EQ(err.code, 31);
    EXPECT_EQ(err.detail, numberText(662 + naiPeakWidth(662)));
    EXPECT_EQ(roi.left, 1); // nothing written
    EXPECT_EQ(energyRoi(800, 1, 4096, limited, roi).detail, "800");
}

// Integrate's positions: energies on a calibrated spectrum (truncated),
// channels otherwise (rounded, halves to even); never below channel 0.
TEST(KordelCalibration, PositionsBecomeChannels)
{
    const auto half = [](double e) { return e > 5000 ? -1.0 : e / 2; }; // E = 2 x
    struct Case {
        double position;
        bool calibrated;
        int channel;
    };
    const Case cases[] = {
        {.position = 1001, .calibrated = true, .channel = 500},
        {.position = 999.9, .calibrated = true, .channel = 499},
        {.position = -10, .calibrated = true, .channel = 0},
        {.position = 100.5, .calibrated = false, .channel = 100},
        {.position = 101.5, .calibrated = false, .channel = 102},
        {.position = 100.6, .calibrated = false, .channel = 101},
        {.position = -3, .calibrated = false, .channel = 0},
    };
    for (const auto &c : cases) {
        int ch = -7;
        EXPECT_FALSE(positionToChannel(c.position, c.calibrated, half, ch)) << c.position;
        EXPECT_EQ(ch, c.channel) << c.position << " " << c.calibrated;
    }
    int ch = -7;
    const ProcError err = positionToChannel(6000, true, half, ch);
    EXPECT_EQ(err.code, 31);
    EXPECT_EQ(err.detail, "6000");
    EXPECT_EQ(ch, -7);
}

TEST(KordelCalibration, PeakCheckResultsRaiseTheirErrors)
{
    const int codes[] = {0, 41, 37, 38, 39, 21, 40, 35};
    for (int r = 0; r < 8; ++r) {
        const ProcError e = chkPeakError(r, "1 C W 10 20");
        EXPECT_EQ(e.code, codes[r]) << r;
        EXPECT_EQ(e.detail, r == 5 ? "1 C W 10 20" : "") << r;
    }
    EXPECT_EQ(chkPeakError(9, "x").code, 31);
    EXPECT_EQ(chkPeakError(-1, "x").detail, "-1");
}

} // namespace
