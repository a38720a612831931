// Start-up of the core library with the driver on the default installation:
// a fresh process loads the core library and makes its first export call
// (GetPortPointer, as the harness does first); the time from the load to the
// answer is measured inside that process. Measured on the default
// installation and on one that defines 64 ports. The baseline is a fresh process
// that loads the base library only, in the same run. Each process runs on a
// private copy of config/ (its own instance, settings and runtime folders),
// one after the other, so that each is the first process of the installation.
//
// Counters: startup_ms (median first-call time), baseline_ms (median load of
// the base library), ratio (startup over baseline).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/bench/installation.h"
#include "testsupport/benchmachine.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

// Runs this program as a child in the given mode; its one line of output is
// the measured time in microseconds.
double childMicros(const char *mode)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    char *argv[] = {const_cast<char *>(self.c_str()), const_cast<char *>("--child"),
                    const_cast<char *>(mode), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::atof(out.c_str());
}

int child(const std::string &mode)
{
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    if (mode == "core") {
        void *lib =
            ::dlopen((corebench::binDir() + "/libQumaint32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return 1;
        auto getPortPointer = reinterpret_cast<void (*)(int32_t, int32_t, uint16_t *)>(
            ::dlsym(lib, "GetPortPointer"));
        if (!getPortPointer)
            return 1;
        uint16_t ports = 0;
        getPortPointer(1, 1, &ports);
        const auto t1 = Clock::now();
        std::printf("%.1f\n", std::chrono::duration<double, std::micro>(t1 - t0).count());
        std::fflush(stdout);
        ::dlclose(lib);
        return ports > 0 ? 0 : 1;
    }
    void *lib = ::dlopen((corebench::binDir() + "/libquma_base.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto t1 = Clock::now();
    std::printf("%.1f\n", std::chrono::duration<double, std::micro>(t1 - t0).count());
    std::fflush(stdout);
    if (lib)
        ::dlclose(lib);
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Arguments: the number of ports the installation defines at least (0: the
// default installation's own definitions).
void firstExportCall(benchmark::State &state)
{
    const int ports = static_cast<int>(state.range(0));
    corebench::privateInstallation("startupbench", ports ? "T=" + std::to_string(ports) : "");
    std::vector<double> core, base;
    for (auto _ : state) {
        core.push_back(childMicros("core"));
        base.push_back(childMicros("base"));
    }
    state.counters["startup_ms"] = median(core) / 1000;
    state.counters["baseline_ms"] = median(base) / 1000;
    state.counters["ratio"] = median(core) / std::max(median(base), 1.0);
}
BENCHMARK(firstExportCall)
    ->Arg(0)
    ->Arg(64)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2]);
    return quma::bench::runBenchmarks(argc, argv);
}
