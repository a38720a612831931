#pragma once
// Spectra in memory behind the recording fake driver: every spectrum number
// has its own channel memory and ROI overlay, its length, and answers the
// commands the acquisition exports send for them, times included.
#include "core/acquisition.h"
#include "core/records.h"
#include "core/tests/recording_driver.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace coretest {

class FakeSpectra {
public:
    explicit FakeSpectra(char cardType = 'P') : card(cardType)
    {
        mapPorts(64);
        for (int s = 0; s <= core::kMaxPort; ++s) {
            channels[s].assign(kSize, 0);
            overlay[s].assign(kSize, 0);
            length[s] = 1024;
            core::TSpectrumRecord *rec = core::spectrumRecord(s);
            rec->Length = 1024;
            rec->SubSpectra = 1;
            rec->ActualSubSpectrum = 0;
            rec->RealTime = rec->LiveTime = rec->DeadTime = 0;
            std::fill(std::begin(rec->EnergyCoeff), std::end(rec->EnergyCoeff), 0.0);
            std::fill(std::begin(rec->FWHMCoeff), std::end(rec->FWHMCoeff), 0.0);
            for (core::TROIEntry &e : rec->ROI) {
                e.Left = e.Right = e.Colour = 0;
                e.Marked = 0;
            }
        }
        driver.on(36, [this](Swi &r) { r.cx = static_cast<unsigned char>(card); });
        driver.on(28, [this](Swi &r) { r.cx = length[index(r.s)]; });
        driver.on(27, [this](Swi &r) { length[index(r.s)] = static_cast<int>(r.bx); });
        driver.on(303, [](Swi &r) { r.cx = 0; });
        driver.on(47, [](Swi &r) { r.cx = 0; });
        driver.on(263, [this](Swi &r) {
            r.cx = reinterpret_cast<intptr_t>(channels[index(r.s)].data());
        });
        driver.on(264, [this](Swi &r) {
            r.cx = reinterpret_cast<intptr_t>(channels[index(r.s)].data());
        });
        driver.on(
            519, [this](Swi &r) { r.cx = reinterpret_cast<intptr_t>(overlay[index(r.s)].data()); });
        // 25.1: the counts copied to the caller's memory, at most the room in Data.
        driver.on(281,
                  [this](Swi &r) { copyOut(channels[index(r.s)].data(), length[index(r.s)], r); });
        driver.on(775, [this](Swi &r) { ++restores[index(r.s)]; });
        driver.on(30, [this](Swi &r) {
            std::fill(channels[index(r.s)].begin(), channels[index(r.s)].end(), 0);
        });
        driver.on(31, [this](Swi &r) {
            std::fill(overlay[index(r.s)].begin(), overlay[index(r.s)].end(), 0);
        });
        driver.on(16, [this](Swi &r) { r.cx = fineGain; });
        driver.on(272, [this](Swi &r) { r.cx = offset; });
        driver.on(288, [this](Swi &r) { r.cx = acquisitionMode; });
        for (int k = 0; k < 3; ++k) {
            driver.on(39 + k, [this, k](Swi &r) { r.cx = micros[index(r.s)][k]; });
            driver.on(295 + k, [this, k](Swi &r) { micros[index(r.s)][k] = r.bx; });
        }
    }

    // Sets the length of a spectrum and fills its channels.
    void set(int spec, const std::vector<int32_t> &counts)
    {
        length[spec] = static_cast<int>(counts.size());
        core::spectrumRecord(spec)->Length = length[spec];
        std::fill(channels[spec].begin(), channels[spec].end(), 0);
        std::copy(counts.begin(), counts.end(), channels[spec].begin());
    }
    std::vector<int32_t> get(int spec) const
    {
        return {channels[spec].begin(), channels[spec].begin() + length[spec]};
    }

    // The copy of function 25.1: n counts from `from` to the caller's
    // address in CX, at most the room in 32-bit words that Data holds.
    static void copyOut(const int32_t *from, int n, Swi &r)
    {
        const int64_t room = r.data ? *static_cast<const int64_t *>(r.data) : 0;
        auto *to = reinterpret_cast<int32_t *>(static_cast<intptr_t>(r.cx));
        if (to && room > 0)
            std::copy(from, from + std::min<int64_t>(n, room), to);
    }
    static constexpr int kSize = 65536;
    RecordingDriver driver;
    char card;
    int64_t fineGain = 0, offset = 0, acquisitionMode = 0;
    std::array<std::vector<int32_t>, 65> channels, overlay;
    std::array<int, 65> length{};
    std::array<int, 65> restores{};
    std::array<std::array<int64_t, 3>, 65> micros{}; // real, live, dead time in microseconds

private:
    static int index(int64_t s) { return s >= 0 && s <= 64 ? static_cast<int>(s) : 0; }
};

} // namespace coretest
