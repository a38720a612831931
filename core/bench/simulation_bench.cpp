// Counts per second that one simulation thread can add to a spectrum of
// 16,384 channels: drawing a channel from the cumulative-sum tree and the
// atomic add, against a linear walk of the template as the baseline.
#include <atomic>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

#include "core/simulation.h"

namespace {

constexpr size_t kChannels = 16384;

std::vector<double> templateValues()
{
    std::vector<double> v(kChannels + 1);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> counts(0, 1000);
    for (double &x : v)
        x = counts(random);
    return v;
}

void treeDraw(benchmark::State &state)
{
    core::sim::CountTree tree(templateValues());
    std::vector<int32_t> channels(kChannels);
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (auto _ : state) {
        const size_t k = tree.find(std::nearbyint(uniform(random) * tree.total()));
        if (tree.value(k) > 0) {
            tree.add(k, -1);
            if (k < kChannels)
                std::atomic_ref<int32_t>(channels[k]).fetch_add(1, std::memory_order_relaxed);
        }
        if (tree.total() < 1)
            tree = core::sim::CountTree(templateValues());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(treeDraw);

void linearDraw(benchmark::State &state)
{
    std::vector<double> values = templateValues();
    double total = 0;
    for (double v : values)
        total += v;
    std::vector<int32_t> channels(kChannels);
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (auto _ : state) {
        const double r = std::nearbyint(uniform(random) * total);
        double sum = 0;
        size_t k = 0;
        for (; k + 1 < values.size(); ++k) {
            sum += values[k];
            if (sum >= r)
                break;
        }
        if (values[k] > 0) {
            values[k] -= 1;
            total -= 1;
            if (k < kChannels)
                std::atomic_ref<int32_t>(channels[k]).fetch_add(1, std::memory_order_relaxed);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(linearDraw);

} // namespace

BENCHMARK_MAIN();
