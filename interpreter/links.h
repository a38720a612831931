#pragma once
// The interpreter's links to other programs: private messages to the host's
// main window and the broadcast of SendMessage.
#include <cstdint>
#include <string>

#include "interpreter/host.h"

namespace kordel {

// Private messages of the host's main window.
inline constexpr uint32_t QM_SET_BGCOLOR = 0xF005;
inline constexpr uint32_t QM_SET_XMIN = 0xF007;
inline constexpr uint32_t QM_SET_XMAX = 0xF008;
inline constexpr uint32_t QM_SHOW_TOOLBAR = 0xF037;
inline constexpr uint32_t QM_SHOW_MINMAX = 0xF03A;
inline constexpr uint32_t QM_SET_MAIN_BOUNDS = 0xF03B;
inline constexpr uint32_t QM_SHOW_PELKARO_SETUP = 0xF03C;
inline constexpr uint32_t QM_SET_YMAX = 0xF03F;
inline constexpr uint32_t QM_SET_YMIN = 0xF040;
inline constexpr uint32_t QM_SHOW_REALTIME = 0xF041;
inline constexpr uint32_t QM_EVENTBUILDER_SPECTRUM = 0xF044;

// How long a synchronous message to another window may take.
inline constexpr int kSendTimeoutMs = 10000;

// Waits ms milliseconds on the monotonic clock while the calling thread's
// bus messages are handled (so a fake clock in the tests moves it on).
void waitProcessingMessages(int ms);

} // namespace kordel
