// A port-I/O card and a Velkrin in one driver, against the simulated
// instruments' own counts: whichever port starts first (alone, before or
// after the other, or both with one start of all ports), the counts per live
// second of each are its instrument's rate within Poisson statistics. The
// Velkrin settles for a second after its converter is switched on; the
// driver serves the card meanwhile, so that the start of one port costs the
// other neither dead time nor events. The Velkrin measures Cs-137, Co-60
// and K-40 at 0.4 keV a channel: about a third of its pulses lie beyond its 2,048
// channels.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "driver/serial/serial.h"
#include "driver/sim/portiocard.h"
#include "driver/sim/serial_instrument.h"
#include "driver/tests/drvtest.h"
#include "driver/transport/portio.h"
#include "testsupport/waits.h"

using namespace drvtest;

namespace {

constexpr int kCardPort = 1;
constexpr int kVelkrinPort = 3;

class StartOrder : public DriverTest {
protected:
    void TearDown() override { finish(); }

    // Ends the driver and the instruments of one case.
    void finish()
    {
        DriverTest::TearDown();
        drv::portio::setDevice(nullptr);
        drv::sim::removeSerialInstruments();
        bus.reset();
    }

    void checkOrders(double rate);

    // The ISA card at select value 1 and a Velkrin on COM3 at 38,400 baud,
    // both at `rate` counts/s.
    void startAt(double rate)
    {
        drv::sim::GeneratorSettings card;
        card.channels = 8192;
        card.rateCps = rate;
        card.deadTimeUs = 8;
        card.lines = drv::sim::parseNuclides("Cs137");
        card.seed = 11;
        bus = std::make_unique<drv::sim::SimPortIoBus>();
        cardSim = &bus->addCard(1, 'I', card);
        drv::portio::setDevice(bus.get());
        drv::sim::GeneratorSettings g = drv::sim::instrumentSettings('N', 2048, 23);
        g.rateCps = rate;
        g.keVPerChannel = 0.4;
        g.offsetKeV = 0;
        g.lines = drv::sim::parseNuclides("Cs137,Co60,K40");
        velkrin = &drv::sim::addSerialInstrument("COM3", 'N', g);
        velkrin->followProcessClock();
        startDriver("P=1,I\r\nP=3,N,3,384\r\nR=1\r\nT=3\r\n");
    }

    // One tick of 100 ms: the card's counters read between the ticks at the
    // interval the driver asks for, the Velkrin's stream up to the tick on
    // the driver's side of the line, then the tick.
    ::testing::AssertionResult step()
    {
        sampleUntilTick();
        const int64_t now = platform::clock().monotonicMs();
        if (!velkrin->waitForTime(now, quma::test::kHandOffMs))
            return ::testing::AssertionFailure() << "the Velkrin's stream up to " << now << " ms";
        drv::DrvPortRecord &p = *driver->port(kVelkrinPort);
        drv::serial::Channel &c = *drv::serial::channelOf(p);
        const int64_t sent = 2 * velkrin->streamCounts().sent;
        const auto arrived = [&] {
            const int64_t decoded = 2 * (p.runEvents + c.events.count);
            return c.link && c.link->available() + decoded >= sent - 1;
        };
        if (!quma::test::waitUntil(arrived))
            return ::testing::AssertionFailure()
                   << "the driver's side of the line to get " << sent << " bytes of events";
        driver->serveNextPort();
        return ::testing::AssertionSuccess();
    }

    bool running(int port) { return call(word(10, 0), port, 0).cx == 1; }
    double seconds(int function, int port)
    {
        return static_cast<double>(call(word(function, 0), port, 0).cx) / 1e6;
    }

    std::unique_ptr<drv::sim::SimPortIoBus> bus;
    drv::sim::SimPortIoCard *cardSim = nullptr;
    drv::sim::SerialInstrument *velkrin = nullptr;
};

struct Order {
    const char *name;
    std::vector<int> starts; // ports started one by one, in this order; empty: all at once
};

const Order kOrders[] = {
    {"card alone", {kCardPort}},
    {"Velkrin alone", {kVelkrinPort}},
    {"card, then Velkrin", {kCardPort, kVelkrinPort}},
    {"Velkrin, then card", {kVelkrinPort, kCardPort}},
    {"all ports at once", {}},
};

// Each order at one rate: after 10 s (30 s at the lowest rate) the ports are
// stopped together, and the counts per live second of each port that ran
// are its instrument's rate within 4 sigma: the card's rate of events in its channels, the
// Velkrin's conversions per live second of its converter.
void StartOrder::checkOrders(double rate)
{
    for (const Order &o : kOrders) {
        SCOPED_TRACE(testing::Message() << o.name << " at " << rate << " counts/s");
        startAt(rate);
        ASSERT_NE(driver->port(kVelkrinPort)->ComHandle, -1) << "COM3 did not open";
        call(word(27, 0), kVelkrinPort, 0, 2048, 1);
        for (int port : {kCardPort, kVelkrinPort}) {
            call(30, port, 0);
            call(word(38, 1), port, 0);
        }
        // The card converts while its port is stopped too, and its figures
        // come up to date when the driver reads it: its truth counts from the
        // start of its port, which reads it.
        int64_t cardDeadBefore = cardSim->deadUsTotal();
        int64_t droppedBefore = cardSim->eventsDropped();
        if (o.starts.empty()) {
            call(word(9, 1), kCardPort, 0, 1);
        } else {
            for (int port : o.starts) {
                call(word(9, 0), port, 0, 1);
                if (port == kCardPort) {
                    cardDeadBefore = cardSim->deadUsTotal();
                    droppedBefore = cardSim->eventsDropped();
                }
                ASSERT_TRUE(step());
            }
        }
        // Long enough at the lowest rate for the Velkrin's weight, whose
        // fraction of a 32nd goes to whole calls, to even out.
        const int runSeconds = rate < 10000 ? 30 : 10;
        for (int i = 0; i < runSeconds * 10; ++i)
            ASSERT_TRUE(step());
        const bool cardRan =
            o.starts.empty() || std::count(o.starts.begin(), o.starts.end(), kCardPort);
        const bool velkrinRan =
            o.starts.empty() || std::count(o.starts.begin(), o.starts.end(), kVelkrinPort);
        EXPECT_EQ(running(kCardPort), cardRan);
        EXPECT_EQ(running(kVelkrinPort), velkrinRan);
        call(word(9, 1), kCardPort, 0, 0);
        ASSERT_TRUE(step());

        if (cardRan) {
            SCOPED_TRACE("the card");
            const double live = seconds(40, kCardPort), real = seconds(39, kCardPort);
            const double cardDeadMs =
                static_cast<double>(cardSim->deadUsTotal() - cardDeadBefore) / 1000;
            EXPECT_NEAR((real - live) * 1000, cardDeadMs, 2.0)
                << "dead time of the driver (ms) against the card's";
            EXPECT_EQ(driver->port(kCardPort)->deadTimeEstimatedMs, 0);
            EXPECT_EQ(cardSim->eventsDropped(), droppedBefore)
                << "events the card's full FIFO dropped";
            const double counts = static_cast<double>(call(word(50, 5), kCardPort, 0).cx);
            ASSERT_GT(live, 0);
            EXPECT_NEAR(counts / live, rate * cardSim->keptShare(), 4 * std::sqrt(counts) / live)
                << "counts per live second";
        }
        if (velkrinRan) {
            SCOPED_TRACE("the Velkrin");
            const drv::sim::SerialInstrument::StreamCounts truth = velkrin->streamCounts();
            const drv::DrvSpecRecord &s = *driver->port(kVelkrinPort)->Spectrum;
            double counts = 0;
            for (int c = 0; c < s.Length; ++c)
                counts += static_cast<double>(s.Data[c] & 0xFFFFFF);
            const double live = seconds(40, kVelkrinPort);
            ASSERT_GT(live, 0);
            ASSERT_GT(truth.liveSeconds, 0);
            const double truthRate = static_cast<double>(truth.converted) / truth.liveSeconds;
            const double sigma = std::sqrt(static_cast<double>(truth.converted)) / live;
            EXPECT_NEAR(counts / live, truthRate, 4 * sigma)
                << "counts per live second (" << counts << " in " << live << " s; the instrument "
                << truth.converted << " in " << truth.liveSeconds << " s)";
        }
        finish();
    }
}

TEST_F(StartOrder, CountsPerLiveSecondAt3000) { checkOrders(3000); }
TEST_F(StartOrder, CountsPerLiveSecondAt15000) { checkOrders(15000); }
TEST_F(StartOrder, CountsPerLiveSecondAt60000) { checkOrders(60000); }

} // namespace
