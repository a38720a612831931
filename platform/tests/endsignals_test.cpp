// The signals that end a program reach its event loop: the function runs
// there with the signal's number, not inside the signal handler, also for
// signals that came while no loop ran; once its context is gone a signal
// is dropped and the process lives on.
#include "platform/endsignals.h"

#include "testsupport/pump.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>
#include <vector>

namespace endsignals_test {

char g_name[] = "endsignals_test";
char *g_argv[] = {g_name, nullptr};
int g_argc = 1;

// The default actions come back, so that the test binary ends on a signal as
// any process does.
struct DefaultActionsAfterwards {
    ~DefaultActionsAfterwards()
    {
        for (const int s : {SIGTERM, SIGINT, SIGHUP})
            std::signal(s, SIG_DFL);
    }
};

TEST(EndSignals, ReachTheEventLoopWithTheirNumbers)
{
    QCoreApplication app(g_argc, g_argv);
    DefaultActionsAfterwards restore;
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> seen;
    bool elsewhere = false;
    auto context = std::make_unique<QObject>();
    ASSERT_TRUE(platform::watchEndSignals(context.get(), [&](int signal) {
        seen.push_back(signal);
        elsewhere = elsewhere || std::this_thread::get_id() != mainThread;
    }));
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        seen.clear();
        ASSERT_EQ(std::raise(signal), 0);
        // Nothing runs inside the handler.
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(quma::test::pumpUntil([&] { return !seen.empty(); }, 10000))
            << "the signal did not reach the event loop";
        EXPECT_EQ(seen, std::vector<int>{signal});
    }
    EXPECT_FALSE(elsewhere);

    // Signals that came while no loop ran arrive in their order.
    seen.clear();
    ASSERT_EQ(std::raise(SIGHUP), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(quma::test::pumpUntil([&] { return seen.size() == 2; }, 10000))
        << "the two signals did not arrive";
    EXPECT_EQ(seen, (std::vector<int>{SIGHUP, SIGTERM}));

    // A later call replaces the function.
    std::vector<int> replaced;
    ASSERT_TRUE(platform::watchEndSignals(context.get(), [&](int s) { replaced.push_back(s); }));
    seen.clear();
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_TRUE(quma::test::pumpUntil([&] { return !replaced.empty(); }, 10000))
        << "the replacing function was not called";
    EXPECT_TRUE(seen.empty());

    // The context gone, a signal is dropped: the process is still here.
    context.reset();
    ASSERT_EQ(std::raise(SIGTERM), 0);
    quma::test::pumpUntil([] { return false; }, 200);
    EXPECT_EQ(replaced, std::vector<int>{SIGINT});
}

} // namespace endsignals_test
