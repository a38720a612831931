// The N42 reader on a document whose channel data holds 30 million values
// (about 60 MB, within the size the reader takes): the refusal, timed as a
// caller sees it (readN42 from the open to the answer), against a plain read
// of the whole file (open, read into a buffer of its size, close), the same
// work written plainly that any reading of the document must at least do.
// Each iteration times one of each, the thread's CPU time and the elapsed
// time. Counters: refusal_ms and read_ms (elapsed, per call), their ratio
// (ratio_to_read, below 1 = faster than reading the file), the same in CPU
// time, refusal_peak_rss_growth_mb, the growth of the process's peak
// resident memory by the first refusal, and peak_rss_growth_mb, its growth
// over the benchmark (the plain read's buffer included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "outside/xmlutils/n42.h"
#include "testsupport/benchmachine.h"

namespace {

using Clock = std::chrono::steady_clock;

// The document, written once into the temporary folder.
const std::string &thirtyMillion()
{
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("n42read_bench_" + std::to_string(::getpid()) + ".n42"))
                                     .string();
        std::ofstream out(file, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n"
               "<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\">\n"
               "<RadMeasurement id=\"M\"><MeasurementClassCode>Foreground</MeasurementClassCode>"
               "<StartDateTime>2020-01-01T00:00:00</StartDateTime><RealTimeDuration>PT10S"
               "</RealTimeDuration><Spectrum id=\"S\"><LiveTimeDuration>PT9S</LiveTimeDuration>"
               "<ChannelData>";
        std::string block;
        for (int i = 0; i < 1000000; ++i)
            block += "0 ";
        for (int i = 0; i < 30; ++i)
            out << block;
        out << "</ChannelData></Spectrum></RadMeasurement>\n</RadInstrumentData>\n";
        return file;
    }();
    return path;
}

long peakRssKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_RefuseThirtyMillionValues(benchmark::State &state)
{
    const std::string &path = thirtyMillion();
    const size_t size = std::filesystem::file_size(path);
    const long peakBefore = peakRssKb();
    double refusal = 0, read = 0, refusalCpu = 0, readCpu = 0;
    long refusalPeak = -1; // the peak after the first refusal, before any plain read
    std::string buffer;
    for (auto _ : state) {
        xmlu::ReadError error;
        const double c0 = quma::bench::threadCpuSeconds();
        const auto t0 = Clock::now();
        const bool refused = !xmlu::readN42(path, error);
        const auto t1 = Clock::now();
        const double c1 = quma::bench::threadCpuSeconds();
        if (!refused || error.status != xmlu::ReadStatus::TooManyChannels) {
            state.SkipWithError("the document was not refused for its values");
            break;
        }
        if (refusalPeak < 0)
            refusalPeak = peakRssKb();
        const auto t2 = Clock::now();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        buffer.resize(size);
        size_t got = 0;
        while (fd >= 0 && got < size) {
            const ssize_t n = ::read(fd, buffer.data() + got, size - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        ::close(fd);
        const auto t3 = Clock::now();
        const double c2 = quma::bench::threadCpuSeconds();
        benchmark::DoNotOptimize(buffer.data());
        refusal += std::chrono::duration<double>(t1 - t0).count();
        read += std::chrono::duration<double>(t3 - t2).count();
        refusalCpu += c1 - c0;
        readCpu += c2 - c1;
    }
    const double calls = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["refusal_ms"] = refusal / calls * 1e3;
    state.counters["read_ms"] = read / calls * 1e3;
    state.counters["ratio_to_read"] = refusal / read;
    state.counters["cpu_refusal_ms"] = refusalCpu / calls * 1e3;
    state.counters["cpu_read_ms"] = readCpu / calls * 1e3;
    state.counters["cpu_ratio_to_read"] = refusalCpu / readCpu;
    state.counters["file_mb"] = double(size) / 1e6;
    state.counters["refusal_peak_rss_growth_mb"] = double(refusalPeak - peakBefore) / 1024;
    state.counters["peak_rss_growth_mb"] = double(peakRssKb() - peakBefore) / 1024;
}

} // namespace

BENCHMARK(BM_RefuseThirtyMillionValues)->Unit(benchmark::kMillisecond)->Iterations(10);

QUMA_BENCHMARK_MAIN();
