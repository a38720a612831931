// Spectrum files end to end through the core's exports, each against a plain
// open/read (write)/close of the same number of bytes in the same run:
//   load  LoadSpectrum of a ".spc" file written by SaveSpectrum (also of
//         one with 20 ROIs, at 16,384 and 65,536 channels),
//   spc   SaveSpectrum,
//   chn   SaveDRAVIKSpectrum (the channel file),
//   n42   WriteN4242DataFile,
//   floor WriteFileAtomically of ready bytes of a save's size (what no
//         save through the core's atomic save can go below),
// for spectra of 1,024, 16,384 and 65,536 channels (65,535 for the channel
// file, whose channel count is a 16-bit field). The core and the driver run
// in this process on a private copy of the default installation.
//
// Counters: ratio_to_raw (elapsed, steady clock), cpu_ratio_to_raw (the
// thread's CPU time, which a shared machine disturbs less), cpu_us and
// raw_cpu_us (that CPU time per call of each side), bytes (the file's
// size). The steady clock's reads lie inside the CPU intervals (a few tens
// of ns); no CPU clock call lies inside an elapsed interval.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "core/bench/installation.h"
#include "include/Qumaint32.h"
#include "include/qumaxmlutils32.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSpec = 12;

double cpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const std::string &folder()
{
    static const std::string dir = [] {
        const std::string root = corebench::privateInstallation("filesbench");
        uint16_t ports = 0;
        GetPortPointer(1, 1, &ports);
        std::filesystem::create_directories(root + "/files");
        return root + "/files";
    }();
    return dir;
}

// Spectrum kSpec with the given length and Poisson counts around 500, no
// ROIs.
void prepareSpectrum(int32_t channels)
{
    folder();
    SetSpectrumLength(0, kSpec, channels);
    SetNumberOfSubSpectra(0, kSpec, 1);
    int32_t *counts = GetSpectrumAddress(kSpec);
    std::mt19937 rng(1);
    std::poisson_distribution<int32_t> poisson(500);
    for (int32_t i = 0; i < channels; ++i)
        counts[i] = poisson(rng);
    // The driver may still be starting its instruments: set the times until
    // they hold.
    for (int i = 0; i < 100 && GetRealTime(0, kSpec) != 100.5; ++i) {
        SetRealTime(0, kSpec, 100.5);
        SetLiveTime(0, kSpec, 99.25);
        if (GetRealTime(0, kSpec) != 100.5)
            ::usleep(10000);
    }
    SetEnergyCalibration(kSpec, 0, 0, 0.5, 2);
    SetSpectrumName(kSpec, "bench");
    // No ROIs (a loaded file with ROIs leaves them in the spectrum).
    DeleteAllRois(kSpec);
}

size_t fileSize(const std::string &path)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : size_t(n);
}

void rawWrite(const std::string &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    ::close(fd);
}

void rawRead(const std::string &path, std::string &buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::read(fd, buffer.data(), buffer.size()) != ssize_t(buffer.size()))
        std::abort();
    ::close(fd);
}

struct Totals {
    double time = 0, rawTime = 0, cpu = 0, rawCpu = 0;
    template <class Work, class Raw>
    void measure(Work work, Raw raw)
    {
        const double c0 = cpuSeconds();
        const auto t0 = Clock::now();
        work();
        const auto t1 = Clock::now();
        const double c1 = cpuSeconds();
        const auto t2 = Clock::now();
        raw();
        const auto t3 = Clock::now();
        const double c2 = cpuSeconds();
        time += std::chrono::duration<double>(t1 - t0).count();
        rawTime += std::chrono::duration<double>(t3 - t2).count();
        cpu += c1 - c0;
        rawCpu += c2 - c1;
    }
    void report(benchmark::State &state, size_t bytes) const
    {
        const double calls =
            static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["ratio_to_raw"] = time / rawTime;
        state.counters["cpu_ratio_to_raw"] = cpu / rawCpu;
        state.counters["cpu_us"] = cpu / calls * 1e6;
        state.counters["raw_cpu_us"] = rawCpu / calls * 1e6;
        state.counters["bytes"] = static_cast<double>(bytes);
    }
};

// Saves spectrum kSpec as `name` and times its loads against raw reads of
// a file of the same size.
void measureLoad(benchmark::State &state, const std::string &name)
{
    const std::string path = folder() + "/" + name + ".spc", raw = folder() + "/" + name + ".raw";
    if (SaveSpectrum(kSpec, path.c_str(), 0, 0) != 0)
        state.SkipWithError("save failed");
    std::string buffer(fileSize(path), 'x');
    rawWrite(raw, buffer);
    Totals t;
    for (auto _ : state) {
        int32_t result = -1;
        t.measure([&] { result = LoadSpectrum(kSpec, path.c_str()); },
                  [&] { rawRead(raw, buffer); });
        if (result != 0) {
            state.SkipWithError(("load failed: " + std::to_string(result)).c_str());
            break;
        }
    }
    t.report(state, buffer.size());
}

void BM_Load(benchmark::State &state)
{
    prepareSpectrum(static_cast<int32_t>(state.range(0)));
    measureLoad(state, "load");
}

// A load of a file whose spectrum has ROIs: each one is defined again (its
// overlap colour rule) and painted into the ROI overlay.
void BM_LoadRois(benchmark::State &state)
{
    const auto channels = static_cast<int32_t>(state.range(0));
    prepareSpectrum(channels);
    constexpr int kRois = 20;
    for (int i = 1; i <= kRois; ++i) {
        const int32_t left = channels / (kRois + 1) * i;
        DefineROI(kSpec, i, left, left + channels / 50, 0x0000FF);
    }
    measureLoad(state, "rois");
}

// A save through an export; sizes the raw file after the first save. Both
// sides write a new file: the previous one is removed before the timed
// intervals, as the file system starts writing back a file replaced by a
// rename or cut by a truncation (milliseconds of waiting on a busy disk that
// would hide the work being measured). Whether the file is there is checked
// after the timed intervals.
template <class Save>
void measureSave(benchmark::State &state, const std::string &path, Save save)
{
    prepareSpectrum(static_cast<int32_t>(state.range(0)));
    auto saved = [&](bool ok) { return ok && ::access(path.c_str(), F_OK) == 0; };
    if (!saved(save()))
        state.SkipWithError("save failed");
    const std::string payload(fileSize(path), 'x');
    const std::string raw = path + ".raw";
    Totals t;
    for (auto _ : state) {
        ::unlink(path.c_str());
        ::unlink(raw.c_str());
        bool ok = false;
        t.measure([&] { ok = save(); }, [&] { rawWrite(raw, payload); });
        if (!saved(ok))
            state.SkipWithError("save failed");
    }
    t.report(state, payload.size());
}

// The saves measured, each of spectrum kSpec to `path`; true when it was
// written (the channel file's export answers nothing: the file's presence,
// which measureSave checks, tells).
bool saveSpc(const std::string &path) { return SaveSpectrum(kSpec, path.c_str(), 0, 0) == 0; }

bool saveChn(const std::string &path)
{
    SaveDRAVIKSpectrum(kSpec, path.c_str());
    return true;
}

bool saveN42(const std::string &path)
{
    static const auto info = std::make_unique<THandheldInfoRecord>();
    return WriteN4242DataFile(path.c_str(), kSpec, info.get()) == 0;
}

void BM_SaveSpc(benchmark::State &state)
{
    const std::string path = folder() + "/save.spc";
    measureSave(state, path, [&] { return saveSpc(path); });
}

void BM_SaveChn(benchmark::State &state)
{
    const std::string path = folder() + "/save.CHN";
    measureSave(state, path, [&] { return saveChn(path); });
}

void BM_SaveN42(benchmark::State &state)
{
    const std::string path = folder() + "/save.n42";
    measureSave(state, path, [&] { return saveN42(path); });
}

// The least any save through the core's atomic save costs: the bytes that
// `save` writes for the spectrum, ready beforehand, handed to
// WriteFileAtomically (its lock, look through the folder, temporary file, mode
// and rename), against the same raw write. A save's ratio can come no nearer
// to 1 than this.
void measureFloor(benchmark::State &state, const std::string &name,
                  bool (*save)(const std::string &))
{
    const std::string path = folder() + "/" + name;
    prepareSpectrum(static_cast<int32_t>(state.range(0)));
    save(path);
    std::string payload(fileSize(path), 'x');
    if (payload.empty())
        state.SkipWithError("save failed");
    const TSaveBody body = [](void *context, TSaveWrite write, void *output) {
        const auto &bytes = *static_cast<const std::string *>(context);
        return write(output, bytes.data(), static_cast<int64_t>(bytes.size()));
    };
    measureSave(state, path, [&] { return WriteFileAtomically(path.c_str(), body, &payload); });
}

void BM_FloorSpc(benchmark::State &state) { measureFloor(state, "floor.spc", saveSpc); }
void BM_FloorChn(benchmark::State &state) { measureFloor(state, "floor.CHN", saveChn); }
void BM_FloorN42(benchmark::State &state) { measureFloor(state, "floor.n42", saveN42); }

BENCHMARK(BM_Load)->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRois)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSpc)->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveChn)->Arg(1024)->Arg(16384)->Arg(65535)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveN42)->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorSpc)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorChn)->Arg(65535)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorN42)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
