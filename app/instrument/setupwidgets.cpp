#include "app/instrument/setupwidgets.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace instrument {

LedSwitch::LedSwitch(const QString &caption, QWidget *parent) : QAbstractButton(parent)
{
    setText(caption);
    setFocusPolicy(Qt::StrongFocus);
}

void LedSwitch::setLit(bool on)
{
    if (lit != on) {
        lit = on;
        update();
    }
}

void LedSwitch::setLedColor(const QColor &c)
{
    colour = c;
    update();
}

QSize LedSwitch::sizeHint() const
{
    const QFontMetrics fm(font());
    return {std::max(48, fm.horizontalAdvance(text()) + 30), std::max(22, fm.height() + 8)};
}

void LedSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    p.setPen(QPen(palette().color(QPalette::Mid)));
    p.setBrush(isDown() ? palette().color(QPalette::Mid) : palette().color(QPalette::Button));
    p.drawRoundedRect(r, 3, 3);
    const int d = std::min(14, r.height() - 6);
    const QRect lamp(r.left() + 5, r.center().y() - d / 2, d, d);
    QColor face = !isEnabled() ? QColor(160, 160, 160) : lit ? colour : colour.darker(300);
    p.setPen(QPen(Qt::black));
    p.setBrush(face);
    p.drawEllipse(lamp);
    p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : QColor(128, 128, 128));
    p.drawText(r.adjusted(d + 10, 0, -2, 0),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 2, 2);
    }
}

RepeatButton::RepeatButton(Qt::ArrowType arrow, int intervalMs, QWidget *parent)
    : QToolButton(parent)
{
    setArrowType(arrow);
    setFocusPolicy(Qt::StrongFocus);
    repeat.setInterval(intervalMs);
    connect(&repeat, &QTimer::timeout, this, [this] { emit step(); });
    connect(this, &QToolButton::pressed, this, [this] {
        emit step();
        repeat.start();
    });
    connect(this, &QToolButton::released, this, [this] {
        repeat.stop();
        emit finished();
    });
}

StabEye::StabEye(QWidget *parent) : QWidget(parent) {}

void StabEye::setRange(double start, double end)
{
    from = start;
    to = end;
    update();
}

void StabEye::setPositions(double setPoint, double measured)
{
    target = setPoint;
    actual = measured;
    update();
}

void StabEye::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(Qt::black);
    p.setBrush(QColor(0, 64, 0));
    p.drawEllipse(r);
    const double span = to > from ? to - from : 1;
    const auto xOf = [&](double v) {
        return r.left() + r.width() * std::clamp((v - from) / span, 0.0, 1.0);
    };
    p.setPen(QPen(QColor(255, 255, 0), 2));
    p.drawLine(QPointF(xOf(target), r.top() + 4), QPointF(xOf(target), r.bottom() - 4));
    p.setPen(QPen(QColor(0, 255, 0), 3));
    p.drawLine(QPointF(xOf(actual), r.top() + 8), QPointF(xOf(actual), r.bottom() - 8));
}

} // namespace instrument
