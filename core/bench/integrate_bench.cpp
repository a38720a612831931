// IntegrateSpectrum of a 40-channel region on spectra of 16,384, 1,048,576
// and 4,194,304 channels, beside the same work written plainly in the same
// run: the length and the address asked through the exports and the 40
// channels summed. Each timed interval holds a block of calls (one call is
// shorter than the clock's own cost); the two alternate block by block, so
// that other processes disturb both alike. Counters: integrate_ns and
// plain_ns (a call, means over the blocks), ratio (integrate over plain),
// best_ratio (fastest block over fastest block: other processes only make a
// block slower). The core and the driver run in this process on a test
// instance (no instrument bound to the spectrum). Build with
// -DQUMA_BUILD_BENCH=ON and run core_integrate_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>

#include "include/Qumaint32.h"
#include "testsupport/benchmachine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSpec = 9;
constexpr int kWindow = 9;
constexpr int kBlock = 200;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void prepare(int32_t channels)
{
    SetSpectrumLength(0, kSpec, channels);
    SetNumberOfSubSpectra(0, kSpec, 1);
    int32_t *counts = GetSpectrumAddress(kSpec);
    const int32_t length = GetSpectrumLength(0, kSpec);
    std::mt19937 rng(1);
    std::poisson_distribution<int32_t> poisson(500);
    for (int32_t i = 0; i < std::min(channels, length) && counts; ++i)
        counts[i] = poisson(rng);
    SetEnergyCalibration(kSpec, 0, 0, 0.5, 2);
}

void Integrate40(benchmark::State &state)
{
    const int32_t channels = static_cast<int32_t>(state.range(0));
    prepare(channels);
    if (GetSpectrumLength(0, kSpec) != channels) {
        state.SkipWithError("the spectrum did not take its length");
        return;
    }
    const int32_t left = channels / 2, right = left + 39;
    Clock::duration integrateTime{}, plainTime{};
    Clock::duration integrateBest = Clock::duration::max(), plainBest = Clock::duration::max();
    int64_t blocks = 0;
    double sink = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < kBlock; ++k)
            IntegrateSpectrum(kSpec, kWindow, left, right, 0, -1);
        const auto t1 = Clock::now();
        for (int k = 0; k < kBlock; ++k) {
            const int32_t length = GetSpectrumLength(0, kSpec);
            const int32_t *c = GetSubSpectrumAddress(kSpec, 0);
            int64_t sum = 0;
            for (int32_t ch = left; c && ch <= right && ch < length; ++ch)
                sum += c[ch];
            benchmark::DoNotOptimize(sum);
            sink += static_cast<double>(sum);
        }
        const auto t2 = Clock::now();
        integrateTime += t1 - t0;
        plainTime += t2 - t1;
        integrateBest = std::min(integrateBest, t1 - t0);
        plainBest = std::min(plainBest, t2 - t1);
        state.SetIterationTime(seconds(t1 - t0)); // a block of kBlock calls
        ++blocks;
    }
    benchmark::DoNotOptimize(sink);
    const double calls = static_cast<double>(std::max<int64_t>(blocks, 1)) * kBlock;
    state.counters["integrate_ns"] = 1e9 * seconds(integrateTime) / calls;
    state.counters["plain_ns"] = 1e9 * seconds(plainTime) / calls;
    if (plainTime.count() > 0)
        state.counters["ratio"] = seconds(integrateTime) / seconds(plainTime);
    if (blocks > 0 && plainBest.count() > 0)
        state.counters["best_ratio"] = seconds(integrateBest) / seconds(plainBest);
}

BENCHMARK(Integrate40)
    ->ArgName("channels")
    ->Arg(16384)
    ->Arg(1048576)
    ->Arg(4194304)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) { return quma::bench::runBenchmarksOnInstance(argc, argv); }
