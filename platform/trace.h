#pragma once
// The debug-trace sender: the system's one trace channel.
//
// SendDebugMessage hands one line of text to an outside debug viewer: a
// target of the message bus whose title is exactly "Debug Window App". The
// viewer receives the registered message "DEBUG_MSG" with WParam 0, LParam 0
// and the trace in the message's text (in place of a global atom). The text
// is cut to 255 characters; an empty text (or a null pointer) is sent as
// " ". When several viewers run, the last one enumerated gets the trace.
//
// The exceptions the export guards catch (base/guard.h) arrive here as
// traces "Exception in <entry>: <text>".
//
// The call never blocks and never fails: it looks for a viewer on every
// call, posts the trace when one runs and does nothing otherwise. Traces
// from one thread arrive in the order they were sent.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

constexpr const char *kDebugViewerTitle = "Debug Window App";
constexpr const char *kDebugMessageName = "DEBUG_MSG";
constexpr std::size_t kDebugTextMax = 255;

void SendDebugMessage(std::string_view text);
void SendDebugMessage(const char *text);

// The number of the registered message "DEBUG_MSG" (registered once).
uint32_t debugMessageNumber();

} // namespace platform
