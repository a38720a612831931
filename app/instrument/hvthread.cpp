#include "app/instrument/hvthread.h"

#include "app/instrument/hvramp.h"
#include "platform/clock.h"

#include <QtCore/QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace instrument {

THVThread::THVThread(int port, int current, int endValue, int periodMs,
                     std::function<bool(int, int, bool)> step, QObject *receiver)
    : period(periodMs), end(endValue), port(port), current(current), applyStep(std::move(step))
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
        notifier = std::make_unique<QSocketNotifier>(wakeRead, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, receiver, [this] { serve(); });
    }
}

THVThread::~THVThread()
{
    {
        const std::lock_guard<std::mutex> hold(slot);
        closing = true;
    }
    answered.notify_all();
    requestInterruption();
    wait();
    // The thread's last wake-up was written under the lock: taking it once
    // more orders the end of the thread before the pipe is closed.
    { const std::lock_guard<std::mutex> hold(slot); }
    notifier.reset();
    for (const int fd : {wakeRead, wakeWrite})
        if (fd >= 0)
            ::close(fd);
}

void THVThread::wake()
{
    const char byte = 1;
    // A full pipe already holds a wake-up.
    if (wakeWrite >= 0)
        (void)!::write(wakeWrite, &byte, 1);
}

void THVThread::serve()
{
    char drain[64];
    while (::read(wakeRead, drain, sizeof drain) > 0) {
    }
    int value = 0;
    bool first = false, step = false, tell = false;
    {
        const std::lock_guard<std::mutex> hold(slot);
        if (pending) {
            step = true;
            value = pendingValue;
            first = pendingFirst;
        }
    }
    if (step) {
        const bool goOn = applyStep(port, value, first);
        {
            const std::lock_guard<std::mutex> hold(slot);
            answer = goOn;
            pending = false;
        }
        answered.notify_all();
    }
    {
        const std::lock_guard<std::mutex> hold(slot);
        if (done && !told && !pending)
            tell = told = true;
    }
    if (tell)
        emit rampEnded();
}

void THVThread::run()
{
    HvRamp ramp(current, end);
    aborted = false;
    bool first = true;
    // Without its pipe the thread could not reach the main thread: no step.
    while (wakeWrite >= 0 && !isInterruptionRequested() && ramp.running() && !aborted) {
        platform::clock().sleepMs(period);
        if (isInterruptionRequested())
            break;
        const int value = ramp.next();
        current = value;
        std::unique_lock<std::mutex> hold(slot);
        if (closing)
            break;
        pending = true;
        pendingValue = value;
        pendingFirst = first;
        hold.unlock();
        wake();
        // Every device call and display change runs on the main thread.
        hold.lock();
        answered.wait(hold, [this] { return !pending || closing; });
        if (closing)
            break;
        first = false;
        if (!answer)
            aborted = true;
    }
    const std::lock_guard<std::mutex> hold(slot);
    done = true;
    wake();
}

} // namespace instrument
