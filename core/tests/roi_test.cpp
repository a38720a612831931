// ROIs and markers through the real gate: without a driver the ROI overlay
// of a spectrum is the gate's second no-driver buffer.
#include "core/roi.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "base/shortstring.h"
#include "core/windowstate.h"
#include "include/swiwords.h"
#include "platform/spectrumlayout.h"
#include "recording_driver.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

constexpr int kRoiSpec = 1;
constexpr int kLength = 100;

class Rois : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::mapPorts(2);
        core::TSpectrumRecord *rec = core::spectrumRecord(kRoiSpec);
        rec->Length = kLength;
        for (core::TROIEntry &e : rec->ROI)
            e = {};
        overlay = GetROISpectrumAddress(kRoiSpec);
        ASSERT_NE(overlay, nullptr);
        std::fill(overlay, overlay + kLength + 10, 0);
        SetWindowSpectrumNumber(7, kRoiSpec);
    }
    core::TROIEntry &roi(int i) { return core::spectrumRecord(kRoiSpec)->ROI[i]; }
    int32_t *overlay = nullptr;
};

TEST_F(Rois, OverlappingRoiTakesTheNextColourOfTheCycle)
{
    struct Case {
        const char *name;
        int32_t existing, requested, stored;
        bool marked;
    } cases[] = {
        {"green is followed by blue", 0x00FF00, 255, 0xFF0000, false},
        {"the last colour wraps", 0xFF00FF, 0x123456, 0x0000FF, false},
        {"a colour outside the cycle", 0x123456, 0x00FF00, 0x0000FF, false},
        {"the MCS mark keeps its colour", 0x00FF00, int32_t(0x80000000), int32_t(0x80000000), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteAllRois(kRoiSpec);
        ASSERT_TRUE(DefineROI(kRoiSpec, 1, 10, 20, c.existing));
        ASSERT_TRUE(DefineROI(kRoiSpec, 2, 20, 30, c.requested)); // touching ends overlap
        EXPECT_EQ(roi(2).Colour, c.stored);
        EXPECT_EQ(roi(2).Marked != 0, c.marked);
        EXPECT_TRUE(CheckRoiOverlap(kRoiSpec, 0, 10, 0));
        EXPECT_FALSE(CheckRoiOverlap(kRoiSpec, 0, 10, 1));
    }
    DeleteAllRois(kRoiSpec);
    ASSERT_TRUE(DefineROI(kRoiSpec, 1, 10, 20, 0x00FF00));
    ASSERT_TRUE(DefineROI(kRoiSpec, 2, 21, 30, 0x00FF00));
    EXPECT_EQ(roi(2).Colour, 0x00FF00) << "no overlap, colour as asked";
}

TEST_F(Rois, NumbersOutOfRangeAreRefused)
{
    EXPECT_FALSE(DefineROI(kRoiSpec, 3, 20, 20, 255));
    EXPECT_FALSE(DefineROI(kRoiSpec, 3, 21, 20, 255));
    EXPECT_FALSE(DefineROI(kRoiSpec, 129, 10, 20, 255));
    EXPECT_FALSE(DefineROI(kRoiSpec, -1, 10, 20, 255));
    EXPECT_FALSE(DefineROI(65, 1, 10, 20, 255));
    EXPECT_FALSE(DefineROI(-1, 1, 10, 20, 255));
    EXPECT_EQ(roi(3).Right, 0);

    int32_t l = -7, r = -7, c = -7;
    EXPECT_FALSE(GetRoiInfo(kRoiSpec, 129, &l, &r, &c));
    EXPECT_FALSE(GetRoiInfo(kRoiSpec, -2, &l, &r, &c));
    EXPECT_EQ(l, -7);
    DeleteROI(kRoiSpec, 200);
    DeleteROI(kRoiSpec, -1);
    SetROIText(kRoiSpec, 129, "x");
    SetRoiGaussParameter(kRoiSpec, -1, 1, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(GetNextROI(kRoiSpec, -1), -1);
    EXPECT_EQ(GetNextROI(kRoiSpec, 129), -1);
    EXPECT_EQ(GetFreeROI(65), -1);
    char text[256] = "unchanged";
    GetROIText(kRoiSpec, 300, text);
    EXPECT_STREQ(text, "unchanged");
}

TEST_F(Rois, OverlayPaintsEveryRoiInsideTheSpectrum)
{
    DefineROI(kRoiSpec, 1, 10, 12, 0x0000FF);
    DefineROI(kRoiSpec, 2, 40, 45, 0x00FF00);
    roi(3).Left = 90, roi(3).Right = kLength, roi(3).Colour = 0xFF0000; // past the end
    roi(0).Left = 50, roi(0).Right = 60, roi(0).Colour = 0x808000;      // marker region
    RedrawRois(kRoiSpec);
    std::vector<int32_t> cells(overlay, overlay + kLength);
    for (int c = 0; c < kLength; ++c) {
        const int32_t expected = (c >= 10 && c <= 12)   ? 0x0000FF
                                 : (c >= 40 && c <= 45) ? 0x00FF00
                                                        : 0;
        EXPECT_EQ(cells[c], expected) << "cell " << c;
    }
}

TEST_F(Rois, SetRoiPaintsOnlyCellsOfTheSpectrum)
{
    overlay[kLength] = 0x55;
    SetROI(0, kRoiSpec, 97, 1000, 7);
    EXPECT_EQ(overlay[96], 0);
    EXPECT_EQ(overlay[97], 7);
    EXPECT_EQ(overlay[99], 7);
    EXPECT_EQ(overlay[kLength], 0x55) << "nothing written past the last channel";
    SetROI(0, kRoiSpec, -3, 2, 9);
    EXPECT_EQ(overlay[0], 9);
    EXPECT_EQ(overlay[1], 9);
    EXPECT_EQ(overlay[2], 0);

    // Colour -1 removes marker cells only.
    overlay[20] = int32_t(0x800000FF);
    overlay[21] = 0x00FF00;
    SetROI(0, kRoiSpec, 20, 22, -1);
    EXPECT_EQ(overlay[20], 0);
    EXPECT_EQ(overlay[21], 0x00FF00);
}

// The record's length is the one the core last heard of; the driver may hold
// the spectrum at another length since (a serial instrument's refresh takes
// the instrument's length on the driver's thread). Painting goes by the
// cells the driver holds now and never past them.
TEST_F(Rois, PaintingStaysInsideTheCellsTheDriverHoldsNow)
{
    constexpr int kDriverLength = 64, kBeyond = 64;
    std::vector<int32_t> cells(kDriverLength + kBeyond, 0x5A5A5A5A);
    coretest::RecordingDriver driver;
    driver.on(swi::RoiSpectrumAddress,
              [&cells](coretest::Swi &r) { r.cx = reinterpret_cast<intptr_t>(cells.data()); });
    driver.answerCx(swi::SpectrumLength, kDriverLength);
    ASSERT_GT(core::spectrumRecord(kRoiSpec)->Length, kDriverLength); // the stale length

    ASSERT_TRUE(DefineROI(kRoiSpec, 1, 10, 20, 0x0000FF));
    ASSERT_TRUE(DefineROI(kRoiSpec, 2, 60, 90, 0x00FF00)); // past the driver's cells
    SetROI(0, kRoiSpec, 50, kLength, 7);
    for (int c = 0; c < kDriverLength; ++c)
        EXPECT_EQ(cells[c], c >= 10 && c <= 20 ? 0x0000FF : c >= 50 ? 7 : 0) << "cell " << c;
    RedrawRois(kRoiSpec);
    DeleteROI(kRoiSpec, 1);
    SetMarker(7, 0, 30);
    SetMarker(7, 1, 80);
    for (int c = kDriverLength; c < int(cells.size()); ++c)
        ASSERT_EQ(cells[c], 0x5A5A5A5A) << "written past the driver's cells at " << c;
}

// The driver may resize the spectrum on its own thread right after it gave
// the core the address of the ROI cells: the cells of the old layout then
// lie among the counts of the new one. Every painting asks again and writes
// the new cells only; a layout that changes at every answer gets nothing
// written at all, and the painting still returns.
TEST_F(Rois, PaintingAfterAResizeGoesToTheCellsOfTheNewLayout)
{
    std::vector<int32_t> before(kLength), after(kLength), counts(kLength);
    std::vector<int32_t> *cells = &before;
    int resizes = 0; // resizes still to come, one after each answer
    coretest::RecordingDriver driver;
    driver.on(swi::RoiSpectrumAddress, [&](coretest::Swi &r) {
        r.cx = reinterpret_cast<intptr_t>(cells->data());
        if (resizes == 0)
            return;
        --resizes;
        std::lock_guard hold(platform::layoutLock());
        platform::countLayoutChange();
        cells = cells == &before ? &after : &before;
        platform::countLayoutChange();
    });
    driver.on(swi::SpectrumAddress,
              [&](coretest::Swi &r) { r.cx = reinterpret_cast<intptr_t>(counts.data()); });
    driver.answerCx(swi::SpectrumLength, kLength);

    struct Case {
        const char *name;
        std::function<void()> paint;
        int cell;
        int32_t value;
    } cases[] = {
        {"cells set directly", [] { SetROI(0, kRoiSpec, 10, 20, 7); }, 15, 7},
        {"a redraw", [] { DefineROI(kRoiSpec, 1, 30, 40, 0x00FF00); }, 35, 0x00FF00},
        {"an MCS channel marked",
         [] {
             SetMCSChannelNumber(kRoiSpec, 50);
             WriteMCSChannel(kRoiSpec, 9, true);
         },
         50, int32_t(0x80000000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(before.begin(), before.end(), 0);
        std::fill(after.begin(), after.end(), 0);
        cells = &before;
        resizes = 1;
        c.paint();
        EXPECT_EQ(after[c.cell], c.value);
        EXPECT_EQ(std::count(before.begin(), before.end(), 0), kLength)
            << "cells of the old layout written";
    }
    EXPECT_EQ(counts[50], 9);
    EXPECT_EQ(GetMCSChannelNumber(kRoiSpec), 51);

    std::fill(after.begin(), after.end(), 0);
    resizes = 1 << 30;
    SetROI(0, kRoiSpec, 10, 20, 7);
    EXPECT_EQ(std::count(before.begin(), before.end(), 0), kLength);
    EXPECT_EQ(std::count(after.begin(), after.end(), 0), kLength);
}

// Without a driver the channels and ROI cells are the gate's own buffers:
// a length beyond them is cut to them, also for a spectrum without a
// device (whose card sets no maximum), and painting stays inside.
TEST_F(Rois, WithoutADriverTheLengthStaysInsideTheGatesBuffers)
{
    constexpr int kNoDevice = 5; // ports 1 and 2 are mapped
    SetSpectrumLength(-1, kNoDevice, 100000);
    ASSERT_EQ(GetSpectrumLength(0, kNoDevice), core::kNoDriverBufferSize);
    SetROI(0, kNoDevice, 0, 100000, 7);
    EXPECT_EQ(overlay[core::kNoDriverBufferSize - 1], 7);
    RedrawRois(kNoDevice);
    EXPECT_EQ(overlay[core::kNoDriverBufferSize - 1], 0);
}

TEST_F(Rois, DeletedRoiIsFreeAgain)
{
    ASSERT_TRUE(DefineROI(kRoiSpec, 1, 10, 20, int32_t(0x80000000)));
    ASSERT_TRUE(roi(1).Marked);
    EXPECT_EQ(GetFreeROI(kRoiSpec), 2);
    SetROIText(kRoiSpec, 1, "peak");
    SetRoiGaussParameter(kRoiSpec, 1, 2, 1.5, 2.5, 3.5, 4, 5, 6);
    DeleteROI(kRoiSpec, 1);
    EXPECT_EQ(GetFreeROI(kRoiSpec), 1);
    EXPECT_EQ(roi(1).Left, 0);
    EXPECT_EQ(roi(1).Right, 0);
    EXPECT_EQ(roi(1).Text[0], 0);
    EXPECT_EQ(roi(1).GaussParams[0], 0.0);
    EXPECT_EQ(roi(1).GaussParams[1], 0.0);
    EXPECT_EQ(roi(1).GaussParams[2], 3.5);

    for (int i = 1; i <= 127; ++i)
        roi(i).Colour = 0x0000FF;
    EXPECT_EQ(GetFreeROI(kRoiSpec), -1) << "entry 128 is never offered";
}

TEST_F(Rois, NextRoiWrapsThroughEntryZero)
{
    EXPECT_EQ(GetNextROI(kRoiSpec, 5), -1);
    roi(128).Colour = 0x0000FF;
    roi(0).Colour = 0x00FF00;
    roi(3).Colour = 0xFF0000;
    EXPECT_EQ(GetNextROI(kRoiSpec, 127), 0);
    EXPECT_EQ(GetNextROI(kRoiSpec, 0), 3);
    EXPECT_EQ(GetNextROI(kRoiSpec, 3), 0);
    EXPECT_EQ(GetMaxROI(), 128);
}

TEST_F(Rois, MarkersDefineAndDeleteTheMarkerRegion)
{
    SetMarker(7, 0, 100);
    SetMarker(7, 1, 50);
    EXPECT_EQ(roi(0).Right, 0) << "marker 0 behind marker 1 deletes ROI 0";
    SetMarker(7, 0, 50);
    SetMarker(7, 1, 100);
    EXPECT_EQ(roi(0).Left, 50);
    EXPECT_EQ(roi(0).Right, 100);
    EXPECT_EQ(overlay[60], 0) << "the marker region is not painted";
    EXPECT_EQ(GetMarker(7, 0), 50);
    EXPECT_EQ(GetMarker(7, 1), 100);
    SetMarker(7, 0, 0);
    EXPECT_EQ(roi(0).Right, 0) << "marker 0 at channel 0 deletes ROI 0";

    SetMarker(7, -1, 30);
    SetMarker(7, 2, 30);
    SetMarker(65, 0, 30);
    EXPECT_EQ(GetMarker(7, -1), -1);
    EXPECT_EQ(GetMarker(7, 2), -1);
    EXPECT_EQ(GetMarker(65, 0), -1);
    EXPECT_EQ(GetMarker(-1, 0), -1);
    EXPECT_EQ(GetMarker(7, 0), 0);
}

TEST_F(Rois, CursorFindsTheRoiUnderTheRoundedCursor)
{
    DefineROI(kRoiSpec, 4, 10, 12, 0x0000FF);
    int32_t l = -1, r = -1, n = -1;
    SetCursorPosition(7, 12.5); // halves to even: 12
    EXPECT_TRUE(CursorInROI(7, &l, &r, &n, 0));
    EXPECT_EQ(l, 10);
    EXPECT_EQ(r, 12);
    EXPECT_EQ(n, 4);
    SetCursorPosition(7, 13.5); // 14
    EXPECT_FALSE(CursorInROI(7, &l, &r, &n, 0));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(CursorInROI(7, &l, &r, &n, 11));
    n = 9;
    EXPECT_FALSE(CursorInROI(65, &l, &r, &n, 11));
    EXPECT_EQ(n, 9);
}

TEST_F(Rois, TextsAndFitValues)
{
    const std::string longText(300, 'x');
    SetROIText(kRoiSpec, 5, longText.c_str());
    char text[300] = {};
    GetROIText(kRoiSpec, 5, text);
    EXPECT_EQ(std::string(text), longText.substr(0, 255));

    SetRoiGaussParameter(kRoiSpec, 5, 3, 1, 2, 3, 4, 5, 6);
    int32_t kind = 0;
    double g[3], f[3];
    GetRoiGaussParameter(kRoiSpec, 5, &kind, &g[0], &g[1], &g[2], &f[0], &f[1], &f[2]);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(g[2], 3);
    EXPECT_EQ(f[0], 4);

    unsigned char block[50];
    for (int i = 0; i < 50; ++i)
        block[i] = static_cast<unsigned char>(i + 1);
    SetRoiPearsonParameter(kRoiSpec, 5, 4, block, 7, 8, 9);
    unsigned char back[50] = {};
    GetRoiPearsonParameter(kRoiSpec, 5, &kind, back, &f[0], &f[1], &f[2]);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(std::memcmp(block, back, 50), 0);
    EXPECT_EQ(f[2], 9);
}

// A network port keeps its ROIs in the instrument.
TEST_F(Rois, NetworkPortAsksAndTellsTheInstrument)
{
    static std::vector<coretest::Command> net;
    net.clear();
    core::NetDeviceLibrary &lib = core::netDeviceLibrary();
    const core::NetDeviceLibrary saved = lib;
    lib.bound = true;
    lib.SWINet = [](int64_t *p, int64_t *s, int64_t *dx, int64_t *cx, int64_t *bx, int64_t *ax,
                    uint8_t *) -> int32_t {
        net.push_back({*ax, *bx, *cx, *dx, *p, *s, 32});
        if (*ax == 0x800F && *bx == 6)
            *bx = 5, *cx = 9, *dx = 0x01FF0000;
        return 0;
    };
    core::portRecord(2)->IsNetworkPort = 1;
    core::spectrumRecord(2)->Length = kLength;

    int32_t l = 0, r = 0, c = 0;
    EXPECT_TRUE(GetRoiInfo(2, 6, &l, &r, &c));
    EXPECT_EQ(l, 5);
    EXPECT_EQ(r, 9);
    EXPECT_EQ(c, 0xFF0000);

    net.clear();
    EXPECT_TRUE(DefineROI(2, 7, 30, 40, 0x00FF00));
    ASSERT_FALSE(net.empty());
    const coretest::Command &define = net.back();
    EXPECT_EQ(define.ax, 0x800E);
    EXPECT_EQ(define.bx, (int64_t{0x00FF00} << 32) | 7);
    EXPECT_EQ(define.cx, 30);
    EXPECT_EQ(define.dx, 40);

    core::portRecord(2)->IsNetworkPort = 0;
    lib = saved;
}

} // namespace
