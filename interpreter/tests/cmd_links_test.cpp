// Window messages, the copy-data (IPC) client against a small server of this
// process, and the core pass-through commands.
#include <gtest/gtest.h>

#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "interpreter/links.h"
#include "interpreter/tests/kordelrun.h"
#include "platform/bus.h"
#include "platform/clock.h"

namespace {

using kordeltest::logEvents;

struct Sent {
    uint32_t msg;
    int64_t wParam;
    int64_t lParam;
    std::string text;
    bool operator==(const Sent &) const = default;
};

// A server of named items: confirms connects, answers item requests as the
// table says (an item without entry gets no answer) and records the sets.
class IpcServer {
public:
    explicit IpcServer(std::map<std::string, std::string> answers) : answers(std::move(answers))
    {
        id = platform::bus().registerTarget(
            "TIpcServer", "IPC test server",
            [this](const platform::Message &m) { return handle(m); });
    }
    ~IpcServer() { platform::bus().unregisterTarget(id); }
    IpcServer(const IpcServer &) = delete;
    IpcServer &operator=(const IpcServer &) = delete;

    std::vector<std::pair<int64_t, std::string>> received;
    bool refuse = false;

private:
    int64_t handle(const platform::Message &m)
    {
        if (m.msg != kordel::WM_COPYDATA || refuse)
            return 0;
        const std::string text(m.bytes.begin(), m.bytes.end());
        received.emplace_back(m.lParam, text);
        if (m.lParam == 4)
            answer(m.wParam, 7, "");
        if (m.lParam == 1)
            if (const auto it = answers.find(text); it != answers.end())
                answer(m.wParam, 6, it->second);
        return 1;
    }
    void answer(int64_t client, int64_t code, const std::string &text)
    {
        platform::Message a;
        a.msg = kordel::WM_COPYDATA;
        a.wParam = id;
        a.lParam = code;
        a.bytes.assign(text.begin(), text.end());
        platform::bus().sendMessage(client, a, 1000);
    }
    std::map<std::string, std::string> answers;
    platform::TargetId id = 0;
};

class KordelLinkCommands : public kordeltest::KordelRunTest {
protected:
    void SetUp() override
    {
        KordelRunTest::SetUp();
        kordel::resetLinks();
        target = platform::bus().registerTarget(
            "TQUMAWin", "links host", [this](const platform::Message &m) {
                sent.push_back({m.msg, m.wParam, m.lParam, m.text});
                return int64_t(1);
            });
        kordel::setHostWindow(target);
    }
    void TearDown() override
    {
        kordel::resetLinks();
        kordel::setHostWindow(0);
        platform::bus().unregisterTarget(target);
        KordelRunTest::TearDown();
    }
    void run(const std::vector<std::string> &lines)
    {
        sent.clear();
        KordelRunTest::run(
            lines, {"R %s \"old\"", "V %s \"old\"", "A %s", "B %s", "C %s", "D %s", "E %s"});
    }
    platform::TargetId target = 0;
    std::vector<Sent> sent;
};

TEST_F(KordelLinkCommands, MessagesToWindows)
{
    struct Case {
        const char *line;
        Sent message;
    };
    const Case cases[] = {
        {"SetMainWindowPosition 10 20 800 600", {0xF03B, 655380, 52429400, ""}},
        {"PelkaroSetup", {0xF03C, 0, 0, ""}},
        {"QueryEventBuilderSpectrum 3 http://10.0.0.2/spec",
         {0xF044, 3, 0, "http://10.0.0.2/spec"}},
        // SendMessage reaches every window, the host's among them.
        {"SendMessage 0x400 1 0XFF", {0x400, 1, 255, ""}},
        {"SendMessage 49152 -1 7", {0xC000, -1, 7, ""}},
    };
    for (const auto &c : cases) {
        run({c.line});
        EXPECT_EQ(endError(), -1) << c.line;
        EXPECT_EQ(sent, std::vector<Sent>{c.message}) << c.line;
    }
}

TEST_F(KordelLinkCommands, SendMessageRefusals)
{
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "SendMessage 12Z 1 2", .error = 31, .text = "Illegal value: 12Z"},
        {.line = "SendMessage 0x400 0xG 2", .error = 31, .text = "Illegal value: 0xG"},
        {.line = "SendMessage 0x10 0 0", .error = 31, .text = "Illegal value: 0x10"},
        {.line = "SendMessage 0x10000 0 0", .error = 31, .text = "Illegal value: 0x10000"},
        {.line = "SendMessage 0x400 1", .error = 21, .text = "Wrong parameter(s): 0x400 1"},
        {.line = "RescaleSpectrumXAxis 1 2 0 1 0",
         .error = 21,
         .text = "Wrong parameter(s): 1 2 0 1 0"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(sent.empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
}

TEST_F(KordelLinkCommands, IpcItemsThroughTheServer)
{
    IpcServer server(std::map<std::string, std::string>{{"A", "A 1 2"}, {"ITEM", "ITEM"}});
    run({"OpenIPCConnection R \"IPC test server\"", "GetIPCItemData V A", "Print $R $V",
         "GetIPCItemData V ITEM", "Print $V", "SetIPCItemData K \"v w\""});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), (std::vector<std::string>{"\"1\" \"1 2\"", "\"\""}));
    EXPECT_EQ(server.received, (std::vector<std::pair<int64_t, std::string>>{
                                   {4, ""}, {1, "A"}, {1, "ITEM"}, {2, "K v w"}}));
    // Connected: a second open is error 47.
    run({"OpenIPCConnection R \"IPC test server\"", "Print never"});
    EXPECT_EQ(endError(), 47);
}

TEST_F(KordelLinkCommands, IpcFailures)
{
    {
        // No server window of that title.
        run({"OpenIPCConnection R NoServer", "Print $R", "GetIPCItemData V A"});
        EXPECT_EQ(printed(), std::vector<std::string>{"\"0\""});
        EXPECT_EQ(endError(), 45);
    }
    {
        platform::ScopedFakeClock clock;
        IpcServer server(std::map<std::string, std::string>{{"B", "A x"}});
        // A request for B answered for A, and a silent item after the
        // 10 s time-out (on the fake clock), are refusals with error 31.
        run({"OpenIPCConnection R \"IPC test server\"", "GetIPCItemData V B"});
        EXPECT_EQ(endError(), 31);
        EXPECT_FALSE(logEvents("Illegal value: B").empty());
        kordel::resetLinks();
        const int64_t before = clock->monotonicMs();
        run({"OpenIPCConnection R \"IPC test server\"", "GetIPCItemData V Silent"});
        EXPECT_EQ(endError(), 31);
        EXPECT_GE(clock->monotonicMs() - before, 10000);
        server.refuse = true;
        kordel::resetLinks();
        run({"OpenIPCConnection R \"IPC test server\"", "Print $R"});
        EXPECT_EQ(printed(), std::vector<std::string>{"\"0\""});
    }
}

TEST_F(KordelLinkCommands, IpcMacroAndClose)
{
    IpcServer server({});
    run({"OpenIPCConnection R \"IPC test server\"", "ExecuteIPCMacro \"RUN 1 2\"",
         "CloseIPCConnection", "Print $R"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), std::vector<std::string>{"\"1\""});
    EXPECT_EQ(server.received,
              (std::vector<std::pair<int64_t, std::string>>{{4, ""}, {3, "RUN 1 2"}, {5, ""}}));
    EXPECT_FALSE(kordel::ipcConnected());
    struct Case {
        bool connect;
        bool refuse; // the server refuses what follows the connect
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {false, false, "CloseIPCConnection", 45, "No DDE connection"},
        {false, false, "ExecuteIPCMacro RUN", 45, "No DDE connection"},
        {true, false, "ExecuteIPCMacro \"\"", 21, "Wrong parameter(s)"},
        // A refused macro is error 46; the connection stays.
        {true, true, "ExecuteIPCMacro \"RUN 3\"", 46, "DDE macro error RUN 3"},
    };
    for (const auto &c : cases) {
        kordel::resetLinks();
        server.refuse = false;
        if (c.connect)
            run({"OpenIPCConnection R \"IPC test server\""});
        server.refuse = c.refuse;
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
        EXPECT_EQ(kordel::ipcConnected(), c.connect) << c.line;
    }
    server.refuse = false;
}

TEST(KordelIpcClient, ConnectAndDisconnectRules)
{
    IpcServer server({});
    kordel::IpcClient client;
    int disconnects = 0;
    client.onDisconnected = [&] { ++disconnects; };
    client.disconnect();
    EXPECT_EQ(disconnects, 0);
    ASSERT_TRUE(client.connect("IPC test server"));
    EXPECT_FALSE(client.connect("IPC test server"));
    client.disconnect();
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(server.received, (std::vector<std::pair<int64_t, std::string>>{{4, ""}, {5, ""}}));
}

TEST_F(KordelLinkCommands, SubSpectraSummedWithinTheSource)
{
    SetSpectrumLength(-1, 1, 1024);
    SetSpectrumLength(-1, 2, 1024);
    SetNumberOfSubSpectra(0, 1, 2);
    SetSubspectraChannel(0, 1, 5, 0, 3);
    SetSubspectraChannel(0, 1, 5, 1, 4);
    SetSubspectraChannel(0, 1, 1023, 0, 2); // the last channel
    SetSubspectraChannel(0, 1, 1023, 1, 6);
    run({"AddSubSpectra 1 2 0 1"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(GetChannel(0, 2, 5), 7);
    EXPECT_EQ(GetChannel(0, 2, 1023), 8);
    // A last sub-spectrum beyond the source's, or first > last, writes zeros.
    for (const char *line : {"AddSubSpectra 1 2 0 2", "AddSubSpectra 1 2 1 0"}) {
        SetChannel(0, 2, 5, 9);
        run({line});
        EXPECT_EQ(endError(), -1) << line;
        EXPECT_EQ(GetChannel(0, 2, 5), 0) << line;
    }
}

} // namespace
