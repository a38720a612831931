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
        bool goOn = true;
        const bool first = firstStep;
        // Every device call and display change runs on the main thread.
        QMetaObject::invokeMethod(
            receiver, [&] { goOn = applyStep(port, value, first); }, Qt::BlockingQueuedConnection);
        firstStep = false;
        if (!goOn)
            aborted = true;
    }
}

} // namespace instrument
