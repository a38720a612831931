// The size a spectrum takes for a load (see loadsize.h).
#include "core/files/loadsize.h"

#include <algorithm>
#include <cstring>

#include "core/acquisition.h"
#include "core/gate.h"
#include "core/records.h"
#include "core/roi.h"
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
    changed = true;
    keepCounts();
    taken = resize(length, wantedSubs);
    if (!taken)
        undo();
}

// The counts as they are, for a size the spectrum does not take. The size,
// the channel memory and the counts are taken in one round with no resize in
// between (roi::writeInPlace: its contract holds for a copy out as for a
// write), so that what is kept, and put back, is the layout in place at the
// copy, with its size: a resize by the driver's thread in between has the
// round asked again, and never has ROI labels or emptied words kept as
// counts.
void LoadSize::keepCounts()
{
    std::vector<const int32_t *> memory;
    keptRead = roi::writeInPlace(
        [&] {
            oldLength = nowLength = std::max(GetSpectrumLength(0, spec), 0);
            oldSubs = subs = std::max(GetNumberOfSubSpectra(0, spec), 1);
            kept.assign(size_t(oldLength) * size_t(oldSubs), 0);
            memory.clear();
            for (int32_t sub = 0; sub < oldSubs; ++sub)
                memory.push_back(oldLength > 0 ? memoryOf(spec, sub) : nullptr);
            return true;
        },
        [&] {
            for (size_t sub = 0; sub < memory.size(); ++sub)
                if (memory[sub])
                    std::copy_n(memory[sub], oldLength, kept.begin() + sub * size_t(oldLength));
        });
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
    // A layout that changed at every round of the copy left no counts to
    // put back: only the size goes back.
    if (nowLength != oldLength || !keptRead)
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
