#pragma once
// The machine a benchmark ran on, written beside its figures: a figure from
// one machine is no claim for another. Every benchmark program links
// machine.cpp, which adds to the benchmark's context (printed before the
// table, and in its JSON output) the processor's model, the x86-64 level its
// flags reach, its clock (as the model names it and as cpu 0 runs now), the
// number of processors and the load average at the start.
// QUMA_BENCHMARK_MAIN() stands in for BENCHMARK_MAIN() where the load average
// at the end should follow the table as well; runBenchmarks() is its body for
// a main of its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <time.h>

#include "testsupport/instance.h"

namespace quma::bench {

// The value of the first line of /proc/cpuinfo that starts with key.
inline std::string cpuInfo(const std::string &key)
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        if (line.rfind(key, 0) != 0 || colon == std::string::npos)
            continue;
        const size_t value = line.find_first_not_of(" \t", colon + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return {};
}

// The x86-64 micro-architecture level the processor's flags reach.
inline std::string flagsLevel()
{
    std::istringstream words(cpuInfo("flags"));
    std::set<std::string> flags;
    for (std::string w; words >> w;)
        flags.insert(w);
    if (flags.empty())
        return "unknown";
    auto all = [&](std::initializer_list<const char *> need) {
        for (const char *f : need)
            if (!flags.count(f))
                return false;
        return true;
    };
    std::string level = "x86-64";
    if (!all({"cx16", "lahf_lm", "popcnt", "sse4_1", "sse4_2", "ssse3"}))
        return level;
    level = "x86-64-v2";
    if (!all({"avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "abm", "movbe", "xsave"}))
        return level;
    level = "x86-64-v3";
    if (!all({"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"}))
        return level;
    return "x86-64-v4";
}

inline std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The calling thread's CPU time, in nanoseconds and in seconds.
inline int64_t threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline double threadCpuSeconds() { return static_cast<double>(threadCpuNs()) * 1e-9; }

inline void addMachineContext()
{
    benchmark::AddCustomContext("cpu_model", cpuInfo("model name"));
    benchmark::AddCustomContext("cpu_flags_level", flagsLevel());
    benchmark::AddCustomContext("cpu_mhz_now", cpuInfo("cpu MHz"));
    benchmark::AddCustomContext("load_average_at_start", loadAverage());
}

// The body of a benchmark program's main: runs the benchmarks its command
// line chooses and writes the load average at the end after the table. 1
// (and nothing run) for an argument it does not know, else 0. A main that
// needs an installation or an application object makes them around it.
inline int runBenchmarks(int &argc, char **argv)
{
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr, "load_average_at_end: %s\n", loadAverage().c_str());
    ::benchmark::Shutdown();
    return 0;
}

// runBenchmarks on an installation of the program's own, as each test has
// one: made before the first benchmark, removed after the last.
inline int runBenchmarksOnInstance(int &argc, char **argv)
{
    ::quma::test::setUpInstance();
    const int rc = runBenchmarks(argc, argv);
    ::quma::test::tearDownInstance();
    return rc;
}

} // namespace quma::bench

#define QUMA_BENCHMARK_MAIN()                                                                      \
    int main(int argc, char **argv) { return ::quma::bench::runBenchmarks(argc, argv); }          \
    int main(int, char **)
