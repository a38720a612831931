#include "ui/screenplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace ui {

namespace {

int clampAxis(int wanted, int extent, int first, int length)
{
    const int last = first + length - extent; // the largest start that still fits
    return last < first ? first : std::clamp(wanted, first, last);
}

// The available area of the screen holding the point, or of the screen whose
// area lies nearest to it.
QRect availableAreaAt(QPoint point, const QWidget *widget)
{
    QRect best;
    long long bestDistance = LLONG_MAX;
    for (const QScreen *s : QGuiApplication::screens()) {
        const QRect area = s->availableGeometry();
        const long long dx = point.x() < area.left()    ? area.left() - point.x()
                             : point.x() > area.right() ? point.x() - area.right()
                                                        : 0;
        const long long dy = point.y() < area.top()      ? area.top() - point.y()
                             : point.y() > area.bottom() ? point.y() - area.bottom()
                                                         : 0;
        const long long distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = area;
        }
    }
    if (best.isEmpty() && widget && widget->screen())
        best = widget->screen()->availableGeometry();
    return best;
}

} // namespace

QPoint clampedPlace(QPoint wanted, QSize frame, const QRect &available)
{
    if (available.isEmpty())
        return wanted;
    // Room to grab the title bar: its top edge on the screen and a piece of
    // it, kGrip pixels wide and high, inside the area.
    constexpr int kGrip = 40;
    const bool reachable = wanted.y() >= available.top() &&
                           wanted.y() <= available.bottom() - kGrip &&
                           wanted.x() <= available.right() - kGrip &&
                           wanted.x() + frame.width() >= available.left() + kGrip;
    if (reachable)
        return wanted;
    return {clampAxis(wanted.x(), frame.width(), available.left(), available.width()),
            clampAxis(wanted.y(), frame.height(), available.top(), available.height())};
}

void moveOnScreen(QWidget *widget, QPoint wanted)
{
    if (!widget)
        return;
    // Before the first show the frame is not known yet: the widget's own size
    // (or the size its layout asks for) stands in for it.
    QSize frame = widget->isVisible() ? widget->frameGeometry().size() : widget->size();
    if (!widget->isVisible() && !widget->testAttribute(Qt::WA_Resized))
        frame = frame.expandedTo(widget->sizeHint());
    widget->move(clampedPlace(wanted, frame, availableAreaAt(wanted, widget)));
}

void centreOnScreen(QWidget *widget)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!widget || !screen)
        return;
    QRect r(QPoint(0, 0), widget->size());
    r.moveCenter(screen->availableGeometry().center());
    moveOnScreen(widget, r.topLeft());
}

} // namespace ui
