// The DDE command server of a host process, driven by this process as the
// outside client: a command's Result and Status, an unknown word, a line too
// long for the queue, quotes and option words that stay inside the command,
// and a client of another user that is refused.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "interpreter/tests/kordeltest.h"
#include "platform/bus.h"
#include "platform/dde.h"
#include "testsupport/children.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

class KordelCommandServer : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    void SetUp() override
    {
        kordeltest::installDefault();
        // A procedure that keeps the host running while the client works.
        kordeltest::procedure("HOLD", {"Wait 50", "VARIABLES"});
        std::vector<std::string> args = {base::moduleDir() + "kordelhost", "--timeout", "60",
                                         "HOLD -p=1"};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&host, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    void TearDown() override
    {
        client.reset();
        if (host > 0) {
            ::kill(host, SIGKILL);
            ::waitpid(host, nullptr, 0);
        }
    }

    bool connect()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!client && std::chrono::steady_clock::now() < deadline) {
            client = platform::DdeClient::connect("kordelhost", "KordelCommandServer");
            if (!client)
                platform::bus().processMessages(50);
        }
        return client != nullptr;
    }

    // Status once it is no longer "WAITING" (bounded).
    std::string finalStatus()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string status;
        while (std::chrono::steady_clock::now() < deadline) {
            status = client->request("Status").value_or("");
            if (status != "WAITING")
                break;
            platform::bus().processMessages(20);
        }
        return status;
    }

    pid_t host = 0;
    std::unique_ptr<platform::DdeClient> client;
};

TEST_F(KordelCommandServer, CommandsAnswerThroughResultAndStatus)
{
    ASSERT_TRUE(connect());
    struct Case {
        std::string macro;
        bool accepted;
        const char *status;
        const char *result;
    };
    const Case cases[] = {
        {"StrPos R B ABC", true, "OK", "2"},
        {"NoSuchWord x", true, "ERROR", ""},
        // quotes and option words stay inside the command
        {"StrPos R \"-v\" \"a -v\"", true, "OK", "3"},
        {"StrPos R -d -c=x", true, "OK", "0"},
        {"StrPos R B " + std::string(200, 'B'), false, "ERROR", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(client->execute(c.macro + "\r\nsecond line"), c.accepted) << c.macro;
        EXPECT_EQ(finalStatus(), c.status) << c.macro;
        EXPECT_EQ(client->request("Result").value_or("?"), c.result) << c.macro;
    }
}

// A client of another user id reaches the host's endpoint (the folder and
// socket opened up on purpose, as an inherited descriptor or a changed folder
// mode would) but the host closes the connection before reading anything.
TEST_F(KordelCommandServer, ClientOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching the client to another user id needs root";
    ASSERT_TRUE(connect());
    const std::string dir = platform::bus().runtimeDir();
    std::string socket;
    for (const auto &e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 5 && name.ends_with("-" + std::to_string(host) + ".sock"))
            socket = e.path().string();
    }
    ASSERT_FALSE(socket.empty()) << "the host's endpoint in " << dir;
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);

    std::string helper = base::moduleDir() + "interp_ddeclient";
    char *argv[] = {helper.data(), socket.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here on.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        ::execve(argv[0], argv, environ);
        ::_exit(11);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    const pid_t done = ::waitpid(child, &status, 0);
    ::chmod(socket.c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
    ASSERT_EQ(done, child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: cannot switch uid, 11: no client program, 3: no connection, 12: taken";

    // This user's client is still served.
    EXPECT_TRUE(client->execute("StrPos R B ABC"));
    EXPECT_EQ(finalStatus(), "OK");
    EXPECT_EQ(client->request("Result").value_or("?"), "2");
}

} // namespace
