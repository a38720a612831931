// Events per second that the software histogramming bins into a spectrum of
// 16,384 channels whose channel words carry ROI numbers (bits 24..28), for
// each preset kind of the service routine (0 none, 3 counts, 5 channel
// counts; 3 and 5 keep the ROI sums), each batch size (events per call) and
// each vector level the processor has (2 512-bit, 1 256-bit, 0 the x86-64
// base), so that the narrower versions the driver runs on other processors
// are measured here as well.
// Every iteration is one round: the routine is called once per prepared batch
// (each call takes one batch from the port's event source, as a tick does),
// then a plain increment loop runs over the same batches into a separate
// array. Each round of either side is one timed interval, and every clock
// read lies outside the other clock's intervals: the thread CPU clock (a
// system call) is read around the steady clock's reads, never between them.
// The counters give both rates and their ratio, from the elapsed time (ratio)
// and from the thread's CPU time (cpu_ratio). best_ratio compares the fastest
// round of each side: other processes on a loaded machine only ever make a
// round slower, so the fastest rounds are the figures that repeat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/driver.h"
#include "driver/histogram.h"
#include "driver/records.h"
#include "driver/sim/phagen.h"
#include "testsupport/benchmachine.h"

namespace {

constexpr int kChannels = 16384;
// Events per round, whatever the batch size: long enough that the clock
// reads around a round weigh nothing against it.
constexpr int kRoundEvents = 262144;
constexpr uint32_t kCountMask = 0xFFFFFF;

// Hands the routine the prepared batches one per call.
class ReplaySource final : public drv::EventSource {
public:
    explicit ReplaySource(const std::vector<std::vector<uint16_t>> &batches) : batches_(batches) {}
    void start(int64_t) override {}
    std::span<const uint16_t> take(int64_t) override
    {
        const auto &b = batches_[next_];
        next_ = (next_ + 1) % batches_.size();
        return b;
    }
    int64_t takeDeadMs(int64_t) override { return 0; }

private:
    const std::vector<std::vector<uint16_t>> &batches_;
    size_t next_ = 0;
};

// The same event stream cut into batches of `batchSize` events.
std::vector<std::vector<uint16_t>> eventBatches(int batchSize)
{
    drv::sim::GeneratorSettings g;
    g.channels = kChannels;
    g.keVPerChannel = 0.2;
    g.lines = drv::sim::parseNuclides("Cs137,Co60,Am241");
    g.rateCps = 1e6;
    g.seed = 11;
    drv::sim::PulseHeightGenerator gen(g);
    std::vector<std::vector<uint16_t>> out(static_cast<size_t>(kRoundEvents / batchSize));
    for (auto &b : out)
        while (static_cast<int>(b.size()) < batchSize)
            b.push_back(static_cast<uint16_t>(gen.drawChannel()));
    return out;
}

// ROI numbers 1..31 over stretches of the spectrum, as a user marks them.
void markRois(drv::DrvSpecRecord &s)
{
    for (int r = 1; r < 32; ++r)
        for (int k = 0; k < 200; ++k)
            s.Data[r * 500 + k] = static_cast<uint32_t>(r) << 24;
}

// The counts every channel starts from. Near a channel preset they are
// large, of two kinds whose bitwise or is not below the preset though every
// count is: the routine has to keep the largest count itself.
constexpr uint32_t kNearPreset = 0x600000;
uint32_t startCount(int channel, bool nearPreset)
{
    if (!nearPreset)
        return 0;
    return channel % 2 ? 0x555555 : 0x2AAAAA;
}

void clearCounts(drv::DrvSpecRecord &s, bool nearPreset)
{
    for (int k = 0; k < kChannels; ++k)
        s.Data[k] = (s.Data[k] & ~kCountMask) | startCount(k, nearPreset);
}

// Holds the driver's passes to one vector level for a benchmark's rounds.
class VectorLevel {
public:
    explicit VectorLevel(int level) { drv::limitVectors(level); }
    ~VectorLevel() { drv::limitVectors(drv::widestVectors()); }
    VectorLevel(const VectorLevel &) = delete;
    VectorLevel &operator=(const VectorLevel &) = delete;
};

void histogramRounds(benchmark::State &state, bool nearPreset)
{
    const int kind = static_cast<int>(state.range(0));
    const int batchSize = static_cast<int>(state.range(1));
    const VectorLevel level(static_cast<int>(state.range(2)));
    drv::Driver driver(drv::Driver::Options{.startTimer = false});
    drv::DrvPortRecord port;
    drv::DrvSpecRecord spec;
    port.CardType = 'G'; // no instrument family: the general routines
    port.Spectrum = &spec;
    port.Running = 1;
    port.PresetKind = kind;
    spec.Owner = &port;
    drv::resizeSpectrum(spec, 0, 0, kChannels);
    markRois(spec);
    clearCounts(spec, nearPreset);
    // Never reached: 32 rounds add far less than the room left.
    spec.PresetValue = nearPreset ? kNearPreset : int64_t{1} << 62;
    const std::vector<std::vector<uint16_t>> batches = eventBatches(batchSize);
    port.source = std::make_unique<ReplaySource>(batches);
    // The reference loop indexes by the raw 16-bit event, which can lie
    // beyond the spectrum: its table covers every event value.
    std::vector<uint32_t> plain(65536, 0);

    using Clock = std::chrono::steady_clock;
    Clock::duration histogramTime{}, plainTime{};
    Clock::duration bestHistogram = Clock::duration::max(), bestPlain = Clock::duration::max();
    int64_t histogramCpu = 0, plainCpu = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        const int64_t c0 = quma::bench::threadCpuNs();
        const auto t0 = Clock::now();
        for (size_t b = 0; b < batches.size(); ++b)
            drv::histogramming(driver, port);
        const auto t1 = Clock::now();
        const int64_t c1 = quma::bench::threadCpuNs();

        const int64_t c2 = quma::bench::threadCpuNs();
        const auto t2 = Clock::now();
        for (const auto &batch : batches)
            for (uint16_t e : batch)
                ++plain[e];
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        const int64_t c3 = quma::bench::threadCpuNs();

        histogramTime += t1 - t0;
        plainTime += t3 - t2;
        histogramCpu += c1 - c0;
        plainCpu += c3 - c2;
        bestHistogram = std::min(bestHistogram, t1 - t0);
        bestPlain = std::min(bestPlain, t3 - t2);
        // Counts stay well inside 24 bits so that they never reach the ROI
        // bits (a round adds at most kRoundEvents to a channel), and below
        // the preset near it (32 rounds add about 12,400 to the fullest
        // channel).
        if (++rounds % 32 == 0) {
            state.PauseTiming();
            clearCounts(spec, nearPreset);
            std::fill(plain.begin(), plain.end(), 0u);
            state.ResumeTiming();
        }
    }
    const double events = static_cast<double>(rounds) * kRoundEvents;
    const double histogramSeconds = std::chrono::duration<double>(histogramTime).count();
    const double plainSeconds = std::chrono::duration<double>(plainTime).count();
    if (histogramSeconds > 0 && plainSeconds > 0) {
        state.counters["histogram_ev_per_s"] = events / histogramSeconds;
        state.counters["plain_ev_per_s"] = events / plainSeconds;
        state.counters["ratio"] = plainSeconds / histogramSeconds;
    }
    if (rounds > 0 && bestHistogram.count() > 0)
        state.counters["best_ratio"] = std::chrono::duration<double>(bestPlain).count() /
                                       std::chrono::duration<double>(bestHistogram).count();
    if (histogramCpu > 0 && plainCpu > 0)
        state.counters["cpu_ratio"] =
            static_cast<double>(plainCpu) / static_cast<double>(histogramCpu);
    for (int r = 1; r < 32; ++r)
        benchmark::DoNotOptimize(port.roiSums[static_cast<size_t>(r)]);
    if (port.PresetCounter == -1)
        state.SkipWithError("the channel preset was reached");
}
void histogramRate(benchmark::State &state) { histogramRounds(state, false); }
void histogramNearPreset(benchmark::State &state) { histogramRounds(state, true); }

} // namespace

// Registered at run time: the levels come from the processor, which static
// registration could ask before the driver has looked at it.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::vector<int64_t> levels;
    for (int l = drv::widestVectors(); l >= 0; --l)
        levels.push_back(l);
    benchmark::RegisterBenchmark("histogramRate", histogramRate)
        ->ArgNames({"kind", "batch", "level"})
        ->ArgsProduct({{0, 3, 5}, {16384, 4096, 1024}, levels})
        ->Unit(benchmark::kMicrosecond);
    // The channel preset with counts near it.
    benchmark::RegisterBenchmark("histogramNearPreset", histogramNearPreset)
        ->ArgNames({"kind", "batch", "level"})
        ->ArgsProduct({{5}, {16384, 4096, 1024}, levels})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
