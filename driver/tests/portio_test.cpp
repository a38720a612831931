// Port-I/O cards on simulated cards, through the command entry: detection
// of the three kinds, start and stop, presets, the scaling and dwell modes,
// the stabiliser and the analogue settings; and the command lists that
// carry every access.
#include "drvtest.h"

#include "driver/histogram.h"
#include "driver/host.h"
#include "driver/sim/portiocard.h"
#include "driver/transport/portio.h"

using namespace drvtest;
using drv::sim::SimPortIoBus;
using drv::sim::SimPortIoCard;

namespace {

drv::sim::GeneratorSettings quiet(int channels = 8192)
{
    drv::sim::GeneratorSettings g;
    g.channels = channels;
    g.rateCps = 0; // only queued events
    g.lines = drv::sim::parseNuclides("Cs137");
    return g;
}

class PortIoTest : public DriverTest {
protected:
    void TearDown() override
    {
        DriverTest::TearDown();
        drv::portio::setDevice(nullptr);
    }

    // Starts the driver on the test's bus.
    void start(const std::string &init)
    {
        drv::portio::setDevice(&bus);
        startDriver(init);
    }

    bool running(int port) { return call(word(10, 0), port, 0).cx == 1; }
    uint32_t channel(int port, int ch, int sub = 0)
    {
        return static_cast<uint32_t>(call(word(26, 0), port, 0, ch, 0, sub).cx);
    }
    // Polls every port once per tick cycle: ticks enough for n polls of each.
    void polls(int n) { runFor(static_cast<int64_t>(n) * 100 * driver->portCount()); }
    // Ticks of 100 ms for ms, with the counters read between them at the
    // interval the driver asks for, as its timer thread does.
    void runSampled(int64_t ms)
    {
        for (int64_t t = 0; t < ms; t += 100) {
            sampleUntilTick();
            driver->serveNextPort();
        }
    }

    // Ticks of 100 ms for ms, and the counters read between them as the
    // timer reads them: after each tick and at the interval the last reading
    // asked for. In mode 2 (the timer thread) the interval counts from the
    // last reading; in mode 1 (a second timer on the host's event loop) it
    // keeps its own phase and starts anew only when the interval changes. A
    // command that made a port ask for the readings (a start) has them begin
    // at once.
    void runTimer(int mode, int64_t ms)
    {
        int64_t now = 0, nextTick = 100, nextSample = -1;
        int interval = 0;
        const auto sample = [&](bool fromSampler) {
            const int asked = driver->sampleCounters();
            if (asked <= 0)
                nextSample = -1;
            else if (mode == 2 || fromSampler || nextSample < 0 || asked != interval)
                nextSample = now + asked;
            interval = asked;
        };
        if (driver->sampleIntervalMs() > 0)
            sample(true);
        while (nextTick <= ms) {
            const bool tick = nextSample < 0 || nextTick <= nextSample;
            const int64_t at = tick ? nextTick : nextSample;
            clock->advanceMs(at - now);
            now = at;
            if (tick) {
                driver->serveNextPort();
                nextTick += 100;
            }
            sample(!tick);
        }
    }

    SimPortIoBus bus;
};

// ---------------------------------------------------------------- command lists

class RecordingDevice final : public drv::portio::Device {
public:
    bool control(uint32_t code, std::span<uint8_t> buffer) override
    {
        lastCode = code;
        last.assign(buffer.begin(), buffer.end());
        if (fail)
            return false;
        // Every read answers 0x1234.
        const uint32_t c =
            drv::portio::getU32(buffer, drv::portio::kHeaderSize + drv::portio::kEntCode);
        if (c == drv::portio::kReadWord || c == drv::portio::kReadByte)
            drv::portio::putU32(buffer, drv::portio::kHeaderSize + drv::portio::kEntValue, 0x1234);
        return true;
    }
    uint32_t deviceValue() const override { return 0xC0FFEE; }

    uint32_t lastCode = 0;
    std::vector<uint8_t> last;
    bool fail = false;
};

TEST(PortIoCommandList, OneEntryListsInTheKernelDriversLayout)
{
    RecordingDevice dev;
    drv::portio::setDevice(&dev);
    EXPECT_EQ(drv::portio::outByte(0x30E, 7), 7);
    ASSERT_EQ(dev.last.size(), 48u + 32u);
    EXPECT_EQ(dev.lastCode, 0x228120u);
    const std::span<const uint8_t> b(dev.last);
    using drv::portio::getU32;
    EXPECT_EQ(getU32(b, 0), 0xC0FFEEu); // device value
    EXPECT_EQ(getU32(b, 4), 0x30004u);
    EXPECT_EQ(getU32(b, 8), 0u);
    EXPECT_EQ(getU32(b, 12), 1u);    // entries used
    EXPECT_EQ(getU32(b, 16), 1u);    // allotted
    EXPECT_EQ(getU32(b, 20), 1u);    // sent
    EXPECT_EQ(getU32(b, 48), 193u);  // write byte
    EXPECT_EQ(getU32(b, 52), 0x0Eu); // port - 0x300
    EXPECT_EQ(getU32(b, 56), 7u);
    EXPECT_EQ(getU32(b, 60), 0u); // nothing to copy back

    EXPECT_EQ(drv::portio::inWord(0x300), 0x1234);
    EXPECT_EQ(getU32(std::span<const uint8_t>(dev.last), 48), 130u);
    EXPECT_NE(getU32(std::span<const uint8_t>(dev.last), 60), 0u); // read value copied back

    // A failed request reports 0 and calls the error routine with 5; the
    // list is empty again afterwards.
    dev.fail = true;
    EXPECT_EQ(drv::portio::inWord(0x300), 0);
    EXPECT_EQ(drv::portio::outByte(0x304, 6), 0);
    EXPECT_EQ(dev.lastError, 5);
    drv::portio::CommandList list(2);
    EXPECT_TRUE(list.add(drv::portio::kWriteByte, 0x304, 1));
    EXPECT_TRUE(list.add(drv::portio::kWriteByte, 0x304, 2));
    EXPECT_FALSE(list.add(drv::portio::kWriteByte, 0x304, 3)); // both entries in use
    EXPECT_FALSE(drv::portio::sendList(list));
    EXPECT_EQ(list.used(), 0);
    drv::portio::setDevice(nullptr);
    // Without a device writes are ignored and reads give 0.
    EXPECT_EQ(drv::portio::inWord(0x300), 0);
}

// ---------------------------------------------------------------- detection

TEST_F(PortIoTest, DetectionFindsEachKindAndOnlyCardsThatAnswer)
{
    bus.addCard(1, 'I', quiet());
    bus.addCard(2, 'T', quiet(2048));
    bus.addCard(3, 'A', quiet());
    // Position 4 has no card; position 5 names select value 9, which no
    // card answers.
    start("P=1,I\r\nP=2,T\r\nP=3,A\r\nP=4,I\r\nP=5,I,9\r\nR=5\r\nT=5\r\n");
    struct Row {
        int port;
        char presence;
        int ioBase;
    };
    const Row rows[] = {
        {1, 0, 0x300}, {2, 0, 0x30C}, {3, 0, 0x300}, {4, 'v', 0x300}, {5, 'v', 0x300},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.port);
        const drv::DrvPortRecord &p = *driver->port(r.port);
        EXPECT_EQ(p.PresenceMark, r.presence);
        EXPECT_EQ(p.IoBase, r.ioBase);
    }
    // Card initialisation: the first kind's mode register, the second kind
    // left with its run bits clear and its gain register as set up.
    EXPECT_FALSE(bus.card(2)->converterOn());
    EXPECT_EQ(bus.card(2)->analogue(1), 0xF8);
    // Detection left the first kind's switch register untouched.
    EXPECT_EQ(bus.card(1)->analogue(2), 0);
}

TEST_F(PortIoTest, WithoutADeviceNoCardIsFound)
{
    drv::portio::setDevice(nullptr);
    startDriver("P=1,I\r\nP=2,T\r\nR=2\r\nT=2\r\n");
    EXPECT_EQ(driver->port(1)->PresenceMark, 'v');
    EXPECT_EQ(driver->port(2)->PresenceMark, 'v');
    // The analogue settings of a port without card read 0.
    EXPECT_EQ(call(word(14, 0), 1, 0).cx, 0);
    EXPECT_EQ(call(word(14, 1), 1, 0).cx, 0);
}

// The level table belongs to the port: a driver started anew begins with an
// empty one, whatever the driver before it had set.
TEST_F(PortIoTest, LevelsBelongToThePortAndEndWithTheDriver)
{
    start("P=1,T\r\nR=1\r\nT=1\r\n");
    call(word(19, 0), 1, 0, 1, 77);
    EXPECT_EQ(call(word(20, 0), 1, 0, 1).cx, 77);
    drv::setProcessDriver(nullptr);
    driver.reset();
    start("P=1,T\r\nR=1\r\nT=1\r\n");
    EXPECT_EQ(call(word(20, 0), 1, 0, 1).cx, 0);
}

// ---------------------------------------------------------------- start and stop

TEST_F(PortIoTest, StartCountsTheEventsOfTheRunOnly)
{
    SimPortIoCard &isa = bus.addCard(1, 'I', quiet());
    SimPortIoCard &second = bus.addCard(2, 'T', quiet(2048));
    start("P=1,I\r\nP=2,T\r\nR=2\r\nT=2\r\n");
    isa.queueEvents({77, 77}); // converted before the start: not counted
    call(word(9, 0), 1, 0, 1);
    call(word(9, 0), 2, 0, 1);
    EXPECT_TRUE(running(1));
    EXPECT_TRUE(running(2));
    EXPECT_TRUE(second.converterOn());
    // Channel 0 never counts; events beyond the spectrum are ignored.
    isa.queueEvents({0, 5, 5, 100, 8191, 8192, 9000});
    second.queueEvents({0, 3, 2047, 2048});
    polls(2);
    EXPECT_EQ(channel(1, 0), 0u);
    EXPECT_EQ(channel(1, 5), 2u);
    EXPECT_EQ(channel(1, 77), 0u);
    EXPECT_EQ(channel(1, 100), 1u);
    EXPECT_EQ(channel(1, 8191), 1u);
    EXPECT_EQ(channel(2, 3), 1u);
    EXPECT_EQ(channel(2, 2047), 1u);
    EXPECT_EQ(call(word(50, 5), 1, 0).cx, 4);

    call(word(9, 0), 1, 0, 0);
    call(word(9, 0), 2, 0, 0);
    EXPECT_FALSE(running(1));
    EXPECT_FALSE(running(2));
    EXPECT_FALSE(second.converterOn());
    const int64_t real = call(word(39, 0), 1, 0).cx;
    isa.queueEvents({5, 5, 5});
    polls(2);
    EXPECT_EQ(channel(1, 5), 2u); // stopped: nothing more counts
    EXPECT_EQ(call(word(39, 0), 1, 0).cx, real);

    // Started again, the events that waited in the card are dropped.
    call(word(9, 0), 1, 0, 1);
    isa.queueEvents({6});
    polls(1);
    EXPECT_EQ(channel(1, 5), 2u);
    EXPECT_EQ(channel(1, 6), 1u);
}

// The card of type A converts only between the start's control codes (A,
// then C) and the stop's (B, then A); the start and stop commands send them
// in either code set the status register selects.
TEST_F(PortIoTest, CardOfTypeAConvertsFromItsStartToItsStop)
{
    for (const int codeSet : {1, 0}) {
        SCOPED_TRACE(codeSet);
        SimPortIoBus fresh;
        drv::portio::setDevice(&fresh);
        SimPortIoCard &card = fresh.addCard(1, 'A', quiet());
        card.setCodeSet(codeSet);
        startDriver("P=1,A\r\nR=1\r\nT=1\r\n");
        card.setRate(5000);
        polls(3);
        EXPECT_FALSE(card.converterOn()); // initialised and not started
        EXPECT_EQ(card.fifoSize(), 0u);

        call(word(9, 0), 1, 0, 1);
        EXPECT_TRUE(running(1));
        EXPECT_TRUE(card.converterOn());
        polls(5);
        const int64_t counted = call(word(50, 5), 1, 0).cx;
        EXPECT_GT(counted, 500); // 5,000 a second for half a second

        call(word(9, 0), 1, 0, 0);
        EXPECT_FALSE(running(1));
        EXPECT_FALSE(card.converterOn());
        polls(3);
        EXPECT_EQ(card.fifoSize(), 0u);
        EXPECT_EQ(call(word(50, 5), 1, 0).cx, counted);
        driver->shutdown();
        driver.reset();
        drv::portio::setDevice(nullptr);
    }
}

TEST_F(PortIoTest, DeadTimeComesFromTheCardsTimer)
{
    // The second kind's counter runs four times as fast; both give the
    // converter's dead time in milliseconds.
    for (const char letter : {'I', 'T'}) {
        SCOPED_TRACE(letter);
        SimPortIoBus fresh;
        drv::portio::setDevice(&fresh);
        SimPortIoCard &card = fresh.addCard(1, letter, quiet(letter == 'T' ? 2048 : 8192));
        startDriver(std::string("P=1,") + letter + "\r\nR=1\r\nT=1\r\n");
        card.setRate(20000); // 5 us a converted event: a tenth of the time is dead
        call(word(9, 0), 1, 0, 1);
        polls(20);
        call(word(9, 0), 1, 0, 0);
        const double real = static_cast<double>(call(word(39, 0), 1, 0).cx);
        const double live = static_cast<double>(call(word(40, 0), 1, 0).cx);
        EXPECT_EQ(real, 2000000);
        EXPECT_NEAR((real - live) / real, 1.0 - 1.0 / 1.1, 0.01);
        const double counts = static_cast<double>(call(word(50, 5), 1, 0).cx);
        EXPECT_NEAR(counts, 20000 * live / 1e6, 0.05 * 20000 * live / 1e6);
        driver->shutdown();
        driver.reset();
        drv::portio::setDevice(nullptr);
    }
}

// Eleven ports share the poll, so a port's turn comes every 1.1 s; the
// card's 32,768-event FIFO is read at every tick all the same, and its
// dead-time counter (65.5 ms of dead time, 16.4 ms on the second kind, less
// than a tick's worth at 60,000 counts/s) between the ticks as well, as the
// timer reads it in either mode. Each kind runs on port 1, and the second
// kind on port 2 as the default installation has it (the first kind on
// port 1 beside it, its own select value, served second in the ring). The
// driver's dead time is the card's own to the millisecond, no event is lost,
// no dead time is estimated, and the counts per live second are the
// generator's rate within Poisson statistics; once stopped, nothing changes.
TEST_F(PortIoTest, LiveTimeAndCountsHoldAtEveryRateWithElevenPorts)
{
    struct Installation {
        const char *name;
        const char *init;
        char first, second; // card kinds at select values 1 and 2 (0: none)
        int port;           // the port that runs
        int timerMode;
    } installations[] = {
        {"first kind on port 1", "P=1,I\r\nR=1\r\nT=11\r\n", 'I', 0, 1, 2},
        {"second kind on port 1", "P=1,T\r\nR=1\r\nT=11\r\n", 'T', 0, 1, 2},
        {"second kind on port 2, timer mode 2", "P=1,I\r\nP=2,T\r\nR=1\r\nT=11\r\n", 'I', 'T', 2,
         2},
        {"second kind on port 2, timer mode 1", "P=1,I\r\nP=2,T\r\nR=1\r\nT=11\r\n", 'I', 'T', 2,
         1},
    };
    for (const Installation &in : installations)
        for (const double rate : {3000.0, 15000.0, 60000.0}) {
            SCOPED_TRACE(testing::Message() << in.name << " at " << rate << " counts/s");
            SimPortIoBus fresh;
            drv::portio::setDevice(&fresh);
            const auto channels = [](char letter) { return letter == 'T' ? 2048 : 8192; };
            SimPortIoCard *card = &fresh.addCard(1, in.first, quiet(channels(in.first)));
            if (in.second)
                card = &fresh.addCard(2, in.second, quiet(channels(in.second)));
            startDriver(in.init);
            ASSERT_EQ(driver->portCount(), 11);
            const int port = in.port;
            card->setRate(rate);
            call(word(9, 0), port, 0, 1);
            ASSERT_TRUE(running(port));
            const int64_t deadBefore = card->deadUsTotal();
            runTimer(in.timerMode, 10000);
            call(word(9, 0), port, 0, 0);
            const int64_t cardDeadMs = (card->deadUsTotal() - deadBefore) / 1000;
            const drv::DrvPortRecord &p = *driver->port(port);
            EXPECT_EQ(p.deadTimeEstimatedMs, 0);
            EXPECT_EQ(p.lossFinds, 0);
            const Regs loss = call(word(104, 0), port, 0);
            EXPECT_EQ(loss.cx, 0) << "events lost as the core reads them";
            const double real = static_cast<double>(call(word(39, 0), port, 0).cx) / 1e6;
            const double live = static_cast<double>(call(word(40, 0), port, 0).cx) / 1e6;
            EXPECT_NEAR(real, 10.0, 0.001);
            EXPECT_NEAR((real - live) * 1000, static_cast<double>(cardDeadMs), 2.0)
                << "dead time of the driver (ms) against the card's";
            EXPECT_EQ(card->eventsDropped(), 0) << "events the card's full FIFO dropped";
            const int64_t counts = call(word(50, 5), port, 0).cx;
            ASSERT_GT(live, 0);
            // The events that land in the card's channels.
            const double kept = rate * card->keptShare();
            EXPECT_NEAR(static_cast<double>(counts) / live, kept,
                        4 * std::sqrt(static_cast<double>(counts)) / live)
                << "counts per live second";

            // Stopped means final: the ticks that follow change nothing.
            runTimer(in.timerMode, 500);
            EXPECT_FALSE(running(port));
            EXPECT_EQ(call(word(50, 5), port, 0).cx, counts);
            EXPECT_EQ(static_cast<double>(call(word(39, 0), port, 0).cx) / 1e6, real);
            EXPECT_EQ(static_cast<double>(call(word(40, 0), port, 0).cx) / 1e6, live);
            EXPECT_EQ(call(word(104, 0), port, 0).cx, loss.cx);
            driver->shutdown();
            driver.reset();
            drv::portio::setDevice(nullptr);
        }
}

// A driver held for 1.5 s (a long command, a late timer thread) at 60,000
// counts/s on the second kind: its dead-time counter turns over about 20
// times and its FIFO fills and drops events. The turns are estimated from
// the port's recent share of dead time and kept as estimated dead time, and
// the full FIFO is counted with the events it lost by the recent rate; the
// core reads both with the run's number (104.0, 104.1). The next run starts
// with a new number and nothing lost.
TEST_F(PortIoTest, HeldDriverEstimatesTheCountersTurnsAndCountsTheFifosLoss)
{
    SimPortIoCard &card = bus.addCard(1, 'T', quiet(2048));
    start("P=1,T\r\nR=1\r\nT=11\r\n");
    card.setRate(60000);
    const int64_t runBefore = call(word(104, 0), 1, 0).bx;
    call(word(9, 0), 1, 0, 1);
    const int64_t deadBefore = card.deadUsTotal();
    runSampled(2000);
    clock->advanceMs(1500); // nothing reads the card
    runSampled(2000);
    call(word(9, 0), 1, 0, 0);
    const double cardDeadMs = static_cast<double>(card.deadUsTotal() - deadBefore) / 1000;
    const double real = static_cast<double>(call(word(39, 0), 1, 0).cx) / 1e3;
    const double live = static_cast<double>(call(word(40, 0), 1, 0).cx) / 1e3;
    const drv::DrvPortRecord &p = *driver->port(1);
    EXPECT_GT(p.deadTimeEstimatedMs, 300) << "dead time booked by estimate (ms)";
    EXPECT_NEAR(real - live, cardDeadMs, 0.02 * cardDeadMs) << "dead time (ms) against the card's";
    EXPECT_EQ(p.lossFinds, 1);
    ASSERT_GT(card.eventsDropped(), 10000);
    const Regs events = call(word(104, 0), 1, 0);
    const Regs dead = call(word(104, 1), 1, 0);
    EXPECT_EQ(events.bx, runBefore + 1) << "the run's number";
    EXPECT_EQ(dead.bx, events.bx);
    EXPECT_NEAR(static_cast<double>(events.cx), static_cast<double>(card.eventsDropped()),
                0.05 * static_cast<double>(card.eventsDropped()))
        << "events the full FIFO lost";
    EXPECT_EQ(call(word(104, 2), 1, 0).dx, events.cx) << "the events lost, all by estimate";
    // Events beyond the spectrum's channels are taken but not counted.
    const int64_t counts = call(word(50, 5), 1, 0).cx;
    EXPECT_GE(events.dx, counts) << "events taken from the card";
    EXPECT_GT(counts, 0.9 * static_cast<double>(events.dx) * card.keptShare());
    EXPECT_EQ(dead.cx, p.deadTimeEstimatedMs * 1000) << "estimated dead time (us)";
    EXPECT_NEAR(static_cast<double>(dead.dx) / 1e3, real, 1.0) << "the run's real time (ms)";

    call(word(9, 0), 1, 0, 1);
    runSampled(500);
    const Regs next = call(word(104, 0), 1, 0);
    EXPECT_EQ(next.bx, events.bx + 1) << "the next run's number";
    EXPECT_EQ(next.cx, 0) << "events lost in the next run";
    EXPECT_EQ(call(word(104, 2), 1, 0).dx, 0) << "events lost by estimate in the next run";
    EXPECT_EQ(call(word(104, 1), 1, 0).cx, 0) << "dead time estimated in the next run";
    EXPECT_NEAR(static_cast<double>(call(word(104, 1), 1, 0).dx) / 1e6, 0.5, 0.11)
        << "the next run's real time (s)";
    call(word(9, 0), 1, 0, 0);
}

// A FIFO found full before the driver knew the port's rate lost events it
// cannot estimate: the run's first drain comes after a long hold, or every
// drain of the run does. The finds are counted all the same and answered with
// the run's number (104.2), so that the run is told as one that lost events.
TEST_F(PortIoTest, AFullFifoIsCountedWhenItsLossCannotBeEstimated)
{
    SimPortIoCard &card = bus.addCard(1, 'T', quiet(2048));
    start("P=1,T\r\nR=1\r\nT=11\r\n");
    card.setRate(60000);
    struct Row {
        const char *name;
        int holds;       // holds of 1.5 s in which nothing reads the card
        int64_t afterMs; // the ticks after each hold
    } rows[] = {
        {"held at the start", 1, 1000},
        {"every drain after a hold", 3, 100},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const int64_t droppedBefore = card.eventsDropped();
        call(word(9, 0), 1, 0, 1);
        for (int i = 0; i < r.holds; ++i) {
            clock->advanceMs(1500);
            runSampled(r.afterMs);
        }
        call(word(9, 0), 1, 0, 0);
        ASSERT_GT(card.eventsDropped() - droppedBefore, 10000) << "events the card dropped";
        const Regs events = call(word(104, 0), 1, 0);
        const Regs finds = call(word(104, 2), 1, 0);
        EXPECT_EQ(events.cx, 0) << "no rate was known to estimate the loss by";
        EXPECT_EQ(finds.bx, events.bx) << "the run's number";
        EXPECT_EQ(finds.cx, r.holds) << "drains that found the FIFO full";
        EXPECT_EQ(finds.dx, 0) << "events lost by estimate";
    }
    // A run that found nothing full answers no finds.
    card.setRate(3000);
    call(word(9, 0), 1, 0, 1);
    runSampled(500);
    call(word(9, 0), 1, 0, 0);
    const Regs quietRun = call(word(104, 2), 1, 0);
    EXPECT_EQ(quietRun.bx, call(word(104, 0), 1, 0).bx);
    EXPECT_EQ(quietRun.cx, 0) << "finds in a run that lost nothing";
}

// ---------------------------------------------------------------- presets

TEST_F(PortIoTest, EachPresetKindStopsThePort)
{
    SimPortIoCard &isa = bus.addCard(1, 'I', quiet());
    start("P=1,I\r\nR=1\r\nT=1\r\n");
    struct Row {
        const char *name;
        int fn, sub;
        int64_t value;
        int pollsRunning; // still running after these polls
        int pollsStopped; // stopped after these further polls
    };
    const Row rows[] = {
        {"real 1 s", 42, 0, 1000000, 9, 2},
        {"live 1 s", 43, 0, 1000000, 9, 2},
        {"count 50", 44, 0, 50, 0, 2},
        {"count 50 (43.1)", 43, 1, 50, 0, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        call(word(38, 0), 1, 0);
        call(word(38, 1), 1, 0);
        call(word(30, 0), 1, 0);
        call(word(r.fn, r.sub), 1, 0, r.value, 0);
        call(word(9, 0), 1, 0, 1);
        ASSERT_TRUE(running(1));
        if (r.pollsRunning > 0) {
            polls(r.pollsRunning);
            EXPECT_TRUE(running(1));
        } else {
            // 80 events, of which the preset takes 50.
            isa.queueEvents(std::vector<uint16_t>(80, 10));
        }
        polls(r.pollsStopped);
        EXPECT_FALSE(running(1));
        EXPECT_EQ(call(word(46, 1), 1, 0).cx, 1);
        if (r.pollsRunning == 0)
            EXPECT_EQ(channel(1, 10), 50u);
        else
            EXPECT_GE(call(word(r.fn == 42 ? 39 : 40, 0), 1, 0).cx, 1000000);
    }
}

TEST_F(PortIoTest, ChannelPresetComparesTheCountNotTheRoiBits)
{
    SimPortIoCard &isa = bus.addCard(1, 'I', quiet());
    start("P=1,I\r\nR=1\r\nT=1\r\n");
    // Channel 100 belongs to ROI 5 (bits 24..28) and holds no counts yet.
    Regs r;
    r.ax = word(26, 1);
    r.P = 1;
    r.bx = 100;
    r.cx = 0x05000000;
    driver->swi(r.block());
    call(word(42, 1), 1, 0, 10, 0); // channel preset: 10 counts
    call(word(9, 0), 1, 0, 1);
    isa.queueEvents(std::vector<uint16_t>(15, 100));
    polls(2);
    EXPECT_FALSE(running(1));
    EXPECT_EQ(call(word(46, 1), 1, 0).cx, 1);
    EXPECT_EQ(channel(1, 100), 0x05000000u | 10u); // counts stop at the preset; the ROI stays
    EXPECT_EQ(driver->port(1)->roiSums[5], 11u);   // every event seen counts in its ROI sum
}

// A channel at the top of the count range (2^31 - 1) stays there: the
// events the card converts into it are lost instead of wrapping the count to
// a negative one, and the channel beside it counts on. The count -2 (which
// an unsigned reading took for 2^32 - 2) gains them as a signed number.
TEST_F(PortIoTest, AChannelAtTheCountTopStaysThere)
{
    SimPortIoCard &isa = bus.addCard(1, 'I', quiet());
    start("P=1,I\r\nR=1\r\nT=1\r\n");
    call(word(9, 0), 1, 0, 1);
    constexpr uint32_t kTop = INT32_MAX;
    uint32_t beside = 0;
    for (const uint32_t stored : {kTop - 1, kTop, 0xFFFFFFFEu})
        for (const int adds : {1, 5}) {
            Regs r;
            r.ax = word(26, 1);
            r.P = 1;
            r.bx = 100;
            r.cx = static_cast<int32_t>(stored);
            driver->swi(r.block());
            std::vector<uint16_t> events(static_cast<size_t>(adds), 100);
            events.push_back(101);
            isa.queueEvents(events);
            polls(2);
            ++beside;
            const int64_t expected = std::min<int64_t>(int64_t(int32_t(stored)) + adds, kTop);
            EXPECT_EQ(static_cast<int32_t>(channel(1, 100)), expected) << stored << " + " << adds;
            EXPECT_EQ(channel(1, 101), beside);
        }
}

// ---------------------------------------------------------------- scaling modes

TEST_F(PortIoTest, PortFollowsTheCardsGateInput)
{
    SimPortIoCard &isa = bus.addCard(1, 'I', quiet());
    start("P=1,I\r\nR=1\r\nT=1\r\n");
    driver->port(1)->ExternalGate = 1;
    call(word(9, 0), 1, 0, 1);
    EXPECT_TRUE(running(1));

    isa.setGate(true); // status bit 4: the running port stops as at a preset
    polls(1);
    EXPECT_FALSE(running(1));
    EXPECT_EQ(driver->port(1)->PresetReached, 1);

    isa.setGate(false); // bit 4 clear: the stopped port starts again
    polls(2);
    EXPECT_TRUE(running(1));
    isa.queueEvents({40});
    polls(1);
    EXPECT_EQ(channel(1, 40), 1u);
}

TEST_F(PortIoTest, TimerMcsSweepsRepeatUpToTheSweepPreset)
{
    struct Row {
        const char *name;
        int64_t sweeps, repeats;
        int64_t reachedAfterFirst; // preset state after the first set of sweeps
    };
    const Row rows[] = {
        {"two sweeps", 2, 0, 0},
        // One sweep a set, two sets: the first set marks the preset and the
        // sweeps go on; the second ends them.
        {"one sweep, two repetitions", 1, 2, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // No card answers: each call counts 1 in the current channel.
        startDriver("P=1,I\r\nR=1\r\nT=1\r\n");
        ASSERT_EQ(driver->port(1)->PresenceMark, 'v');
        call(word(27, 0), 1, 0, 4, 0);   // 4 channels
        call(word(33, 10), 1, 0);        // timer MCS
        call(word(44, 2), 1, 0, 200000); // 200 ms a channel
        call(word(44, 1), 1, 0, r.sweeps, r.repeats);
        call(word(9, 0), 1, 0, 1);
        polls(8);
        EXPECT_TRUE(running(1)); // first sweep done, second running
        EXPECT_EQ(driver->port(1)->PresetReached, r.reachedAfterFirst);
        polls(8);
        EXPECT_FALSE(running(1));
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(channel(1, ch), 4u) << ch;
        EXPECT_EQ(call(word(39, 0), 1, 0).cx, 1600000);
        EXPECT_EQ(call(word(44, 4), 1, 0).bx, 0); // no repetitions left
        driver->shutdown();
        driver.reset();
    }
}

TEST_F(PortIoTest, SweepReadingsAddOrReplace)
{
    struct Row {
        int mode;
        std::vector<uint16_t> words;
        std::vector<uint32_t> expect;
    };
    auto v = [](uint16_t x) { return static_cast<uint16_t>(0x7FFF - x); };
    const Row rows[] = {
        // Fast sweep: each reading adds 0x7FFF - reading; repeated sweeps add up.
        {2, {v(1), v(2), v(3), v(4), v(10), v(20), v(30), v(40)}, {11, 22, 33, 44}},
        // Port-I/O sweep: each reading replaces the channel.
        {3, {v(1), v(2), v(3), v(4), v(10), v(20), v(30), v(40)}, {10, 20, 30, 40}},
        // Gated sweep: words wait until one has bit 14; the fast sweep follows.
        {17,
         {0x0123, 0x4000, v(1), v(2), v(3), v(4), v(10), v(20), v(30), v(40)},
         {11, 22, 33, 44}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mode);
        SimPortIoBus fresh;
        drv::portio::setDevice(&fresh);
        SimPortIoCard &isa = fresh.addCard(1, 'I', quiet());
        startDriver("P=1,I\r\nR=1\r\nT=1\r\n");
        call(word(27, 0), 1, 0, 4, 0);
        call(word(33, r.mode), 1, 0);
        call(word(44, 1), 1, 0, 2, 0); // two sweeps
        call(word(9, 0), 1, 0, 1);
        isa.queueWords(r.words);
        polls(3);
        EXPECT_FALSE(running(1));
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(channel(1, ch), r.expect[static_cast<size_t>(ch)]) << ch;
        driver->shutdown();
        driver.reset();
        drv::portio::setDevice(nullptr);
    }
}

TEST_F(PortIoTest, RateScalingWithoutCardOrSourceGivesFifteenAStep)
{
    start("P=1,I\r\nR=1\r\nT=1\r\n"); // no card on the bus
    ASSERT_EQ(driver->port(1)->PresenceMark, 'v');
    call(word(27, 0), 1, 0, 4, 0);
    call(word(33, 3), 1, 0);
    call(word(44, 2), 1, 0, 100000);
    call(word(9, 0), 1, 0, 1);
    polls(3);
    EXPECT_TRUE(running(1));
    polls(1);
    EXPECT_FALSE(running(1)); // four steps: the end of the channels ends the sweep
    const uint32_t expect[] = {0, 15, 15, 15};
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(channel(1, ch), expect[ch]) << ch;
}

TEST_F(PortIoTest, DwellMcsFillsOneSubSpectrumPerDwellTime)
{
    SimPortIoCard &isa = bus.addCard(1, 'I', quiet());
    start("P=1,I\r\nR=1\r\nT=1\r\n");
    call(word(27, 0), 1, 0, 256, 4); // 4 sub-spectra of 256 channels
    call(word(33, 5), 1, 0);         // dwell MCS
    call(word(44, 2), 1, 0, 100000); // 100 ms a sub-spectrum
    call(word(9, 0), 1, 0, 1);
    // Each poll moves on one sub-spectrum, then counts the events it drains;
    // an event outside the sub-spectrum ends the batch.
    for (int k = 1; k <= 3; ++k) {
        isa.queueEvents({static_cast<uint16_t>(10 + k), 256, 5});
        polls(1);
        EXPECT_TRUE(running(1));
    }
    isa.queueEvents({50});
    polls(1); // back at sub-spectrum 0: the sweep ends
    EXPECT_FALSE(running(1));
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(channel(1, 10 + k, k), 1u) << k;
        EXPECT_EQ(channel(1, 5, k), 0u) << k;
    }
    EXPECT_EQ(channel(1, 50, 0), 0u);
}

TEST_F(PortIoTest, DwellTimerProgramming)
{
    SimPortIoCard &isa = bus.addCard(1, 'I', quiet());
    start("P=1,I\r\nR=1\r\nT=1\r\n");
    call(word(33, 5), 1, 0);
    struct Row {
        int64_t dwellUs;
        uint32_t divider, period;
    };
    const Row rows[] = {
        {5, 2, 2},           // programmed as 8 us
        {200000, 2, 50000},  // half-period 100000 in steps of 2
        {1000000, 8, 62500}, // above 0x20000: divider 500000 / 65536 + 1
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.dwellUs);
        call(word(44, 2), 1, 0, r.dwellUs);
        EXPECT_EQ(isa.reload(2), r.divider);
        EXPECT_EQ(isa.reload(1), r.period);
        EXPECT_EQ(call(word(44, 3), 1, 0).cx, r.dwellUs);
    }
}

// ---------------------------------------------------------------- stabiliser

TEST(StabilisedChannel, GainOffsetAndDither)
{
    struct Row {
        uint32_t x, f, d;
        int64_t expect;
    };
    const Row rows[] = {
        {123, 0x10000, 0, 123},   // identity
        {200, 0x8000, 0, 100},    // half gain, no fraction
        {3, 0x8000, 0, 2},        // fraction 1/2: the dither phase 256 is below it
        {100, 0x10000, 10, 110},  // offset
        {0xFFF8, 0x10000, 10, 2}, // offset wraps in 16 bits
    };
    for (const Row &r : rows) {
        uint32_t phase = 0;
        EXPECT_EQ(drv::stabilisedChannel(r.x, r.f, r.d, phase), r.expect) << r.x;
    }
}

TEST_F(PortIoTest, StabiliserAtUnitGainEqualsPlainHistogramming)
{
    for (const char letter : {'I', 'T'}) {
        SCOPED_TRACE(letter);
        SimPortIoBus fresh;
        drv::portio::setDevice(&fresh);
        const int channels = letter == 'T' ? 2048 : 8192;
        SimPortIoCard &plain = fresh.addCard(1, letter, quiet(channels));
        SimPortIoCard &stab = fresh.addCard(2, letter, quiet(channels));
        const std::string l(1, letter);
        startDriver("P=1," + l + "\r\nP=2," + l + "\r\nR=2\r\nT=2\r\n");
        call(word(33, 0), 2, 0);    // mode 13
        call(word(15, 0), 2, 0, 0); // gain word 1.0
        call(word(15, 1), 2, 0, 0);
        call(word(9, 0), 1, 0, 1);
        call(word(9, 0), 2, 0, 1);
        EXPECT_TRUE(running(2));
        std::vector<uint16_t> events;
        for (int i = 0; i < 3000; ++i)
            events.push_back(
                static_cast<uint16_t>((i * 7919) % (channels + 100))); // some beyond the spectrum
        plain.queueEvents(events);
        stab.queueEvents(events);
        polls(2);
        const drv::DrvSpecRecord &a = *driver->port(1)->Spectrum;
        const drv::DrvSpecRecord &b = *driver->port(2)->Spectrum;
        ASSERT_EQ(a.Length, b.Length);
        int64_t total = 0;
        for (int ch = 0; ch < a.Length; ++ch) {
            ASSERT_EQ(a.Data[ch], b.Data[ch]) << ch;
            total += a.Data[ch];
        }
        EXPECT_GT(total, 2800);
        call(word(9, 0), 2, 0, 0);
        EXPECT_FALSE(running(2));
        driver->shutdown();
        driver.reset();
        drv::portio::setDevice(nullptr);
    }
}

TEST_F(PortIoTest, StabiliserCorrectionStaysBetweenItsLimits)
{
    SimPortIoCard &isa = bus.addCard(1, 'I', quiet());
    start("P=1,I\r\nR=1\r\nT=1\r\n");
    struct Row {
        const char *name;
        int64_t gain, low, high, aim;
        uint16_t event;
        int64_t stored;
    };
    const Row rows[] = {
        // The window centroid 100 below the aim 120 raises the gain, at most to 1.0.
        {"raised, capped", 60000, 80, 120, 120, 100, 0},
        // An aim far below the centroid lowers the gain, not below 2048.
        {"lowered, floored", 0, 150, 250, 1, 200, 2048},
        // Centroid at the aim: the gain stays.
        {"kept", 40000, 80, 120, 100, 100, 40000},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        call(word(9, 0), 1, 0, 0);
        call(word(33, 0), 1, 0);
        call(word(15, 0), 1, 0, r.gain);
        call(word(15, 1), 1, 0, 0);
        call(word(15, 2), 1, 0, r.low);
        call(word(15, 3), 1, 0, r.high);
        call(word(15, 4), 1, 0, r.aim);
        call(word(15, 5), 1, 0, 20); // one evaluation every 20 window events
        call(word(9, 0), 1, 0, 1);
        // At the test's gain the events land on r.event's channel scaled by
        // the gain; queue the raw channel that lands there.
        const uint32_t f = r.gain == 0 ? 0x10000u : static_cast<uint32_t>(r.gain);
        const uint16_t raw = static_cast<uint16_t>((static_cast<uint32_t>(r.event) << 16) / f);
        isa.queueEvents(std::vector<uint16_t>(20, raw));
        polls(1);
        EXPECT_EQ(call(word(16, 0), 1, 0).cx, r.stored);
    }
}

// ---------------------------------------------------------------- analogue settings

TEST_F(PortIoTest, AnalogueSettingsReachTheCardsRegisters)
{
    SimPortIoCard &isa = bus.addCard(1, 'I', quiet());
    SimPortIoCard &second = bus.addCard(2, 'T', quiet(2048));
    start("P=1,I\r\nP=2,T\r\nR=2\r\nT=2\r\n");
    // I card: 1,000 V is DAC code 57, ramped up 100 ms a step from the
    // detector's working voltage the card starts at.
    const int from = isa.analogue(0);
    ASSERT_LT(from, 57);
    const int64_t before = drv::host::tickMs();
    call(word(13, 1), 1, 0, 1000);
    EXPECT_EQ(isa.analogue(0), 57);
    EXPECT_GE(drv::host::tickMs() - before, (57 - from) * 100);
    EXPECT_EQ(call(word(14, 1), 1, 0).cx, 1000);
    EXPECT_EQ(call(word(14, 0), 1, 0).cx, 57);
    // Down to 0 at once: not in 57 steps of 100 ms (the bound leaves a
    // loaded machine its delays and still tells the ramp apart).
    const int64_t down = drv::host::tickMs();
    call(word(13, 1), 1, 0, 0);
    EXPECT_EQ(isa.analogue(0), 0);
    EXPECT_LT(drv::host::tickMs() - down, 2000);
    // Gain -50 is code -9: register bits 0x08; read back as -50.
    call(word(11, 1), 1, 0, -50);
    EXPECT_EQ(isa.analogue(1) & 0x3F, 0x08);
    EXPECT_EQ(call(word(12, 1), 1, 0).cx, -50);
    // Preamplifier power: bit 7 of register 2.
    call(word(23, 0), 1, 0, 1);
    EXPECT_EQ(isa.analogue(2) & 0x80, 0x80);
    EXPECT_EQ(call(word(24, 0), 1, 0).cx, 1);
    // Each access puts the control register back as it was.
    EXPECT_EQ(isa.control() & 0x78, 0);

    // T card: 1,000 V is code 200, kept with its bits reversed.
    call(word(13, 1), 2, 0, 1000);
    EXPECT_EQ(second.analogue(0), 0x13); // 200 = 0b11001000 reversed
    EXPECT_EQ(call(word(14, 1), 2, 0).cx, 1000);
}

} // namespace
