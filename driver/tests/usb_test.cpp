// USB spectrometers against simulated instruments, through SWI: detection
// and ordering, register commands, acquisition through the spectrum thread,
// count and time differences, stalls, unplugging and plugging in again.
#include <numeric>
#include <vector>

#include "driver/sim/usbsim.h"
#include "driver/tests/drvtest.h"
#include "driver/usb/usbbus.h"
#include "driver/usb/usbfamily.h"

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

    drv::Driver &start(int oemType = 1)
    {
        drvtest::machine().writeDword(drvtest::key(""), "DeviceOEMType", oemType);
        drv::Driver &d = startDriver("");
        call(10, 1, 0);   // the first command starts the spectrum threads
        return d;
    }

    drv::usb::UsbPort &usbOf(int port) { return *drv::usb::usbPort(*driver->port(port)); }

    // Lets the port's spectrum thread complete a few whole cycles.
    void settle(int port = 1, int cycles = 3)
    {
        ASSERT_TRUE(drv::usb::waitCycles(usbOf(port), cycles));
    }

    std::vector<uint32_t> spectrumOf(int port)
    {
        std::vector<uint32_t> out(1024, 0);
        drvtest::Regs r;
        r.ax = word(25, 1);
        r.P = port;
        r.cx = reinterpret_cast<intptr_t>(out.data());
        r.data = static_cast<int64_t>(out.size());
        driver->swi(r.block());
        EXPECT_EQ(r.ax, 0);
        return out;
    }

    template <class F>
    auto locked(F &&f)
    {
        std::lock_guard lock(driver->callLock);
        return f();
    }

    static int64_t sum(const std::vector<uint32_t> &v) { return std::accumulate(v.begin(), v.end(), int64_t(0)); }

    bool logHas(const std::string &text)
    {
        for (const std::string &line : platform::headlessUi().log())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    drv::sim::SimUsbBus sim;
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
        EXPECT_NE(d.configMessage.find(std::string("a  U S B  device, model ") + c.model), std::string::npos);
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
    sim.addDevice(1, 1);
    start();
    auto r = call(27, 1, 0, 512, 1);
    EXPECT_EQ(r.cx, 512);
    EXPECT_EQ(call(word(28, 0), 1, 0).cx, 512);
    r = call(27, 1, 0, 2048, 1);
    EXPECT_EQ(sim.hws(1, 14), 1024u);
    EXPECT_EQ(r.cx, 512);
    EXPECT_EQ(call(word(28, 0), 1, 0).cx, 512);
}

TEST_F(UsbTest, PresetsReplaceEachOther)
{
    sim.addDevice(1, 1);
    start();
    call(42, 1, 0, 5000000);   // real time 5 s
    EXPECT_EQ(sim.prs(1, 1), 500u);
    call(43, 1, 0, 3000000);   // live time 3 s
    EXPECT_EQ(sim.prs(1, 1), 0u);
    EXPECT_EQ(sim.prs(1, 2), 300u);
    auto r = call(45, 1, 0);
    EXPECT_EQ(r.cx, 3000000);
}

TEST_F(UsbTest, AcquisitionThroughTheSpectrumThreadEndsAtItsPreset)
{
    sim.addDevice(1, 1);
    start();
    call(42, 1, 0, 2000000);   // real-time preset 2 s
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
    auto r = call(word(13, 1), 1, 0, 500);   // the write stalls
    r = call(word(14, 1), 1, 0);
    EXPECT_EQ(r.ax, 0);                      // answered without a transfer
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
    ASSERT_TRUE(drv::usb::waitCycles(usbOf(1), 1));
    for (int i = 0; i < 100 && usbOf(1).threadRunning; ++i)
        drv::usb::waitCycles(usbOf(1), 1, 50);
    EXPECT_FALSE(usbOf(1).threadRunning);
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
    EXPECT_EQ(afterPlug, before);   // the restarted instrument's contents only set the baseline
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
    call(word(13, 1), 1, 0, 100);   // fails: the port is unplugged without a box
    EXPECT_EQ(call(word(255, 1), 1, 0).cx, -1);
    EXPECT_FALSE(logHas("not responding"));
}

} // namespace
