#pragma once
// Colours given as Windows colour values, converted in this one place.
//
// A Windows colour value is either a plain colour 0x00BBGGRR (red in the
// lowest byte) or a system colour: the high byte 0x80 or 0xFF and the
// index of the system colour (COLOR_BTNFACE = 15, ...) in the low bytes.
// A system colour is the colour of its role in the application's palette
// (button face: the palette's button colour), so that a value a procedure,
// a script or a setting gives draws as the rest of the program does.
#include <QColor>
#include <cstdint>

namespace ui {

// The system colours that the controls use, as Windows colour values.
namespace wincolor {
constexpr uint32_t clScrollBar = 0x80000000;
constexpr uint32_t clWindow = 0x80000005;
constexpr uint32_t clWindowFrame = 0x80000006;
constexpr uint32_t clWindowText = 0x80000008;
constexpr uint32_t clHighlight = 0x8000000D;
constexpr uint32_t clHighlightText = 0x8000000E;
constexpr uint32_t clBtnFace = 0x8000000F;
constexpr uint32_t clBtnShadow = 0x80000010;
constexpr uint32_t clGrayText = 0x80000011;
constexpr uint32_t clBtnText = 0x80000012;
constexpr uint32_t clBtnHighlight = 0x80000014;
constexpr uint32_t cl3DDkShadow = 0x80000015;
constexpr uint32_t cl3DLight = 0x80000016;
constexpr uint32_t clInfoText = 0x80000017;
constexpr uint32_t clInfoBk = 0x80000018;
// Plain colours by their usual names.
constexpr uint32_t clBlack = 0x000000;
constexpr uint32_t clMaroon = 0x000080;
constexpr uint32_t clGreen = 0x008000;
constexpr uint32_t clGray = 0x808080;
constexpr uint32_t clSilver = 0xC0C0C0;
constexpr uint32_t clRed = 0x0000FF;
constexpr uint32_t clLime = 0x00FF00;
constexpr uint32_t clYellow = 0x00FFFF;
constexpr uint32_t clWhite = 0xFFFFFF;
} // namespace wincolor

// The number of system colours (indexes 0 to 30).
inline constexpr int kSystemColours = 31;

// Whether a Windows colour value is a system colour (high byte 0x80 or 0xFF).
constexpr bool isSystemColour(uint32_t value) { return value >> 24 == 0x80 || value >> 24 == 0xFF; }

// The colour of a Windows colour value: a plain BGR colour, or a system
// colour on its role of the application's palette. An unknown system colour
// index gives black. Every colour value the program takes from a procedure,
// a script, a setting or a file is drawn through this.
QColor winColor(uint32_t value);

// The Windows colour value (0x00BBGGRR) of a plain colour; alpha is dropped.
uint32_t toWinColor(const QColor &color);

} // namespace ui
