// Mailslots within one process: names, order, sizes and waiting reads.
#include "platform/mailslot.h"

#include <QtCore/QtGlobal>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {
const std::string kInput = "\\\\.\\mailslot\\ScriptEditorInput";

// The warnings logged while it lives.
struct LoggedWarnings {
    static inline std::mutex mutex;
    static inline std::vector<std::string> lines;
    QtMessageHandler previous;
    LoggedWarnings()
    {
        lines.clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                             const QString &text) {
            std::lock_guard lk(mutex);
            lines.push_back(text.toStdString());
        });
    }
    ~LoggedWarnings() { qInstallMessageHandler(previous); }
    size_t countOf(const std::string &part) const
    {
        std::lock_guard lk(mutex);
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) {
            return l.find(part) != std::string::npos;
        }));
    }
};
} // namespace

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

// A slot made without a limit of its own still has one; a limit above the
// default is held to the default.
TEST(Mailslot, EverySlotHasAMessageLimit)
{
    constexpr size_t kDefault = Mailslot::kDefaultMaxMessageSize;
    const struct {
        size_t asked;
        size_t limit;
    } cases[] = {{0, kDefault}, {4, 4}, {kDefault * 2, kDefault}};
    const std::string name = "\\\\.\\mailslot\\Sized";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        LoggedWarnings logged;
        auto slot = Mailslot::create(name, c.asked);
        ASSERT_TRUE(slot);
        const std::string atLimit(c.limit, 'x');
        EXPECT_TRUE(Mailslot::write(name, atLimit));
        EXPECT_FALSE(Mailslot::write(name, atLimit + "x"));
        EXPECT_EQ(slot->count(), 1u);
        EXPECT_EQ(logged.countOf("refused a message of " + std::to_string(c.limit + 1)), 1u);
    }
}

// A writer that floods a slot nobody reads is refused once the unread
// messages reach the slot's bound, in bytes or in number, with one log line
// per message dropped; each read makes room again.
TEST(Mailslot, UnreadMessagesAreBounded)
{
    const std::string name = "\\\\.\\mailslot\\Flooded";
    auto slot = Mailslot::create(name);
    ASSERT_TRUE(slot);
    LoggedWarnings logged;

    const std::string big(Mailslot::kDefaultMaxMessageSize, 'b');
    const size_t fit = Mailslot::kMaxQueuedBytes / big.size();
    for (size_t i = 0; i < fit; ++i)
        EXPECT_TRUE(Mailslot::write(name, big));
    EXPECT_FALSE(Mailslot::write(name, big));
    EXPECT_FALSE(Mailslot::write(name, std::string_view("1"))); // the bytes are full
    EXPECT_EQ(slot->count(), fit);
    EXPECT_EQ(logged.countOf("dropped a message"), 2u);
    ASSERT_TRUE(slot->read());
    EXPECT_TRUE(Mailslot::write(name, big));
    while (slot->read()) {
    }

    for (size_t i = 0; i < Mailslot::kMaxQueuedMessages; ++i)
        ASSERT_TRUE(Mailslot::write(name, std::string_view("m")));
    EXPECT_FALSE(Mailslot::write(name, std::string_view("m")));
    EXPECT_FALSE(Mailslot::write(name, std::string_view("")));
    EXPECT_EQ(slot->count(), Mailslot::kMaxQueuedMessages);
    EXPECT_EQ(logged.countOf("dropped a message"), 4u);
    ASSERT_TRUE(slot->read());
    EXPECT_TRUE(Mailslot::write(name, std::string_view("m")));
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
