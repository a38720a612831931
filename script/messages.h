#pragma once
// The window messages that the object model broadcasts to the main program
// and its spectrum windows (numbers of the suite's private protocol).
#include <cstdint>

namespace script {

inline constexpr uint32_t QM_SCROLLBAR_ON = 0xF003;
inline constexpr uint32_t QM_SCROLLBAR_OFF = 0xF004;
inline constexpr uint32_t QM_SET_BGCOLOR = 0xF005;
inline constexpr uint32_t QM_SCREEN_STATE = 0xF006;
inline constexpr uint32_t QM_SET_XMIN = 0xF007;
inline constexpr uint32_t QM_SET_XMAX = 0xF008;
inline constexpr uint32_t QM_AUTOSCALE = 0xF009;
inline constexpr uint32_t QM_CLOSE_APPLICATION = 0xF024;
inline constexpr uint32_t QM_XLABEL_CHANNEL = 0xF026;
inline constexpr uint32_t QM_XLABEL_ENERGY = 0xF027;
inline constexpr uint32_t QM_SHOW_TOOLBAR = 0xF037; // wParam: the bar, 0 .. kToolBars - 1
inline constexpr int kToolBars = 8;                 // the main program's tool bars
inline constexpr uint32_t QM_SHOW_MINMAX = 0xF03A;

} // namespace script
