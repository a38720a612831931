// The periodic timer in real time: the timer thread, and timer mode 1 on the
// event loop of a host that has one. Each wait ends at the first tick that
// served the port (some 25 ms); the bound only covers a loaded machine.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <mutex>
#include <thread>

#include "drvtest.h"

#include "driver/sim/portiocard.h"
#include "driver/transport/portio.h"
#include "testsupport/waits.h"

using namespace drvtest;

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { resetInstallation(); }
    std::unique_ptr<drv::Driver> start(int mode)
    {
        writeInit("P=1,M\r\n");
        machine().writeDword(key(""), "TimerMode", static_cast<uint32_t>(mode));
        machine().writeDword(key(""), "TimerFrequency", 25);
        auto d = std::make_unique<drv::Driver>();
        d->start();
        startStop(*d, true);
        return d;
    }
    // Starts or stops port 1.
    static void startStop(drv::Driver &d, bool start)
    {
        Regs r;
        r.ax = word(9, 0);
        r.P = 1;
        r.bx = start ? 1 : 0;
        d.swi(r.block());
    }
    // Port 1's real time, read under the lock the timer thread's tick holds.
    static int64_t realTimeMs(drv::Driver &d)
    {
        std::lock_guard<std::recursive_timed_mutex> lock(d.callLock);
        return d.port(1)->Spectrum->RealTimeMs;
    }
};

TEST_F(TimerTest, TimerThreadServesThePorts)
{
    for (int mode : {2, 1}) { // mode 1 without an event loop uses the thread too
        auto d = start(mode);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (realTimeMs(*d) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(realTimeMs(*d), 0) << mode;
        d->shutdown();
    }
}

// While no port runs, the timer thread slows down to whole rounds of the
// ring; a port command brings the full rate back at once, and a running port
// keeps it.
TEST_F(TimerTest, SlowsDownWhileNoPortRunsAndComesBackForAPortCommand)
{
    auto d = start(2);
    const auto waitFor = [&](const auto &done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    const auto callDriver = [&](int64_t ax, int64_t bx) {
        Regs r;
        r.ax = ax;
        r.P = 1;
        r.bx = bx;
        d->swi(r.block());
    };
    // Running from the start: the full rate holds over many quiet-tick spans.
    ASSERT_TRUE(waitFor([&] { return realTimeMs(*d) >= 2000; }));
    EXPECT_FALSE(d->timerSlowedDown());
    struct Case {
        const char *work;
        int64_t ax, bx;
        bool runs;
    } cases[] = {
        {"start the port", word(9, 0), 1, true},
        {"start every port", word(9, 1), 1, true},
        {"back to pulse-height analysis", word(32, 0), 0, false},
    };
    for (const Case &c : cases) {
        callDriver(word(9, 1), 0); // stop every port
        ASSERT_TRUE(waitFor([&] { return d->timerSlowedDown(); })) << c.work;
        const int64_t real = realTimeMs(*d);
        callDriver(c.ax, c.bx);
        EXPECT_FALSE(d->timerSlowedDown()) << c.work;
        if (c.runs) {
            ASSERT_TRUE(waitFor([&] { return realTimeMs(*d) >= real + 1000; }))
                << c.work;
            EXPECT_FALSE(d->timerSlowedDown()) << c.work;
        }
    }
    // Slowed down, the rounds still serve the ports.
    callDriver(word(9, 1), 0);
    ASSERT_TRUE(waitFor([&] { return d->timerSlowedDown(); }));
    {
        // An instrument that reports running without a command.
        std::lock_guard<std::recursive_timed_mutex> lock(d->callLock);
        d->port(1)->Running = 1;
    }
    EXPECT_TRUE(waitFor([&] { return !d->timerSlowedDown(); }));
    d->shutdown();
}

TEST_F(TimerTest, ModeOneTicksOnTheHostsEventLoop)
{
    int argc = 1;
    char name[] = "drv_timer_test";
    char *argv[] = {name};
    QCoreApplication app(argc, argv);
    auto d = start(1);
    // Nothing ticks while the host does not run its loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(realTimeMs(*d), 0);
    QElapsedTimer t;
    t.start();
    while (realTimeMs(*d) == 0 && t.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GT(realTimeMs(*d), 0);
    d->shutdown();
    const int64_t real = realTimeMs(*d);
    t.restart();
    while (t.elapsed() < 40)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(realTimeMs(*d), real); // stopped with the driver
}

// A start that makes a port want its dead-time counter read between the
// ticks has it read from then on, in either timer mode: the first tick may
// come too late (at 60,000 counts/s the second kind's counter turns over
// within a tick). Here the ticks come only every 90 s, so every reading
// within the wait's bound is one between the ticks, and ten of them show
// that they go on.
TEST_F(TimerTest, AStartHasTheCountersReadBeforeTheFirstTick)
{
    int argc = 1;
    char name[] = "drv_timer_test";
    char *argv[] = {name};
    QCoreApplication app(argc, argv);
    for (const int mode : {2, 1}) {
        SCOPED_TRACE(testing::Message() << "timer mode " << mode);
        drv::sim::GeneratorSettings g;
        g.channels = 2048;
        g.rateCps = 60000;
        g.lines = drv::sim::parseNuclides("Cs137");
        drv::sim::SimPortIoBus bus;
        bus.addCard(1, 'T', g);
        drv::portio::setDevice(&bus);
        writeInit("P=1,T\r\nR=1\r\nT=11\r\n");
        machine().writeDword(key(""), "TimerMode", static_cast<uint32_t>(mode));
        machine().writeDword(key(""), "TimerFrequency", 90000);
        auto d = std::make_unique<drv::Driver>();
        d->start();
        startStop(*d, true);
        // One reading is a select and the counter's latch and two bytes.
        const int64_t before = bus.accesses();
        QElapsedTimer t;
        t.start();
        while (bus.accesses() < before + 40 && t.elapsed() < quma::test::kHandOffMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_GE(bus.accesses(), before + 40)
            << "ten readings of the dead-time counter before the first tick";
        d->shutdown();
        drv::portio::setDevice(nullptr);
    }
}

// Timer mode 1 reads a port-I/O card's dead-time counter between the ticks
// too, as the timer thread does: the counter of the second kind holds 16.4 ms
// of dead time, and at 60,000 counts/s a tick of 100 ms has some 23 ms of
// it. The driver's dead time is the card's. (A reading late on a loaded
// machine books the counter's turns by the recent dead-time share.)
TEST_F(TimerTest, ModeOneReadsTheDeadTimeCounterBetweenTheTicks)
{
    int argc = 1;
    char name[] = "drv_timer_test";
    char *argv[] = {name};
    QCoreApplication app(argc, argv);
    drv::sim::GeneratorSettings g;
    g.channels = 2048;
    g.rateCps = 60000;
    g.lines = drv::sim::parseNuclides("Cs137");
    drv::sim::SimPortIoBus bus;
    drv::sim::SimPortIoCard &card = bus.addCard(1, 'T', g);
    drv::portio::setDevice(&bus);
    writeInit("P=1,T\r\nR=1\r\nT=11\r\n");
    machine().writeDword(key(""), "TimerMode", 1);
    machine().writeDword(key(""), "TimerFrequency", 100);
    auto d = std::make_unique<drv::Driver>();
    d->start();
    const int64_t deadBefore = card.deadUsTotal();
    startStop(*d, true);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    startStop(*d, false);
    int64_t driverDeadMs = 0, estimatedMs = 0;
    {
        std::lock_guard<std::recursive_timed_mutex> lock(d->callLock);
        driverDeadMs = d->port(1)->Spectrum->DeadTimeMs;
        estimatedMs = d->port(1)->deadTimeEstimatedMs;
    }
    const double cardDeadMs = static_cast<double>(card.deadUsTotal() - deadBefore) / 1000;
    EXPECT_GT(cardDeadMs, 300) << "the card's dead time (ms) in 3 s";
    // What the counter gave is the card's to a few per cent; what a starved
    // event loop read late is booked by estimate and may depart by its size.
    EXPECT_LT(estimatedMs, cardDeadMs) << "dead time booked by estimate (ms)";
    EXPECT_NEAR(static_cast<double>(driverDeadMs), cardDeadMs,
                0.05 * cardDeadMs + 20 + static_cast<double>(estimatedMs))
        << "the driver's dead time (ms) against the card's, " << estimatedMs << " ms estimated";
    d->shutdown();
    drv::portio::setDevice(nullptr);
}

} // namespace
