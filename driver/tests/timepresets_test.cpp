// Real-time and live-time presets end at their value within one batch of the
// driver's tick, on the fake clock: the ISA card (histogrammed by the driver,
// its times cut at the preset) and both ports of a Zemx card (the real time
// counted down on the card, the live time watched by the host), with as many
// other ports as an installation has sharing the tick.
#include "driver/tests/zemxtest.h"

using namespace zemxtest;
using drvtest::key;
using drvtest::machine;
using drvtest::word;

namespace {

class TimePresets : public ZemxTest {
protected:
    // The ISA card of port 1, three ports without instrument I/O, and the
    // two sub-boards of a Zemx standard card (real-time unit 10 ms), all
    // with dead time.
    void SetUp() override
    {
        ZemxTest::SetUp();
        machine().writeDword(key("Simulation"), "portio", 1);
        machine().writeString(key("Simulation"), "Rate", "20000");
        machine().writeString(key("Simulation"), "DeadTimeUs", "10");
        startCards({card('S', {0, 2})}, "P=1,I\r\nP=2,M\r\nP=3,M\r\nP=4,M\r\nR=1\r\nT=4\r\n");
    }

    std::vector<int> portsOf(char letter)
    {
        std::vector<int> out;
        for (int p = 1; p <= driver->portCount(); ++p)
            if (call(word(36, 0), p, 0).cx == letter)
                out.push_back(p);
        return out;
    }
    bool running(int port) { return call(word(10, 0), port, 0).cx == 1; }
};

TEST_F(TimePresets, RealAndLiveTimeEndWithinOneBatchOfThePreset)
{
    std::vector<int> ports = portsOf('P');
    ASSERT_EQ(ports.size(), 2u);
    ports.push_back(portsOf('I').at(0));
    struct Case {
        int function; // 42 real time, 43 live time
        int64_t presetUs;
    } cases[] = {{42, 8'000'000}, {43, 8'000'000}, {42, 2'030'000}, {43, 2'030'000}};
    for (int port : ports) {
        const bool zemx = call(word(36, 0), port, 0).cx == 'P';
        for (const Case &c : cases) {
            SCOPED_TRACE("port " + std::to_string(port) + " fn " + std::to_string(c.function) +
                         " preset " + std::to_string(c.presetUs));
            call(word(30, 0), port, 0);
            call(word(c.function, 0), port, 0, c.presetUs);
            call(word(9, 0), port, 0, 1);
            ASSERT_TRUE(running(port));
            runFor(c.presetUs / 1000 * 13 / 10 + 1000);
            EXPECT_FALSE(running(port));
            EXPECT_EQ(call(word(46, 1), port, 0).cx, 1) << "a preset ended";
            runFor(1000); // the times stay what they were at the end
            const int64_t real = call(word(39, 0), port, 0).cx;
            const int64_t live = call(word(40, 0), port, 0).cx;
            const int64_t dead = call(word(41, 0), port, 0).cx;
            EXPECT_EQ(dead, real - live);
            EXPECT_GT(dead, 0);
            // The ISA card ends exactly at its preset. The Zemx card counts
            // the real time in 10 ms units; the host stops it at the first
            // update that finds the live time reached, within one tick
            // (100 ms of real time, 83 ms of live time).
            if (c.function == 42) {
                if (zemx)
                    EXPECT_NEAR(static_cast<double>(real), static_cast<double>(c.presetUs), 10'000);
                else
                    EXPECT_EQ(real, c.presetUs);
            } else {
                EXPECT_GE(live, c.presetUs);
                EXPECT_LE(live, c.presetUs + (zemx ? 90'000 : 0));
            }
            call(word(38, 0), port, 0); // no preset
        }
    }
}

} // namespace

namespace {

// A preset shorter than the time the spectrum has already measured: the
// card arms nothing, but the port keeps the preset as every port does (its
// kind and value, as the preset dialog reads them back), the start refuses
// the spectrum that has reached it, and after a clear the run ends at it.
TEST_F(TimePresets, PresetAlreadyReachedIsKeptAndEndsTheRunAfterAClear)
{
    std::vector<int> ports = portsOf('P');
    ports.push_back(portsOf('I').at(0));
    for (int port : ports) {
        SCOPED_TRACE(port);
        call(word(30, 0), port, 0);
        call(word(38, 0), port, 0);
        call(word(9, 0), port, 0, 1);
        runFor(4000);
        call(word(9, 0), port, 0, 0);
        runFor(300);
        ASSERT_GT(call(word(39, 0), port, 0).cx, 3'000'000);
        call(word(42, 0), port, 0, 2'000'000);
        EXPECT_EQ(call(word(46, 2), port, 0).cx, 1) << "the real-time preset is kept";
        EXPECT_EQ(call(word(45, 0), port, 0).cx, 2'000'000);
        call(word(9, 0), port, 0, 1);
        EXPECT_FALSE(running(port)) << "the spectrum has reached its preset";
        call(word(30, 0), port, 0);
        call(word(9, 0), port, 0, 1);
        ASSERT_TRUE(running(port));
        runFor(3000);
        EXPECT_FALSE(running(port));
        EXPECT_NEAR(static_cast<double>(call(word(39, 0), port, 0).cx), 2'000'000, 10'000);
        call(word(46, 1), port, 0);
        call(word(38, 0), port, 0);
    }
}

} // namespace
