// The colour speed button.
#include "ui/colorbutton.h"

#include "ui/gdi.h"
#include "ui/wincolor.h"

#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

namespace ui {

ColorSpeedButton::ColorSpeedButton(QWidget *parent)
    : QWidget(parent), background(winColor(wincolor::clBtnFace))
{
    setGeometry(0, 0, 25, 25);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(false);
}

ColorSpeedButton::~ColorSpeedButton() = default;

void ColorSpeedButton::setAllowAllUp(bool on)
{
    if (allUp == on)
        return;
    allUp = on;
    notifyGroup();
}

void ColorSpeedButton::setGroupIndex(int g)
{
    if (group == g)
        return;
    group = g;
    notifyGroup();
}

void ColorSpeedButton::setDown(bool on)
{
    if (group == 0)
        on = false;
    if (on == down)
        return;
    if (down && !allUp)
        return;
    down = on;
    if (isEnabled())
        drawState = on ? State::Exclusive : State::Up;
    update();
    if (on)
        notifyGroup();
}

// Tells the other buttons of this button's group: those that are down go up,
// and all take this button's allowAllUp.
void ColorSpeedButton::notifyGroup()
{
    if (group <= 0 || !parentWidget())
        return;
    const auto siblings =
        parentWidget()->findChildren<ColorSpeedButton *>(Qt::FindDirectChildrenOnly);
    for (ColorSpeedButton *b : siblings)
        if (b != this && b->group == group)
            b->releasedByGroup(allUp);
}

void ColorSpeedButton::releasedByGroup(bool allowAllUpOfGroup)
{
    if (down) {
        down = false;
        if (isEnabled())
            drawState = State::Up;
        update();
    }
    allUp = allowAllUpOfGroup;
}

void ColorSpeedButton::setCaption(const QString &c)
{
    if (text == c)
        return;
    text = c;
    updateShortcut();
    update();
}

void ColorSpeedButton::setBgColor(const QColor &c)
{
    if (background == c)
        return;
    background = c;
    update();
}

void ColorSpeedButton::setFlat(bool on)
{
    if (flat == on)
        return;
    flat = on;
    update();
}

void ColorSpeedButton::setButtonStyle(ButtonStyle s)
{
    if (style == s)
        return;
    style = s;
    update();
}

void ColorSpeedButton::setTransparent(bool on)
{
    if (transparent == on)
        return;
    transparent = on;
    setAttribute(Qt::WA_OpaquePaintEvent, !on);
    update();
}

void ColorSpeedButton::updateShortcut()
{
    if (shortcutId)
        releaseShortcut(shortcutId);
    shortcutId = 0;
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty())
        shortcutId = grabShortcut(key);
}

QPoint ColorSpeedButton::menuPoint() const
{
    if (menuPos == MenuPosition::Bottom)
        return QPoint(-1, height());
    return QPoint(width(), -1);
}

void ColorSpeedButton::click()
{
    if (result != 0)
        if (auto *dialog = qobject_cast<QDialog *>(window()))
            dialog->done(result);
    emit clicked();
}

namespace {

// A one-pixel 3-D frame: top and left in one colour, bottom and right in the
// other; the rectangle shrinks by one on every side.
void frame3d(QPainter &p, QRect &r, const QColor &topLeft, const QColor &bottomRight)
{
    if (r.width() < 1 || r.height() < 1)
        return;
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    r.adjust(1, 1, -1, -1);
}

} // namespace

void ColorSpeedButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor face = winColor(wincolor::clBtnFace);
    const QColor light = winColor(wincolor::clBtnHighlight);
    const QColor shadow = winColor(wincolor::clBtnShadow);
    const QColor frame = winColor(wincolor::clWindowFrame);
    const int w = width(), h = height();

    if (!transparent) {
        p.fillRect(rect(), face);
        gdi::fill(p, 2, 2, w - 4, h - 4, background);
    }

    const bool pressed = drawState == State::Down || drawState == State::Exclusive;
    const bool flatIdle = flat && !inside;
    const bool newStyle = style != ButtonStyle::Win31;
    QRect r = rect();
    if (!(flatIdle && drawState != State::Exclusive)) {
        if (newStyle && !flat) {
            if (pressed) {
                frame3d(p, r, frame, light);
                frame3d(p, r, shadow, face);
            } else {
                frame3d(p, r, light, frame);
                frame3d(p, r, face, shadow);
            }
        } else if (newStyle) {
            if (pressed)
                frame3d(p, r, frame, light);
            else
                frame3d(p, r, light, shadow);
        } else if (!flat) {
            frame3d(p, r, frame, frame);
            if (pressed) {
                p.fillRect(QRect(r.left(), r.top(), r.width(), 1), shadow);
                p.fillRect(QRect(r.left(), r.top(), 1, r.height()), shadow);
            } else {
                frame3d(p, r, light, shadow);
            }
        } else {
            if (pressed)
                frame3d(p, r, frame, light);
            else
                frame3d(p, r, light, frame);
        }
    }

    if (text.isEmpty())
        return;
    const QString shown = text.left(255);
    const QFontMetrics fm(font());
    const int tw = fm.horizontalAdvance(QString(shown).remove(QLatin1Char('&')));
    const int th = fm.height();
    QRect tr =
        gdi::rect(w / 2 - tw / 2 - 1, h / 2 - th / 2 - 1, w / 2 + tw / 2 + 1, h / 2 + th / 2 + 1);
    if (pressed)
        tr.translate(1, 1);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextDontClip;
    p.setFont(font());
    if (!isEnabled()) {
        p.setPen(light);
        p.drawText(tr.translated(1, 1), flags, shown);
        p.setPen(shadow);
        p.drawText(tr, flags, shown);
    } else {
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(tr, flags, shown);
    }
}

void ColorSpeedButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    inside = true;
    if (!down) {
        drawState = State::Down;
        update();
    }
    dragging = true;
    if (menu) {
        // The menu opens and the button behaves as if released, without a
        // click.
        menu->popup(mapToGlobal(menuPoint()));
        dragging = false;
        drawState = down ? State::Exclusive : State::Up;
        update();
    }
}

void ColorSpeedButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    const bool over = rect().contains(event->position().toPoint());
    State next;
    if (over)
        next = down ? State::Exclusive : State::Down;
    else
        next = down ? State::Exclusive : State::Up;
    if (next != drawState) {
        drawState = next;
        update();
    }
}

void ColorSpeedButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragging = false;
    const bool over = rect().contains(event->position().toPoint());
    if (group == 0) {
        drawState = State::Up;
        inside = false;
        update();
    } else if (over) {
        setDown(!down);
        drawState = down ? State::Exclusive : State::Up;
        update();
    } else {
        if (down)
            drawState = State::Exclusive;
        update();
    }
    QPointer<ColorSpeedButton> alive(this);
    if (over)
        click();
    if (alive)
        inside = rect().contains(mapFromGlobal(QCursor::pos())) && underMouse();
}

void ColorSpeedButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled() && down) {
        emit doubleClicked();
        return;
    }
    // A double click on a button that is not down counts as a press.
    mousePressEvent(event);
}

void ColorSpeedButton::enterEvent(QEnterEvent *event)
{
    if (!inside && isEnabled()) {
        inside = true;
        if (flat)
            update();
        emit mouseEntered();
    }
    QWidget::enterEvent(event);
}

void ColorSpeedButton::leaveEvent(QEvent *event)
{
    if (inside && isEnabled() && !dragging) {
        inside = false;
        if (flat)
            update();
        emit mouseLeft();
    }
    QWidget::leaveEvent(event);
}

void ColorSpeedButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            drawState = State::Disabled;
            dragging = false;
        } else {
            drawState = down && group != 0 ? State::Exclusive : State::Up;
        }
        update();
    } else if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        update();
    }
    QWidget::changeEvent(event);
}

bool ColorSpeedButton::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut) {
        auto *se = static_cast<QShortcutEvent *>(event);
        if (se->shortcutId() == shortcutId && isEnabled()) {
            click();
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace ui
