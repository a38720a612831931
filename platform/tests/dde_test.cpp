// DDE conversations within one process: execute, request, poke, advise, the
// System topic and the end of a conversation.
#include "platform/dde.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Handles what is queued for this thread (advise data, terminations).
void pump()
{
    while (bus().processMessages(0) > 0) {
    }
}

} // namespace

TEST(Dde, ExecuteSplitsLinesAndRequestReadsItems)
{
    DdeServer server("winquma32", "Kordelcommand");
    ASSERT_TRUE(server.valid());
    std::vector<std::vector<std::string>> macros;
    server.onExecute([&](const std::vector<std::string> &lines) {
        macros.push_back(lines);
        if (lines.size() > 1 && lines[0] == "ACTIVEBATCH")
            server.advise("Kordelanswer", "NIL");
        return lines.empty() || lines[0] != "REFUSE";
    });

    // Service and topic are compared without regard to case.
    auto client = DdeClient::connect("WINQUMA32", "kordelcommand");
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->connected());
    EXPECT_EQ(server.clientCount(), 1);

    EXPECT_TRUE(client->execute("KORDEL\r\ntest.kdb -p=3"));
    EXPECT_TRUE(client->execute(std::vector<std::string>{"ACTIVEBATCH", "3"}));
    EXPECT_FALSE(client->execute("REFUSE"));
    EXPECT_TRUE(client->execute("KORDEL\nlf only\n"));
    ASSERT_EQ(macros.size(), 4u);
    EXPECT_EQ(macros[0], (std::vector<std::string>{"KORDEL", "test.kdb -p=3"}));
    EXPECT_EQ(macros[1], (std::vector<std::string>{"ACTIVEBATCH", "3"}));
    EXPECT_EQ(macros[3], (std::vector<std::string>{"KORDEL", "lf only"}));

    EXPECT_EQ(client->request("KORDELANSWER"), std::optional<std::string>("NIL"));
    EXPECT_EQ(client->request("NoSuchItem"), std::nullopt);
    server.onRequest([](const std::string &item) -> std::optional<std::string> {
        return item == "Computed" ? std::optional<std::string>("12.5\r\n") : std::nullopt;
    });
    EXPECT_EQ(client->request("Computed"), std::optional<std::string>("12.5\r\n"));

    // Executed without waiting: queued, and run when the server's thread pumps.
    EXPECT_TRUE(client->execute("KORDEL\r\nlater", false));
    EXPECT_EQ(macros.size(), 4u);
    pump();
    ASSERT_EQ(macros.size(), 5u);
    EXPECT_EQ(macros[4][1], "later");
}

TEST(Dde, PokeAndAdviseDeliverEveryValue)
{
    DdeServer server("winquma32", "KordelCommandServer");
    ASSERT_TRUE(server.valid());
    auto client = DdeClient::connect("winquma32", "KordelCommandServer");
    ASSERT_TRUE(client);

    std::vector<std::pair<std::string, std::string>> seen;
    ASSERT_TRUE(
        client->startAdvise("Result", [&](const std::string &item, const std::string &value) {
            seen.emplace_back(item, value);
        }));
    for (int ch = 0; ch < 5; ++ch)
        server.advise("Result", std::to_string(ch * 10));
    server.advise("Status", "OK"); // no link on this item
    pump();
    ASSERT_EQ(seen.size(), 5u);
    for (int ch = 0; ch < 5; ++ch)
        EXPECT_EQ(seen[ch],
                  (std::pair<std::string, std::string>{"Result", std::to_string(ch * 10)}));

    // A poke stores the value (and goes to the advise link) unless refused.
    EXPECT_TRUE(client->poke("result", "poked"));
    EXPECT_EQ(server.item("Result"), std::optional<std::string>("poked"));
    server.onPoke([](const std::string &, const std::string &value) { return value != "bad"; });
    EXPECT_FALSE(client->poke("Result", "bad"));
    EXPECT_EQ(client->request("Result"), std::optional<std::string>("poked"));
    pump();
    EXPECT_EQ(seen.back().second, "poked");

    EXPECT_TRUE(client->stopAdvise("RESULT"));
    server.advise("Result", "after stop");
    pump();
    EXPECT_EQ(seen.back().second, "poked");
}

// A client cannot make the server keep items of its own choosing: a poke to
// an item the server does not offer is refused and nothing is kept, whatever
// its size; an offered item takes its new value.
TEST(Dde, PokesToItemsNotOfferedAreRefusedAndNotKept)
{
    DdeServer server("winquma32", "Kordelcommand");
    ASSERT_TRUE(server.valid());
    server.advise("Kordelanswer", "NIL");
    auto client = DdeClient::connect("winquma32", "Kordelcommand");
    ASSERT_TRUE(client);
    struct Case {
        std::string item;
        size_t size;
        bool taken;
    };
    const Case cases[] = {
        {"Kordelanswer", 10, true}, {"KORDELANSWER", 1 << 20, true},
        {"item1", 10, false},       {"item2", 1 << 20, false},
        {"", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const std::string value(c.size, 'v');
        EXPECT_EQ(client->poke(c.item, value), c.taken);
        EXPECT_EQ(server.item(c.item).has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(server.item(c.item)->size(), c.size);
        }
    }
}

TEST(Dde, ConnectFailsWithoutServerAndSecondServerIsRefused)
{
    EXPECT_EQ(DdeClient::connect("noservice", "Kordelcommand"), nullptr);
    DdeServer first("winquma32", "Najcalccommand");
    DdeServer second("WinQuma32", "NAJCALCCOMMAND");
    EXPECT_TRUE(first.valid());
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(DdeClient::connect("winquma32", "OtherTopic"), nullptr);
}

TEST(Dde, SystemTopicExistsWithAnyTopicOfTheService)
{
    EXPECT_EQ(DdeClient::connect("winquma32", "System"), nullptr);
    DdeServer server("winquma32", "Kordelcommand");
    auto system = DdeClient::connect("winquma32", "system");
    ASSERT_TRUE(system);
    EXPECT_TRUE(system->connected());
    EXPECT_FALSE(system->execute("KORDEL\r\nx"));
    EXPECT_EQ(server.clientCount(), 0);
}

TEST(Dde, ServerEndTellsTheClient)
{
    auto server = std::make_unique<DdeServer>("winquma32", "Kordelcommand");
    auto client = DdeClient::connect("winquma32", "Kordelcommand");
    ASSERT_TRUE(client);
    int told = 0;
    client->onDisconnected([&] { ++told; });
    server.reset();
    pump();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(client->connected());
    EXPECT_FALSE(client->execute("KORDEL"));
    EXPECT_EQ(client->request("Kordelanswer"), std::nullopt);

    // A client that goes away leaves the server's list.
    DdeServer again("winquma32", "Kordelcommand");
    {
        auto c = DdeClient::connect("winquma32", "Kordelcommand");
        ASSERT_TRUE(c);
        EXPECT_EQ(again.clientCount(), 1);
    }
    pump();
    EXPECT_EQ(again.clientCount(), 0);
}
