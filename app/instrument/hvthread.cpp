#include "app/instrument/hvthread.h"

#include <QtCore/QMetaObject>

#include "platform/clock.h"

namespace instrument {

int rampNext(int current, int end, int step)
{
    const int next = current + step;
    return step > 0 ? std::min(next, end) : std::max(next, end);
}

THVThread::THVThread(int port, int current, int endValue, int periodMs,
                     std::function<bool(int, int, bool)> step, QObject *receiver)
    : period(periodMs), end(endValue), port(port), current(current), applyStep(std::move(step)),
      receiver(receiver)
{
}

THVThread::~THVThread()
{
    wait();
    (void)ended.load(std::memory_order_acquire);
}

void THVThread::run()
{
    if (current > end)
        stepSize = -stepSize;
    aborted = false;
    firstStep = true;
    while (!isInterruptionRequested() && current != end && !aborted) {
        platform::clock().sleepMs(period);
        if (isInterruptionRequested())
            break;
        const int value = rampNext(current, end, stepSize);
        current = value;
        // Set on the main thread. The blocking call synchronises inside Qt,
        // out of the thread checker's sight; the atomic carries the answer.
        std::atomic<bool> goOn{true};
        const bool first = firstStep;
        // Every device call and display change runs on the main thread.
        QMetaObject::invokeMethod(
            receiver, [&] { goOn = applyStep(port, value, first); }, Qt::BlockingQueuedConnection);
        firstStep = false;
        if (!goOn)
            aborted = true;
    }
    ended.store(true, std::memory_order_release);
}

} // namespace instrument
