#include "app/shell/ratemeterbar.h"

#include "app/display/plotmath.h"
#include "include/Qumaint32.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace shell {

namespace {

constexpr int kLedSize = 9;
constexpr int kMinCaptionHeight = 13;
// Between the caption's end and the first LED.
constexpr int kCaptionGap = 6;

// The caption with the longer of its two units, which the meter keeps room
// for so that it does not change its width with the range.
QString widestCaption(QString caption)
{
    if (caption.endsWith("[cps]"))
        caption.insert(caption.size() - 4, 'k');
    return caption;
}

} // namespace

RateMeterBar::RateMeterBar(QWidget *parent) : QWidget(parent)
{
    setObjectName("RateMeter");
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// 7 pt beside the usual 9 pt of the window's font, larger in proportion
// where the desktop's font is larger.
QFont RateMeterBar::captionFont() const
{
    QFont f = font();
    if (f.pointSizeF() > 0)
        f.setPointSizeF(std::max(7.0, f.pointSizeF() * 7 / 9));
    else
        f.setPixelSize(std::max(9, f.pixelSize() * 7 / 9));
    return f;
}

int RateMeterBar::captionHeight() const
{
    return std::max(kMinCaptionHeight, QFontMetrics(captionFont()).height());
}

QSize RateMeterBar::sizeHint() const
{
    const int text = QFontMetrics(captionFont()).horizontalAdvance(widestCaption(captionText));
    return {std::max(170, 4 + text + kCaptionGap + 2 * (kLedSize + 3) + 1),
            std::max(34, captionHeight() + 21)};
}

QRect RateMeterBar::ledRect(int n) const
{
    const int i = n == 1 ? 0 : 1;
    return {width() - (2 - i) * (kLedSize + 3) - 1, (captionHeight() - kLedSize) / 2, kLedSize,
            kLedSize};
}

QRect RateMeterBar::captionRect() const
{
    return {4, 0, std::max(0, ledRect(1).left() - kCaptionGap - 4), captionHeight()};
}

void RateMeterBar::setCaption(const QString &caption)
{
    if (caption == captionText)
        return;
    const bool wider = widestCaption(caption) != widestCaption(captionText);
    captionText = caption;
    if (wider)
        updateGeometry();
    update();
}

void RateMeterBar::setValue(double value)
{
    if (!std::isfinite(value))
        value = 0;
    if (value == shown)
        return;
    shown = value;
    update();
}

void RateMeterBar::setScaleEnd(double value)
{
    if (!std::isfinite(value) || value <= 0 || value == end)
        return;
    end = value;
    update();
}

void RateMeterBar::setLogarithmic(bool on)
{
    if (on == logScale)
        return;
    logScale = on;
    update();
}

void RateMeterBar::setLed(int n, bool on)
{
    bool &led = n == 1 ? led1 : led2;
    if (led == on)
        return;
    led = on;
    update();
}

void RateMeterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, palette().window());
    p.setFont(captionFont());
    // Caption above the bar, the two LEDs at its right end.
    p.setPen(isEnabled() ? palette().color(QPalette::WindowText)
                         : palette().color(QPalette::Disabled, QPalette::WindowText));
    p.drawText(captionRect(), Qt::AlignLeft | Qt::AlignVCenter, captionText);
    const QColor ledColours[2][2] = {{QColor(0x60, 0, 0), QColor(0xFF, 0, 0)},
                                     {QColor(0, 0x50, 0), QColor(0, 0xFF, 0)}};
    for (int i = 0; i < 2; ++i) {
        p.setPen(Qt::black);
        p.setBrush(ledColours[i][(i == 0 ? led1 : led2) ? 1 : 0]);
        p.drawEllipse(ledRect(i + 1));
    }
    // The bar.
    const QRect bar(4, captionHeight() + 2, all.width() - 9, 10);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(Qt::white);
    p.drawRect(bar);
    double fraction = 0;
    if (logScale) {
        // Five decades below the end of the scale.
        if (shown > 0)
            fraction = (std::log10(shown) - std::log10(end) + 5) / 5;
    } else {
        fraction = shown / end;
    }
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int w = static_cast<int>(std::lround(fraction * (bar.width() - 1)));
    if (w > 0)
        p.fillRect(QRect(bar.left() + 1, bar.top() + 1, w, bar.height() - 1),
                   isEnabled() ? QColor(0, 0x80, 0) : QColor(0xA0, 0xA0, 0xA0));
    // Scale ticks: tenths of a linear scale, decades of a logarithmic one.
    p.setPen(palette().color(QPalette::Dark));
    const int ticks = logScale ? 5 : 10;
    for (int i = 0; i <= ticks; ++i) {
        const int x = bar.left() + (bar.width() * i) / ticks;
        p.drawLine(x, bar.bottom() + 1, x, bar.bottom() + (i % (logScale ? 1 : 5) == 0 ? 5 : 3));
    }
}

void showCountRate(RateMeterBar &meter, double &displayed, double rate,
                   const QString &countRateText)
{
    const double x = displayed;
    const QString cps = countRateText + " [cps]", kcps = countRateText + " [kcps]";
    const auto show = [&](double end, bool kilo, int range) {
        meter.setScaleEnd(end);
        meter.setCaption(kilo ? kcps : cps);
        meter.setValue(kilo ? x / 1000 : x);
        meter.setRange(range);
    };
    if (meter.logarithmic()) {
        show(100, true, 2);
    } else {
        switch (meter.range()) {
        case 0:
            if (x > 900)
                show(10, true, 1);
            else
                show(1000, false, 0);
            break;
        case 1:
            if (x > 9000)
                show(100, true, 2);
            else if (x >= 500)
                show(10, true, 1);
            else
                show(1000, false, 0);
            break;
        default:
            if (x >= 5000)
                show(100, true, 2);
            else
                show(10, true, 1);
            break;
        }
    }
    displayed = rate;
}

int64_t regionCountTotal(int port)
{
    // A network instrument's spectrum lives in the host's memory alone: the
    // driver's region sums know nothing of it, so its counts are summed here.
    uint8_t kind = 0;
    if (GetTCPConnected(port, &kind)) {
        const int32_t *counts = GetSpectrumAddress(port);
        const int32_t length = GetSpectrumLength(0, port);
        int64_t sum = 0;
        for (int32_t c = 0; counts && c < length; ++c)
            sum += display::liveCount(counts, c);
        return sum;
    }
    // The 16 colours of the standard palette in the stored (BGR) order.
    static const int32_t colours[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                        0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                        0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    int64_t total = 0;
    for (int32_t c : colours)
        total += GrosSingle(0, port, c);
    return total;
}

double countRate(int64_t &prevCounts, int port, double elapsedSeconds, RateMeterBar *meter)
{
    const int64_t total = regionCountTotal(port);
    const double rate =
        elapsedSeconds > 0 ? static_cast<double>(total - prevCounts) / elapsedSeconds : 0.0;
    prevCounts = total;
    if (meter) {
        meter->setLed(1, rate > 15000);
        meter->setLed(2, !(rate > 15000));
    }
    return rate;
}

} // namespace shell
