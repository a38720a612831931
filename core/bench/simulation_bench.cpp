// Counts per second that one simulation thread can add to a spectrum of
// 16,384 channels: the template draw the thread uses and the cumulative-sum
// tree with an atomic add per count it used before, against a linear walk of
// the template as the baseline; and the
// whole simulation thread running a template on a device-less port, on a
// clock that its own sleeps move (so only its work is timed).
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/acquisition.h"
#include "core/bench/installation.h"
#include "core/gate.h"
#include "core/records.h"
#include "core/simulation.h"
#include "platform/clock.h"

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

// What the simulation thread does per count: a draw from the template and
// an increment of its own histogram (added to the spectrum at each update).
void templateDraw(benchmark::State &state)
{
    const std::vector<double> values = templateValues();
    auto draw = std::make_unique<core::sim::TemplateDraw>(values, 1);
    std::vector<int32_t> channels(values.size());
    for (auto _ : state) {
        ++channels[draw->draw()];
        if (draw->empty())
            draw = std::make_unique<core::sim::TemplateDraw>(values, 1);
    }
    benchmark::DoNotOptimize(channels.data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(templateDraw);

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

// A private installation (program folder, instance name, no driver) so that
// the run touches nothing outside its temporary folder.
std::string privateInstallation()
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("simbench." + std::to_string(::getpid()));
    for (const char *sub : {"home/CONFIG", "home/SPECTRUM", "nomodules", "xdg", "run"})
        fs::create_directories(root / sub);
    corebench::removeAtExit(root.string());
    ::setenv("QUMA_INSTANCE", ("simbench" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("QUMA_HOME", (root / "home").c_str(), 1);
    ::setenv("QUMA_MODULE_DIR", (root / "nomodules").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    ::setenv("QUMA_RUNTIME_DIR", (root / "run").c_str(), 1);
    return root.string();
}

// 16,384 channels with 2,000,000 counts in 2 s: a count every microsecond.
std::string writeTemplate(const std::string &folder)
{
    const std::string path = folder + "/bench.spc";
    std::ofstream out(path, std::ios::binary);
    out << "Length                : " << kChannels << "\r\nRealTime              : 2\r\n"
        << "LiveTime              : 2\r\n";
    const std::vector<double> v = templateValues();
    const double sum = std::accumulate(v.begin(), v.end(), 0.0);
    for (size_t i = 0; i < v.size(); ++i)
        out << static_cast<int>(v[i] * 2e6 / sum)
            << (i % 8 == 7 || i + 1 == v.size() ? "\r\n" : ",");
    return path;
}

void simulationThread(benchmark::State &state)
{
    static const std::string root = privateInstallation();
    static const std::string templ = writeTemplate(root);
    platform::FakeClock clock;
    platform::setClock(&clock);
    for (int i = 1; i <= core::kMaxPort; ++i) {
        core::TPortRecord *p = core::portRecord(i);
        p->PhysicalPort = i <= 2 ? i : -1;
        p->CardType = i == 1 ? 'U' : ' ';
        p->IsNetworkPort = 0;
    }
    int64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        core::TSpectrumRecord *rec = core::spectrumRecord(1);
        rec->RealTime = rec->LiveTime = rec->DeadTime = 0;
        core::TPortRecord *port = core::portRecord(1);
        port->CachedPresetTime = 0;
        port->CachedServiceMode = 0;
        port->CachedStatus = 0;
        std::fill_n(core::noDriverBuffer(0), kChannels + 1, 0);
        SimulateSpectrumAcquisition(templ.c_str(), 1);
        state.ResumeTiming();
        StartStopAcquisition(1, 1, 1);
        if (!core::sim::waitForEnd(600000)) {
            state.SkipWithError("the run did not end");
            break;
        }
        const int32_t *c = core::noDriverBuffer(0);
        total += std::accumulate(c, c + kChannels, int64_t{0});
    }
    state.SetItemsProcessed(total);
    platform::setClock(nullptr);
}
BENCHMARK(simulationThread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
