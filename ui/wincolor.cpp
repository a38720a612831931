// Windows colour values to QColor: plain BGR values and the classic scheme's
// system colours.
#include "ui/wincolor.h"

#include <array>

namespace ui {

namespace {

// The classic desktop scheme, indexed by the system colour number.
constexpr std::array<uint32_t, 31> kSystemRgb = {
    0xD4D0C8, // 0 scroll bar
    0x3A6EA5, // 1 background
    0x0A246A, // 2 active caption
    0x808080, // 3 inactive caption
    0xD4D0C8, // 4 menu
    0xFFFFFF, // 5 window
    0x000000, // 6 window frame
    0x000000, // 7 menu text
    0x000000, // 8 window text
    0xFFFFFF, // 9 caption text
    0xD4D0C8, // 10 active border
    0xD4D0C8, // 11 inactive border
    0x808080, // 12 application workspace
    0x0A246A, // 13 highlight
    0xFFFFFF, // 14 highlight text
    0xD4D0C8, // 15 button face
    0x808080, // 16 button shadow
    0x808080, // 17 grey text
    0x000000, // 18 button text
    0xD4D0C8, // 19 inactive caption text
    0xFFFFFF, // 20 button highlight
    0x404040, // 21 3-D dark shadow
    0xD4D0C8, // 22 3-D light
    0x000000, // 23 info text
    0xFFFFE1, // 24 info background
    0xB5B5B5, // 25 (unused)
    0x000080, // 26 hot light
    0xA6CAF0, // 27 gradient active caption
    0xC0C0C0, // 28 gradient inactive caption
    0x316AC5, // 29 menu highlight
    0xECE9D8, // 30 menu bar
};

} // namespace

QColor winColor(uint32_t value)
{
    const uint32_t high = value >> 24;
    if (high == 0x80 || high == 0xFF) {
        const uint32_t index = value & 0xFF;
        if (index >= kSystemRgb.size())
            return QColor(0, 0, 0);
        const uint32_t rgb = kSystemRgb[index];
        return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

uint32_t toWinColor(const QColor &color)
{
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}

} // namespace ui
