// Work handed to the main thread's event loop: it runs there, in the order it
// was handed over, and only while an application object lives. The values
// the functions touch are plain (no atomics, no lock of their own): the
// hand-over itself orders them, which the thread build checks.
#include "platform/threadwake.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace platform;

namespace {

char g_name[] = "threadwake_test";
char *g_argv[] = {g_name, nullptr};
int g_argc = 1;

// Runs the main thread's loop until done() holds, at most 10 s.
bool runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace

TEST(ThreadWake, FunctionsFromOtherThreadsRunOnTheMainThreadInTheirOrder)
{
    QCoreApplication app(g_argc, g_argv);
    const auto mainThread = std::this_thread::get_id();
    constexpr int kEach = 200;
    struct Seen {
        std::vector<int> values[2];
        int elsewhere = 0;
        bool refused = false;
    } seen;
    {
        std::vector<std::thread> workers;
        for (int w = 0; w < 2; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < kEach; ++i) {
                    // A value made on this thread and read on the main one.
                    auto value = std::make_unique<int>(i);
                    if (!runOnMainThread([&, w, v = std::shared_ptr<int>(std::move(value))] {
                            if (std::this_thread::get_id() != mainThread)
                                ++seen.elsewhere;
                            seen.values[w].push_back(*v);
                        }))
                        seen.refused = true; // read after the join
                }
            });
        for (std::thread &t : workers)
            t.join();
    }
    ASSERT_FALSE(seen.refused) << "a hand-over was refused while the application lived";
    ASSERT_TRUE(runUntil([&] {
        return seen.values[0].size() == size_t(kEach) && seen.values[1].size() == size_t(kEach);
    })) << "the functions handed over did not all run within 10 s (ran "
        << seen.values[0].size() << " and " << seen.values[1].size() << ")";
    EXPECT_EQ(seen.elsewhere, 0);
    for (const std::vector<int> &v : seen.values)
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(v[size_t(i)], i) << "out of order";
}

// Before an application object exists and after it has gone, nothing is
// kept; what still waited when it ended is destroyed without running, and a
// later application starts with an empty queue.
TEST(ThreadWake, NothingIsKeptWithoutAnApplication)
{
    auto token = std::make_shared<int>(0);
    EXPECT_FALSE(runOnMainThread([token] { ++*token; }));
    EXPECT_EQ(token.use_count(), 1);
    {
        QCoreApplication app(g_argc, g_argv);
        std::thread([&] { EXPECT_TRUE(runOnMainThread([token] { ++*token; })); }).join();
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1) << "a waiting function outlived its application";
    EXPECT_EQ(*token, 0);
    EXPECT_FALSE(runOnMainThread([token] { ++*token; }));

    QCoreApplication app(g_argc, g_argv);
    bool ran = false;
    ASSERT_TRUE(runOnMainThread([&] { ran = true; }));
    ASSERT_TRUE(runUntil([&] { return ran; })) << "a second application ran nothing within 10 s";
    EXPECT_EQ(*token, 0);
}

// A waker calls its function on the thread that made it, once per round of
// the loop however often it was woken before, and again when woken after.
TEST(ThreadWake, AWakerServesEachRoundOfWakeUpsOnItsThread)
{
    QCoreApplication app(g_argc, g_argv);
    const auto mainThread = std::this_thread::get_id();
    int calls = 0, elsewhere = 0;
    ThreadWaker waker([&] {
        ++calls;
        if (std::this_thread::get_id() != mainThread)
            ++elsewhere;
    });
    ASSERT_TRUE(waker.usable());
    for (int round = 1; round <= 2; ++round) {
        std::thread([&] {
            for (int i = 0; i < 50; ++i)
                waker.wake();
        }).join();
        ASSERT_TRUE(runUntil([&] { return calls >= round; }))
            << "round " << round << " of wake-ups was not served within 10 s";
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, round) << "fifty wake-ups before the loop came round";
    }
    EXPECT_EQ(elsewhere, 0);
}
