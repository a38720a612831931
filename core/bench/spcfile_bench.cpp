// Save and load of ".spc" files of 1,024, 16,384 and 65,536 channels, each
// reported as a ratio to writing (reading) the same number of bytes raw to
// (from) a file in the same run: ratio_to_raw from the elapsed time and
// cpu_ratio_to_raw from the thread's CPU time (user and system), which a
// loaded machine disturbs less. Loads are measured with the widest vectors
// the processor has (second argument 512) and limited to 256 and 128 bits,
// the readings other processors get. Build with -DQUMA_BUILD_BENCH=ON and run
// core_spcfile_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "core/bench/installation.h"
#include "core/files/atomicsave.h"
#include "core/spc/countlines.h"
#include "core/spc/format.h"
#include "core/spc/parse.h"
#include "include/qumalimits.h"
#include "testsupport/benchmachine.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string tempDir()
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("spcbench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    corebench::removeAtExit(dir.string());
    return dir.string();
}

struct Fixture {
    explicit Fixture(int channels)
        : rec(std::make_unique<core::TSpectrumRecord>()), counts(size_t(channels))
    {
        std::mt19937 rng(1);
        std::poisson_distribution<int32_t> poisson(500);
        for (auto &c : counts)
            c = poisson(rng);
        block.rec = rec.get();
        block.length = channels;
        block.counts = [this](int32_t) { return counts.data(); };
        dir = tempDir();
        spc = dir + "/bench.spc";
        raw = dir + "/bench.raw";
    }
    std::unique_ptr<core::TSpectrumRecord> rec;
    std::vector<int32_t> counts;
    core::spc::SpcBlock block;
    std::string dir, spc, raw;
};

// What the reader is told of a file of `size` bytes (counts kept in its runs).
core::spc::SpcContext readContext(size_t size)
{
    return {.currentLength = 0,
            .maxLength = limits::kChannelMemory,
            .fileSize = size,
            .now = nullptr,
            .fileBaseName = "bench.spc",
            .accept = {},
            .countsTo = {}};
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using quma::bench::threadCpuSeconds;

void BM_Save(benchmark::State &state)
{
    Fixture f(static_cast<int>(state.range(0)));
    double spcTime = 0, rawTime = 0, spcCpu = 0, rawCpu = 0;
    const std::string payload(core::spc::formatBlock(f.block).size(), 'x');
    const auto room = std::make_unique_for_overwrite<char[]>(core::spc::kCountsRoomSize);
    for (auto _ : state) {
        const double c0 = threadCpuSeconds();
        const auto t0 = Clock::now();
        core::files::writeAtomically(
            f.spc, false, [&](core::files::SaveOutput &file, std::string_view) {
                const std::string header = core::spc::formatHeader(f.block);
                bool first = true;
                core::spc::formatCounts(f.block, room.get(), [&](std::string_view piece) {
                    first ? file.write(header, piece) : file.write(piece);
                    first = false;
                });
                return true;
            });
        const auto t1 = Clock::now();
        const double c1 = threadCpuSeconds();
        core::files::writeAtomically(
            f.raw, false,
            [&](core::files::SaveOutput &file, std::string_view) { return file.write(payload); });
        const auto t2 = Clock::now();
        const double c2 = threadCpuSeconds();
        spcTime += seconds(t1 - t0);
        rawTime += seconds(t2 - t1);
        spcCpu += c1 - c0;
        rawCpu += c2 - c1;
    }
    state.counters["ratio_to_raw"] = spcTime / rawTime;
    state.counters["cpu_ratio_to_raw"] = spcCpu / rawCpu;
    state.counters["bytes"] = static_cast<double>(payload.size());
}

void BM_Load(benchmark::State &state)
{
    Fixture f(static_cast<int>(state.range(0)));
    const int bits = core::spc::limitVectorBits(static_cast<int>(state.range(1)));
    const std::string text = core::spc::formatBlock(f.block);
    std::ofstream(f.spc, std::ios::binary) << text;
    std::ofstream(f.raw, std::ios::binary) << std::string(text.size(), 'x');
    auto start = std::make_unique<core::TSpectrumRecord>();
    double spcTime = 0, rawTime = 0, spcCpu = 0, rawCpu = 0;
    std::string buffer(text.size(), 0);
    for (auto _ : state) {
        const double c0 = threadCpuSeconds();
        const auto t0 = Clock::now();
        std::ifstream in(f.spc, std::ios::binary);
        const core::spc::SpcContext ctx = readContext(text.size());
        auto content = core::spc::parseSpc(in, *start, ctx);
        benchmark::DoNotOptimize(content.runs);
        const auto t1 = Clock::now();
        const double c1 = threadCpuSeconds();
        std::ifstream raw(f.raw, std::ios::binary);
        raw.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        benchmark::DoNotOptimize(buffer);
        const auto t2 = Clock::now();
        const double c2 = threadCpuSeconds();
        spcTime += seconds(t1 - t0);
        rawTime += seconds(t2 - t1);
        spcCpu += c1 - c0;
        rawCpu += c2 - c1;
    }
    core::spc::limitVectorBits(bits);
    state.counters["ratio_to_raw"] = spcTime / rawTime;
    state.counters["cpu_ratio_to_raw"] = spcCpu / rawCpu;
}

// The header lines alone: the header a save writes (name, times, both
// calibrations, the spectrum text) and one count line, read into a kept
// record from memory, as a load reads them.
void BM_HeaderLines(benchmark::State &state)
{
    Fixture f(8);
    core::TSpectrumRecord &rec = *f.rec;
    std::snprintf(reinterpret_cast<char *>(rec.SpectrumName) + 1, 200, "bench");
    rec.SpectrumName[0] = 5;
    rec.RealTime = 100.5;
    rec.LiveTime = 99.25;
    rec.StartDateTime = rec.StopDateTime = 46000.5;
    rec.EnergyCoeff[1] = 0.5;
    rec.EnergyCoeff[0] = 2;
    f.block.fastChannel = 8195763;
    const std::string text = core::spc::formatBlock(f.block);
    auto scratch = std::make_unique<core::TSpectrumRecord>();
    for (auto _ : state) {
        std::istringstream in(text);
        const core::spc::SpcContext ctx = readContext(text.size());
        auto content = core::spc::parseSpcInto(in, *scratch, ctx);
        benchmark::DoNotOptimize(content.runs);
    }
    state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
}

BENCHMARK(BM_HeaderLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Save)->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)
    ->ArgsProduct({{1024, 16384, 65536}, {512, 256, 128}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

QUMA_BENCHMARK_MAIN();
