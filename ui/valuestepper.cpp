// Damped value moves on the main thread.
#include "ui/valuestepper.h"

#include <QPointer>
#include <cmath>

namespace ui {

ValueStepper::ValueStepper(QObject *parent) : QObject(parent)
{
    connect(&timer, &QTimer::timeout, this, &ValueStepper::step);
}

void ValueStepper::start(int delayMs, double goal, double current, double stepSize)
{
    target = goal;
    now = current;
    increment = stepSize;
    running = true;
    timer.start(delayMs < 1 ? 1 : delayMs);
}

void ValueStepper::retarget(double goal, double stepSize)
{
    target = goal;
    increment = stepSize;
}

void ValueStepper::stop()
{
    if (running)
        finish();
}

void ValueStepper::step()
{
    if (!running)
        return;
    if (now == target) {
        finish();
        return;
    }
    double next = now + increment;
    // Limited to the goal; a step of zero or of the wrong sign ends at the
    // goal at once, so every move ends.
    if (increment > 0)
        next = next < target ? next : target;
    else if (increment < 0)
        next = next > target ? next : target;
    else
        next = target;
    if ((increment > 0 && now > target) || (increment < 0 && now < target))
        next = target;
    // A sum of steps that falls short of the goal by rounding alone counts as
    // there, so that a move of n steps takes n steps.
    if (std::fabs(target - next) <= std::fabs(increment) * 1e-9)
        next = target;
    now = next;
    // The control may be destroyed by what its step sets off (an alarm
    // handler closing its window): then this stepper is gone too.
    QPointer<ValueStepper> alive(this);
    if (onStep)
        onStep(now);
    if (alive && running && now == target)
        finish();
}

void ValueStepper::finish()
{
    running = false;
    timer.stop();
    if (onFinished)
        onFinished();
}

} // namespace ui
