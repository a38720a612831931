#include "programs/transfer/gradient.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <algorithm>

namespace transfer {

namespace {

const QColor kNavy(0, 0, 128);

QLinearGradient band(const QRect &r)
{
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, kNavy);
    g.setColorAt(1, Qt::white);
    return g;
}

} // namespace

GradientCaption::GradientCaption(QWidget *parent) : QWidget(parent) {}

void GradientCaption::setText(const QString &text)
{
    caption = text;
    setAccessibleName(text);
    update();
}

void GradientCaption::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), band(rect()));
    QFont f = font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(caption, Qt::ElideMiddle, width() - 20));
}

GradientProgress::GradientProgress(QWidget *parent) : QWidget(parent) {}

void GradientProgress::setRange(int maximum)
{
    top = std::max(0, maximum);
    position = std::min(position, top);
    update();
}

void GradientProgress::setValue(int value)
{
    position = std::clamp(value, 0, top);
    update();
}

void GradientProgress::setBusy(bool on)
{
    busy = on;
    if (on && !busyTimer)
        busyTimer = startTimer(60);
    if (!on && busyTimer) {
        killTimer(busyTimer);
        busyTimer = 0;
    }
    update();
}

void GradientProgress::setTextVisible(bool visible)
{
    textShown = visible;
    update();
}

QString GradientProgress::text() const
{
    if (!textShown || busy)
        return {};
    const int percent = top > 0 ? static_cast<int>(int64_t(position) * 100 / top) : 0;
    return QString::number(percent) + " %";
}

void GradientProgress::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == busyTimer) {
        busyPhase = (busyPhase + 6) % std::max(1, width());
        update();
    }
}

void GradientProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, palette().base());
    p.setPen(palette().mid().color());
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QRect inside = r.adjusted(1, 1, -1, -1);
    if (busy) {
        const int w = std::max(20, inside.width() / 5);
        QRect moving(inside.left() + busyPhase - w, inside.top(), w, inside.height());
        p.setClipRect(inside);
        p.fillRect(moving, band(moving));
    } else if (top > 0 && position > 0) {
        QRect done = inside;
        done.setWidth(static_cast<int>(int64_t(inside.width()) * position / top));
        p.fillRect(done, band(inside));
    }
    const QString t = text();
    if (!t.isEmpty()) {
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        // White over the band, navy where the band has not reached yet.
        const QRect textRect = p.fontMetrics().boundingRect(inside, Qt::AlignCenter, t);
        const bool onBand =
            top > 0 && int64_t(inside.width()) * position / top > textRect.right() - inside.left();
        p.setPen(onBand ? Qt::white : kNavy);
        p.drawText(inside, Qt::AlignCenter, t);
    }
}

} // namespace transfer
