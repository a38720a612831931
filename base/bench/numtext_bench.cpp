// Counts of a spectrum as decimal text: putDecimalsThen (a run of counts,
// each followed by a separator) against a plain loop of std::to_chars and a
// separator store over the same counts into the same room. Arguments: the
// number of counts and their kind (0 Poisson around 500, every count below
// 1,000; 1 Poisson around 50,000; 2 one in sixteen above 10^8, which sends
// its block of sixteen the scalar way); the vector level (0 portable, 1
// AVX-512, where the processor has it); the form (0 a run of values each
// followed by ",", 1 lines of eight ended by CR LF, as in a spectrum file;
// the plain loop writes the same bytes). Each side of an iteration is one
// timed interval of the thread's CPU time; the clock reads lie outside the
// other side's interval. Counters: ns_per_count of the run, plain_ns_per_count
// and their ratio (ratio_to_plain, below 1 = faster than plain).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <vector>

#include "base/numtext.h"
#include "testsupport/benchmachine.h"

namespace {

std::vector<int32_t> counts(size_t n, int kind)
{
    std::mt19937 rng(45);
    std::poisson_distribution<int32_t> small(500), large(50000);
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = kind == 0 ? small(rng) : large(rng);
    if (kind == 2)
        for (size_t i = 7; i < n; i += 16)
            v[i] = 123456789;
    return v;
}

void BM_DecimalRun(benchmark::State &state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const std::vector<int32_t> v = counts(n, static_cast<int>(state.range(1)));
    const int level = static_cast<int>(state.range(2));
    const bool lines = state.range(3) == 1;
    if (level > base::decimalVectors()) {
        state.SkipWithError("the processor has no such vectors");
        return;
    }
    base::limitDecimalVectors(level);
    std::vector<char> room(12 * n + 64);
    int64_t run = 0, plain = 0;
    size_t bytes = 0, plainBytes = 0;
    for (auto _ : state) {
        const int64_t t0 = quma::bench::threadCpuNs();
        char *end = lines ? base::putDecimalLinesThen<','>(room.data(), v.data(), n / 8)
                          : base::putDecimalsThen<','>(room.data(), v.data(), n);
        const int64_t t1 = quma::bench::threadCpuNs();
        benchmark::DoNotOptimize(end);
        bytes = static_cast<size_t>(end - room.data());
        const int64_t t2 = quma::bench::threadCpuNs();
        char *p = room.data();
        for (size_t i = 0; i < n; ++i) {
            p = std::to_chars(p, p + 11, v[i]).ptr;
            if (lines && i % 8 == 7) {
                *p++ = '\r';
                *p++ = '\n';
            } else {
                *p++ = ',';
            }
        }
        const int64_t t3 = quma::bench::threadCpuNs();
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
        plainBytes = static_cast<size_t>(p - room.data());
        run += t1 - t0;
        plain += t3 - t2;
    }
    base::limitDecimalVectors(1);
    if (bytes != plainBytes)
        state.SkipWithError("the run and the plain loop wrote different lengths");
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(n);
    state.counters["ns_per_count"] = static_cast<double>(run) / calls;
    state.counters["plain_ns_per_count"] = static_cast<double>(plain) / calls;
    state.counters["ratio_to_plain"] = static_cast<double>(run) / static_cast<double>(plain);
}

BENCHMARK(BM_DecimalRun)
    ->ArgsProduct({{1024, 65536}, {0, 1, 2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
