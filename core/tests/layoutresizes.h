#pragma once
// One spectrum's words as the driver keeps them (counts, then as many ROI
// cells), with the resize the driver's timer thread may make at any time:
// the words keep their address, a shorter layout has its ROI cells where the
// longer one had counts, and every word starts empty. Shared by the tests of
// the core's readers and writers of counts and of the libraries that reach
// the counts through the core's exports.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "include/swiwords.h"
#include "platform/spectrumlayout.h"
#include "core/tests/recording_driver.h"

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
    }
};

} // namespace coretest::resizing
