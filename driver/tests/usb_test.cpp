// USB spectrometers against simulated instruments, through SWI: detection
// and ordering, register commands, acquisition through the spectrum thread,
// count and time differences, stalls, unplugging and plugging in again.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "driver/sim/usbsim.h"
#include "driver/tests/drvtest.h"
#include "driver/usb/usb.h"
#include "driver/usb/usbbus.h"

namespace {

using drvtest::word;

class UsbTest : public drvtest::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        drv::usb::setBus(&sim);
    }
    void TearDown() override
    {
        DriverTest::TearDown();
        drv::usb::setBus(nullptr);
    }

    // Waits end on their condition (a cycle of the spectrum thread, its end,
    // a command taken); this bound only ends a test that would hang.
    static constexpr int kGuardMs = 120000;

    drv::Driver &start(int oemType = 1)
    {
        drvtest::machine().writeDword(drvtest::key(""), "DeviceOEMType", oemType);
        drv::Driver &d = startDriver("");
        call(10, 1, 0); // the first command starts the spectrum threads
        return d;
    }

    // A command that finds the driver busy (a spectrum thread in the middle
    // of a block) answers AX = -1 and is sent again, as the core does.
    void send(drvtest::Regs &r)
    {
        const int64_t ax = r.ax;
        // Retried until it is taken; the guard only ends a test that hangs.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        for (;;) {
            r.ax = ax;
            driver->swi(r.block());
            if (r.ax != -1 || std::chrono::steady_clock::now() > guard)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    drvtest::Regs call(int64_t ax, int64_t P, int64_t S, int64_t bx = 0, int64_t cx = 0,
                       int64_t dx = 0)
    {
        drvtest::Regs r;
        r.ax = ax;
        r.P = P;
        r.S = S;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        send(r);
        return r;
    }

    drv::usb::UsbPort &usbOf(int port) { return *drv::usb::usbPort(*driver->port(port)); }

    // Lets the port's spectrum thread complete a few whole cycles.
    void settle(int port = 1, int cycles = 3)
    {
        ASSERT_TRUE(drv::usb::waitCycles(usbOf(port), cycles, kGuardMs));
    }

    std::vector<uint32_t> spectrumOf(int port)
    {
        std::vector<uint32_t> out(1024, 0);
        drvtest::Regs r;
        r.ax = word(25, 1);
        r.P = port;
        r.cx = reinterpret_cast<intptr_t>(out.data());
        r.data = static_cast<int64_t>(out.size());
        send(r);
        EXPECT_EQ(r.ax, 0);
        return out;
    }

    template <class F>
    auto locked(F &&f)
    {
        std::lock_guard lock(driver->callLock);
        return f();
    }

    static int64_t sum(const std::vector<uint32_t> &v)
    {
        return std::accumulate(v.begin(), v.end(), int64_t(0));
    }

    bool logHas(const std::string &text)
    {
        for (const std::string &line : platform::headlessUi().log())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Waits until the port's spectrum thread has ended (a manual refresh,
    // an unplugged instrument); false when it still runs after a while.
    bool waitThreadEnd(int port)
    {
        // Each wait ends as soon as the thread has ended (no number of
        // cycles is ever reached); the end is looked at again every 100 ms,
        // as its notice may come just before a wait begins.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (usbOf(port).threadRunning && std::chrono::steady_clock::now() < guard)
            drv::usb::waitCycles(usbOf(port), 1 << 30, 100);
        return !usbOf(port).threadRunning;
    }

    // Moves the clock in 100 ms steps, letting the threads read after each.
    void acquireFor(int ms, int ports = 1)
    {
        for (int t = 0; t < ms; t += 100) {
            clock->advanceMs(100);
            for (int p = 1; p <= ports; ++p)
                settle(p, 2);
        }
    }

    static drv::sim::GeneratorSettings silent()
    {
        drv::sim::GeneratorSettings g;
        g.rateCps = 0;
        return g;
    }

    // 50,000 pulses per second at 10 us each: with every pulse converted a
    // third of the time is dead; Cs-137 at channel 413.
    static drv::sim::GeneratorSettings fast()
    {
        drv::sim::GeneratorSettings g;
        g.rateCps = 50000;
        g.deadTimeUs = 10;
        g.keVPerChannel = 1.6;
        return g;
    }

    drv::sim::SimUsbBus sim;
    // Instruments that count nothing by themselves: the test sets their
    // channels.
    drv::sim::SimUsbBus quiet{silent()};
    drv::sim::SimUsbBus busy{fast()};
};

TEST_F(UsbTest, PortsAreOrderedByDescendingSerialNumber)
{
    sim.addDevice(1, 30);
    sim.addDevice(2, 10);
    sim.addDevice(3, 20);
    drv::Driver &d = start();
    ASSERT_EQ(d.portCount(), 3);
    const int64_t expected[] = {30, 20, 10};
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(d.port(p)->CardType, 'l');
        auto r = call(word(254, 0), p, 0);
        EXPECT_EQ(r.ax, 0);
        EXPECT_EQ(r.cx, expected[p - 1]);
        EXPECT_EQ(static_cast<int64_t>(d.port(p)->SerialNumber), expected[p - 1]);
        EXPECT_EQ(call(word(36, 0), p, 0).cx, 'L');
    }
}

TEST_F(UsbTest, DetectionFillsFreePositionsAndEditionsNameTheirModel)
{
    struct Case {
        int oem;
        const char *model;
    } cases[] = {{1, " M a r n o q "}, {2, " D e m a l o r "}, {3, " F i n t a r o "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oem);
        drv::sim::SimUsbBus bus;
        bus.addDevice(1, 500);
        bus.addDevice(5, 400);
        drv::usb::setBus(&bus);
        drv::Driver &d = start(c.oem);
        ASSERT_EQ(d.portCount(), 2);
        EXPECT_EQ(d.port(1)->PhysIndex, 1);
        EXPECT_EQ(d.port(2)->PhysIndex, 2);
        EXPECT_NE(d.configMessage.find(std::string("a  U S B  device, model ") + c.model),
                  std::string::npos);
        driver->shutdown();
        driver.reset();
        drv::setProcessDriver(nullptr);
    }
}

TEST_F(UsbTest, NoInstrumentMeansNoUsbPort)
{
    drv::Driver &d = start();
    for (int p = 1; p <= d.portCount(); ++p)
        EXPECT_NE(d.port(p)->CardType, 'l');
}

TEST_F(UsbTest, IncompatibleFirmwareIsReportedAndThePortLeftOut)
{
    sim.addDevice(1, 77, 50);
    drv::Driver &d = start();
    ASSERT_EQ(d.portCount(), 1);
    EXPECT_TRUE(logHas("INCOMPATIBLE Marnoq USB driver"));
    EXPECT_EQ(d.port(1)->PresenceMark, 'v');
    sim.takeCommands(1);
    auto r = call(word(9, 0), 1, 0, 1);
    EXPECT_EQ(r.ax, 0);
    EXPECT_TRUE(sim.takeCommands(1).empty());
    EXPECT_FALSE(sim.isRunning(1));
}

TEST_F(UsbTest, RegisterCommandsConvertTheirUnits)
{
    sim.addDevice(1, 12120345);
    start();
    // High voltage: 1000 V gives register 3278; 1300 V is limited to 4095.
    call(word(13, 1), 1, 0, 1000);
    EXPECT_EQ(sim.hws(1, 1), 3278u);
    EXPECT_EQ(sim.hws(1, 10), 3278u);
    call(word(13, 1), 1, 0, 1300);
    EXPECT_EQ(sim.hws(1, 1), 4095u);
    EXPECT_EQ(call(word(14, 1), 1, 0).cx, 1249);
    EXPECT_EQ(call(word(14, 9), 1, 0).cx, 1500);
    // Gain 32768 is fine-gain register 2047; register 0 reads as 53248.
    call(word(15, 0), 1, 0, 32768);
    EXPECT_EQ(sim.hws(1, 4), 2047u);
    call(19, 1, 0, 1, 0);
    EXPECT_EQ(sim.hws(1, 4), 0u);
    EXPECT_EQ(call(word(16, 0), 1, 0).cx, 53248);
    // A gain below the register's range gives register 4095, which the
    // spectrum thread commits as a gain value of about 23670.
    call(word(15, 0), 1, 0, 20000);
    EXPECT_EQ(sim.hws(1, 4), 4095u);
    settle();
    EXPECT_NEAR(locked([&] { return usbOf(1).gainValue; }), 23670, 1);
    // Levels on the 0..255 scale and in channels.
    auto r = call(19, 1, 0, 0, 255);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(sim.hws(1, 2), 1023u);
    call(word(102, 0), 1, 0, 100);
    EXPECT_EQ(sim.hws(1, 2), 100u);
    EXPECT_EQ(call(word(101, 0), 1, 0).cx, 100);
    // BX 4: the block is still written, but the command is not handled.
    sim.takeCommands(1);
    r = call(19, 1, 0, 4, 10);
    EXPECT_NE(r.ax, 0);
    std::vector<uint8_t> sent = sim.takeCommands(1);
    EXPECT_NE(std::find(sent.begin(), sent.end(), 10), sent.end());
    // Serial number and the set half of 15.10 (not handled, read half runs).
    EXPECT_EQ(call(word(254, 0), 1, 0).cx, 12120345);
    r = call(word(15, 10), 1, 0, 5, -7);
    EXPECT_NE(r.ax, 0);
    EXPECT_GE(r.cx, 0);
}

TEST_F(UsbTest, SpectrumLengthAboveTheLimitKeepsTheOldLength)
{
    quiet.addDevice(1, 1);
    drv::usb::setBus(&quiet);
    start();
    quiet.setChannel(1, 100, 500);
    settle();
    EXPECT_EQ(spectrumOf(1)[100], 500u);
    // A new length clears the instrument and the host spectrum together:
    // the old contents are not counted a second time.
    quiet.takeCommands(1);
    auto r = call(27, 1, 0, 512, 1);
    EXPECT_EQ(r.cx, 512);
    EXPECT_EQ(call(word(28, 0), 1, 0).cx, 512);
    const std::vector<uint8_t> sent = quiet.takeCommands(1);
    EXPECT_NE(std::find(sent.begin(), sent.end(), 6), sent.end());
    settle();
    EXPECT_EQ(spectrumOf(1)[100], 0u);
    EXPECT_EQ(quiet.hws(1, 14), 512u);
    r = call(27, 1, 0, 2048, 1);
    EXPECT_EQ(quiet.hws(1, 14), 1024u);
    EXPECT_EQ(r.cx, 512);
    EXPECT_EQ(call(word(28, 0), 1, 0).cx, 512);
}

// The instrument's new counts are added to the spectrum's channels: a
// channel stops at the top of the count range (2^31 - 1) instead of wrapping
// to negative counts; the count -2 (which an unsigned reading took for
// 2^32 - 2) gains them as a signed number.
TEST_F(UsbTest, AChannelAtTheCountTopStaysThere)
{
    quiet.addDevice(1, 1);
    drv::usb::setBus(&quiet);
    start();
    settle();
    constexpr uint32_t kTop = INT32_MAX;
    uint32_t instrument = 0;
    for (const uint32_t stored : {kTop - 1, kTop, 0xFFFFFFFEu})
        for (const uint32_t adds : {1u, 5u}) {
            locked([&] { return driver->port(1)->Spectrum->Data[100] = stored; });
            instrument += adds;
            quiet.setChannel(1, 100, instrument);
            settle();
            const int64_t expected = std::min<int64_t>(int64_t(int32_t(stored)) + adds, kTop);
            EXPECT_EQ(int32_t(spectrumOf(1)[100]), expected) << stored << " + " << adds;
        }
    // An instrument channel that holds 2^32 - 2 counts (its own 32-bit range)
    // reaches the spectrum as the top.
    locked([&] { return driver->port(1)->Spectrum->Data[200] = 0; });
    quiet.setChannel(1, 200, 0xFFFFFFFEu);
    settle();
    EXPECT_EQ(int32_t(spectrumOf(1)[200]), INT32_MAX);
}

TEST_F(UsbTest, PresetsReplaceEachOther)
{
    sim.addDevice(1, 1);
    start();
    call(42, 1, 0, 5000000); // real time 5 s
    EXPECT_EQ(sim.prs(1, 1), 500u);
    call(43, 1, 0, 3000000); // live time 3 s
    EXPECT_EQ(sim.prs(1, 1), 0u);
    EXPECT_EQ(sim.prs(1, 2), 300u);
    auto r = call(45, 1, 0);
    EXPECT_EQ(r.cx, 3000000);
}

TEST_F(UsbTest, AcquisitionThroughTheSpectrumThreadEndsAtItsPreset)
{
    sim.addDevice(1, 1);
    start();
    call(42, 1, 0, 2000000); // real-time preset 2 s
    call(word(9, 0), 1, 0, 1);
    EXPECT_TRUE(sim.isRunning(1));
    EXPECT_EQ(call(10, 1, 0).cx, 1);
    for (int i = 0; i < 30; ++i) {
        clock->advanceMs(100);
        settle();
    }
    EXPECT_FALSE(sim.isRunning(1));
    settle();
    EXPECT_EQ(call(10, 1, 0).cx, 0);
    std::vector<uint32_t> spectrum = spectrumOf(1);
    // Every count of the instrument arrived once; channel 0 is not counted.
    EXPECT_EQ(sum(spectrum), sim.countsTotal(1) - sim.channel(1, 0));
    EXPECT_GT(sum(spectrum), 0);
    EXPECT_EQ(locked([&] { return driver->port(1)->Spectrum->RealTimeMs; }), 2000);
}

// The next run after a preset ended, as the main program makes it: the
// preset taken away, the spectrum cleared, the preset set again and the
// start, all before the spectrum thread has read the cleared instrument
// (the test holds the command lock over them, as a quick sequence of the
// core's commands does). The instrument counts from zero and runs its whole
// preset again; it does not find the last run's time and stop at once. A
// preset set during a run leaves the instrument's time where it is.
TEST_F(UsbTest, ARunAfterAClearRunsItsWholePresetAgain)
{
    sim.addDevice(1, 1);
    start();
    call(42, 1, 0, 1000000); // real-time preset 1 s
    call(word(9, 0), 1, 0, 1);
    acquireFor(1500);
    ASSERT_FALSE(sim.isRunning(1)) << "the first run did not end at its preset";
    ASSERT_EQ(locked([&] { return driver->port(1)->Spectrum->RealTimeMs; }), 1000);
    settle();

    locked([&] {
        call(word(9, 0), 1, 0, 0);
        call(38, 1, 0);          // no preset
        call(30, 1, 0);          // clear
        call(42, 1, 0, 1000000); // the preset again
        call(word(9, 0), 1, 0, 1);
        return 0;
    });
    EXPECT_EQ(sim.prs(1, 4), 0u) << "the instrument's real time came back from before the clear";
    EXPECT_TRUE(sim.isRunning(1)) << "the start did not take";
    acquireFor(500);
    EXPECT_TRUE(sim.isRunning(1)) << "the run ended before its preset";
    EXPECT_EQ(call(10, 1, 0).cx, 1);
    // A longer preset set while it runs: the instrument's time goes on.
    locked([&] { return call(42, 1, 0, 2000000); });
    EXPECT_EQ(sim.prs(1, 4), 50u);
    acquireFor(1600);
    EXPECT_FALSE(sim.isRunning(1));
    settle();
    EXPECT_EQ(locked([&] { return driver->port(1)->Spectrum->RealTimeMs; }), 2000);
}

TEST_F(UsbTest, CountAndTimeDifferencesNeverRunBackwards)
{
    sim.addDevice(1, 1);
    start();
    sim.setChannel(1, 100, 500);
    settle();
    sim.setChannel(1, 100, 620);
    sim.setPrs(1, 4, 300);
    settle();
    EXPECT_EQ(spectrumOf(1)[100], 620u);
    EXPECT_EQ(locked([&] { return driver->port(1)->Spectrum->RealTimeMs; }), 3000);
    // A reset instrument (contents and timer lower than before) adds only
    // what it holds now: no wrap to about 4.3e9 counts, no negative time;
    // the block after the restart adds the time elapsed since it.
    sim.setChannel(1, 100, 5);
    sim.setPrs(1, 4, 10);
    settle();
    EXPECT_EQ(spectrumOf(1)[100], 625u);
    EXPECT_EQ(locked([&] { return driver->port(1)->Spectrum->RealTimeMs; }), 3100);
    sim.setPrs(1, 4, 50);
    settle();
    EXPECT_EQ(locked([&] { return driver->port(1)->Spectrum->RealTimeMs; }), 3500);
}

TEST_F(UsbTest, StalledEndpointHoldsCommandsUntilTheTickResetsThePipes)
{
    sim.addDevice(1, 1);
    start();
    settle();
    sim.stallNext(1);
    auto r = call(word(13, 1), 1, 0, 500); // the write stalls
    r = call(word(14, 1), 1, 0);
    EXPECT_EQ(r.ax, 0); // answered without a transfer
    runFor(100);
    EXPECT_GE(sim.resets(1, 1) + sim.resets(1, 3), 1);
    call(word(13, 1), 1, 0, 1000);
    EXPECT_EQ(sim.hws(1, 1), 3278u);
}

TEST_F(UsbTest, UnplugDuringAcquisitionKeepsTheMeasurementAndResumes)
{
    sim.addDevice(1, 12120345);
    start();
    call(word(9, 0), 1, 0, 1);
    for (int i = 0; i < 10; ++i) {
        clock->advanceMs(100);
        settle();
    }
    const int64_t before = sum(spectrumOf(1));
    const int64_t realBefore = locked([&] { return driver->port(1)->Spectrum->RealTimeMs; });
    ASSERT_GT(before, 0);
    EXPECT_EQ(realBefore, 1000);

    sim.unplug(1);
    EXPECT_TRUE(waitThreadEnd(1));
    EXPECT_EQ(call(word(255, 1), 1, 0).cx, -1);
    EXPECT_TRUE(logHas("Marnoq\tS/N 12L0345 not responding!"));
    // While unplugged nothing is sent and nothing is counted.
    EXPECT_EQ(call(word(14, 1), 1, 0).ax, 0);
    runFor(500);
    EXPECT_EQ(call(word(255, 1), 1, 0).cx, -1);

    sim.plug(1);
    runFor(1000);
    EXPECT_EQ(call(word(255, 1), 1, 0).cx, 1);
    EXPECT_TRUE(sim.isRunning(1));
    settle();
    const int64_t afterPlug = sum(spectrumOf(1));
    EXPECT_EQ(afterPlug, before); // the restarted instrument's contents only set the baseline
    for (int i = 0; i < 10; ++i) {
        clock->advanceMs(100);
        settle();
    }
    const int64_t after = sum(spectrumOf(1));
    EXPECT_GT(after, before);
    EXPECT_LE(after, before + sim.countsTotal(1));
    const int64_t realAfter = locked([&] { return driver->port(1)->Spectrum->RealTimeMs; });
    EXPECT_GT(realAfter, realBefore);
    EXPECT_LE(realAfter, realBefore + int64_t(sim.prs(1, 4)) * 10);
}

TEST_F(UsbTest, SilentDisconnectAndThreadEnd)
{
    drvtest::machine().writeDword(drvtest::key(""), "Silent USB disconnect", 1);
    sim.addDevice(1, 12120345);
    start();
    settle();
    EXPECT_EQ(call(word(100, 0), 1, 0).ax, 0);
    EXPECT_FALSE(usbOf(1).threadRunning);
    EXPECT_EQ(locked([&] { return driver->port(1)->WorkerIdle; }), 1);
    sim.unplug(1);
    call(word(14, 1), 1, 0);
    call(word(13, 1), 1, 0, 100); // fails: the port is unplugged without a box
    EXPECT_EQ(call(word(255, 1), 1, 0).cx, -1);
    EXPECT_FALSE(logHas("not responding"));
}

TEST_F(UsbTest, DwellRepeatsUntilItsRepetitionsAreDone)
{
    // Models 1 and 3 run a dwell as often as asked (once for 0); model 2
    // repeats a dwell without repetitions for ever and counts the runs.
    struct Case {
        int oem;
        int repeats;
        int runMs;
        bool stillRunning;
        int repeatsDone;
        int repeatsLeft;
    } cases[] = {
        {1, 3, 4500, false, 2, 0},
        {3, 0, 2500, false, 0, 0},
        {2, 0, 4500, true, 4, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oem);
        drv::sim::SimUsbBus bus;
        bus.addDevice(1, 1);
        drv::usb::setBus(&bus);
        start(c.oem);
        call(word(44, 1), 1, 0, c.repeats);
        auto r = call(word(44, 2), 1, 0, 1000000, c.repeats); // dwell 1 s
        EXPECT_EQ(r.cx, 1000000);
        EXPECT_EQ(bus.prs(1, 0), 100u);
        EXPECT_EQ(call(word(44, 3), 1, 0).cx, 1000000);
        call(word(9, 0), 1, 0, 1);
        bus.takeCommands(1);
        acquireFor(c.runMs);
        settle();
        EXPECT_EQ(bus.isRunning(1), c.stillRunning);
        const std::vector<uint8_t> sent = bus.takeCommands(1);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 5), c.repeatsDone); // restarts
        EXPECT_EQ(locked([&] { return int(usbOf(1).repeatsDone); }), c.repeatsDone);
        r = call(word(44, 4), 1, 0);
        EXPECT_EQ(r.bx, c.repeatsLeft);
        if (c.oem == 2) {
            r = call(word(46, 1), 1, 0);
            EXPECT_EQ(r.dx, c.repeatsDone);
        }
        driver->shutdown();
        driver.reset();
        drv::setProcessDriver(nullptr);
    }
}

TEST_F(UsbTest, SweepPassesChooseTheSubSpectrumAndEndTheRun)
{
    quiet.addDevice(1, 1);
    drv::usb::setBus(&quiet);
    start();
    auto r = call(27, 1, 0, 256, 4); // 4 sub-spectra of 256 channels
    EXPECT_EQ(r.cx, 256);
    EXPECT_EQ(call(word(33, 26), 1, 0).ax, 0);
    call(word(44, 1), 1, 0, 2);
    r = call(word(44, 2), 1, 0, 500000); // sweep time 0.5 s
    EXPECT_EQ(r.cx, 500000);
    EXPECT_EQ(quiet.prs(1, 3), 50u);
    EXPECT_EQ(quiet.prs(1, 0), 0u);
    call(word(9, 0), 1, 0, 1);
    settle();
    auto channel = [&](int sub, int ch) {
        return locked([&] { return driver->port(1)->Spectrum->block(sub)[ch]; });
    };

    // The first run ends its fourth pass: the second run begins.
    quiet.setChannel(1, 0, 4);
    settle();
    EXPECT_EQ(locked([&] { return int(usbOf(1).repeatsDone); }), 1);
    // Pass counter 6 in the second run: sub-spectrum 6 - 4 = 2.
    quiet.setChannel(1, 0, 6);
    quiet.setChannel(1, 100, 50);
    settle();
    for (int sub = 0; sub < 4; ++sub)
        EXPECT_EQ(channel(sub, 100), sub == 2 ? 50u : 0u) << sub;
    EXPECT_EQ(channel(2, 0), 0u); // the pass counter is no count
    EXPECT_TRUE(quiet.isRunning(1));
    // The last pass of the last run stops the instrument; a start then
    // sends nothing.
    quiet.setChannel(1, 0, 8);
    settle();
    EXPECT_FALSE(quiet.isRunning(1));
    EXPECT_EQ(call(10, 1, 0).cx, 0);
    quiet.setPrs(1, 8, 8);
    settle();
    quiet.takeCommands(1);
    call(word(9, 0), 1, 0, 1);
    EXPECT_TRUE(quiet.takeCommands(1).empty());
    EXPECT_FALSE(quiet.isRunning(1));
}

TEST_F(UsbTest, SimulatedSweepCountsItsPasses)
{
    sim.addDevice(1, 1);
    start();
    call(27, 1, 0, 1024, 3);
    call(word(33, 26), 1, 0);
    call(word(44, 1), 1, 0, 1);
    call(word(44, 2), 1, 0, 1000000);
    call(word(9, 0), 1, 0, 1);
    acquireFor(3500);
    settle();
    // One run of 3 passes of 1 s: every sub-spectrum got counts, and the
    // instrument was stopped at the end of the third pass.
    EXPECT_FALSE(sim.isRunning(1));
    EXPECT_GE(sim.prs(1, 8), 3u);
    for (int sub = 0; sub < 3; ++sub) {
        const int64_t total = locked([&] {
            const uint32_t *b = driver->port(1)->Spectrum->block(sub);
            return std::accumulate(b, b + 1024, int64_t(0));
        });
        EXPECT_GT(total, 0) << sub;
    }
}

TEST_F(UsbTest, SoftwareStabilisationMovesTheGainTowardsTheSetPoint)
{
    struct Case {
        int setPoint;
        bool adjusts;
    } cases[] = {{662, true}, {60, false}, {980, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setPoint);
        drv::sim::SimUsbBus bus(silent());
        bus.addDevice(1, 1);
        drv::usb::setBus(&bus);
        start();
        EXPECT_EQ(call(word(15, 4), 1, 0, c.setPoint).cx, c.setPoint);
        settle();
        const double gain = locked([&] {
            usbOf(1).firmwareRevision = 26; // older firmware: the driver stabilises
            return usbOf(1).gainValue;
        });
        const uint32_t fine = bus.hws(1, 4);
        // A peak of 1100 counts centred on channel 650 (or near the set point).
        const int centre = c.adjusts ? 650 : c.setPoint;
        for (int ch = centre - 5; ch <= centre + 5; ++ch)
            bus.setChannel(1, ch, 100);
        settle();
        if (c.adjusts) {
            const int64_t g = static_cast<int64_t>(gain);
            const int32_t stabGain = locked([&] { return usbOf(1).stabGain; });
            EXPECT_NEAR(stabGain, double(g) * 662 / 650, 2.0);
            EXPECT_EQ(locked([&] { return usbOf(1).stabCentroid; }), 650);
            const double cc = std::clamp(1.3 / (stabGain / 32768.0) - 0.8, 0.0, 1.0);
            EXPECT_EQ(bus.hws(1, 4), static_cast<uint32_t>(4095 * cc));
            EXPECT_LT(bus.hws(1, 4), fine);
        } else {
            EXPECT_EQ(bus.hws(1, 4), fine);
            EXPECT_EQ(locked([&] { return usbOf(1).stabGain; }), 0);
        }
        driver->shutdown();
        driver.reset();
        drv::setProcessDriver(nullptr);
    }
}

TEST_F(UsbTest, ManualRefreshReadsOnlyWhenAsked)
{
    drvtest::machine().writeDword(drvtest::key("Marnoq"), "ManualRefresh", 1);
    quiet.addDevice(1, 1);
    drv::usb::setBus(&quiet);
    start();
    EXPECT_FALSE(usbOf(1).threadRunning);
    quiet.setChannel(1, 100, 77);
    EXPECT_EQ(spectrumOf(1)[100], 0u);
    // 255.0 reads once and leaves the command to the general table.
    auto r = call(word(255, 0), 1, 0);
    EXPECT_NE(r.ax, 0);
    ASSERT_TRUE(waitThreadEnd(1));
    EXPECT_EQ(spectrumOf(1)[100], 77u);
    quiet.setChannel(1, 100, 90);
    EXPECT_EQ(spectrumOf(1)[100], 77u);
    call(word(255, 0), 1, 0);
    ASSERT_TRUE(waitThreadEnd(1));
    EXPECT_EQ(spectrumOf(1)[100], 90u);
}

TEST_F(UsbTest, ReplugUnderAnotherNumberFindsThePortBySerial)
{
    sim.addDevice(1, 30);
    sim.addDevice(2, 20);
    start();
    settle(1);
    settle(2);
    EXPECT_EQ(usbOf(1).deviceName, "ostusb-01");
    EXPECT_EQ(usbOf(2).deviceName, "ostusb-02");
    sim.unplug(1);
    sim.unplug(2);
    ASSERT_TRUE(waitThreadEnd(1));
    ASSERT_TRUE(waitThreadEnd(2));
    EXPECT_EQ(call(word(255, 1), 1, 0).cx, -1);
    EXPECT_EQ(call(word(255, 1), 2, 0).cx, -1);

    // Serial 20 is attached again as device 03, where no port waits.
    sim.plug(2, 3);
    runFor(2000);
    EXPECT_EQ(call(word(255, 1), 2, 0).cx, -1);
    // Serial 30 comes back as device 02: the port that waits under that
    // name opens it, and serial 30's port takes the name.
    sim.plug(1, 2);
    runFor(2000);
    EXPECT_EQ(call(word(255, 1), 1, 0).cx, 1);
    EXPECT_EQ(call(word(255, 1), 2, 0).cx, -1);
    EXPECT_EQ(usbOf(1).deviceName, "ostusb-02");
    EXPECT_EQ(usbOf(2).deviceName, "ostusb-01");
    EXPECT_EQ(call(word(254, 0), 1, 0).cx, 30);
    // The scan finds serial 20 under 03 and gives it back its port.
    call(word(255, 2), 1, 0);
    EXPECT_EQ(call(word(255, 1), 2, 0).cx, 1);
    EXPECT_EQ(usbOf(2).deviceName, "ostusb-03");
    EXPECT_EQ(call(word(254, 0), 2, 0).cx, 20);
    EXPECT_EQ(driver->portCount(), 2);
    settle(1);
    settle(2);
    EXPECT_TRUE(usbOf(1).threadRunning);
    EXPECT_TRUE(usbOf(2).threadRunning);
}

TEST_F(UsbTest, ScanAddsInstrumentsPluggedInLater)
{
    sim.addDevice(1, 30);
    start();
    EXPECT_EQ(driver->portCount(), 1);
    sim.addDevice(2, 99);
    sim.addDevice(4, 98);
    EXPECT_EQ(call(word(255, 2), 1, 0).ax, 0);
    ASSERT_EQ(driver->portCount(), 3);
    for (int p : {2, 3}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(driver->port(p)->CardType, 'l');
        EXPECT_EQ(driver->port(p)->Spectrum, driver->spectrum(p));
        EXPECT_EQ(driver->spectrum(p)->Owner, driver->port(p));
        EXPECT_EQ(call(word(28, 0), p, 0).cx, 1024);
        EXPECT_EQ(call(word(14, 9), p, 0).cx, 1500);
        EXPECT_EQ(call(word(255, 1), p, 0).cx, 1);
        settle(p);
    }
    EXPECT_EQ(call(word(254, 0), 2, 0).cx, 99);
    EXPECT_EQ(call(word(254, 0), 3, 0).cx, 98);
    // Both new ports acquire through their own threads.
    call(word(9, 0), 3, 0, 1);
    EXPECT_TRUE(sim.isRunning(4));
    acquireFor(500, 3);
    EXPECT_GT(sum(spectrumOf(3)), 0);
    EXPECT_EQ(sum(spectrumOf(2)), 0);
    // A second scan finds nothing new: open devices do not open again.
    call(word(255, 2), 1, 0);
    EXPECT_EQ(driver->portCount(), 3);
}

TEST_F(UsbTest, AnotherInstrumentUnderAWaitingNameBecomesANewPort)
{
    sim.addDevice(1, 30);
    start();
    settle();
    sim.unplug(1);
    ASSERT_TRUE(waitThreadEnd(1));
    sim.plug(1, 5);       // serial 30 moves to device 05 ...
    sim.unplug(5);        // ... but is not attached yet
    sim.addDevice(1, 77); // another instrument takes device 01
    runFor(1000);
    ASSERT_EQ(driver->portCount(), 2);
    EXPECT_EQ(call(word(254, 0), 2, 0).cx, 77);
    EXPECT_EQ(usbOf(2).deviceName, "ostusb-01");
    EXPECT_EQ(usbOf(1).deviceName, "ostusb-02"); // port 1 waits under the new port's number
    EXPECT_EQ(call(word(255, 1), 1, 0).cx, -1);
    // Serial 30 attached as device 05: the periodic scan (every 101 ticks
    // on an attached port) gives it back its own port.
    sim.plug(5);
    runFor(21000);
    EXPECT_EQ(driver->portCount(), 2);
    EXPECT_EQ(call(word(255, 1), 1, 0).cx, 1);
    EXPECT_EQ(usbOf(1).deviceName, "ostusb-05");
    EXPECT_EQ(call(word(254, 0), 1, 0).cx, 30);
}

TEST_F(UsbTest, SubSpectraAddUpIntoAnotherSpectrum)
{
    quiet.addDevice(1, 1);
    drv::usb::setBus(&quiet);
    start();
    // Without sub-spectra nothing is summed.
    EXPECT_EQ(call(52, 1, 0, 5).cx, 0);
    call(27, 1, 0, 128, 3);
    locked([&] {
        drv::DrvSpecRecord &s = *driver->port(1)->Spectrum;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 128; ++i)
                s.block(k)[i] = uint32_t(i + 1000 * k);
        return 0;
    });
    struct Case {
        int64_t dest;
        int64_t cx;
    } cases[] = {{5, 5}, {1, 0}, {0, 0}, {65, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dest);
        auto r = call(52, 1, 0, c.dest);
        EXPECT_EQ(r.ax, 0);
        EXPECT_EQ(r.cx, c.cx);
    }
    locked([&] {
        drv::DrvSpecRecord &t = *driver->spectrum(5);
        EXPECT_EQ(t.Length, 128);
        EXPECT_EQ(t.SubMode, 0);
        for (int i = 0; i < 128; ++i)
            EXPECT_EQ(t.Data[i], uint32_t(3 * i + 3000)) << i;
        // The sub-spectra are untouched.
        EXPECT_EQ(driver->port(1)->Spectrum->block(2)[7], 2007u);
        return 0;
    });
    // A second sum starts from a cleared destination.
    call(52, 1, 0, 5);
    EXPECT_EQ(locked([&] { return driver->spectrum(5)->Data[1]; }), 3003u);
}

// A copy of sub-spectrum k (what a save of that sub-spectrum reads) gives
// sub-spectrum k, never more words than the caller has room for; a
// sub-spectrum the spectrum does not have copies nothing.
TEST_F(UsbTest, CopyOfASubSpectrumGivesThatSubSpectrum)
{
    quiet.addDevice(1, 1);
    drv::usb::setBus(&quiet);
    start();
    call(27, 1, 0, 128, 3);
    // Every read of the spectrum thread clears channel 0 of the current
    // sub-spectrum (0 here), and the thread may read at any time: the words
    // are written and copied under one hold of the command lock, so that no
    // read comes between them.
    std::lock_guard hold(driver->callLock);
    locked([&] {
        drv::DrvSpecRecord &s = *driver->port(1)->Spectrum;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 128; ++i)
                s.block(k)[i] = uint32_t(i + 1000 * (k + 1));
        return 0;
    });
    struct Case {
        int64_t sub;
        int64_t room;
        int64_t copied; // words; the first is 1000 x (sub + 1)
    } cases[] = {{0, 200, 128}, {1, 200, 128}, {2, 200, 128},
                 {2, 10, 10},   {3, 200, 0},   {-1, 200, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE("sub-spectrum " + std::to_string(c.sub) + ", room " +
                     std::to_string(c.room));
        std::vector<uint32_t> out(200, 7);
        drvtest::Regs r;
        r.ax = word(25, 1);
        r.P = 1;
        r.bx = c.sub;
        r.cx = reinterpret_cast<intptr_t>(out.data());
        r.data = c.room;
        send(r);
        EXPECT_EQ(r.ax, 0);
        for (int64_t i = 0; i < 200; ++i) {
            const uint32_t expected =
                i < c.copied ? uint32_t(i + 1000 * (c.sub + 1)) : 7u;
            ASSERT_EQ(out[size_t(i)], expected) << "word " << i;
        }
    }
}

// Pulse-height runs into sub-spectra: the instrument's running contents go
// to the sub-spectrum selected for the run, so that two runs into two
// sub-spectra keep their counts apart and sub-spectrum 0 gets only what was
// counted while it was selected.
TEST_F(UsbTest, RunsIntoTwoSubSpectraKeepTheirCountsApart)
{
    quiet.addDevice(1, 1);
    drv::usb::setBus(&quiet);
    start();
    call(27, 1, 0, 128, 4);
    call(30, 1, 0);
    settle();
    auto channel = [&](int sub, int ch) {
        return locked([&] { return driver->port(1)->Spectrum->block(sub)[ch]; });
    };
    call(word(48, 1), 1, 0, 1);
    quiet.setChannel(1, 100, 500);
    settle();
    EXPECT_EQ(channel(1, 100), 500u);
    call(word(48, 1), 1, 0, 2);
    quiet.setChannel(1, 100, 620);
    settle();
    struct Expect {
        int sub;
        uint32_t counts;
    } expected[] = {{0, 0}, {1, 500}, {2, 120}, {3, 0}};
    for (const Expect &e : expected)
        EXPECT_EQ(channel(e.sub, 100), e.counts) << e.sub;
    // Back to sub-spectrum 1: only what comes after the selection.
    call(word(48, 1), 1, 0, 1);
    settle();
    quiet.setChannel(1, 100, 650);
    settle();
    EXPECT_EQ(channel(1, 100), 530u);
    EXPECT_EQ(channel(2, 100), 120u);
    EXPECT_EQ(channel(0, 100), 0u);
}

// The instrument's dead time with narrowed discriminators: pulses below the
// LLD cost none, pulses above the ULD are converted and cost their time; the
// live time never falls to the share of the pulses the window keeps.
TEST_F(UsbTest, NarrowWindowBooksOnlyTheProcessedPulsesAsDeadTime)
{
    busy.addDevice(1, 1);
    drv::usb::setBus(&busy);
    start();
    struct Run {
        double liveFraction = 0, countsPerLiveSecond = 0;
    };
    auto measure = [&](int lld, int uld) {
        call(word(102, 0), 1, 0, lld);
        call(word(102, 2), 1, 0, uld);
        call(30, 1, 0);
        call(word(38, 1), 1, 0); // clear times
        call(42, 1, 0, 10000000);
        call(word(9, 0), 1, 0, 1);
        acquireFor(11000);
        settle();
        const double real = static_cast<double>(call(39, 1, 0).cx);
        const double live = static_cast<double>(call(40, 1, 0).cx);
        EXPECT_NEAR(real, 10e6, 0.05e6);
        return Run{live / real, static_cast<double>(sum(spectrumOf(1))) / (live / 1e6)};
    };
    const Run full = measure(0, 1023);
    EXPECT_NEAR(full.liveFraction, 2.0 / 3, 0.02);
    const Run narrow = measure(250, 500);
    const double kept = narrow.countsPerLiveSecond / full.countsPerLiveSecond;
    EXPECT_LT(kept, 0.6);
    EXPECT_GE(narrow.liveFraction, full.liveFraction - 0.01);
    EXPECT_GT(narrow.liveFraction - kept, 0.2);
}

// Counts per live second are the generator's rate within Poisson statistics
// at every rate of the simulator: every event of a single line lands in the
// spectrum, and the live time the driver books is the instrument's (a third
// of the time and more is dead at 60,000 counts/s). Nothing is lost: the
// run's loss as the core reads it stays at nothing.
TEST_F(UsbTest, CountsPerLiveSecondAreTheGeneratorsRateAtEveryRate)
{
    for (const double rate : {3000.0, 15000.0, 60000.0}) {
        SCOPED_TRACE(testing::Message() << rate << " counts/s");
        drv::sim::GeneratorSettings g = fast();
        g.rateCps = rate;
        g.lines = drv::sim::parseNuclides("Cs137");
        g.peakFraction = 1;
        g.backgroundFraction = 0;
        drv::sim::SimUsbBus line{g};
        line.addDevice(1, 1);
        drv::usb::setBus(&line);
        start();
        call(word(102, 0), 1, 0, 0);
        call(word(102, 2), 1, 0, 1023);
        call(30, 1, 0);
        call(word(38, 1), 1, 0);
        call(42, 1, 0, 10000000);
        call(word(9, 0), 1, 0, 1);
        acquireFor(11000);
        settle();
        ASSERT_EQ(call(10, 1, 0).cx, 0) << "the 10 s preset did not end the run";
        const double real = static_cast<double>(call(39, 1, 0).cx) / 1e6;
        const double live = static_cast<double>(call(40, 1, 0).cx) / 1e6;
        EXPECT_NEAR(real, 10.0, 0.01);
        ASSERT_GT(live, 0);
        const double counts = static_cast<double>(sum(spectrumOf(1)));
        EXPECT_NEAR(counts / live, rate, 5 * std::sqrt(counts) / live) << "counts per live second";
        EXPECT_EQ(call(word(104, 0), 1, 0).cx, 0) << "events lost";
        EXPECT_EQ(call(word(104, 1), 1, 0).cx, 0) << "dead time estimated";
        driver->shutdown();
        drv::setProcessDriver(nullptr);
        driver.reset();
        drv::usb::setBus(&sim);
    }
}

// Every start of the spectrometer that takes begins a run of the port, as
// the other families' starts do: the run's number (104) counts up, so that
// the main program tells a run that began while it did not look from the
// last one. A stop, and a start that a reached preset keeps from taking,
// begin none.
TEST_F(UsbTest, EveryStartThatTakesBeginsARun)
{
    sim.addDevice(1, 1);
    start();
    const auto runNumber = [&] { return call(word(104, 0), 1, 0).bx; };
    const int64_t before = runNumber();
    const struct {
        const char *name;
        int64_t start; // BX of 9.0
        int64_t runs;  // runs begun since the test's start
    } steps[] = {
        {"a start", 1, 1},       {"a stop", 0, 1},         {"another start", 1, 2},
        {"a start while it runs", 1, 3}, {"a stop again", 0, 3},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        call(word(9, 0), 1, 0, step.start);
        EXPECT_EQ(sim.isRunning(1), step.start == 1);
        EXPECT_EQ(runNumber(), before + step.runs);
    }
    call(42, 1, 0, 500000); // real-time preset 0.5 s
    call(word(9, 0), 1, 0, 1);
    acquireFor(1000);
    ASSERT_FALSE(sim.isRunning(1)) << "the run did not end at its preset";
    settle();
    call(word(9, 0), 1, 0, 1);
    EXPECT_FALSE(sim.isRunning(1)) << "a start after the preset was reached took";
    EXPECT_EQ(runNumber(), before + 4);
}

TEST_F(UsbTest, DeviceResetRestartsTheFirmwareAndWaitsForIt)
{
    sim.addDevice(1, 1);
    start();
    call(word(9, 0), 1, 0, 1);
    acquireFor(300);
    const int64_t before = platform::clock().monotonicMs();
    auto r = call(word(94, 2), 1, 0);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.cx, 1);
    EXPECT_GE(platform::clock().monotonicMs() - before, 15000);
    EXPECT_EQ(sim.cpuResets(1), 1);
    EXPECT_FALSE(sim.isRunning(1));
    settle();
    EXPECT_EQ(call(10, 1, 0).cx, 0);
    // A refused request is reported; the wait follows all the same.
    locked([&] {
        sim.stallNext(1);
        const int64_t t0 = platform::clock().monotonicMs();
        auto r2 = call(word(94, 2), 1, 0);
        EXPECT_EQ(r2.cx, 1);
        EXPECT_GE(platform::clock().monotonicMs() - t0, 15000);
        return 0;
    });
    EXPECT_TRUE(logHas("qumadrv32wdm: Last Error Message"));
    EXPECT_EQ(sim.cpuResets(1), 1);
}

// While its instrument does not acquire, a spectrum thread reads no blocks
// until something may have changed: what changes the instrument wakes it
// (the test's clock stands still, so nothing else would).
TEST_F(UsbTest, IdleThreadReadsOnlyWhenSomethingMayHaveChanged)
{
    quiet.addDevice(1, 1);
    drv::usb::setBus(&quiet);
    start();
    // Waits for a condition; the guard only ends a test that would hang.
    auto until = [&](auto &&cond) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        while (!cond() && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return cond();
    };
    auto asleep = [&] { return usbOf(1).sleepingIdle.load(); };
    auto realMs = [&] { return locked([&] { return driver->port(1)->Spectrum->RealTimeMs; }); };
    ASSERT_TRUE(until(asleep));

    // Commands that answer from what the driver holds leave it asleep.
    int requests = quiet.spectrumRequests(1);
    for (int64_t ax : {word(10, 1), word(14, 1), word(254, 0), word(28, 0), word(45, 0)})
        call(ax, 1, 0);
    spectrumOf(1);
    EXPECT_EQ(quiet.spectrumRequests(1), requests);
    EXPECT_TRUE(asleep());

    struct Case {
        const char *what;
        std::function<void()> act;
        std::function<bool()> seen; // what the read after the wake shows
        bool sleepsAgain;
    } cases[] = {
        {"contents changed by the instrument", [&] { quiet.setChannel(1, 100, 700); },
         [&] { return spectrumOf(1)[100] == 700u; }, true},
        {"timer changed by the instrument", [&] { quiet.setPrs(1, 4, 250); },
         [&] { return realMs() == 2500; }, true},
        {"high voltage set", [&] { call(word(13, 1), 1, 0, 500); }, [] { return true; }, true},
        {"clear", [&] { call(30, 1, 0); }, [&] { return spectrumOf(1)[100] == 0u; }, true},
        // A running instrument is read without anyone asking, as its clock
        // moves; a stop lets the thread sleep again.
        {"start", [&] { call(word(9, 0), 1, 0, 1); },
         [&] {
             clock->advanceMs(10);
             return realMs() >= 500;
         },
         false},
        {"stop", [&] { call(word(9, 0), 1, 0, 0); }, [&] { return call(10, 1, 0).cx == 0; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        requests = quiet.spectrumRequests(1);
        c.act();
        EXPECT_TRUE(until([&] { return quiet.spectrumRequests(1) > requests && c.seen(); }));
        if (c.sleepsAgain)
            EXPECT_TRUE(until(asleep));
        else
            EXPECT_FALSE(asleep());
    }
    // A pulled plug is noticed by the sleeping thread.
    quiet.unplug(1);
    EXPECT_TRUE(until([&] { return call(word(255, 1), 1, 0).cx == -1; }));
    EXPECT_TRUE(until([&] { return !usbOf(1).threadRunning; }));
}

} // namespace
