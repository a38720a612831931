// Loop tasks: the queue line of a start, starts by the cycle on the
// monotonic clock, no second start while a run goes on, deletion.
#include <gtest/gtest.h>

#include "interpreter/engine.h"
#include "interpreter/tests/kordeltest.h"
#include "platform/clock.h"

namespace {

using namespace kordel;
using kordeltest::logEvents;
using kordeltest::procedure;

class LoopTasks : public kordeltest::KordelTest {
protected:
    platform::ScopedFakeClock clock;
};

TEST_F(LoopTasks, AStartQueuesTheLineWithTheLoopPort)
{
    procedure("CHECK", {"Wait 100", "VARIABLES"});
    ASSERT_TRUE(addLoopTask("CHECK", 1, "", 10, clock->now()));
    EXPECT_EQ(loopInterval(), 5);
    // A line ahead in the queue is taken by the start's queue turn, so the
    // start's own line stays visible.
    appendCommandLine("NOTHING -p=1");
    loopTimerStep();
    EXPECT_EQ(queuedLines(), std::vector<std::string>{"CHECK -p=66 -l"});
    processCommandQueue();
    ASSERT_NE(outermostTask(66), nullptr);
    EXPECT_TRUE(outermostTask(66)->LoopTask);
    EXPECT_EQ(loopTasks().front().Repetitions, 1);
    EXPECT_FALSE(logEvents("Loop task added: CHECK Port=1 Cycle=10.0 Start=").empty());
}

TEST_F(LoopTasks, RunsByTheCycleAndNeverTwiceAtOnce)
{
    procedure("SHORT", {"Wait 0", "VARIABLES"});
    procedure("LONG", {"Wait 25", "VARIABLES"});
    ASSERT_TRUE(addLoopTask("SHORT", 2, "arg", 10, clock->now()));
    ASSERT_TRUE(addLoopTask("LONG", 3, "", 10, clock->now()));
    for (int i = 0; i < 5; ++i)
        loopTimerStep();
    EXPECT_EQ(loopTasks()[0].Repetitions, 1);
    EXPECT_EQ(loopTasks()[1].Repetitions, 1);
    EXPECT_EQ(outermostTask(67), nullptr) << "SHORT ran through";
    ASSERT_NE(outermostTask(68), nullptr) << "LONG still waits";

    // 12 s later: SHORT starts again; LONG is due but still running, and
    // after half a cycle of delay its start is given up for this cycle.
    clock->advanceMs(12000);
    loopTimerStep();
    EXPECT_EQ(loopTasks()[0].Repetitions, 2);
    EXPECT_EQ(loopTasks()[1].Repetitions, 1);
    clock->advanceMs(4000);
    loopTimerStep();
    EXPECT_EQ(loopTasks()[1].Repetitions, 1);
    // At 26 s LONG has ended; its next start (due at 20 s + one cycle) waits for 30 s.
    clock->advanceMs(10000);
    for (int i = 0; i < 3; ++i)
        loopTimerStep();
    EXPECT_EQ(outermostTask(68), nullptr);
    EXPECT_EQ(loopTasks()[1].Repetitions, 1);
    clock->advanceMs(4000);
    loopTimerStep();
    EXPECT_EQ(loopTasks()[1].Repetitions, 2);
}

TEST_F(LoopTasks, WallClockJumpsDoNotMoveTheSchedule)
{
    procedure("SHORT", {"Wait 0", "VARIABLES"});
    ASSERT_TRUE(addLoopTask("SHORT", 2, "", 60, clock->now() + 30.0 / 86400));
    clock->setNow(clock->now() + 1.0); // the wall clock jumps a day ahead
    loopTimerStep();
    EXPECT_EQ(loopTasks()[0].Repetitions, 0);
    clock->advanceMs(30000);
    loopTimerStep();
    EXPECT_EQ(loopTasks()[0].Repetitions, 1);
}

TEST_F(LoopTasks, AddRefusesDuplicatesAndPortsBeyondTheLoopRange)
{
    EXPECT_TRUE(addLoopTask("A", 1, "", 1, clock->now()));
    EXPECT_FALSE(addLoopTask("a", 1, "", 1, clock->now()));
    EXPECT_TRUE(addLoopTask("A", 2, "", 1, clock->now()));
    EXPECT_TRUE(addLoopTask("B", 33, "", 1, clock->now()));
    EXPECT_FALSE(addLoopTask("B", 34, "", 1, clock->now())) << "loop port 99 lies beyond 98";
    EXPECT_FALSE(addLoopTask("B", 0, "", 1, clock->now()));
    EXPECT_EQ(loopTasks().size(), 3u);
}

TEST_F(LoopTasks, CycleZeroStartsOnceAndDeletingEndsTheRunSilently)
{
    procedure("ONCE", {"Wait 100", "VARIABLES"});
    ASSERT_TRUE(addLoopTask("ONCE", 4, "", 0, clock->now()));
    loopTimerStep();
    ASSERT_NE(outermostTask(69), nullptr);
    clock->advanceMs(60000);
    loopTimerStep();
    EXPECT_EQ(loopTasks().front().Repetitions, 1);
    EXPECT_TRUE(deleteLoopTask("ONCE", 4));
    EXPECT_TRUE(loopTasks().empty());
    EXPECT_EQ(loopInterval(), 20);
    loopTimerStep();
    EXPECT_EQ(outermostTask(69), nullptr);
    EXPECT_TRUE(pendingErrorMessages().empty());
    EXPECT_FALSE(logEvents("Loop task deleted: ONCE Port=4 Cycle=0.0").empty());
}

TEST_F(LoopTasks, AFailedRunIsDeletedAndItsStopProcedureStillRuns)
{
    procedure("FAIL", {"Gotox", "VARIABLES"});
    procedure("STOPPER", {"Wait 100", "VARIABLES"});
    ASSERT_TRUE(addLoopTask("FAIL", 5, "-s=STOPPER", 10, clock->now()));
    loopTimerStep(); // started and stepped: error 5
    EXPECT_TRUE(loopTasks().empty());
    schedulerTick(); // the queue takes the stop procedure
    loopTimerStep();
    ASSERT_NE(outermostTask(70), nullptr);
    EXPECT_EQ(outermostTask(70)->BatchName, "STOPPER");
}

TEST_F(LoopTasks, TerminateAllLoopTasksIsCarriedOutByTheNextTurn)
{
    ASSERT_TRUE(addLoopTask("A", 1, "", 1, clock->now() + 1));
    requestDeleteAllLoopTasks();
    EXPECT_EQ(loopTasks().size(), 1u);
    loopTimerStep();
    EXPECT_TRUE(loopTasks().empty());
}

} // namespace

namespace {

// The loop timer thread asks for turns; the host's CallTimer runs them on its
// thread. A thread started before any task exists sleeps until one is added.
TEST(LoopThread, TurnsRunInCallTimer)
{
    for (const bool taskFirst : {true, false}) {
        kordel::resetForTests();
        kordeltest::procedure("THREADED", {"Wait 100", "VARIABLES"});
        if (taskFirst) {
            ASSERT_TRUE(kordel::addLoopTask("THREADED", 6, "", 60, platform::clock().now()));
        }
        kordel::startLoopThread();
        if (!taskFirst) {
            kordel::callTimer();
            ASSERT_TRUE(kordel::addLoopTask("THREADED", 6, "", 60, platform::clock().now()));
        }
        bool started = false;
        for (int i = 0; i < 400 && !started; ++i) { // at most 2 s
            kordel::callTimer();
            started = kordel::outermostTask(71) != nullptr;
            platform::clock().sleepMs(5);
        }
        kordel::stopLoopThread();
        EXPECT_TRUE(started) << (taskFirst ? "task, then thread" : "thread, then task");
        kordel::resetForTests();
    }
}

} // namespace
