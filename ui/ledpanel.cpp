// The lamp control.
#include "ui/ledpanel.h"

#include "ui/blinktimer.h"
#include "ui/gdi.h"
#include "ui/wincolor.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

namespace ui {

LedPanel::LedPanel(QWidget *parent)
    : QWidget(parent), onColor(255, 0, 0), offColor(128, 0, 0), currentOn(onColor),
      currentOff(offColor), panelColor(winColor(wincolor::clBtnFace))
{
    resize(40, 40);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

LedPanel::~LedPanel() { BlinkTimer::removeClient(this); }

void LedPanel::setChecked(bool on)
{
    checked = on;
    currentOn = onColor;
    currentOff = offColor;
    applyChecked();
    update();
}

void LedPanel::setFlashing(bool on)
{
    if (flashing == on)
        return;
    flashing = on;
    if (!on) {
        currentOn = onColor;
        currentOff = offColor;
    }
    applyChecked();
    update();
}

// A checked, flashing lamp takes part in the shared blink; any other leaves it.
void LedPanel::applyChecked()
{
    if (checked && flashing)
        BlinkTimer::addClient(
            this, [](QObject *owner, int phase) { static_cast<LedPanel *>(owner)->blink(phase); });
    else
        BlinkTimer::removeClient(this);
}

void LedPanel::blink(int phase)
{
    currentOn = phase == 1 ? onColor : offColor;
    currentOff = phase == 1 ? offColor : onColor;
    update();
}

#define LED_SET(member, value)                                                                     \
    do {                                                                                           \
        if (member == (value))                                                                     \
            return;                                                                                \
        member = (value);                                                                          \
        update();                                                                                  \
    } while (0)

void LedPanel::setStyle(Style s) { LED_SET(lampStyle, s); }
void LedPanel::setSunken(bool on) { LED_SET(sunken, on); }
void LedPanel::setColor(const QColor &c) { LED_SET(panelColor, c); }
void LedPanel::setFrameWidth(int width) { LED_SET(frameW, std::max(0, width)); }
void LedPanel::setBevelWidth(int width) { LED_SET(bevelW, std::max(0, width)); }
void LedPanel::setBevelInner(Bevel b) { LED_SET(innerBevel, b); }
void LedPanel::setBevelOuter(Bevel b) { LED_SET(outerBevel, b); }

#undef LED_SET

void LedPanel::setColorOn(const QColor &c)
{
    if (onColor == c)
        return;
    onColor = c;
    currentOn = c;
    update();
}

void LedPanel::setColorOff(const QColor &c)
{
    if (offColor == c)
        return;
    offColor = c;
    currentOff = c;
    update();
}

QColor LedPanel::lampColor() const
{
    if (!isEnabled())
        return QColor(128, 128, 128);
    return checked ? currentOn : currentOff;
}

void LedPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

namespace {

// One bevel of the panel: light on the top and left when raised, shadow when
// lowered; returns the rectangle inside it.
QRect drawBevel(QPainter &p, QRect r, LedPanel::Bevel bevel, int width, const QColor &light,
                const QColor &shadow)
{
    if (bevel == LedPanel::Bevel::None)
        return r;
    const QColor &topLeft = bevel == LedPanel::Bevel::Raised ? light : shadow;
    const QColor &bottomRight = bevel == LedPanel::Bevel::Raised ? shadow : light;
    for (int i = 0; i < width && r.width() > 1 && r.height() > 1; ++i) {
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
    return r;
}

} // namespace

void LedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor light = winColor(wincolor::clBtnHighlight);
    const QColor shadow = winColor(wincolor::clBtnShadow);
    p.fillRect(rect(), panelColor);
    QRect r = drawBevel(p, rect(), outerBevel, bevelW, light, shadow);
    drawBevel(p, r, innerBevel, bevelW, light, shadow);

    const int inset = (innerBevel != Bevel::None ? bevelW : 0) +
                      (outerBevel != Bevel::None ? bevelW : 0) + frameW;
    const int L = inset, T = inset, R = width() - inset, B = height() - inset;
    if (R <= L || B <= T)
        return;
    const int midX = L + (R - L) / 2, midY = T + (B - T) / 2;
    const QColor lamp = lampColor();

    auto outline = [&](const QColor &c) {
        return QPen(c, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    };
    auto polyline = [&](std::initializer_list<QPoint> pts, const QColor &c) {
        p.setPen(outline(c));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygon(QVector<QPoint>(pts)));
    };
    auto triangle = [&](QPoint a, QPoint b, QPoint c) {
        p.setPen(outline(light));
        p.setBrush(lamp);
        p.drawPolygon(QPolygon({a, b, c}));
    };

    switch (lampStyle) {
    case Style::ArrowLeft:
        triangle({R, B}, {L, midY}, {R, T});
        if (sunken)
            polyline({{R, B}, {L, midY}, {R, T}}, shadow);
        else
            polyline({{R, B}, {R, T}}, shadow);
        break;
    case Style::ArrowRight:
        triangle({L, T}, {R, midY}, {L, B});
        if (sunken)
            polyline({{L, T}, {L, B}}, shadow);
        else
            polyline({{L, T}, {R, midY}, {L, B}}, shadow);
        break;
    case Style::ArrowUp:
        triangle({R, B}, {L, B}, {midX, T});
        if (sunken)
            polyline({{midX, T}, {L, B}}, shadow);
        else
            polyline({{midX, T}, {R, B}, {L, B}}, shadow);
        break;
    case Style::ArrowDown:
        triangle({L, T}, {midX, B}, {R, T});
        if (sunken)
            polyline({{midX, B}, {L, T}, {R, T}}, shadow);
        else
            polyline({{R, T}, {midX, B}}, shadow);
        break;
    case Style::Circle: {
        const QRect box = gdi::rect(L, T, R, B);
        p.setPen(outline(sunken ? shadow : light));
        p.setBrush(lamp);
        p.drawEllipse(box);
        p.setPen(outline(sunken ? light : shadow));
        p.setBrush(Qt::NoBrush);
        // Counter-clockwise from the lower-left to the upper-right corner.
        p.drawArc(box, 225 * 16, 180 * 16);
        break;
    }
    case Style::Rectangle:
        p.fillRect(gdi::rect(L, T, R, B), lamp);
        if (sunken) {
            polyline({{L, B}, {R, B}, {R, T}}, light);
            polyline({{L, B}, {L, T}, {R, T}}, shadow);
        } else {
            polyline({{L, B}, {L, T}, {R, T}}, light);
            polyline({{L, B}, {R, B}, {R, T}}, shadow);
        }
        break;
    }
}

void LedPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void LedPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace ui
