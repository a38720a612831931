// The command entry: selection, refusals, the tick exclusion and the
// not-supported box.
#include <atomic>
#include <thread>

#include "drvtest.h"

#include "driver/family.h"
#include "testsupport/waits.h"

using namespace drvtest;

namespace {

class SwiTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        startDriver("P=1,M\r\nP=2,U\r\nP=3,M\r\nP=4,U\r\nT=4\r\n");
    }
    // Port number and spectrum number a command works on (function 6.0 and 4).
    std::pair<int64_t, int64_t> selected(int64_t P, int64_t S)
    {
        return {call(word(6, 0), P, S).cx, call(word(4, 0), P, S).cx};
    }
};

TEST_F(SwiTest, PortAndSpectrumSelection)
{
    struct Case {
        int64_t P, S;
        int64_t port, spec;
    };
    const Case cases[] = {
        {.P = 3, .S = 0, .port = 3, .spec = 3}, // the port's own spectrum
        {.P = 0, .S = 2, .port = 2, .spec = 2}, // the spectrum's owner
        {.P = 2, .S = 5, .port = 2, .spec = 5},
        {.P = 5, .S = 0, .port = 1, .spec = 1}, // above the port count: wraps
        {.P = 6, .S = 0, .port = 2, .spec = 2},
        {.P = 0, .S = 0, .port = 0, .spec = 0},   // the spare port and spectrum
        {.P = 0, .S = 40, .port = 0, .spec = 40}, // spectrum without owner
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "P=" << c.P << " S=" << c.S);
        EXPECT_EQ(selected(c.P, c.S), std::make_pair(c.port, c.spec));
    }
    // The port count is the real one whatever is selected.
    EXPECT_EQ(call(word(2, 0), 0, 0).bx, 4);
    EXPECT_EQ(call(word(1, 0), 0, 0).bx, 64);
}

TEST_F(SwiTest, NumbersOutsidePortsAndSpectraAreRefused)
{
    for (auto [P, S] : {std::pair<int64_t, int64_t>{-1, 0},
                        {0, -1},
                        {-1, -1},
                        {65, 0},
                        {0, 65},
                        {int64_t{1} << 40, 0}}) {
        SCOPED_TRACE(testing::Message() << "P=" << P << " S=" << S);
        Regs r = call(word(39, 1), P, S, 5000000); // would set a real time
        EXPECT_EQ(r.ax, word(39, 1));
        r = call(word(6, 0), P, S);
        EXPECT_EQ(r.cx, 0);
        EXPECT_EQ(r.dx, 0);
    }
    for (int n = 1; n <= driver->specCount(); ++n)
        EXPECT_EQ(driver->spectrum(n)->RealTimeMs, 0);
}

TEST_F(SwiTest, SelectionLockOverridesPAndS)
{
    Regs r = call(word(3, 0), 1, 0, 6); // 0-based position 6: spectrum 7
    EXPECT_EQ(r.cx, 7);                 // this command already works on it
    EXPECT_EQ(selected(2, 3), std::make_pair(int64_t{0}, int64_t{7}));
    EXPECT_EQ(call(word(3, 0), 1, 0, 64).cx, 1); // the spectrum count wraps to the first
    EXPECT_EQ(selected(4, 0), std::make_pair(int64_t{1}, int64_t{1}));
    call(word(3, 1), 0, 0);
    EXPECT_EQ(selected(4, 0), std::make_pair(int64_t{4}, int64_t{4}));
    // 5.x locks on a port by 0-based position; positions outside are refused.
    EXPECT_EQ(call(word(5, 0), 1, 0, 2).cx, 3);
    EXPECT_EQ(selected(1, 0).first, 3);
    call(word(3, 1), 0, 0);
    EXPECT_EQ(call(word(5, 0), 1, 0, 4).cx, 1); // refused: the command stays on port 1
    EXPECT_FALSE(driver->selectionLocked);
}

TEST_F(SwiTest, NotSupportedFunctionShowsItsBoxAndKeepsTheRegisters)
{
    Regs r = call(word(17, 4), 2, 0, 11, 22, 33);
    EXPECT_EQ(r.ax, word(17, 4));
    EXPECT_EQ(r.bx, 11);
    EXPECT_EQ(r.cx, 22);
    EXPECT_EQ(r.dx, 33);
    auto log = platform::headlessUi().log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("qumadrv32wdm"), std::string::npos);
    EXPECT_NE(log[0].find("Function 17.4 was called, p=2, s=2"), std::string::npos) << log[0];
}

TEST_F(SwiTest, UnlistedFunctionsChangeNothing)
{
    for (int64_t ax : {word(52, 0), word(121, 0), word(2, 0) + 0x7fff0000}) {
        Regs r = call(ax, 1, 0, 7, 8, 9);
        EXPECT_EQ(r.bx, ax == word(2, 0) + 0x7fff0000 ? 4 : 7) << ax; // higher AX bits are ignored
        EXPECT_EQ(r.ax, ax);
        EXPECT_EQ(r.cx, 8);
        EXPECT_EQ(r.dx, 9);
    }
}

TEST_F(SwiTest, CommandWhileTheTickHoldsTheLockAnswersBusy)
{
    std::atomic<bool> held{false}, release{false};
    std::thread tick([&] {
        std::lock_guard<std::recursive_timed_mutex> lock(driver->callLock);
        held = true;
        EXPECT_TRUE(quma::test::waitUntil([&] { return release.load(); }))
            << "the test's release of the tick's lock";
    });
    EXPECT_TRUE(quma::test::waitUntil([&] { return held.load(); }))
        << "the tick thread holding the lock";
    Regs r = call(word(39, 1), 1, 0, 5000000, 77);
    release = true;
    tick.join();
    EXPECT_EQ(r.ax, -1);
    EXPECT_EQ(r.cx, 77);
    EXPECT_EQ(driver->port(1)->Spectrum->RealTimeMs, 0);
    EXPECT_EQ(call(word(39, 1), 1, 0, 5000000).ax, word(39, 1));
    EXPECT_EQ(driver->port(1)->Spectrum->RealTimeMs, 5000);
}

TEST_F(SwiTest, TickDuringACommandDoesNotAdvanceTheCursor)
{
    drv::DrvPortRecord *before = driver->tickCursor();
    {
        std::lock_guard<std::recursive_timed_mutex> lock(driver->callLock);
        std::thread([&] { driver->serveNextPort(); }).join();
    }
    EXPECT_EQ(driver->tickCursor(), before);
    driver->serveNextPort();
    EXPECT_EQ(driver->tickCursor(), before->Next);
}

TEST_F(SwiTest, NestedCommandKeepsTheOuterSelection)
{
    // A command made from inside another one on the same thread (a dialog's
    // message loop) runs, and the outer command goes on with its own port.
    struct Nesting : platform::HeadlessUi {
        std::function<void()> inner;
        int messageBox(const std::string &text, const std::string &caption, uint32_t flags) override
        {
            inner();
            return HeadlessUi::messageBox(text, caption, flags);
        }
    } ui;
    Regs innerResult;
    ui.inner = [&] { innerResult = call(word(6, 0), 3, 0); };
    platform::installUi(&ui);
    call(word(17, 0), 2, 0);
    platform::installUi(nullptr);
    EXPECT_EQ(innerResult.cx, 3);
    EXPECT_EQ(innerResult.ax, word(6, 0));
    EXPECT_NE(ui.log()[0].find("p=2, s=2"), std::string::npos);
    EXPECT_EQ(driver->nestingCount, 0);
}

TEST_F(SwiTest, TickOnTheCallersThreadDuringADialogServesNothing)
{
    // Timer mode 1 ticks on the host's thread, which also runs the modal
    // loop of a message box that a command shows.
    struct TickingUi : platform::HeadlessUi {
        drv::Driver *driver = nullptr;
        drv::DrvPortRecord *cursorSeen = nullptr;
        int messageBox(const std::string &text, const std::string &caption, uint32_t flags) override
        {
            driver->serveNextPort();
            cursorSeen = driver->tickCursor();
            return HeadlessUi::messageBox(text, caption, flags);
        }
    } ui;
    ui.driver = driver.get();
    drv::DrvPortRecord *before = driver->tickCursor();
    platform::installUi(&ui);
    call(word(18, 0), 1, 0);
    platform::installUi(nullptr);
    EXPECT_EQ(ui.cursorSeen, before);
    EXPECT_FALSE(driver->commandInProgress);
}

TEST_F(SwiTest, NullRegisterSlotsAreNotWrittenThrough)
{
    int64_t ax = word(6, 0), P = 1, S = 0;
    drv::SwiRegs regs{nullptr, &P,      &S,  nullptr, nullptr, nullptr,
                      nullptr, nullptr, &ax, nullptr, nullptr, nullptr};
    driver->swi(regs);
    EXPECT_EQ(ax, word(6, 0));
}

TEST_F(SwiTest, DriverNotReadyChangesNothing)
{
    driver->shutdown();
    Regs r = call(word(2, 0), 1, 0);
    EXPECT_EQ(r.ax, word(2, 0));
    EXPECT_EQ(r.bx, 0);
}

} // namespace
