// Dead time with narrowed discriminators on the simulated cards: the live
// fraction follows the pulses the converter processes, never the share of
// them that the window between LLD and ULD keeps. On the Zemx card the
// driver finds the dead time from the card's slow and fast counters; on the
// ISA card from its interval timer (its levels stay in the driver).
#include <cmath>

#include "driver/tests/zemxtest.h"

using namespace zemxtest;
using drvtest::key;
using drvtest::machine;
using drvtest::word;

namespace {

constexpr int kLength = 4096;

class DeadTime : public ZemxTest {
public:
    using drvtest::DriverTest::call;

protected:
    // 20,000 pulses per second at 10 us each: with every pulse converted a
    // sixth of the time is dead.
    void SetUp() override
    {
        ZemxTest::SetUp();
        machine().writeDword(key("Simulation"), "portio", 1);
        machine().writeString(key("Simulation"), "Rate", "20000");
        machine().writeString(key("Simulation"), "DeadTimeUs", "10");
        startCards({card('S', {0})}, "P=1,I\r\nR=1\r\nT=1\r\n");
    }

    int portOf(char letter)
    {
        for (int p = 1; p <= driver->portCount(); ++p)
            if (call(word(36, 0), p, 0).cx == letter)
                return p;
        return 0;
    }

    struct Run {
        double real = 0, live = 0;
        int64_t counts = 0;
        double liveFraction() const { return real > 0 ? live / real : 0; }
        double countsPerLiveSecond() const { return live > 0 ? counts / live : 0; }
    };

    Run measure(int port, int ms)
    {
        call(word(30, 0), port, 0);
        call(word(9, 0), port, 0, 1);
        runFor(ms);
        call(word(9, 0), port, 0, 0);
        runFor(300);
        Run r;
        r.real = static_cast<double>(call(word(39, 0), port, 0).cx) / 1e6;
        r.live = static_cast<double>(call(word(40, 0), port, 0).cx) / 1e6;
        r.counts = call(word(25, 10), port, 0, 0, kLength - 1).data;
        return r;
    }
};

TEST_F(DeadTime, NarrowWindowBooksOnlyTheProcessedPulsesAsDeadTime)
{
    struct Case {
        char letter;
        // Sets the lower and upper discriminator to the channels of a
        // 4,096-channel spectrum (0 and 4095: the full range).
        void (*levels)(DeadTime &, int port, int lld, int uld);
    } cases[] = {
        {'P',
         [](DeadTime &t, int port, int lld, int uld) {
             t.call(word(102, 0), port, 0, lld);
             t.call(word(102, 2), port, 0, uld);
             EXPECT_EQ(t.call(word(101, 0), port, 0).cx, lld);
             EXPECT_EQ(t.call(word(101, 2), port, 0).cx, uld);
         }},
        {'I',
         [](DeadTime &t, int port, int lld, int uld) {
             t.call(word(19, 0), port, 0, 0, lld * 256 / kLength);
             t.call(word(19, 0), port, 0, 2, (uld + 1) * 256 / kLength - 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.letter);
        const int port = portOf(c.letter);
        ASSERT_GT(port, 0);
        call(word(27, 0), port, 0, kLength, 1);
        c.levels(*this, port, 0, kLength - 1);
        const Run full = measure(port, 12000);
        EXPECT_NEAR(full.liveFraction(), 1 / 1.2, 0.02);
        c.levels(*this, port, 800, 1500);
        const Run narrow = measure(port, 12000);
        // Pulses below the LLD cost nothing, so the live fraction can only
        // grow; it is never the share of the pulses the window keeps.
        EXPECT_GE(narrow.liveFraction(), full.liveFraction() - 0.01);
        EXPECT_LE(narrow.liveFraction(), 1.0);
        EXPECT_NEAR(narrow.real, 12.0, 0.2);
        if (c.letter == 'P') {
            const double kept = narrow.countsPerLiveSecond() / full.countsPerLiveSecond();
            EXPECT_LT(kept, 0.6) << "the window keeps a part of the pulses";
            EXPECT_GT(narrow.liveFraction() - kept, 0.3);
        }
        c.levels(*this, port, 0, kLength - 1);
    }
}

} // namespace
