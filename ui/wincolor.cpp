// Windows colour values to QColor: plain BGR values, and the system colours
// on the roles of the application's palette.
#include "ui/wincolor.h"

#include <QGuiApplication>
#include <QPalette>
#include <array>

namespace ui {

namespace {

struct Role {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

constexpr QPalette::ColorGroup kActive = QPalette::Active;
constexpr QPalette::ColorGroup kInactive = QPalette::Inactive;
constexpr QPalette::ColorGroup kDisabled = QPalette::Disabled;

// The palette role of each system colour, indexed by its number.
constexpr std::array<Role, kSystemColours> kRoles = {{
    {kActive, QPalette::Button},            // 0 scroll bar
    {kActive, QPalette::Dark},              // 1 desktop background
    {kActive, QPalette::Highlight},         // 2 active caption
    {kInactive, QPalette::Mid},             // 3 inactive caption
    {kActive, QPalette::Window},            // 4 menu
    {kActive, QPalette::Base},              // 5 window
    {kActive, QPalette::Shadow},            // 6 window frame
    {kActive, QPalette::WindowText},        // 7 menu text
    {kActive, QPalette::Text},              // 8 window text
    {kActive, QPalette::HighlightedText},   // 9 caption text
    {kActive, QPalette::Window},            // 10 active border
    {kInactive, QPalette::Window},          // 11 inactive border
    {kActive, QPalette::Dark},              // 12 application workspace
    {kActive, QPalette::Highlight},         // 13 highlight
    {kActive, QPalette::HighlightedText},   // 14 highlight text
    {kActive, QPalette::Button},            // 15 button face
    {kActive, QPalette::Dark},              // 16 button shadow
    {kDisabled, QPalette::Text},            // 17 grey text
    {kActive, QPalette::ButtonText},        // 18 button text
    {kInactive, QPalette::HighlightedText}, // 19 inactive caption text
    {kActive, QPalette::Light},             // 20 button highlight
    {kActive, QPalette::Shadow},            // 21 3-D dark shadow
    {kActive, QPalette::Midlight},          // 22 3-D light
    {kActive, QPalette::ToolTipText},       // 23 info text
    {kActive, QPalette::ToolTipBase},       // 24 info background
    {kActive, QPalette::Button},            // 25 (no colour of its own)
    {kActive, QPalette::Link},              // 26 hot light
    {kActive, QPalette::Highlight},         // 27 gradient active caption
    {kInactive, QPalette::Mid},             // 28 gradient inactive caption
    {kActive, QPalette::Highlight},         // 29 menu highlight
    {kActive, QPalette::Window},            // 30 menu bar
}};

} // namespace

QColor winColor(uint32_t value)
{
    if (!isSystemColour(value))
        return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    const uint32_t index = value & 0xFFFFFF;
    if (index >= kRoles.size())
        return QColor(0, 0, 0);
    const Role r = kRoles[index];
    // Without an application the palette is Qt's default one.
    const QPalette palette = qGuiApp ? QGuiApplication::palette() : QPalette();
    // As the pixels it gives: eight bits a channel (a palette's derived
    // colours carry more).
    return QColor(palette.color(r.group, r.role).rgb());
}

uint32_t toWinColor(const QColor &color)
{
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}

} // namespace ui
