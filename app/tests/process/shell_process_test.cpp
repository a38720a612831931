// The main program as its own process on the offscreen platform: a second
// start hands its arguments over, a hung first start is reported, and other
// programs reach it over DDE.
#include "app/shell/messages.h"
#include "app/tests/process/storedenglish.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/dde.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "testsupport/children.h"
#include "testsupport/instance.h"
#include "testsupport/traces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

template <typename F>
bool waitFor(F cond, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::bus().processMessages(20);
    }
    return true;
}

std::string program() { return quma::test::instance().moduleDir + "/winQUMA32"; }

// Starts the main program with the arguments and environment, its error
// output into the file err and its output discarded; the child's id, or -1.
int startWithErrorsTo(const std::string &err, std::vector<std::string> args,
                      std::vector<std::string> env)
{
    const std::string path = program();
    if (!processtest::storeEnglish()) {
        ADD_FAILURE() << "English could not be stored as the language";
        return -1;
    }
    std::vector<char *> argv = {const_cast<char *>(path.c_str())}, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? int(pid) : -1;
}

// The main program on the test's installation with the default configuration.
class MainProgram : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    void SetUp() override
    {
        const fs::path from = fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG";
        const fs::path to = fs::path(quma::test::instance().home) / "CONFIG";
        for (const auto &e : fs::directory_iterator(from))
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(processtest::storeEnglish()) << "English could not be stored as the language";
        pid = platform::startProcess(program(), {});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitFor([&] { return traces.count("Leaving Show Form") == 1; }, 60000));
        main = platform::bus().findWindow(shell::kMainWindowClass, "");
        ASSERT_NE(main, 0);
    }
    void TearDown() override
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGCONT);
        platform::bus().postMessage(main, platform::Message{QM_CLOSE_APPLICATION, 0, 0, {}, {}});
        const auto rc = platform::waitProcess(pid, 60000);
        if (!rc)
            platform::terminateProcess(pid);
        EXPECT_EQ(rc.value_or(-1), 0);
    }
    quma::test::DebugTraces traces;
    int pid = -1;
    platform::TargetId main = 0;
};

} // namespace

TEST_F(MainProgram, SecondStartHandsOverItsSpectrumFilesInOrder)
{
    const int second = platform::startProcess(program(), {"a.spc", "-x", "b.spc"});
    ASSERT_GT(second, 0);
    EXPECT_EQ(platform::waitProcess(second, 30000).value_or(-1), 0);
    ASSERT_TRUE(waitFor([&] { return traces.count("MSG received: F038") == 2; }, 10000));
    // The second start traces each argument; its own traces arrive in its
    // order. How they interleave with the first start's traces is not
    // ordered: each program's traces reach the viewer over its own
    // connection. The order of the hand-over itself is checked in process.
    const auto at = [&](const std::string &t) {
        return std::find(traces.lines.begin(), traces.lines.end(), t) - traces.lines.begin();
    };
    EXPECT_LT(at("a.spc"), at("-x"));
    EXPECT_LT(at("-x"), at("b.spc"));
    EXPECT_LT(at("b.spc"), static_cast<long>(traces.lines.size()));
}

TEST_F(MainProgram, AHungFirstStartIsReportedAfterATimeOut)
{
    ::kill(pid, SIGSTOP);
    const int second = platform::startProcess(program(), {"c.spc"});
    ASSERT_GT(second, 0);
    const auto rc = platform::waitProcess(second, 30000);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(rc.has_value()) << "the second start did not end";
    EXPECT_EQ(*rc, 1);
}

TEST_F(MainProgram, AProcedureQueuedOverDdeRunsAndItsNameComesBack)
{
    std::string records;
    for (std::string l : {"Wait 1", "VARIABLES"}) {
        l.resize(126, ' ');
        records += l + "\r\n";
    }
    std::ofstream(quma::test::instance().home + "/CONFIG/REMOTE.KDB", std::ios::binary) << records;
    auto client = platform::DdeClient::connect("winquma32", "Kordelcommand");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->execute(std::vector<std::string>{"kordel", "REMOTE -p=3"}));
    const auto answer = [&] {
        client->execute(std::vector<std::string>{"ACTIVEBATCH", "3"});
        return client->request("Kordelanswer").value_or("<none>");
    };
    // While it runs the procedure's name comes back, then NIL once it ended.
    std::string seen;
    EXPECT_TRUE(waitFor([&] { return (seen = answer()) != "NIL"; }, 20000));
    EXPECT_EQ(seen.find("REMOTE") != std::string::npos || seen.find("remote") != std::string::npos,
              true)
        << seen;
    EXPECT_TRUE(waitFor([&] { return answer() == "NIL"; }, 20000));
}

TEST_F(MainProgram, AnotherProgramAsksOverDde)
{
    auto client = platform::DdeClient::connect("winquma32", "Kordelcommand");
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->execute(std::vector<std::string>{"ACTIVEBATCH", "4"}));
    EXPECT_EQ(client->request("Kordelanswer").value_or("<none>"), "NIL");
    EXPECT_TRUE(client->execute(std::vector<std::string>{"ACTIVEBATCH", "x"}));
    EXPECT_EQ(client->request("Kordelanswer").value_or("<none>"), "ERROR");
}

// The offscreen run acquires on the first ports that acquire, names the ones
// it skipped (the handheld instrument of port 4 is read out, never started),
// and keeps Qt's notes about the offscreen platform out of its output.
TEST(HeadlessRun, AcquiresOnPortsThatAcquireAndNamesTheSkippedOnes)
{
    const fs::path from = fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG";
    const fs::path to = fs::path(quma::test::instance().home) / "CONFIG";
    for (const auto &e : fs::directory_iterator(from))
        fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
    const std::string dir = quma::test::instance().root;
    ::unsetenv("QT_QPA_PLATFORM");
    ASSERT_TRUE(processtest::storeEnglish()) << "English could not be stored as the language";
    const std::string command = program() + " --headless --seconds 1 --ports 4 >" + dir +
                                "/headless.out 2>" + dir + "/headless.err";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto read = [](const std::string &file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string out = read(dir + "/headless.out"), err = read(dir + "/headless.err");
    EXPECT_NE(out.find("acquiring on 4 for 1.0 s; skipped (they do not acquire): 4\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Port 4:"), std::string::npos) << out;
    EXPECT_NE(out.find("Port 5:"), std::string::npos) << out;
    EXPECT_EQ(out.find(" 0 counts"), std::string::npos) << out;
    EXPECT_EQ(err.find("propagateSizeHints"), std::string::npos) << err;
}

// A runtime folder the program cannot use (another user made the name first,
// or a file stands in its place): the program says why and ends with 1
// instead of taking itself for a second start and ending quietly.
TEST(MainProgramStart, AnUnusableRuntimeFolderEndsTheStartWithAReason)
{
    quma::test::ChildProcesses children;
    const std::string root = quma::test::instance().root;
    struct Case {
        const char *name;
        std::string folder;
        const char *reason;
        bool needsRoot;
    };
    const Case cases[] = {
        {"file in its place", root + "/runfile", "cannot be created", false},
        {"another user's folder", root + "/squatted", "not a folder of this user", true},
    };
    std::ofstream(root + "/runfile") << "x";
    fs::create_directories(root + "/squatted");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((root + "/squatted").c_str(), 65534, 65534), 0);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        // Without a display the program runs headless: the reason goes to
        // its error output only.
        const std::string err = root + "/start.err";
        std::vector<std::string> env = {"QUMA_RUNTIME_DIR=" + c.folder};
        for (char **e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("QUMA_RUNTIME_DIR=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0)
                env.push_back(v);
        }
        const int pid = startWithErrorsTo(err, {}, env);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(platform::waitProcess(pid, 30000), std::optional<int>(1));
        std::ifstream in(err);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find(c.folder), std::string::npos) << text;
    }
}

// An offscreen run with a menu file it cannot use prints the box's text
// instead of waiting for an answer nobody gives, and ends as the box's
// answer would have it.
TEST(HeadlessRun, AMenuFileThatCannotBeUsedIsPrintedAndTheRunEnds)
{
    quma::test::ChildProcesses children;
    const fs::path from = fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG";
    const fs::path to = fs::path(quma::test::instance().home) / "CONFIG";
    const std::string root = quma::test::instance().root;
    struct Case {
        const char *what;
        std::string menu; // empty: no file
        const char *said;
    };
    const Case cases[] = {
        {"missing", "", "winQUMA-Menufile not found"},
        {"larger than the program reads", std::string((1 << 20) + 1, '\n'),
         "Menu.def is larger than 1048576 bytes and was not read."},
        {"an entry past the menu bar", "9 Far_S\r\n", "winQUMA-Menuindex Error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &e : fs::directory_iterator(from))
            fs::copy_file(e.path(), to / e.path().filename(),
                          fs::copy_options::overwrite_existing);
        fs::remove(to / "Menu.def");
        if (!c.menu.empty())
            std::ofstream(to / "Menu.def", std::ios::binary) << c.menu;
        const std::string err = root + "/menu.err";
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.push_back(*e);
        const int pid =
            startWithErrorsTo(err, {"--headless", "--seconds", "1", "--ports", "1"}, env);
        ASSERT_GT(pid, 0);
        const auto rc = platform::waitProcess(pid, 60000);
        if (!rc)
            platform::terminateProcess(pid);
        EXPECT_TRUE(rc.has_value()) << "the offscreen run waited";
        std::ifstream in(err);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
}

// Settings that outlive the program: a normal end keeps them and the next
// start takes them back. The first run is told over DDE and window messages
// what an operator would set (the main window maximised, eight sub-spectra,
// the Zemx card's coarse gain and discriminators); the second run starts,
// ends normally again, and what it leaves behind must be what the first set.
TEST(MainProgramRestart, KeepsItsPlaceSubSpectraAndTheCardsSettings)
{
    quma::test::ChildProcesses children;
    quma::test::DebugTraces traces;
    const fs::path config = fs::path(quma::test::instance().home) / "CONFIG";
    for (const auto &e : fs::directory_iterator(fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG"))
        fs::copy_file(e.path(), config / e.path().filename(), fs::copy_options::overwrite_existing);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string records;
    for (std::string l : {"SetNumberOfSubSpectra 5 8", "SetCoarseGain 5 54", "SetLLD 5 120",
                          "SetULD 5 3000"}) {
        l.resize(126, ' ');
        records += l + "\r\n";
    }
    std::ofstream(config / "SETALL.KDB", std::ios::binary) << records;

    const auto run = [&](const std::function<void(platform::TargetId)> &work) {
        const auto shown = traces.count("Leaving Show Form");
        ASSERT_TRUE(processtest::storeEnglish()) << "English could not be stored as the language";
        const int pid = platform::startProcess(program(), {});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(
            waitFor([&] { return traces.count("Leaving Show Form") == shown + 1; }, 60000));
        const platform::TargetId main = platform::bus().findWindow(shell::kMainWindowClass, "");
        ASSERT_NE(main, 0);
        work(main);
        platform::bus().postMessage(main, platform::Message{QM_CLOSE_APPLICATION, 0, 0, {}, {}});
        const auto rc = platform::waitProcess(pid, 60000);
        if (!rc)
            platform::terminateProcess(pid);
        ASSERT_EQ(rc.value_or(-1), 0);
    };
    run([&](platform::TargetId main) {
        platform::bus().postMessage(main, platform::Message{QM_SCREEN_STATE, 2, 0, {}, {}});
        auto client = platform::DdeClient::connect("winquma32", "Kordelcommand");
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->execute(std::vector<std::string>{"kordel", "SETALL -p=5"}));
        const auto answer = [&] {
            client->execute(std::vector<std::string>{"ACTIVEBATCH", "5"});
            return client->request("Kordelanswer").value_or("<none>");
        };
        ASSERT_TRUE(waitFor([&] { return answer() != "NIL"; }, 20000));
        ASSERT_TRUE(waitFor([&] { return answer() == "NIL"; }, 30000));
    });
    // What the first end kept, to compare with what the second leaves.
    const auto userValue = [&](const std::string &key, const std::string &name) {
        return platform::Registry(platform::Registry::Hive::CurrentUser).readDword(key, name);
    };
    const std::string section = platform::installationSection();
    const auto cardFile = [&] {
        std::ifstream in(config / "SimZemxCard1.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string placeKey = "Software\\ostrova\\winquma32\\" + section;
    const std::string settingsKey = "Software\\Vandrel\\winQUMA32\\" + section;
    ASSERT_EQ(userValue(placeKey, "Maximized"), std::optional<uint32_t>(1));
    ASSERT_EQ(userValue(settingsKey, "SpecForm\\Spec5SubSpectra"), std::optional<uint32_t>(8));
    const std::string firstCard = cardFile();
    EXPECT_NE(firstCard.find("0 5 27\n"), std::string::npos) << "GAIN word of coarse gain 54";
    EXPECT_NE(firstCard.find("0 59 120\n"), std::string::npos) << "LLD";

    run([](platform::TargetId) {});
    EXPECT_EQ(userValue(placeKey, "Maximized"), std::optional<uint32_t>(1));
    EXPECT_EQ(userValue(settingsKey, "SpecForm\\Spec5SubSpectra"), std::optional<uint32_t>(8));
    EXPECT_EQ(cardFile(), firstCard);
}

// A spectrum preloaded just below the count top on a port of every local
// instrument family (the port-I/O cards of three kinds, the Velkrin, the
// Zemx and Zemx-pro cards, the USB spectrometer), then two short runs, the
// second begun by the procedure as soon as the first ended: each run is told
// once in the log, with the port, the first channel at the top and how many
// there are, while the program's own 1 s job looks.
TEST_F(MainProgram, ChannelsAtTheCountTopAreToldOncePerRunOnEveryFamily)
{
    const std::vector<int> ports = {1, 2, 3, 5, 7, 8, 9};
    const std::string home = quma::test::instance().home;
    const std::string file = home + "/NEARTOP.SPC";
    {
        std::string text = "SpectrumName          : \r\nXUnit                 : \r\n"
                           "YUnit                 : \r\nLength                : 1024\r\n"
                           "SubSpcNum             : 1\r\nStartSubSpc           : 0\r\n"
                           "StopSubSpc            : 0\r\nComment               : \r\n"
                           "RealTime              : 0.000\r\nLiveTime              : 0.000\r\n"
                           "DeadTime              : 0.000\r\nFastChannel           : 18\r\n"
                           "StartTime             : 18.12.2026 12:00:00\r\n"
                           "StopTime              : 18.12.2026 12:00:00\r\n"
                           "CalibCoeff            : a=0.0000000000E+000 b=0.0000000000E+000 "
                           "c=0.0000000000E+000 d=0.0000000000E+000\r\n"
                           "FWHMCCoeff            : a=0.0000000000E+000 b=0.0000000000E+000 "
                           "c=0.0000000000E+000 d=0.0000000000E+000\r\n"
                           "SpectrumText          : 0 \r\n";
        // Three counts below the top in every channel.
        for (int line = 0; line < 128; ++line) {
            for (int k = 0; k < 8; ++k)
                text += std::string(k ? "," : "") + "2147483644";
            text += "\r\n";
        }
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string all;
    for (int p : ports)
        all += " " + std::to_string(p);
    std::vector<std::string> lines;
    for (int p : ports) {
        lines.push_back("LoadSpectrum " + std::to_string(p) + " " + file);
        lines.push_back("PresetRealtime " + std::to_string(p) + " 2");
    }
    lines.push_back("StartAcquisition" + all + " &");
    // The next run at once (after a stop of any port still running): a
    // preset 2 s beyond the real time reached.
    lines.push_back("StopAcquisition" + all);
    for (int p : ports)
        lines.push_back("PresetRealtime " + std::to_string(p) + " 4");
    lines.push_back("StartAcquisition" + all + " &");
    lines.push_back("VARIABLES");
    std::string records;
    for (std::string l : lines) {
        l.resize(126, ' ');
        records += l + "\r\n";
    }
    std::ofstream(home + "/CONFIG/NEARTOP.KDB", std::ios::binary) << records;

    // The lines of the daily logs, for the counts and to show on a failure.
    const auto logged = [&] {
        std::string all;
        for (const auto &e : fs::directory_iterator(home + "/CONFIG")) {
            if (e.path().filename().string().rfind("LOG_", 0) != 0)
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    };
    const auto told = [&](int port) {
        const std::string key =
            " Subject:winQUMA32 Event:Port " + std::to_string(port) + ": channel ";
        long n = 0;
        std::istringstream lines(logged());
        for (std::string l; std::getline(lines, l);)
            if (l.find(key) != std::string::npos &&
                l.find(" at the top count 2147483647 (") != std::string::npos)
                ++n;
        return n;
    };
    auto client = platform::DdeClient::connect("winquma32", "Kordelcommand");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->execute(std::vector<std::string>{"kordel", "NEARTOP -p=5"}));
    const auto answer = [&] {
        client->execute(std::vector<std::string>{"ACTIVEBATCH", "5"});
        return client->request("Kordelanswer").value_or("<none>");
    };
    ASSERT_TRUE(waitFor([&] { return answer() != "NIL"; }, 20000)) << "the procedure's start";
    ASSERT_TRUE(waitFor([&] { return answer() == "NIL"; }, 60000)) << "the procedure's end";
    const auto allTold = [&](long times) {
        return std::all_of(ports.begin(), ports.end(), [&](int p) { return told(p) >= times; });
    };
    EXPECT_TRUE(waitFor([&] { return allTold(2); }, 10000))
        << "both runs of every port told:\n" << logged();
    // The 1 s job looks twice more: nothing more is told.
    platform::clock().sleepMs(2500);
    for (int p : ports)
        EXPECT_EQ(told(p), 2) << "port " << p;
    if (::testing::Test::HasFailure())
        std::printf("%s", logged().c_str());
}
