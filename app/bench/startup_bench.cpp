// Start of the main program to its first shown window on the offscreen
// platform, beside a bare QApplication that shows an empty window; the main
// program's CPU use while idle with 8 open spectrum windows; and its end,
// from the close of the main window (what OK on the exit question starts) to
// the end of the process, beside the end of the bare program.
//
//   build/bin/app_startup_bench [--benchmark_filter=...]
#include "base/paths.h"
#include "include/qumamessages.h"
#include "platform/bus.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/trace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A private installation with the default configuration, set up once.
struct Installation {
    std::string root;
    Installation()
    {
        root = (fs::temp_directory_path() / ("quma-bench-" + std::to_string(::getpid()))).string();
        fs::create_directories(root + "/home/CONFIG");
        fs::create_directories(root + "/home/SPECTRUM");
        fs::create_directories(root + "/xdg");
        fs::create_directories(root + "/run");
        for (const auto &e :
             fs::directory_iterator(fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG"))
            fs::copy_file(e.path(), root + "/home/CONFIG/" + e.path().filename().string());
        ::setenv("QUMA_HOME", (root + "/home").c_str(), 1);
        ::setenv("QUMA_INSTANCE", ("bench" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
        ::setenv("QUMA_RUNTIME_DIR", (root + "/run").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ~Installation()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Installation &installation()
{
    static Installation i;
    return i;
}

// The main program's first traces after its empty frame is drawn and at the
// end of its start-up sequence (the bare program sends both at once).
struct Viewer {
    int shown = 0;
    int started = 0;
    platform::TargetId id = platform::bus().registerTarget(
        "TDebugViewer", platform::kDebugViewerTitle,
        platform::Handler([this](const platform::Message &m) -> int64_t {
            shown += m.text == "Enter Create Form";
            started += m.text == "Leaving Show Form";
            return 0;
        }));
    ~Viewer() { platform::bus().unregisterTarget(id); }
    bool wait(const int &counter, int limitMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        while (counter < 1 && Clock::now() < end)
            platform::bus().processMessages(1);
        return counter >= 1;
    }
};

std::string bin(const char *name) { return base::moduleDir() + name; }

// Ends the main program in order and waits for it.
void closeMainProgram(int pid)
{
    const platform::TargetId main = platform::bus().findWindow("TQUMAWin", "");
    if (main)
        platform::bus().postMessage(main, platform::Message{QM_CLOSE_APPLICATION, 0, 0, {}, {}});
    if (!platform::waitProcess(pid, 60000)) {
        platform::terminateProcess(pid);
        platform::waitProcess(pid, 5000);
    }
}

// Start of the program to its first shown window (shown) or to the end of
// its start-up sequence (started).
void startTo(benchmark::State &state, const char *program, bool mainProgram, bool toStarted)
{
    installation();
    Viewer viewer;
    for (auto _ : state) {
        viewer.shown = viewer.started = 0;
        const auto t0 = Clock::now();
        const int pid = platform::startProcess(bin(program), {});
        if (pid < 0 || !viewer.wait(toStarted ? viewer.started : viewer.shown, 60000)) {
            state.SkipWithError("the program did not show its window");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        if (mainProgram) {
            viewer.wait(viewer.started, 60000);
            closeMainProgram(pid);
        } else {
            platform::waitProcess(pid, 10000);
        }
    }
}

void BM_BareQApplicationStartToShown(benchmark::State &state)
{
    startTo(state, "app_bench_bare", false, false);
}
void BM_MainProgramStartToShown(benchmark::State &state)
{
    startTo(state, "winQUMA32", true, false);
}
void BM_MainProgramStartToStarted(benchmark::State &state)
{
    startTo(state, "winQUMA32", true, true);
}

double cpuSeconds(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Voluntary context switches of every thread of the process so far: how
// often its threads went to sleep and were woken again.
double wakeUps(int pid)
{
    double total = 0;
    std::error_code ec;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stod(line.substr(line.find(':') + 1));
    }
    return total;
}

// CPU use of the idle main program with windows 1..8 open, over 10 s, and
// its threads' wake-ups a second.
void BM_MainProgramIdleCpuWith8Windows(benchmark::State &state)
{
    Installation &inst = installation();
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    // The installation section of the program directory (QUMA_HOME).
    std::string section;
    for (char c : inst.root + "/home/")
        if (c != ':' && c != '\\' && c != '/')
            section += c;
    for (int n = 1; n <= 8; ++n)
        user.writeDword("Software\\Vandrel\\winQUMA32\\" + section,
                        "SpecForm\\Spec" + std::to_string(n) + "Visible", 1);
    Viewer viewer;
    for (auto _ : state) {
        viewer.shown = viewer.started = 0;
        const int pid = platform::startProcess(bin("winQUMA32"), {});
        if (pid < 0 || !viewer.wait(viewer.started, 60000)) {
            state.SkipWithError("the program did not show its window");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3)); // the first pass opens the windows
        const double c0 = cpuSeconds(pid);
        const double w0 = wakeUps(pid);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double used = cpuSeconds(pid) - c0;
        const double woken = wakeUps(pid) - w0;
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100.0 * used / wall;
        state.counters["wakeups_per_s"] = woken / wall;
        closeMainProgram(pid);
    }
}

// The traces of a program with the time each arrived.
struct TimedTraces {
    std::vector<std::pair<std::string, Clock::time_point>> seen;
    platform::TargetId id = platform::bus().registerTarget(
        "TDebugViewer", platform::kDebugViewerTitle,
        platform::Handler([this](const platform::Message &m) -> int64_t {
            seen.emplace_back(m.text, Clock::now());
            return 0;
        }));
    ~TimedTraces() { platform::bus().unregisterTarget(id); }
    std::optional<Clock::time_point> at(const std::string &text) const
    {
        for (const auto &[t, when] : seen)
            if (t == text)
                return when;
        return std::nullopt;
    }
    bool wait(const std::string &text, int limitMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        while (!at(text) && Clock::now() < end)
            platform::bus().processMessages(1);
        return at(text).has_value();
    }
};

// From the close of the main window (trace "WM_Close received"; the bare
// program: its last trace before it quits) to the end of the process. The
// counters give, for the main program, the seconds from the close to the
// start of each shutdown stage, so that a slow stage shows.
void endOf(benchmark::State &state, const char *program, bool mainProgram)
{
    installation();
    TimedTraces traces;
    const std::vector<std::pair<const char *, const char *>> stages = {
        {"Shutdown 1", "to_stage1_s"},
        {"Shutdown 2", "to_stage2_s"},
        {"Shutdown 3", "to_stage3_s"},
        {"Shutdown 4", "to_stage4_s"},
        {"Shutdown 5", "to_stage5_s"},
        {"Shutdown 6", "to_stage6_s"},
        {"Shutdown 7", "to_stage7_s"},
        {"Before terminating Kordel", "to_stage10_s"},
        {"Before Release All Handels", "to_release_s"},
        {"After Release All Handels", "to_released_s"},
        {"Shutdown done", "to_done_s"}};
    std::map<std::string, double> sums;
    for (auto _ : state) {
        traces.seen.clear();
        const int pid = platform::startProcess(bin(program), {});
        if (pid < 0 || !traces.wait("Leaving Show Form", 60000)) {
            state.SkipWithError("the program did not start");
            break;
        }
        const char *closeTrace = mainProgram ? "WM_Close received" : "Leaving Show Form";
        if (mainProgram) {
            if (const platform::TargetId main = platform::bus().findWindow("TQUMAWin", ""))
                platform::bus().postMessage(main, platform::Message{QM_CLOSE_APPLICATION, 0, 0, {}, {}});
            if (!traces.wait(closeTrace, 10000)) {
                state.SkipWithError("the program did not close");
                platform::terminateProcess(pid);
                break;
            }
        }
        // The traces are taken in while waiting, so that each has its time.
        bool ended = false;
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (!ended && Clock::now() < limit) {
            ended = platform::waitProcess(pid, 1).has_value();
            platform::bus().processMessages(0);
        }
        const auto end = Clock::now();
        if (!ended) {
            platform::terminateProcess(pid);
            state.SkipWithError("the program did not end");
            break;
        }
        const Clock::time_point closed = *traces.at(closeTrace);
        state.SetIterationTime(std::chrono::duration<double>(end - closed).count());
        if (mainProgram)
            for (const auto &[trace, name] : stages)
                if (const auto when = traces.at(trace))
                    sums[name] += std::chrono::duration<double>(*when - closed).count();
    }
    for (const auto &[name, sum] : sums)
        state.counters[name] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
}

void BM_BareQApplicationEnd(benchmark::State &state) { endOf(state, "app_bench_bare", false); }
void BM_MainProgramCloseToEnd(benchmark::State &state) { endOf(state, "winQUMA32", true); }

} // namespace

BENCHMARK(BM_BareQApplicationStartToShown)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainProgramStartToShown)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainProgramStartToStarted)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainProgramIdleCpuWith8Windows)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_BareQApplicationEnd)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainProgramCloseToEnd)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
