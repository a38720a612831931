// Axis ticks: the steps for a range and which ticks are major.
#include "print/ticks.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(PrnTicks, StepsGiveThreeToSixMajorTicks)
{
    const struct {
        double range, major, minor;
    } cases[] = {
        {.range = 25, .major = 5, .minor = 1},
        {.range = 1000, .major = 200, .minor = 40},
        {.range = 0.4, .major = 0.1, .minor = 0.02},
        {.range = 9.99, .major = 2, .minor = 0.4},
        {.range = 1024, .major = 200, .minor = 40},
        {.range = 0, .major = 0.2, .minor = 0.04}, // an empty range counts as 1
        {.range = -5, .major = 0.2, .minor = 0.04},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.range);
        const prn::TickStep s = prn::tickStep(c.range);
        EXPECT_NEAR(s.major, c.major, 1e-12);
        EXPECT_NEAR(s.minor, c.minor, 1e-12);
    }
}

TEST(PrnTicks, MajorTicksAtMultiplesOfTheMajorStep)
{
    const auto t = prn::ticks(3, 13, prn::tickStep(10)); // major 2, minor 0.4
    ASSERT_FALSE(t.empty());
    EXPECT_NEAR(t.front().value, 3.2, 1e-9); // first minor step not below the start
    EXPECT_LT(t.back().value, 13);
    int majors = 0;
    for (const auto &tick : t) {
        const bool even = std::abs(tick.value / 2 - std::round(tick.value / 2)) < 0.01;
        EXPECT_EQ(tick.major, even) << tick.value;
        majors += tick.major;
    }
    EXPECT_EQ(majors, 5); // 4, 6, 8, 10, 12
    // Negative starts round to the nearest step.
    const auto n = prn::ticks(-1, 1, prn::tickStep(2));
    ASSERT_FALSE(n.empty());
    EXPECT_NEAR(n.front().value, -1, 1e-9);
    EXPECT_TRUE(n.front().major);
    // Ranges that are empty, reversed or not finite give no ticks.
    EXPECT_TRUE(prn::ticks(5, 5, prn::tickStep(1)).empty());
    EXPECT_TRUE(prn::ticks(5, 1, prn::tickStep(1)).empty());
    EXPECT_TRUE(prn::ticks(0, INFINITY, prn::tickStep(1)).empty());
}

} // namespace
