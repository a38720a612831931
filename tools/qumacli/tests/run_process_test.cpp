// The harness run: an acquisition on a simulated port, through the core
// library as first process, gives a spectrum whose counts and times agree
// with the generator's settings within statistics.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/children.h"
#include "testsupport/folderfiles.h"
#include "testsupport/specialfiles.h"
#include "testsupport/savecases.h"

extern char **environ;

namespace {

const char *kKey = "SOFTWARE\\ostrova\\qumadrv32wdm";

struct SpcFile {
    double realTime = 0, liveTime = 0;
    int64_t length = 0, total = 0;
};

// A time of the file, written with a decimal point whatever this process's
// locale (stod would read "1.670" as 1 under a decimal comma).
double fileNumber(const std::string &text)
{
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

SpcFile readSpc(const std::string &path)
{
    SpcFile f;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    bool counts = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!counts && line.size() >= 24 && line[22] == ':') {
            const std::string key = line.substr(0, line.find(' '));
            const std::string value = line.substr(24);
            if (key == "RealTime")
                f.realTime = fileNumber(value);
            else if (key == "LiveTime")
                f.liveTime = fileNumber(value);
            else if (key == "Length")
                f.length = std::stoll(value);
            else if (key == "SpectrumText")
                counts = true;
            continue;
        }
        std::stringstream values(line);
        std::string v;
        while (std::getline(values, v, ','))
            if (!v.empty())
                f.total += std::stoll(v);
    }
    return f;
}

void runHarness(const std::vector<std::string> &args, int expected = 0)
{
    const int pid = platform::startProcess(base::moduleDir() + "qumacli", args);
    ASSERT_GT(pid, 0);
    auto rc = platform::waitProcess(pid, 60000);
    ASSERT_TRUE(rc.has_value());
    EXPECT_EQ(*rc, expected);
}

class HarnessRun : public ::testing::TestWithParam<bool> {
protected:
    quma::test::ChildProcesses children;
};

TEST_P(HarnessRun, SimulatedPortAgreesWithTheGenerator)
{
    const std::string config = base::programDir() + "CONFIG";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/QUMAINIT.TXT", std::ios::binary) << "P=1,I\r\nP=2,M\r\nR=1\r\nT=2\r\n";
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const std::string sim = std::string(kKey) + "\\Simulation";
    machine.writeDword(std::string(kKey) + "\\Startmessage", "inhibit", 1);
    machine.writeDword(sim, "portio", 1);
    machine.writeString(sim, "Nuclides", "Cs137");
    machine.writeString(sim, "Rate", "20000");
    machine.writeString(sim, "DeadTimeUs", "10");
    machine.writeString(sim, "Background", "0");

    const double seconds = 2.0;
    const std::string out = base::programDir() + "SPECTRUM/run.spc";
    std::filesystem::create_directories(base::programDir() + "SPECTRUM");
    std::vector<std::string> args = {"run", "--port", "1", "--seconds", "2", "--out", out};
    if (GetParam())
        args.push_back("--driver");
    runHarness(args);

    const SpcFile f = readSpc(out);
    EXPECT_EQ(f.length, 8192);
    // The preset stops the port at the first poll past its time. Here the
    // clock is the wall clock, whose ticks a loaded machine delays: the bound
    // is generous. That the stop comes at the first tick past the preset is
    // shown on the fake clock by the driver's own tests (TimePresets).
    EXPECT_GE(f.realTime, seconds);
    EXPECT_LE(f.realTime, seconds + 1.5);
    // Non-paralysable dead time: live = real / (1 + rate x tau).
    const double liveFraction = 1.0 / (1.0 + 20000 * 10e-6);
    EXPECT_NEAR(f.liveTime / f.realTime, liveFraction, 0.01);
    // Counts: the rate over the live time, within five standard deviations
    // (the few Compton events below channel 1 are lost).
    const double expected = 20000 * f.liveTime;
    EXPECT_NEAR(static_cast<double>(f.total), expected, 5 * std::sqrt(expected) + 0.01 * expected);
}

// A port without an instrument is reported as such: no empty spectrum is
// saved. A card of type A starts on the command like any other port.
TEST_P(HarnessRun, PortsWithoutAnInstrumentAreReportedAndTypeAAcquires)
{
    const std::string config = base::programDir() + "CONFIG";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/QUMAINIT.TXT", std::ios::binary)
        << "P=1,I\r\nP=2,M\r\nP=3,A\r\nR=1\r\nT=3\r\n";
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    machine.writeDword(std::string(kKey) + "\\Startmessage", "inhibit", 1);
    machine.writeDword(std::string(kKey) + "\\Simulation", "portio", 1);
    std::filesystem::create_directories(base::programDir() + "SPECTRUM");
    struct Case {
        const char *port;
        int exitCode;
    };
    for (const Case c : {Case{"2", 1}, Case{"3", 0}}) {
        const std::string out = base::programDir() + "SPECTRUM/port" + c.port + ".spc";
        std::vector<std::string> args = {"run", "--port", c.port, "--seconds", "1", "--out", out};
        if (GetParam())
            args.push_back("--driver");
        runHarness(args, c.exitCode);
        EXPECT_EQ(std::filesystem::exists(out), c.exitCode == 0) << c.port;
        if (c.exitCode == 0) {
            EXPECT_GT(readSpc(out).total, 0) << c.port;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CoreAndDriver, HarnessRun, ::testing::Values(false, true),
                         [](const auto &info) {
                             return info.param ? "DriverDirect" : "ThroughCore";
                         });

// The harness run from a working folder of its own, its standard output and
// errors into one file: the exit code and what it printed. meanwhile, when
// given, is called with the child's id and its output file while it runs.
struct HarnessOutput {
    int exitCode = -1;
    std::string text;
};
HarnessOutput runIn(const std::string &workingFolder, const std::vector<std::string> &args,
                    const std::function<void(pid_t, const std::string &)> &meanwhile = {})
{
    std::vector<std::string> all = {base::moduleDir() + "qumacli"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = base::programDir() + "qumacli.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    HarnessOutput r;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return r;
    if (meanwhile)
        meanwhile(pid, out);
    // A run of a second with its set-up ends well within a minute.
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; (done = ::waitpid(pid, &status, WNOHANG)) == 0 && waited < 60000;
         waited += 20)
        ::usleep(20000);
    if (done != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "qumacli did not end within 60 s";
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out, std::ios::binary);
    r.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

// --out names a file from the working folder. A name that stands for no
// regular file (a FIFO, a folder, a device) is refused before the run, with
// the reason, and left as it was; nothing is written anywhere else. A bare
// name is saved in the working folder, where the message says.
TEST(HarnessOutputFile, OnlyARegularFileIsWrittenAndWhereTheMessageSays)
{
    quma::test::ChildProcesses children;
    std::filesystem::copy(std::string(QUMA_DEFAULT_INSTALLATION) + "/CONFIG",
                          base::programDir() + "CONFIG",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    const std::string spectra = base::programDir() + "SPECTRUM";
    std::filesystem::create_directories(spectra);
    const std::string work = base::programDir() + "work";
    std::filesystem::create_directories(work);
    const std::string fifo = work + "/pipe.spc", folder = work + "/folder";
    const quma::test::SpecialFile pipe(quma::test::NodeKind::Fifo, fifo);
    ASSERT_TRUE(pipe.made());
    std::filesystem::create_directories(folder);
    // A socket's name is short: it stands outside the test's folder.
    const std::string sockets = "/tmp/qcli" + std::to_string(::getpid());
    std::filesystem::create_directories(sockets);
    const std::string socketName = sockets + "/sock.spc";
    const quma::test::SpecialFile bound(quma::test::NodeKind::Socket, socketName);
    ASSERT_TRUE(bound.made());
    const struct {
        std::string out;
        const char *reason;
    } refused[] = {{"pipe.spc", "is a FIFO, not a regular file"},
                   {socketName, "is a socket, not a regular file"},
                   {"folder", "is a folder, not a regular file"},
                   {"/dev/null", "is a character device, not a regular file"}};
    for (const auto &c : refused) {
        SCOPED_TRACE(c.out);
        const std::string path = c.out[0] == '/' ? c.out : work + "/" + c.out;
        const quma::test::Node before = quma::test::nodeAt(path);
        const HarnessOutput r =
            runIn(work, {"run", "--port", "9", "--seconds", "1", "--out", c.out});
        EXPECT_EQ(r.exitCode, 1) << r.text;
        EXPECT_NE(
            r.text.find("/" + std::filesystem::path(path).filename().string() + " " + c.reason),
            std::string::npos)
            << r.text;
        EXPECT_EQ(r.text.find("Spectrum saved"), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("Acquisition on port"), std::string::npos) << r.text;
        EXPECT_EQ(quma::test::nodeAt(path), before);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(quma::test::fileNames(sockets), std::vector<std::string>{"sock.spc"});
    std::filesystem::remove_all(sockets);
    EXPECT_TRUE(std::filesystem::is_empty(spectra));
    std::vector<std::string> entries;
    for (const auto &e : std::filesystem::directory_iterator(work))
        entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"folder", "pipe.spc"}));

    const HarnessOutput r =
        runIn(work, {"run", "--port", "9", "--seconds", "1", "--out", "run.spc"});
    EXPECT_EQ(r.exitCode, 0) << r.text;
    EXPECT_NE(r.text.find("Spectrum saved to " + work + "/run.spc"), std::string::npos) << r.text;
    EXPECT_GT(readSpc(work + "/run.spc").total, 0);
    EXPECT_TRUE(std::filesystem::is_empty(spectra));
}

// --out onto a name that stands for no regular file its user may write (a
// FIFO, a read-only file, a link to a FIFO, a folder): exit 1 with the name
// and the reason, nothing there replaced. The read-only file is tried as
// another user where the test runs as root (who may write any file).
TEST(HarnessOutputFile, WhatIsNoWritableFileIsRefusedWithTheReason)
{
    quma::test::ChildProcesses children;
    std::filesystem::copy(std::string(QUMA_DEFAULT_INSTALLATION) + "/CONFIG",
                          base::programDir() + "CONFIG",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    const std::string work = base::programDir() + "cases";
    // The tool's output file, which another user's run writes too.
    const std::string out = base::programDir() + "qumacli.out";
    std::ofstream(out, std::ios::binary).flush();
    ::chmod(out.c_str(), 0666);
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(quma::test::saveCaseName(c));
        std::filesystem::create_directories(work);
        const quma::test::SaveCaseNode node(c, work + "/target.spc");
        ASSERT_TRUE(node.made());
        HarnessOutput r;
        {
            const quma::test::OtherUser nobody;
            r = runIn(work, {"run", "--port", "9", "--seconds", "1", "--out", "target.spc"});
        }
        EXPECT_EQ(r.exitCode, 1) << r.text;
        EXPECT_NE(r.text.find(node.reason()), std::string::npos) << r.text;
        EXPECT_NE(r.text.find(work + "/target.spc"), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("Spectrum saved"), std::string::npos) << r.text;
        EXPECT_EQ(node.changes(), "");
        std::filesystem::remove_all(work);
    }
}

// A save the core refuses (a name longer than a file name may be) ends the
// run with 1 and writes nothing by other means. The message names the file
// the save wrote: the exact name given, beside an existing file of the name
// in another letter case, which stays as it was (another file here).
TEST(HarnessOutputFile, ARefusedSaveEndsWithOneAndTheMessageNamesTheFileWritten)
{
    quma::test::ChildProcesses children;
    std::filesystem::copy(std::string(QUMA_DEFAULT_INSTALLATION) + "/CONFIG",
                          base::programDir() + "CONFIG",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    const std::string work = base::programDir() + "spelled";
    const std::string deep = work + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
    std::filesystem::create_directories(deep);
    const HarnessOutput refused =
        runIn(deep, {"run", "--port", "9", "--seconds", "1", "--out", "long.spc"});
    EXPECT_EQ(refused.exitCode, 1) << refused.text;
    EXPECT_EQ(refused.text.find("Spectrum saved"), std::string::npos) << refused.text;
    EXPECT_TRUE(std::filesystem::is_empty(deep));

    std::ofstream(work + "/t.spc") << "old";
    const HarnessOutput r = runIn(work, {"run", "--port", "9", "--seconds", "1", "--out", "T.SPC"});
    EXPECT_EQ(r.exitCode, 0) << r.text;
    EXPECT_NE(r.text.find("Spectrum saved to " + work + "/T.SPC\n"), std::string::npos) << r.text;
    EXPECT_GT(readSpc(work + "/T.SPC").total, 0);
    std::ifstream old(work + "/t.spc");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
}

std::string readText(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A run at 60,000 counts/s whose process is held (stopped) for 1.5 s, as a
// loaded machine may hold it: the card's 32,768-event FIFO fills and drops
// events, and its dead-time counter turns over unread. The harness says what
// the run lost, with the share and the estimated dead time, and still ends
// with 0 having saved the spectrum; through the core and the driver alike.
TEST_P(HarnessRun, ARunThatLostEventsSaysSo)
{
    const std::string config = base::programDir() + "CONFIG";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/QUMAINIT.TXT", std::ios::binary) << "P=1,I\r\nR=1\r\nT=1\r\n";
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const std::string sim = std::string(kKey) + "\\Simulation";
    machine.writeDword(std::string(kKey) + "\\Startmessage", "inhibit", 1);
    machine.writeDword(sim, "portio", 1);
    machine.writeString(sim, "Nuclides", "Cs137");
    machine.writeString(sim, "Rate", "60000");
    machine.writeString(sim, "DeadTimeUs", "8");
    const std::string work = base::programDir() + "held";
    std::filesystem::create_directories(work);
    std::vector<std::string> args = {"run", "--port", "1", "--seconds", "6", "--out", "held.spc"};
    if (GetParam())
        args.push_back("--driver");
    const HarnessOutput r = runIn(work, args, [](pid_t pid, const std::string &out) {
        // The acquisition runs a second before the hold, so that the driver
        // knows the card's rate and dead-time share.
        bool started = false;
        for (int waited = 0; !started && waited < 30000; waited += 20) {
            started = readText(out).find("Acquisition on port 1") != std::string::npos;
            ::usleep(20000);
        }
        ASSERT_TRUE(started) << "the harness's start of the acquisition: " << readText(out);
        ::usleep(1500000);
        ::kill(pid, SIGSTOP);
        ::usleep(1500000);
        ::kill(pid, SIGCONT);
    });
    EXPECT_EQ(r.exitCode, 0) << r.text;
    EXPECT_NE(r.text.find("Spectrum saved to " + work + "/held.spc"), std::string::npos) << r.text;
    const size_t found = r.text.find(" events lost in the run (");
    ASSERT_NE(found, std::string::npos) << r.text;
    const size_t at = r.text.rfind('\n', found) + 1; // 0 on the first line
    const std::string line = r.text.substr(at, r.text.find('\n', found) - at);
    ASSERT_EQ(line.rfind("Port 1: ", 0), 0u) << line;
    // About 1.5 s of 40,000 converted events a second beyond the FIFO's room.
    const long long lost = std::atoll(line.c_str() + std::string("Port 1: ").size());
    EXPECT_GT(lost, 5000) << line;
    EXPECT_LT(lost, 200000) << line;
    EXPECT_NE(line.find(" s of dead time estimated."), std::string::npos) << line;
    EXPECT_EQ(line.find(", 0.000 s"), std::string::npos) << "dead time estimated: " << line;
}

// The default installation's ports of type A (9 to 11) acquire counts.
TEST(HarnessDefaultInstallation, PortsOfTypeAShowCounts)
{
    quma::test::ChildProcesses children;
    std::filesystem::copy(std::string(QUMA_DEFAULT_INSTALLATION) + "/CONFIG",
                          base::programDir() + "CONFIG",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(base::programDir() + "SPECTRUM");
    for (const char *port : {"9", "10", "11"}) {
        const std::string out = base::programDir() + "SPECTRUM/port" + port + ".spc";
        runHarness({"run", "--port", port, "--seconds", "1", "--out", out});
        EXPECT_GT(readSpc(out).total, 0) << port;
    }
}

} // namespace
