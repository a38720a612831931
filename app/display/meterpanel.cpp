#include "app/display/meterpanel.h"

#include <QPainter>
#include <algorithm>

namespace display {

MeterPanel::MeterPanel(QWidget *parent) : QWidget(parent) { setAutoFillBackground(false); }

void MeterPanel::setValue(double v)
{
    if (v != value_) {
        value_ = v;
        update();
    }
}

void MeterPanel::setScaleEnd(double v)
{
    if (v != scaleEnd_) {
        scaleEnd_ = v;
        update();
    }
}

void MeterPanel::setMiddleMark(double v)
{
    if (v != middle_) {
        middle_ = v;
        update();
    }
}

void MeterPanel::setCaption(const QString &unit)
{
    if (unit != caption_) {
        caption_ = unit;
        update();
    }
}

void MeterPanel::setName(const QString &name)
{
    if (name != name_) {
        name_ = name;
        update();
    }
}

void MeterPanel::setLeds(bool red, bool green)
{
    if (red != red_ || green != green_) {
        red_ = red;
        green_ = green;
        update();
    }
}

void MeterPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const int w = width(), h = height();
    const int fh = fontMetrics().height();
    // LEDs on top, name and caption below them, the bar under that.
    const int led = std::max(6, std::min(w / 4, 14));
    p.setPen(Qt::darkGray);
    p.setBrush(red_ ? QColor(255, 0, 0) : QColor(96, 0, 0));
    p.drawEllipse(QRect(w / 2 - led - 2, 4, led, led));
    p.setBrush(green_ ? QColor(0, 255, 0) : QColor(0, 80, 0));
    p.drawEllipse(QRect(w / 2 + 2, 4, led, led));
    p.setPen(palette().windowText().color());
    p.drawText(QRect(0, led + 6, w, fh), Qt::AlignHCenter, name_);
    p.drawText(QRect(0, led + 6 + fh, w, fh), Qt::AlignHCenter, caption_);
    const int top = led + 8 + 2 * fh, bottom = h - fh - 4;
    if (bottom - top < 4 || scaleEnd_ <= 0)
        return;
    const QRect bar(w / 2 - std::max(4, w / 6), top, 2 * std::max(4, w / 6), bottom - top);
    p.setBrush(Qt::black);
    p.drawRect(bar);
    const double f = std::clamp(value_ / scaleEnd_, 0.0, 1.0);
    const int filled = static_cast<int>(f * (bar.height() - 1));
    p.fillRect(QRect(bar.left() + 1, bar.bottom() - filled, bar.width() - 1, filled),
               value_ >= middle_ && middle_ < scaleEnd_ ? QColor(255, 0, 0) : QColor(0, 255, 0));
    if (middle_ < scaleEnd_) {
        const int y = bar.bottom() - static_cast<int>(middle_ / scaleEnd_ * (bar.height() - 1));
        p.setPen(QPen(QColor(255, 255, 0), 2));
        p.drawLine(bar.left() - 4, y, bar.right() + 4, y);
    }
    p.setPen(palette().windowText().color());
    p.drawText(QRect(0, bottom + 2, w, fh), Qt::AlignHCenter, QString::number(value_, 'g', 4));
}

void MeterPanel::mouseDoubleClickEvent(QMouseEvent *)
{
    if (onDoubleClick)
        onDoubleClick();
}

} // namespace display
