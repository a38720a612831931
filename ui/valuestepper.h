#pragma once
// ValueStepper: moves a control's value towards a goal in equal steps, one
// step per delay (damping of RateMeter and Potentiometer).
//
// It runs on the main thread from a timer owned by the control, so a step
// never reaches a control that is being or has been destroyed: destroying
// the control destroys the stepper and its timer. Each step adds the signed
// step to the current value, limits it to the goal and hands it to the
// control; the move ends when the goal is reached or stop() is called.
#include <QObject>
#include <QTimer>
#include <functional>

namespace ui {

class ValueStepper : public QObject {
    Q_OBJECT
public:
    explicit ValueStepper(QObject *parent);

    // Called with each new current value.
    std::function<void(double)> onStep;
    // Called once when a move ends by reaching its goal or by stop().
    std::function<void()> onFinished;

    // Starts a move from current towards goal by step every delayMs.
    void start(int delayMs, double goal, double current, double step);
    // A new goal and step for the running move.
    void retarget(double goal, double step);
    void stop();

    bool isRunning() const { return running; }
    double current() const { return now; }
    double goal() const { return target; }
    int delay() const { return timer.interval(); }

    // One step; the timer calls it every delay, tests call it directly.
    void step();

private:
    void finish();

    QTimer timer;
    bool running = false;
    double target = 0;
    double increment = 0;
    double now = 0;
};

} // namespace ui
