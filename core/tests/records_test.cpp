// Defaults of the shared records in the first process, and the raw 80-bit
// Extended conversion.
#include "core/records.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(Records, FirstProcessDefaults)
{
    ASSERT_TRUE(core::isFirstProcess());
    for (int i = 0; i <= core::kMaxPort; ++i) {
        const core::TPortRecord *p = core::portRecord(i);
        const core::TSpectrumRecord *s = core::spectrumRecord(i);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(p->PhysicalPort, i <= 1 ? i : -1) << i;
        EXPECT_EQ(p->OwnSpectrum, i);
        EXPECT_EQ(p->CardType, ' ');
        EXPECT_EQ(s->SubSpectra, 1);
        EXPECT_EQ(s->Changed, 1);
        EXPECT_EQ(core::windowRecord(i)->Spectrum, i);
        EXPECT_EQ(core::windowRecord(i)->Marker[0], -1);
    }
    for (const core::TDllFloat &f : core::dllVariables()->DllFloats)
        EXPECT_EQ(f.PercentageAlarm, 90.0);
    // Shared variable 1's PercentageAlarm at bytes 16..23 of the IO map.
    double alarm = 0;
    std::memcpy(&alarm, reinterpret_cast<const unsigned char *>(core::dllVariables()) + 16, 8);
    EXPECT_EQ(alarm, 90.0);
}

TEST(Records, OutsideNumbersGiveNoRecord)
{
    EXPECT_EQ(core::portRecord(-1), nullptr);
    EXPECT_EQ(core::portRecord(65), nullptr);
    EXPECT_EQ(core::spectrumRecord(65), nullptr);
    EXPECT_EQ(core::windowRecord(-1), nullptr);
}

TEST(Records, ExtendedRoundTrip)
{
    // 1.0 in the x87 format: mantissa 0x8000000000000000, exponent 0x3FFF.
    unsigned char one[10];
    core::doubleToExtended(1.0, one);
    const unsigned char expected[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    EXPECT_EQ(std::memcmp(one, expected, 10), 0);
    for (double v : {0.0, -2.5, 3.141592653589793, 1e-310, -1e300,
                     std::numeric_limits<double>::infinity()}) {
        unsigned char ext[10];
        core::doubleToExtended(v, ext);
        EXPECT_EQ(core::extendedToDouble(ext), v) << v;
    }
    unsigned char nan[10];
    core::doubleToExtended(std::nan(""), nan);
    EXPECT_TRUE(std::isnan(core::extendedToDouble(nan)));
}

} // namespace
