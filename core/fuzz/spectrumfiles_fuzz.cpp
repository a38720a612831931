// libFuzzer target for the spectrum file readers: the ".spc" parser (with
// the bytes as the whole file), the older binary file, the channel file
// (and what it reads, written again), the delta decoder and the INF record
// split. Build: cmake -DQUMA_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++,
// then run core_spectrumfiles_fuzz.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/chnfile.h"
#include "core/deltacode.h"
#include "core/inffile.h"
#include "core/oldspectrum.h"
#include "core/spc/countlines.h"
#include "core/spc/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    static auto start = std::make_unique<core::TSpectrumRecord>();
    core::spc::SpcContext ctx{.currentLength = 16,
                              .maxLength = 65536,
                              .fileSize = size,
                              .now = [] { return 45000.5; },
                              .fileBaseName = "fuzz.spc",
                              .accept = {},
                              .countsTo = {}};
    std::istringstream in(bytes);
    const auto content = core::spc::parseSpc(in, *start, ctx);
    size_t values = 0;
    for (const auto &run : content.runs)
        values += run.values.size();
    if (values > size + 1) // every value needs at least one byte of the file
        __builtin_trap();
    // The count lines read the same with the base instruction set.
    const int bits = core::spc::limitVectorBits(128);
    std::istringstream again(bytes);
    const auto narrow = core::spc::parseSpc(again, *start, ctx);
    core::spc::limitVectorBits(bits);
    if (narrow.result != content.result || narrow.reason != content.reason ||
        narrow.runs.size() != content.runs.size())
        __builtin_trap();
    for (size_t r = 0; r < narrow.runs.size(); ++r)
        if (narrow.runs[r].sub != content.runs[r].sub ||
            narrow.runs[r].values != content.runs[r].values)
            __builtin_trap();

    const auto old = core::old::parseOld({data, size});
    if (old.counts.size() > core::old::kMaxChannels)
        __builtin_trap();

    // A channel file read is refused with a reason or gives at most the
    // channels a spectrum may have; written again by the writer (which
    // starts at channel 0) it reads back with the same counts, times, start
    // and calibration.
    const auto chn = core::chn::parseChn({data, size});
    if (chn.reason.empty() == chn.counts.empty() ||
        chn.counts.size() > size_t(core::chn::kMaxChannels))
        __builtin_trap();
    if (chn.reason.empty()) {
        core::chn::ChnInput in;
        in.counts = chn.counts;
        in.realTime = chn.realTime;
        in.liveTime = chn.liveTime;
        in.startDateTime = chn.startDateTime;
        std::copy(chn.energyCoeff, chn.energyCoeff + 3, in.energyCoeff);
        const auto back = core::chn::parseChn(core::chn::chnBytes(in));
        if (!back.reason.empty() || back.counts != chn.counts || back.realTime != chn.realTime ||
            back.liveTime != chn.liveTime || back.startDateTime != chn.startDateTime ||
            !std::equal(chn.energyCoeff, chn.energyCoeff + 3, back.energyCoeff))
            __builtin_trap();
    }

    std::vector<int32_t> out(64);
    for (int k = 1; k <= 4; ++k)
        core::delta::decode({data, size}, k, out);

    const auto record = core::inf::split(bytes);
    (void)core::inf::unquoted(record);
    return 0;
}
