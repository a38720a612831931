// Mailslots within one process: names, order, sizes and waiting reads.
#include "platform/mailslot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {
const std::string kInput = "\\\\.\\mailslot\\ScriptEditorInput";
}

TEST(Mailslot, MessagesArriveWholeAndInOrder)
{
    auto slot = Mailslot::create(kInput);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->count(), 0u);
    EXPECT_EQ(slot->nextSize(), std::nullopt);
    EXPECT_EQ(slot->read(), std::nullopt);

    // The name is compared without regard to case.
    EXPECT_TRUE(Mailslot::exists("\\\\.\\MAILSLOT\\scripteditorinput"));
    EXPECT_TRUE(Mailslot::write(kInput, std::string_view("EXECUTEVBSCRIPT msgbox 1")));
    EXPECT_TRUE(Mailslot::write("\\\\.\\mailslot\\SCRIPTEDITORINPUT", std::string_view("CLOSE")));
    const uint8_t raw[] = {0, 1, 2, 0};
    EXPECT_TRUE(Mailslot::write(kInput, std::span<const uint8_t>(raw)));
    EXPECT_TRUE(Mailslot::write(kInput, std::string_view("")));

    EXPECT_EQ(slot->count(), 4u);
    EXPECT_EQ(slot->nextSize(), std::optional<size_t>(24));
    EXPECT_EQ(slot->readText(), std::optional<std::string>("EXECUTEVBSCRIPT msgbox 1"));
    EXPECT_EQ(slot->readText(), std::optional<std::string>("CLOSE"));
    EXPECT_EQ(slot->read(), (std::optional<std::vector<uint8_t>>({0, 1, 2, 0})));
    EXPECT_EQ(slot->nextSize(), std::optional<size_t>(0));
    EXPECT_EQ(slot->readText(), std::optional<std::string>(""));
    EXPECT_EQ(slot->count(), 0u);
}

TEST(Mailslot, NamesAreUniqueAndWritesNeedAReader)
{
    EXPECT_FALSE(Mailslot::exists("\\\\.\\mailslot\\ScriptEditorOutput"));
    EXPECT_FALSE(
        Mailslot::write("\\\\.\\mailslot\\ScriptEditorOutput", std::string_view("OBJECTITEMS=")));
    {
        auto slot = Mailslot::create("\\\\.\\mailslot\\ScriptEditorOutput");
        ASSERT_TRUE(slot);
        EXPECT_EQ(Mailslot::create("\\\\.\\mailslot\\scripteditoroutput"), nullptr);
    }
    // Gone with its owner; the name is free again.
    EXPECT_FALSE(Mailslot::exists("\\\\.\\mailslot\\ScriptEditorOutput"));
    EXPECT_TRUE(Mailslot::create("\\\\.\\mailslot\\ScriptEditorOutput"));
    EXPECT_EQ(Mailslot::create(""), nullptr);
}

TEST(Mailslot, MessagesAboveTheLimitAreRefused)
{
    auto slot = Mailslot::create("\\\\.\\mailslot\\Limited", 4);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(Mailslot::write("\\\\.\\mailslot\\Limited", std::string_view("1234")));
    EXPECT_FALSE(Mailslot::write("\\\\.\\mailslot\\Limited", std::string_view("12345")));
    EXPECT_EQ(slot->count(), 1u);
}

TEST(Mailslot, ReadWaitsUpToItsTimeOut)
{
    auto slot = Mailslot::create("\\\\.\\mailslot\\Waiting");
    ASSERT_TRUE(slot);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(slot->read(30), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    std::thread writer([] {
        std::this_thread::sleep_for(10ms);
        Mailslot::write("\\\\.\\mailslot\\Waiting", std::string_view("late"));
    });
    EXPECT_EQ(slot->readText(5000), std::optional<std::string>("late"));
    writer.join();
}

// A broadcast reaches windows only: whatever number it carries, it puts
// nothing into a mailslot.
TEST(Mailslot, BroadcastsDoNotReachMailslots)
{
    auto slot = Mailslot::create("\\\\.\\mailslot\\Quiet");
    ASSERT_TRUE(slot);
    for (uint32_t msg : {0u, 1u, 0x400u}) {
        Message m;
        m.msg = msg;
        m.bytes = {1, 2};
        bus().broadcast(m);
        bus().broadcastSend(m, 100);
    }
    EXPECT_EQ(slot->count(), 0u);
}
