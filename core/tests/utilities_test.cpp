// Loop timer, stopwatches, scheduled starts, MCS follow, date helpers, the
// procedure-message ring and the port helpers, on the fake clock.
#include "base/datetime.h"
#include "core/records.h"
#include "core/startup.h"
#include "core/services/housekeeping.h"
#include "core/services/looptimer.h"
#include "core/services/ports.h"
#include "fake_driver.h"
#include "platform/bus.h"
#include "platform/clock.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

#include "include/Qumaint32.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoModules);

TEST(Utilities, LoopTimerQueuesEveryPeriod)
{
    std::vector<int> fired;
    int call = 0;
    core::setCommandLineSink([&](const std::string &line) {
        EXPECT_EQ(line, "Loop -p=0");
        fired.push_back(call);
    });
    core::startLoopTimer(3);
    for (call = 1; call <= 9; ++call)
        core::updateChronometer();
    EXPECT_EQ(fired, (std::vector<int>{3, 6, 9}));

    fired.clear();
    core::startLoopTimer(0); // never fires
    for (call = 1; call <= 5; ++call)
        core::updateChronometer();
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(core::loopTimerArmed());
    core::stopLoopTimer();
    EXPECT_FALSE(core::loopTimerArmed());
    core::setCommandLineSink({});
}

TEST(Utilities, StopwatchOnMonotonicTime)
{
    platform::ScopedFakeClock clock;
    StartStopChronometer(0, 1);
    clock->advanceMs(3725 * 1000); // 1:02:05
    clock->setNow(1.0);            // the wall clock jumping does not matter
    core::updateChronometer();
    uint16_t h = 9, m = 9, s = 9;
    GetChronometerTime(0, &h, &m, &s);
    EXPECT_EQ((std::vector<int>{h, m, s}), (std::vector<int>{1, 2, 5}));
    StartStopChronometer(0, 0);
    clock->advanceMs(60000);
    core::updateChronometer();
    GetChronometerTime(0, &h, &m, &s);
    EXPECT_EQ(m, 2); // stopped: the elapsed values stay
    h = 7;
    GetChronometerTime(2, &h, &m, &s); // no stopwatch 2
    EXPECT_EQ(h, 7);
}

TEST(Utilities, DateHelpers)
{
    struct Case {
        int32_t seconds;
        const char *text;
        const char *result;
    } cases[] = {
        {-60, "01.01.2024 00:00:30", "31.12.2023 23:59:30"},
        {30, "31.12.2023 23:59:30", "01.01.2024"}, // midnight: the date alone
        {86400, "28.02.2024 12:00:00", "29.02.2024 12:00:00"},
        {10, "no date", "no date"},
    };
    for (const Case &c : cases) {
        char text[100] = {};
        std::strcpy(text, c.text);
        AddSecondsToDate(c.seconds, text);
        EXPECT_STREQ(text, c.result) << c.text;
    }
    char longText[200];
    std::memset(longText, 'z', 150);
    longText[150] = 0;
    AddSecondsToDate(1, longText);
    EXPECT_EQ(std::strlen(longText), 80u);

    EXPECT_EQ(ConvertStringToDate("31.12.1899 12:00:00"), 1.5);
    EXPECT_EQ(ConvertStringToDate("32.13.2024"), 0.0);
    char dest[256] = "x";
    ConvertDateToString(1.5, dest);
    EXPECT_STREQ(dest, "31.12.1899 12:00:00");
    ConvertDateToString(std::nan(""), dest);
    EXPECT_STREQ(dest, "");

    platform::ScopedFakeClock clock;
    clock->setNow(45000.0);
    EXPECT_EQ(GetDiffTime(45000.0 + 90.0 / 86400), 90); // a time in the future
    EXPECT_EQ(GetDiffTime(45000.0 - 90.0 / 86400), 90);
}

TEST(Utilities, ProcedureMessageRingDropsOldest)
{
    char dest[256] = "untouched";
    EXPECT_EQ(GetProcMessage(dest), 0);
    EXPECT_STREQ(dest, "untouched");
    for (int i = 0; i < 25; ++i)
        SetProcMessage(("m" + std::to_string(i)).c_str(), 100 + i);
    for (int i = 5; i < 25; ++i) {
        EXPECT_EQ(GetProcMessage(dest), 100 + i);
        EXPECT_EQ(std::string(dest), "m" + std::to_string(i));
    }
    std::strcpy(dest, "untouched");
    EXPECT_EQ(GetProcMessage(dest), 0);
    EXPECT_STREQ(dest, "untouched");
}

TEST(Utilities, PortHelpers)
{
    for (int p = 0; p <= 64; ++p)
        core::setPortType(p, 0);
    core::setActualPort(64);
    EXPECT_EQ(core::nextPort(), 64); // no typed port: the active one
    core::setPortType(1, 2);
    EXPECT_EQ(core::nextPort(), 1);
    core::setPortType(63, 1);
    EXPECT_EQ(core::previousPort(), 63);
    core::setActualPort(1);
    EXPECT_EQ(core::previousPort(), 63);
    EXPECT_EQ(core::nextPort(), 63);
    core::setPortType(65, 1); // outside: ignored
    EXPECT_EQ(core::portType(65), 0);

    SetKordelLevel(65, 3);
    EXPECT_EQ(GetKordelLevel(65), 0);
    SetKordelLevel(64, 3);
    EXPECT_EQ(GetKordelLevel(64), 3);
    SetKordelLevel(-1, 4);
    EXPECT_EQ(GetKordelLevel(-1), 0);
}

TEST(Utilities, ScheduledStartFiresOnceOnADevicePort)
{
    platform::ScopedFakeClock clock;
    const double day = base::encodeDateTime(2024, 5, 1, 10, 0, 0);
    clock->setNow(day);
    core::portRecord(1)->PhysicalPort = 1;
    core::portRecord(2)->PhysicalPort = -1;
    SetAcquisitionDate(1, "01.05.2024 10:00:05");
    SetAcquisitionDate(2, "01.05.2024 10:00:05");
    char text[256];
    EXPECT_TRUE(GetAcquisitionDate(1, text));
    EXPECT_STREQ(text, "01.05.2024 10:00:05");

    coretest::RecordingDriver driver;
    core::updateChronometer();
    EXPECT_TRUE(driver.withAx(9).empty()); // not yet
    clock->advanceMs(5000);
    core::updateChronometer();
    core::updateChronometer();
    const auto starts = driver.withAx(9);
    ASSERT_EQ(starts.size(), 1u); // fires once
    EXPECT_EQ(starts[0].bx, 1);
    EXPECT_FALSE(GetAcquisitionDate(1, text));
    EXPECT_STREQ(text, "00.00.0000 00:00:00");
    EXPECT_TRUE(GetAcquisitionDate(2, text)); // no device: stays pending

    SetAcquisitionDate(2, "garbage");
    EXPECT_FALSE(GetAcquisitionDate(2, text));
    SetAcquisitionDate(99, "01.05.2024 10:00:05"); // outside: ignored
    EXPECT_FALSE(GetAcquisitionDate(99, text));
}

TEST(Utilities, DriverServiceCallAndSerialCommands)
{
    coretest::RecordingDriver driver;
    core::portRecord(1)->PhysicalPort = 1;
    core::updateChronometer();
    auto service = driver.withAx(255);
    ASSERT_EQ(service.size(), 1u);
    EXPECT_EQ(service[0].p, 1);
    EXPECT_EQ(service[0].s, 1);
    SetDrvTimerFlag(0x100); // low byte 0: off
    core::updateChronometer();
    EXPECT_EQ(driver.withAx(255).size(), 1u);
    SetDrvTimerFlag(1);

    driver.answerCx = 0x100000006; // only the low 32 bits come back
    int32_t speed = 3;
    EXPECT_EQ(SWIGetComSpeed(&speed, 1), 6);
    EXPECT_EQ(speed, 6);
    const auto sent = driver.withAx(73);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cx, 3); // the caller's variable on entry
}

TEST(Utilities, StampsIgnoreSpectraOutsideTheTable)
{
    platform::ScopedFakeClock clock;
    clock->setNow(45123.25);
    core::spectrumRecord(5)->Changed = 0;
    SetStartDateTime(5);
    EXPECT_EQ(core::spectrumRecord(5)->StartDateTime, 45123.25);
    EXPECT_EQ(core::spectrumRecord(5)->Changed, 1);
    SetStartDateTime(65); // must not write past the map
    SetStartDateTime(-1);
}

// The MCS follow moves the spectrum window through the host's main window.
TEST(Utilities, McsFollowMovesLowerWindowOnly)
{
    std::vector<std::tuple<uint32_t, int64_t, int64_t>> received;
    const platform::TargetId host =
        platform::bus().registerTarget("TQUMAWin", "host window", [&](const platform::Message &m) {
            received.emplace_back(m.msg, m.wParam, m.lParam);
            return int64_t(0);
        });
    if (!host)
        GTEST_SKIP() << "message bus not available";
    core::setHostWindow(host);
    core::TSpectrumRecord *r = core::spectrumRecord(9);
    r->MCSWindow = 200;
    r->Length = 4096;
    for (int w : {4, 6}) {
        core::windowRecord(w)->Visible = true;
        core::windowRecord(w)->Spectrum = 9;
    }
    r->MCSChannel = 1000;
    core::updateChronometer();
    r->MCSChannel = 100;
    core::updateChronometer();
    core::updateChronometer(); // unchanged channel: nothing sent
    using T = std::tuple<uint32_t, int64_t, int64_t>;
    EXPECT_EQ(
        received,
        (std::vector<T>{{0xF007, 4, 820}, {0xF008, 4, 1020}, {0xF007, 4, 0}, {0xF008, 4, 200}}));
    platform::bus().unregisterTarget(host);
    core::setHostWindow(0);
}

} // namespace
