// Windows colour values: plain BGR and system colours.
#include "ui/wincolor.h"

#include <gtest/gtest.h>

using namespace ui;

TEST(WinColor, PlainAndSystemValues)
{
    struct Case {
        uint32_t value;
        QColor expected;
    };
    const Case cases[] = {
        {.value = 0x0000FF, .expected = QColor(255, 0, 0)}, // red: lowest byte
        {.value = 0xFF0000, .expected = QColor(0, 0, 255)}, // blue: third byte
        {.value = 0x008000, .expected = QColor(0, 128, 0)}, // clGreen
        {.value = 0x123456, .expected = QColor(0x56, 0x34, 0x12)},
        {.value = wincolor::clBtnFace, .expected = QColor(212, 208, 200)},
        {.value = 0xFF00000F, .expected = QColor(212, 208, 200)}, // newer system-colour flag
        {.value = wincolor::clBtnShadow, .expected = QColor(128, 128, 128)},
        {.value = wincolor::clBtnHighlight, .expected = QColor(255, 255, 255)},
        {.value = wincolor::clInfoBk, .expected = QColor(255, 255, 225)},
        {.value = 0x800000FE, .expected = QColor(0, 0, 0)}, // unknown index
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(winColor(c.value), c.expected);
    }
}

TEST(WinColor, RoundTripOfPlainColours)
{
    for (uint32_t v : {0x000000u, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0x123456u, 0xFFFFFFu})
        EXPECT_EQ(toWinColor(winColor(v)), v);
}
