// Figures of the peak search and fits.
//
// BM_SearchAndFit: search and fit of a 16,384-channel spectrum with 20 peaks,
// with a width calibration (/1) and without (/0) (milliseconds per spectrum;
// counters: peaks found, peaks fitted).
// BM_CentroidPrecision: for isolated peaks, the spread of the fitted
// centroids over 2,000 Poisson draws divided by the statistical limit
// sigma / sqrt(net counts); a good fit stays close to 1.
// BM_ExportedPeakSearch: the library's PeakSearch entry as a program calls it,
// on a spectrum of the core library (16,384 channels, 20 peaks) drawn afresh
// before every call, at the entry's default sensitivity: 30 calls in one
// run, the first of them the process's first search (its buffers are made
// then), which is also reported alone (first_call_ms). Counters: ms and cpu_ms per call
// (elapsed and the thread's CPU time, the drawing left out), marked (the
// markers the last call set).
// BM_CoreSimpleSearch: the core library's simple peak search on the same
// spectrum, and BM_Baseline a plain 23-point filter pass over it, as the
// baselines the figures above are quoted against.
#include "core/bench/installation.h"
#include "core/peaks.h"
#include "core/spectrummath.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "outside/qumafit/qumafit.h"
#include "testsupport/benchmachine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

namespace {

constexpr int kLength = 16384;

struct TruePeak {
    double centre, fwhm, area;
};

std::vector<TruePeak> twentyPeaks()
{
    std::vector<TruePeak> peaks;
    for (int k = 0; k < 20; ++k) {
        const double c = 400 + k * 790.0;
        peaks.push_back({c, 3.0 + 0.0008 * c, 4000.0 + 2000 * (k % 4)});
    }
    return peaks;
}

std::vector<int32_t> draw(const std::vector<TruePeak> &peaks, std::mt19937 &gen, double bg = 200)
{
    std::vector<int32_t> c(kLength);
    for (int i = 0; i < kLength; ++i) {
        double mean = bg * std::exp(-i / 4000.0) + 5;
        for (const auto &p : peaks) {
            const double s = p.fwhm / 2.355;
            const double u = (i + 0.5 - p.centre) / s;
            if (std::fabs(u) < 10)
                mean += p.area / (s * std::sqrt(2 * M_PI)) * std::exp(-0.5 * u * u);
        }
        c[i] = std::poisson_distribution<int>(mean)(gen);
    }
    return c;
}

// Registered first, so that its first call is the process's first search.
// The elapsed time of the process's first call of the entry (negative before
// it).
double firstPeakSearch = -1;

void BM_ExportedPeakSearch(benchmark::State &state)
{
    constexpr int32_t kSpec = 12;
    static const std::string root = corebench::privateInstallation("fitbench");
    SetSpectrumLength(0, kSpec, kLength);
    SetNumberOfSubSpectra(0, kSpec, 1);
    if (GetSpectrumLength(0, kSpec) != kLength || !GetSpectrumAddress(kSpec)) {
        state.SkipWithError("the core's spectrum did not take 16,384 channels");
        return;
    }
    std::mt19937 gen(4711);
    const auto peaks = twentyPeaks();
    double seconds = 0, cpu = 0;
    int32_t marked = 0;
    for (auto _ : state) {
        const auto counts = draw(peaks, gen);
        std::memcpy(GetSpectrumAddress(kSpec), counts.data(), counts.size() * sizeof(int32_t));
        const double c0 = quma::bench::threadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        marked = PeakSearch(kSpec, 2.0);
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = quma::bench::threadCpuSeconds();
        const double took = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(took);
        seconds += took;
        cpu += c1 - c0;
        if (firstPeakSearch < 0)
            firstPeakSearch = took;
    }
    const double calls =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ms"] = seconds / calls * 1e3;
    state.counters["cpu_ms"] = cpu / calls * 1e3;
    state.counters["marked"] = marked;
    state.counters["first_call_ms"] = firstPeakSearch * 1e3;
}
// A fixed number of calls: the run reported is the one that made the first.
BENCHMARK(BM_ExportedPeakSearch)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// Argument 1: the spectrum has a width calibration (the true widths); 0: it
// has none and the search tries its ladder of widths.
void BM_SearchAndFit(benchmark::State &state)
{
    std::mt19937 gen(2024);
    const auto counts = draw(twentyPeaks(), gen);
    qfit::SearchOptions options{.sensitivity = 5.0, .fwhmAt = {}};
    if (state.range(0) != 0)
        options.fwhmAt = [](double c) { return 3.0 + 0.0008 * c; };
    size_t found = 0, fitted = 0;
    for (auto _ : state) {
        const auto peaks = qfit::searchPeaks(counts, options);
        found = peaks.size();
        fitted = 0;
        for (const auto &p : peaks) {
            const int half = static_cast<int>(2 * p.fwhm) + 3;
            const int at = static_cast<int>(p.centroid);
            const auto r = qfit::fitPeak(counts, at - half, at + half, qfit::Model::Gauss,
                                         {.centroid = p.centroid, .sigma = p.fwhm / 2.355});
            fitted += r.ok ? 1 : 0;
            benchmark::DoNotOptimize(r);
        }
    }
    state.counters["found"] = static_cast<double>(found);
    state.counters["fitted"] = static_cast<double>(fitted);
}
BENCHMARK(BM_SearchAndFit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_CentroidPrecision(benchmark::State &state)
{
    const std::vector<TruePeak> peaks = {{2000.3, 4.0, 5000}, {9000.7, 10.0, 20000}};
    double ratioSum = 0;
    int ratios = 0;
    for (auto _ : state) {
        std::mt19937 gen(7);
        for (size_t k = 0; k < peaks.size(); ++k) {
            const auto &p = peaks[k];
            const double s = p.fwhm / 2.355;
            double sum = 0, sum2 = 0;
            const int draws = 2000;
            for (int d = 0; d < draws; ++d) {
                const auto counts = draw({p}, gen, 20);
                const int at = static_cast<int>(p.centre);
                const int half = static_cast<int>(5 * s) + 2;
                const auto r = qfit::fitPeak(counts, at - half, at + half, qfit::Model::Gauss,
                                             {.centroid = p.centre + 0.5, .sigma = s * 1.2});
                const double c = r.ok ? r.centroid : p.centre + 10;
                sum += c;
                sum2 += c * c;
            }
            const double mean = sum / draws;
            const double spread = std::sqrt(std::max(sum2 / draws - mean * mean, 0.0));
            const double ratio = spread / (s / std::sqrt(p.area));
            state.counters["ratio_peak" + std::to_string(k)] = ratio;
            ratioSum += ratio;
            ++ratios;
        }
    }
    state.counters["ratio_mean"] = ratioSum / std::max(ratios, 1);
}
BENCHMARK(BM_CentroidPrecision)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CoreSimpleSearch(benchmark::State &state)
{
    std::mt19937 gen(2024);
    const auto counts = draw(twentyPeaks(), gen);
    core::math::SimpleSearchEnv env;
    env.widthEstimate = [](double c) { return std::max(6.0, 3.0 + 0.0008 * c); };
    env.integrateFwhm = [&](int L, int R) {
        const auto r = core::math::integrate({.counts = counts, .left = L, .right = R});
        return r ? r->fwhm : 0.0;
    };
    size_t found = 0;
    for (auto _ : state)
        found = core::math::simplePeakSearch(counts, 5.0, env).size();
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_CoreSimpleSearch)->Unit(benchmark::kMillisecond);

void BM_Baseline(benchmark::State &state)
{
    std::mt19937 gen(2024);
    const auto counts = draw(twentyPeaks(), gen);
    std::vector<double> v(counts.size() + 1);
    for (auto _ : state) {
        std::copy(counts.begin(), counts.end(), v.begin());
        core::math::smoothArray(v);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
