// A DDE conversation with a server in another process.
#include "bus_peer.h"

#include "platform/dde.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace bustest;

TEST(DdeProcess, ExecuteAndRequestRoundTrip)
{
    const int pid = startPeer({"dde-server", "QumaTestSvc", "TestTopic"});
    ASSERT_GT(pid, 0);
    std::unique_ptr<DdeClient> client;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!client && std::chrono::steady_clock::now() < deadline) {
        client = DdeClient::connect("qumatestsvc", "TESTTOPIC");
        if (!client)
            bus().processMessages(20);
    }
    ASSERT_TRUE(client);

    EXPECT_EQ(client->request("pid"), std::optional<std::string>(std::to_string(pid)));
    EXPECT_TRUE(client->execute("JOIN\r\nfirst\r\nsecond"));
    EXPECT_EQ(client->request("answer"), std::optional<std::string>("first|second"));
    EXPECT_FALSE(client->execute("UNKNOWN"));

    std::vector<std::string> advised;
    ASSERT_TRUE(client->startAdvise("Answer", [&](const std::string &, const std::string &v) {
        advised.push_back(v);
    }));
    EXPECT_TRUE(client->execute("JOIN\r\nx"));
    EXPECT_TRUE(client->execute("JOIN\r\ny\r\nz"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (advised.size() < 2 && std::chrono::steady_clock::now() < until)
        bus().processMessages(20);
    EXPECT_EQ(advised, (std::vector<std::string>{"x", "y|z"}));

    EXPECT_TRUE(client->execute("quit", false));
    EXPECT_EQ(waitPeer(pid), std::optional<int>(0));
    EXPECT_FALSE(client->connected());
    EXPECT_EQ(client->request("pid", 1000), std::nullopt);
}
