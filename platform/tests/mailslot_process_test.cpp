// A mailslot written by another process.
#include "bus_peer.h"

#include "platform/mailslot.h"
#include "testsupport/children.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace bustest;

TEST(MailslotProcess, MessagesFromAnotherProcessArriveInOrder)
{
    quma::test::ChildProcesses children;
    // The reader only polls its slot: messages arrive without pumping.
    auto slot = Mailslot::create("\\\\.\\mailslot\\ScriptEditorInput");
    ASSERT_TRUE(slot);
    const int pid = startPeer({"mailslot", "\\\\.\\MAILSLOT\\ScriptEditorInput",
                               "EXECUTEJSCRIPT x=1", "GETOBJECTPROPERTIES Spectrum", "CLOSE"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(platform::waitProcess(pid, 20000), std::optional<int>(0));
    EXPECT_EQ(slot->readText(5000), std::optional<std::string>("EXECUTEJSCRIPT x=1"));
    EXPECT_EQ(slot->readText(5000), std::optional<std::string>("GETOBJECTPROPERTIES Spectrum"));
    EXPECT_EQ(slot->readText(5000), std::optional<std::string>("CLOSE"));
    EXPECT_EQ(slot->count(), 0u);

    // Without a reader, the other process's write fails.
    slot.reset();
    const int second = startPeer({"mailslot", "\\\\.\\mailslot\\ScriptEditorInput", "lost"});
    ASSERT_GT(second, 0);
    EXPECT_EQ(platform::waitProcess(second, 20000), std::optional<int>(2));
}
