#include "platform/trace.h"

#include "base/guard.h"
#include "platform/bus.h"

namespace platform {

uint32_t debugMessageNumber()
{
    static const uint32_t number = bus().registerWindowMessage(kDebugMessageName);
    return number;
}

// Looks for the viewer on every call, so that a viewer started or closed
// while the system runs is picked up or dropped at the next trace. The trace
// is posted, not sent: a viewer that hangs must not stop the caller.
void SendDebugMessage(std::string_view text)
{
    try {
        TargetId viewer = 0;
        for (const auto &t : bus().enumTargets()) {
            if (t.title == kDebugViewerTitle)
                viewer = t.id; // the last one enumerated wins
        }
        if (!viewer)
            return;
        Message m;
        m.msg = debugMessageNumber();
        m.text = text.empty() ? std::string(" ") : std::string(text.substr(0, kDebugTextMax));
        bus().postMessage(viewer, m);
    } catch (...) {
        // A trace never fails its caller.
    }
}

void SendDebugMessage(const char *text) { SendDebugMessage(std::string_view(text ? text : " ")); }

} // namespace platform

namespace {

// Every library's export guard reports the exceptions it catches as traces:
// installed when this library is loaded, before any export can run.
void traceGuardedException(std::string_view line) { platform::SendDebugMessage(line); }
const bool guardReporterInstalled = (base::setGuardReporter(&traceGuardedException), true);

} // namespace
