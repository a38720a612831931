// The debug-trace sender within one process: who is a viewer, what text it
// gets, and that a call never waits for the viewer.
#include "platform/trace.h"

#include "base/guard.h"
#include "platform/bus.h"
#include "testsupport/waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace platform;

namespace {

// A viewer target that keeps every trace it is given.
struct Viewer {
    std::vector<std::string> traces;
    std::vector<uint32_t> numbers;
    std::vector<int64_t> params;
    TargetId id;
    explicit Viewer(const std::string &title = kDebugViewerTitle)
        : id(bus().registerTarget("TDebugViewer", title,
                                  Handler([this](const Message &m) -> int64_t {
                                      traces.push_back(m.text);
                                      numbers.push_back(m.msg);
                                      params.push_back(m.wParam);
                                      params.push_back(m.lParam);
                                      return 0;
                                  })))
    {
    }
    ~Viewer() { bus().unregisterTarget(id); }
};

void pump()
{
    while (bus().processMessages(0) > 0) {
    }
}

} // namespace

TEST(Trace, WithoutViewerNothingHappens)
{
    Viewer almost1("debug window app");
    Viewer almost2("Debug Window App2");
    SendDebugMessage("nobody listens");
    SendDebugMessage(nullptr);
    pump();
    EXPECT_TRUE(almost1.traces.empty());
    EXPECT_TRUE(almost2.traces.empty());
}

TEST(Trace, ViewerGetsTextsInOrderWithTheRegisteredMessage)
{
    Viewer viewer;
    ASSERT_NE(viewer.id, 0);
    const std::string longText(300, 'x');
    SendDebugMessage("Error in Matrix");
    SendDebugMessage("");
    SendDebugMessage(nullptr);
    SendDebugMessage(std::string("A[3][3]=0"));
    SendDebugMessage(longText);
    pump();
    EXPECT_EQ(viewer.traces, (std::vector<std::string>{"Error in Matrix", " ", " ", "A[3][3]=0",
                                                       std::string(255, 'x')}));
    const uint32_t number = bus().registerWindowMessage("debug_msg");
    EXPECT_EQ(debugMessageNumber(), number);
    for (uint32_t n : viewer.numbers)
        EXPECT_EQ(n, number);
    for (int64_t p : viewer.params)
        EXPECT_EQ(p, 0);
}

TEST(Trace, OfTwoViewersTheLastEnumeratedGetsIt)
{
    Viewer first;
    Viewer second;
    SendDebugMessage("which one");
    pump();
    EXPECT_TRUE(first.traces.empty());
    EXPECT_EQ(second.traces, std::vector<std::string>{"which one"});
}

// The export guard of every library traces the exception behind a failure
// answer: the platform installs the trace as its reporter when it is loaded.
static int32_t GetFaultyValue()
{
    return base::guarded<int32_t>(0, []() -> int32_t { throw std::out_of_range("vector::at"); });
}

TEST(Trace, AnExceptionCaughtAtAnExportReachesTheViewer)
{
    Viewer viewer;
    EXPECT_EQ(GetFaultyValue(), 0);
    pump();
    EXPECT_EQ(viewer.traces, std::vector<std::string>{"Exception in GetFaultyValue: vector::at"});
}

// A viewer whose thread never handles its messages does not hold the caller.
TEST(Trace, NeverWaitsForTheViewer)
{
    std::atomic<bool> registered{false}, release{false};
    std::atomic<int> got{0};
    std::thread viewerThread([&] {
        const TargetId id =
            bus().registerTarget("TDebugViewer", kDebugViewerTitle,
                                 Handler([&](const Message &) -> int64_t { return ++got; }));
        registered = true;
        EXPECT_TRUE(quma::test::waitUntil([&] { return release.load(); }))
            << "the test's release of the viewer";
        bus().processMessages(0);
        bus().unregisterTarget(id);
    });
    EXPECT_TRUE(quma::test::waitUntil([&] { return registered.load(); }))
        << "the viewer thread's target";
    // Posted, not sent: the 50 messages take no time of the viewer's (the
    // bound is a margin a loaded machine keeps; a send would wait for the
    // viewer's release, which comes only after them).
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i)
        SendDebugMessage("busy viewer");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(got.load(), 0);
    release = true;
    viewerThread.join();
    EXPECT_EQ(got.load(), 50);
}
