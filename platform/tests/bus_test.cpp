// The bus within one process: lookups, registered names, which thread runs a
// handler, and the lifetime of targets.
#include "platform/bus.h"
#include "testsupport/waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

Handler answer(int64_t v)
{
    return [v](const Message &) { return v; };
}

// Registers a target and removes it at the end of the test.
struct ScopedTarget {
    TargetId id;
    ScopedTarget(const std::string &cls, const std::string &title, Handler h)
        : id(bus().registerTarget(cls, title, std::move(h)))
    {
    }
    ~ScopedTarget() { bus().unregisterTarget(id); }
};

} // namespace

TEST(Bus, FindWindowIgnoresCaseAndTreatsEmptyAsAny)
{
    ScopedTarget main("TQUMAWin", "winQUMA32", answer(1));
    ScopedTarget runner("TKordelForm", "Kordel Batch Control", answer(2));
    ASSERT_NE(main.id, 0);
    ASSERT_NE(runner.id, 0);

    struct Case {
        const char *cls;
        const char *title;
        TargetId expected;
    } cases[] = {
        {.cls = "TQUMAWin", .title = "winQUMA32", .expected = main.id},
        {.cls = "tqumawin", .title = "WINQUMA32", .expected = main.id},
        {.cls = "", .title = "kordel batch control", .expected = runner.id},
        {.cls = "TKordelForm", .title = "", .expected = runner.id},
        {.cls = "TQUMAWin", .title = "Kordel Batch Control", .expected = 0},
        {.cls = "TQUMAWin", .title = "winQUMA3", .expected = 0},
        {.cls = "TSetup", .title = "", .expected = 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bus().findWindow(c.cls, c.title), c.expected) << c.cls << " / " << c.title;

    EXPECT_TRUE(bus().setTitle(runner.id, "Kordel"));
    EXPECT_EQ(bus().findWindow("", "Kordel"), runner.id);
    EXPECT_EQ(bus().findWindow("", "Kordel Batch Control"), 0);
}

TEST(Bus, EnumTargetsInRegistrationOrderAndUnregisterRemoves)
{
    ScopedTarget a("TA", "first", answer(1));
    TargetId b = bus().registerTarget("TB", "second", answer(2));
    ScopedTarget c("TC", "third", answer(3));
    std::vector<TargetId> ids;
    for (const auto &t : bus().enumTargets())
        ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<TargetId>{a.id, b, c.id}));

    EXPECT_TRUE(bus().isTarget(b));
    bus().unregisterTarget(b);
    EXPECT_FALSE(bus().isTarget(b));
    EXPECT_EQ(bus().findWindow("TB", ""), 0);
    EXPECT_FALSE(bus().sendMessage(b, Message{}, 100));
    EXPECT_FALSE(bus().postMessage(b, Message{}));
    EXPECT_FALSE(bus().sendMessage(0, Message{}, 100));
}

TEST(Bus, RegisteredNamesAreStableDistinctAndInRange)
{
    const uint32_t debug = bus().registerWindowMessage("DEBUG_MSG");
    EXPECT_EQ(bus().registerWindowMessage("debug_msg"), debug);
    EXPECT_EQ(bus().registerWindowMessage("Debug_Msg"), debug);
    std::set<uint32_t> numbers{debug};
    // Enough names that some hash to the same number: each still gets its own.
    for (int i = 0; i < 400; ++i) {
        const uint32_t n = bus().registerWindowMessage("QUMA_NAME_" + std::to_string(i));
        EXPECT_GE(n, kFirstRegisteredMessage);
        EXPECT_LE(n, 0xFFFFu);
        EXPECT_TRUE(numbers.insert(n).second) << "name " << i << " got a number already given";
    }
    EXPECT_EQ(bus().registerWindowMessage(""), 0u);
}

TEST(Bus, SendAnswersWithHandlerResultAndReplyText)
{
    EXPECT_EQ(bus().registerTarget("TServer", "answers", Handler()), 0); // a target needs a handler

    const TargetId id = bus().registerTarget(
        "TServer", "answers", ReplyHandler([](const Message &m, Reply &r) -> int64_t {
            r.text = m.text + "!";
            r.bytes = m.bytes;
            return m.wParam + m.lParam;
        }));
    Message m;
    m.wParam = 40;
    m.lParam = 2;
    m.text = "hi";
    m.bytes = {1, 2, 3};
    EXPECT_EQ(bus().sendMessage(id, m, 1000), std::optional<int64_t>(42));
    const auto r = bus().sendMessageReply(id, m, 1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "hi!");
    EXPECT_EQ(r->bytes, m.bytes);
    bus().unregisterTarget(id);
}

TEST(Bus, HandlerExceptionDoesNotEscape)
{
    ScopedTarget t("TThrows", "",
                   [](const Message &) -> int64_t { throw std::runtime_error("bad"); });
    EXPECT_EQ(bus().sendMessage(t.id, Message{}, 1000), std::optional<int64_t>(0));
}

// Posts wait in the owner thread's queue and run there, in order, when the
// owner pumps; a send to a thread without an event loop runs at once on the
// sending thread.
TEST(Bus, PostsRunOnOwnerThreadInOrderSendsRunDirectly)
{
    std::atomic<TargetId> id{0};
    std::atomic<bool> stop{false};
    std::vector<int64_t> order;
    std::set<std::thread::id> postThreads;
    std::thread::id sendThread;
    std::thread owner([&] {
        id = bus().registerTarget("TOwner", "", Handler([&](const Message &m) -> int64_t {
                                      if (m.msg == 1) {
                                          order.push_back(m.wParam);
                                          postThreads.insert(std::this_thread::get_id());
                                      } else {
                                          sendThread = std::this_thread::get_id();
                                      }
                                      return 9;
                                  }));
        while (!stop)
            bus().processMessages(10);
        bus().processMessages(0);
        bus().unregisterTarget(id);
    });
    if (!quma::test::waitUntil([&] { return id != 0; })) {
        ADD_FAILURE() << "the owner thread's target was not registered";
        stop = true;
        owner.join();
        return;
    }
    for (int i = 0; i < 100; ++i) {
        Message m;
        m.msg = 1;
        m.wParam = i;
        ASSERT_TRUE(bus().postMessage(id, m));
    }
    Message s;
    s.msg = 2;
    EXPECT_EQ(bus().sendMessage(id, s, 1000), std::optional<int64_t>(9));
    EXPECT_EQ(sendThread, std::this_thread::get_id());
    stop = true;
    const auto ownerId = owner.get_id();
    owner.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(postThreads, (std::set<std::thread::id>{ownerId}));
}

TEST(Bus, ProcessMessagesWaitsForTheFirstMessageOnly)
{
    std::atomic<int> calls{0};
    ScopedTarget t("TPump", "", [&](const Message &) -> int64_t { return ++calls; });
    EXPECT_EQ(bus().processMessages(0), 0);
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        bus().postMessage(t.id, Message{});
    });
    // It returns with the message, long before its time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bus().processMessages(30000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    poster.join();
    EXPECT_EQ(calls.load(), 1);
}

TEST(Bus, TargetsEndWithTheirThread)
{
    TargetId id = 0;
    std::thread([&] { id = bus().registerTarget("TShortThread", "", answer(1)); }).join();
    ASSERT_NE(id, 0);
    EXPECT_FALSE(bus().isTarget(id));
    EXPECT_EQ(bus().findWindow("TShortThread", ""), 0);
}

// Unregistering waits for a call of the handler running on another thread,
// so the owner may free what the handler uses once it returns.
TEST(Bus, UnregisterWaitsForRunningCalls)
{
    std::atomic<bool> entered{false}, finished{false};
    const TargetId id = bus().registerTarget("TBusy", "", Handler([&](const Message &) -> int64_t {
                                                 entered = true;
                                                 std::this_thread::sleep_for(50ms);
                                                 finished = true;
                                                 return 1;
                                             }));
    std::thread caller([&] { bus().sendMessage(id, Message{}, 1000); });
    EXPECT_TRUE(quma::test::waitUntil([&] { return entered.load(); }))
        << "the handler's call from the caller thread";
    bus().unregisterTarget(id);
    EXPECT_TRUE(finished.load());
    caller.join();
}
