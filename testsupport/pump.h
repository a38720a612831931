#pragma once
// Lets a test's Qt event loop and message-bus targets work while it waits.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include "platform/bus.h"

namespace quma::test {

// Processes events and bus messages until cond holds or limitMs passed;
// false on the time-out.
template <typename F>
bool pumpUntil(F cond, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        platform::bus().processMessages(0);
    }
    return true;
}

} // namespace quma::test
