// The simulated serial instruments answer the analogue settings that the
// driver gives them as a detector and its amplifier do: the high voltage and
// the gains scale the pulse heights, far below the working voltage nothing is
// counted, and nothing below the lower or above the upper discriminator. The Velkrin of the default installation is also
// tried on the running main program (setup tests); here the handheld
// Trovenik and the Jostrel, which keep their spectra themselves, and the
// Quelta, which streams its events to the driver.
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver/serial/serial.h"
#include "driver/sim/serial_instrument.h"
#include "driver/tests/drvtest.h"
#include "testsupport/spectrumresponse.h"

using drvtest::word;
using quma::test::ResponseShape;

namespace {

constexpr int kTrovenik = 1, kQuelta = 2, kJostrel = 3;

class SerialResponseTest : public drvtest::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        drvtest::machine().writeDword(drvtest::key("Simulation"), "serial", 1);
        drvtest::machine().writeString(drvtest::key("Simulation"), "Rate", "20000");
        // Lines over the whole range of each instrument (the handheld's
        // 1,024 channels span 1.5 MeV, so Cs-137 alone would leave its upper
        // half to the background).
        drvtest::machine().writeString(drvtest::key("Simulation"), "Nuclides", "Cs137,Co60");
        // The Quelta streams its events: its line of 460,800 baud carries
        // what its converter makes at 20,000 counts/s.
        startDriver("P=1,F,4,384\r\nP=2,i,5,4608\r\nP=3,E,6,384\r\n");
    }
    void TearDown() override
    {
        DriverTest::TearDown();
        drv::sim::removeSerialInstruments();
    }

    // The port's spectrum: the Trovenik's and the Jostrel's own, the
    // Quelta's in the driver.
    ResponseShape spectrum(int port)
    {
        std::vector<long long> counts;
        if (port != kQuelta) {
            const char *com = port == kTrovenik ? "COM4" : "COM6";
            for (uint32_t c : drv::sim::serialInstrument(com)->actualSpectrum())
                counts.push_back(c);
        } else {
            const drv::DrvSpecRecord &s = *driver->port(port)->Spectrum;
            for (int c = 0; c < s.Length; ++c)
                counts.push_back(s.Data[c] & 0xFFFFFF);
        }
        return ResponseShape(std::move(counts));
    }

    // Acquires on the port (real time for the instrument, the driver served
    // as its timer would) until it holds `counts` counts or `ms` have passed.
    ResponseShape acquire(int port, long long counts, int ms = 10000)
    {
        call(word(9, 0), port, 0, 0);
        call(word(30, 0), port, 0);
        call(word(9, 0), port, 0, 1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (spectrum(port).total < counts && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            runFor(100);
        }
        call(word(9, 0), port, 0, 0);
        runFor(100);
        return spectrum(port);
    }
};

TEST_F(SerialResponseTest, HighVoltageGainsAndDiscriminatorsShapeTheSpectrum)
{
    // A setting: the function.sub-function and its BX and CX.
    struct Setting {
        int fn, sub, bx, cx;
    };
    // HV 13.1 in volts (13.0 as the DAC code); gain 11.1 by value; levels 19
    // (BX which, CX 0..255) and, on the Jostrel, 102.0 and 102.2 (LLD and ULD
    // in channels), 102.1 its conversion range and 15.0 its fine gain
    // (x 65536).
    using Expect = quma::test::Response;
    struct Case {
        const char *name;
        int port;
        std::vector<Setting> settings;
        Expect expect;
        double ratio = 1;
        int lowest = 0, highest = 0;
    } cases[] = {
        // The detector starts at its working voltage, 800 V: DAC code 160 of
        // 5 V steps on the Trovenik, 45 of 17.5 V steps on the Quelta; its
        // pulse heights follow the seventh power of the voltage.
        {"Trovenik, HV 0 V", kTrovenik, {{13, 1, 0, 0}}, Expect::NoCounts},
        {"Trovenik, HV 700 V", kTrovenik, {{13, 1, 700, 0}}, Expect::Scaled,
         std::pow(140.0 / 160.0, 7)},
        {"Quelta, HV 0 V", kQuelta, {{13, 1, 0, 0}}, Expect::NoCounts},
        {"Quelta, HV 700 V", kQuelta, {{13, 1, 700, 0}}, Expect::Scaled, std::pow(40.0 / 45.0, 7)},
        // Gain table 10, 15, 20, 25 (code 0 at the start).
        {"Trovenik, gain 20 for 10", kTrovenik, {{11, 1, 20, 0}}, Expect::Scaled, 2},
        {"Trovenik, gain 25 for 10", kTrovenik, {{11, 1, 25, 0}}, Expect::Scaled, 2.5},
        // Levels 0..255 over 1024 channels: 4 channels a step.
        {"Trovenik, LLD 128", kTrovenik, {{19, 0, 0, 128}}, Expect::Window, 1, 512, 1023},
        {"Trovenik, ULD 127", kTrovenik, {{19, 0, 2, 127}}, Expect::Window, 1, 0, 511},
        {"Trovenik, LLD 64 and ULD 95", kTrovenik, {{19, 0, 0, 64}, {19, 0, 2, 95}},
         Expect::Window, 1, 256, 383},
        // The I card's table; the sign is the input's polarity.
        {"Quelta, gain 20 for 10", kQuelta, {{11, 1, 20, 0}}, Expect::Scaled, 2},
        {"Quelta, gain -20 for 10", kQuelta, {{11, 1, -20, 0}}, Expect::Scaled, 2},
        {"Quelta, gain 15 for 10", kQuelta, {{11, 1, 15, 0}}, Expect::Scaled, 1.5},
        // Levels over 8192 channels: 32 channels a step.
        {"Quelta, LLD 32", kQuelta, {{19, 0, 0, 32}}, Expect::Window, 1, 1024, 8191},
        {"Quelta, ULD 127", kQuelta, {{19, 0, 2, 127}}, Expect::Window, 1, 0, 4095},
        // The Jostrel's gain value (30 at the start) and its discriminators in
        // channels, set as hardware parameters or as level words.
        {"Jostrel, gain 60 for 30", kJostrel, {{11, 1, 60, 0}}, Expect::Scaled, 2},
        {"Jostrel, LLD 1024", kJostrel, {{102, 0, 1024, 0}}, Expect::Window, 1, 1024, 8191},
        {"Jostrel, ULD 4095", kJostrel, {{102, 2, 4095, 0}}, Expect::Window, 1, 0, 4095},
        {"Jostrel, LLD word 1024", kJostrel, {{19, 0, 0, 1024}}, Expect::Window, 1, 1024, 8191},
        // Its fine gain (1 at the start) and its conversion range (the
        // spectrum's 8192 channels at the start) scale the pulse heights.
        {"Jostrel, fine gain 0.75", kJostrel, {{15, 0, 49152, 0}}, Expect::Scaled, 0.75},
        {"Jostrel, conversion range 4096", kJostrel, {{102, 1, 4096, 0}}, Expect::Scaled, 0.5},
    };
    // What each port starts with, and how its settings are put back.
    struct Start {
        int hvCode, gain, lld, uld;
        std::vector<Setting> restore;
    };
    const std::map<int, Start> starts{
        {kTrovenik,
         {160, 10, 0, 255, {{13, 0, 160, 0}, {11, 1, 10, 0}, {19, 0, 0, 0}, {19, 0, 2, 255}}}},
        {kQuelta,
         {45, 10, 0, 255, {{13, 0, 45, 0}, {11, 1, 10, 0}, {19, 0, 0, 0}, {19, 0, 2, 255}}}},
        // The Jostrel has no HV module (its setup keeps the HV off).
        {kJostrel,
         {0,
          30,
          0,
          8191,
          {{11, 1, 30, 0}, {102, 0, 0, 0}, {102, 2, 8191, 0}, {102, 1, 8192, 0}, {15, 0, 65536, 0}}}},
    };
    auto apply = [&](int port, const Setting &s) { call(word(s.fn, s.sub), port, 0, s.bx, s.cx); };
    std::map<int, ResponseShape> startShapes;
    for (const auto &[port, start] : starts) {
        SCOPED_TRACE(port);
        const bool jostrel = port == kJostrel;
        if (!jostrel)
            EXPECT_EQ(call(word(14, 0), port, 0).cx, start.hvCode);
        else
            EXPECT_EQ(call(word(16, 0), port, 0).cx, 65536) << "fine gain 1";
        EXPECT_EQ(call(word(12, 1), port, 0).cx, start.gain);
        EXPECT_EQ(call(word(jostrel ? 101 : 20, 0), port, 0, 0).cx, start.lld);
        EXPECT_EQ(call(jostrel ? word(101, 2) : word(20, 0), port, 0, 2).cx, start.uld);
        startShapes[port] = acquire(port, 20000);
        ASSERT_GE(startShapes[port].total, 20000);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ResponseShape &start = startShapes[c.port];
        for (const Setting &setting : c.settings)
            apply(c.port, setting);
        // At 20,000 counts a second, 2 s without a count show a detector
        // whose pulses stay below the converter's threshold.
        const ResponseShape s = acquire(c.port, 20000, c.expect == Expect::NoCounts ? 2000 : 10000);
        for (const Setting &setting : starts.at(c.port).restore)
            apply(c.port, setting);
        quma::test::expectResponse(start, s, {c.expect, c.ratio, c.lowest, c.highest}, 20000,
                                   2000);
    }
}

} // namespace
