// The DDE client links against a DDE server in another process.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "interpreter/links.h"
#include "interpreter/tests/kordelrun.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/dde.h"
#include "platform/process.h"
#include "testsupport/children.h"

namespace {

using kordeltest::logEvents;

class KordelDdeLinks : public kordeltest::KordelRunTest {
protected:
    quma::test::ChildProcesses children;
    void SetUp() override
    {
        KordelRunTest::SetUp();
        kordel::resetLinks();
        pid = platform::startProcess(std::string(QUMA_BIN_DIR) + "/interp_ddeserver",
                                     {"TESTSRV", "Items"});
        ASSERT_GT(pid, 0);
        // Ready once the service answers.
        for (int i = 0; i < 400 && !platform::DdeClient::connect("TESTSRV", "Items", {}, 0); ++i)
            ::usleep(10000);
    }
    void TearDown() override
    {
        kordel::resetLinks();
        if (auto c = platform::DdeClient::connect("TESTSRV", "Items", {}, 0))
            c->execute("QUIT", false);
        if (!platform::waitProcess(pid, 5000))
            platform::terminateProcess(pid);
        KordelRunTest::TearDown();
    }
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(lines, {"R %s", "V %s", "W %s", "X %s"});
        kordeltest::tickUntilIdle(400);
    }
    int pid = 0;
};

TEST_F(KordelDdeLinks, RoundTripWithTheServer)
{
    run({"DDEConnectServer R /tmp TESTSRV Items", "DDERequestData V Value",
         "DDEPokeData Name hello", "DDERequestData W Name", "Print $R $V $W",
         "DDEExecuteAndWait X Result \"SET Result done\"", "Print $X",
         "DDERequestAndWait X Status OK", "Print $X"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(),
              (std::vector<std::string>{"\"1\" \"12.5\" \"hello\"", "\"done\"", "\"1\""}));
}

TEST_F(KordelDdeLinks, LinkErrors)
{
    struct Case {
        std::vector<std::string> lines;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.lines = {"DDEConnectServer R /tmp TESTSRV Items",
                   "DDEConnectServer R /tmp TESTSRV Items"},
         .error = 47,
         .text = "DDE connection already established"},
        {.lines = {"DDEConnectServer R /tmp TESTSRV Items", "DDEAuxRequestData V Value"},
         .error = 45,
         .text = "No DDE connection V Value"},
        {.lines = {"DDEConnectServer R /tmp TESTSRV Items", "DDERequestData V Missing"},
         .error = 46,
         .text = "DDE macro error Missing"},
        {.lines = {"DDEConnectServer R /tmp TESTSRV Items", "DDEExecuteAndWait X Result \"BAD\""},
         .error = 46,
         .text = "DDE macro error"},
        {.lines = {"DDEPokeData Name x"}, .error = 45, .text = "No DDE connection Name x"},
        {.lines = {"DDERequestAndWait X Status OK"}, .error = 45, .text = "No DDE connection"},
    };
    for (const auto &c : cases) {
        kordel::resetLinks();
        std::vector<std::string> lines = c.lines;
        lines.push_back("Print never");
        run(lines);
        EXPECT_TRUE(printed().empty()) << c.lines.back();
        EXPECT_EQ(endError(), c.error) << c.lines.back();
        EXPECT_FALSE(logEvents(c.text).empty()) << c.lines.back() << " / " << c.text;
    }
}

TEST_F(KordelDdeLinks, LinksAreIndependentAndConnectsReplace)
{
    // A failed connect leaves the switch off; the next connect makes a new conversation.
    run({"DDEConnectServer R /tmp NOSUCHSRV", "Print $R",
         "DDEAuxConnectServer R /tmp TESTSRV Items", "DDEAuxRequestData V Value", "Print $R $V",
         "DDEConnectServer R /tmp TESTSRV", "Print $R"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), (std::vector<std::string>{"\"0\"", "\"1\" \"12.5\"", "\"1\""}));
    EXPECT_EQ(kordel::ddeLink(false).conversation->topic(), "System");
    EXPECT_EQ(kordel::ddeLink(true).conversation->topic(), "Items");
}

// The item of a link: read when it is named, then kept up to date by the
// server's advise messages; the topic can change under it.
TEST_F(KordelDdeLinks, ItemValueTopicAndClose)
{
    run({"DDEConnectServer R /tmp TESTSRV Items", "DDESetItemName Value", "DDEGetItemValue V",
         "DDEExecuteMacro \"SET Value 7\"", "Print $V"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), std::vector<std::string>{"\"12.5\""});
    // The server's new value arrives as an advise message.
    kordel::DdeLink &link = kordel::ddeLink(false);
    for (int i = 0; i < 500 && link.itemValue != "7"; ++i)
        platform::bus().processMessages(10);
    EXPECT_EQ(link.itemValue, "7");
    run({"DDEGetItemValue V", "DDEChangeTopic System", "DDEChangeTopic \"Items\"",
         "DDEGetItemValue W", "Print $V $W"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), std::vector<std::string>{"\"7\" \"7\""});
    EXPECT_EQ(link.conversation->topic(), "Items");
    // The auxiliary link has an item of its own.
    run({"DDEAuxConnectServer R /tmp TESTSRV Items", "DDEAuxSetItemName Name",
         "DDEAuxGetItemValue V", "DDEAuxExecuteMacro \"SET Name aux\"", "DDEAuxRequestData W Name",
         "Print $V $W", "DDECloseConnection", "DDERequestData V Value"});
    EXPECT_EQ(printed(), std::vector<std::string>{"\"\" \"aux\""});
    EXPECT_EQ(endError(), 45);
    EXPECT_FALSE(kordel::ddeLinkUp(link));
    EXPECT_TRUE(kordel::ddeLinkUp(kordel::ddeLink(true)));
}

TEST_F(KordelDdeLinks, ItemTopicMacroAndCloseErrors)
{
    struct Case {
        std::vector<std::string> lines;
        int error;
        const char *text;
    };
    const std::string connect = "DDEConnectServer R /tmp TESTSRV Items";
    const Case cases[] = {
        {.lines = {"DDECloseConnection"}, .error = 45, .text = "No DDE connection"},
        {.lines = {connect, "DDEAuxCloseConnection"}, .error = 45, .text = "No DDE connection"},
        {.lines = {connect, "DDEAuxGetItemValue V"}, .error = 45, .text = "No DDE connection V"},
        {.lines = {"DDEGetItemValue V"}, .error = 45, .text = "No DDE connection V"},
        {.lines = {"DDESetItemName Value"}, .error = 45, .text = "No DDE connection Value"},
        {.lines = {"DDEAuxExecuteMacro \"SET A 1\""},
         .error = 45,
         .text = "No DDE connection SET A 1"},
        {.lines = {"DDEChangeTopic Items"}, .error = 45, .text = "No DDE connection Items"},
        // The server has no such topic: the link is no longer connected.
        {.lines = {connect, "DDEChangeTopic Other", "Print never"},
         .error = 45,
         .text = "No DDE connection Other"},
        // Quotes are taken off the macro; the server refuses it.
        {.lines = {connect, "DDEExecuteMacro \"[Open(x)]\""},
         .error = 46,
         .text = "DDE macro error [Open(x)]"},
        {.lines = {connect, "DDEExecuteMacro \"\""}, .error = 21, .text = "Wrong parameter(s)"},
        {.lines = {connect, "DDESetItemName"}, .error = 21, .text = "Wrong parameter(s)"},
    };
    for (const auto &c : cases) {
        kordel::resetLinks();
        std::vector<std::string> lines = c.lines;
        lines.push_back("Print never");
        run(lines);
        EXPECT_TRUE(printed().empty()) << c.lines.back();
        EXPECT_EQ(endError(), c.error) << c.lines.back();
        EXPECT_FALSE(logEvents(c.text).empty()) << c.lines.back() << " / " << c.text;
    }
    // After the refused topic the main link is down; a refused macro leaves it up.
    kordel::resetLinks();
    run({connect, "DDEChangeTopic Other"});
    EXPECT_FALSE(kordel::ddeLinkUp(kordel::ddeLink(false)));
    kordel::resetLinks();
    run({connect, "DDEExecuteMacro BAD"});
    EXPECT_TRUE(kordel::ddeLinkUp(kordel::ddeLink(false)));
}

TEST_F(KordelDdeLinks, RequestAndWaitHasOneDeadline)
{
    platform::ScopedFakeClock clock;
    KordelRunTest::run(
        {"DDEConnectServer R /tmp TESTSRV Items", "DDERequestAndWait X Busy OK", "Print $X"},
        {"R %s", "X %s"});
    // The item keeps reading another value: the wait still ends after 30 s.
    for (int i = 0; i < 40 && printed().empty(); ++i) {
        clock->advanceMs(1000);
        kordeltest::ticks(1);
    }
    EXPECT_EQ(printed(), std::vector<std::string>{"\"0\""});
    EXPECT_EQ(endError(), -1);
}

} // namespace
