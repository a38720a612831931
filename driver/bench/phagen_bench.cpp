// Counts per second that the pulse-height generator of the simulated
// instruments makes on one thread: generate() as an instrument calls it (10 ms
// of acquisition per call, the events appended to a reused vector), for the
// default installation's Cs-137 and a mixed source on 16,384 channels. The
// baseline does the least work a generator of the same events could do: one
// uniform channel per count from the same random generator the candidate draws
// from, appended the same way.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/fastrandom.h"
#include "driver/sim/phagen.h"

namespace {

constexpr int kChannels = 16384;
constexpr double kRate = 2.0e6; // counts per second of acquisition
constexpr int64_t kStepMs = 10;

drv::sim::GeneratorSettings settings(const char *nuclides)
{
    drv::sim::GeneratorSettings g;
    g.channels = kChannels;
    g.keVPerChannel = 0.2;
    g.rateCps = kRate;
    g.deadTimeUs = 0;
    g.lines = drv::sim::parseNuclides(nuclides);
    return g;
}

void generate(benchmark::State &state, const char *nuclides)
{
    drv::sim::PulseHeightGenerator gen(settings(nuclides));
    std::vector<uint16_t> events;
    events.reserve(static_cast<size_t>(kRate * kStepMs / 1000 * 2));
    int64_t counts = 0;
    for (auto _ : state) {
        events.clear();
        gen.generate(kStepMs, events);
        counts += static_cast<int64_t>(events.size());
        benchmark::DoNotOptimize(events.data());
    }
    state.counters["counts_per_s"] =
        benchmark::Counter(static_cast<double>(counts), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(generate, cs137, "Cs137");
BENCHMARK_CAPTURE(generate, mixed, "Cs137,Co60,K40,Am241,Eu152");

void plainUniform(benchmark::State &state)
{
    base::FastRandom rng(1);
    std::uniform_int_distribution<int> channel(1, kChannels - 1);
    std::vector<uint16_t> events;
    const int64_t perStep = static_cast<int64_t>(kRate * kStepMs / 1000);
    events.reserve(static_cast<size_t>(perStep));
    int64_t counts = 0;
    for (auto _ : state) {
        events.clear();
        for (int64_t i = 0; i < perStep; ++i)
            events.push_back(static_cast<uint16_t>(channel(rng)));
        counts += perStep;
        benchmark::DoNotOptimize(events.data());
    }
    state.counters["counts_per_s"] =
        benchmark::Counter(static_cast<double>(counts), benchmark::Counter::kIsRate);
}
BENCHMARK(plainUniform);

} // namespace

BENCHMARK_MAIN();
