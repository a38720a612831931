// The instrument-style frame panel.
#include "ui/framepanel.h"

#include "ui/gdi.h"
#include "ui/wincolor.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {

using gdi::nearest;

FramePanel::FramePanel(QWidget *parent)
    : QWidget(parent), panelColor(winColor(wincolor::clBtnFace)), from(192, 192, 192),
      to(128, 128, 128), font(QStringLiteral("Arial")), light(winColor(wincolor::clBtnHighlight)),
      shadow(winColor(wincolor::clBtnShadow))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

FramePanel::~FramePanel() = default;

#define FP_SET(member, value)                                                                      \
    do {                                                                                           \
        if (member == (value))                                                                     \
            return;                                                                                \
        member = (value);                                                                          \
        update();                                                                                  \
    } while (0)

void FramePanel::setBevel(bool on) { FP_SET(bevelOn, on); }
void FramePanel::setBevelWidth(int width) { FP_SET(bevelW, std::max(0, width)); }
void FramePanel::setColor(const QColor &c) { FP_SET(panelColor, c); }
void FramePanel::setGradientStyle(GradientStyle style) { FP_SET(gradient, style); }
void FramePanel::setGradientSteps(int n) { FP_SET(steps, n); }
void FramePanel::setFromColor(const QColor &c) { FP_SET(from, c); }
void FramePanel::setToColor(const QColor &c) { FP_SET(to, c); }
void FramePanel::setFrameWidth(int width) { FP_SET(frameW, std::max(0, width)); }
void FramePanel::setFrameLine(FrameLine l) { FP_SET(lines, l); }
void FramePanel::setText(const QString &t) { FP_SET(panelText, t); }
void FramePanel::setTextFont(const QFont &f) { FP_SET(font, f); }

#undef FP_SET

int FramePanel::minimumFrameSize() const { return (bevelW * 2 + frameW) * 2 + 4; }

bool FramePanel::growToMinimum()
{
    const int m = minimumFrameSize();
    if (width() < m) {
        resize(m, height());
        return true;
    }
    if (height() < m) {
        resize(width(), m);
        return true;
    }
    return false;
}

// The frame: outer bevel, gradient band, inner bevel, frame lines and the
// inner fill, in the coordinates of the classic canvas.
QRect FramePanel::paintFrame(QPainter &p)
{
    const int w = width();
    const int h = height();
    const bool outerLine = lines == FrameLine::Outer || lines == FrameLine::Both;
    const bool innerLine = lines == FrameLine::Inner || lines == FrameLine::Both;
    gdi::fill(p, 0, 0, w, h, lines != FrameLine::None ? QColor(Qt::black) : panelColor);

    const int b = bevelOn ? bevelW : 0;
    const int o = outerLine ? 1 : 0;
    const int left = o + b, top = o + b, right = w - b - o, bottom = h - b - o;

    // Raised outer bevel.
    for (int d = b; d >= 1; --d) {
        gdi::line(p, left - d, top - d, left - d, bottom + d - 1, light);
        gdi::line(p, left - d, top - d, right + d - 1, top - d, light);
    }
    for (int d = b; d >= 1; --d) {
        gdi::line(p, left - d, bottom + d - 1, right + d, bottom + d - 1, shadow);
        gdi::line(p, right + d - 1, top - d, right + d - 1, bottom + d, shadow);
    }

    // Gradient band over the outer rectangle; the largest rectangle first.
    const int ow = right - left, oh = bottom - top;
    if (gradient == GradientStyle::None) {
        gdi::fill(p, left, top, right, bottom, from);
    } else {
        const int n = std::max(2, std::min(steps, ow));
        const double dr = double(to.red() - from.red()) / n;
        const double dg = double(to.green() - from.green()) / n;
        const double db = double(to.blue() - from.blue()) / n;
        const double dx = double(ow) / n, dy = double(oh) / n;
        for (int i = 0; i < n; ++i) {
            const int k = n - i;
            const QColor c(std::clamp(nearest(from.red() + k * dr), 0, 255),
                           std::clamp(nearest(from.green() + k * dg), 0, 255),
                           std::clamp(nearest(from.blue() + k * db), 0, 255));
            switch (gradient) {
            case GradientStyle::Diagonal:
                gdi::fill(p, left, bottom - nearest(dy * k), left + nearest(dx * k), bottom, c);
                break;
            case GradientStyle::Vertical:
                gdi::fill(p, left, top, left + nearest(dx * k), bottom, c);
                break;
            case GradientStyle::Horizontal:
                gdi::fill(p, left, bottom - nearest(dy * k), right, bottom, c);
                break;
            case GradientStyle::None:
                break;
            }
        }
    }

    // Sunken inner bevel around the inner area.
    int il = left + frameW + b, it = top + frameW + b;
    int ir = right - frameW - b, ib = bottom - frameW - b;
    for (int d = b; d >= 1; --d) {
        gdi::line(p, il - d, it - d, il - d, ib + d - 1, shadow);
        gdi::line(p, il - d, it - d, ir + d - 1, it - d, shadow);
    }
    for (int d = b; d >= 1; --d) {
        gdi::line(p, il - d, ib + d - 1, ir + d, ib + d - 1, light);
        gdi::line(p, ir + d - 1, it - d, ir + d - 1, ib + d, light);
    }
    if (innerLine) {
        gdi::fill(p, il, it, ir, ib, Qt::black);
        ++il, ++it, --ir, --ib;
    }
    gdi::fill(p, il, it, ir, ib, panelColor);
    inner = gdi::rect(il, it, std::max(il, ir), std::max(it, ib));
    return inner;
}

void FramePanel::paintEvent(QPaintEvent *)
{
    if (growToMinimum())
        return;
    QPainter p(this);
    const QRect area = paintFrame(p);
    if (panelText.isEmpty() || area.isEmpty())
        return;
    // The text fills the inner area: measured at size 10 with two blanks
    // behind it, then scaled to the area.
    QFont f = font;
    f.setPointSizeF(10);
    const QFontMetrics m10(f);
    const QString measured = panelText + QStringLiteral("  ");
    const int mw = std::max(1, m10.horizontalAdvance(measured));
    const int mh = std::max(1, m10.height());
    const int size =
        std::max(1, std::min(int(area.width() * 8.5 / mw), int(area.height() * 8.5 / mh)));
    f.setPointSize(size);
    const QFontMetrics m(f);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    p.setClipRect(area);
    const int x = area.left() + area.width() / 2 - m.horizontalAdvance(panelText) / 2;
    const int y = area.top() + area.height() / 2 - m.height() / 2;
    p.drawText(x, y + m.ascent(), panelText);
}

void FramePanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
    QWidget::mousePressEvent(event);
}

void FramePanel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = pressed && event->button() == Qt::LeftButton;
    pressed = false;
    if (wasPressed && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void FramePanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace ui
