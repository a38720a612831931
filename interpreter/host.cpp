// Private messages to the host's main window over the message bus.
#include "interpreter/host.h"

#include <atomic>

#include "platform/bus.h"

namespace kordel {
namespace {

std::atomic<int64_t> g_host{0};

// Long enough for a window that is busy drawing; the line then goes on.
constexpr int kSendTimeoutMs = 5000;

} // namespace

void setHostWindow(int64_t target) { g_host = target; }

int64_t hostWindow() { return g_host; }

bool sendHostMessage(uint32_t msg, int64_t wParam, int64_t lParam, const std::string &text)
{
    platform::Bus &bus = platform::bus();
    platform::TargetId target = g_host;
    if (target == 0 || !bus.isTarget(target))
        target = bus.findWindow(kMainWindowClass, "");
    if (target == 0)
        return false;
    platform::Message m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.text = text;
    return bus.sendMessage(target, m, kSendTimeoutMs).has_value();
}

} // namespace kordel
