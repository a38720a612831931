// The core's ROI painting against resizes on another thread: the core asks
// the driver for the address of a spectrum's ROI cells and its length, then
// writes the cells; a resize through the driver's own command entry (as a
// serial instrument's refresh or a card gives its spectrum another length on
// the driver's timer thread) moves the cells, and the counts of the longer
// layout take their old place. No painting may ever write there.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "driver/tests/coreexports.h"
#include "include/qumadrv32wdm.h"
#include "include/swiwords.h"
#include "platform/module.h"
#include "testsupport/children.h"

namespace corerois {
namespace {

using drvtest::CoreExports;

constexpr int kSpec = 1;
constexpr int32_t kShort = 1024;
constexpr int32_t kLong = 4096;

// Colours no count of an idle spectrum ever holds.
constexpr int32_t kColourA = 0x00A5C3;
constexpr int32_t kColourB = 0x5A0C3E;
constexpr int32_t kColourC = 0x3E5A0C;

struct RoiExports {
    decltype(&::DefineROI) DefineROI = nullptr;
    decltype(&::DeleteAllRois) DeleteAllRois = nullptr;
    decltype(&::RedrawRois) RedrawRois = nullptr;
    decltype(&::SetROI) SetROI = nullptr;
    decltype(&::SetMCSChannelNumber) SetMCSChannelNumber = nullptr;
    decltype(&::WriteMCSChannel) WriteMCSChannel = nullptr;
    decltype(&::GetSubSpectrumAddress) GetSubSpectrumAddress = nullptr;
    decltype(&::GetROISpectrumAddress) GetROISpectrumAddress = nullptr;
    decltype(&::GetPortPointer) GetPortPointer = nullptr;

    bool bind(const platform::Module &m)
    {
        DefineROI = QUMA_ENTRY(m, DefineROI);
        DeleteAllRois = QUMA_ENTRY(m, DeleteAllRois);
        RedrawRois = QUMA_ENTRY(m, RedrawRois);
        SetROI = QUMA_ENTRY(m, SetROI);
        SetMCSChannelNumber = QUMA_ENTRY(m, SetMCSChannelNumber);
        WriteMCSChannel = QUMA_ENTRY(m, WriteMCSChannel);
        GetSubSpectrumAddress = QUMA_ENTRY(m, GetSubSpectrumAddress);
        GetROISpectrumAddress = QUMA_ENTRY(m, GetROISpectrumAddress);
        GetPortPointer = QUMA_ENTRY(m, GetPortPointer);
        return DefineROI && DeleteAllRois && RedrawRois && SetROI && SetMCSChannelNumber &&
               WriteMCSChannel && GetSubSpectrumAddress && GetROISpectrumAddress && GetPortPointer;
    }
};

// Command 27 through the driver's own entry, on the caller's thread: the
// driver resizes under its record lock only, as its timer thread does.
bool resize(decltype(&::SWI) swi, int32_t length)
{
    int64_t scratch = 0, p = kSpec, s = kSpec, buffer = 0, data = 0, dx = 0, cx = 0, bx = length,
            ax = swi::SetSpectrumLength, frame = 0, id = 0;
    uint8_t size = 32;
    swi(&scratch, &p, &s, &buffer, &data, &dx, &cx, &bx, &ax, &frame, &id, &size);
    return ax != -1;
}

// The first of the first `length` count words that is not zero (no
// acquisition runs, so every count is zero), or -1.
int64_t firstCount(RoiExports &rois, int32_t length, uint32_t &value)
{
    const int32_t *counts = rois.GetSubSpectrumAddress(kSpec, 0);
    if (!counts)
        return -1;
    // Loaded whole, as the windows do: the painting thread may write a
    // count (an MCS channel) meanwhile.
    for (int32_t c = 0; c < length; ++c)
        if (const int32_t n =
                std::atomic_ref<const int32_t>(counts[c]).load(std::memory_order_relaxed);
            n != 0) {
            value = static_cast<uint32_t>(n);
            return c;
        }
    return -1;
}

TEST(CoreRoisProcess, PaintingNeverWritesIntoTheCountsOfALayoutResizedMeanwhile)
{
    quma::test::ChildProcesses children;
    drvtest::writePortioInstallation();
    CoreExports core;
    ASSERT_TRUE(core.load()) << platform::Module::lastError();
    RoiExports rois;
    ASSERT_TRUE(rois.bind(*core.module));
    auto driver = platform::Module::load("qumadrv32wdm");
    ASSERT_TRUE(driver) << platform::Module::lastError();
    auto swi = QUMA_ENTRY(*driver, SWI);
    ASSERT_TRUE(swi);
    uint16_t ports = 0;
    rois.GetPortPointer(1, 1, &ports);
    ASSERT_TRUE(resize(swi, kShort));
    ASSERT_EQ(core.GetSpectrumLength(kSpec, 0), kShort);
    core.ClearSpectrum(kSpec, 0);

    // Every ROI lies inside the short layout, so that its cells there are
    // counts of the long one.
    struct Painting {
        const char *name;
        std::function<void()> paint;
        int32_t channel, colour; // a cell the painting sets
    } paintings[] = {
        {"a redraw of the defined ROIs",
         [&] {
             rois.DeleteAllRois(kSpec);
             rois.DefineROI(kSpec, 1, 10, 200, kColourA);
             rois.DefineROI(kSpec, 2, 300, 600, kColourB);
             rois.RedrawRois(kSpec);
         },
         400, kColourB},
        {"cells set directly", [&] { rois.SetROI(0, kSpec, 700, 1000, kColourC); }, 800, kColourC},
        {"an MCS channel marked",
         [&] {
             rois.SetMCSChannelNumber(kSpec, 900);
             rois.WriteMCSChannel(kSpec, 0, true);
         },
         900, int32_t(0x80000000)},
    };

    // The resizer is the only thread that changes the layout: between two
    // of its resizes it knows which one is in place, and looks at all its
    // counts once the paintings had time to write.
    std::atomic<bool> stop{false};
    std::atomic<int64_t> resizes{0};
    std::string fault;
    std::thread resizer([&] {
        for (int64_t i = 0; !stop.load(); ++i) {
            const int32_t length = i % 2 ? kLong : kShort;
            if (!resize(swi, length))
                continue; // the driver was busy
            resizes.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            uint32_t value = 0;
            if (const int64_t c = firstCount(rois, length, value); c >= 0) {
                char text[120];
                std::snprintf(text, sizeof text, "count %" PRId64 " of %d holds 0x%08X", c, length,
                              value);
                fault = text;
                stop = true;
            }
        }
    });

    // Bounded by the resizes seen, and by time as a guard.
    constexpr int64_t kResizes = 3000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int64_t paints = 0, landed = 0;
    while (!stop.load() && resizes.load() < kResizes &&
           std::chrono::steady_clock::now() < deadline) {
        for (const Painting &p : paintings) {
            p.paint();
            ++paints;
            const int32_t *cells = rois.GetROISpectrumAddress(kSpec);
            if (cells && (cells[p.channel] & p.colour) == p.colour)
                ++landed;
        }
    }
    stop = true;
    resizer.join();
    EXPECT_EQ(fault, "") << "a painting wrote ROI cells over counts";
    if (fault.empty()) {
        EXPECT_GE(resizes.load(), kResizes) << "waited 60 s for " << kResizes << " resizes, saw "
                                            << resizes.load() << " in " << paints << " paintings";
    }
    EXPECT_GT(landed, 0) << "no painting of " << paints << " showed in the ROI cells";

    // At rest every painting shows in the cells of the present layout, and
    // the counts stay empty.
    for (const Painting &p : paintings) {
        SCOPED_TRACE(p.name);
        p.paint();
        const int32_t *cells = rois.GetROISpectrumAddress(kSpec);
        ASSERT_NE(cells, nullptr);
        EXPECT_EQ(cells[p.channel] & p.colour, p.colour);
        uint32_t value = 0;
        EXPECT_EQ(firstCount(rois, core.GetSpectrumLength(kSpec, 0), value), -1)
            << std::hex << value;
    }
}

} // namespace
} // namespace corerois
