// Acquisition exports: command streams against a recording fake driver,
// simulated ports through the real gate and its no-driver entry, the
// resize hand-shake with the displays, and the pure conversions.
#include "core/acquisition.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "base/shortstring.h"
#include "core/calibration.h"
#include "core/deviceparams.h"
#include "core/log.h"
#include "core/spectrummath.h"
#include "core/startup.h"
#include "core/windowstate.h"
#include "platform/clock.h"
#include "recording_driver.h"
#include "testsupport/waits.h"

using coretest::Command;
using coretest::RecordingDriver;
using coretest::Swi;

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

constexpr double kNow = 45000.5; // 15.03.2023 12:00

class Acquisition : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::mapPorts(4);
        clock->setNow(kNow);
        for (int i = 1; i <= 4; ++i) {
            core::TSpectrumRecord *rec = core::spectrumRecord(i);
            rec->RealTime = 0;
            rec->StartDateTime = rec->StopDateTime = 0;
            rec->Length = 1024;
            rec->SubSpectra = 1;
        }
    }
    platform::ScopedFakeClock clock;
};

class AcquisitionWithDriver : public Acquisition {
protected:
    void SetUp() override
    {
        Acquisition::SetUp();
        driver.answerCx(36, 'E');
        driver.answerCx(28, 1024);
    }
    RecordingDriver driver;
};

// Start and stop stamp the spectrum's dates; a start stamps only an
// acquisition whose real time is still 0, a stop only one that ends a run
// (the port runs, or its run has no stop stamp yet): a port its preset has
// stopped keeps its stop time.
TEST_F(AcquisitionWithDriver, StartAndStopStampDatesOnlyFromRealTimeZero)
{
    struct Case {
        const char *name;
        int start;
        int64_t realTimeUs;
        int running; // the device's status before the call
        double stopBefore;
        double startAfter, stopAfter;
    } cases[] = {
        {"fresh start", 1, 0, 0, 2.0, kNow, 0},
        {"continued start", 1, 5'000'000, 0, 2.0, 1.0, 2.0},
        {"stop of a running port", 0, 5'000'000, 1, 2.0, 1.0, kNow},
        {"stop of a port its preset stopped", 0, 5'000'000, 0, 2.0, 1.0, 2.0},
        {"stop of a run without a stop stamp", 0, 5'000'000, 0, 0.0, 1.0, kNow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core::TSpectrumRecord *rec = core::spectrumRecord(2);
        rec->StartDateTime = 1.0;
        rec->StopDateTime = c.stopBefore;
        core::portRecord(2)->CardType = ' ';
        driver.answerCx(39, c.realTimeUs);
        driver.answerCx(10, c.running);
        driver.calls.clear();
        StartStopAcquisition(2, 2, c.start);
        std::vector<int64_t> expected = {36, 9, 28, 284, 39, 40, 41};
        if (c.start == 0 && c.stopBefore >= 1.0)
            expected.insert(expected.begin() + 1, 10); // asked whether it runs
        EXPECT_EQ(driver.words(), expected);
        EXPECT_EQ(driver.callsOf(9).at(0).bx, c.start);
        EXPECT_DOUBLE_EQ(rec->RealTime, c.realTimeUs / 1e6);
        EXPECT_DOUBLE_EQ(rec->StartDateTime, c.startAfter);
        EXPECT_DOUBLE_EQ(rec->StopDateTime, c.stopAfter);
    }
}

TEST_F(AcquisitionWithDriver, PresetsAndTimesInMicroseconds)
{
    struct Case {
        const char *name;
        std::function<void()> call;
        int64_t ax, bx, cx;
    } cases[] = {
        {"real-time preset", [] { PresetRealTime(1, 1, 2.5, 7); }, 810, 2'500'000, 7},
        {"live-time preset", [] { PresetLiveTime(1, 1, 0.0000015, 0); }, 811, 2, 0},
        {"counts preset", [] { PresetCounts(1, 1, int64_t{1} << 35, 3); }, 44, int64_t{1} << 35, 3},
        {"maximum counts preset", [] { PresetMaxCounts(1, 1, 5000, 1); }, 298, 5000, 1},
        {"real time", [] { SetRealTime(1, 1, 12.25); }, 295, 12'250'000, 0},
        {"dead time", [] { SetDeadTime(1, 1, 1.0); }, 297, 1'000'000, 0},
        {"NaN seconds", [] { SetLiveTime(1, 1, std::nan("")); }, 296, 0, 0},
        {"infinite preset", [] { PresetRealTime(1, 1, INFINITY, 0); }, 810, INT64_MAX, 0},
        {"negative infinite", [] { SetRealTime(1, 1, -INFINITY); }, 295, INT64_MIN, 0},
        {"service mode", [] { SetServiceMode(1, 1, 3); }, 814, 3, 0},
        {"acquisition mode", [] { ChangeAcquisitionMode(1, 1, 2); }, 2 * 256 + 33, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        driver.calls.clear();
        c.call();
        ASSERT_EQ(driver.calls.size(), 1u);
        EXPECT_EQ(driver.calls[0].ax, c.ax);
        EXPECT_EQ(driver.calls[0].bx, c.bx);
        EXPECT_EQ(driver.calls[0].cx, c.cx);
    }
    driver.answerCx(40, 2'500'000);
    EXPECT_DOUBLE_EQ(GetLiveTime(1, 0), 2.5);
    EXPECT_DOUBLE_EQ(core::spectrumRecord(1)->LiveTime, 2.5);
    EXPECT_DOUBLE_EQ(GetRealTime(65, 1), 0.0);
}

TEST_F(AcquisitionWithDriver, MaximumSpectrumLengthByCardType)
{
    struct Case {
        int physical;
        char letter;
        int32_t expected;
    } cases[] = {
        {-1, 'E', 4194304}, {1, 'E', 65536}, {1, 'L', 1024},
        {1, 'u', 65536},    {1, 'Z', 65536}, {1, 'X', 8192},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " " + std::to_string(c.physical));
        core::portRecord(3)->PhysicalPort = c.physical;
        driver.answerCx(36, c.letter);
        EXPECT_EQ(GetMaximumSpectrumLength(3, 0), c.expected);
    }
}

TEST_F(AcquisitionWithDriver, SpectrumLengthIsCappedByTheCard)
{
    int64_t length = 0;
    driver.on(27, [&](Swi &r) { length = r.bx; });
    driver.on(28, [&](Swi &r) { r.cx = length; });
    core::spectrumRecord(1)->ROI[3] = {};
    core::spectrumRecord(1)->ROI[3].Left = 5;
    core::spectrumRecord(1)->ROI[3].Right = 9;

    SetSpectrumLength(-1, 1, 5'000'000);
    EXPECT_EQ(driver.callsOf(27).at(0).bx, 65536);
    EXPECT_EQ(core::spectrumRecord(1)->Length, 65536);
    EXPECT_EQ(core::spectrumRecord(1)->ROI[3].Right, 9) << "Port -1 keeps the ROIs";

    SetSpectrumLength(1, 1, 2048);
    EXPECT_EQ(core::spectrumRecord(1)->Length, 2048);
    EXPECT_EQ(core::spectrumRecord(1)->ROI[3].Right, 0) << "any other port deletes them";
}

TEST_F(AcquisitionWithDriver, ChannelReadsStayInsideTheSpectrum)
{
    driver.answerCx(26, 4711);
    EXPECT_EQ(GetChannel(1, 1, 10), 4711);
    EXPECT_EQ(driver.callsOf(26).at(0).bx, 10);
    driver.calls.clear();
    EXPECT_EQ(GetChannel(1, 1, 1024), 0);
    EXPECT_EQ(GetChannel(1, 1, -1), 0);
    EXPECT_EQ(GetSubSpectraChannel(1, 1, -5, 0), 0);
    EXPECT_TRUE(driver.calls.empty());
}

TEST_F(AcquisitionWithDriver, SerialNumberTexts)
{
    struct Case {
        uint64_t serial;
        char kind;
        int64_t second;
        const char *text;
    } cases[] = {
        {1201234, 'L', 0, "01T1234"}, {123456, 'L', 0, "123456"}, {12161234, 'l', 0, "12P1234"},
        {1200234, 'L', 0, "01T234"},  {0xABC, 'F', 0, "ABC"},     {0xABC, 'F', 0x12, "ABC-12"},
        {0xABC, 'Z', 0x12, "ABC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        driver.on(6, [&](Swi &r) {
            std::memcpy(r.buffer, &c.serial, sizeof c.serial);
            r.dx = c.kind;
            r.bx = c.second;
        });
        char dest[256] = "unchanged";
        GetSerialNumber(1, 1, dest);
        EXPECT_STREQ(dest, c.text);
    }
    char dest[256] = {};
    GetSerialNumber(5, 0, dest); // port 5 has no device
    EXPECT_STREQ(dest, "???");
}

TEST_F(AcquisitionWithDriver, ServiceStatusStampsTheStopAndLogsPortOne)
{
    driver.on(302, [](Swi &r) { r.cx = 1, r.dx = r.dx + 1; });
    uint16_t value = 6;
    EXPECT_EQ(GetServiceStatus(1, 1, &value), 1);
    EXPECT_EQ(value, 7);
    EXPECT_DOUBLE_EQ(core::spectrumRecord(1)->StopDateTime, kNow);
    std::ifstream log(core::logFileName(kNow));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("Subject:INTDLL Event:Service Port 1"), std::string::npos);
}

TEST_F(AcquisitionWithDriver, PortPointerMapsTheDriversPorts)
{
    driver.on(2, [](Swi &r) { r.bx = 3; });
    uint16_t count = 0;
    GetPortPointer(1, 1, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(GetNumberOfLocalPorts(), 3);
    EXPECT_EQ(core::portRecord(3)->PhysicalPort, 3);
    EXPECT_EQ(core::portRecord(4)->PhysicalPort, -1);
}

TEST_F(AcquisitionWithDriver, SubSpectrumCommandsOnlyBelowTheCount)
{
    core::spectrumRecord(1)->SubSpectra = 2;
    ClearSubSpectrum(1, 1, 2);
    SetSubSpectrumNumber(1, 1, -1);
    EXPECT_TRUE(driver.calls.empty());
    ClearSubSpectrum(1, 1, 1);
    SetActualSubSpectrumNumber(1, 1, 1);
    EXPECT_EQ(driver.words(), (std::vector<int64_t>{798, 48}));

    driver.answerCx(47, 9);
    EXPECT_EQ(GetActualSubSpectrumNumber(1, 1), 1) << "kept within the sub-spectra";
}

TEST_F(AcquisitionWithDriver, SubSpectrumCopyTellsTheDriverItsRoom)
{
    int64_t room = -1;
    driver.on(281, [&room](coretest::Swi &r) { room = *static_cast<int64_t *>(r.data); });
    int32_t buffer[16] = {};
    core::acq::CopySubSpectrum(1, 1, buffer, 16);
    ASSERT_EQ(driver.callsOf(281).size(), 1u);
    EXPECT_EQ(driver.callsOf(281)[0].cx, static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer)));
    EXPECT_EQ(room, 16) << "capacity in 32-bit words travels in Data";

    core::acq::CopySubSpectrum(1, 1, nullptr, 16);
    EXPECT_EQ(room, 0) << "no buffer, no room";
}

TEST_F(AcquisitionWithDriver, SubSpectraCountWaitsForTheDevice)
{
    int64_t asked = 0;
    int reads = 0;
    driver.on(283, [&](Swi &r) { asked = r.cx; });
    driver.on(284, [&](Swi &r) { r.dx = ++reads >= 3 ? asked : 1; });
    core::spectrumRecord(2)->Length = 512;
    SetNumberOfSubSpectra(2, 0, 4);
    const Command packed = driver.callsOf(283).at(0);
    EXPECT_EQ(packed.cx, 4);
    EXPECT_EQ(packed.bx, 512);
    EXPECT_EQ(core::spectrumRecord(2)->SubSpectra, 4);
    EXPECT_EQ(reads, 4) << "three reads until it matches, one for the record";
}

TEST_F(AcquisitionWithDriver, SpectrumAddressFollowsTheActualSubSpectrum)
{
    static int32_t memory[8];
    core::spectrumRecord(1)->SubSpectra = 2;
    driver.answerCx(303, 5); // beyond the sub-spectra
    driver.on(264, [](Swi &r) { r.cx = reinterpret_cast<intptr_t>(&memory[r.bx]); });
    EXPECT_EQ(GetSpectrumAddress(1), &memory[5]);
    EXPECT_EQ(core::spectrumRecord(1)->ActualSubSpectrum, 1);
    EXPECT_EQ(driver.callsOf(264).at(0).p, 1) << "sent with P = 0, mapped by the gate";

    driver.answerCx(303, 0);
    driver.answerCx(263, -8);
    EXPECT_EQ(GetSpectrumAddress(1), nullptr) << "an answer that is not positive";
    EXPECT_EQ(core::spectrumRecord(1)->ActualSubSpectrum, 0);
}

// Network-only commands (bit 15) go only to a network port of the bound
// network device library, and there through its send entry.
TEST_F(AcquisitionWithDriver, NetworkOnlyCommandsReachTheNetworkRoute)
{
    static std::vector<Command> net;
    net.clear();
    core::NetDeviceLibrary &lib = core::netDeviceLibrary();
    const core::NetDeviceLibrary saved = lib;
    lib.bound = true;
    lib.SWINet = [](int64_t *p, int64_t *s, int64_t *dx, int64_t *cx, int64_t *bx, int64_t *ax,
                    uint8_t *) -> int32_t {
        net.push_back({*ax, *bx, *cx, *dx, *p, *s, 32});
        if (*ax == 32789)
            *cx = std::bit_cast<int64_t>(36.6);
        return 0;
    };
    core::TPortRecord *port = core::portRecord(3);
    port->IsNetworkPort = 1;
    port->NetIndex = 2;

    SetStartStopExternal(3, 1, 2);
    EXPECT_DOUBLE_EQ(GetDeviceTemperature(3), 36.6);
    SetStartStopExternal(2, 1, 2); // a local port: nothing
    ASSERT_EQ(net.size(), 2u);
    EXPECT_EQ(net[0].ax, 32786);
    EXPECT_EQ(net[0].bx, 1);
    EXPECT_EQ(net[0].cx, 2);
    EXPECT_EQ(net[0].s, 2) << "the instrument's own port number";
    EXPECT_TRUE(driver.calls.empty());

    port->IsNetworkPort = 0;
    lib = saved;
}

TEST_F(AcquisitionWithDriver, StartAllStampsEveryLocalPortAndTellsTheNetwork)
{
    static std::vector<Command> net;
    net.clear();
    core::NetDeviceLibrary &lib = core::netDeviceLibrary();
    const core::NetDeviceLibrary saved = lib;
    lib.bound = true;
    lib.SWINet = [](int64_t *p, int64_t *s, int64_t *dx, int64_t *cx, int64_t *bx, int64_t *ax,
                    uint8_t *) -> int32_t {
        net.push_back({*ax, *bx, *cx, *dx, *p, *s, 32});
        return 0;
    };
    core::portRecord(3)->IsNetworkPort = 1;
    core::spectrumRecord(2)->RealTime = 0;
    driver.answerCx(39, 0);

    StartStopAllAcquisition(1);
    EXPECT_EQ(driver.callsOf(265).at(0).bx, 1);
    ASSERT_FALSE(net.empty());
    EXPECT_EQ(net[0].ax, 265);
    EXPECT_EQ(net[0].p, 0);
    EXPECT_EQ(net[0].s, 0);
    EXPECT_DOUBLE_EQ(core::spectrumRecord(1)->StartDateTime, kNow);
    EXPECT_DOUBLE_EQ(core::spectrumRecord(2)->StartDateTime, kNow);
    EXPECT_DOUBLE_EQ(core::spectrumRecord(3)->StartDateTime, 0) << "a network port keeps its own";
    EXPECT_DOUBLE_EQ(core::spectrumRecord(5)->StartDateTime, 0) << "a port without a device";

    // Stop all stamps the runs it ends: port 2 runs (a continued run,
    // stamped at its last stop), port 4's run has no stop stamp yet; port 1,
    // which its preset stopped a moment ago, keeps its stop time.
    constexpr double kPresetEnd = kNow + 3.0 / 86400;
    core::spectrumRecord(1)->StopDateTime = kPresetEnd;
    core::spectrumRecord(2)->StopDateTime = kPresetEnd;
    driver.on(10, [](Swi &r) { r.cx = r.p == 2 ? 1 : 0; });
    clock->setNow(kNow + 8.0 / 86400);
    StartStopAllAcquisition(0);
    EXPECT_DOUBLE_EQ(core::spectrumRecord(1)->StopDateTime, kPresetEnd);
    EXPECT_DOUBLE_EQ(core::spectrumRecord(2)->StopDateTime, kNow + 8.0 / 86400);
    EXPECT_DOUBLE_EQ(core::spectrumRecord(4)->StopDateTime, kNow + 8.0 / 86400);
    core::portRecord(3)->IsNetworkPort = 0;
    lib = saved;
}

// ---------------------------------------------------------------------------
// Refresh hand-shake: a resize waits for the displays of the spectrum.

// A fake clock whose sleeps let a "display" finish drawing after a while.
class DisplayClock : public platform::FakeClock {
public:
    std::function<void(int64_t)> onSleep;
    void sleepMs(int ms) override
    {
        FakeClock::sleepMs(ms);
        if (onSleep)
            onSleep(monotonicMs());
    }
};

class ResizeHandshake : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setClock(&fake);
        coretest::mapPorts(4);
        SetWindowSpectrumNumber(5, 3);
        SetWindowRefreshPermitted(5, true);
        driver.answerCx(36, 'E');
        driver.on(27, [this](Swi &r) {
            sentLength = r.bx;
            permittedDuringResize = GetWindowRefreshPermitted(5);
            activeDuringResize = GetWindowRefreshActive(5);
        });
        driver.on(28, [this](Swi &r) { r.cx = sentLength; });
    }
    void TearDown() override
    {
        SetWindowRefreshActive(5, false);
        SetWindowSpectrumNumber(5, 5);
        platform::setClock(nullptr);
    }
    DisplayClock fake;
    RecordingDriver driver;
    int64_t sentLength = -1;
    bool permittedDuringResize = true;
    bool activeDuringResize = true;
};

TEST_F(ResizeHandshake, ResizeWaitsForTheDrawingDisplay)
{
    SetWindowRefreshActive(5, true);
    const int64_t start = fake.monotonicMs();
    fake.onSleep = [&](int64_t now) {
        if (now - start >= 5000) // a slow display: longer than the first 2 s
            SetWindowRefreshActive(5, false);
    };
    SetSpectrumLength(-1, 3, 4096);
    EXPECT_EQ(sentLength, 4096);
    EXPECT_FALSE(permittedDuringResize);
    EXPECT_FALSE(activeDuringResize);
    EXPECT_TRUE(GetWindowRefreshPermitted(5)) << "permitted again afterwards";
}

TEST_F(ResizeHandshake, DisplayThatNeverFinishesBlocksTheResize)
{
    SetWindowRefreshActive(5, true);
    SetSpectrumLength(-1, 3, 4096);
    SetNumberOfSubSpectra(-1, 3, 4);
    EXPECT_TRUE(driver.callsOf(27).empty());
    EXPECT_TRUE(driver.callsOf(283).empty());
    EXPECT_TRUE(GetWindowRefreshPermitted(5));
}

TEST_F(ResizeHandshake, DisplayOfAnotherThreadCannotStartDuringTheResize)
{
    std::thread display;
    std::atomic<bool> started{false};
    driver.on(27, [&](Swi &r) {
        sentLength = r.bx;
        display = std::thread([&] {
            started = true;
            SetWindowRefreshActive(5, true);
        });
        EXPECT_TRUE(quma::test::waitUntil([&] { return started.load(); }))
            << "the display thread's start";
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        activeDuringResize = GetWindowRefreshActive(5);
    });
    SetSpectrumLength(-1, 3, 2048);
    display.join();
    EXPECT_FALSE(activeDuringResize);
    EXPECT_TRUE(GetWindowRefreshActive(5)) << "the display starts once the resize is done";
}

// ---------------------------------------------------------------------------
// Through the real gate, without a driver: every mapped port is simulated.

// Tests here replace the simulation's hooks; the real ones, installed when
// the library loads, are put back after each test for the tests that follow.
class NoDriver : public Acquisition {
protected:
    void TearDown() override { core::acq::simulationHooks() = savedHooks; }
    const core::acq::SimulationHooks savedHooks = core::acq::simulationHooks();
};

TEST_F(NoDriver, SimulatedPortsKeepTimesAndPresetsInTheRecords)
{
    EXPECT_EQ(GetCardType(2, 2), 'U');
    PresetRealTime(2, 2, 10.0, 0);
    EXPECT_EQ(core::portRecord(2)->CachedPresetTime, 10'000'000);
    EXPECT_EQ(core::portRecord(2)->CachedServiceMode, 1);
    EXPECT_DOUBLE_EQ(GetPresetTime(2, 2), 10.0);
    PresetLiveTime(2, 2, 4.0, 0);
    EXPECT_EQ(GetServiceMode(2, 2), 2);
    PresetCounts(2, 2, 12345, 0);
    EXPECT_EQ(GetPresetCountValue(2, 2), 12345);

    SetRealTime(2, 2, 3.5);
    EXPECT_DOUBLE_EQ(GetRealTime(2, 2), 3.5);
    EXPECT_DOUBLE_EQ(core::spectrumRecord(2)->RealTime, 3.5);
    EXPECT_DOUBLE_EQ(GetFastChannelCounts(2, 2), 0.0);

    // Kept to the nearest millisecond, as the driver keeps the times of its
    // ports.
    SetRealTime(2, 2, 587.2399);
    SetLiveTime(2, 2, 99.25049);
    SetDeadTime(2, 2, 1.9996);
    EXPECT_DOUBLE_EQ(GetRealTime(2, 2), 587.24);
    EXPECT_DOUBLE_EQ(GetLiveTime(2, 2), 99.25);
    EXPECT_DOUBLE_EQ(GetDeadTime(2, 2), 2.0);
    PresetRealTime(2, 2, 2.0004, 0);
    EXPECT_DOUBLE_EQ(GetPresetTime(2, 2), 2.0);
    // Presets beyond the range keep the last whole millisecond inside it.
    PresetRealTime(2, 2, 1e300, 0);
    EXPECT_GT(GetPresetTime(2, 2), 9.2e12);
    PresetLiveTime(2, 2, -1e300, 0);
    EXPECT_LT(GetPresetTime(2, 2), -9.2e12);

    EXPECT_EQ(GetMaximumSpectrumLength(2, 2), 65536);
    SetSpectrumLength(2, 2, 5000);
    EXPECT_EQ(GetSpectrumLength(2, 2), 5000);
    EXPECT_EQ(core::spectrumRecord(2)->Length, 5000);
}

TEST_F(NoDriver, SimulatedStartRunsTheTemplateAndReportsItsEndOnce)
{
    static int startedPort = 0;
    static std::string startedTemplate;
    core::acq::SimulationHooks &hooks = core::acq::simulationHooks();
    hooks.start = [](const std::string &t, int port) { startedTemplate = t, startedPort = port; };

    GetCardType(2, 2);
    StartStopAcquisition(2, 2, 1); // no template: nothing runs
    EXPECT_EQ(AcquisitionStatus(2, 2), 0);
    EXPECT_EQ(startedPort, 0);

    base::putShortString(core::spectrumRecord(2)->SimulateName, "cs137.spc");
    StartStopAcquisition(2, 2, 1);
    EXPECT_EQ(AcquisitionStatus(2, 2), 1);
    EXPECT_EQ(startedPort, 2);
    EXPECT_EQ(startedTemplate, "cs137.spc");
    EXPECT_DOUBLE_EQ(core::spectrumRecord(2)->StartDateTime, kNow);

    core::portRecord(2)->SimulationDone = 1;
    uint16_t value = 0;
    EXPECT_EQ(GetServiceStatus(2, 2, &value), 1);
    EXPECT_EQ(GetServiceStatus(2, 2, &value), 0);

    StartStopAcquisition(2, 2, 0);
    EXPECT_EQ(AcquisitionStatus(2, 2), 0);
    core::spectrumRecord(2)->SimulateName[0] = 0;
}

TEST_F(NoDriver, SpectrumTextIsReportedOnceAfterEachSet)
{
    SetSpecTextWindow(3, 7, "Cs-137 check");
    int32_t window = 0;
    char text[256] = {};
    EXPECT_TRUE(GetSpecTextWindow(3, &window, text));
    EXPECT_EQ(window, 7);
    EXPECT_STREQ(text, "Cs-137 check");
    EXPECT_FALSE(GetSpecTextWindow(3, &window, text));
    SetSpecTextWindow(3, 8, "*"); // keeps the text
    EXPECT_TRUE(GetSpecTextWindow(3, &window, text));
    EXPECT_EQ(window, 8);
    EXPECT_STREQ(text, "Cs-137 check");
    EXPECT_FALSE(GetSpecTextWindow(65, &window, text));
}

TEST_F(NoDriver, ClearSpectrumResetsTheMcsChannelAndFitAreas)
{
    static int restarted = 0;
    core::acq::simulationHooks().restartClock = [](int, int) { ++restarted; };
    core::TSpectrumRecord *rec = core::spectrumRecord(2);
    rec->MCSChannel = 17;
    rec->ROI[4].GaussParams[0] = 3.0;
    rec->ROI[4].GaussParams[1] = 4.0;
    ClearSpectrum(2, 2);
    EXPECT_EQ(rec->MCSChannel, 0);
    EXPECT_EQ(rec->ROI[4].GaussParams[0], 0.0);
    EXPECT_EQ(rec->ROI[4].GaussParams[1], 4.0);
    EXPECT_EQ(restarted, 1);
}

// ---------------------------------------------------------------------------
// Energy to channel

TEST(EnergyToChannel, SolvesEachCalibrationForm)
{
    struct Case {
        const char *name;
        double c[4];
        int length;
        double energy, channel;
    } cases[] = {
        {"no calibration", {0, 0, 0, 0}, 1024, 100, -1},
        {"linear", {10, 2.5, 0, 0}, 1024, 260, 100},
        {"linear below channel 0", {10, 2.5, 0, 0}, 1024, 5, -1},
        {"linear just below 0", {10, 2.5, 0, 0}, 1024, 9.9999, 0},
        {"linear past the end", {0, 1, 0, 0}, 1024, 1025.5, 1024},
        {"quadratic", {0, 1, 0.01, 0}, 1024, 200, 100},
        {"quadratic without solution", {0, 0, -1, 0}, 1024, 100, -1},
        {"cubic", {1, 2, 0.001, 1e-7}, 4096, 1 + 2 * 300 + 0.001 * 300 * 300 + 1e-7 * 27e6, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(core::acq::energyToChannel(c.c, c.length, c.energy), c.channel, 1e-6);
    }
}

// Every channel (and a point between channels) goes to its energy and back:
// straight-line points leave the quadratic term at round-off (+-1e-20), where
// the vertex form of the root loses every digit; the bent cubics need more
// Newton steps than a fixed few.
TEST(EnergyToChannel, ChannelToEnergyAndBackOverTheWholeSpectrum)
{
    struct Case {
        const char *name;
        double c[4];
    } cases[] = {
        {"linear", {1, 0.5, 0, 0}},
        {"quadratic term +1e-20", {1, 0.5, 1e-20, 0}},
        {"quadratic term -1e-20", {1, 0.5, -1e-20, 0}},
        {"quadratic term -1.4e-19 (fit of three points on a line)", {1, 0.5, -1.4e-19, 0}},
        {"quadratic term +1e-12", {1, 0.5, 1e-12, 0}},
        {"quadratic term -1e-12", {1, 0.5, -1e-12, 0}},
        {"usual quadratic", {-2.1, 0.7312, 3.4e-6, 0}},
        {"usual quadratic, bent down", {-2.1, 0.7312, -3.4e-5, 0}},
        {"strongly bent cubic, convex", {3, 0.25, 5e-5, 2e-8}},
        {"strongly bent cubic, concave", {3, 1, -5e-5, -5e-9}},
    };
    constexpr int kLength = 4096;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double worst = 0;
        int worstAt = -1;
        for (int i = 0; i < kLength; ++i) {
            for (double x : {static_cast<double>(i), i + 0.37}) {
                if (x > kLength - 1)
                    continue;
                const double e = core::math::channelToEnergy(c.c, x);
                const double back = core::acq::energyToChannel(c.c, kLength, e);
                if (!(std::abs(back - x) <= worst)) {
                    worst = std::isnan(back) ? HUGE_VAL : std::abs(back - x);
                    worstAt = i;
                }
            }
        }
        EXPECT_LE(worst, 1e-6) << "worst near channel " << worstAt;
    }
    // The procedure's case: three points on a line fitted as a quadratic.
    const double fitted[4] = {1, 0.5, -1.4e-19, 0};
    EXPECT_NEAR(core::acq::energyToChannel(fitted, 8192, 674.8692), 1347.7384, 1e-9);
}

TEST_F(NoDriver, EnergyToChannelReadsTheSpectrumsCalibration)
{
    SetEnergyCalibration(1, 0, 0, 0, 0);
    EXPECT_EQ(EnergyToChannel(1, 260), -1);
    SetEnergyCalibration(1, 0, 0, 2.5, 10);
    EXPECT_DOUBLE_EQ(EnergyToChannel(1, 260), 100);
    EXPECT_EQ(EnergyToChannel(70, 260), -1);
}

// A spectrum whose length nobody has asked since the start (the record holds
// 0): the channel of an energy, a channel's count and a copy of the record
// go by the length the device answers, for every form of calibration.
TEST_F(AcquisitionWithDriver, ReadersOfTheLengthAskTheDeviceWhileTheRecordHoldsNone)
{
    driver.answerCx(28, 2048);
    driver.answerCx(26, 77);
    struct Case {
        const char *name;
        double c3, c2, c1, c0; // highest first, as SetEnergyCalibration takes them
        double channel;
    } cases[] = {
        {"linear", 0, 0, 0.5, 1, 1347.7384},
        {"three points on a line, fitted as a quadratic", 0, -1.4e-19, 0.5, 1, 1347.7384},
        {"bent quadratic", 0, 3.4e-5, 0.7312, -2.1, 1600.25},
        {"bent down", 0, -3.4e-5, 0.7312, -2.1, 900.5},
        {"cubic", 2e-9, 5e-6, 0.25, 3, 1999.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core::storeLength(*core::spectrumRecord(1), 0);
        SetEnergyCalibration(1, c.c3, c.c2, c.c1, c.c0);
        const double x = c.channel;
        const double energy = c.c0 + x * (c.c1 + x * (c.c2 + x * c.c3));
        EXPECT_NEAR(EnergyToChannel(1, energy), x, 1e-6);
        EXPECT_EQ(core::loadLength(*core::spectrumRecord(1)), 2048) << "the answer is kept";
    }
    core::storeLength(*core::spectrumRecord(1), 0);
    EXPECT_EQ(GetChannel(1, 1, 1500), 77);
    core::storeLength(*core::spectrumRecord(1), 0);
    core::TSpectrumRecord copy{};
    int32_t size = 0;
    GetSpectrumRecord(1, &copy, &size);
    ASSERT_EQ(size, static_cast<int32_t>(sizeof copy));
    EXPECT_EQ(copy.Length, 2048);
}

} // namespace
