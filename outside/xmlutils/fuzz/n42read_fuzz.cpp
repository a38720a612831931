// libFuzzer target for the N42 reader: any bytes are a spectrum within the
// reader's bounds or a refusal with a reason, and a spectrum it gives,
// written again by the writer, reads back with the same counts (and a
// calibration of at most the second degree, or none, as it was).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "outside/xmlutils/n42.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string document(reinterpret_cast<const char *>(data), size);
    xmlu::ReadError error;
    const auto r = xmlu::parseN42(document, error);
    if (!r) {
        if (error.reason.empty() || error.status == xmlu::ReadStatus::Ok)
            __builtin_trap();
        return 0;
    }
    if (r->counts.empty() || r->counts.size() > xmlu::kMaxChannels)
        __builtin_trap();
    for (double c : r->energyCoeff)
        if (!std::isfinite(c))
            __builtin_trap();
    if (!(r->realTime >= 0) || !(r->liveTime >= 0))
        __builtin_trap();

    static const auto info = [] {
        auto i = std::make_unique<xmlu::HandheldInfo>();
        std::memset(i.get(), 0, sizeof *i);
        return i;
    }();
    xmlu::Spectrum s;
    s.counts = r->counts;
    s.realTime = std::max(r->realTime, 1.0);
    s.liveTime = r->liveTime;
    s.startDateTime = r->startDateTime;
    std::copy(r->energyCoeff, r->energyCoeff + 4, s.energyCoeff);
    const auto back = xmlu::parseN42(xmlu::formatN42(s, *info), error);
    if (!back || back->counts != r->counts)
        __builtin_trap();
    // A calibration without a cubic term is written as its coefficients and
    // reads back as it was; none (all zero) stays none.
    if (r->energyCoeff[3] == 0 &&
        (back->calibrated != r->calibrated ||
         !std::equal(r->energyCoeff, r->energyCoeff + 4, back->energyCoeff)))
        __builtin_trap();
    if (!r->calibrated && !std::all_of(r->energyCoeff, r->energyCoeff + 4,
                                       [](double c) { return c == 0; }))
        __builtin_trap();
    return 0;
}
