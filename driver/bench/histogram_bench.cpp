// Events per second that the software histogramming bins into a spectrum of
// 16,384 channels whose channel words carry ROI numbers (bits 24..28), for
// each preset kind of the service routine (0 none, 3 counts, 5 channel
// counts; 3 and 5 keep the ROI sums). Every iteration hands the routine one
// batch of pulse-height events through the port's event source, as a tick
// does, and then runs a plain increment loop over the same events into a
// separate array; the counters give both rates and their ratio, from the
// elapsed time (ratio) and from the thread's CPU time (cpu_ratio), which a
// loaded machine disturbs less. best_ratio compares the fastest call of each
// batch with the fastest plain loop over it: other processes on a loaded
// machine only ever make a call slower, so the fastest calls are the figures
// that repeat from run to run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <time.h>
#include <vector>

#include "driver/driver.h"
#include "driver/histogram.h"
#include "driver/records.h"
#include "driver/sim/phagen.h"

namespace {

constexpr int kChannels = 16384;
constexpr int kBatch = 16384; // events per call of the routine
constexpr int kBatches = 16;  // distinct batches, used in turn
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
    const std::vector<uint16_t> &batch(size_t i) const { return batches_[i]; }

private:
    const std::vector<std::vector<uint16_t>> &batches_;
    size_t next_ = 0;
};

int64_t cpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

const std::vector<std::vector<uint16_t>> &eventBatches()
{
    static const std::vector<std::vector<uint16_t>> batches = [] {
        drv::sim::GeneratorSettings g;
        g.channels = kChannels;
        g.keVPerChannel = 0.2;
        g.lines = drv::sim::parseNuclides("Cs137,Co60,Am241");
        g.rateCps = 1e6;
        g.seed = 11;
        drv::sim::PulseHeightGenerator gen(g);
        std::vector<std::vector<uint16_t>> out(kBatches);
        for (auto &b : out)
            while (static_cast<int>(b.size()) < kBatch)
                b.push_back(static_cast<uint16_t>(gen.drawChannel()));
        return out;
    }();
    return batches;
}

// ROI numbers 1..31 over stretches of the spectrum, as a user marks them.
void markRois(drv::DrvSpecRecord &s)
{
    for (int r = 1; r < 32; ++r)
        for (int k = 0; k < 200; ++k)
            s.Data[r * 500 + k] = static_cast<uint32_t>(r) << 24;
}

void clearCounts(drv::DrvSpecRecord &s)
{
    for (int k = 0; k < kChannels; ++k)
        s.Data[k] &= ~kCountMask;
}

void histogramRate(benchmark::State &state)
{
    const int kind = static_cast<int>(state.range(0));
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
    spec.PresetValue = int64_t{1} << 62; // never reached
    auto source = std::make_unique<ReplaySource>(eventBatches());
    const ReplaySource &replay = *source;
    port.source = std::move(source);
    // The reference loop indexes by the raw 16-bit event, which can lie
    // beyond the spectrum: its table covers every event value.
    std::vector<uint32_t> plain(65536, 0);

    using Clock = std::chrono::steady_clock;
    Clock::duration histogramTime{}, plainTime{};
    int64_t histogramCpu = 0, plainCpu = 0;
    int64_t calls = 0;
    std::array<Clock::duration, kBatches> bestHistogram, bestPlain;
    bestHistogram.fill(Clock::duration::max());
    bestPlain.fill(Clock::duration::max());
    for (auto _ : state) {
        const size_t b = static_cast<size_t>(calls % kBatches);
        const int64_t c0 = cpuNs();
        const auto t0 = Clock::now();
        drv::histogramming(driver, port);
        const auto t1 = Clock::now();
        const int64_t c1 = cpuNs();
        for (uint16_t e : replay.batch(b))
            ++plain[e];
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const int64_t c2 = cpuNs();
        histogramTime += t1 - t0;
        plainTime += t2 - t1;
        histogramCpu += c1 - c0;
        plainCpu += c2 - c1;
        bestHistogram[b] = std::min(bestHistogram[b], t1 - t0);
        bestPlain[b] = std::min(bestPlain[b], t2 - t1);
        // Counts stay well inside 24 bits so that they never reach the ROI bits.
        if (++calls % 1024 == 0) {
            state.PauseTiming();
            clearCounts(spec);
            std::fill(plain.begin(), plain.end(), 0u);
            state.ResumeTiming();
        }
    }
    const double events = static_cast<double>(calls) * kBatch;
    const double histogramSeconds = std::chrono::duration<double>(histogramTime).count();
    const double plainSeconds = std::chrono::duration<double>(plainTime).count();
    if (histogramSeconds > 0 && plainSeconds > 0) {
        state.counters["histogram_ev_per_s"] = events / histogramSeconds;
        state.counters["plain_ev_per_s"] = events / plainSeconds;
        state.counters["ratio"] = plainSeconds / histogramSeconds;
    }
    if (calls >= kBatches) {
        Clock::duration histogramBest{}, plainBest{};
        for (size_t b = 0; b < kBatches; ++b) {
            histogramBest += bestHistogram[b];
            plainBest += bestPlain[b];
        }
        if (histogramBest.count() > 0)
            state.counters["best_ratio"] = std::chrono::duration<double>(plainBest).count() /
                                           std::chrono::duration<double>(histogramBest).count();
    }
    if (histogramCpu > 0 && plainCpu > 0)
        state.counters["cpu_ratio"] =
            static_cast<double>(plainCpu) / static_cast<double>(histogramCpu);
    for (int r = 1; r < 32; ++r)
        benchmark::DoNotOptimize(port.roiSums[static_cast<size_t>(r)]);
}
BENCHMARK(histogramRate)->Arg(0)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
