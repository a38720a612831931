#include "base/rounding.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

using namespace base;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    const struct {
        double v;
        int64_t r;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {0.49999999999999994, 0},
        {2.5000000001, 3},
        {-2.6, -3},
        {1e15 + 0.5, 1000000000000000},
        {4503599627370497.0, 4503599627370497},
        {0.0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(roundHalfEven(c.v), c.r) << c.v;
}

TEST(Rounding, IndependentOfTheFpuRoundingMode)
{
    const int saved = std::fegetround();
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(-1.5), -2);
    std::fesetround(saved);
}

TEST(Rounding, OutOfRangeValuesAreClamped)
{
    const struct {
        double v;
        int64_t round64, trunc64;
        int32_t round32, trunc32;
    } cases[] = {
        {kNan, 0, 0, 0, 0},
        {kInf, kMax64, kMax64, kMax32, kMax32},
        {-kInf, kMin64, kMin64, kMin32, kMin32},
        {1e30, kMax64, kMax64, kMax32, kMax32},
        {-1e30, kMin64, kMin64, kMin32, kMin32},
        {2147483647.5, 2147483648, 2147483647, kMax32, kMax32},
        {-2147483648.7, -2147483649, -2147483648, kMin32, kMin32},
        {-7.9, -8, -7, -8, -7},
        {7.9, 8, 7, 8, 7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(roundHalfEven(c.v), c.round64) << c.v;
        EXPECT_EQ(truncToInt64(c.v), c.trunc64) << c.v;
        EXPECT_EQ(roundToInt32(c.v), c.round32) << c.v;
        EXPECT_EQ(clampToInt32(c.v), c.trunc32) << c.v;
    }
}

} // namespace
