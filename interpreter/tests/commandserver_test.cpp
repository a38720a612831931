// The DDE command server in this process: a command that never ends times
// out to "ERROR", and an advise link receives every channel update.
#include <filesystem>

#include <gtest/gtest.h>

#include "interpreter/commandserver.h"
#include "interpreter/engine.h"
#include "interpreter/tests/kordeltest.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/dde.h"

namespace {

class KordelCommandServerHere : public kordeltest::KordelTest {
protected:
    void SetUp() override
    {
        KordelTest::SetUp();
        ASSERT_TRUE(kordel::startCommandServer());
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").stem().string();
        client = platform::DdeClient::connect(self, kordel::kCommandTopic);
        ASSERT_TRUE(client);
    }
    void TearDown() override
    {
        client.reset();
        kordel::stopCommandServer();
        KordelTest::TearDown();
    }
    std::unique_ptr<platform::DdeClient> client;
};

TEST_F(KordelCommandServerHere, ACommandThatNeverEndsTimesOutToError)
{
    platform::ScopedFakeClock clock;
    ASSERT_TRUE(client->execute("Wait 100000"));
    kordeltest::ticks(3);
    kordel::serveCommandServer();
    EXPECT_EQ(client->request("Status"), std::optional<std::string>("WAITING"));
    clock->advanceMs(kordel::kCommandTimeoutMs - 1);
    kordeltest::ticks(1);
    kordel::serveCommandServer();
    EXPECT_EQ(client->request("Status"), std::optional<std::string>("WAITING"));
    clock->advanceMs(1);
    kordel::serveCommandServer();
    EXPECT_EQ(client->request("Status"), std::optional<std::string>("ERROR"));
}

TEST_F(KordelCommandServerHere, AnAdviseLinkGetsEveryChannel)
{
    int updates = 0;
    ASSERT_TRUE(client->startAdvise("Result",
                                    [&](const std::string &, const std::string &) { ++updates; }));
    ASSERT_TRUE(client->execute("TransferSpectrum"));
    for (int i = 0; i < 50 && updates < 1024; ++i)
        platform::bus().processMessages(20);
    EXPECT_EQ(updates, 1024);
}

} // namespace
