#include "app/shell/tickthread.h"

#include "platform/threadwake.h"
#include "platform/trace.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

namespace shell {

namespace {

// The tick threads alive, for wakeAll (never destroyed: the interpreter may
// call its handler from any thread until the process ends).
struct Registry {
    std::mutex mutex;
    std::vector<KordelTickThread *> threads;
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

} // namespace

KordelTickThread::KordelTickThread(QObject *context, std::function<void()> onTick,
                                   std::shared_ptr<std::atomic<int64_t>> counter, int intervalMs,
                                   std::function<bool()> idle, int idleIntervalMs)
    : shared(std::make_shared<Shared>())
{
    shared->context = context;
    shared->onTick = std::move(onTick);
    shared->idle = std::move(idle);
    shared->counter = std::move(counter);
    thread = std::thread([this, intervalMs, idleIntervalMs] { run(intervalMs, idleIntervalMs); });
    std::lock_guard lock(registry().mutex);
    registry().threads.push_back(this);
}

KordelTickThread::~KordelTickThread()
{
    {
        std::lock_guard lock(registry().mutex);
        auto &t = registry().threads;
        t.erase(std::remove(t.begin(), t.end(), this), t.end());
    }
    requestStop();
    if (thread.joinable())
        thread.join();
}

void KordelTickThread::setOnTick(std::function<void()> onTick)
{
    shared->onTick = std::move(onTick);
}

void KordelTickThread::requestStop()
{
    std::lock_guard lock(shared->mutex);
    shared->stop = true;
    shared->wake.notify_all();
}

void KordelTickThread::wake()
{
    std::lock_guard lock(shared->mutex);
    ++shared->wakeCount;
    // At the full rate the next turn comes within one interval anyway, so
    // the tick timing stays as it is; a slowed-down thread turns at once.
    if (shared->idleTurns >= kIdleTurnsBeforeSlow) {
        shared->woken = true;
        shared->wake.notify_all();
    }
    shared->idleTurns = 0;
}

void KordelTickThread::wakeAll()
{
    std::lock_guard lock(registry().mutex);
    for (KordelTickThread *t : registry().threads)
        t->wake();
}

bool KordelTickThread::slowedDown() const
{
    std::lock_guard lock(shared->mutex);
    return shared->idleTurns >= kIdleTurnsBeforeSlow;
}

void KordelTickThread::run(int intervalMs, int idleIntervalMs)
{
    std::shared_ptr<Shared> s = shared;
    for (;;) {
        {
            std::unique_lock lock(s->mutex);
            const int ms = s->idleTurns >= kIdleTurnsBeforeSlow
                               ? std::max(intervalMs, idleIntervalMs)
                               : intervalMs;
            s->wake.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return s->stop || (s->woken && s->turnDone); });
            if (s->stop)
                return;
            // One turn at a time: while the main thread has not served the
            // last one, no further turn is queued.
            if (!s->turnDone)
                continue;
            s->turnDone = false;
            s->woken = false;
        }
        // The turn runs on the main thread; a turn that arrives after the
        // thread was stopped, or after its context went, does nothing.
        if (!platform::runOnMainThread([s] { turn(*s); })) {
            std::lock_guard lock(s->mutex);
            s->turnDone = true;
        }
    }
}

void KordelTickThread::turn(Shared &s)
{
    uint64_t wakesBefore = 0;
    {
        std::lock_guard lock(s.mutex);
        if (s.stop)
            return;
        wakesBefore = s.wakeCount;
    }
    if (s.context) {
        try {
            if (s.onTick)
                s.onTick();
        } catch (const std::exception &e) {
            platform::SendDebugMessage(std::string("Exception: ") + e.what());
        } catch (...) {
            platform::SendDebugMessage("Exception: tick");
        }
        s.counter->fetch_add(1);
    }
    // Without its context the thread has nothing to do: it slows down.
    bool idle = !s.context;
    try {
        idle = idle || (s.idle && s.idle());
    } catch (...) {
    }
    std::lock_guard lock(s.mutex);
    if (idle && s.wakeCount == wakesBefore)
        s.idleTurns = std::min(s.idleTurns + 1, kIdleTurnsBeforeSlow);
    else
        s.idleTurns = 0;
    s.turnDone = true;
    if (s.woken)
        s.wake.notify_all();
}

} // namespace shell
