// ROIs and markers.
#include "core/roi.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/rounding.h"
#include "base/shortstring.h"
#include "core/records.h"
#include "core/windowstate.h"
#include "include/swiwords.h"
#include "platform/spectrumlayout.h"

using namespace core;
using namespace core::acq;

namespace core::roi {

int32_t nextColour(int32_t colour)
{
    static constexpr std::array<int32_t, 6> cycle = {0x0000FF, 0x00FF00, 0xFF0000,
                                                     0x808000, 0x00FFFF, 0xFF00FF};
    for (size_t i = 0; i < cycle.size(); ++i)
        if (cycle[i] == colour)
            return cycle[(i + 1) % cycle.size()];
    return cycle[0];
}

bool rangesOverlap(int32_t left, int32_t right, int32_t l, int32_t r)
{
    return (left >= l && left <= r) || (right >= l && right <= r) || (left < l && right > r);
}

namespace {

bool validRoi(int64_t roi) { return roi >= 0 && roi <= kMaxRoi; }

// The entry, or nullptr for a spectrum or ROI number out of range.
TROIEntry *entry(int64_t spec, int64_t roi)
{
    TSpectrumRecord *rec = acq::spectrum(spec);
    return rec && validRoi(roi) ? &rec->ROI[roi] : nullptr;
}

// The spectrum's ROI cells as the driver holds them now, and how many there
// are. The record's length is only the one the core last heard of: a serial
// instrument's refresh gives its spectrum the instrument's length on the
// driver's own thread, and the cells past that length are no longer there.
struct Cells {
    int32_t *first = nullptr;
    int32_t count = 0;
};

Cells roiCells(int32_t spec)
{
    Cells c;
    c.first = GetROISpectrumAddress(spec);
    if (c.first)
        c.count = static_cast<int32_t>(
            std::clamp<int64_t>(getValue(swi::SpectrumLength, spec, 0), 0, INT32_MAX));
    return c;
}

void clearEntry(TROIEntry &e)
{
    e.Left = 0;
    e.Right = 0;
    e.Colour = 0;
    e.Marked = 0;
    e.Text[0] = 0;
    e.GaussParams[0] = 0;
    e.GaussParams[1] = 0;
}

// Overlap search over entries 1..127 as GetRoiInfo answers them (a network
// port refreshes each entry from its instrument; otherwise the record holds
// them); answers the first overlapping entry other than except, or -1.
int findOverlap(int32_t spec, int32_t left, int32_t right, int32_t except)
{
    const bool askInstrument = networkPort(spec);
    const TSpectrumRecord *rec = acq::spectrum(spec);
    for (int i = 1; i < kMaxRoi; ++i) {
        if (i == except)
            continue;
        int32_t l = 0, r = 0, colour = 0;
        if (askInstrument) {
            GetRoiInfo(spec, i, &l, &r, &colour);
        } else {
            l = rec->ROI[i].Left;
            r = rec->ROI[i].Right;
            colour = rec->ROI[i].Colour;
        }
        if (colour != 0 && rangesOverlap(left, right, l, r))
            return i;
    }
    return -1;
}

void sendRoiToInstrument(int32_t spec, int32_t roi, int32_t colour, int32_t left, int32_t right)
{
    const int64_t bx = static_cast<int64_t>((uint64_t(uint32_t(colour)) << 32) | uint32_t(roi));
    packed(right, left, bx, swi::NetSetRoi, spec, spec);
}

} // namespace

bool writeInPlace(const std::function<bool()> &ask, const std::function<void()> &write)
{
    const platform::LayoutWrite done = platform::writeInLayout(ask, write);
    if (done == platform::LayoutWrite::KeptChanging)
        trace("Spectrum words not written: the spectrum was resized all the while");
    return done == platform::LayoutWrite::Written;
}

bool define(int32_t spec, int32_t roi, int32_t left, int32_t right, int32_t colour)
{
    TROIEntry *e = entry(spec, roi);
    if (!e || left >= right)
        return false;
    if (static_cast<uint32_t>(colour) != kMcsMarkCell) {
        const int other = findOverlap(spec, left, right, roi);
        if (other >= 0)
            colour = nextColour(acq::spectrum(spec)->ROI[other].Colour);
    }
    e->Colour = colour;
    e->Left = left;
    e->Right = right;
    if (networkPort(spec)) {
        sendRoiToInstrument(spec, roi, colour, left, right);
        return true;
    }
    e->Marked = (static_cast<uint32_t>(colour) & 0x80000000u) != 0;
    return true;
}

size_t roiText(int spec, int roi, char *dest, size_t capacity)
{
    const TROIEntry *e = entry(spec, roi);
    if (!e || !dest)
        return 0;
    return base::copyZ(dest, capacity, getShort(e->Text));
}

} // namespace core::roi

using namespace core::roi;

QUMA_EXPORT bool GetRoiInfo(int32_t Spec, int32_t Roi, int32_t *Left, int32_t *Right,
                            int32_t *Colour)
{
    return guarded<bool>(false, [&] {
        TROIEntry *e = entry(Spec, Roi);
        if (!e)
            return false;
        if (networkPort(Spec)) {
            Regs r = send({.ax = swi::NetRoi, .bx = Roi, .s = Spec, .p = Spec});
            if (r.ax == -1) {
                e->Left = e->Right = e->Colour = 0;
                e->Marked = 0;
            } else {
                e->Left = static_cast<int32_t>(r.bx);
                e->Right = static_cast<int32_t>(r.cx);
                e->Colour = static_cast<int32_t>(r.dx & 0xFFFFFF);
                e->Marked = (r.dx & 0xFF000000) != 0;
            }
        }
        if (Left)
            *Left = e->Left;
        if (Right)
            *Right = e->Right;
        if (Colour)
            *Colour = e->Colour;
        return e->Marked != 0;
    });
}

QUMA_EXPORT bool DefineROI(int32_t Spec, int32_t Roi, int32_t Left, int32_t Right, int32_t Colour)
{
    return guarded<bool>(false, [&] {
        if (!define(Spec, Roi, Left, Right, Colour))
            return false;
        if (!networkPort(Spec)) {
            if (Roi != 0)
                RedrawRois(Spec);
            acq::spectrum(Spec)->Changed = 1;
        }
        return true;
    });
}

// Deleting frees the entry for GetFreeROI: the marked flag goes with it.
QUMA_EXPORT void DeleteROI(int32_t Spec, int32_t Roi)
{
    guarded<int>(0, [&] {
        TROIEntry *e = entry(Spec, Roi);
        if (!e)
            return 0;
        if (Roi != 0 && e->Colour == 0 && e->Marked == 0)
            return 0;
        if (Roi != 0)
            SetROI(0, Spec, e->Left, e->Right, 0);
        clearEntry(*e);
        if (networkPort(Spec))
            sendRoiToInstrument(Spec, Roi, 0, 0, 0);
        RedrawRois(Spec);
        return 0;
    });
}

QUMA_EXPORT void DeleteAllRois(int32_t Spec)
{
    guarded<int>(0, [&] {
        TSpectrumRecord *rec = acq::spectrum(Spec);
        if (!rec)
            return 0;
        for (TROIEntry &e : rec->ROI)
            clearEntry(e);
        ClearROI(0, Spec);
        rec->Changed = 1;
        return 0;
    });
}

// Paints cells Left..Right-1 (clipped to the spectrum) with Colour; colour -1
// removes marker cells only.
QUMA_EXPORT void SetROI(int32_t Port, int32_t Spec, int32_t Left, int32_t Right, int32_t Colour)
{
    guarded<int>(0, [&] {
        TSpectrumRecord *rec = acq::spectrum(Spec);
        if (!rec)
            return 0;
        if (networkPort(Spec)) {
            packed(Colour, Right, Left, swi::SetRoiLabels, Spec, Port);
            return 0;
        }
        Cells cells;
        writeInPlace([&] { return (cells = roiCells(Spec)).first != nullptr; },
                     [&] {
                         int32_t *overlay = cells.first;
                         const int32_t first = std::max(Left, 0);
                         const int32_t end = std::min(Right, cells.count);
                         for (int32_t c = first; c < end; ++c) {
                             if (Colour == -1) {
                                 if (static_cast<uint32_t>(overlay[c]) == kMarkerCell)
                                     overlay[c] = 0;
                             } else {
                                 overlay[c] = Colour;
                             }
                         }
                     });
        return 0;
    });
}

QUMA_EXPORT void RedrawRois(int32_t Spec)
{
    guarded<int>(0, [&] {
        const TSpectrumRecord *rec = acq::spectrum(Spec);
        if (!rec || networkPort(Spec))
            return 0;
        Cells cells;
        writeInPlace([&] { return (cells = roiCells(Spec)).first != nullptr; },
                     [&] {
                         int32_t *overlay = cells.first;
                         const int32_t length = cells.count;
                         std::fill(overlay, overlay + length, 0);
                         for (int i = 1; i <= kMaxRoi; ++i) {
                             const TROIEntry &e = rec->ROI[i];
                             if (e.Left < 0 || e.Left >= e.Right || e.Right >= length)
                                 continue;
                             for (int32_t c = e.Left; c <= e.Right; ++c)
                                 overlay[c] |= e.Colour;
                         }
                     });
        return 0;
    });
}

QUMA_EXPORT void ClearROI(int32_t Port, int32_t Spec)
{
    guarded<int>(0, [&] {
        packed(0, 0, 0, swi::ClearRoiLabels, Spec, Port);
        return 0;
    });
}

QUMA_EXPORT void ClearAllROIs()
{
    guarded<int>(0, [] {
        packed(0, 0, 0, swi::ClearAllLabels, 0, 0);
        return 0;
    });
}

QUMA_EXPORT bool CheckRoiOverlap(int32_t Spec, int32_t Left, int32_t Right, int32_t Except)
{
    return guarded<bool>(false, [&] {
        if (!acq::spectrum(Spec) || Left >= Right)
            return false;
        bool found = false;
        for (int i = 1; i < kMaxRoi; ++i) {
            if (i == Except)
                continue;
            int32_t l = 0, r = 0, colour = 0;
            GetRoiInfo(Spec, i, &l, &r, &colour);
            if (colour != 0 && rangesOverlap(Left, Right, l, r))
                found = true;
        }
        return found;
    });
}

QUMA_EXPORT bool CursorInROI(int32_t Window, int32_t *Left, int32_t *Right, int32_t *Roi,
                             int32_t Channel)
{
    return guarded<bool>(false, [&] {
        const TWindowRecord *w = validRecord(Window) ? windowRecord(Window) : nullptr;
        if (!w)
            return false;
        if (Left)
            *Left = 0;
        if (Right)
            *Right = 0;
        if (Roi)
            *Roi = 0;
        int64_t channel = Channel;
        if (Channel == 0)
            channel = base::roundHalfEven(core::win::cursorPosition(Window));
        for (int i = 1; i < kMaxRoi; ++i) {
            int32_t l = 0, r = 0, colour = 0;
            GetRoiInfo(w->Spectrum, i, &l, &r, &colour);
            if (l != r && l <= channel && channel <= r) {
                if (Left)
                    *Left = l;
                if (Right)
                    *Right = r;
                if (Roi)
                    *Roi = i;
                return true;
            }
        }
        return false;
    });
}

QUMA_EXPORT int32_t GetFreeROI(int32_t Spec)
{
    return guarded<int32_t>(-1, [&] {
        const TSpectrumRecord *rec = acq::spectrum(Spec);
        if (!rec)
            return -1;
        for (int i = 1; i < kMaxRoi; ++i)
            if (rec->ROI[i].Colour == 0 && rec->ROI[i].Marked == 0)
                return i;
        return -1;
    });
}

QUMA_EXPORT int32_t GetNextROI(int32_t Spec, int32_t Roi)
{
    return guarded<int32_t>(-1, [&] {
        if (!acq::spectrum(Spec) || Roi < 0 || Roi > kMaxRoi)
            return -1;
        for (int i = 1; i <= kMaxRoi + 1; ++i) {
            const int32_t j = (Roi + i) % kMaxRoi;
            int32_t l = 0, r = 0, colour = 0;
            GetRoiInfo(Spec, j, &l, &r, &colour);
            if (colour != 0)
                return j;
        }
        return -1;
    });
}

QUMA_EXPORT int32_t GetMaxROI() { return kMaxRoi; }

QUMA_EXPORT void SetRoiGaussParameter(int32_t Spec, int32_t Roi, int32_t Kind, double G0, double G1,
                                      double G2, double F0, double F1, double F2)
{
    guarded<int>(0, [&] {
        if (TROIEntry *e = entry(Spec, Roi)) {
            e->GaussParams[0] = G0;
            e->GaussParams[1] = G1;
            e->GaussParams[2] = G2;
            e->FitParams[0] = F0;
            e->FitParams[1] = F1;
            e->FitParams[2] = F2;
            e->FitKind = Kind;
        }
        return 0;
    });
}

QUMA_EXPORT void GetRoiGaussParameter(int32_t Spec, int32_t Roi, int32_t *Kind, double *G0,
                                      double *G1, double *G2, double *F0, double *F1, double *F2)
{
    guarded<int>(0, [&] {
        const TROIEntry *e = entry(Spec, Roi);
        if (!e)
            return 0;
        auto put = [](auto *dst, auto value) {
            if (dst)
                *dst = value;
        };
        put(Kind, e->FitKind);
        put(G0, e->GaussParams[0]);
        put(G1, e->GaussParams[1]);
        put(G2, e->GaussParams[2]);
        put(F0, e->FitParams[0]);
        put(F1, e->FitParams[1]);
        put(F2, e->FitParams[2]);
        return 0;
    });
}

QUMA_EXPORT void SetRoiPearsonParameter(int32_t Spec, int32_t Roi, int32_t Kind, const void *Block,
                                        double F0, double F1, double F2)
{
    guarded<int>(0, [&] {
        TROIEntry *e = entry(Spec, Roi);
        if (!e)
            return 0;
        if (Block)
            std::memcpy(e->PearsonParams, Block, sizeof e->PearsonParams);
        e->FitParams[0] = F0;
        e->FitParams[1] = F1;
        e->FitParams[2] = F2;
        e->FitKind = Kind;
        return 0;
    });
}

QUMA_EXPORT void GetRoiPearsonParameter(int32_t Spec, int32_t Roi, int32_t *Kind, void *Block,
                                        double *F0, double *F1, double *F2)
{
    guarded<int>(0, [&] {
        const TROIEntry *e = entry(Spec, Roi);
        if (!e)
            return 0;
        if (Kind)
            *Kind = e->FitKind;
        if (Block)
            std::memcpy(Block, e->PearsonParams, sizeof e->PearsonParams);
        if (F0)
            *F0 = e->FitParams[0];
        if (F1)
            *F1 = e->FitParams[1];
        if (F2)
            *F2 = e->FitParams[2];
        return 0;
    });
}

QUMA_EXPORT void SetROIText(int32_t Spec, int32_t Roi, const char *Text)
{
    guarded<int>(0, [&] {
        if (TROIEntry *e = entry(Spec, Roi))
            putShort(e->Text, Text ? Text : "");
        return 0;
    });
}

QUMA_EXPORT void GetROIText(int32_t Spec, int32_t Roi, char *Dest)
{
    guarded<int>(0, [&] {
        roiText(Spec, Roi, Dest, 256);
        return 0;
    });
}

QUMA_EXPORT void SetMarker(int32_t Window, int32_t Marker, int32_t Channel)
{
    guarded<int>(0, [&] {
        TWindowRecord *w = validRecord(Window) ? windowRecord(Window) : nullptr;
        if (!w || Marker < 0 || Marker > 1)
            return 0;
        w->Marker[Marker] = Channel;
        const int32_t m0 = w->Marker[0], m1 = w->Marker[1];
        if (0 < m0 && m0 < m1)
            DefineROI(w->Spectrum, 0, m0, m1, 0);
        else
            DeleteROI(w->Spectrum, 0);
        return 0;
    });
}

QUMA_EXPORT int32_t GetMarker(int32_t Window, int32_t Marker)
{
    return guarded<int32_t>(-1, [&] {
        const TWindowRecord *w = validRecord(Window) ? windowRecord(Window) : nullptr;
        if (!w || Marker < 0 || Marker > 1)
            return -1;
        return w->Marker[Marker];
    });
}
