// Multi-spectrum modes on a simulated Zemx card: the card fills a ring of
// sub-spectra, one per dwell, and the tick brings them to the host (whole
// ring or 16 384-word blocks); writing spectra and times back to the card;
// dwell and sweeps; trace reads; the clock watchdog.
#include <algorithm>
#include <numeric>

#include "driver/tests/zemxtest.h"

using namespace zemxtest;
using drvtest::word;

namespace {

class ZemxRing : public ZemxTest {
protected:
    // Sub-spectrum layout, MULPHA2 (mode 5: one sweep over the sub-spectra),
    // a dwell, then a clear that puts the card at the start of its ring.
    void multiSetup(int subLength, int subCount, int dwellMs)
    {
        call(word(27, 0), 1, 0, subLength, subCount);
        // The length adaptation gives the ring its size from the memory.
        zport(1).RingCount = zport(1).SubMemoryWords / subLength;
        ASSERT_EQ(call(word(33, 5), 1, 0).cx, 5);
        call(word(44, 2), 1, 0, int64_t{dwellMs} * 1000);
        call(word(30, 0), 1, 0);
    }

    int64_t hostSum(int sub)
    {
        drv::DrvSpecRecord &s = *port(1).Spectrum;
        return std::accumulate(s.block(sub), s.block(sub) + s.SubLength, int64_t{0});
    }
    int64_t cardSum(uint32_t address, uint32_t words)
    {
        int64_t sum = 0;
        for (uint32_t k = 0; k < words; ++k)
            sum += simCard().peek('X', address + k);
        return sum;
    }
    int64_t slowCount() { return drv::zemx::joinCounter(a(0, 9), b(0, 9)); }
    bool labelsClean()
    {
        auto labels = port(1).Spectrum->labels();
        return std::all_of(labels.begin(), labels.end(), [](uint32_t v) { return v == 0; });
    }
};

// Every sub-spectrum the card completes reaches the host exactly once: the
// host's sum is the card's event counter, across block changes, the clear
// of old blocks and the stop at the end of the sweep.
TEST_F(ZemxRing, ShortSubSpectraComeInBlocksWithoutLoss)
{
    struct Case {
        int subLength, subCount;
    } cases[] = {{.subLength = 1024, .subCount = 16},
                 {.subLength = 1024, .subCount = 40},
                 {.subLength = 3000, .subCount = 12}};
    for (const Case &c : cases) {
        startCards({card('S', {0})});
        multiSetup(c.subLength, c.subCount, 100);
        call(word(9, 0), 1, 0, 1);
        runFor(100 * c.subCount + 600);
        EXPECT_EQ(a(0, 4), 1u) << "the sweep preset stops the card";
        EXPECT_EQ(port(1).Running, 0);
        int64_t total = 0;
        for (int i = 0; i < c.subCount; ++i) {
            EXPECT_GT(hostSum(i), 50) << c.subLength << " sub " << i;
            total += hostSum(i);
        }
        EXPECT_EQ(total, slowCount()) << c.subLength << "x" << c.subCount;
        EXPECT_TRUE(labelsClean());
        TearDown();
        SetUp();
    }
}

// A revision-4 board counts the sub-spectra it has done, so the host goes on
// past the ring's end. With a length that does not divide 16 384 (ring of
// 87 entries of 3000 channels) the blocks still cover the whole ring.
TEST_F(ZemxRing, ShortSubSpectraGoOnPastTheRingsEnd)
{
    struct Case {
        int subLength, subCount, ring;
    } cases[] = {{.subLength = 4096, .subCount = 70, .ring = 64},
                 {.subLength = 3000, .subCount = 100, .ring = 87}};
    for (const Case &c : cases) {
        SimZemxCardConfig config = card('S', {0});
        config.revision4 = true;
        startCards({config});
        multiSetup(c.subLength, c.subCount, 100);
        ASSERT_EQ(zport(1).RingCount, c.ring);
        call(word(9, 0), 1, 0, 1);
        runFor(100 * c.subCount + 600);
        EXPECT_EQ(a(0, 4), 1u);
        int64_t total = 0;
        int empty = 0;
        for (int i = 0; i < c.subCount; ++i) {
            empty += hostSum(i) < 50;
            total += hostSum(i);
        }
        EXPECT_EQ(empty, 0) << c.subLength;
        EXPECT_EQ(total, slowCount()) << c.subLength;
        EXPECT_TRUE(labelsClean());
        TearDown();
        SetUp();
    }
}

TEST_F(ZemxRing, OldBlocksAreZeroedOnTheCard)
{
    startCards({card('S', {0})});
    multiSetup(1024, 40, 100);
    call(word(9, 0), 1, 0, 1);
    runFor(4600);
    // Blocks of 16 sub-spectra: when the card entered block 2 the host read
    // block 1 and zeroed block 0; block 1 and 2 stay until the card returns.
    const uint32_t base = SimZemxCard::kSpecBase;
    EXPECT_EQ(cardSum(base, 16 * 1024), 0);
    EXPECT_EQ(cardSum(base + 16 * 1024, 16 * 1024),
              hostSum(16) + std::accumulate(port(1).Spectrum->block(17),
                                            port(1).Spectrum->block(32), int64_t{0}));
}

// Long sub-spectra: the whole ring is read on every tick; a revision-4 board
// counts the sub-spectra it has done, so the host goes on past the ring's end
// and the entries it took are zeroed for the card's next pass.
TEST_F(ZemxRing, LongSubSpectraFollowTheRingAroundItsEnd)
{
    SimZemxCardConfig c = card('S', {0});
    c.revision4 = true;
    startCards({c});
    ASSERT_EQ(zport(1).Revision4, 1);
    multiSetup(40000, 14, 300);
    ASSERT_EQ(zport(1).RingCount, 6);
    call(word(9, 0), 1, 0, 1);
    runFor(300 * 14 + 500);
    EXPECT_EQ(a(0, 4), 1u);
    int64_t total = 0;
    for (int i = 0; i < 14; ++i) {
        EXPECT_GT(hostSum(i), 200) << i;
        total += hostSum(i);
    }
    EXPECT_EQ(total, slowCount());
    EXPECT_EQ(port(1).Spectrum->CurrentSub, 14);
    EXPECT_TRUE(labelsClean());
}

// A card that goes on past the host's sub-spectra (no sweep preset) never
// writes beyond the host buffer.
TEST_F(ZemxRing, CopiesStayInsideTheHostBuffer)
{
    for (int subLength : {1024, 40000}) {
        SimZemxCardConfig c = card('S', {0});
        c.revision4 = true;
        startCards({c});
        multiSetup(subLength, 3, 100);
        call(word(44, 1), 1, 0, 1000); // more sweeps than the host has room for
        call(word(30, 0), 1, 0);
        call(word(9, 0), 1, 0, 1);
        runFor(2000);
        EXPECT_EQ(a(0, 4), 0u) << "still running";
        EXPECT_GT(hostSum(2), 0);
        EXPECT_TRUE(labelsClean()) << subLength;
        TearDown();
        SetUp();
    }
}

TEST_F(ZemxRing, DwellAndSweepsLiveOnTheCard)
{
    startCards({card('S', {0})});
    multiSetup(1024, 8, 250);
    EXPECT_EQ(a(0, 6), 249u);
    EXPECT_EQ(b(0, 7), 249u);
    EXPECT_EQ(b(0, 1), 1024u);
    EXPECT_EQ(call(word(44, 3), 1, 0).cx, 250'000);
    call(word(44, 1), 1, 0, 5);
    EXPECT_EQ(a(0, 7), 5u);
    EXPECT_EQ(b(0, 6), 5u);
    simCard().poke('X', 64 + 6, 7);
    EXPECT_EQ(call(word(44, 4), 1, 0).cx, 7);
}

TEST_F(ZemxRing, SubSpectrumToTheCardStart)
{
    startCards({card('S', {0})});
    call(word(27, 0), 1, 0, 256, 4);
    drv::DrvPortRecord &p = port(1);
    for (int i = 0; i < 4; ++i)
        std::fill_n(p.Spectrum->block(i), 256, static_cast<uint32_t>(10 + i));
    struct Case {
        int sub;
        bool ok;
        uint32_t atStart;
    } cases[] = {{.sub = 2, .ok = true, .atStart = 12},
                 {.sub = 4, .ok = false, .atStart = 12},
                 {.sub = -1, .ok = false, .atStart = 12},
                 {.sub = 3, .ok = true, .atStart = 13}};
    for (const Case &c : cases) {
        EXPECT_EQ(drv::zemx::WriteSubToCard(*driver, p, c.sub), c.ok) << c.sub;
        EXPECT_EQ(simCard().peek('X', SimZemxCard::kSpecBase), c.atStart);
        EXPECT_EQ(simCard().peek('X', SimZemxCard::kSpecBase + 255), c.atStart);
        EXPECT_EQ(simCard().peek('X', SimZemxCard::kSpecBase + 256), 0u);
    }
}

// Times set by the host go to the card, so the next update from the card's
// counters gives them back.
TEST_F(ZemxRing, TimesSetByTheHostSurviveTheNextUpdate)
{
    startCards({card('S', {0})});
    call(word(39, 1), 1, 0, 5'000'000);
    call(word(41, 1), 1, 0, 960'000);
    EXPECT_EQ(b(0, 5) - a(0, 5), 500u); // units of 10 ms
    // 960 ms of dead time at 12 x 800 x 2e-6 ms per count: 50 000 counts.
    EXPECT_EQ(drv::zemx::joinCounter(a(0, 9), b(0, 9)), 50'000);
    EXPECT_EQ(drv::zemx::joinCounter(a(0, 8), b(0, 8)), 50'000);
    runFor(300);
    EXPECT_EQ(call(word(39, 0), 1, 0).cx, 5'000'000);
    call(word(9, 0), 1, 0, 1);
    runFor(1000);
    const int64_t real = call(word(39, 0), 1, 0).cx;
    EXPECT_GE(real, 5'900'000);
    EXPECT_LE(real, 6'100'000);
    EXPECT_GE(call(word(41, 0), 1, 0).cx, 960'000);
}

// 7.3 writes the host spectrum back into the card (after a program restart
// lost it, or after the host changed it).
TEST_F(ZemxRing, RestoreWritesTheHostSpectrumIntoTheCard)
{
    startCards({card('S', {0})});
    call(word(26, 1), 1, 0, 1000, 4321);
    call(word(39, 1), 1, 0, 2'000'000);
    EXPECT_EQ(simCard().peek('X', SimZemxCard::kSpecBase + 1000), 0u);
    call(word(7, 3), 1, 0);
    EXPECT_EQ(simCard().peek('X', SimZemxCard::kSpecBase + 1000), 4321u);
    EXPECT_EQ(b(0, 5) - a(0, 5), 200u);
    call(word(9, 0), 1, 0, 1);
    runFor(500);
    EXPECT_GE(call(word(26, 0), 1, 0, 1000).cx, 4321);
}

// The service status of a port whose preset ran out on the card brings the
// final spectrum and times, also when no tick has run since.
TEST_F(ZemxRing, ReachedPresetBringsTheFinalSpectrum)
{
    startCards({card('S', {0})});
    call(word(42, 0), 1, 0, 2'000'000);
    call(word(9, 0), 1, 0, 1);
    clock->advanceMs(3000);
    EXPECT_EQ(call(word(46, 1), 1, 0).cx, 1);
    EXPECT_EQ(call(word(39, 0), 1, 0).cx, 2'000'000);
    const int64_t onCard = cardSum(SimZemxCard::kSpecBase, 4096);
    EXPECT_GT(onCard, 1000);
    EXPECT_EQ(std::accumulate(port(1).Spectrum->Data, port(1).Spectrum->Data + 4096, int64_t{0}),
              onCard);
    EXPECT_EQ(call(word(46, 1), 1, 0).cx, 0);
    // The stopped card keeps its preset word: later ticks must not report
    // the same end again (each report runs the port's services once more).
    runFor(3000);
    EXPECT_EQ(call(word(46, 1), 1, 0).cx, 0);
}

// Copies refresh the times from the card; the copy-and-clear of one
// sub-spectrum into the register slot has the card clear that sub-spectrum.
TEST_F(ZemxRing, CopiesRefreshTimesAndClearTheCardsSubSpectrum)
{
    startCards({card('S', {0})});
    call(word(27, 0), 1, 0, 256, 4);
    const uint32_t second = SimZemxCard::kSpecBase + 256;
    simCard().poke('X', second + 3, 99);
    simCard().poke('X', SimZemxCard::kSpecBase + 3, 11);
    call(word(25, 17), 1, 0, 1);
    EXPECT_EQ(simCard().peek('X', second + 3), 0u);
    EXPECT_EQ(simCard().peek('X', SimZemxCard::kSpecBase + 3), 11u);
    call(word(9, 0), 1, 0, 1);
    clock->advanceMs(1500);
    call(word(25, 10), 1, 0, 0, 10);
    EXPECT_EQ(port(1).Spectrum->RealTimeMs, 1500);
}

// Trace modes: a trace is read only when the card says it is ready; the
// read hands the trace back to the card and sign-extends the samples.
TEST_F(ZemxRing, TraceIsReadWhenReady)
{
    startCards({card('S', {0})});
    drv::DrvPortRecord &p = port(1);
    ASSERT_EQ(call(word(33, 24), 1, 0).cx, 24);
    std::vector<uint32_t> buffer(4096, 0xABCD);
    // Stopped with the ready word set: the count, nothing transferred.
    simCard().poke('X', 31, 7);
    EXPECT_EQ(drv::zemx::ReadSpectrumContent(*driver, p, buffer.data(), 0, 4096), 4096);
    EXPECT_EQ(buffer[0], 0xABCDu);
    simCard().poke('X', 31, 15);
    call(word(9, 0), 1, 0, 1);
    clock->advanceMs(10);
    ASSERT_EQ(simCard().peek('X', 31), 7u);
    EXPECT_EQ(drv::zemx::ReadSpectrumContent(*driver, p, buffer.data(), 0, 4096), 4096);
    EXPECT_EQ(simCard().peek('X', 31), 15u);
    auto peak = std::max_element(buffer.begin(), buffer.end(), [](uint32_t x, uint32_t y) {
        return static_cast<int32_t>(x) < static_cast<int32_t>(y);
    });
    EXPECT_EQ(peak - buffer.begin(), 512);
    EXPECT_LT(static_cast<int32_t>(buffer[10]), 0) << "the baseline lies below zero";
    // Not ready: refused, buffer kept.
    std::vector<uint32_t> other(16, 5);
    call(word(9, 0), 1, 0, 0);
    simCard().poke('X', 31, 15);
    EXPECT_EQ(drv::zemx::ReadSpectrumContent(*driver, p, other.data(), 0, 16), 0);
    EXPECT_EQ(other[0], 5u);
}

// The clock watchdog watches the Zemx-pro on port 29: a card whose program
// tick stands still is reset; a moving tick, or another port, is left alone.
TEST_F(ZemxRing, ClockWatchdogResetsAStalledCard)
{
    struct Case {
        int position;
        bool watchdog;
        bool hang;
        int resets;
    } cases[] = {
        {.position = 29, .watchdog = true, .hang = false, .resets = 0},
        {.position = 29, .watchdog = true, .hang = true, .resets = 1},
        {.position = 28, .watchdog = true, .hang = true, .resets = 0},
        {.position = 29, .watchdog = false, .hang = true, .resets = 0},
    };
    for (const Case &c : cases) {
        drvtest::machine().writeDword(drvtest::key("Registered"), "555555000029",
                                      static_cast<uint32_t>(c.position));
        drvtest::machine().writeDword(drvtest::key("Kremp"), "HV_WD_NEW", c.watchdog ? 1 : 0);
        drv::Driver &d = startCards({card('P', {0}, {0x555555000029})});
        ASSERT_EQ(d.port(c.position)->CardModel, 'P');
        const int rounds = d.portCount();
        runFor(int64_t{2} * rounds * 25, 25);
        simCard().setProgramHung(c.hang);
        runFor(int64_t{3} * rounds * 25, 25);
        EXPECT_EQ(simCard().resets(), c.resets) << c.position << " " << c.watchdog << " " << c.hang;
        TearDown();
        SetUp();
    }
}

} // namespace
