#pragma once
// One spectrum's words as the driver keeps them (counts, then as many ROI
// cells), with the resize the driver's timer thread may make at any time:
// the words keep their address, a shorter layout has its ROI cells where the
// longer one had counts, and every word starts empty. Shared by the tests of
// the core's readers and writers of counts and of the libraries that reach
// the counts through the core's exports.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/tests/recording_driver.h"
#include "include/swiwords.h"
#include "platform/spectrumlayout.h"

namespace coretest::resizing {

inline constexpr int32_t kLong = 200;
inline constexpr int32_t kShort = 100;
// A count no ROI cell ever holds, and the 24 bits the older file keeps.
inline constexpr int32_t kCount = 0x5A5A5A5A;
inline bool looksLikeACount(int32_t word) { return (uint32_t(word) & 0x00FFFF00u) == 0x005A5A00u; }

// The words of one spectrum: `length` counts, then as many ROI cells; the
// words past the cells of the short layout belong to no layout. resize()
// switches between the
// long and the short layout as the driver's resize does: under the layout
// lock, counted, every word emptied; then the counts of the new layout
// start with `content` (what an instrument's refresh brought) and its ROI
// cells hold `label` (a label set right after the resize).
struct Layout {
    std::vector<int32_t> words = std::vector<int32_t>(2 * size_t(kLong), 0);
    int32_t length = kLong;
    int resizes = 0;
    int32_t label = 0;
    std::vector<int32_t> content;

    void resize()
    {
        std::lock_guard hold(platform::layoutLock());
        platform::countLayoutChange();
        length = length == kLong ? kShort : kLong;
        std::fill(words.begin(), words.end(), 0);
        std::copy_n(content.begin(), std::min(content.size(), size_t(length)), counts());
        std::fill(cells(), cells() + length, label);
        platform::countLayoutChange();
    }
    // As the driver copies a local device's counts: those of the layout in
    // place, at most as many as the caller has room for (in Data).
    void copyOut(Swi &r)
    {
        const int64_t room = r.data ? *static_cast<const int64_t *>(r.data) : 0;
        auto *to = reinterpret_cast<int32_t *>(static_cast<intptr_t>(r.cx));
        if (to && room > 0)
            std::copy_n(counts(), std::min<int64_t>(length, room), to);
    }
    int32_t *counts() { return words.data(); }
    int32_t *cells() { return words.data() + length; }
};

// A driver over one Layout that hands out its words and resizes it right
// after it answered the length while layout.resizes are due.
struct LengthResizes {
    Layout layout;
    RecordingDriver driver;

    LengthResizes()
    {
        const auto address = [this](Swi &r) { r.cx = reinterpret_cast<intptr_t>(layout.counts()); };
        driver.on(swi::SpectrumAddress, address);
        driver.on(swi::SubSpectrumAddress, address);
        driver.on(swi::RoiSpectrumAddress,
                  [this](Swi &r) { r.cx = reinterpret_cast<intptr_t>(layout.cells()); });
        driver.on(swi::SpectrumLength, [this](Swi &r) {
            r.cx = layout.length;
            if (layout.resizes > 0) {
                --layout.resizes;
                layout.resize();
            }
        });
        driver.on(swi::CopySubSpectrum, [this](Swi &r) { layout.copyOut(r); });
    }
};

// A reader of counts (what it leaves or hands out, from `run`) gives on the
// long layout full of kCount that the driver shortens right after it
// answered the length what it gives on the short layout at rest: it read
// the counts again in the new layout, never its ROI cells or words past it.
// Returns what it gave at rest.
inline std::vector<double>
expectReadInTheLayoutInPlace(Layout &layout, const std::function<std::vector<double>()> &run)
{
    // At rest in the short layout, as the resize leaves it.
    layout.length = kLong;
    layout.resizes = 0;
    layout.resize();
    const std::vector<double> atRest = run();

    layout.length = kLong;
    std::fill(layout.words.begin(), layout.words.end(), 0);
    std::fill(layout.counts(), layout.counts() + kLong, kCount);
    layout.resizes = 1;
    const std::vector<double> resized = run();
    EXPECT_EQ(layout.resizes, 0) << "the length was never asked";
    layout.resizes = 0;
    EXPECT_EQ(layout.length, kShort);
    EXPECT_EQ(resized.size(), atRest.size());
    size_t differing = 0;
    for (size_t i = 0; i < std::min(resized.size(), atRest.size()); ++i)
        differing += resized[i] != atRest[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "values made of counts read in the layout before the resize";
    return atRest;
}

} // namespace coretest::resizing
