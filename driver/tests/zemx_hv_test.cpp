// High-voltage ramp of the Zemx-pro against the simulated module, whose
// output follows its DAC at a finite slew on the fake clock.
#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "driver/tests/zemxtest.h"

using namespace zemxtest;
using drvtest::word;

namespace {

class ZemxHv : public ZemxTest {
protected:
    void startPro(int module = 1, double slew = 100)
    {
        SimZemxCardConfig c = card('P', {0});
        c.hvModule = module;
        c.hvSlewVoltsPerSecond = slew;
        startCards({c});
    }

    bool idle() { return std::atomic_ref<uint8_t>(port(1).WorkerIdle).load() == 1; }

    // Waits (in real time, briefly) until the ramp thread has ended.
    bool waitIdle()
    {
        for (int i = 0; i < 20000 && !idle(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return idle();
    }

    int64_t ramp(int volts) { return call(word(13, 1), 1, 0, volts).scratch; }
};

TEST_F(ZemxHv, RampReachesTheSetPointAtTheModuleSlew)
{
    startPro();
    call(word(13, 9), 1, 0, 2000);
    EXPECT_EQ(call(word(23, 0), 1, 0, 1).cx, 1);
    const int64_t t0 = clock->monotonicMs();
    ASSERT_EQ(ramp(1000), 0);
    ASSERT_TRUE(waitIdle());
    const int64_t took = clock->monotonicMs() - t0;
    EXPECT_NEAR(simCard().hvVolts(), 1000, 6);
    EXPECT_LE(simCard().hvPeakVolts(), 1001);
    // 1000 V at 100 V/s, plus the restart of the card at the end.
    EXPECT_GE(took, 9900);
    EXPECT_LE(took, 12000);
    EXPECT_NEAR(static_cast<double>(call(word(14, 1), 1, 0).cx), 1000, 3);
}

TEST_F(ZemxHv, AbortStopsTheRampWhereItIs)
{
    startPro();
    call(word(13, 9), 1, 0, 2000);
    call(word(23, 0), 1, 0, 1);
    // The abort arrives the moment the output passes 500 V.
    std::atomic<double> atAbort{0};
    drv::DrvPortRecord &p = port(1);
    simCard().setHvObserver([&](double volts) {
        if (volts >= 500 && atAbort.load() == 0) {
            atAbort = volts;
            drv::zemx::AbortHvRamp(p);
        }
    });
    ASSERT_EQ(ramp(1000), 0);
    ASSERT_TRUE(waitIdle());
    simCard().setHvObserver(nullptr);
    ASSERT_GE(atAbort.load(), 500);
    const double stopped = simCard().hvVolts();
    EXPECT_GE(stopped, 495);
    EXPECT_LE(stopped, atAbort.load() + 10);
    clock->advanceMs(5000);
    EXPECT_NEAR(simCard().hvVolts(), stopped, 6);
}

TEST_F(ZemxHv, CommandsDuringARampAreAnsweredFromPublishedValues)
{
    startPro(1, 20);
    call(word(13, 9), 1, 0, 2000);
    call(word(23, 0), 1, 0, 1);
    ASSERT_EQ(ramp(1000), 0);
    drvtest::Regs r = call(word(33, 5), 1, 0);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.dx, 1);
    EXPECT_EQ(port(1).Spectrum->AcqMode, 1);
    r = call(word(14, 1), 1, 0);
    EXPECT_EQ(r.dx, 1);
    EXPECT_GE(r.cx, 0);
    EXPECT_LE(r.cx, 1000);
    drv::zemx::AbortHvRamp(port(1));
    ASSERT_TRUE(waitIdle());
}

TEST_F(ZemxHv, RampRefusals)
{
    struct Case {
        int module;
        bool preamp;
        int limit;
        int volts;
        int64_t code;
    } cases[] = {
        {.module = 2, .preamp = true, .limit = 2000, .volts = 1600, .code = 1003},
        {.module = 1, .preamp = false, .limit = 2000, .volts = 100, .code = 1001},
        {.module = 1, .preamp = true, .limit = 800, .volts = 900, .code = 1002},
        {.module = 1, .preamp = true, .limit = 800, .volts = -5, .code = 1002},
    };
    for (const Case &c : cases) {
        startPro(c.module);
        call(word(13, 9), 1, 0, c.limit);
        call(word(23, 0), 1, 0, c.preamp ? 1 : 0);
        EXPECT_EQ(ramp(c.volts), c.code) << c.volts;
        EXPECT_TRUE(idle());
        TearDown();
        SetUp();
    }
}

TEST_F(ZemxHv, CalibrationRegistersAndShutdownBits)
{
    startPro();
    drvtest::Regs r = call(word(13, 2), 1, 0, 2'500'000);
    EXPECT_EQ(r.cx, 2'500'000);
    EXPECT_EQ(r.ax, 0);
    call(word(13, 12), 1, 0, 1);
    simCard().poke('X', 1024 + 59, 1);
    EXPECT_EQ(call(word(14, 14), 1, 0).cx, 1);
    EXPECT_EQ(call(word(13, 12), 1, 0, 0).cx, 1); // clears the state, keeps the enable
    EXPECT_EQ(call(word(14, 14), 1, 0).cx, 0);
    EXPECT_EQ(call(word(13, 12), 1, 0, 2).cx, 0); // bit 0 of 2: enable off
    EXPECT_EQ(call(word(13, 13), 1, 0, -1).cx, -1);
}

TEST_F(ZemxHv, ShutdownEndsARunningRamp)
{
    startPro(1, 10);
    call(word(13, 9), 1, 0, 2000);
    call(word(23, 0), 1, 0, 1);
    ASSERT_EQ(ramp(1500), 0);
    driver->shutdown();
    EXPECT_TRUE(idle());
}

} // namespace

namespace {

// The timer thread serves the ports while commands arrive and a ramp runs
// on another card (run under ThreadSanitizer as well).
TEST(ZemxThreads, TicksCommandsAndRampTogether)
{
    platform::ScopedFakeClock fake; // the card's pauses pass at once
    drvtest::resetInstallation();
    drvtest::machine().writeDword(drvtest::key(""), "TimerFrequency", 25);
    SimZemxCardConfig pro = card('P', {0});
    pro.hvSlewVoltsPerSecond = 2000;
    SimZemxBus bus({card('S', {0, 2}), pro});
    drv::zemx::setBus(&bus);
    {
        drv::Driver d;
        d.start();
        auto call = [&](int64_t ax, int64_t port, int64_t bx = 0) {
            drvtest::Regs r;
            r.ax = ax;
            r.P = port;
            r.bx = bx;
            d.swi(r.block());
            return r;
        };
        ASSERT_EQ(d.port(3)->CardModel, 'P');
        call(word(13, 9), 3, 2000);
        call(word(23, 0), 3, 1);
        call(word(9, 0), 1, 1);
        EXPECT_EQ(call(word(13, 1), 3, 300).scratch, 0);
        for (int i = 0; i < 10; ++i) {
            call(word(26, 0), 1, 1654);
            call(word(14, 1), 3);
            call(word(39, 0), 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        call(word(9, 0), 1, 0);
        d.shutdown();
        EXPECT_EQ(std::atomic_ref<uint8_t>(d.port(3)->WorkerIdle).load(), 1);
    }
    drv::zemx::setBus(nullptr);
}

} // namespace

namespace {

// The timer thread reads the sub-spectrum ring of a multi-spectrum port
// while commands read the current block and the card's dwell (run under
// ThreadSanitizer as well). Every completed sub-spectrum reaches the host.
TEST(ZemxThreads, RingReadsOnTheTickWhileCommandsArrive)
{
    platform::ScopedFakeClock fake;
    drvtest::resetInstallation();
    drvtest::machine().writeDword(drvtest::key(""), "TimerFrequency", 25);
    SimZemxBus bus({card('S', {0})});
    drv::zemx::setBus(&bus);
    {
        drv::Driver d;
        d.start();
        // A command that meets a tick is refused (AX = -1); it is sent
        // again, as the core does.
        auto call = [&](int64_t ax, int64_t bx = 0, int64_t cx = 0) {
            drvtest::Regs r;
            for (int attempt = 0; attempt < 100; ++attempt) {
                r = drvtest::Regs{};
                r.ax = ax;
                r.P = 1;
                r.bx = bx;
                r.cx = cx;
                d.swi(r.block());
                if (r.ax != -1)
                    break;
            }
            return r;
        };
        call(word(27, 0), 1024, 16);
        ASSERT_EQ(call(word(33, 5)).cx, 5);
        call(word(44, 2), 100'000);
        call(word(30, 0));
        call(word(9, 0), 1);
        for (int i = 0; i < 40; ++i) {
            fake->advanceMs(50);
            call(word(7, 0));
            EXPECT_EQ(call(word(44, 3)).cx, 100'000);
            call(word(39, 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A few more ticks see the card halted at the end of its sweep.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        d.shutdown();
        drv::DrvSpecRecord &s = *d.port(1)->Spectrum;
        int64_t total = 0;
        for (int i = 0; i < 16; ++i) {
            const int64_t sum = std::accumulate(s.block(i), s.block(i) + 1024, int64_t{0});
            EXPECT_GT(sum, 50) << i;
            total += sum;
        }
        EXPECT_EQ(total,
                  drv::zemx::joinCounter(bus.card(0).peek('X', 9), bus.card(0).peek('X', 64 + 9)));
    }
    drv::zemx::setBus(nullptr);
}

} // namespace

// A card that stayed powered comes up with the preamplifier supply on and the
// module at its voltage: the driver reads that voltage back and ramps from
// it, down to 0 V and up again.
TEST_F(ZemxHv, APoweredCardStartsAtItsVoltageAndRampsFromThere)
{
    SimZemxCardConfig c = card('P', {0});
    c.hvStartVolts = 800;
    startCards({c});
    call(word(13, 9), 1, 0, 1000);
    EXPECT_NEAR(static_cast<double>(call(word(14, 1), 1, 0).cx), 800, 2);
    EXPECT_EQ(call(word(24, 0), 1, 0).cx, 1);
    for (int volts : {0, 800}) {
        SCOPED_TRACE(volts);
        ASSERT_EQ(ramp(volts), 0);
        ASSERT_TRUE(waitIdle());
        EXPECT_NEAR(simCard().hvVolts(), volts, 6);
        EXPECT_NEAR(static_cast<double>(call(word(14, 1), 1, 0).cx), volts, 3);
        EXPECT_EQ(call(word(24, 0), 1, 0).cx, 1);
    }
}
