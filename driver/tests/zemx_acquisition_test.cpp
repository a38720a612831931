// Acquisition on a simulated Zemx card: presets on the card, the times from
// its counters, the spectrum read on the tick and the peak stabiliser.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "driver/services.h"
#include "driver/tests/zemxtest.h"

using namespace zemxtest;
using drvtest::word;

namespace {

constexpr uint32_t kNoPreset = 0x7FFFFF;

class ZemxAcquisition : public ZemxTest {
protected:
    // One standard card, sub-board 0, real-time unit of 100 ms (B12 = 99).
    void startUnit100()
    {
        SimZemxCardConfig c = card('S', {0});
        c.timeUnitWords = 99;
        startCards({c});
    }
    void realPreset(int64_t us) { call(word(42, 0), 1, 0, us); }
    void start() { call(word(9, 0), 1, 0, 1); }
    void stop() { call(word(9, 0), 1, 0, 0); }
};

TEST_F(ZemxAcquisition, PresetOnFreshStoppedPort)
{
    startUnit100();
    realPreset(10'000'000);
    EXPECT_EQ(b(0, 5), 100u);
    EXPECT_EQ(b(0, 4), 1u);
    EXPECT_EQ(a(0, 5), 100u);
    EXPECT_EQ(port(1).PresetKind, 1);
}

TEST_F(ZemxAcquisition, NewPresetWhileRunningCountsTheElapsedUnits)
{
    startUnit100();
    realPreset(10'000'000);
    start();
    runFor(3000);
    ASSERT_EQ(a(0, 5), 70u);
    realPreset(20'000'000);
    EXPECT_EQ(b(0, 5), 200u);
    EXPECT_EQ(a(0, 5), 170u);
}

TEST_F(ZemxAcquisition, ResetOfARunningPreset)
{
    startUnit100();
    realPreset(10'000'000);
    start();
    runFor(3000);
    realPreset(0);
    EXPECT_EQ(b(0, 5), kNoPreset);
    EXPECT_EQ(b(0, 4), 0u);
    EXPECT_EQ(a(0, 5), kNoPreset - 30);
    EXPECT_EQ(port(1).PresetKind, 0);
}

TEST_F(ZemxAcquisition, PresetShorterThanTheElapsedTimeArmsNothing)
{
    startUnit100();
    start();
    runFor(3000);
    realPreset(2'000'000);
    EXPECT_EQ(b(0, 5), kNoPreset);
    EXPECT_EQ(b(0, 4), 0u);
}

// The preset runs out on the card, which stops by itself; the host sees the
// stop and the real time in the card's own unit (here 10 ms, not 100).
TEST_F(ZemxAcquisition, CardStopsAtThePresetInItsOwnTimeUnit)
{
    startCards({card('S', {0})});
    realPreset(4'000'000);
    EXPECT_EQ(b(0, 5), 400u);
    start();
    EXPECT_EQ(port(1).Running, 1);
    runFor(3000);
    EXPECT_EQ(port(1).PresetReached, 0);
    runFor(1500);
    EXPECT_EQ(a(0, 4), 1u);
    EXPECT_EQ(port(1).Running, 0);
    EXPECT_EQ(port(1).PresetReached, 1);
    EXPECT_EQ(port(1).Spectrum->RealTimeMs, 4000);
    EXPECT_GT(port(1).Spectrum->DeadTimeMs, 0);
    EXPECT_LT(port(1).Spectrum->LiveTimeMs, 4000);
}

// Between two time updates the card can run out its preset on its own: the
// status query that sees the stop reads the times the card stopped at, not
// those of the last update before it.
TEST_F(ZemxAcquisition, StopSeenByTheStatusQueryTakesTheCardsFinalTimes)
{
    startCards({card('S', {0})});
    realPreset(2'000'000);
    start();
    runFor(1500);
    EXPECT_EQ(port(1).Spectrum->RealTimeMs, 1500);
    clock->advanceMs(1000); // no tick in between
    EXPECT_EQ(call(word(10, 0), 1, 0).cx, 0);
    EXPECT_EQ(port(1).PresetReached, 1);
    EXPECT_EQ(port(1).Spectrum->RealTimeMs, 2000);
}

// A port reads "stopped" only with its final counts and times: the query
// that first sees the stop (after the card's own preset or the stop command)
// finds in the host spectrum every count of the card's memory and the dead
// time the card ran into its counters, at every rate, with three ports
// sharing the tick.
TEST_F(ZemxAcquisition, StoppedOnlyWithTheFinalCountsAndTimes)
{
    struct Case {
        double rate;
        bool byPreset; // else the stop command
    } cases[] = {
        {3000, true},
        {15000, true},
        {60000, true},
        {60000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " counts/s, stopped by "
                                        << (c.byPreset ? "the preset" : "the command"));
        drvtest::machine().writeString(drvtest::key("Simulation"), "Rate",
                                       std::to_string(static_cast<int>(c.rate)));
        startCards({card('S', {0, 2}), card('P', {0})});
        ASSERT_GE(driver->portCount(), 3);
        if (c.byPreset)
            realPreset(5'000'000);
        start();
        if (c.byPreset) {
            int ticks = 0;
            while (call(word(10, 0), 1, 0).cx != 0 && ticks < 100) {
                runFor(100);
                ++ticks;
            }
            ASSERT_LT(ticks, 100) << "the card's 5 s preset did not stop the port";
        } else {
            runFor(5000);
            clock->advanceMs(50); // the card counts on between the ticks
            stop();
            ASSERT_EQ(call(word(10, 0), 1, 0).cx, 0) << "the port is not stopped";
        }
        const drv::DrvSpecRecord &s = *port(1).Spectrum;
        const drv::zemx::ZemxPort &z = zport(1);
        uint64_t card = 0, host = 0;
        for (int ch = 0; ch < s.Length; ++ch) {
            card += simCard().peek('X', static_cast<uint32_t>(z.SpecBase + ch));
            host += s.Data[ch];
        }
        EXPECT_EQ(host, card) << "counts of the host spectrum against the card's memory";
        // Every count of the card reached the host: the run lost nothing.
        const drvtest::Regs loss = call(word(104, 0), 1, 0);
        EXPECT_GT(loss.bx, 0) << "the run's number";
        EXPECT_EQ(loss.cx, 0) << "events lost";
        EXPECT_EQ(call(word(104, 1), 1, 0).cx, 0) << "dead time estimated";
        const double cardDeadMs =
            static_cast<double>(b(0, 11)) * 0xFFFFFF + static_cast<double>(b(0, 10));
        EXPECT_NEAR(static_cast<double>(s.DeadTimeMs), cardDeadMs, 5 + 0.005 * cardDeadMs)
            << "dead time of the driver (ms) against the card's";
        const double live = static_cast<double>(s.LiveTimeMs) / 1000;
        ASSERT_GT(live, 0);
        const double counts = static_cast<double>(card);
        EXPECT_NEAR(counts / live, c.rate, 4 * std::sqrt(counts) / live + 0.01 * c.rate)
            << "counts per live second";
        driver->shutdown();
        driver.reset();
        drv::zemx::setBus(nullptr);
        bus.reset();
    }
}

// Counters are split and joined by one rule, also beyond 32 bits.
TEST_F(ZemxAcquisition, CounterWordsRoundTrip)
{
    for (int64_t v : {int64_t{0}, int64_t{0xFFFFFE}, int64_t{0xFFFFFF}, int64_t{20'000'000},
                      int64_t{0x7FFFFFFFFF}}) {
        uint32_t low = 0, high = 0;
        drv::zemx::splitCounter(v, low, high);
        EXPECT_LT(low, 0xFFFFFFu);
        EXPECT_EQ(drv::zemx::joinCounter(low, high), v) << v;
    }
    uint32_t low = 0, high = 0;
    drv::zemx::splitCounter(20'000'000, low, high);
    EXPECT_EQ(low, 3'222'785u);
    EXPECT_EQ(high, 1u);
}

TEST_F(ZemxAcquisition, SpectrumHasTheGeneratorPeakAtItsChannel)
{
    startCards({card('S', {0})});
    call(word(30, 0), 1, 0);
    start();
    runFor(20000);
    stop();
    runFor(200);
    // Channel counts through the command entry.
    std::vector<int64_t> counts(4096);
    for (int ch = 0; ch < 4096; ++ch)
        counts[static_cast<size_t>(ch)] = call(word(26, 0), 1, 0, ch).cx;
    EXPECT_GT(std::accumulate(counts.begin(), counts.end(), int64_t{0}), 20000);
    // Cs-137 at 661.7 keV and 0.4 keV per channel: channel 1654.
    int best = 0;
    int64_t bestSum = -1;
    for (int ch = 1000; ch < 3000; ++ch) {
        int64_t sum = 0;
        for (int k = -10; k <= 10; ++k)
            sum += counts[static_cast<size_t>(ch + k)];
        if (sum > bestSum) {
            bestSum = sum;
            best = ch;
        }
    }
    EXPECT_NEAR(best, 1654, 12);
    const int64_t real = call(word(39, 0), 1, 0).cx;
    EXPECT_NEAR(static_cast<double>(real), 20'000'000, 200'000); // microseconds
}

TEST_F(ZemxAcquisition, ClearEmptiesCardAndTimes)
{
    startCards({card('S', {0})});
    start();
    runFor(2000);
    stop();
    call(word(30, 0), 1, 0);
    const uint32_t base = SimZemxCard::kSpecBase;
    uint32_t total = 0;
    for (uint32_t ch = 0; ch < 4096; ++ch)
        total += simCard().peek('X', base + ch);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(port(1).Spectrum->RealTimeMs, 0);
    EXPECT_EQ(a(0, 9), 0u);
    EXPECT_EQ(zport(1).FreshClear, 1);
}

// The card's channel words hold 24 bits and wrap on the card: the host's
// count gains what the card counted since its last read, so a count beyond
// the card's words (a loaded spectrum) goes on from where it was, and it
// stops at the top of the count range (2^31 - 1) instead of wrapping. The
// count -2 (which an unsigned reading took for 2^32 - 2) gains the events as
// a signed number. The host's counts reach the card first, as after a load.
TEST_F(ZemxAcquisition, AChannelAtTheCountTopStaysThere)
{
    startCards({card('S', {0})});
    call(word(30, 0), 1, 0);
    drv::DrvSpecRecord &s = *port(1).Spectrum;
    const uint32_t at = SimZemxCard::kSpecBase + 100;
    constexpr uint32_t kTop = INT32_MAX;
    for (const uint32_t stored : {kTop - 1, kTop, 0xFFFFFFFEu})
        for (const uint32_t adds : {1u, 5u}) {
            s.Data[100] = stored;
            s.Data[101] = 7;
            ASSERT_TRUE(drv::zemx::RewriteSpectrumOnly(*driver, port(1)));
            // The card counts into its 24-bit words.
            simCard().poke('X', at, (simCard().peek('X', at) + adds) & 0xFFFFFF);
            simCard().poke('X', at + 1, (simCard().peek('X', at + 1) + adds) & 0xFFFFFF);
            for (int read = 0; read < 2; ++read) {
                ASSERT_EQ(drv::zemx::ReadSpectrumContent(*driver, port(1), s.Data, 0, s.Length),
                          s.Length);
                const int64_t expected = std::min<int64_t>(int64_t(int32_t(stored)) + adds, kTop);
                EXPECT_EQ(int32_t(s.Data[100]), expected) << stored << " + " << adds << " " << read;
                EXPECT_EQ(s.Data[101], 7 + adds) << stored << " + " << adds << " " << read;
            }
        }
    // A run on the tick: the channels of the Cs-137 line (channel 1654),
    // one below the top, stay at the top.
    for (int ch = 1640; ch < 1670; ++ch)
        s.Data[ch] = kTop - 1;
    ASSERT_TRUE(drv::zemx::RewriteSpectrumOnly(*driver, port(1)));
    start();
    runFor(5000);
    stop();
    runFor(200);
    int reached = 0;
    for (int ch = 1640; ch < 1670; ++ch) {
        EXPECT_TRUE(s.Data[ch] == kTop || s.Data[ch] == kTop - 1) << ch << ": " << int32_t(s.Data[ch]);
        reached += s.Data[ch] == kTop;
    }
    EXPECT_GT(reached, 20);
}

TEST_F(ZemxAcquisition, BusyCardRefusesServices)
{
    startCards({card('S', {0})});
    drv::zemx::ZemxPort &z = zport(1);
    z.card->busy = true;
    std::vector<uint32_t> buffer(16, 7);
    EXPECT_EQ(drv::zemx::ReadSpectrumContent(*driver, port(1), buffer.data(), 0, 16), 0);
    EXPECT_EQ(buffer[0], 7u);
    start();
    EXPECT_EQ(a(0, 4), 1u);
    z.card->busy = false;
    start();
    EXPECT_EQ(a(0, 4), 0u);
}

TEST_F(ZemxAcquisition, PendingCommandRefusesTheRead)
{
    startCards({card('S', {0})});
    simCard().setCommandStuck(true);
    std::vector<uint32_t> buffer(16, 7);
    EXPECT_EQ(drv::zemx::ReadSpectrumContent(*driver, port(1), buffer.data(), 0, 16), 0);
    EXPECT_EQ(buffer[0], 7u);
}

struct StabCase {
    int64_t setPoint;
    int64_t expectedCode; // 0: no correction
};

TEST_F(ZemxAcquisition, StabiliserCorrectsTheFineGain)
{
    for (StabCase sc : {StabCase{.setPoint = 400, .expectedCode = 32444},
                        StabCase{.setPoint = 60, .expectedCode = 0}}) {
        startCards({card('S', {0})});
        drv::zemx::ZemxPort &z = zport(1);
        drv::zemx::setFineGainCode(*driver, port(1), 32768);
        ASSERT_EQ(drv::zemx::fineGainCode(*driver, port(1)), 32768);
        z.StabCentroid = sc.setPoint;
        std::vector<uint32_t> difference(4096, 0);
        for (int ch : {403, 404, 405})
            difference[static_cast<size_t>(ch)] = 200;
        drv::zemx::RunStabiliser(*driver, port(1), difference);
        if (sc.expectedCode != 0) {
            EXPECT_EQ(z.StabGainCode, sc.expectedCode);
            EXPECT_EQ(static_cast<int64_t>(z.FineGain * 65536), sc.expectedCode);
            EXPECT_EQ(simCard().peek('P', 0xE40 + 31),
                      static_cast<uint32_t>(4096.0 * sc.expectedCode / 65536.0 * 64));
        } else {
            EXPECT_EQ(z.StabGainCode, 0);
            EXPECT_EQ(z.StabGross, 0);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(ZemxAcquisition, ModeChangeAppliesToEveryPortOfTheCard)
{
    startCards({card('S', {0, 2})});
    start();
    EXPECT_EQ(call(word(33, 26), 1, 0).cx, 26);
    EXPECT_EQ(port(2).Spectrum->AcqMode, 26);
    EXPECT_EQ(port(1).Running, 1);
    EXPECT_EQ(a(0, 4), 0u);
    EXPECT_EQ(simCard().peek('P', 3538), 4095u);
}

// The parameter block goes to the sub-board's flash and comes back word by
// word through the second processor.
TEST_F(ZemxAcquisition, FlashStoreAndLoad)
{
    startCards({card('S', {0, 2})});
    simCard().poke('P', 0xE80 + 59, 77);
    EXPECT_EQ(call(word(92, 0), 2, 0).cx, 1);
    EXPECT_EQ(simCard().flash(2)[59], 77u);
    EXPECT_EQ(simCard().flash(0)[59], 20u);
    simCard().poke('P', 0xE80 + 59, 5);
    zport(2).HwImage[59] = 0;
    EXPECT_EQ(call(word(93, 0), 2, 0).cx, 1);
    EXPECT_EQ(zport(2).HwImage[59], 77u);
    EXPECT_EQ(zport(2).HwImage[62], 2u);
}

} // namespace
