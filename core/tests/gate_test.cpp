// The gate against a recording fake driver and fake network libraries: the
// port mapping, the network routes, the no-driver answers and the retry on a
// busy driver on the fake clock.
#include "core/gate.h"
#include "core/log.h"
#include "core/records.h"
#include "core/startup.h"
#include "fake_driver.h"
#include "platform/bus.h"
#include "platform/clock.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

#include "include/Qumaint32.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoModules);

struct Call {
    int64_t p, s, ax, bx, cx, dx;
};

struct FakeDriver {
    std::vector<Call> calls;
    int busyAnswers = 0; // how many calls answer AX = -1 (-1: always)
    int64_t answerCx = 0;
    int64_t answerBx = 0;
};
FakeDriver g_drv;

int32_t fakeSwi(int64_t *, int64_t *p, int64_t *s, void *, void *, int64_t *dx, int64_t *cx,
                int64_t *bx, int64_t *ax, int64_t *, int64_t *, uint8_t *)
{
    g_drv.calls.push_back({*p, *s, *ax, *bx, *cx, *dx});
    if (g_drv.busyAnswers != 0) {
        if (g_drv.busyAnswers > 0)
            --g_drv.busyAnswers;
        *ax = -1;
        return 0;
    }
    *cx = g_drv.answerCx;
    if (g_drv.answerBx)
        *bx = g_drv.answerBx;
    return 0;
}

std::vector<Call> g_net;
int32_t fakeNet(int64_t *p, int64_t *s, int64_t *dx, int64_t *cx, int64_t *bx, int64_t *ax,
                uint8_t *)
{
    g_net.push_back({*p, *s, *ax, *bx, *cx, *dx});
    *cx = 4242;
    return 0;
}

class Gate : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_drv = {};
        g_net.clear();
        previous = core::setSwiEntry(&fakeSwi);
        for (int i = 0; i <= core::kMaxPort; ++i) {
            core::TPortRecord *r = core::portRecord(i);
            r->PhysicalPort = i <= 1 ? i : -1;
            r->IsNetworkPort = 0;
            r->OrbaltInstrument[0] = 0;
        }
    }
    void TearDown() override
    {
        core::setSwiEntry(previous);
        core::netDeviceLibrary() = {};
        core::tcpServerLibrary() = {};
        core::orbaltLibrary() = {};
    }
    static Call send(int64_t ax, int64_t p, int64_t s)
    {
        int64_t bx = 0, cx = 0, dx = 0, id = 0;
        core::GenInt(ax, bx, cx, dx, s, p, nullptr, id, nullptr, 32);
        return {p, s, ax, bx, cx, dx};
    }
    core::SwiEntry previous = nullptr;
};

TEST_F(Gate, PortMappingRoutes)
{
    core::portRecord(5)->PhysicalPort = 3;
    core::portRecord(6)->PhysicalPort = 2;
    struct Case {
        const char *what;
        int64_t ax, p, s;
        bool reachesDriver;
        int64_t driverP = 0, driverS = 0;
    } cases[] = {
        {.what = "P=0 S=5 -> device 3",
         .ax = 10,
         .p = 0,
         .s = 5,
         .reachesDriver = true,
         .driverP = 3,
         .driverS = 3},
        {.what = "P=5 -> device 3, S follows",
         .ax = 10,
         .p = 5,
         .s = 9,
         .reachesDriver = true,
         .driverP = 3,
         .driverS = 3},
        {.what = "function 60.2 keeps S",
         .ax = 572,
         .p = 6,
         .s = 11,
         .reachesDriver = true,
         .driverP = 2,
         .driverS = 11},
        {.what = "function 60.13 keeps S",
         .ax = 3388,
         .p = 6,
         .s = 12,
         .reachesDriver = true,
         .driverP = 2,
         .driverS = 12},
        {.what = "no device: -1",
         .ax = 10,
         .p = 7,
         .s = 0,
         .reachesDriver = true,
         .driverP = -1,
         .driverS = -1},
        {.what = "P=0, S without device: own spectrum",
         .ax = 10,
         .p = 0,
         .s = 8,
         .reachesDriver = true,
         .driverP = 0,
         .driverS = 8},
        {.what = "P=S=0: no-driver entry", .ax = 0, .p = 0, .s = 0, .reachesDriver = false},
        {.what = "P=S=0, AX=100 still to the driver",
         .ax = 100,
         .p = 0,
         .s = 0,
         .reachesDriver = true,
         .driverP = 0,
         .driverS = 0},
        {.what = "port outside the table",
         .ax = 10,
         .p = 200,
         .s = 0,
         .reachesDriver = true,
         .driverP = -1,
         .driverS = -1},
    };
    for (const Case &c : cases) {
        g_drv.calls.clear();
        send(c.ax, c.p, c.s);
        ASSERT_EQ(g_drv.calls.size(), c.reachesDriver ? 1u : 0u) << c.what;
        if (c.reachesDriver) {
            EXPECT_EQ(g_drv.calls[0].p, c.driverP) << c.what;
            EXPECT_EQ(g_drv.calls[0].s, c.driverS) << c.what;
            EXPECT_EQ(g_drv.calls[0].ax, c.ax) << c.what;
        }
    }
}

TEST_F(Gate, PortZeroWithDeviceReachesDriver)
{
    EXPECT_EQ(send(0, 0, 0).s, 1); // answered by the no-driver entry with S := 1
    EXPECT_TRUE(g_drv.calls.empty());
    core::portRecord(0)->PhysicalPort = 2;
    send(0, 0, 0);
    core::portRecord(0)->PhysicalPort = 0;
    ASSERT_EQ(g_drv.calls.size(), 1u);
    EXPECT_EQ(g_drv.calls[0].p, 2);
    EXPECT_EQ(g_drv.calls[0].s, 2);
}

TEST_F(Gate, DriverVersionAsksTheDriver)
{
    g_drv.answerBx = 312;
    char text[32];
    GetQUMADriverVersion(text);
    EXPECT_STREQ(text, "3.12");
    ASSERT_EQ(g_drv.calls.size(), 1u);
    EXPECT_EQ(g_drv.calls[0].ax, 0);
    EXPECT_EQ(g_drv.calls[0].p, 0);
    EXPECT_EQ(g_drv.calls[0].s, 0);
}

TEST_F(Gate, NetworkDeviceLibraryRoute)
{
    core::TPortRecord *r = core::portRecord(4);
    r->IsNetworkPort = 1;
    r->NetIndex = 2;
    core::NetDeviceLibrary &lib = core::netDeviceLibrary();
    lib.bound = true;
    lib.SWINet = &fakeNet;
    const int64_t countBefore = core::networkCommandCount();
    const Call c = send(39, 4, 0);
    ASSERT_EQ(g_net.size(), 1u);
    EXPECT_EQ(g_net[0].p, 4);
    EXPECT_EQ(g_net[0].s, 2); // NetIndex replaces the spectrum number
    EXPECT_EQ(c.cx, 4242);
    EXPECT_TRUE(g_drv.calls.empty());
    EXPECT_EQ(core::networkCommandCount(), countBefore + 1);

    // After a close request nothing is sent.
    core::setCloseRequested(true);
    send(39, 4, 0);
    core::setCloseRequested(false);
    EXPECT_EQ(g_net.size(), 1u);
}

TEST_F(Gate, TcpServerLibraryAnswersFromRecord)
{
    core::TPortRecord *r = core::portRecord(3);
    r->IsNetworkPort = 1;
    r->PhysicalPort = 3;
    r->CachedRealTime = 123456789;
    r->CachedIntegral[0] = 11;
    r->CachedIntegral[1] = 22;
    core::tcpServerLibrary().bound = true; // no SWITCP entry: nothing may be sent

    EXPECT_EQ(send(39, 3, 0).cx, 123456789);
    const Call integral = send(302, 3, 0);
    EXPECT_EQ(integral.cx, 11);
    EXPECT_EQ(integral.dx, 22);
    EXPECT_EQ(send(2876, 3, 0).cx, 1);
    EXPECT_TRUE(g_drv.calls.empty());

    // Channel reads go to the local driver.
    send(26, 3, 0);
    ASSERT_EQ(g_drv.calls.size(), 1u);
    EXPECT_EQ(g_drv.calls[0].p, 3);
}

TEST_F(Gate, BusyDriverGivesUpAtDeadline)
{
    platform::ScopedFakeClock clock;
    (*clock).setNow(45000.5); // 15.03.2023 12:00
    struct Case {
        int64_t ax;
        int64_t limitMs;
    } cases[] = {{269, 60000}, {10, 5000}, {26, 5000}};
    for (const Case &c : cases) {
        g_drv = {};
        g_drv.busyAnswers = -1;
        const int64_t start = (*clock).monotonicMs();
        const Call answer = send(c.ax, 1, 0);
        const int64_t waited = (*clock).monotonicMs() - start;
        EXPECT_EQ(answer.ax, -1) << c.ax;
        EXPECT_GE(waited, c.limitMs) << c.ax;
        EXPECT_LT(waited, c.limitMs + 100) << c.ax;
        EXPECT_GT(g_drv.calls.size(), 10u);
    }
    std::ifstream log(core::logFileName(45000.5), std::ios::binary);
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("15.03.2023 12:0"), std::string::npos);
    EXPECT_NE(text.str().find(" Subject:DLL Event:SWI failed AX=269\r\n"), std::string::npos);
    EXPECT_NE(text.str().find(" Subject:DLL Event:SWI failed AX=10\r\n"), std::string::npos);

    // A driver busy for a few turns is asked again until it answers.
    g_drv = {};
    g_drv.busyAnswers = 3;
    g_drv.answerCx = 77;
    EXPECT_EQ(core::GenIntGetValue(10, 0, 1), 77);
    EXPECT_EQ(g_drv.calls.size(), 4u);

    g_drv = {};
    g_drv.busyAnswers = -1;
    EXPECT_EQ(core::GenIntGetValue(10, 0, 1), 0);
    EXPECT_EQ(core::GenIntGetValueOr1(10, 0, 1), 1);
}

// The setup and configuration windows are told of changes over the bus.
TEST(WindowNotifications, ReachTheirTargets)
{
    std::vector<uint32_t> setup;
    const platform::TargetId setupTarget =
        platform::bus().registerTarget("TSetup", "Hardware setup", [&](const platform::Message &m) {
            setup.push_back(m.msg);
            return int64_t(5);
        });
    const platform::TargetId configTarget = platform::bus().registerTarget(
        "TShowConfigForm", "Configuration",
        [&](const platform::Message &m) { return m.msg == 0xF03E ? int64_t(42) : int64_t(0); });
    if (!setupTarget || !configTarget)
        GTEST_SKIP() << "message bus not available";
    core::NotifySetupWindow();
    EXPECT_EQ(setup, (std::vector<uint32_t>{0xF039}));
    EXPECT_EQ(core::NotifyConfigWindow(), 42);
    platform::bus().unregisterTarget(configTarget);
    EXPECT_EQ(core::NotifyConfigWindow(), 0); // no window: nothing sent
    platform::bus().unregisterTarget(setupTarget);
}

TEST(NoDriver, Answers)
{
    auto call = [](int64_t ax, int64_t p, int64_t s, int64_t bx) {
        int64_t scratch = 0, cx = -5, dx = -5, frame = 0, id = 0;
        uint8_t size = 32;
        core::NoDriverSwi(&scratch, &p, &s, nullptr, nullptr, &dx, &cx, &bx, &ax, &frame, &id,
                          &size);
        return Call{p, s, ax, bx, cx, dx};
    };
    core::noDriverBuffer(0)[100] = 31;
    core::noDriverBuffer(0)[65535] = 32;
    core::spectrumRecord(4)->RealTime = 2.5;
    EXPECT_EQ(call(26, 0, 1, 100).cx, 31);
    EXPECT_EQ(call(26, 0, 1, 65535).cx, 32);
    EXPECT_EQ(call(26, 0, 1, 65536).cx, 0); // outside the buffer
    EXPECT_EQ(call(26, 0, 1, -1).cx, 0);
    EXPECT_EQ(call(39, 4, 0, 0).cx, 2500000); // S := P
    EXPECT_EQ(call(39, 0, 99, 0).cx, 0);      // spectrum outside the table
    EXPECT_EQ(call(36, 1, 1, 0).cx, 85);
    EXPECT_EQ(call(263, 1, 1, 0).cx, reinterpret_cast<intptr_t>(core::noDriverBuffer(0)));
    EXPECT_EQ(call(519, 1, 1, 0).cx, reinterpret_cast<intptr_t>(core::noDriverBuffer(1)));
    call(27, 0, 6, 1024);
    EXPECT_EQ(call(28, 0, 6, 0).cx, 1024);
    const Call other = call(999, 1, 1, 7);
    EXPECT_EQ(other.ax, 999); // AX is never changed
    EXPECT_EQ(other.bx, 0);
    EXPECT_EQ(other.cx, 0);
}

TEST(NoDriver, DriverVersionWithoutDriver)
{
    char text[32];
    std::memset(text, 'x', sizeof text);
    GetQUMADriverVersion(text);
    EXPECT_STREQ(text, "0.00");
}

} // namespace
