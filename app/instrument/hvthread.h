#pragma once
// The high-voltage ramp of the hardware setup: a thread that brings the HV
// of a port to a new value in steps of 5 V (HvRamp), one step per period.
// The thread only sleeps and counts; each step is applied on the thread of
// the receiver (the main thread) by the dialog's step function, which the
// thread waits for.
//
// The hand-over is a request slot under a standard mutex: the thread puts
// the step there and wakes the main thread through a pipe that the
// receiver's event loop watches; the main thread applies the step and
// answers under the same mutex. No Qt event queue carries the ramp's data,
// so the thread checker sees every hand-over.
#include <QtCore/QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace instrument {

class THVThread : public QThread {
    Q_OBJECT
public:
    // step(port, value, firstStep) writes one step on the receiver's thread
    // and returns false when the ramp must end (the first read-back was 0).
    THVThread(int port, int current, int endValue, int periodMs,
              std::function<bool(int port, int value, bool firstStep)> step, QObject *receiver);
    // Ends the ramp without a further step and waits for the thread.
    ~THVThread() override;

    // Set by the dialog: the ramp ends after the step in progress.
    void abort() { aborted = true; }
    bool isAborted() const { return aborted; }
    int currentValue() const { return current; }
    int endValue() const { return end; }

signals:
    // On the receiver's thread, once, after the last step was applied.
    void rampEnded();

protected:
    void run() override;

private:
    // The receiver's thread: applies a waiting step, tells the end.
    void serve();
    void wake();

    const int period;
    const int end;
    const int port;
    std::atomic<bool> aborted{false};
    std::atomic<int> current;
    std::function<bool(int, int, bool)> applyStep;

    // The request slot, under the mutex.
    std::mutex slot;
    std::condition_variable answered;
    bool pending = false; // a step waits for the main thread
    int pendingValue = 0;
    bool pendingFirst = false;
    bool answer = true;
    bool done = false;    // the thread wrote its last step
    bool told = false;    // rampEnded was emitted
    bool closing = false; // the object goes: no step is waited for

    int wakeRead = -1, wakeWrite = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};

} // namespace instrument
