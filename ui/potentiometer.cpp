// The rotary knob and its value field.
#include "ui/potentiometer.h"

#include "ui/gdi.h"
#include "ui/valuestepper.h"
#include "ui/wincolor.h"

#include "base/numtext.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace ui {

using gdi::nearest;

namespace {

constexpr int kFieldHeight = 21;

QString formatNumber(int decimals, double v)
{
    return QString::fromStdString(base::formatFixed(v, decimals));
}

} // namespace

ValueEdit::ValueEdit(QWidget *parent) : QLineEdit(parent) {}

void ValueEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit enterPressed();
        return;
    case Qt::Key_Escape:
        emit escapePressed();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

Potentiometer::Potentiometer(QWidget *parent)
    : QWidget(parent), faceColor(winColor(wincolor::clBtnFace)), buttonCol(0, 0, 0),
      buttonShadowCol(winColor(wincolor::clGray)), buttonLightCol(192, 192, 192),
      pointerCol(255, 0, 0), pointerMovingCol(128, 0, 0), scaleF(QStringLiteral("Arial"), 8),
      captionF(QStringLiteral("Arial"), 8)
{
    resize(120, 120);
    setAttribute(Qt::WA_OpaquePaintEvent);
    field = new ValueEdit(this);
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setFont(QFont(QStringLiteral("Arial"), 8));
    field->hide();
    connect(field, &ValueEdit::enterPressed, this, &Potentiometer::editorEnter);
    connect(field, &ValueEdit::escapePressed, this, &Potentiometer::editorEscape);
    setRange(10, 0);
}

Potentiometer::~Potentiometer() = default;

// The range: at least one unit wide, the angle per unit over 270 degrees and
// the number formats from the span.
bool Potentiometer::setRange(double maximum, double minimum)
{
    if (!std::isfinite(maximum) || !std::isfinite(minimum) || !std::isfinite(maximum - minimum))
        return false;
    maxV = maximum;
    minV = minimum;
    if (maxV == minV) {
        unitAngle = 0;
    } else {
        if (maxV < minV + 1)
            maxV = minV + 1;
        unitAngle = 3 * M_PI / (2 * (maxV - minV));
        const double r = maxV - minV;
        labelDecimals = r >= 10 ? 0 : r >= 5 ? 1 : 2;
        fieldDecimals = r >= 10 ? 2 : r >= 5 ? 3 : 4;
    }
    updateGeometry();
    update();
    return true;
}

bool Potentiometer::setValue(double v)
{
    if (!std::isfinite(v))
        return false;
    v = std::clamp(v, minV, std::max(minV, maxV));
    if (v == current)
        return true;
    current = v;
    update();
    fillValueField();
    emit valueChanging();
    return true;
}

void Potentiometer::fillValueField()
{
    if (displayOn)
        field->setText(formatNumber(fieldDecimals, current));
}

void Potentiometer::setDamping(int ms) { dampingMs = std::clamp(ms, 0, 500); }

#define PM_SET(member, value)                                                                      \
    do {                                                                                           \
        if (member == (value))                                                                     \
            return;                                                                                \
        member = (value);                                                                          \
        update();                                                                                  \
    } while (0)

void Potentiometer::setCaption(const QString &c) { PM_SET(captionText, c); }
void Potentiometer::setEnableCaption(bool on) { PM_SET(captionOn, on); }
void Potentiometer::setEnableScale(bool on)
{
    scaleOn = on;
    updateGeometry();
    update();
}
void Potentiometer::setEnableScaleAutoSize(bool on) { PM_SET(autoSize, on); }
void Potentiometer::setColor(const QColor &c) { PM_SET(faceColor, c); }
void Potentiometer::setButtonColor(const QColor &c) { PM_SET(buttonCol, c); }
void Potentiometer::setButtonShadowColor(const QColor &c) { PM_SET(buttonShadowCol, c); }
void Potentiometer::setButtonLightColor(const QColor &c) { PM_SET(buttonLightCol, c); }
void Potentiometer::setGradientStyle(Gradient g) { PM_SET(gradient, g); }
void Potentiometer::setPointerColor(const QColor &c) { PM_SET(pointerCol, c); }
void Potentiometer::setPointerMovingColor(const QColor &c) { PM_SET(pointerMovingCol, c); }
void Potentiometer::setScaleFont(const QFont &f)
{
    scaleF = f;
    updateGeometry();
    update();
}
void Potentiometer::setCaptionFont(const QFont &f) { PM_SET(captionF, f); }

#undef PM_SET

void Potentiometer::setGradientSteps(int n)
{
    const int v = gradient != Gradient::None ? std::clamp(n, 2, 100) : std::clamp(n, 0, 65535);
    if (v == gradientN)
        return;
    gradientN = v;
    update();
}

void Potentiometer::setButtonSize(double percent)
{
    if (!std::isfinite(percent))
        return;
    const double v = std::clamp(percent, 50.0, 100.0);
    if (v == buttonPercent)
        return;
    buttonPercent = v;
    update();
}

void Potentiometer::setEnableDisplayValue(bool on)
{
    if (displayOn == on)
        return;
    displayOn = on;
    field->setVisible(on);
    fillValueField();
    layoutKnob();
    updateGeometry();
    update();
}

void Potentiometer::setEnableEditor(bool on)
{
    editorOn = on;
    field->setReadOnly(!on);
}

Qt::Alignment Potentiometer::displayValueAlignment() const
{
    return field->alignment() & Qt::AlignHorizontal_Mask;
}

void Potentiometer::setDisplayValueAlignment(Qt::Alignment a)
{
    field->setAlignment((a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
}

QFont Potentiometer::displayValueFont() const { return field->font(); }

void Potentiometer::setDisplayValueFont(const QFont &f) { field->setFont(f); }

int Potentiometer::knobHeight() const { return displayOn ? height() - kFieldHeight - 2 : height(); }

void Potentiometer::layoutKnob()
{
    const int h = knobHeight();
    diameter = nearest(std::max(0, std::min(width(), h)) * 0.6);
    minorLen = nearest(0.05 * diameter);
    majorLen = nearest(0.08 * diameter);
    labelDist = nearest(0.15 * diameter);
    buttonD = nearest(diameter * buttonPercent * 0.8 / 100);
    shadowD = nearest(0.9 * diameter);
    pointerW = std::max(1, nearest(0.05 * diameter));
    const int left = (width() - diameter) / 2;
    const int top = (h - diameter) / 2;
    cx = (2 * left + diameter) / 2;
    cy = (2 * top + diameter) / 2;
    if (displayOn)
        field->setGeometry(left, h, diameter, kFieldHeight);
    else
        field->setGeometry(left, h, 0, 0);
}

void Potentiometer::resizeEvent(QResizeEvent *event)
{
    layoutKnob();
    QWidget::resizeEvent(event);
}

QPointF Potentiometer::pointAt(double v, double radius) const
{
    const double theta = (v - minV) * unitAngle + M_PI / 4;
    return QPointF(cx - radius * std::sin(theta), cy + radius * std::cos(theta));
}

double Potentiometer::valueAt(QPoint pos) const
{
    if (unitAngle == 0)
        return minV;
    const double dx = pos.x() - cx, dy = pos.y() - cy;
    const double dist = std::hypot(dx, dy);
    if (dist == 0)
        return minV;
    double alpha = std::acos(std::clamp(dy / dist, -1.0, 1.0));
    if (pos.x() > cx)
        alpha = 2 * M_PI - alpha;
    return std::clamp(minV + (alpha - M_PI / 4) / unitAngle, minV, maxV);
}

QVector<Potentiometer::Tick> Potentiometer::ticks() const
{
    QVector<Tick> out;
    const_cast<Potentiometer *>(this)->walkTicks(nullptr, false, &out);
    return out;
}

// Where a major tick's label goes for a scale of diameter d around centre c:
// beside the tick's end, on the side away from the knob.
QRect Potentiometer::labelBox(double v, const QString &label, const QFontMetrics &fm, int d,
                              QPointF c) const
{
    const double theta = (v - minV) * unitAngle + M_PI / 4;
    const double radius = d / 2.0 + nearest(0.15 * d);
    const QPointF a(c.x() - radius * std::sin(theta), c.y() + radius * std::cos(theta));
    double o = std::fmod(M_PI - theta, 2 * M_PI);
    if (o < 0)
        o += 2 * M_PI;
    o = o * 4 / M_PI;
    const int tw = fm.horizontalAdvance(label), th = fm.height();
    int left, top;
    if (o >= 7 || o <= 1) {
        left = nearest(a.x()) - tw / 2;
        top = nearest(a.y()) - th;
    } else if (o < 3) {
        left = nearest(a.x()) - tw;
        top = nearest(a.y()) - th / 2;
    } else if (o <= 5) {
        left = nearest(a.x()) - tw / 2;
        top = nearest(a.y());
    } else {
        left = nearest(a.x());
        top = nearest(a.y()) - th / 2;
    }
    return QRect(left, top, tw, th);
}

// The labels' boxes at a widget size: the knob's layout of that size.
QVector<QRect> Potentiometer::labelBoxesAt(QSize size) const
{
    QVector<QRect> boxes;
    if (!scaleOn)
        return boxes;
    const int h = displayOn ? size.height() - kFieldHeight - 2 : size.height();
    const int d = nearest(std::max(0, std::min(size.width(), h)) * 0.6);
    const QPointF c((2 * ((size.width() - d) / 2) + d) / 2, (2 * ((h - d) / 2) + d) / 2);
    const QFontMetrics fm(scaleF, this);
    for (const Tick &t : ticks())
        if (t.major)
            boxes.push_back(labelBox(t.value, t.label, fm, d, c));
    return boxes;
}

QVector<QRect> Potentiometer::labelBoxes() const { return labelBoxesAt(size()); }

// The size asked of a layout: the base size (or 120 x 120), grown until
// every label of the scale lies inside with a margin, whatever the font
// and the screen make of the labels.
QSize Potentiometer::sizeHint() const
{
    QSize s = baseSize().isEmpty() ? QSize(120, 120) : baseSize();
    constexpr int kMargin = 4, kLargest = 480;
    const auto fits = [&](QSize at) {
        const int h = displayOn ? at.height() - kFieldHeight - 2 : at.height();
        const QRect inside(kMargin, kMargin, at.width() - 2 * kMargin, h - 2 * kMargin);
        for (const QRect &b : labelBoxesAt(at))
            if (!inside.contains(b))
                return false;
        return true;
    };
    while (!fits(s) && s.width() < kLargest && s.height() < kLargest)
        s += QSize(2, 2);
    return s;
}

QSize Potentiometer::minimumSizeHint() const { return sizeHint(); }

// The scale's divisions: 3, 4 or 5 parts, whichever divides the range (in
// thousandths) evenly, else the one closest to even; majors with labels at
// each division and at the maximum, minors halfway.
void Potentiometer::walkTicks(QPainter *p, bool measure, QVector<Tick> *out)
{
    if (maxV == minV)
        return;
    const double s = (maxV - minV) * 1000;
    int n = 0;
    for (int d : {3, 4, 5}) {
        const double q = s / d;
        if (q == std::floor(q)) {
            n = d;
            break;
        }
    }
    if (n == 0) {
        double best = 2;
        for (int d : {3, 4, 5}) {
            const double frac = s / d - std::floor(s / d);
            if (frac < maxV && frac < best) {
                best = frac;
                n = d;
            }
        }
        if (n == 0)
            n = 1;
    }
    const double step = s / (n * 1000.0);
    const QFontMetrics fm(scaleF);
    const int h = knobHeight();
    auto major = [&](double v) {
        const QString label = formatNumber(labelDecimals, v);
        if (out)
            out->push_back(Tick{v, true, label});
        if (p) {
            p->setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::FlatCap));
            p->drawLine(pointAt(v, diameter / 2.0), pointAt(v, diameter / 2.0 + majorLen));
        }
        if (!p && !measure)
            return;
        const QRect box = labelBox(v, label, fm, diameter, QPointF(cx, cy));
        const int left = box.left(), top = box.top(), tw = box.width(), th = box.height();
        if (p) {
            p->setFont(scaleF);
            p->setPen(Qt::black);
            p->drawText(left, top + fm.ascent(), label);
        }
        if (measure && tw > 0 && th > 0) {
            if (left < 6)
                labelOverflow = std::max(labelOverflow, double(6 - left) / tw);
            if (top < 6)
                labelOverflow = std::max(labelOverflow, double(6 - top) / th);
            if (left + tw > width() - 6)
                labelOverflow = std::max(labelOverflow, double(left + tw - width() + 6) / tw);
            if (top + th > h - 6)
                labelOverflow = std::max(labelOverflow, double(top + th - h + 6) / th);
            labelOverflow = std::min(labelOverflow, 1.0);
        }
    };
    for (int k = 0; k < n; ++k)
        major(minV + k * step);
    major(maxV);
    for (int k = 0; k < n; ++k) {
        const double v = minV + step / 2 + k * step;
        if (out)
            out->push_back(Tick{v, false, QString()});
        if (p) {
            p->setPen(QPen(Qt::black, 1));
            p->drawLine(pointAt(v, diameter / 2.0), pointAt(v, diameter / 2.0 + minorLen));
        }
    }
}

void Potentiometer::paintEvent(QPaintEvent *)
{
    layoutKnob();
    QPainter p(this);
    p.fillRect(rect(), faceColor);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (autoSize) {
        scaleF.setPointSize(std::max(1, width() / 10));
        labelOverflow = 0;
        if (isEnabled())
            walkTicks(nullptr, true, nullptr);
        scaleF.setPointSize(std::max(1, nearest(scaleF.pointSize() * (1 - labelOverflow))));
    }
    const QRectF scaleBox(cx - diameter / 2.0, cy - diameter / 2.0, diameter, diameter);
    if (scaleOn) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        // From the lower right counter-clockwise over the top to the lower left.
        p.drawArc(scaleBox, -45 * 16, 270 * 16);
    }
    if (isEnabled())
        walkTicks(&p, false, nullptr);

    // The button: shadow, face (shaded towards its middle), pointer.
    p.setPen(QPen(QColor(192, 192, 192), 1));
    p.setBrush(buttonShadowCol);
    p.drawEllipse(QPointF(cx, cy), shadowD / 2.0, shadowD / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? buttonCol : QColor(128, 128, 128));
    p.drawEllipse(QPointF(cx, cy), buttonD / 2.0, buttonD / 2.0);
    if (gradient == Gradient::Ellipse && isEnabled()) {
        const int m = std::max(2, std::min(gradientN, buttonD / 2));
        for (int k = m - 1; k >= 0; --k) {
            const double f = double(k) / m;
            const QColor c(
                nearest(buttonLightCol.red() + f * (buttonCol.red() - buttonLightCol.red())),
                nearest(buttonLightCol.green() + f * (buttonCol.green() - buttonLightCol.green())),
                nearest(buttonLightCol.blue() + f * (buttonCol.blue() - buttonLightCol.blue())));
            const double r = nearest(k * double(buttonD) / (2 * m));
            p.setBrush(c);
            p.drawEllipse(QPointF(cx, cy), r, r);
        }
    }
    const QColor pointer = !isEnabled() ? QColor(192, 192, 192)
                           : moving     ? pointerMovingCol
                                        : pointerCol;
    p.setPen(QPen(pointer, pointerW, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(pointAt(current, 0.85 * buttonD / 2), pointAt(current, 0.55 * buttonD / 2));

    if (captionOn && !captionText.isEmpty()) {
        const QFontMetrics fm(captionF);
        const int th = fm.height();
        const int top = std::min(knobHeight() - th - 6, cy + th + nearest(diameter / 2.0));
        p.setFont(captionF);
        p.setPen(Qt::black);
        p.drawText(cx - fm.horizontalAdvance(captionText) / 2, top + fm.ascent(), captionText);
    }
}

void Potentiometer::moveTo(double x)
{
    if (x == current)
        return;
    if (dampingMs == 0) {
        setValue(x);
        return;
    }
    const double stepSize = (maxV - minV) / 100;
    if (damper && damper->isRunning()) {
        damper->retarget(x, x < damper->current() ? -stepSize : stepSize);
        return;
    }
    if (!damper) {
        damper = new ValueStepper(this);
        damper->onStep = [this](double v) { setValue(v); };
        damper->onFinished = [this] {
            unsetCursor();
            moving = false;
            update();
        };
    }
    setCursor(Qt::WaitCursor);
    moving = true;
    damper->start(dampingMs, x, current, x < current ? -stepSize : stepSize);
    update();
}

void Potentiometer::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && pos.x() >= 0 && pos.x() <= width() && pos.y() >= 0 &&
        pos.y() <= knobHeight()) {
        dragging = true;
        moveTo(valueAt(pos));
    }
    QWidget::mousePressEvent(event);
}

void Potentiometer::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (dragging && pos.x() >= 0 && pos.x() <= width() && pos.y() >= 0 && pos.y() <= knobHeight())
        moveTo(valueAt(pos));
    QWidget::mouseMoveEvent(event);
}

void Potentiometer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const bool wasDragging = dragging;
        dragging = false;
        if (damper)
            damper->stop();
        if (wasDragging) {
            emit clicked();
            emit valueChanged();
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void Potentiometer::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void Potentiometer::editorEnter()
{
    double v = 0;
    if (!base::parseDouble(field->text().toStdString(), v) || !std::isfinite(v))
        return;
    v = std::clamp(v, minV, std::max(minV, maxV));
    if (v != current)
        moveTo(v);
}

void Potentiometer::editorEscape()
{
    if (damper)
        damper->stop();
}

} // namespace ui
