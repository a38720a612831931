// Defaults of the shared records in the first process, and the raw 80-bit
// Extended conversion.
#include "core/records.h"
#include "fake_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

#include "include/Qumaint32.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoModules);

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
    for (double v :
         {0.0, -2.5, 3.141592653589793, 1e-310, -1e300, std::numeric_limits<double>::infinity()}) {
        unsigned char ext[10];
        core::doubleToExtended(v, ext);
        EXPECT_EQ(core::extendedToDouble(ext), v) << v;
    }
    unsigned char nan[10];
    core::doubleToExtended(std::nan(""), nan);
    EXPECT_TRUE(std::isnan(core::extendedToDouble(nan)));
}

} // namespace

namespace {

TEST(RecordExports, SpectrumRecordCopies)
{
    core::TSpectrumRecord copy{};
    int32_t size = -7;
    GetSpectrumRecord(0, &copy, &size);
    GetSpectrumRecord(65, &copy, &size);
    EXPECT_EQ(size, -7); // outside 1..64: nothing copied

    core::spectrumRecord(12)->Length = 2048;
    core::spectrumRecord(12)->Changed = 1;
    GetSpectrumRecord(12, &copy, &size);
    EXPECT_EQ(size, 52392);
    EXPECT_EQ(copy.Length, 2048);
    EXPECT_EQ(core::spectrumRecord(12)->Changed, 0);

    copy.Length = 999;
    SetSpectrumRecord(12, &copy, 52391); // wrong size: nothing changes
    EXPECT_EQ(core::spectrumRecord(12)->Length, 2048);

    // The ROI overlay is repainted for exactly the slots that hold a ROI.
    int32_t *overlay = core::noDriverBuffer(1);
    std::fill(overlay, overlay + 100, 0);
    copy.ROI[3].Left = 10;
    copy.ROI[3].Right = 20;
    copy.ROI[3].Colour = 0xFF;
    copy.ROI[5].Left = copy.ROI[5].Right = 40;
    copy.ROI[5].Colour = 0xAA;
    copy.Changed = 1;
    SetSpectrumRecord(12, &copy, 52392);
    EXPECT_EQ(core::spectrumRecord(12)->Length, 999);
    EXPECT_EQ(core::spectrumRecord(12)->Changed, 0);
    for (int channel = 0; channel < 100; ++channel)
        EXPECT_EQ(overlay[channel], channel >= 10 && channel < 20 ? 0xFF : 0) << channel;
}

TEST(RecordExports, PortRecordRefreshesAndSendsTimes)
{
    coretest::RecordingDriver driver;
    driver.answerCx = 4711;
    core::portRecord(3)->PhysicalPort = 3;
    core::TPortRecord copy{};
    int32_t size = 0;
    GetPortRecord(3, &copy, &size);
    EXPECT_EQ(size, 1384);
    for (int64_t value : {copy.CachedRealTime, copy.CachedLiveTime, copy.CachedDeadTime,
                          copy.CachedAcqMode, copy.CachedPresetTime, copy.CachedPresetCounts,
                          copy.CachedStatus, copy.CachedServiceMode, copy.CachedIntegral[0]})
        EXPECT_EQ(value, 4711);
    for (const coretest::Command &c : driver.commands) {
        EXPECT_EQ(c.p, 3); // Spec = port, Port = 0, mapped to device 3
        EXPECT_EQ(c.s, 3);
    }

    driver.commands.clear();
    copy.CachedRealTime = 11;
    copy.CachedLiveTime = 22;
    copy.CachedDeadTime = 33;
    SetPortRecord(3, &copy, 1384);
    ASSERT_EQ(driver.commands.size(), 3u);
    EXPECT_EQ(driver.commands[0].ax, 295);
    EXPECT_EQ(driver.commands[0].bx, 11);
    EXPECT_EQ(driver.commands[1].ax, 296);
    EXPECT_EQ(driver.commands[2].bx, 33);
    SetPortRecord(65, &copy, 1384);
    SetPortRecord(3, &copy, 1383);
    EXPECT_EQ(driver.commands.size(), 3u);
}

} // namespace
