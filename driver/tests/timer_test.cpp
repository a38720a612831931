// The periodic timer in real time: the timer thread, and timer mode 1 on the
// event loop of a host that has one. Each wait ends at the first tick that
// served the port (some 25 ms); the bound only covers a loaded machine.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <thread>

#include "drvtest.h"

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
        Regs r;
        r.ax = word(9, 0);
        r.P = 1;
        r.bx = 1;
        d->swi(r.block());
        return d;
    }
};

TEST_F(TimerTest, TimerThreadServesThePorts)
{
    for (int mode : {2, 1}) { // mode 1 without an event loop uses the thread too
        auto d = start(mode);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (d->port(1)->Spectrum->RealTimeMs == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GT(d->port(1)->Spectrum->RealTimeMs, 0) << mode;
        d->shutdown();
    }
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
    EXPECT_EQ(d->port(1)->Spectrum->RealTimeMs, 0);
    QElapsedTimer t;
    t.start();
    while (d->port(1)->Spectrum->RealTimeMs == 0 && t.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GT(d->port(1)->Spectrum->RealTimeMs, 0);
    d->shutdown();
    const int64_t real = d->port(1)->Spectrum->RealTimeMs;
    t.restart();
    while (t.elapsed() < 40)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(d->port(1)->Spectrum->RealTimeMs, real); // stopped with the driver
}

} // namespace
