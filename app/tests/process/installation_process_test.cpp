// One installation, several programs: the tools beside a running main
// program leave its ports to it, a second start by another spelling of the
// installation's path is refused, an offscreen run that cannot save ends with
// the reason and a failure, an installation in a folder named beyond ASCII
// works, and a termination signal ends the program in order also while one
// of its windows waits for the operator.
#include "app/shell/messages.h"
#include "app/tests/process/storedenglish.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/dde.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sharedmap.h"
#include "testsupport/children.h"
#include "testsupport/instance.h"
#include "testsupport/traces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

std::string bin(const std::string &name) { return quma::test::instance().moduleDir + "/" + name; }
std::string home() { return quma::test::instance().home; }
std::string root() { return quma::test::instance().root; }

// The number at the start of text, written with a decimal point whatever
// this process's locale (0 when there is none).
double leadingNumber(const char *text)
{
    double value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

std::string readFile(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void installDefaultConfig()
{
    const fs::path from = fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG";
    const fs::path to = fs::path(home()) / "CONFIG";
    for (const auto &e : fs::directory_iterator(from)) {
        // A FIFO a test left in a file's place goes first.
        if (const fs::path file = to / e.path().filename();
            fs::exists(fs::symlink_status(file)) && !fs::is_regular_file(fs::symlink_status(file)))
            fs::remove(file);
        fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
    }
}

// A procedure file: one record of 126 characters per line.
void procedure(const std::string &name, const std::vector<std::string> &lines)
{
    std::string records;
    for (std::string l : lines) {
        l.resize(126, ' ');
        records += l + "\r\n";
    }
    std::ofstream(home() + "/CONFIG/" + name + ".KDB", std::ios::binary) << records;
}

// The environment of an offscreen run: no display, no platform chosen.
const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};

// What an offscreen run reported of each port it saved ("Port 1: real
// 6.00 s, live 5.90 s, 12345 counts in 8192 channels -> ..."), numbers read
// with a decimal point whatever this process's locale.
struct PortReport {
    int port = 0;
    double real = 0;
    long long counts = 0;
    bool saved = false;
};

std::vector<PortReport> portReports(const std::string &out)
{
    std::vector<PortReport> reports;
    for (size_t at = out.find("Port "); at != std::string::npos; at = out.find("Port ", at + 1)) {
        if (at != 0 && out[at - 1] != '\n')
            continue;
        const std::string line = out.substr(at, out.find('\n', at) - at);
        const size_t real = line.find(": real ");
        const size_t counts = line.find(" counts in ");
        if (real == std::string::npos || counts == std::string::npos)
            continue; // a line of what the run lost
        PortReport r;
        r.port = std::atoi(line.c_str() + 5);
        r.real = leadingNumber(line.c_str() + real + 7);
        const size_t number = line.rfind(", ", counts);
        std::from_chars(line.data() + number + 2, line.data() + counts, r.counts);
        r.saved = line.find("(not saved") == std::string::npos;
        reports.push_back(r);
    }
    return reports;
}

// The spectrum files of the offscreen run on ports 1..n, each holding an
// earlier text; whether each still holds it.
void writeEarlierSpectra(int n)
{
    fs::create_directories(fs::path(home()) / "SPECTRUM");
    for (int p = 1; p <= n; ++p)
        std::ofstream(home() + "/SPECTRUM/winquma32_port" + std::to_string(p) + ".spc",
                      std::ios::binary)
            << "an earlier spectrum\r\n";
}

bool earlierSpectrumKept(int p)
{
    return readFile(home() + "/SPECTRUM/winquma32_port" + std::to_string(p) + ".spc") ==
           "an earlier spectrum\r\n";
}

// The lines of the main program's logs (CONFIG/LOG_*.TXT).
std::string logs()
{
    std::string all;
    for (const auto &e : fs::directory_iterator(fs::path(home()) / "CONFIG"))
        if (e.path().filename().string().rfind("LOG_", 0) == 0)
            all += readFile(e.path().string());
    return all;
}

// The environment of this process with some variables changed (NAME=value)
// or removed (NAME alone).
std::vector<std::string> environment(const std::vector<std::string> &changes)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string v = *e;
        bool changed = false;
        for (const std::string &c : changes)
            changed |= v.rfind(c.substr(0, c.find('=')) + "=", 0) == 0;
        if (!changed)
            env.push_back(v);
    }
    for (const std::string &c : changes)
        if (c.find('=') != std::string::npos)
            env.push_back(c);
    return env;
}

// A program of the build with its output and error output in files.
struct Child {
    int pid = -1;
    std::string out, err; // the files
    std::string output() const { return readFile(out); }
    std::string errors() const { return readFile(err); }
    // Its exit code, or nullopt (and it is killed) when it has not ended
    // within limitMs.
    std::optional<int> wait(int limitMs) const
    {
        const auto rc = platform::waitProcess(pid, limitMs);
        if (!rc)
            platform::terminateProcess(pid);
        return rc;
    }
};

Child start(const std::string &tag, const std::string &program, std::vector<std::string> args,
            const std::vector<std::string> &envChanges = {})
{
    Child c;
    // Of the test's installation; one elsewhere keeps the language it has.
    if (!processtest::storeEnglish()) {
        ADD_FAILURE() << "English could not be stored as the language";
        return c;
    }
    c.out = root() + "/" + tag + ".out";
    c.err = root() + "/" + tag + ".err";
    const std::string path = bin(program);
    std::vector<char *> argv = {const_cast<char *>(path.c_str())};
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment(envChanges);
    std::vector<char *> envp;
    for (std::string &v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
        c.pid = int(pid);
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

// Starts the main program with its windows on the offscreen platform, as an
// operator's program, and waits until traces shows the step of its start
// ("Enter Show Form" as the start begins, "Leaving Show Form" once it is
// done), at most 60 s: a loaded machine takes some seconds for it.
::testing::AssertionResult startWindowed(const std::string &tag,
                                         const quma::test::DebugTraces &traces,
                                         const std::string &step, Child &main)
{
    main = start(tag, "winQUMA32", {}, {"QT_QPA_PLATFORM=offscreen"});
    if (main.pid <= 0)
        return ::testing::AssertionFailure() << "winQUMA32 did not start";
    if (!waitFor([&] { return traces.seen(step); }, 60000))
        return ::testing::AssertionFailure()
               << "waited 60 s for \"" << step << "\" of the main program's start";
    return ::testing::AssertionSuccess();
}

// The main program on the offscreen platform, as an operator's program: it
// has its windows and waits for its operator's answers.
class MainProgramBeside : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    quma::test::DebugTraces traces;
    Child main;
    platform::TargetId window = 0;

    void SetUp() override
    {
        installDefaultConfig();
        ASSERT_TRUE(startWindowed("main", traces, "Leaving Show Form", main));
        window = platform::bus().findWindow(shell::kMainWindowClass, "");
        ASSERT_NE(window, 0) << "the main window is not on the bus";
    }
    void TearDown() override
    {
        if (main.pid <= 0 || !window)
            return;
        platform::bus().postMessage(window,
                                    platform::Message{QM_CLOSE_APPLICATION, 0, 0, {}, {}});
        EXPECT_EQ(main.wait(60000), std::optional<int>(0)) << "the main program did not close";
    }

    // Runs a procedure in the main program and waits for the line it adds
    // to CONFIG/STATE.TXT; that line.
    std::string runInMain(const std::string &line)
    {
        const std::string file = home() + "/CONFIG/STATE.TXT";
        const size_t before = lines(file).size();
        auto client = platform::DdeClient::connect("winquma32", "Kordelcommand");
        if (!client)
            return "<no DDE connection>";
        client->execute(std::vector<std::string>{"kordel", line});
        if (!waitFor([&] { return lines(file).size() > before; }, 30000))
            return "<" + line + " wrote nothing>";
        return lines(file).back();
    }
    static std::vector<std::string> lines(const std::string &file)
    {
        std::vector<std::string> out;
        std::ifstream in(file, std::ios::binary);
        // The values come quoted as the interpreter expands them: the
        // quotes go.
        for (std::string l; std::getline(in, l);) {
            std::erase(l, '"');
            std::erase(l, '\r');
            if (!l.empty())
                out.push_back(l);
        }
        return out;
    }
};

} // namespace

// A tool started beside the main program reads the port table and never
// rewrites it: afterwards the main program still counts its ports, reads
// its acquiring ports as running and stops them.
TEST_F(MainProgramBeside, ToolsLeaveThePortsToTheMainProgram)
{
    // Ports 2 and 5 acquire (a port-I/O card and a Zemx card) for longer
    // than the test runs; the state procedure writes the number of ports,
    // both statuses; the other the real time of port 5.
    procedure("STARTTWO", {"PresetRealtime 2 600", "ClearSpectrum 2", "StartAcquisition 2",
                           "PresetRealtime 5 600", "ClearSpectrum 5", "StartAcquisition 5",
                           "AppendFile 0 STATE.TXT started", "VARIABLES"});
    procedure("STOPTWO", {"StopAcquisition 2", "StopAcquisition 5",
                          "AppendFile 0 STATE.TXT stopped", "VARIABLES"});
    procedure("PORTSTATE", {"GetNumberOfPorts N", "AcquisitionStatus A 2",
                            "AcquisitionStatus B 5", "AppendFile 0 STATE.TXT ports=$N $A/$B",
                            "VARIABLES", "N %s", "A %s", "B %s"});
    procedure("REALTIME", {"GetRealtime R 5", "AppendFile 0 STATE.TXT real=$R", "VARIABLES",
                           "R %s"});
    ASSERT_EQ(runInMain("STARTTWO -p=6"), "started");
    const std::string before = runInMain("PORTSTATE -p=6");
    ASSERT_NE(before.find(" 1/1"), std::string::npos) << before;
    ASSERT_EQ(before.find("ports=1 "), std::string::npos) << "one port only: " << before;

    const std::string script = root() + "/beside.vbs";
    std::ofstream(script) << "MsgBox \"beside\"\r\n";
    struct Tool {
        const char *tag;
        const char *program;
        std::vector<std::string> args;
        int exitCode;
        const char *says; // in its output or error output
    };
    const std::string pid = std::to_string(main.pid);
    const Tool tools[] = {
        {"list", "qumacli", {"list"}, 0, "The ports as winQUMA32 (pid "},
        {"run", "qumacli", {"run", "--port", "2", "--seconds", "1"}, 1,
         "winQUMA32 (pid "},
        {"driver", "qumacli", {"list", "--driver"}, 1, "winQUMA32 (pid "},
        {"kordelhost", "kordelhost", {"--timeout", "30", "PORTSTATE -p=7"}, 0,
         "keeps the ports of this installation"},
        {"qumascript", "qumascript", {"--timeout", "30", script}, 0,
         "keeps the ports of this installation"},
    };
    for (const Tool &t : tools) {
        SCOPED_TRACE(t.tag);
        const Child c = start(t.tag, t.program, t.args);
        ASSERT_GT(c.pid, 0);
        EXPECT_EQ(c.wait(60000), std::optional<int>(t.exitCode)) << "it did not end as expected";
        const std::string said = c.output() + c.errors();
        EXPECT_NE(said.find(t.says), std::string::npos) << said;
        if (std::string(t.says).find("pid") != std::string::npos) {
            EXPECT_NE(said.find("(pid " + pid + ")"), std::string::npos) << said;
        }
    }
    // kordelhost read the table as the main program keeps it.
    const std::vector<std::string> written = lines(home() + "/CONFIG/STATE.TXT");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), before) << "what kordelhost read beside the main program";

    EXPECT_EQ(runInMain("PORTSTATE -p=6"), before) << "the main program after the tools";
    const std::string real = runInMain("REALTIME -p=6");
    ASSERT_EQ(real.rfind("real=", 0), 0u) << real;
    EXPECT_GT(leadingNumber(real.c_str() + 5), 0.0) << "port 5 measures: " << real;
    ASSERT_EQ(runInMain("STOPTWO -p=6"), "stopped");
    const std::string after = runInMain("PORTSTATE -p=6");
    EXPECT_NE(after.find(" 0/0"), std::string::npos) << "both ports stopped: " << after;
}

// The sum of the counts of a .spc file: its lines of counts hold digits,
// signs and commas only (the header's lines are "Key: value"); -1 when it
// cannot be read.
long long countsOfSpc(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return -1;
    long long sum = 0;
    for (std::string line; std::getline(in, line);) {
        std::erase(line, '\r');
        if (line.empty() || line.find_first_not_of("0123456789,-") != std::string::npos)
            continue;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream words(line);
        for (long long v = 0; words >> v;)
            sum += v;
    }
    return sum;
}

// Beside the main program, which holds the counts of its spectra and drives
// its instruments, a procedure and a script read, save and change no counts
// and start, stop or resize no acquisition: each such command is refused with
// the reason that names the main program, the tool ends with 1, no file is
// written, and the main program's spectrum goes on acquiring as it was, with
// its name, its counts and its length.
TEST_F(MainProgramBeside, ToolsReadSaveAndChangeNoCountsOfTheMainProgram)
{
    const std::string folder = home() + "/SPECTRUM";
    procedure("STARTTWO",
              {"PresetRealtime 2 600", "ClearSpectrum 2", "StartAcquisition 2",
               "SaveSpectrum 3 other.spc", "AppendFile 0 STATE.TXT started", "VARIABLES"});
    procedure("STATETWO", {"AcquisitionStatus A 2", "GetSpectrumName N 2", "GetSpectrumLength L 2",
                           "GetSpectrumLength K 3", "AppendFile 0 STATE.TXT state=$A/$N/$L/$K",
                           "VARIABLES", "A %s", "N %s", "L %s", "K %s"});
    procedure("SAVETWO", {"SaveSpectrum 2 main.spc", "AppendFile 0 STATE.TXT saved", "VARIABLES"});
    ASSERT_EQ(runInMain("STARTTWO -p=6"), "started");
    const std::string before = runInMain("STATETWO -p=6");
    ASSERT_EQ(before.rfind("state=1/", 0), 0u) << "port 2 acquires: " << before;

    const std::string pid = std::to_string(main.pid);
    const std::string counts =
        ": winQUMA32 (pid " + pid + ") holds the counts of this installation's spectra";
    const std::string instruments =
        ": winQUMA32 (pid " + pid + ") drives the instruments of this installation";
    struct Line {
        const char *name; // of its procedure
        const char *line;
        const std::string &reason;
    };
    const Line lines[] = {
        {"BSAVE", "SaveSpectrum 2 beside.spc", counts},
        {"BCHAN", "GetChannel C 2 100", counts},
        {"BLOAD", "LoadSpectrum 2 other.spc", counts},
        {"BLENGTH", "SetSpectrumLength 3 512", counts},
        {"BSTOP", "StopAcquisition 2", instruments},
        {"BSTART", "StartAcquisition 3", instruments},
    };
    std::vector<std::string> args = {"--timeout", "60"};
    int port = 7;
    for (const Line &l : lines) {
        procedure(l.name, {l.line, "VARIABLES", "C %s"});
        args.push_back(std::string(l.name) + " -p=" + std::to_string(port++));
    }
    const Child kordelhost = start("kordelhost-beside", "kordelhost", args);
    ASSERT_GT(kordelhost.pid, 0);
    EXPECT_EQ(kordelhost.wait(90000), std::optional<int>(1)) << "kordelhost did not end with 1";
    const std::string said = kordelhost.output() + kordelhost.errors();
    for (const Line &l : lines)
        EXPECT_NE(said.find(std::string(l.line) + l.reason), std::string::npos)
            << l.line << " not refused with its reason:\n"
            << said;

    struct Script {
        const char *file;
        const char *text;
        const char *refused; // the member in the error
        const std::string &reason;
    };
    const Script scripts[] = {
        {"save.vbs", "winQUMA.Spectrum.Number = 2\r\nwinQUMA.Spectrum.Save \"beside2.spc\"\r\n",
         "Spectrum.Save cannot be carried out here: ", counts},
        {"stop.vbs", "winQUMA.Device.Number = 2\r\nwinQUMA.Device.Acquisition = 0\r\n",
         "Device.Acquisition cannot be carried out here: ", instruments},
        {"length.vbs", "winQUMA.Spectrum.Number = 3\r\nwinQUMA.Spectrum.Length = 512\r\n",
         "Spectrum.Length cannot be carried out here: ", counts},
    };
    for (const Script &s : scripts) {
        SCOPED_TRACE(s.file);
        const std::string file = root() + "/" + s.file;
        std::ofstream(file, std::ios::binary) << s.text;
        const Child qumascript =
            start(std::string("qumascript-") + s.file, "qumascript", {"--timeout", "60", file});
        ASSERT_GT(qumascript.pid, 0);
        EXPECT_EQ(qumascript.wait(90000), std::optional<int>(1)) << "it did not end with 1";
        const std::string out = qumascript.output();
        // The reason without its leading ": ".
        EXPECT_NE(out.find(std::string(s.refused) + s.reason.substr(2)), std::string::npos) << out;
        EXPECT_EQ(out.find("Script done"), std::string::npos) << out;
    }

    EXPECT_FALSE(fs::exists(folder + "/beside.spc"));
    EXPECT_FALSE(fs::exists(folder + "/beside2.spc"));
    // The main program's spectrum as it was: acquiring, its name and length
    // (and spectrum 3's length) unchanged, and its own save holds counts.
    EXPECT_EQ(runInMain("STATETWO -p=6"), before) << "after the tools";
    ASSERT_EQ(runInMain("SAVETWO -p=6"), "saved");
    EXPECT_GT(countsOfSpc(folder + "/main.spc"), 0)
        << readFile(folder + "/main.spc").substr(0, 2000);
}

// The offscreen run's report gives the times its ports measured, also when
// tools ran beside it meanwhile.
TEST(OffscreenRunBeside, ReportsItsTimesAfterToolsRanBesideIt)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    procedure("PORTSTATE", {"GetNumberOfPorts N", "AppendFile 0 STATE.TXT ports=$N", "VARIABLES",
                            "N %s"});
    const Child run = start("offscreen", "winQUMA32", {"--headless", "--seconds", "6", "--ports", "3"},
                            {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(waitFor([&] { return run.output().find("acquiring on 3") != std::string::npos; },
                        60000))
        << "the offscreen run did not start acquiring: " << run.output() << run.errors();
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"qumacli", "list"}, {"kordelhost", "--timeout", "30", "PORTSTATE -p=7"}}) {
        SCOPED_TRACE(args[0]);
        const Child c = start("beside-" + args[0], args[0], {args.begin() + 1, args.end()});
        EXPECT_EQ(c.wait(60000), std::optional<int>(0)) << c.output() << c.errors();
    }
    ASSERT_EQ(run.wait(60000), std::optional<int>(0)) << run.output() << run.errors();
    const std::string out = run.output();
    int reported = 0;
    // The ports' reports ("Port 1: real 6.00 s, ..."), not a line that tells
    // what a run lost.
    for (size_t at = out.find(": real "); at != std::string::npos;
         at = out.find(": real ", at + 1)) {
        const double seconds = leadingNumber(out.c_str() + at + 7);
        // The preset is 6 s; a port that lost its mapping reports 0.00 s.
        EXPECT_GT(seconds, 5.0) << out.substr(at, out.find('\n', at) - at);
        ++reported;
    }
    EXPECT_EQ(reported, 3) << out;
}

// An offscreen run at 60,000 counts/s whose program is held (stopped) for
// 1.5 s, as a loaded machine may hold it: port 1's card drops events from its
// full FIFO and its dead-time counter turns over unread meanwhile. The report
// says what the run lost, with the share and the estimated dead time, after
// the port's times; the run still ends with 0.
TEST(OffscreenRunHeld, ReportsWhatItsPortLost)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    machine.writeString("SOFTWARE\\ostrova\\qumadrv32wdm\\Simulation", "Rate", "60000");
    const Child run = start("held", "winQUMA32", {"--headless", "--seconds", "6", "--ports", "1"},
                            {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(waitFor([&] { return run.output().find("acquiring on 1") != std::string::npos; },
                        60000))
        << "the offscreen run did not start acquiring: " << run.output() << run.errors();
    // A second of acquisition first: the driver knows the card's rate and
    // dead-time share by then.
    platform::clock().sleepMs(1500);
    ::kill(run.pid, SIGSTOP);
    platform::clock().sleepMs(1500);
    ::kill(run.pid, SIGCONT);
    ASSERT_EQ(run.wait(60000), std::optional<int>(0)) << run.output() << run.errors();
    installDefaultConfig();
    const std::string out = run.output();
    const size_t report = out.find("Port 1: real ");
    const size_t found = out.find(" events lost in the run (");
    ASSERT_NE(found, std::string::npos) << out;
    const size_t at = out.rfind('\n', found) + 1; // 0 on the first line
    const std::string line = out.substr(at, out.find('\n', found) - at);
    ASSERT_EQ(line.rfind("Port 1: ", 0), 0u) << line;
    EXPECT_LT(report, at) << "after the port's times: " << out;
    const long long lost = std::atoll(line.c_str() + std::string("Port 1: ").size());
    EXPECT_GT(lost, 5000) << line;
    EXPECT_LT(lost, 200000) << line;
    EXPECT_NE(line.find(" s of dead time estimated."), std::string::npos) << line;
    EXPECT_EQ(line.find(", 0.000 s"), std::string::npos) << "dead time estimated: " << line;
}

// One installation is one instance however its path is spelled: a second
// offscreen run by a link or with "." in the path says that the program
// already runs and ends with a failure; a second start with windows hands
// over and ends at once.
TEST(OneInstance, ASecondStartByAnotherSpellingOfThePathIsRefused)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    const fs::path real = fs::canonical(home());
    const fs::path link = fs::path(root()) / "linked-home";
    fs::create_directory_symlink(real, link);
    // The instance follows from the installation's path alone here.
    const auto atHome = [](const std::string &dir) {
        return std::vector<std::string>{"QUMA_HOME=" + dir, "QUMA_INSTANCE", "QT_QPA_PLATFORM",
                                        "DISPLAY", "WAYLAND_DISPLAY"};
    };
    const Child first = start("first", "winQUMA32", {"--headless", "--seconds", "20", "--ports", "1"},
                              atHome(real.string()));
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(waitFor([&] { return first.output().find("acquiring on") != std::string::npos; },
                        60000))
        << "the first run did not start acquiring: " << first.output() << first.errors();
    struct Case {
        const char *what;
        std::string dir;
    };
    const Case cases[] = {
        {"a link", link.string()},
        {"a dot", (real.parent_path() / "." / real.filename()).string()},
        {"a link and a dot with a trailing slash", link.string() + "/./"},
    };
    // The refused runs leave nothing in their temporary folder.
    const std::string temp = root() + "/second-tmp";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(temp);
        fs::create_directories(temp);
        std::vector<std::string> env = atHome(c.dir);
        env.push_back("TMPDIR=" + temp);
        const Child second = start("second", "winQUMA32", {"--headless", "--seconds", "1"}, env);
        ASSERT_GT(second.pid, 0);
        EXPECT_EQ(second.wait(30000), std::optional<int>(1)) << second.errors();
        EXPECT_NE(second.errors().find("already runs on this installation (pid " +
                                       std::to_string(first.pid) + ")"),
                  std::string::npos)
            << second.errors();
        EXPECT_EQ(second.output().find("acquiring"), std::string::npos) << second.output();
        EXPECT_TRUE(fs::is_empty(temp)) << "the refused run left a file in " << temp;
    }
    std::vector<std::string> withWindows = atHome(link.string() + "/.");
    withWindows.push_back("QT_QPA_PLATFORM=offscreen");
    const Child handOver = start("handover", "winQUMA32", {}, withWindows);
    EXPECT_EQ(handOver.wait(30000), std::optional<int>(0)) << handOver.errors();
    EXPECT_EQ(::kill(first.pid, 0), 0) << "the first run ended early";
    EXPECT_EQ(first.wait(60000), std::optional<int>(0)) << first.errors();
}

namespace {

// A row of the offscreen run's failures: what is arranged before the run,
// what it says (in its output or error output), and how it ends.
struct FailureCase {
    const char *what;
    std::function<void()> arrange;
    const char *reason;
    std::vector<std::string> args = {}; // more arguments of the run
    bool notSaved = false;              // port 1's spectrum reported as not saved
    bool signalled = false;             // SIGTERM once the run acquires
};

// Runs each row on a fresh default configuration and an empty spectrum
// folder: the run ends with 1 and says why.
void expectFailures(const std::vector<FailureCase> &cases)
{
    const fs::path spectra = fs::path(home()) / "SPECTRUM";
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        installDefaultConfig();
        fs::remove_all(spectra);
        fs::create_directories(spectra);
        c.arrange();
        std::vector<std::string> args = {"--headless", "--seconds", c.signalled ? "120" : "1",
                                         "--ports", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Child run = start("failing", "winQUMA32", args, kOffscreen);
        ASSERT_GT(run.pid, 0);
        if (c.signalled) {
            ASSERT_TRUE(waitFor(
                [&] { return run.output().find("acquiring on 1") != std::string::npos; }, 60000))
                << "the run did not start acquiring: " << run.output() << run.errors();
            // A second of counts before the signal.
            platform::clock().sleepMs(1000);
            ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
        }
        EXPECT_EQ(run.wait(60000), std::optional<int>(1))
            << "the run did not end with a failure: " << run.output() << run.errors();
        EXPECT_NE((run.output() + run.errors()).find(c.reason), std::string::npos)
            << run.output() << run.errors();
        if (c.notSaved) {
            EXPECT_NE(run.output().find("(not saved)"), std::string::npos) << run.output();
        }
        if (c.signalled) {
            const std::vector<PortReport> reports = portReports(run.output());
            ASSERT_EQ(reports.size(), 1u) << run.output();
            EXPECT_GT(reports[0].counts, 0) << run.output();
            EXPECT_TRUE(reports[0].saved) << run.output();
            EXPECT_TRUE(fs::is_regular_file(spectra / "winquma32_port1.spc"));
        }
    }
    installDefaultConfig();
    fs::remove_all(spectra);
    fs::create_directories(spectra);
}

} // namespace

// An offscreen run whose spectra cannot be saved prints each failure with
// its reason and ends with a failure code instead of waiting for an
// operator who is not there.
TEST(OffscreenRunFailures, ASpectrumThatCannotBeSavedEndsTheRunWithItsReason)
{
    quma::test::ChildProcesses children;
    const fs::path spectra = fs::path(home()) / "SPECTRUM";
    expectFailures({
        {.what = "the spectrum folder is a file",
         .arrange =
             [&] {
                 fs::remove_all(spectra);
                 std::ofstream(spectra) << "not a folder";
             },
         .reason = "Directory not found",
         .notSaved = true},
        {.what = "the spectrum's name is a folder",
         .arrange = [&] { fs::create_directories(spectra / "winquma32_port1.spc"); },
         .reason = "winquma32_port1.spc",
         .notSaved = true},
        {.what = "the spectrum's name is a FIFO",
         .arrange =
             [&] { ASSERT_EQ(::mkfifo((spectra / "winquma32_port1.spc").c_str(), 0600), 0); },
         .reason = "winquma32_port1.spc",
         .notSaved = true},
    });
}

// The other failures of an offscreen run end with a failure code too: a
// spectrum file it was handed does not exist, its menu file cannot be used,
// or a termination signal ends it before its time (it saves what it
// acquired so far and says so).
TEST(OffscreenRunFailures, AMissingFileAMenuFileOrASignalEndsTheRunWithAFailure)
{
    quma::test::ChildProcesses children;
    const fs::path menu = fs::path(home()) / "CONFIG" / "Menu.def";
    expectFailures({
        {.what = "a spectrum file handed over that does not exist",
         .arrange = [] {},
         .reason = "File not found",
         .args = {root() + "/missing.spc"}},
        {.what = "no menu file",
         .arrange = [&] { fs::remove(menu); },
         .reason = "Menufile not found"},
        {.what = "the menu file is a FIFO",
         .arrange =
             [&] {
                 fs::remove(menu);
                 ASSERT_EQ(::mkfifo(menu.c_str(), 0600), 0);
             },
         .reason = "Menufile not found"},
        {.what = "the menu file is larger than the program reads",
         .arrange =
             [&] { std::ofstream(menu, std::ios::binary) << std::string((1 << 20) + 1, '\n'); },
         .reason = "larger than 1048576 bytes"},
        {.what = "a termination signal before the run's time",
         .arrange = [] {},
         .reason = "ended by a signal before its time",
         .signalled = true},
    });
}

// An installation in a folder named beyond ASCII ("Prüfung", UTF-8 as the
// file system names it): the main program's offscreen run, kordelhost,
// qumascript and qumacli start there and save their spectra in its folders,
// a procedure's SetSpectrumPath places a spectrum in a folder below it, and
// no program makes a folder or file under another spelling of the name (its
// code page 1252 bytes, or its UTF-8 taken as code page 1252).
TEST(InstallationBeyondAscii, ProgramsStartAndSaveInAFolderNamedBeyondAscii)
{
    quma::test::ChildProcesses children;
    const fs::path home = fs::path(root()) / "Pr\u00FCfung" / "home";
    fs::create_directories(home / "CONFIG");
    for (const auto &e : fs::directory_iterator(fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG"))
        fs::copy_file(e.path(), home / "CONFIG" / e.path().filename(),
                      fs::copy_options::overwrite_existing);
    // The procedure in code page 1252 (records of 126 characters), the
    // script in UTF-8 without a mark.
    std::string records;
    for (std::string l : {"SetSpectrumPath 1 Daten", "SaveSpectrum 1 M\xFCller.spc",
                          "SaveSpectrum 2 zwei.spc", "VARIABLES"}) {
        l.resize(126, ' ');
        records += l + "\r\n";
    }
    std::ofstream(home / "CONFIG" / "NAMES.KDB", std::ios::binary) << records;
    const std::string script = root() + "/drei.vbs";
    std::ofstream(script, std::ios::binary)
        << "winQUMA.Spectrum.Number = 3\r\nwinQUMA.Spectrum.Save \"drei-\xC3\xA4.spc\"\r\n";
    // Its own instance, which follows from the installation's path.
    const std::vector<std::string> there = {"QUMA_HOME=" + home.string(), "QUMA_INSTANCE",
                                            "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    struct Program {
        const char *program;
        std::vector<std::string> args;
        std::vector<fs::path> saved;
    };
    const Program programs[] = {
        {"winQUMA32",
         {"--headless", "--seconds", "1", "--ports", "1"},
         {home / "SPECTRUM" / "winquma32_port1.spc"}},
        {"kordelhost",
         {"--timeout", "60", "NAMES -p=1"},
         {home / "Daten" / "M\xC3\xBCller.spc", home / "SPECTRUM" / "zwei.spc"}},
        {"qumascript", {"--timeout", "60", script}, {home / "SPECTRUM" / "drei-\xC3\xA4.spc"}},
        {"qumacli",
         {"run", "--port", "9", "--seconds", "1"},
         {home / "SPECTRUM" / "qumacli_port9.spc"}},
    };
    for (const Program &p : programs) {
        SCOPED_TRACE(p.program);
        const Child c = start(std::string("beyond-") + p.program, p.program, p.args, there);
        ASSERT_GT(c.pid, 0);
        EXPECT_EQ(c.wait(90000), std::optional<int>(0))
            << "it did not end within 90 s, or failed: " << c.output() << c.errors();
        for (const fs::path &file : p.saved)
            EXPECT_TRUE(fs::is_regular_file(file))
                << file << " not saved: " << c.output() << c.errors();
    }
    // Every name below the test's folder is plain UTF-8: none of code page
    // 1252 bytes (0xFC alone), none encoded twice (0xC3 0x83, 0xC3 0x82).
    std::vector<std::string> misnamed;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool cp1252 = name.find('\xFC') != std::string::npos;
        const bool twice = name.find("\xC3\x83") != std::string::npos ||
                           name.find("\xC3\x82") != std::string::npos;
        if (cp1252 || twice)
            misnamed.push_back(it->path().string());
    }
    EXPECT_TRUE(misnamed.empty()) << misnamed.front();
}

// SIGTERM and SIGINT end the main program in order while the library's
// error window waits for its operator (a spectrum file handed over by a
// second start does not exist): it ends within seconds and writes its
// settings as a close does.
TEST(TerminationSignal, EndsTheProgramInOrderWhileAMessageWaits)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    const std::string settings = root() + "/xdg/winQUMA32/user.ini";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        quma::test::DebugTraces traces;
        fs::remove(settings);
        Child main;
        ASSERT_TRUE(startWindowed("signalled", traces, "Leaving Show Form", main));
        const Child second = start("missing", "winQUMA32", {root() + "/missing.spc"},
                                   {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(second.wait(30000), std::optional<int>(0)) << second.errors();
        ASSERT_TRUE(waitFor([&] { return traces.seen("MSG received: F038"); }, 20000))
            << "the file was not handed over";
        // The library's error window is up once the load was tried.
        ASSERT_TRUE(waitFor(
            [&] {
                return std::any_of(traces.lines.begin(), traces.lines.end(), [](const auto &l) {
                    return l.rfind("Error window: ", 0) == 0 &&
                           l.find("missing.spc") != std::string::npos;
                });
            },
            20000))
            << "no trace of the failed load";
        ASSERT_EQ(::kill(main.pid, signal), 0);
        EXPECT_EQ(main.wait(20000), std::optional<int>(0)) << "the program did not end in order";
        EXPECT_NE(readFile(settings).find("NuclideDataBase"), std::string::npos)
            << "the settings were not written";
    }
}

// A termination signal that comes while the start still runs ends the start
// where it stands: nothing of the start runs after the shutdown began, so
// "Terminated" is the last line the program writes to its daily log.
TEST(TerminationSignal, NothingOfTheStartRunsOnceTheCloseHasBegun)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    quma::test::DebugTraces traces;
    Child main;
    ASSERT_TRUE(startWindowed("earlyend", traces, "Enter Show Form", main));
    // Held while the signal is sent, so that it is taken inside the start
    // (which waits half a second for the instruments there).
    ASSERT_EQ(::kill(main.pid, SIGSTOP), 0);
    ASSERT_EQ(::kill(main.pid, SIGTERM), 0);
    ASSERT_EQ(::kill(main.pid, SIGCONT), 0);
    EXPECT_EQ(main.wait(30000), std::optional<int>(0)) << main.errors();
    if (traces.seen("Leaving Show Form"))
        GTEST_SKIP() << "the start had ended before the signal was taken";
    std::vector<std::string> program;
    for (const auto &e : fs::directory_iterator(home() + "/CONFIG"))
        if (e.path().filename().string().rfind("LOG_", 0) == 0) {
            std::istringstream in(readFile(e.path().string()));
            for (std::string line; std::getline(in, line);)
                if (line.find("Subject:winQUMA32 ") != std::string::npos)
                    program.push_back(line);
        }
    ASSERT_FALSE(program.empty()) << "no daily log";
    EXPECT_NE(program.back().find("Event:Terminated"), std::string::npos)
        << "logged after the end: " << program.back();
}

// The end of the operator's session (SIGHUP) ends the main program as a
// log-off does: the windows close, the release steps run, and the program
// ends with success without the close's question and shutdown stages.
TEST(TerminationSignal, TheSessionsEndEndsTheProgramAsALogOff)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    quma::test::DebugTraces traces;
    Child main;
    ASSERT_TRUE(startWindowed("hangup", traces, "Leaving Show Form", main));
    ASSERT_EQ(::kill(main.pid, SIGHUP), 0);
    EXPECT_EQ(main.wait(20000), std::optional<int>(0)) << main.errors();
    EXPECT_TRUE(waitFor([&] { return traces.seen("WM_QUERYENDSESSION received"); }, 5000))
        << "the session's end was not taken as a log-off";
    EXPECT_FALSE(traces.seen("Shutdown 1")) << "the shutdown stages ran";
}

// The companion programs and the tools end in order on SIGTERM and SIGINT:
// the editor closes its window as its close button does (its place is
// written), kordelhost ends its tasks and says so.
TEST(TerminationSignal, CompanionsAndToolsEndInOrder)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    procedure("FOREVER", {"AppendFile 0 BEGUN.TXT begun", "Wait 600", "VARIABLES"});
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        // The editor writes its place into the installation's settings once
        // they exist: a width of 1 stands there before.
        platform::Registry user(platform::Registry::Hive::CurrentUser);
        const std::string key = "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
        ASSERT_TRUE(user.writeString(key, "EditDX", "1"));
        const Child editor = start("editor", "winQUMAEdit", {}, {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_GT(editor.pid, 0);
        // The editor's reply slot exists once its window is up.
        ASSERT_TRUE(waitFor(
            [] { return platform::Mailslot::exists("\\\\.\\mailslot\\ScriptEditorOutput"); },
            60000))
            << "the editor did not start";
        ASSERT_EQ(::kill(editor.pid, signal), 0);
        EXPECT_EQ(editor.wait(20000), std::optional<int>(0)) << editor.errors();
        EXPECT_NE(user.readString(key, "EditDX").value_or("1"), "1")
            << "the editor's place was not written";

        const std::string begun = home() + "/CONFIG/BEGUN.TXT";
        fs::remove(begun);
        const Child host = start("host", "kordelhost", {"--timeout", "60", "FOREVER -p=1"});
        ASSERT_GT(host.pid, 0);
        ASSERT_TRUE(waitFor([&] { return fs::exists(begun); }, 30000))
            << "the procedure did not start: " << host.output();
        ASSERT_EQ(::kill(host.pid, signal), 0);
        EXPECT_EQ(host.wait(20000), std::optional<int>(1)) << host.output();
        EXPECT_NE(host.output().find("kordelhost: ended by a signal"), std::string::npos)
            << host.output();
    }
}

// An editor counts only the editors of its user and installation: while an
// editor of another installation runs, each still writes its own place on
// SIGTERM, into its own installation's settings.
TEST(TerminationSignal, EditorsOfTwoInstallationsEachWriteTheirPlace)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    const std::string otherHome = root() + "/otherhome";
    fs::create_directories(otherHome + "/CONFIG");
    for (const auto &e : fs::directory_iterator(fs::path(home()) / "CONFIG"))
        if (e.is_regular_file())
            fs::copy_file(e.path(), otherHome + "/CONFIG/" + e.path().filename().string(),
                          fs::copy_options::overwrite_existing);
    std::string otherSection;
    for (const char c : otherHome)
        if (c != ':' && c != '\\' && c != '/')
            otherSection += c;
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    const std::string key = "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
    const std::string otherKey = "Software\\Vandrel\\winQUMA32\\" + otherSection;
    ASSERT_NE(key, otherKey);
    ASSERT_TRUE(user.writeString(key, "EditDX", "1"));
    ASSERT_TRUE(user.writeString(otherKey, "EditDX", "1"));

    const std::string otherInstance = quma::test::instance().name + "other";
    const Child other =
        start("othereditor", "winQUMAEdit", {},
              {"QT_QPA_PLATFORM=offscreen", "QUMA_HOME=" + otherHome, "QUMA_INSTANCE=" + otherInstance});
    ASSERT_GT(other.pid, 0);
    const std::string otherMark = otherInstance + ".winQUMAEdit.copy." + std::to_string(other.pid);
    const auto marked = [&] {
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(platform::runtimeDir(), ec))
            if (e.path().filename().string().rfind(otherMark, 0) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(marked, 60000))
        << "the other installation's editor did not start: " << other.errors();
    const Child editor = start("editor", "winQUMAEdit", {}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(editor.pid, 0);
    ASSERT_TRUE(waitFor(
        [] { return platform::Mailslot::exists("\\\\.\\mailslot\\ScriptEditorOutput"); },
        60000))
        << "the editor did not start";
    ASSERT_EQ(::kill(editor.pid, SIGTERM), 0);
    EXPECT_EQ(editor.wait(20000), std::optional<int>(0)) << editor.errors();
    EXPECT_NE(user.readString(key, "EditDX").value_or("1"), "1")
        << "the editor's place was not written while another installation's editor ran";
    ASSERT_EQ(::kill(other.pid, SIGTERM), 0);
    EXPECT_EQ(other.wait(20000), std::optional<int>(0)) << other.errors();
    EXPECT_NE(user.readString(otherKey, "EditDX").value_or("1"), "1")
        << "the other installation's editor did not write its place";
}

// A full disk: the spectrum folder is a small file system the test fills.
// The run ends with the reason and a failure code, and the spectrum file an
// earlier run left there stays whole. Needs the right to mount (root).
TEST(OffscreenRunFailures, AFullDiskEndsTheRunAndKeepsTheOldFile)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    const fs::path spectra = fs::path(home()) / "SPECTRUM";
    fs::remove_all(spectra);
    fs::create_directories(spectra);
    const std::string mount = "mount -t tmpfs -o size=256k tmpfs " + spectra.string() + " 2>/dev/null";
    if (::geteuid() != 0 || std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here";
    struct Unmount {
        std::string dir;
        ~Unmount() { [[maybe_unused]] int rc = std::system(("umount " + dir).c_str()); }
    } unmount{spectra.string()};
    const std::string old = "an earlier spectrum\r\n";
    std::ofstream(spectra / "winquma32_port1.spc", std::ios::binary) << old;
    {
        // The rest of the space taken.
        std::ofstream fill(spectra / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size()) && fill.flush()) {
        }
    }
    const Child run = start("full", "winQUMA32", {"--headless", "--seconds", "1", "--ports", "1"},
                            {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_GT(run.pid, 0);
    EXPECT_EQ(run.wait(60000), std::optional<int>(1))
        << "the run did not end with a failure: " << run.output() << run.errors();
    EXPECT_NE(run.output().find("(not saved)"), std::string::npos) << run.output();
    EXPECT_NE(run.errors().find("winquma32_port1.spc"), std::string::npos) << run.errors();
    EXPECT_EQ(readFile((spectra / "winquma32_port1.spc").string()), old);
}

namespace {

// Each port's report of an offscreen run that acquired on ports 1..n: a
// measured time and real counts, saved.
void expectRealCounts(const std::string &out, int n, double minReal)
{
    const std::vector<PortReport> reports = portReports(out);
    ASSERT_EQ(reports.size(), size_t(n)) << out;
    for (const PortReport &r : reports) {
        SCOPED_TRACE("port " + std::to_string(r.port));
        EXPECT_GT(r.real, minReal) << out;
        EXPECT_GT(r.counts, 0) << out;
        EXPECT_TRUE(r.saved) << out;
        EXPECT_FALSE(earlierSpectrumKept(r.port)) << "the spectrum file was not written";
    }
}

// A procedure that runs until its tool ends, and its tool started first:
// kordelhost drives the instruments of the installation.
Child startProcedureHost(const std::string &tag)
{
    procedure("FOREVER", {"AppendFile 0 BEGUN.TXT begun", "Wait 600", "VARIABLES"});
    const std::string begun = home() + "/CONFIG/BEGUN.TXT";
    fs::remove(begun);
    Child host = start(tag, "kordelhost", {"--timeout", "300", "FOREVER -p=1"});
    EXPECT_GT(host.pid, 0);
    EXPECT_TRUE(waitFor([&] { return fs::exists(begun); }, 30000))
        << "the procedure did not start: " << host.output() << host.errors();
    return host;
}

void endProcedureHost(const Child &host)
{
    ASSERT_EQ(::kill(host.pid, SIGTERM), 0);
    EXPECT_EQ(host.wait(30000), std::optional<int>(1)) << host.output();
}

} // namespace

// A tool started first drives the instruments. The main program started
// after it says which tool (with its pid) holds them: an offscreen run ends
// with 1 and writes over no spectrum file; a program with windows says so in
// its log. Once the tool has ended, the next run acquires.
TEST(StartOrder, AToolFirstKeepsTheInstrumentsAndTheMainProgramSaysSo)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    writeEarlierSpectra(3);
    const Child host = startProcedureHost("tool-first");
    ASSERT_GT(host.pid, 0);
    const std::string holder = "kordelhost (pid " + std::to_string(host.pid) + ")";

    const Child refused =
        start("refused", "winQUMA32", {"--headless", "--seconds", "2", "--ports", "3"}, kOffscreen);
    ASSERT_GT(refused.pid, 0);
    EXPECT_EQ(refused.wait(60000), std::optional<int>(1)) << refused.output() << refused.errors();
    EXPECT_NE(refused.errors().find(holder + " drives the instruments"), std::string::npos)
        << refused.errors();
    EXPECT_EQ(refused.output().find("acquiring"), std::string::npos) << refused.output();
    for (int p = 1; p <= 3; ++p)
        EXPECT_TRUE(earlierSpectrumKept(p)) << "port " << p << "'s file was written over";

    {
        // With windows: the log names the tool.
        quma::test::DebugTraces traces;
        Child main;
        ASSERT_TRUE(startWindowed("operator", traces, "Leaving Show Form", main));
        EXPECT_NE(logs().find(holder + " drives the instruments of this installation"),
                  std::string::npos)
            << logs();
        // Its box waits for the operator: a termination signal ends it in
        // order all the same.
        ASSERT_EQ(::kill(main.pid, SIGTERM), 0);
        EXPECT_EQ(main.wait(30000), std::optional<int>(0)) << "the main program did not end";
    }

    endProcedureHost(host);
    const Child run =
        start("after", "winQUMA32", {"--headless", "--seconds", "2", "--ports", "3"}, kOffscreen);
    ASSERT_GT(run.pid, 0);
    EXPECT_EQ(run.wait(60000), std::optional<int>(0)) << run.output() << run.errors();
    expectRealCounts(run.output(), 3, 1.5);
}

// The main program first: tools beside it leave the instruments to it (a
// procedure's start of a port there fails with the reason instead of ending
// as if the port measured), and its run acquires real counts on every port.
TEST(StartOrder, TheMainProgramFirstKeepsTheInstrumentsBesideTools)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    writeEarlierSpectra(3);
    const Child run = start("main-first", "winQUMA32",
                            {"--headless", "--seconds", "4", "--ports", "3"}, kOffscreen);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(
        waitFor([&] { return run.output().find("acquiring on 3") != std::string::npos; }, 60000))
        << "the offscreen run did not start acquiring: " << run.output() << run.errors();
    const Child host = startProcedureHost("beside");
    procedure("STARTONE", {"StartAcquisition 2", "VARIABLES"});
    const std::string script = root() + "/startone.vbs";
    std::ofstream(script) << "winQUMA.Device.Number = 2\r\nwinQUMA.Device.Acquisition = 1\r\n";
    const std::string keeper = "winQUMA32 (pid " + std::to_string(run.pid) + ")";
    for (const auto &args :
         std::vector<std::vector<std::string>>{{"kordelhost", "--timeout", "30", "STARTONE -p=2"},
                                               {"qumascript", "--timeout", "30", script}}) {
        SCOPED_TRACE(args[0]);
        const Child c = start("start-" + args[0], args[0], {args.begin() + 1, args.end()});
        EXPECT_EQ(c.wait(60000), std::optional<int>(1)) << c.output() << c.errors();
        EXPECT_NE(
            (c.output() + c.errors()).find(keeper + " drives the instruments of this installation"),
            std::string::npos)
            << c.output() << c.errors();
    }
    const Child cli = start("cli", "qumacli", {"run", "--port", "1", "--seconds", "1"});
    EXPECT_EQ(cli.wait(60000), std::optional<int>(1)) << cli.output() << cli.errors();
    EXPECT_NE(cli.errors().find("winQUMA32 (pid " + std::to_string(run.pid) + ")"),
              std::string::npos)
        << cli.errors();
    EXPECT_EQ(run.wait(60000), std::optional<int>(0)) << run.output() << run.errors();
    expectRealCounts(run.output(), 3, 3.5);
    endProcedureHost(host);
}

// The main program ends (killed, or at the end of its run) while a tool it
// had beside it still runs. The next start takes the instruments over and
// acquires real counts; it never writes empty spectra over the files.
TEST(StartOrder, ARestartBesideAToolOfTheEndedProgramTakesTheInstrumentsOver)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    struct Case {
        const char *what;
        const char *seconds; // of the first run
        bool killed;
    };
    const Case cases[] = {
        {"killed", "120", true},
        {"ended normally", "15", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Child first =
            start("first", "winQUMA32", {"--headless", "--seconds", c.seconds, "--ports", "3"},
                  kOffscreen);
        ASSERT_GT(first.pid, 0);
        ASSERT_TRUE(waitFor(
            [&] { return first.output().find("acquiring on 3") != std::string::npos; }, 60000))
            << "the first run did not start acquiring: " << first.output() << first.errors();
        const Child host = startProcedureHost("host");
        ASSERT_NE(host.errors().find("winQUMA32 (pid " + std::to_string(first.pid) + ")"),
                  std::string::npos)
            << "kordelhost did not start beside the first run: " << host.errors();
        if (c.killed) {
            ASSERT_EQ(::kill(first.pid, SIGKILL), 0);
        }
        EXPECT_EQ(first.wait(60000), std::optional<int>(c.killed ? 128 + SIGKILL : 0))
            << first.output() << first.errors();
        writeEarlierSpectra(3);
        const Child restarted = start("restarted", "winQUMA32",
                                      {"--headless", "--seconds", "2", "--ports", "3"}, kOffscreen);
        ASSERT_GT(restarted.pid, 0);
        EXPECT_EQ(restarted.wait(60000), std::optional<int>(0))
            << restarted.output() << restarted.errors();
        EXPECT_NE(restarted.output().find("acquiring on 3"), std::string::npos)
            << restarted.output();
        expectRealCounts(restarted.output(), 3, 1.5);
        endProcedureHost(host);
    }
}

// One main program per installation also when a second start uses another
// runtime folder (a shell without the desktop's runtime folder, another
// QUMA_RUNTIME_DIR): it says that the program runs, with its pid, ends with
// 1 and acquires nothing.
TEST(OneInstance, ASecondStartWithAnotherRuntimeFolderIsRefused)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    const Child first =
        start("first", "winQUMA32", {"--headless", "--seconds", "8", "--ports", "1"}, kOffscreen);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(
        waitFor([&] { return first.output().find("acquiring on 1") != std::string::npos; }, 60000))
        << "the first run did not start acquiring: " << first.output() << first.errors();
    struct Case {
        const char *what;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"another QUMA_RUNTIME_DIR", {"QUMA_RUNTIME_DIR=" + root() + "/run-other"}},
        {"no runtime folder set, as in a cron shell", {"QUMA_RUNTIME_DIR", "XDG_RUNTIME_DIR"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> env = kOffscreen;
        env.insert(env.end(), c.env.begin(), c.env.end());
        const Child second =
            start("second", "winQUMA32", {"--headless", "--seconds", "1", "--ports", "1"}, env);
        ASSERT_GT(second.pid, 0);
        EXPECT_EQ(second.wait(60000), std::optional<int>(1)) << second.output() << second.errors();
        EXPECT_NE(second.errors().find("already runs on this installation (pid " +
                                       std::to_string(first.pid) + ")"),
                  std::string::npos)
            << second.errors();
        EXPECT_EQ(second.output().find("acquiring"), std::string::npos) << second.output();
    }
    EXPECT_EQ(first.wait(60000), std::optional<int>(0)) << first.output() << first.errors();
    expectRealCounts(first.output(), 1, 7.5);
}

// The installation's folder mounted a second time (a bind mount, as one
// share mounted at two paths): a start through the other path is another
// instance by its path, and still finds the program running. Needs the
// right to mount (root).
TEST(OneInstance, AStartThroughASecondMountIsRefused)
{
    quma::test::ChildProcesses children;
    installDefaultConfig();
    const fs::path real = fs::canonical(home());
    const fs::path bound = fs::path(root()) / "bound-home";
    fs::create_directories(bound);
    const std::string mount =
        "mount --bind " + real.string() + " " + bound.string() + " 2>/dev/null";
    if (::geteuid() != 0 || std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "a bind mount cannot be made here (it needs root and a mount namespace "
                        "that allows it)";
    struct Unmount {
        std::string dir;
        ~Unmount() { [[maybe_unused]] int rc = std::system(("umount " + dir).c_str()); }
    } unmount{bound.string()};
    // The instance follows from the installation's path alone here.
    const auto atHome = [](const fs::path &dir) {
        std::vector<std::string> env = kOffscreen;
        env.push_back("QUMA_HOME=" + dir.string());
        env.push_back("QUMA_INSTANCE");
        return env;
    };
    const Child first =
        start("first", "winQUMA32", {"--headless", "--seconds", "8", "--ports", "1"}, atHome(real));
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(
        waitFor([&] { return first.output().find("acquiring on 1") != std::string::npos; }, 60000))
        << "the first run did not start acquiring: " << first.output() << first.errors();
    const Child second = start("second", "winQUMA32",
                               {"--headless", "--seconds", "1", "--ports", "1"}, atHome(bound));
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(second.wait(60000), std::optional<int>(1)) << second.output() << second.errors();
    EXPECT_NE(second.errors().find("already runs on this installation (pid " +
                                   std::to_string(first.pid) + ")"),
              std::string::npos)
        << second.errors();
    EXPECT_EQ(second.output().find("acquiring"), std::string::npos) << second.output();
    EXPECT_EQ(first.wait(60000), std::optional<int>(0)) << first.output() << first.errors();
    expectRealCounts(first.output(), 1, 7.5);
}
