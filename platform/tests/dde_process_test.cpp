// A DDE conversation with a server in another process.
#include "bus_peer.h"

#include "platform/dde.h"
#include "testsupport/children.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

using namespace platform;
using namespace bustest;

TEST(DdeProcess, ExecuteAndRequestRoundTrip)
{
    quma::test::ChildProcesses children;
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
    ASSERT_TRUE(client->startAdvise(
        "Answer", [&](const std::string &, const std::string &v) { advised.push_back(v); }));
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

// When no server answers, the named application is started and the
// connection made once its server is up.
TEST(DdeProcess, ConnectStartsTheServiceApplication)
{
    quma::test::ChildProcesses children;
    const std::string script = std::string(std::getenv("QUMA_HOME")) + "/startsvc";
    {
        std::FILE *f = std::fopen(script.c_str(), "w");
        ASSERT_TRUE(f);
        std::fprintf(f, "#!/bin/sh\nexec '%s' dde-server AutoSvc AutoTopic\n", peerPath().c_str());
        std::fclose(f);
    }
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    EXPECT_EQ(DdeClient::connect("AutoSvc", "AutoTopic", script + ".missing", 200), nullptr);

    auto client = DdeClient::connect("AutoSvc", "AutoTopic", script, 10000);
    ASSERT_TRUE(client);
    const auto pid = client->request("pid");
    ASSERT_TRUE(pid);
    EXPECT_TRUE(client->execute("quit"));
    EXPECT_EQ(waitPeer(std::stoi(*pid)), std::optional<int>(0));
}
