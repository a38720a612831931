// Windows colour values: plain BGR values, and the system colours on the
// roles of the application's palette; and the colour names that procedures
// and scripts give.
#include "base/colournames.h"
#include "ui/tests/guiapp.h"
#include "ui/wincolor.h"

#include <QPalette>
#include <optional>
#include <gtest/gtest.h>

using namespace ui;

namespace {

class WinColor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::test::app();
        saved = QApplication::palette();
    }
    void TearDown() override { QApplication::setPalette(saved); }
    QPalette saved;
};

TEST_F(WinColor, PlainValuesAreBgr)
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
        {.value = 0x00000F, .expected = QColor(15, 0, 0)},  // not a system colour
        {.value = 0x20000000, .expected = QColor(0, 0, 0)}, // clDefault: its low bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_FALSE(isSystemColour(c.value));
        EXPECT_EQ(winColor(c.value), c.expected);
    }
    for (uint32_t v : {0x000000u, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0x123456u, 0xFFFFFFu})
        EXPECT_EQ(toWinColor(winColor(v)), v);
}

// Each system colour index, with both flags (0x80 and 0xFF in the high byte),
// takes the colour of its role in the application's palette, and follows
// the palette when it changes. Every role gets a colour of its own here, so
// that a wrong role shows.
TEST_F(WinColor, EverySystemColourIndexTakesItsPaletteRole)
{
    struct Role {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    const Role roles[kSystemColours] = {
        {QPalette::Active, QPalette::Button},            // 0 scroll bar
        {QPalette::Active, QPalette::Dark},              // 1 desktop
        {QPalette::Active, QPalette::Highlight},         // 2 active caption
        {QPalette::Inactive, QPalette::Mid},             // 3 inactive caption
        {QPalette::Active, QPalette::Window},            // 4 menu
        {QPalette::Active, QPalette::Base},              // 5 window
        {QPalette::Active, QPalette::Shadow},            // 6 window frame
        {QPalette::Active, QPalette::WindowText},        // 7 menu text
        {QPalette::Active, QPalette::Text},              // 8 window text
        {QPalette::Active, QPalette::HighlightedText},   // 9 caption text
        {QPalette::Active, QPalette::Window},            // 10 active border
        {QPalette::Inactive, QPalette::Window},          // 11 inactive border
        {QPalette::Active, QPalette::Dark},              // 12 application workspace
        {QPalette::Active, QPalette::Highlight},         // 13 highlight
        {QPalette::Active, QPalette::HighlightedText},   // 14 highlight text
        {QPalette::Active, QPalette::Button},            // 15 button face
        {QPalette::Active, QPalette::Dark},              // 16 button shadow
        {QPalette::Disabled, QPalette::Text},            // 17 grey text
        {QPalette::Active, QPalette::ButtonText},        // 18 button text
        {QPalette::Inactive, QPalette::HighlightedText}, // 19 inactive caption text
        {QPalette::Active, QPalette::Light},             // 20 button highlight
        {QPalette::Active, QPalette::Shadow},            // 21 3-D dark shadow
        {QPalette::Active, QPalette::Midlight},          // 22 3-D light
        {QPalette::Active, QPalette::ToolTipText},       // 23 info text
        {QPalette::Active, QPalette::ToolTipBase},       // 24 info background
        {QPalette::Active, QPalette::Button},            // 25 (none of its own)
        {QPalette::Active, QPalette::Link},              // 26 hot light
        {QPalette::Active, QPalette::Highlight},         // 27 gradient active caption
        {QPalette::Inactive, QPalette::Mid},             // 28 gradient inactive caption
        {QPalette::Active, QPalette::Highlight},         // 29 menu highlight
        {QPalette::Active, QPalette::Window},            // 30 menu bar
    };
    // A palette whose every group and role has a colour of its own.
    QPalette p;
    int n = 1;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int r = 0; r < QPalette::NColorRoles; ++r, ++n)
            p.setColor(g, QPalette::ColorRole(r), QColor(n * 3 % 256, n * 7 % 256, n * 11 % 256));
    QApplication::setPalette(p);
    for (uint32_t index = 0; index < kSystemColours; ++index) {
        SCOPED_TRACE(index);
        const QColor expected = p.color(roles[index].group, roles[index].role);
        EXPECT_TRUE(isSystemColour(0x80000000u | index));
        EXPECT_EQ(winColor(0x80000000u | index), expected);
        EXPECT_EQ(winColor(0xFF000000u | index), expected);
    }
    // The button face the scripts give by name draws as the palette's
    // buttons, not as the plain value RGB(15, 0, 0).
    const QColor face = p.color(QPalette::Active, QPalette::Button);
    EXPECT_EQ(winColor(wincolor::clBtnFace), face);
    // Another palette, other colours.
    p.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    QApplication::setPalette(p);
    EXPECT_EQ(winColor(wincolor::clBtnFace), QColor(1, 2, 3));
    // An index the system does not have is black.
    EXPECT_EQ(winColor(0x8000001F), QColor(0, 0, 0));
    EXPECT_EQ(winColor(0x800000FE), QColor(0, 0, 0));
}

// The colour names of procedures and scripts ("cl" left off), in any case,
// give Windows colour values: plain colours and system colours.
TEST_F(WinColor, ColourNamesGiveWindowsValues)
{
    struct Case {
        const char *name;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {"Red", 0x0000FF},          {"blue", 0xFF0000},      {"MoneyGreen", 0xC0DCC0},
        {"BtnFace", 0x8000000F},    {"btnface", 0x8000000F}, {"WINDOWTEXT", 0x80000008},
        {"ScrollBar", 0x80000000},  {"MenuBar", 0x8000001E}, {"InfoBk", 0x80000018},
        {"clRed", std::nullopt}, // the "cl" is not part of the name
        {"Purplish", std::nullopt}, {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::colourByName(c.name), c.value);
    }
    // Every system colour name draws as its role.
    EXPECT_EQ(winColor(*base::colourByName("BtnFace")),
              QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(winColor(*base::colourByName("Window")),
              QApplication::palette().color(QPalette::Base));
}

} // namespace
