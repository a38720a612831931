// The serial instruments against the simulated instrument's own truth: at
// 3,000, 15,000 and 60,000 counts/s the counts per live second are the
// generator's rate within statistics (and the resolution of the times the
// driver has), and a stopped port keeps its counts and times.
//
// The Quelta streams its events and its dead time over a 115,200-baud line,
// which carries fewer events than the converter makes at the higher rates:
// the instrument holds its converter while its output buffer is full and
// counts that time in its dead-time counter, so the loss shows in the live
// time, and the driver books every step of the counter.
#include <cmath>
#include <string>

#include "driver/serial/serial.h"
#include "driver/sim/serial_instrument.h"
#include "driver/tests/serialrun.h"
#include "testsupport/waits.h"

using drvtest::word;

namespace {

class SerialRates : public drvtest::SerialRunTest {
protected:
    // One step of the timer: the clock moves by 100 ms, the instrument sends
    // what it had up to then, the driver's side of the line has it, and the
    // driver serves its next port.
    ::testing::AssertionResult step(drv::sim::SerialInstrument &sim)
    {
        const int64_t before = sim.streamCounts().bytes;
        clock->advanceMs(100);
        const int64_t now = platform::clock().monotonicMs();
        if (!sim.waitForTime(now, quma::test::kHandOffMs))
            return ::testing::AssertionFailure() << "the instrument's stream up to " << now << " ms";
        const drv::serial::Channel &c = *drv::serial::channelOf(*driver->port(kRunPort));
        const int64_t fresh = sim.streamCounts().bytes - before;
        if (!quma::test::waitUntil([&] { return c.link && c.link->available() >= fresh; }))
            return ::testing::AssertionFailure()
                   << "the driver's side of the line to get " << fresh << " bytes";
        driver->serveNextPort();
        return ::testing::AssertionSuccess();
    }
};

// The instruments of the serial family that the simulation offers and the
// driver acquires with, each at 3,000, 15,000 and 60,000 counts/s (the
// Velkrin has its own test): the Quelta streams its events to the driver,
// whose real-time preset of 10.05 s ends the run in the middle of a step
// (the events and the dead time of that step count up to the preset alike);
// the Trovenik, the default installation's handheld, and the Jostrel keep
// the spectrum themselves and stop at the preset's whole seconds, and the
// driver reads the spectrum with their times (whole seconds, tenths).
TEST_F(SerialRates, CountsPerLiveSecondAreTheGeneratorsRate)
{
    struct Case {
        char type;
        bool streams;
        double resolution; // of the times the driver has, seconds
    };
    const Case cases[] = {{'i', true, 0.001}, {'F', false, 1}, {'E', false, 0.1}};
    constexpr int64_t kPresetUs = 10050000;
    constexpr int kSeconds = 10;
    for (const Case &k : cases) {
        for (const double rate : {3000.0, 15000.0, 60000.0}) {
            SCOPED_TRACE(testing::Message() << k.type << " at " << rate << " counts/s");
            drv::sim::SerialInstrument &sim = startInstrument(k.type, rate, 1152, 47);
            ASSERT_NE(driver->port(kRunPort)->ComHandle, -1) << "COM3 did not open";
            call(word(27, 0), kRunPort, 0, drv::sim::instrumentChannels(k.type), 1);
            if (!k.streams) {
                ASSERT_EQ(call(word(203, 0), kRunPort, 0).cx, 1) << "the instrument's histogram";
            }
            call(30, kRunPort, 0);
            call(word(38, 1), kRunPort, 0);
            call(42, kRunPort, 0, kPresetUs);
            call(word(9, 0), kRunPort, 0, 1);
            // The port's state: the Quelta's from the driver; an instrument
            // that keeps the spectrum is read by the serial refresh, which
            // the host calls once a step (every fourth call reads it).
            const auto running = [&] {
                if (k.streams)
                    return call(10, kRunPort, 0).cx != 0;
                call(word(255, 0), kRunPort, 0);
                return driver->port(kRunPort)->Running != 0;
            };
            for (int i = 0; !k.streams && i < 3; ++i)
                call(word(255, 0), kRunPort, 0);
            int steps = 0;
            while (running()) {
                ASSERT_LT(++steps, kSeconds * 10 + 50) << "the preset did not end the run";
                ASSERT_TRUE(step(sim));
            }
            ASSERT_GT(steps, kSeconds * 10 - 2) << "the run ended early";
            const Run run = read();
            EXPECT_NEAR(run.real, k.streams ? kPresetUs / 1e6 : kSeconds, 0.001)
                << "the preset's real time";
            ASSERT_GT(run.live, 0);
            if (k.streams) {
                const drv::sim::SerialInstrument::StreamCounts truth = sim.streamCounts();
                EXPECT_EQ(run.taken, truth.sent) << "events the line carried";
                // The counts leave out what came after the preset: about
                // half of the last step's events.
                EXPECT_LE(run.counts, static_cast<double>(truth.sent));
                EXPECT_GE(run.counts, static_cast<double>(truth.sent) * 0.98);
                EXPECT_EQ(run.lost, 0) << "the live time holds the loss";
                if (rate > 10000) {
                    EXPECT_GT(truth.lost, 0) << "the line carried every event";
                }
            } else {
                double counts = 0;
                for (uint32_t c : sim.actualSpectrum())
                    counts += c;
                EXPECT_EQ(run.counts, counts) << "the instrument's counts";
            }
            EXPECT_NEAR(run.counts / run.live, rate,
                        5 * std::sqrt(run.counts) / run.live + rate * k.resolution / run.live)
                << "counts per live second (" << run.counts << " in " << run.live << " s)";

            // Stopped means final: the next steps (and a refresh) change
            // nothing.
            for (int i = 0; i < 4; ++i) {
                ASSERT_TRUE(step(sim));
                EXPECT_FALSE(running());
            }
            const Run after = read();
            EXPECT_EQ(after.counts, run.counts);
            EXPECT_EQ(after.live, run.live);
            EXPECT_EQ(after.real, run.real);
        }
    }
}

// A real-time or live-time preset of 0 is no preset on the serial
// instruments too: the Quelta (whose preset the driver keeps) and the
// instruments that keep the spectrum and are told the preset run until they
// are stopped, with their real time and counts.
TEST_F(SerialRates, APresetOfZeroIsNoPreset)
{
    constexpr int kSteps = 30; // 3 s
    for (const char type : {'i', 'F', 'E'}) {
        for (const int function : {42, 43}) {
            SCOPED_TRACE(testing::Message() << type << " function " << function);
            drv::sim::SerialInstrument &sim = startInstrument(type, 3000, 1152, 5);
            ASSERT_NE(driver->port(kRunPort)->ComHandle, -1) << "COM3 did not open";
            call(word(27, 0), kRunPort, 0, drv::sim::instrumentChannels(type), 1);
            const bool streams = type == 'i';
            if (!streams) {
                ASSERT_EQ(call(word(203, 0), kRunPort, 0).cx, 1) << "the instrument's histogram";
            }
            call(30, kRunPort, 0);
            call(function, kRunPort, 0, 0);
            call(word(9, 0), kRunPort, 0, 1);
            const auto running = [&] {
                if (streams)
                    return call(10, kRunPort, 0).cx != 0;
                call(word(255, 0), kRunPort, 0);
                return driver->port(kRunPort)->Running != 0;
            };
            for (int i = 0; i < kSteps; ++i)
                ASSERT_TRUE(step(sim));
            EXPECT_TRUE(running()) << "stopped with no preset";
            call(word(9, 0), kRunPort, 0, 0);
            for (int i = 0; !streams && i < 4; ++i)
                call(word(255, 0), kRunPort, 0);
            const Run run = read();
            EXPECT_GE(run.real, kSteps / 10 - 1) << "real time";
            EXPECT_GT(run.counts, 0);
        }
    }
}

} // namespace
