// The socket answer collector, the line rule of ReceiveSocket, and a socket
// exchange with a loopback server that answers in several pieces.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "interpreter/sockets.h"
#include "interpreter/tests/kordelrun.h"
#include "platform/clock.h"

namespace {

TEST(KordelSocketCollector, AnswerFromEchoToEndMarker)
{
    struct Case {
        const char *name;
        std::vector<std::string> pieces;
        std::string rcvBuf;
        bool complete;
    };
    const Case cases[] = {
        {"text before the echo is ignored", {"X", "CMD1\r\nval", "ue OK:"}, "CMD1\r\nvalue ", true},
        {"an end without OK: keeps its text", {"CMD1 cal fg"}, "CMD1 cal fg", true},
        {"echo split over pieces", {"xxCM", "D1\r\n12.", "5\r\nOK:"}, "CMD1\r\n12.5\r\n", true},
        {"end marker split over pieces", {"CMD1\r\n7\r\nO", "K:"}, "CMD1\r\n7\r\n", true},
        {"no end yet", {"CMD1\r\n7"}, "CMD1\r\n7", false},
        {"no echo", {"CMD2\r\nOK:"}, "", false},
    };
    for (const auto &c : cases) {
        kordel::AnswerCollector a;
        a.commandSent("CMD1");
        for (const std::string &p : c.pieces)
            a.received(p);
        EXPECT_EQ(a.rcvBuf, c.rcvBuf) << c.name;
        EXPECT_EQ(a.lastCmd, c.complete ? "last command done" : "CMD1") << c.name;
        EXPECT_FALSE(a.receiveFlag && c.complete) << c.name;
    }
}

TEST(KordelSocketCollector, ReceiveTakesTheFirstLine)
{
    struct Case {
        std::string before;
        std::string line;
        std::string after;
    };
    const Case cases[] = {
        {"12.5\r\nOK", "12.5", "OK"},
        {"no line end", "", "no line end"},
        {"first\nsecond", "", "second"},
        {"A\n\r rest", "", " rest"},
        {"A\rB", "", "A\rB"},
        {"  x \r\n", "x", ""},
        {"v\r\nthen cal fg", "cal fg", "then cal fg"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        std::string buf = c.before;
        EXPECT_EQ(kordel::takeAnswerLine(buf), c.line) << c.before;
        EXPECT_EQ(buf, c.after) << c.before;
    }
}

// A loopback server that reads one command up to CR and answers with the
// echo and the value in several separate writes.
class LoopbackServer {
public:
    explicit LoopbackServer(std::vector<std::string> pieces)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(listener, 1);
        // The worker gets the listening socket by value: finish() closes it
        // and clears the member while the worker may still be in accept().
        worker = std::thread([this, pieces, fd = listener] {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                return;
            char ch = 0;
            while (::read(c, &ch, 1) == 1 && ch != '\r')
                command += ch;
            for (const std::string &p : pieces) {
                (void)!::write(c, p.data(), p.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            char rest[64];
            while (::read(c, rest, sizeof rest) > 0) {
            }
            ::close(c);
        });
    }
    ~LoopbackServer() { finish(); }
    // Closes the client side and waits for the server to end.
    void finish()
    {
        kordel::socketList().clear();
        if (listener >= 0) {
            ::shutdown(listener, SHUT_RDWR);
            ::close(listener);
            listener = -1;
        }
        if (worker.joinable())
            worker.join();
    }
    int listener = -1;
    uint16_t port = 0;
    std::string command;
    std::thread worker;
};

class KordelSocketCommands : public kordeltest::KordelRunTest {
protected:
    void TearDown() override
    {
        kordel::socketList().clear();
        KordelRunTest::TearDown();
    }
};

TEST_F(KordelSocketCommands, AnswerSplitOverSeveralWrites)
{
    platform::ScopedFakeClock clock;
    LoopbackServer server({"noise CM", "D1\r\n12.", "5\r\nOK:"});
    const std::string port = std::to_string(server.port);
    run({"ConnectSocket tcp 127.0.0.1 " + port, "SendSocket 127.0.0.1 CMD1",
         "ReceiveSocket R 127.0.0.1", "ReceiveSocket R2 127.0.0.1", "Print $R $R2",
         "CloseSocket 127.0.0.1", "SendSocket 127.0.0.1 CMD2", "Print closed"},
        {"R %s", "R2 %s"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), (std::vector<std::string>{"\"CMD1\" \"12.5\"", "closed"}));
    EXPECT_EQ(kordel::socketList().find("127.0.0.1"), nullptr);
    server.finish();
    EXPECT_EQ(server.command, "CMD1");
}

TEST_F(KordelSocketCommands, Failures)
{
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "ConnectSocket tcp 127.0.0.1",
         .error = 21,
         .text = "Wrong parameter(s): tcp 127.0.0.1"},
        {.line = "ConnectSocket tcp 127.0.0.1 70000", .error = 31, .text = "Illegal value: 70000"},
        {.line = "ConnectSocket sctp 127.0.0.1 5000", .error = 52, .text = "127.0.0.1"},
        {.line = "ReceiveSocket R", .error = 21, .text = "Wrong parameter(s): R"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"}, {"R %s"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(kordeltest::logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
    // Unknown addresses: nothing but a trace, and the procedure goes on.
    run({"SendSocket 10.1.1.1 X", "ReceiveSocket R 10.1.1.1", "CloseSocket 10.1.1.1", "Print $R"},
        {"R %s \"old\""});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), std::vector<std::string>{"\"old\""});
}

} // namespace
