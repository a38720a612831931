// The size a spectrum takes for a load (see loadsize.h).
#include "core/files/loadsize.h"

#include <algorithm>
#include <cstring>

#include "core/acquisition.h"
#include "core/gate.h"
#include "core/records.h"
#include "include/Qumaint32.h"

namespace core::files {

namespace {

// The channel memory of a sub-spectrum, waited for (processing messages)
// as a load waits for it.
int32_t *memoryOf(int32_t spec, int32_t sub)
{
    int32_t *memory = nullptr;
    acq::pumpWhile([&] { return (memory = GetSubSpectrumAddress(spec, sub)) != nullptr; }, 10,
                   5000);
    return memory;
}

} // namespace

LoadSize::LoadSize(int32_t spec, int32_t length, int32_t subSpectra) : spec(spec)
{
    TPortRecord *port = portRecord(spec);
    if (port && port->PhysicalPort >= 0 && AcquisitionStatus(0, spec) == 1)
        StartStopAcquisition(0, spec, 0);
    oldLength = nowLength = GetSpectrumLength(0, spec);
    oldSubs = subs = std::max(GetNumberOfSubSpectra(0, spec), 1);
    const int32_t wantedSubs = subSpectra > 0 ? subSpectra : oldSubs;
    if (length == oldLength && wantedSubs == oldSubs) {
        taken = true;
        return;
    }
    // The counts as they are, for a size the spectrum does not take.
    changed = true;
    kept.resize(size_t(std::max(oldLength, 0)) * size_t(oldSubs));
    for (int32_t sub = 0; sub < oldSubs && oldLength > 0; ++sub)
        if (const int32_t *memory = memoryOf(spec, sub))
            std::memcpy(kept.data() + size_t(sub) * size_t(oldLength), memory,
                        size_t(oldLength) * sizeof(int32_t));
    taken = resize(length, wantedSubs);
    if (!taken)
        undo();
}

// Asks for the size and reads back what the spectrum has: true when it has
// the length and at least the sub-spectra.
bool LoadSize::resize(int32_t length, int32_t subSpectra)
{
    if (nowLength != length) {
        SetSpectrumLength(-1, spec, length);
        processHostMessages();
        nowLength = GetSpectrumLength(0, spec);
        subs = std::max(GetNumberOfSubSpectra(0, spec), 1);
    }
    if (nowLength != length)
        return false;
    if (subs != subSpectra) {
        SetNumberOfSubSpectra(-1, spec, subSpectra);
        processHostMessages();
        subs = std::max(GetNumberOfSubSpectra(0, spec), 1);
    }
    return subs >= subSpectra;
}

void LoadSize::undo()
{
    taken = false;
    if (!changed)
        return;
    resize(oldLength, oldSubs);
    if (nowLength != oldLength)
        return;
    // Each sub-spectrum's counts go back into the layout in place when they
    // are written, never beyond its length (a resize on the driver's thread
    // may come in between).
    for (int32_t sub = 0; sub < std::min(subs, oldSubs) && oldLength > 0; ++sub)
        acq::writeCountsInPlace(spec, sub, [&](std::span<int32_t> memory) {
            std::memcpy(memory.data(), kept.data() + size_t(sub) * size_t(oldLength),
                        std::min(size_t(oldLength), memory.size()) * sizeof(int32_t));
        });
}

} // namespace core::files
