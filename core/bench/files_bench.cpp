// Spectrum files end to end through the core's exports, each against a plain
// open/status/read (open/write)/close of the same number of bytes in the same run:
//   load  LoadSpectrum of a ".spc" file written by SaveSpectrum (also of
//         one with 20 ROIs, at 16,384 and 65,536 channels; LoadCold in
//         blocks of four with other work between them, against raw reads
//         done the same way: see measureCold),
//   spc   SaveSpectrum,
//   chn   SaveDRAVIKSpectrum (the channel file),
//   n42   WriteN4242DataFile,
//   floor WriteFileAtomically of ready bytes of a save's size (what no
//         save through the core's atomic save can go below), and for loads
//         the file's raw read with its count lines converted by the core's
//         count reader (what no load can go below; LoadFloorCold the same in
//         blocks between other work, as LoadCold),
// for spectra of 1,024, 16,384 and 65,536 channels (65,535 for the channel
// file, whose channel count is a 16-bit field), and at 16,384 channels with
// 0, 5,000 and 50,000 other files in the folder (the second argument); a
// load asked for by another letter case of the name goes by the folder's
// spellings. SaveFolders and LoadOtherCaseFolders save into (load by another
// letter case from) 1, 8, 24 and 64 folders of 50,000 files each in strict
// rotation: the folders the folder index cannot hold by their names it holds
// by their keys, and each call costs what one folder's does (counters
// index_folders, index_compact, index_mb and index_bytes_per_entry: what the
// index holds at the end). The core and the driver run in this process on a
// private copy of the default installation.
//
// Counters: ratio_to_raw (elapsed, steady clock), cpu_ratio_to_raw (the
// thread's CPU time, which a shared machine disturbs less), us and raw_us
// (elapsed time per call of each side), cpu_us and raw_cpu_us (CPU time per
// call), bytes (the file's size). The steady clock's reads lie inside the
// CPU intervals (a few tens of ns); no CPU clock call lies inside an elapsed
// interval. The machine and its load are printed with the results
// (testsupport/benchmachine.h).
//
// QUMA_BENCH_VECTOR_BITS=512 (or 128) lets the core's count reader use
// vectors of that width (default: 256 bits where the processor has them), so
// that the readings can be compared in one build.
//
// The loads also report raw_alone_us and raw_alone_cpu_us, and the ratios
// alone_ratio_to_raw and alone_cpu_ratio_to_raw against them: the raw reads
// timed once more on their own after the loop, after a pause of 20 ms. On
// processors that lower their clock while 512-bit vector code runs (and for
// a while after it), the raw read timed between two loads runs at the
// lowered clock too, which flatters the interleaved ratio; the raw read
// alone is the plain code as a caller would run it by itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "core/bench/installation.h"
#include "core/files/folderindex.h"
#include "core/spc/countlines.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "include/qumaxmlutils32.h"
#include "testsupport/benchmachine.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSpec = 12;

using quma::bench::threadCpuSeconds;

const std::string &root()
{
    static const std::string dir = [] {
        if (const char *bits = std::getenv("QUMA_BENCH_VECTOR_BITS"))
            core::spc::limitVectorBits(std::atoi(bits));
        const std::string r = corebench::privateInstallation("filesbench");
        uint16_t ports = 0;
        GetPortPointer(1, 1, &ports);
        return r;
    }();
    return dir;
}

// The folder the files go to, holding `others` other (empty) files named as
// spectra are, made once.
std::string folder(int64_t others = 0)
{
    const std::string dir = root() + "/files" + std::to_string(others);
    if (std::filesystem::exists(dir))
        return dir;
    std::filesystem::create_directories(dir);
    for (int64_t i = 0; i < others; ++i) {
        const std::string name = dir + "/Sample" + std::to_string(100000 + i) + ".spc";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            std::abort();
        ::close(fd);
    }
    return dir;
}

// Spectrum kSpec with the given length and Poisson counts around 500, no
// ROIs.
void prepareSpectrum(int32_t channels)
{
    root();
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

// A raw read as a caller writes it: open, the status call that gives the
// size, the read of that size, close (the load makes the same calls).
void rawRead(const std::string &path, std::string &buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || size_t(st.st_size) != buffer.size() ||
        ::read(fd, buffer.data(), buffer.size()) != ssize_t(buffer.size()))
        std::abort();
    ::close(fd);
}

struct Totals {
    double time = 0, rawTime = 0, cpu = 0, rawCpu = 0;
    template <class Work, class Raw>
    void measure(Work work, Raw raw)
    {
        const double c0 = threadCpuSeconds();
        const auto t0 = Clock::now();
        work();
        const auto t1 = Clock::now();
        const double c1 = threadCpuSeconds();
        const auto t2 = Clock::now();
        raw();
        const auto t3 = Clock::now();
        const double c2 = threadCpuSeconds();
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
        state.counters["us"] = time / calls * 1e6;
        state.counters["raw_us"] = rawTime / calls * 1e6;
        state.counters["cpu_us"] = cpu / calls * 1e6;
        state.counters["raw_cpu_us"] = rawCpu / calls * 1e6;
        state.counters["bytes"] = static_cast<double>(bytes);
    }
};

// Times `work` against raw reads of a file of the same size as `path`, in
// the same iterations and then alone (see the counters above).
template <class Work>
void measureAgainstReads(benchmark::State &state, const std::string &path, Work work)
{
    const std::string raw = path + ".raw";
    std::string buffer(fileSize(path), 'x');
    rawWrite(raw, buffer);
    Totals t;
    for (auto _ : state) {
        bool ok = false;
        t.measure([&] { ok = work(); }, [&] { rawRead(raw, buffer); });
        if (!ok) {
            state.SkipWithError("load failed");
            break;
        }
    }
    t.report(state, buffer.size());
    // The raw reads alone, as many as there were loads.
    ::usleep(20000);
    const auto calls = std::max<benchmark::IterationCount>(state.iterations(), 1);
    const double c0 = threadCpuSeconds();
    const auto t0 = Clock::now();
    for (benchmark::IterationCount i = 0; i < calls; ++i)
        rawRead(raw, buffer);
    const auto t1 = Clock::now();
    const double c1 = threadCpuSeconds();
    const double aloneUs = std::chrono::duration<double>(t1 - t0).count() / double(calls) * 1e6;
    const double aloneCpuUs = (c1 - c0) / double(calls) * 1e6;
    state.counters["raw_alone_us"] = aloneUs;
    state.counters["raw_alone_cpu_us"] = aloneCpuUs;
    state.counters["alone_ratio_to_raw"] = state.counters["us"] / aloneUs;
    state.counters["alone_cpu_ratio_to_raw"] = state.counters["cpu_us"] / aloneCpuUs;
}

// Work between the blocks of calls of the cold cases: a pass over a buffer
// larger than the processor's caches, as a program does other things between
// an operator's loads, so that each block starts with the caches holding none
// of what the calls use (the file's pages stay in the page cache).
void otherWork()
{
    static std::vector<char> room(size_t(96) << 20, 1);
    for (size_t i = 0; i < room.size(); i += 64)
        room[i] = static_cast<char>(room[i] + 1);
    benchmark::DoNotOptimize(room.data());
}

// Times `work` as a caller who loads now and then sees it: each iteration
// does other work, then a block of kColdBlock calls, then other work again
// and a block of as many raw reads of a file of the same size as `path`.
// Only the blocks are timed.
constexpr int kColdBlock = 4;

template <class Work>
void measureCold(benchmark::State &state, const std::string &path, Work work)
{
    const std::string raw = path + ".raw";
    std::string buffer(fileSize(path), 'x');
    rawWrite(raw, buffer);
    Totals t;
    for (auto _ : state) {
        bool ok = true;
        otherWork();
        t.measure(
            [&] {
                for (int i = 0; i < kColdBlock; ++i)
                    ok = work() && ok;
            },
            [] {});
        otherWork();
        t.measure([] {},
                  [&] {
                      for (int i = 0; i < kColdBlock; ++i)
                          rawRead(raw, buffer);
                  });
        if (!ok) {
            state.SkipWithError("load failed");
            break;
        }
    }
    t.report(state, buffer.size());
    // Per call, not per block.
    for (const char *name : {"us", "raw_us", "cpu_us", "raw_cpu_us"})
        state.counters[name] = state.counters[name] / kColdBlock;
}

// Saves spectrum kSpec as `name` in the folder with state.range(1) other
// files and times its loads (by `asked`, the name or another spelling of it)
// against raw reads of a file of the same size.
void measureLoad(benchmark::State &state, const std::string &name, const std::string &asked)
{
    const std::string dir = folder(state.range(1));
    const std::string path = dir + "/" + name + ".spc";
    if (SaveSpectrum(kSpec, path.c_str(), 0, 0) != 0)
        state.SkipWithError("save failed");
    const std::string load = dir + "/" + asked + ".spc";
    measureAgainstReads(state, path,
                        [&] { return LoadSpectrum(kSpec, load.c_str()) == 0; });
}

void BM_Load(benchmark::State &state)
{
    prepareSpectrum(static_cast<int32_t>(state.range(0)));
    measureLoad(state, "load", "load");
}

// Loads in blocks between other work (measureCold), against raw reads in
// the same way: what the operator waits for when a load comes now and then.
void BM_LoadCold(benchmark::State &state)
{
    prepareSpectrum(static_cast<int32_t>(state.range(0)));
    const std::string path = folder() + "/cold.spc";
    if (SaveSpectrum(kSpec, path.c_str(), 0, 0) != 0)
        state.SkipWithError("save failed");
    measureCold(state, path, [&] { return LoadSpectrum(kSpec, path.c_str()) == 0; });
}

void BM_LoadOtherCase(benchmark::State &state)
{
    prepareSpectrum(static_cast<int32_t>(state.range(0)));
    measureLoad(state, "case", "CASE");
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
    measureLoad(state, "rois", "rois");
}

// The least any load of the file can cost on this machine: its bytes read
// as the raw side reads them, and its count lines converted by the core's
// count reader into the spectrum's memory (no header, no driver call, no
// status call). A load's ratio can come no nearer to 1 than this.
// (cold: in blocks between other work, as BM_LoadCold times the loads.)
template <bool cold>
void loadFloor(benchmark::State &state)
{
    const auto channels = static_cast<int32_t>(state.range(0));
    prepareSpectrum(channels);
    const std::string path = folder() + (cold ? "/floorcold.spc" : "/floor.spc");
    if (SaveSpectrum(kSpec, path.c_str(), 0, 0) != 0)
        state.SkipWithError("save failed");
    std::string bytes(fileSize(path), 0);
    rawRead(path, bytes);
    // The count lines start at the first line that starts with a digit.
    size_t counts = 0;
    while (counts < bytes.size() && !(bytes[counts] >= '0' && bytes[counts] <= '9')) {
        const size_t end = bytes.find('\n', counts);
        counts = end == std::string::npos ? bytes.size() : end + 1;
    }
    int32_t *memory = GetSpectrumAddress(kSpec);
    auto work = [&] {
        rawRead(path, bytes);
        int32_t c = 0;
        core::spc::plainLines(std::string_view(bytes).substr(counts), memory, c, channels);
        // The reader leaves the line that reaches the length to the parser.
        return c >= channels - 8;
    };
    if constexpr (cold)
        measureCold(state, path, work);
    else
        measureAgainstReads(state, path, work);
}

void BM_LoadFloor(benchmark::State &state) { loadFloor<false>(state); }
void BM_LoadFloorCold(benchmark::State &state) { loadFloor<true>(state); }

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
    const std::string path = folder(state.range(1)) + "/save.spc";
    measureSave(state, path, [&] { return saveSpc(path); });
}

void BM_SaveChn(benchmark::State &state)
{
    const std::string path = folder(state.range(1)) + "/save.CHN";
    measureSave(state, path, [&] { return saveChn(path); });
}

void BM_SaveN42(benchmark::State &state)
{
    const std::string path = folder(state.range(1)) + "/save.n42";
    measureSave(state, path, [&] { return saveN42(path); });
}

// The least any save through the core's atomic save costs: the bytes that
// `save` writes for the spectrum, ready beforehand, handed to
// WriteFileAtomically (its lock, look through the folder, temporary file, mode
// and name), against the same raw write. A save's ratio can come no nearer
// to 1 than this.
void measureFloor(benchmark::State &state, const std::string &name,
                  bool (*save)(const std::string &))
{
    const std::string path = folder(state.range(1)) + "/" + name;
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

// The process's anonymous resident memory in MB: its heap and the buffers
// kept from call to call (the spectra's shared memory is not in it).
double anonResidentMb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("RssAnon:", 0) == 0)
            return std::stod(line.substr(8)) / 1024;
    return 0;
}

// What a save of a 4,194,304-channel spectrum leaves resident: after the
// save (against the figure before it) and after the spectrum shrinks back to
// 1,024 channels (against the figure at 1,024 channels before the large
// save; a save of 1,024 channels first makes the buffers every save keeps).
// Counters in MB; the time is the save's. One iteration: what a save keeps
// stays for the process, so only its first large save shows it (run the
// case alone, in a process of its own).
void BM_SaveLargeResident(benchmark::State &state)
{
    constexpr int32_t kLarge = limits::kChannelMemory;
    const std::string path = folder() + "/large.spc";
    for (auto _ : state) {
        state.PauseTiming();
        prepareSpectrum(1024);
        saveSpc(path);
        const double small = anonResidentMb();
        prepareSpectrum(kLarge);
        if (GetSpectrumLength(0, kSpec) != kLarge) {
            state.SkipWithError("the spectrum does not take 4,194,304 channels");
            break;
        }
        const double large = anonResidentMb();
        state.ResumeTiming();
        if (!saveSpc(path))
            state.SkipWithError("save failed");
        state.PauseTiming();
        state.counters["after_save_mb"] = anonResidentMb() - large;
        SetSpectrumLength(0, kSpec, 1024);
        state.counters["after_shrink_mb"] = anonResidentMb() - small;
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
}

// The folders of the several-folder cases: busy<k>, each with 50,000 other
// (empty) files named as spectra are, made once and removed at the end.
constexpr int64_t kBusyFiles = 50000;

std::string busyFolder(int k)
{
    const std::string dir = root() + "/busy" + std::to_string(k);
    if (std::filesystem::exists(dir))
        return dir;
    static const bool cleanUp = [] {
        std::atexit([] {
            std::error_code ec;
            for (int i = 0; i < 64; ++i)
                std::filesystem::remove_all(root() + "/busy" + std::to_string(i), ec);
        });
        return true;
    }();
    (void)cleanUp;
    std::filesystem::create_directories(dir);
    for (int64_t i = 0; i < kBusyFiles; ++i) {
        const std::string name = dir + "/Sample" + std::to_string(100000 + i) + ".spc";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            std::abort();
        ::close(fd);
    }
    return dir;
}

// What the folder index holds after a case: its folders and memory.
void reportIndex(benchmark::State &state)
{
    const core::files::IndexUse use = core::files::indexUse();
    state.counters["index_folders"] = static_cast<double>(use.folders);
    state.counters["index_compact"] = static_cast<double>(use.compact);
    state.counters["index_mb"] = static_cast<double>(use.bytes) / (1 << 20);
    state.counters["index_bytes_per_entry"] =
        use.entries ? static_cast<double>(use.bytes) / static_cast<double>(use.entries) : 0;
}

// Saves of a spectrum of 16,384 channels into state.range(0) folders of
// 50,000 files in turn, one save a folder, each against a raw write of the
// same size in the same folder (both sides write a new file, as in
// measureSave). Every folder is saved into once before the timed saves (its
// first look reads it).
void BM_SaveFolders(benchmark::State &state)
{
    const int folders = static_cast<int>(state.range(0));
    prepareSpectrum(16384);
    std::vector<std::string> paths;
    for (int k = 0; k < folders; ++k) {
        paths.push_back(busyFolder(k) + "/save.spc");
        if (!saveSpc(paths.back()))
            state.SkipWithError("save failed");
    }
    const std::string payload(fileSize(paths[0]), 'x');
    Totals t;
    size_t next = 0;
    for (auto _ : state) {
        const std::string &path = paths[next];
        next = (next + 1) % paths.size();
        const std::string raw = path + ".raw";
        ::unlink(path.c_str());
        ::unlink(raw.c_str());
        bool ok = false;
        t.measure([&] { ok = saveSpc(path); }, [&] { rawWrite(raw, payload); });
        if (!ok || ::access(path.c_str(), F_OK) != 0)
            state.SkipWithError("save failed");
    }
    t.report(state, payload.size());
    reportIndex(state);
}

// Loads by another letter case of the name ("case.spc" asked as "CASE.spc")
// from state.range(0) folders of 50,000 files in turn, each against a raw
// read of a file of the same size in the same folder; and against raw
// writes of that size in the same folders, as many, timed after the loads
// (each a new file, the one before removed first, as in measureSave), so
// that the loads and reads run as they did without them: counters
// ratio_to_raw_write and cpu_ratio_to_raw_write, raw_write_us and
// raw_write_cpu_us a call.
void BM_LoadOtherCaseFolders(benchmark::State &state)
{
    const int folders = static_cast<int>(state.range(0));
    prepareSpectrum(16384);
    std::vector<std::string> asked, raws, written;
    for (int k = 0; k < folders; ++k) {
        const std::string dir = busyFolder(k);
        if (SaveSpectrum(kSpec, (dir + "/case.spc").c_str(), 0, 0) != 0)
            state.SkipWithError("save failed");
        asked.push_back(dir + "/CASE.spc");
        raws.push_back(dir + "/case.raw");
        written.push_back(dir + "/case.written");
    }
    std::string buffer(fileSize(busyFolder(0) + "/case.spc"), 'x');
    for (const std::string &raw : raws)
        rawWrite(raw, buffer);
    // Each folder looked at once before the timed loads.
    for (const std::string &load : asked)
        if (LoadSpectrum(kSpec, load.c_str()) != 0)
            state.SkipWithError("load failed");
    Totals t;
    double writeTime = 0, writeCpu = 0;
    size_t next = 0;
    for (auto _ : state) {
        const size_t k = next;
        next = (next + 1) % asked.size();
        bool ok = false;
        t.measure([&] { ok = LoadSpectrum(kSpec, asked[k].c_str()) == 0; },
                  [&] { rawRead(raws[k], buffer); });
        if (!ok) {
            state.SkipWithError("load failed");
            break;
        }
    }
    t.report(state, buffer.size());
    // The raw writes, as many as there were loads, in the same rotation.
    const auto iterations = std::max<benchmark::IterationCount>(state.iterations(), 1);
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        const std::string &path = written[size_t(i) % written.size()];
        ::unlink(path.c_str());
        const double c0 = threadCpuSeconds();
        const auto t0 = Clock::now();
        rawWrite(path, buffer);
        const auto t1 = Clock::now();
        writeCpu += threadCpuSeconds() - c0;
        writeTime += std::chrono::duration<double>(t1 - t0).count();
    }
    const double calls = static_cast<double>(iterations);
    state.counters["ratio_to_raw_write"] = t.time / writeTime;
    state.counters["cpu_ratio_to_raw_write"] = t.cpu / writeCpu;
    state.counters["raw_write_us"] = writeTime / calls * 1e6;
    state.counters["raw_write_cpu_us"] = writeCpu / calls * 1e6;
    reportIndex(state);
}

// Channels, and other files in the folder.
void sizes(benchmark::internal::Benchmark *b, int64_t last)
{
    b->Args({1024, 0})->Args({16384, 0})->Args({last, 0});
    b->Args({16384, 5000})->Args({16384, 50000})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Load)->Apply([](benchmark::internal::Benchmark *b) { sizes(b, 65536); });
BENCHMARK(BM_LoadCold)->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOtherCase)
    ->Args({16384, 0})
    ->Args({16384, 5000})
    ->Args({16384, 50000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFloor)->Args({16384, 0})->Args({65536, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFloorCold)->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRois)->Args({16384, 0})->Args({65536, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSpc)->Apply([](benchmark::internal::Benchmark *b) { sizes(b, 65536); });
BENCHMARK(BM_SaveChn)->Apply([](benchmark::internal::Benchmark *b) { sizes(b, 65535); });
BENCHMARK(BM_SaveN42)->Apply([](benchmark::internal::Benchmark *b) { sizes(b, 65536); });
BENCHMARK(BM_SaveFolders)
    ->ArgName("folders")
    ->Arg(1)
    ->Arg(8)
    ->Arg(24)
    ->Arg(64)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOtherCaseFolders)
    ->ArgName("folders")
    ->Arg(1)
    ->Arg(8)
    ->Arg(24)
    ->Arg(64)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveLargeResident)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorSpc)->Args({16384, 0})->Args({65536, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorChn)->Args({65535, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorN42)->Args({16384, 0})->Args({65536, 0})->Unit(benchmark::kMicrosecond);

} // namespace

QUMA_BENCHMARK_MAIN();
