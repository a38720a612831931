// Traces sent by another process reach the viewer in order.
#include "bus_peer.h"

#include "platform/trace.h"
#include "testsupport/children.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace bustest;

TEST(TraceProcess, TracesOfAnotherProcessArriveInOrder)
{
    quma::test::ChildProcesses children;
    std::vector<std::string> traces;
    const uint32_t number = debugMessageNumber();
    const TargetId viewer = bus().registerTarget("TDebugViewer", kDebugViewerTitle,
                                                 Handler([&](const Message &m) -> int64_t {
                                                     if (m.msg == number)
                                                         traces.push_back(m.text);
                                                     return 0;
                                                 }));
    ASSERT_NE(viewer, 0);
    const int pid = startPeer({"trace", "Initialize", "", "SetHV", "Cardtype=E"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitPeer(pid), std::optional<int>(0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (traces.size() < 4 && std::chrono::steady_clock::now() < deadline)
        bus().processMessages(20);
    EXPECT_EQ(traces, (std::vector<std::string>{"Initialize", " ", "SetHV", "Cardtype=E"}));
    bus().unregisterTarget(viewer);

    // With the viewer gone, the other process's traces go nowhere and it ends at once.
    const int quiet = startPeer({"trace", "lost"});
    ASSERT_GT(quiet, 0);
    EXPECT_EQ(waitPeer(quiet), std::optional<int>(0));
    bus().processMessages(0);
    EXPECT_EQ(traces.size(), 4u);
}
