// kordelhost: a headless host of the procedure interpreter for development,
// tests and benchmarks. It loads the interpreter with the core library on an
// installation folder, queues each argument as one command line, ticks the
// interpreter every 5 ms until no task is left, and prints every procedure
// message, message window and daily-log line to standard output (in UTF-8;
// the system writes them in code page 1252).
//
//   kordelhost [--home DIR] [--timeout S] "LINE" ...
//
// --home defaults to $QUMA_HOME, else the folder ./run uses (build/home,
// made from config/ when missing). Exit code 0 when every task ended
// normally, 1 when a task ended with an error, a line was refused, or the
// time-out passed; 2 on bad arguments (an installation folder that does
// not exist among them).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp1252.h"
#include "base/numtext.h"
#include "include/Korddll32.h"
#include "include/Qumacomm32.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "tools/devhome.h"
#include "tools/keeper.h"

namespace fs = std::filesystem;

namespace {

bool g_failed = false;
// SIGTERM or SIGINT: the run ends in order (tasks terminated, the
// interpreter and the libraries stopped) at the next tick.
volatile std::sig_atomic_t g_signalled = 0;

void onSignal(int) { g_signalled = 1; }

// A text of the system (code page 1252) as printed, in UTF-8. A line of the
// daily log may hold a name as the file system gave it (already UTF-8).
std::string shown(std::string_view text)
{
    return base::readsAsUtf8(text) ? std::string(text) : base::cp1252ToUtf8(text);
}

// Message windows of the libraries: printed, answered with their default button.
class PrintingUi : public platform::HeadlessUi {
public:
    int messageBox(const std::string &text, const std::string &caption, uint32_t flags) override
    {
        std::printf("window: %s: %s\n", shown(caption).c_str(), shown(text).c_str());
        std::fflush(stdout);
        if ((flags & platform::MB_ICONMASK) == platform::MB_ICONERROR)
            g_failed = true;
        return platform::HeadlessUi::messageBox(text, caption, flags);
    }
};

// Follows the daily logs of the configuration directory.
class LogFollower {
public:
    explicit LogFollower(std::string dir) : dir(std::move(dir))
    {
        for (const auto &[name, size] : sizes())
            offsets[name] = size;
    }
    void poll()
    {
        for (const auto &[name, size] : sizes()) {
            uintmax_t &at = offsets[name];
            if (size <= at)
                continue;
            std::ifstream in(dir + "/" + name, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(at));
            std::string line;
            while (std::getline(in, line)) {
                if (in.eof())
                    break; // a line still being written
                at += line.size() + 1;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                std::printf("log: %s\n", shown(line).c_str());
                // A task that ended with an error: "Task killed: NAME Port=p
                // Level=l Error=e ID=i" (a normal end reads "Task ended: ").
                if (line.find("Task killed: ") != std::string::npos)
                    g_failed = true;
            }
        }
        std::fflush(stdout);
    }

private:
    std::vector<std::pair<std::string, uintmax_t>> sizes() const
    {
        std::vector<std::pair<std::string, uintmax_t>> out;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(dir, ec)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("LOG_", 0) == 0)
                out.emplace_back(n, e.file_size(ec));
        }
        return out;
    }
    std::string dir;
    std::map<std::string, uintmax_t> offsets;
};

// What the host does when a preset ends: a port whose service word 5 asks
// for a program runs it. The runner's text "KORDEL @ -p=n" hands its
// arguments to the queue, as the runner and the main program do together.
void servePresets()
{
    for (int port = 1; port <= limits::kPorts; ++port) {
        if (GetService(port, 5) != 1)
            continue;
        uint16_t status = 0;
        if (GetServiceStatus(port, 0, &status) != 1)
            continue;
        char program[256] = {};
        GetProgramName(port, program);
        std::string text = program;
        if (text.size() > 7 &&
            (text.compare(0, 7, "KORDEL ") == 0 || text.compare(0, 7, "kordel ") == 0)) {
            std::printf("preset: port %d: %s\n", port, text.c_str());
            AppendCommandLine(text.substr(7).c_str());
        } else if (!text.empty()) {
            std::printf("preset: port %d: program not started by this host: %s\n", port,
                        text.c_str());
        }
    }
}

int usage()
{
    std::fprintf(stderr, "usage: kordelhost [--home DIR] [--timeout S] \"LINE\" ...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string home;
    double timeout = 0;
    std::vector<std::string> lines;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--home" && i + 1 < argc) {
            home = argv[++i];
        } else if (a == "--timeout" && i + 1 < argc) {
            if (!base::parseDouble(argv[++i], timeout) || !(timeout > 0))
                return usage();
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else {
            lines.push_back(a);
        }
    }
    if (lines.empty())
        return usage();
    if (!home.empty()) {
        // An installation that is not there is not made up: the core would
        // create the whole path and start on an empty installation.
        std::error_code ec;
        if (!fs::is_directory(home, ec)) {
            std::fprintf(stderr, "kordelhost: the installation folder %s %s\n", home.c_str(),
                         fs::exists(fs::symlink_status(home, ec)) ? "is no folder"
                                                                  : "does not exist");
            return 2;
        }
        ::setenv("QUMA_HOME", home.c_str(), 1);
    } else if (!std::getenv("QUMA_HOME"))
        ::setenv("QUMA_HOME", tools::developerHome(QUMA_DEFAULT_INSTALLATION).c_str(), 1);

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    PrintingUi ui;
    platform::installUi(&ui);
    char config[256] = {};
    GetCONFIGDirectory(config);
    LogFollower log(base::fileSystemName(config));

    // The monitor's creation starts the loop timer thread, so loop tasks run too.
    unsigned char section[256] = {0};
    Start();
    // The port table as the main program reads it at its start: without it
    // the core knows no device behind ports 2 and up (no card letters, no
    // preset ends, getters answering 0).
    // Beside a program that keeps the ports (the main program) the table is
    // that program's: procedures here read it and leave the instruments to it.
    if (!CheckFirstInstance(0))
        std::fprintf(stderr,
                     "kordelhost: %s keeps the ports of this installation; procedures run here "
                     "read them and do not drive the instruments\n",
                     tools::installationKeeperName().c_str());
    uint16_t ports = 0;
    GetPortPointer(1, 0, &ports);
    EvaluatePortMapping();
    CreateKordelMonitor(section, 0);
    for (const std::string &l : lines)
        AppendCommandLine(l.c_str());
    platform::Clock &clock = platform::clock();
    const int64_t deadline =
        timeout > 0 ? clock.monotonicMs() + static_cast<int64_t>(timeout * 1000) : 0;
    // Each tick takes at most one queued line: tick at least once per line
    // before an empty task list counts as the end.
    size_t ticks = 0;
    bool timedOut = false;
    while (true) {
        CallTimer();
        ++ticks;
        char message[256];
        while (GetProcMessage(message) != 0)
            std::printf("message: %s\n", shown(message).c_str());
        servePresets();
        log.poll();
        if (ticks > lines.size() + 1 && GetNumberOfTasks() == 0)
            break;
        if (g_signalled)
            break;
        if (deadline && clock.monotonicMs() >= deadline) {
            timedOut = true;
            break;
        }
        clock.sleepMs(5);
    }
    TerminateAllTasks();
    CallTimer();
    log.poll();
    TerminateKordel();
    Stop();
    platform::installUi(nullptr);
    if (timedOut)
        std::printf("kordelhost: time-out, tasks still running\n");
    if (g_signalled)
        std::printf("kordelhost: ended by a signal\n");
    return timedOut || g_failed || g_signalled ? 1 : 0;
}
