#pragma once
// The high-voltage ramp of the hardware setup: a thread that brings the HV
// of a port to a new value in steps of 5 V, one step per period. The thread
// only sleeps and counts; each step is applied on the main thread through
// the dialog's step function, which the thread waits for.
#include <QtCore/QThread>

#include <atomic>
#include <functional>

namespace instrument {

class THVThread : public QThread {
    Q_OBJECT
public:
    // step(port, value) writes one step on the main thread and returns false
    // when the ramp must end (the first read-back was 0).
    THVThread(int port, int current, int endValue, int periodMs,
              std::function<bool(int port, int value, bool firstStep)> step, QObject *receiver);
    // Waits for the ramp to end.
    ~THVThread() override;

    // Set by the dialog: the ramp ends after the step in progress.
    void abort() { aborted = true; }
    bool isAborted() const { return aborted; }
    int currentValue() const { return current; }
    int endValue() const { return end; }

protected:
    void run() override;

private:
    bool firstStep = true;
    int period;
    std::atomic<bool> aborted{false};
    int end;
    int stepSize = 5;
    int port;
    std::atomic<int> current;
    std::function<bool(int, int, bool)> applyStep;
    QObject *receiver;
    // Set last in run() and read by the destructor: the end of the thread
    // and the wait for it happen inside Qt, where the thread checker cannot
    // see them, so the hand-over of the object is made visible here.
    std::atomic<bool> ended{false};
};

// The value after one step from current towards end, never beyond end.
int rampNext(int current, int end, int step);

} // namespace instrument
