// Time keeping and presets on the fake clock, through the command entry.
#include "drvtest.h"

#include "base/datetime.h"
#include "driver/sim/phagen.h"
#include "driver/sim/serial_instrument.h"
#include "driver/timekeeping.h"

using namespace drvtest;

namespace {

class PresetsTest : public DriverTest {
protected:
    // Port 1: a simulated card (real events, dead time); port 2: a port
    // without instrument I/O.
    void SetUp() override
    {
        DriverTest::SetUp();
        machine().writeDword(key("Simulation"), "portio", 1);
        machine().writeString(key("Simulation"), "Rate", "20000");
        machine().writeString(key("Simulation"), "DeadTimeUs", "10");
        startDriver("P=1,I\r\nP=2,M\r\nR=1\r\nT=2\r\n");
    }
    bool running(int port) { return call(word(10, 0), port, 0).cx == 1; }
};

TEST_F(PresetsTest, RealTimePresetStopsThePortAtItsTime)
{
    call(word(42, 0), 2, 0, 10000000, 0); // 10 s
    call(word(9, 0), 2, 0, 1);
    EXPECT_TRUE(running(2));
    // With two ports each is polled every other tick (200 ms); the poll
    // that finds the preset reached stops the port.
    runFor(9900);
    EXPECT_TRUE(running(2));
    runFor(400);
    EXPECT_FALSE(running(2));
    EXPECT_EQ(call(word(39, 0), 2, 0).cx, 10000000);
    EXPECT_EQ(call(word(46, 1), 2, 0).cx, 1); // a preset ended
    EXPECT_EQ(call(word(46, 1), 2, 0).cx, 0);
    // The preset stays reached: a new start does not run.
    call(word(9, 0), 2, 0, 1);
    EXPECT_FALSE(running(2));
    call(word(38, 1), 2, 0);
    call(word(9, 0), 2, 0, 1);
    EXPECT_TRUE(running(2));
}

// A stop, one port's or all ports', stamps the stop clock of the runs it
// ends: a port that its preset has stopped keeps the stop clock of its end.
TEST_F(PresetsTest, AStopLeavesTheStopClockOfAPortItsPresetStopped)
{
    const auto stopClock = [&](int port) {
        const Regs hm = call(word(49, 6), port, 0), s = call(word(49, 7), port, 0);
        return hm.cx * 3600 + hm.dx * 60 + s.cx;
    };
    for (const int64_t stop : {word(9, 0), word(9, 1)}) {
        SCOPED_TRACE(stop == word(9, 0) ? "stop of the port" : "stop of all ports");
        call(word(30, 0), 2, 0);
        call(word(42, 0), 2, 0, 3000000); // 3 s
        call(word(9, 0), 2, 0, 1);
        runFor(3400);
        ASSERT_FALSE(running(2)) << "the preset ended the run";
        const int64_t end = stopClock(2);
        call(word(30, 0), 1, 0);
        call(word(38, 1), 1, 0);
        call(word(9, 0), 1, 0, 1);
        runFor(5000);
        call(stop, stop == word(9, 0) ? 2 : 1, 0, 0);
        EXPECT_EQ(stopClock(2), end);
        call(word(9, 0), 1, 0, 0);
        EXPECT_FALSE(running(1));
        EXPECT_NE(stopClock(1), end) << "the run that the stop ended is stamped";
    }
}

// A real-time preset stops its port at its time exactly, as the card's
// timer does, although the tick that finds it reached comes later: the real
// time is the preset, live and dead time are those up to it, and the events
// after it do not count. On a card with events and on a port without
// instrument I/O, whichever port's turn it is.
TEST_F(PresetsTest, RealTimePresetEndsExactlyAtItsTime)
{
    const struct {
        int port;
        int64_t presetUs;
    } cases[] = {
        {1, 2000000}, {2, 2000000}, {1, 5050000}, {2, 4970000}, {1, 730000}, {1, 2030000},
    };
    for (const auto &c : cases) {
        call(word(38, 1), c.port, 0); // clear times
        call(word(42, 0), c.port, 0, c.presetUs, 0);
        const int64_t countsBefore = call(word(50, 5), c.port, 0).cx;
        call(word(9, 0), c.port, 0, 1);
        ASSERT_TRUE(running(c.port));
        runFor(c.presetUs / 1000 + 1000);
        EXPECT_FALSE(running(c.port)) << c.presetUs;
        const int64_t real = call(word(39, 0), c.port, 0).cx;
        const int64_t live = call(word(40, 0), c.port, 0).cx;
        EXPECT_EQ(real, c.presetUs) << c.port;
        if (c.port == 1) {
            // 20,000 cps at 10 us dead time: live = real / 1.2, and the
            // counts are those of the live time.
            EXPECT_NEAR(static_cast<double>(live), static_cast<double>(real) / 1.2,
                        0.01 * static_cast<double>(real))
                << c.presetUs;
            const double counts =
                static_cast<double>(call(word(50, 5), 1, 0).cx - countsBefore);
            const double expected = 20000 * static_cast<double>(live) / 1e6;
            EXPECT_NEAR(counts, expected, 5 * std::sqrt(expected) + 0.01 * expected)
                << c.presetUs;
        } else {
            EXPECT_EQ(live, real);
        }
        call(word(46, 1), c.port, 0);
    }
}

TEST_F(PresetsTest, LiveTimePresetStopsAtItsLiveTime)
{
    call(word(43, 0), 1, 0, 5000000, 0); // 5 s live
    call(word(9, 0), 1, 0, 1);
    runFor(5000);
    EXPECT_TRUE(running(1)); // 20,000 cps at 10 us: a sixth of the time is dead
    runFor(2000);
    EXPECT_FALSE(running(1));
    const int64_t live = call(word(40, 0), 1, 0).cx;
    const int64_t real = call(word(39, 0), 1, 0).cx;
    EXPECT_GE(live, 5000000);
    EXPECT_LE(live, 5300000);
    EXPECT_NEAR(static_cast<double>(real - live) / static_cast<double>(real), 1.0 - 1.0 / 1.2,
                0.02);
    EXPECT_EQ(call(word(41, 0), 1, 0).cx, real - live);
}

TEST_F(PresetsTest, CountPresetDoesNotBlockAStartAfterItsValueInTime)
{
    call(word(44, 0), 2, 0, 60000, 0); // 60,000 counts
    call(word(39, 1), 2, 0, 61000000); // 61 s already measured
    call(word(9, 0), 2, 0, 1);
    EXPECT_TRUE(running(2));
}

TEST_F(PresetsTest, StartRefusedOnlyWhileTheTimePresetIsReached)
{
    call(word(42, 0), 2, 0, 60000000, 0);
    call(word(39, 1), 2, 0, 60000000);
    call(word(9, 0), 2, 0, 1);
    EXPECT_FALSE(running(2));
    call(word(38, 1), 2, 0); // clear times
    call(word(9, 0), 2, 0, 1);
    EXPECT_TRUE(running(2));
}

TEST_F(PresetsTest, CountPresetStopsAtItsCount)
{
    call(word(44, 0), 1, 0, 5000, 0);
    call(word(9, 0), 1, 0, 1);
    runFor(3000);
    EXPECT_FALSE(running(1));
    EXPECT_EQ(call(word(50, 5), 1, 0).cx, 5000);
}

TEST_F(PresetsTest, TimesFollowTheClockAndStampTheStart)
{
    clock->setNow(base::encodeDateTime(2011, 3, 3, 14, 25, 36));
    call(word(9, 0), 2, 0, 1);
    runFor(2000); // port 2 is polled on odd ticks: the last update at 1.9 s
    call(word(9, 0), 2, 0, 0);
    runFor(1000); // stopped: times stay
    EXPECT_EQ(call(word(39, 0), 2, 0).cx, 1900000);
    EXPECT_EQ(call(word(40, 0), 2, 0).cx, 1900000); // no dead time without events
    Regs r = call(word(49, 0), 2, 0);
    EXPECT_EQ(r.cx, 2011);
    EXPECT_EQ(r.dx, 3);
    r = call(word(49, 2), 2, 0);
    EXPECT_EQ(r.cx, 14);
    EXPECT_EQ(r.dx, 25);
    EXPECT_EQ(call(word(49, 5), 2, 0).cx, 3); // stop day
}

TEST(TimeKeeping, EventStreamWeightsAndLiveFactor)
{
    EXPECT_EQ(drv::ditherEntry(1), 16);
    EXPECT_EQ(drv::ditherEntry(3), 24);
    EXPECT_EQ(drv::ditherEntry(9), 18);
    platform::ScopedFakeClock clock;
    drv::Driver d(drv::Driver::Options{.startTimer = false});
    drv::DrvPortRecord p;
    drv::DrvSpecRecord s;
    p.Spectrum = &s;
    p.CardType = 'N';
    drv::startTiming(d, p);
    drv::eventStreamUpdate(d, p); // first call initialises
    for (int i = 0; i < 10; ++i) {
        clock->advanceMs(100);
        p.eventsSinceEval += 50; // 500 events per second
        drv::eventStreamUpdate(d, p);
    }
    EXPECT_EQ(p.liveFactor, 10000 - 500 * 166 / 1000);
    EXPECT_EQ(p.eventWeight, 1);
    // A smoothed mark ratio of 40 gives weights 1 and 2 in the ratio 24 : 8.
    p.eventRate = 5000;
    p.smoothedRatio = 40;
    p.markFlag = 0;
    int twos = 0;
    for (int i = 0; i < 32; ++i) {
        p.weightWhole = 1;
        p.weightFraction = 8;
        clock->advanceMs(10);
        drv::eventStreamUpdate(d, p);
        twos += p.eventWeight == 2;
        p.eventRate = 5000;
    }
    EXPECT_EQ(twos, 8);
}

// A Velkrin port's time update on a fake clock, after the first call of its
// run; step moves the clock and updates the times.
struct StreamTiming {
    platform::ScopedFakeClock clock;
    drv::Driver d{drv::Driver::Options{.startTimer = false}};
    drv::DrvPortRecord p;
    drv::DrvSpecRecord s;

    StreamTiming()
    {
        p.Spectrum = &s;
        p.CardType = 'N';
        drv::startTiming(d, p);
        drv::eventStreamUpdate(d, p);
    }
    void step(int ms)
    {
        clock->advanceMs(ms);
        drv::eventStreamUpdate(d, p);
    }
};

// A stream that the line cannot carry whole: 1,920 events a second arrive of
// 2.5 times as many converted, so a timer mark (2,048 converted events) comes
// with every 819 events. The first mark sets the weight at once, before the
// first second has measured the rate, and the live-time factor books the
// converter time of the converted events, the weight's fraction with it.
TEST(TimeKeeping, TimerMarksWeightTheStreamFromTheFirstMarkOn)
{
    StreamTiming t;
    drv::DrvPortRecord &p = t.p;
    int weights[4] = {};
    for (int i = 0; i < 10; ++i) {
        p.eventsSinceEval += 192;
        if (i == 4) {
            p.markCount += 2048;
            p.eventsBetweenMarks += 819;
            p.markFlag = 1;
        }
        t.step(100);
        ASSERT_LT(p.eventWeight, 4);
        ++weights[p.eventWeight];
    }
    // 2048 x 32 / 819 = 80.02 32nds: weights 2 and 3 in turn from the mark on.
    EXPECT_EQ(p.smoothedRatio, 80);
    EXPECT_EQ(weights[1], 4) << "calls before the first mark";
    EXPECT_EQ(weights[2] + weights[3], 6);
    EXPECT_GE(weights[2], 2);
    EXPECT_GE(weights[3], 2);
    // Dead: 1,920 events a second weighted 2048 / 819, 16.6 us each.
    EXPECT_NEAR(p.liveFactor, 10000 - 1920 * 166 * 2048 / (819 * 1000.0), 1);
}

// At the stop the events after the last timer mark are weighted by the
// ratio the marks found: a run whose marks found nothing lost books no tail,
// however the ratio's rounding came out; one that lost half books half. What
// the tail books is kept as estimated, the marks' count is not.
TEST(TimeKeeping, TheTailAfterTheLastMarkIsBookedOnlyFromALossTheMarksFound)
{
    constexpr int64_t scale = 32 * 1024;
    struct Case {
        int64_t lostAtMarks;
        int64_t ratioFine;
        int64_t sinceMark;
        int64_t booked;
    } cases[] = {
        {0, scale, 2000, 0},                   // nothing lost, ratio whole
        {0, scale * 2048 / 2047 + 1, 2000, 0}, // nothing lost, ratio rounded up
        {100, scale, 2000, 0},                 // lost earlier, not lately
        {1000, 2 * scale, 501, 500},           // half lost: 500 arrived of 1,000
        {1000, 4 * scale, 1001, 1047},         // never more than a mark's 2,047
        {1000, 2 * scale, 1, 0},               // only the marked event arrived
    };
    for (const Case &c : cases) {
        StreamTiming t;
        drv::DrvPortRecord &p = t.p;
        p.runMarkedEvents = 4096;
        p.lostEvents = c.lostAtMarks;
        p.smoothedFine = c.ratioFine;
        p.eventsSinceMark = c.sinceMark;
        drv::bookStreamTail(p);
        EXPECT_EQ(p.lostEvents - c.lostAtMarks, c.booked)
            << "lost at marks " << c.lostAtMarks << ", ratio " << c.ratioFine << "/" << scale
            << ", events since the mark " << c.sinceMark;
        EXPECT_EQ(p.lostEventsEstimated, c.booked) << "the tail is booked as estimated";
    }
}

// The simulated stream instrument and the driver's time update keep one
// dead-time model: at every rate the live fraction the driver books from the
// recorded events is the one the instrument's converter had.
TEST(TimeKeeping, StreamedEventsLeaveTheInstrumentsLiveFraction)
{
    for (const double rate : {3000.0, 15000.0, 60000.0}) {
        SCOPED_TRACE(testing::Message() << rate << " counts/s");
        drv::sim::GeneratorSettings g = drv::sim::instrumentSettings('N', 4096, 11);
        g.rateCps = rate;
        drv::sim::PulseHeightGenerator gen(g);
        StreamTiming t;
        std::vector<uint16_t> events;
        for (int i = 0; i < 30; ++i) {
            events.clear();
            gen.generate(100, events);
            t.p.eventsSinceEval += static_cast<int64_t>(events.size());
            t.step(100);
        }
        EXPECT_NEAR(t.p.liveFactor / 10000.0, gen.liveFraction(), 0.003)
            << "live fraction of the driver against the instrument's";
    }
}

} // namespace

// In sub-spectrum mode every preset ends on the counts of the sub-spectrum
// the operator selected, and the run is booked there: its counts (up to the
// stop) go into that sub-spectrum, the others stay empty, and the times are
// those of the run. Sub-spectrum 0 holds older counts far above each preset,
// which a preset read from the wrong block would stop on at once.
TEST_F(PresetsTest, PresetEndOnASelectedSubSpectrumBooksIntoIt)
{
    constexpr int kChannels = 1024, kSubs = 4, kSelected = 2;
    const auto blockTotal = [&](int sub) {
        int64_t sum = 0;
        for (int ch = 0; ch < kChannels; ++ch)
            sum += call(word(26, 0), 1, 0, ch, 0, sub).cx;
        return sum;
    };
    // The rate that reaches 1024 channels, from a run without sub-spectra.
    call(word(27, 0), 1, 0, kChannels, 1);
    call(word(38, 1), 1, 0);
    call(word(42, 0), 1, 0, 2000000, 0);
    call(word(9, 0), 1, 0, 1);
    runFor(3000);
    ASSERT_FALSE(running(1));
    const double perLiveSecond = static_cast<double>(call(word(50, 5), 1, 0).cx) /
                                 (static_cast<double>(call(word(40, 0), 1, 0).cx) / 1e6);
    call(word(46, 1), 1, 0);
    call(word(38, 0), 1, 0);
    const struct {
        const char *name;
        int64_t ax, value;
    } cases[] = {
        {"real time 2 s", word(42, 0), 2000000},
        {"count preset 3000", word(44, 0), 3000},
        {"channel preset 40", word(42, 1), 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        call(word(27, 0), 1, 0, kChannels, kSubs);
        ASSERT_EQ(call(word(28, 1), 1, 0).dx, kSubs);
        for (int sub = 0; sub < kSubs; ++sub)
            for (int ch = 0; ch < kChannels; ++ch)
                call(word(26, 1), 1, 0, ch, 0, sub);
        for (int ch = 1; ch < kChannels; ch += 3)
            call(word(26, 1), 1, 0, ch, 100000, 0);
        const int64_t olderCounts = blockTotal(0);
        call(word(48, 1), 1, 0, kSelected);
        call(word(38, 1), 1, 0);
        call(c.ax, 1, 0, c.value, 0);
        call(word(9, 0), 1, 0, 1);
        ASSERT_TRUE(running(1));
        runFor(200);
        EXPECT_TRUE(running(1)) << "the preset is not read from sub-spectrum 0";
        runFor(6000);
        EXPECT_FALSE(running(1));
        const int64_t booked = blockTotal(kSelected);
        EXPECT_EQ(blockTotal(0), olderCounts);
        EXPECT_EQ(blockTotal(1), 0);
        EXPECT_EQ(blockTotal(3), 0);
        const int64_t real = call(word(39, 0), 1, 0).cx;
        const int64_t live = call(word(40, 0), 1, 0).cx;
        if (c.ax == word(42, 0)) {
            EXPECT_EQ(real, c.value);
            const double expected = perLiveSecond * static_cast<double>(live) / 1e6;
            EXPECT_NEAR(static_cast<double>(booked), expected,
                        5 * std::sqrt(expected) + 0.01 * expected);
        } else if (c.ax == word(44, 0)) {
            EXPECT_EQ(booked, c.value);
        } else {
            int32_t most = 0;
            for (int ch = 0; ch < kChannels; ++ch)
                most = std::max<int32_t>(
                    most, static_cast<int32_t>(call(word(26, 0), 1, 0, ch, 0, kSelected).cx));
            EXPECT_EQ(most, c.value);
        }
        EXPECT_GT(real, 200000);
        EXPECT_GT(live, 0);
        EXPECT_LE(live, real);
        call(word(46, 1), 1, 0);
        call(word(38, 0), 1, 0);
    }
}
