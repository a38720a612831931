// The Velkrin's event stream against the simulated instrument's own count:
// the instrument converts at the generator's rate, its 38,400-baud line
// carries at most 1,920 events a second, and what the line cannot carry is
// lost in the instrument. The timer marks tell the driver how many events
// were converted: it weights the events that came and books the converter
// time of all, and the run reports the events lost.
#include <cmath>
#include <string>

#include "driver/serial/serial.h"
#include "driver/sim/serial_instrument.h"
#include "driver/tests/serialrun.h"
#include "testsupport/waits.h"

using drvtest::word;

namespace {

constexpr int kPort = 3;
constexpr int kLength = 2048;
constexpr int64_t kEventsPerMark = 2048;

class VelkrinStream : public drvtest::SerialRunTest {
protected:
    // A Velkrin on COM3 for port 3 at 38,400 baud.
    drv::sim::SerialInstrument &startAt(double rate)
    {
        return startInstrument('N', rate, 384, 31);
    }

    // One step of the timer: the clock moves by 100 ms, the instrument sends
    // what it converted up to then, the driver has received it, and the
    // driver serves its next port.
    ::testing::AssertionResult step(drv::sim::SerialInstrument &sim)
    {
        clock->advanceMs(100);
        const int64_t now = platform::clock().monotonicMs();
        if (!sim.waitForTime(now, quma::test::kHandOffMs))
            return ::testing::AssertionFailure() << "the instrument's stream up to " << now << " ms";
        drv::DrvPortRecord &p = *driver->port(kPort);
        drv::serial::Channel &c = *drv::serial::channelOf(p);
        const int64_t sent = 2 * sim.streamCounts().sent;
        const auto arrived = [&] {
            // The bytes on the line, those decoded and those the driver took.
            const int64_t decoded = 2 * (p.runEvents + c.events.count);
            return c.link && c.link->available() + decoded >= sent - 1;
        };
        if (!quma::test::waitUntil(arrived))
            return ::testing::AssertionFailure() << "the driver's side of the line to get "
                                                 << sent << " bytes of events";
        driver->serveNextPort();
        return ::testing::AssertionSuccess();
    }
};

// At 3,000, 15,000 and 60,000 counts/s the line carries a part of the
// converted events (two thirds, a sixth, a sixteenth). The run reports the
// instrument's lost events: those up to its last timer mark as the marks
// tell them, and those after it (up to a mark's worth, which no mark tells)
// as the stop estimates them from the ratio of the last marks, within a
// twentieth of a mark and two line slots' worth of conversions; it took
// every event the line carried, and its counts
// per live second are the generator's rate: the events that came are
// weighted for those that did not, and the converter time of every
// converted event is dead time. The port stops at its 10 s preset with its
// counts and times final.
TEST_F(VelkrinStream, LostEventsAreReportedAndWeightedAtEveryRate)
{
    for (const double rate : {3000.0, 15000.0, 60000.0}) {
        SCOPED_TRACE(testing::Message() << rate << " counts/s");
        drv::sim::SerialInstrument &sim = startAt(rate);
        ASSERT_NE(driver->port(kPort)->ComHandle, -1) << "COM3 did not open";
        call(word(27, 0), kPort, 0, kLength, 1);
        call(30, kPort, 0);
        call(word(38, 1), kPort, 0);
        // Long enough at the lowest rate for the weight's 32 steps to even out.
        const int seconds = rate < 10000 ? 30 : 10;
        call(42, kPort, 0, seconds * 1000000);
        call(word(9, 0), kPort, 0, 1);
        int steps = 0;
        while (call(10, kPort, 0).cx != 0) {
            ASSERT_LT(++steps, seconds * 10 + 50) << "the preset did not end the run";
            ASSERT_TRUE(step(sim));
        }
        const Run run = read();
        const drv::sim::SerialInstrument::StreamCounts truth = sim.streamCounts();
        EXPECT_NEAR(run.real, seconds, 0.001);
        ASSERT_GT(run.live, 0);
        ASSERT_GT(truth.lost, 0) << "the line carried every event";

        EXPECT_EQ(run.taken, truth.sent) << "events the line carried";
        const double perSlot =
            static_cast<double>(truth.converted) / static_cast<double>(truth.sent);
        EXPECT_NEAR(static_cast<double>(run.lost), static_cast<double>(truth.lost),
                    0.05 * kEventsPerMark + 2 * perSlot)
            << "events lost";
        const double counts = static_cast<double>(truth.converted);
        EXPECT_NEAR(run.counts / run.live, rate, 5 * std::sqrt(counts) / run.live)
            << "counts per live second";

        // Stopped means final: the next steps change nothing.
        ASSERT_TRUE(step(sim));
        ASSERT_TRUE(step(sim));
        const Run after = read();
        EXPECT_EQ(after.counts, run.counts);
        EXPECT_EQ(after.live, run.live);
        EXPECT_EQ(after.real, run.real);
        EXPECT_EQ(after.lost, run.lost);
    }
}

} // namespace
