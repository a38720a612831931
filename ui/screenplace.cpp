#include "ui/screenplace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <utility>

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

// Puts a window's frame where it was wanted once the window system has
// framed it. A window system that places a new window by its client area
// (the frame is not known before the first show) leaves the frame a title
// bar higher than asked, which a stored place then repeats on every reopen;
// so after the show the frame is checked until its margins are known (at
// most about a second), and moved to the wanted place once.
class FramePlacer : public QObject {
public:
    // fitWhole: the place was moved onto the screen to hold the whole
    // window (the kept place was out of reach), so the whole frame stays on
    // the screen also when the window turns out larger at its show than
    // estimated before.
    FramePlacer(QWidget *widget, QPoint wanted, bool fitWhole)
        : QObject(widget), widget(widget), wanted(wanted), fitWhole(fitWhole)
    {
        // Moved while it is being shown (its show event): checked at once.
        if (widget->isVisible())
            startChecking();
        else
            widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget && event->type() == QEvent::Show && !event->spontaneous())
            startChecking();
        return false;
    }

private:
    void startChecking()
    {
        if (checking)
            return;
        checking = true;
        shownFrame = widget->frameGeometry().size();
        QTimer::singleShot(0, this, [this] { check(); });
    }

    void check()
    {
        constexpr int kChecks = 40, kIntervalMs = 25;
        if (!widget || !widget->isVisible()) {
            deleteLater();
            return;
        }
        const bool framed = widget->frameGeometry() != widget->geometry();
        if (framed || ++checks >= kChecks) {
            // The window may have grown meanwhile (a dialog laying out its
            // pages): a place chosen wholly on the screen stays so.
            const QRect frame = widget->frameGeometry();
            const QRect area = availableAreaAt(wanted, widget);
            QPoint place = wanted;
            if ((fitWhole || area.contains(QRect(wanted, shownFrame))) &&
                frame.width() <= area.width() && frame.height() <= area.height())
                place = {clampAxis(wanted.x(), frame.width(), area.left(), area.width()),
                         clampAxis(wanted.y(), frame.height(), area.top(), area.height())};
            if (frame.topLeft() != place)
                widget->move(place);
            widget->removeEventFilter(this);
            deleteLater();
            return;
        }
        QTimer::singleShot(kIntervalMs, this, [this] { check(); });
    }

    QPointer<QWidget> widget;
    QPoint wanted;
    QSize shownFrame; // the frame's size at the show
    bool fitWhole = false;
    bool checking = false;
    int checks = 0;
};

// Keeps a shown window on the screen when it grows: a dialog that lays out
// the pages of its device anew after its show becomes taller or wider, and
// would then reach past the screen's edge with its buttons, or be pushed up
// by a window system that keeps a grown window inside the screen, its title
// bar above the screen. A window that stood wholly on the screen and grew
// past its edge is moved just as far as its whole frame needs to lie inside
// the available area again, where it fits; any other keeps its title bar
// within reach. Only growth is answered; where the operator drags the
// window, also partly off the screen, stays the operator's choice.
class ScreenKeeper : public QObject {
public:
    ScreenKeeper(QWidget *widget, bool whole) : QObject(widget), widget(widget), alwaysWhole(whole)
    {
        widget->installEventFilter(this);
    }
    void keepWhole(bool whole) { alwaysWhole = alwaysWhole || whole; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget && event->type() == QEvent::Resize && widget->isVisible()) {
            const auto *resize = static_cast<QResizeEvent *>(event);
            const QSize old = resize->oldSize();
            if (old.isValid() && (resize->size().width() > old.width() ||
                                  resize->size().height() > old.height())) {
                // The frame as it stood before: wholly on the screen?
                const QRect frame = widget->frameGeometry();
                const QRect before(frame.topLeft(), old + (frame.size() - widget->size()));
                grew = grew || availableAreaAt(before.center(), widget).contains(before);
            }
            if (!pending) {
                // Checked once the window system has answered the new size.
                pending = true;
                QTimer::singleShot(0, this, [this] { keep(); });
            }
        }
        return false;
    }

private:
    void keep()
    {
        pending = false;
        const bool whole = std::exchange(grew, false) || alwaysWhole;
        if (!widget || !widget->isVisible())
            return;
        const QRect frame = widget->frameGeometry();
        const QRect area = availableAreaAt(frame.center(), widget);
        QPoint place = clampedPlace(frame.topLeft(), frame.size(), area);
        if (whole && !area.isEmpty() && frame.width() <= area.width() &&
            frame.height() <= area.height())
            place = {clampAxis(place.x(), frame.width(), area.left(), area.width()),
                     clampAxis(place.y(), frame.height(), area.top(), area.height())};
        if (place != frame.topLeft())
            widget->move(place);
    }

    QPointer<QWidget> widget;
    bool pending = false;
    bool grew = false;
    bool alwaysWhole = false;
};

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

void moveOnScreen(QWidget *widget, QPoint wanted, Keep keep)
{
    if (!widget)
        return;
    const bool whole = keep == Keep::WholeFrame;
    // Before the first show the frame is not known yet: the widget's own size
    // (or the size its layout asks for) stands in for it.
    QSize frame = widget->isVisible() ? widget->frameGeometry().size() : widget->size();
    if (!widget->isVisible() && !widget->testAttribute(Qt::WA_Resized))
        frame = frame.expandedTo(widget->sizeHint());
    const QRect area = availableAreaAt(wanted, widget);
    QPoint place = clampedPlace(wanted, frame, area);
    if (whole && !area.isEmpty())
        place = {clampAxis(place.x(), frame.width(), area.left(), area.width()),
                 clampAxis(place.y(), frame.height(), area.top(), area.height())};
    widget->move(place);
    ScreenKeeper *keeper = nullptr;
    const QObjectList children = widget->children(); // a copy: placers go meanwhile
    for (QObject *c : children) {
        if (auto *placer = dynamic_cast<FramePlacer *>(c))
            delete placer;
        else if (auto *k = dynamic_cast<ScreenKeeper *>(c))
            keeper = k;
    }
    new FramePlacer(widget, place, whole || place != wanted);
    if (keeper)
        keeper->keepWhole(whole);
    else
        new ScreenKeeper(widget, whole);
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
