// Sub-spectra of a pulse-height acquisition on the families that count into
// the host's current sub-spectrum: a Zemx card (whose working spectrum on the
// card belongs to the current sub-spectrum) and an ISA card (histogrammed by
// the driver). Runs into different sub-spectra keep their counts apart, no
// count is booked twice, sub-spectrum 0 is an ordinary sub-spectrum, and a
// clear of one sub-spectrum leaves the others.
#include <cmath>

#include "driver/tests/zemxtest.h"

using namespace zemxtest;
using drvtest::key;
using drvtest::machine;
using drvtest::word;

namespace {

constexpr int kLength = 4096, kSubs = 8;

class SubSpectra : public ZemxTest {
protected:
    // Port of letter I: an ISA card of the port-I/O bus; the Zemx standard
    // card's sub-board 0 takes a free position.
    void SetUp() override
    {
        ZemxTest::SetUp();
        machine().writeDword(key("Simulation"), "portio", 1);
        machine().writeString(key("Simulation"), "Rate", "5000");
        startCards({card('S', {0})}, "P=1,I\r\nR=1\r\nT=1\r\n");
    }

    int portOf(char letter)
    {
        for (int p = 1; p <= driver->portCount(); ++p)
            if (call(word(36, 0), p, 0).cx == letter)
                return p;
        return 0;
    }

    // Counts of one sub-spectrum, through the channel sum of the command entry.
    int64_t total(int port, int sub)
    {
        return call(word(25, 11), port, 0, 0, kLength - 1, sub).data;
    }
    std::vector<int64_t> totals(int port)
    {
        std::vector<int64_t> t;
        for (int k = 0; k < kSubs; ++k)
            t.push_back(total(port, k));
        return t;
    }

    void select(int port, int sub) { call(word(48, 1), port, 0, sub); }
    // A run as the main program makes one: start, acquire, stop (or the
    // real-time preset stops it), then its status poll, which reads the
    // spectrum of a port whose preset has ended.
    void run(int port, int ms, int64_t presetUs = 0)
    {
        if (presetUs > 0)
            call(word(42, 0), port, 0, presetUs);
        call(word(9, 0), port, 0, 1);
        ASSERT_EQ(call(word(10, 0), port, 0).cx, 1);
        runFor(ms);
        if (presetUs > 0) {
            EXPECT_EQ(call(word(10, 0), port, 0).cx, 0) << "the preset ended the run";
        }
        call(word(9, 0), port, 0, 0);
        runFor(300);
        EXPECT_EQ(call(word(46, 1), port, 0).cx, presetUs > 0 ? 1 : 0);
        call(word(7, 0), port, 0);
        runFor(300);
        if (presetUs > 0)
            call(word(38, 0), port, 0); // no preset for the next run
    }
};

TEST_F(SubSpectra, RunsIntoTwoSubSpectraKeepTheirCountsApart)
{
    for (char letter : {'P', 'I'}) {
        SCOPED_TRACE(letter);
        const int port = portOf(letter);
        ASSERT_GT(port, 0);
        call(word(27, 0), port, 0, kLength, kSubs);
        ASSERT_EQ(call(word(28, 1), port, 0).dx, kSubs);
        call(word(30, 0), port, 0);

        select(port, 1);
        run(port, 3000);
        const std::vector<int64_t> first = totals(port);
        EXPECT_EQ(first[0], 0)
            << "sub-spectrum 0 holds only what was counted while it was selected";
        EXPECT_GT(first[1], 3000);
        for (int k = 2; k < kSubs; ++k)
            EXPECT_EQ(first[k], 0) << k;

        select(port, 2);
        run(port, 2500, 5'000'000); // to 5 s of real time: 2 s more
        const std::vector<int64_t> second = totals(port);
        EXPECT_EQ(second[0], 0);
        EXPECT_EQ(second[1], first[1]) << "the first run stays where it was counted";
        // The second run alone: two thirds of the first, not the first again
        // with it.
        EXPECT_GT(second[2], first[1] / 2);
        EXPECT_LT(second[2], first[1] * 85 / 100);

        // Back to the first sub-spectrum: the next run adds to its counts only.
        select(port, 1);
        run(port, 1000);
        const std::vector<int64_t> third = totals(port);
        EXPECT_EQ(third[0], 0);
        EXPECT_EQ(third[2], second[2]);
        EXPECT_GT(third[1] - first[1], first[1] / 6);
        EXPECT_LT(third[1] - first[1], first[1] / 2);

        // Clearing another sub-spectrum leaves the current one and the rest,
        // also after the card has been read again.
        call(word(30, 3), port, 0, 2);
        runFor(500);
        EXPECT_EQ(total(port, 2), 0);
        EXPECT_EQ(total(port, 1), third[1]);
        select(port, 2);
        call(word(30, 3), port, 0, 1);
        runFor(500);
        EXPECT_EQ(total(port, 1), 0);
        EXPECT_EQ(total(port, 2), 0);
        select(port, 3);
        run(port, 500);
        EXPECT_EQ(total(port, 1), 0);
        EXPECT_EQ(total(port, 2), 0);
        const int64_t last = total(port, 3);
        EXPECT_GT(last, 0);
        EXPECT_EQ(total(port, 0), 0);
        // Sub-spectrum 0 is not the card's working spectrum: its clear
        // leaves the current one's counts.
        call(word(30, 3), port, 0, 0);
        runFor(500);
        EXPECT_EQ(total(port, 3), last);
    }
}

// A Zemx card that restarts its program (after a parameter write) gets the
// host spectrum back: the current sub-spectrum's counts, which the next read
// of the card gives back to the same sub-spectrum.
TEST_F(SubSpectra, ZemxRestartGivesTheCardTheCurrentSubSpectrumBack)
{
    const int port = portOf('P');
    ASSERT_GT(port, 0);
    call(word(27, 0), port, 0, kLength, kSubs);
    call(word(30, 0), port, 0);
    select(port, 1);
    run(port, 2000);
    select(port, 4);
    run(port, 1000);
    const std::vector<int64_t> before = totals(port);
    ASSERT_GT(before[1], 0);
    ASSERT_GT(before[4], 0);
    call(word(102, 0), port, 0, 20); // LLD: the parameter write restarts the card
    runFor(500);
    EXPECT_EQ(totals(port), before);
}

} // namespace
