#include "script/context.h"

#include <algorithm>

#include "platform/bus.h"
#include "platform/clock.h"

namespace script {

namespace {

thread_local ScriptContext *g_current = nullptr;

// How long a broadcast waits for each window.
constexpr int kBroadcastTimeoutMs = 5000;

std::recursive_mutex &coreMutex()
{
    static std::recursive_mutex m;
    return m;
}

} // namespace

ScriptContext::ScriptContext() : previous(g_current) { g_current = this; }

ScriptContext::~ScriptContext() { g_current = previous; }

ScriptContext *ScriptContext::current() { return g_current; }

void raiseError(const QString &description)
{
    if (ScriptContext *c = ScriptContext::current())
        c->raise(description);
}

bool stopRequested()
{
    ScriptContext *c = ScriptContext::current();
    if (!c)
        return false;
    if (!c->stop.load(std::memory_order_relaxed) && platform::clock().monotonicMs() >= c->deadline)
        c->halt();
    return c->stop.load(std::memory_order_relaxed);
}

std::unique_lock<std::recursive_mutex> lockCore()
{
    return std::unique_lock<std::recursive_mutex>(coreMutex());
}

void broadcast(uint32_t msg, int64_t wParam, int64_t lParam)
{
    platform::Message m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    platform::bus().broadcastSend(m, kBroadcastTimeoutMs);
}

void pause(int ms)
{
    platform::Clock &clock = platform::clock();
    const int64_t end = clock.monotonicMs() + ms;
    for (;;) {
        platform::bus().processMessages(0);
        const int64_t left = end - clock.monotonicMs();
        if (left <= 0 || stopRequested())
            return;
        clock.sleepMs(int(std::min<int64_t>(left, 100)));
    }
}

} // namespace script
