#pragma once
// The calling thread's CPU time, for benchmarks that report CPU time beside
// elapsed time (the same clock in every benchmark of the suite).
#include <cstdint>
#include <ctime>

namespace quma::bench {

inline int64_t threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline double threadCpuSeconds() { return static_cast<double>(threadCpuNs()) * 1e-9; }

} // namespace quma::bench
