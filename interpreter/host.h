#pragma once
// The host's main window as the interpreter reaches it: private messages go
// over the message bus to the target that the host gave CreateKordelMonitor,
// or, when there is none (or it has gone), to the main program's window
// found by its class name.
#include <cstdint>
#include <string>

namespace kordel {

inline constexpr const char *kMainWindowClass = "TQUMAWin";

void setHostWindow(int64_t target);
int64_t hostWindow();

// Sends a message and waits for the host to handle it; false when no host
// window answered (no error: a host that ignores a message changes nothing).
// `text` travels with the message (in place of a global atom).
bool sendHostMessage(uint32_t msg, int64_t wParam, int64_t lParam, const std::string &text = {});

} // namespace kordel
