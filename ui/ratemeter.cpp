// The rate meter: scale, alarm bands, alarm levels, blinking and damping.
#include "ui/ratemeter.h"

#include "ui/blinktimer.h"
#include "ui/gdi.h"
#include "ui/valuestepper.h"

#include "base/numtext.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace ui {

using gdi::nearest;

namespace {

// Upper bounds of the scale loops: far above what any finite span needs, so
// that no value (however large, small or close together) can hang a paint.
constexpr int kMaxStepRounds = 64;
constexpr int kMaxTicks = 2000;

QColor bandYellow() { return QColor(255, 255, 0); }
QColor bandLime() { return QColor(0, 255, 0); }
QColor bandOrange() { return QColor(255, 160, 0); }
QColor bandRed() { return QColor(255, 0, 0); }

QString formatLabel(int decimals, double v)
{
    return QString::fromStdString(base::formatFixed(v, decimals));
}

} // namespace

ScaleStep scaleStep(double s)
{
    if (!(s > 0) || !std::isfinite(s))
        s = 1;
    double p = std::pow(10.0, std::trunc(std::log10(s)));
    double major = p == 0 ? 1 : p;
    // Shrink through 5p, 2p, p, 0.5p, ... until at least three steps fit.
    static const double down[] = {5, 2, 1};
    int i = 0;
    for (int round = 0; s / major < 3 && round < kMaxStepRounds; ++round) {
        major = p * down[i];
        if (++i == 3) {
            i = 0;
            p /= 10;
        }
    }
    // Grow through p, 2p, 5p, 10p, ... until at most six steps remain.
    static const double up[] = {1, 2, 5};
    i = 0;
    for (int round = 0; s / major > 6 && round < kMaxStepRounds; ++round) {
        major = p * up[i];
        if (++i == 3) {
            i = 0;
            p *= 10;
        }
    }
    if (!(major > 0) || !std::isfinite(major))
        major = 1;
    return {major, major / 5};
}

QString scaleSuffix(int exponent)
{
    if (exponent > 3)
        return QStringLiteral(" x") +
               QString::fromStdString(base::formatFloat("#E-0", std::pow(10.0, exponent)));
    if (exponent >= 1)
        return QString::asprintf(" x%.0f", std::pow(10.0, exponent));
    return QString();
}

RateMeter::RateMeter(QWidget *parent)
    : FramePanel(parent), scaleCol(0, 0, 0), pointerCol(255, 0, 0), pointerBlinkCol(128, 0, 0),
      captionF(QStringLiteral("Arial"), 8), scaleF(QStringLiteral("Arial"), 8),
      titleF(QStringLiteral("Arial"), 8)
{
    resize(150, 60);
    setBevelWidth(2);
    setBevel(true);
    applyRange();
}

RateMeter::~RateMeter()
{
    BlinkTimer::removeClient(this);
    // The damping stepper is a child: it and its timer go with the meter.
}

void RateMeter::invalidateBackground()
{
    backgroundDirty = true;
    update();
}

#define RM_SET(member, value)                                                                      \
    do {                                                                                           \
        if (member == (value))                                                                     \
            return;                                                                                \
        member = (value);                                                                          \
        invalidateBackground();                                                                    \
    } while (0)

void RateMeter::setCaption(const QString &text) { RM_SET(captionText, text); }
void RateMeter::setTitle(const QString &text) { RM_SET(titleText, text); }
void RateMeter::setScaleColor(const QColor &c) { RM_SET(scaleCol, c); }
void RateMeter::setOrientation(Orientation o) { RM_SET(orient, o); }
void RateMeter::setCaptionFont(const QFont &f) { RM_SET(captionF, f); }
void RateMeter::setScaleFont(const QFont &f) { RM_SET(scaleF, f); }
void RateMeter::setTitleFont(const QFont &f) { RM_SET(titleF, f); }
void RateMeter::setEnableScaleAutoSize(bool on) { RM_SET(autoSize, on); }
void RateMeter::setDisplayAlarmBar(bool on) { RM_SET(alarmBar, on); }

#undef RM_SET

void RateMeter::setDamping(int ms) { dampingMs = std::clamp(ms, 0, 500); }

void RateMeter::setPointerColor(const QColor &c)
{
    if (pointerCol == c)
        return;
    pointerCol = c;
    update();
}

void RateMeter::setPointerBlinkColor(const QColor &c)
{
    if (pointerBlinkCol == c)
        return;
    pointerBlinkCol = c;
    update();
}

QColor RateMeter::currentPointerColor() const { return blinkDark ? pointerBlinkCol : pointerCol; }

bool RateMeter::setMinValue(double v)
{
    if (!std::isfinite(v) || !std::isfinite(maxV - v))
        return false;
    if (v == minV)
        return true;
    minV = v;
    applyRange();
    invalidateBackground();
    return true;
}

bool RateMeter::setMaxValue(double v)
{
    if (!std::isfinite(v) || !std::isfinite(v - minV))
        return false;
    if (v == maxV)
        return true;
    maxV = v;
    applyRange();
    invalidateBackground();
    return true;
}

// The range rule: at least one unit wide, the shown value inside it, the
// labels' power of ten and number format from the span.
void RateMeter::applyRange()
{
    if (minV == maxV) {
        unitsPerPixel = 1;
        return;
    }
    if (minV + 1 > maxV)
        maxV = minV + 1;
    shown = std::clamp(shown, minV, maxV);
    if (maxV > 0) {
        // A maximum of 0.001 or less would give a negative exponent: such a
        // scale is labelled with its plain values and no suffix.
        exponent = std::max(0, 3 * int(std::log10(maxV) / 3));
    }
    const int length = orient == Orientation::Horizontal ? lay.x1 - lay.x0 : lay.y1 - lay.y0;
    unitsPerPixel = length != 0 ? (maxV - minV) / length : 1;
    double d = maxV - minV;
    if (exponent > 0)
        d /= std::pow(10.0, exponent);
    decimals = d < 3 ? 2 : d < 10 ? 1 : 0;
}

void RateMeter::computeLayout(int w, int h)
{
    Layout l;
    l.w = w;
    l.h = h;
    l.captionBand = orient == Orientation::Horizontal ? nearest(0.12 * h) : 0;
    l.titleBand = 0;
    l.scaleHeight = h;
    if (!titleText.isEmpty()) {
        l.titleBand = 2 * titleF.pointSize();
        l.scaleHeight -= l.titleBand;
    }
    if (!captionText.isEmpty()) {
        l.captionBand = std::max(l.captionBand, nearest(1.9 * captionF.pointSize()));
        l.scaleHeight -= l.captionBand;
    }
    int s;
    if (orient == Orientation::Horizontal) {
        const int q = nearest(0.05 * w) / 3;
        l.pointerWidth = 2 * (q / 2) + 1;
        l.x0 = nearest(0.06 * w);
        l.x1 = w - l.x0;
        l.scaleY = h - l.captionBand;
        s = l.scaleHeight;
    } else {
        l.pointerWidth = std::max(1, nearest(0.05 * l.scaleHeight) / 2);
        l.scaleX = w - 4 * nearest(0.05 * w);
        l.y0 = l.titleBand + nearest(0.06 * l.scaleHeight);
        l.y1 = l.scaleHeight - nearest(0.06 * l.scaleHeight) + l.titleBand;
        s = w;
    }
    l.minorLen = nearest(0.25 * s);
    l.majorLen = nearest(0.4 * s);
    l.labelGap = nearest(0.05 * s);
    l.pointerFrom = nearest(0.5 * s);
    l.pointerTo = nearest(-0.05 * s);
    lay = l;
}

// A value's point at offset d from the scale line towards the ticks.
QPoint RateMeter::valuePoint(double v, int d) const
{
    const double upp = unitsPerPixel != 0 ? unitsPerPixel : 1;
    if (orient == Orientation::Horizontal)
        return QPoint(lay.x0 + nearest((v - minV) / upp), lay.scaleY - d);
    return QPoint(lay.scaleX - d, lay.y1 - nearest((v - minV) / upp));
}

QVector<RateMeter::Tick> RateMeter::ticks() const
{
    QVector<Tick> out;
    walkTicks(nullptr, false, &out);
    return out;
}

// Walks the ticks from the first multiple of the minor step at or above the
// minimum up to the maximum: draws them (p given), measures how far the
// labels stick out (measure), or lists them (out).
void RateMeter::walkTicks(QPainter *p, bool measure, QVector<Tick> *out) const
{
    if (maxV == minV)
        return;
    const ScaleStep st = scaleStep(maxV - minV);
    double major = st.major;
    const double minor = st.minor;
    double t = minor > 0 ? std::trunc(minV / minor) * minor : minV;
    for (int guard = 0; t < minV && guard < kMaxTicks; ++guard) {
        const double next = t + minor;
        if (!(next > t))
            break;
        t = next;
    }
    if (t < minV)
        t = minV;
    if (major == 0)
        major = 1;
    const double scale = std::pow(10.0, exponent);
    const QFontMetrics fm(scaleF);
    for (int count = 0; t <= maxV + 0.001 && count < kMaxTicks; ++count) {
        const bool isMajor = std::fabs(nearest(t / major) - t / major) < 0.001;
        QString label;
        if (isMajor)
            label = formatLabel(decimals, t / scale);
        if (out)
            out->push_back(Tick{t, isMajor, label});
        if (p || measure) {
            const int len = isMajor ? lay.majorLen : lay.minorLen;
            if (p) {
                p->setPen(QPen(scaleCol, isMajor ? 2 : 1, Qt::SolidLine, Qt::FlatCap));
                p->drawLine(valuePoint(t, 0), valuePoint(t, len));
            }
            if (isMajor) {
                const QPoint anchor = valuePoint(t, lay.majorLen + lay.labelGap);
                const int tw = fm.horizontalAdvance(label);
                const int th = fm.height();
                QRect r;
                if (orient == Orientation::Horizontal)
                    r = QRect(anchor.x() - nearest(tw / 2.0), anchor.y() - th, tw, th);
                else
                    r = QRect(anchor.x() - tw, anchor.y() - nearest(th / 2.0), tw, th);
                if (p) {
                    p->setFont(scaleF);
                    p->setPen(scaleCol);
                    p->drawText(r.left(), r.top() + fm.ascent(), label);
                }
                if (measure && tw > 0 && th > 0) {
                    const int right = r.left() + tw, bottom = r.top() + th;
                    double over = labelOverflow;
                    if (r.left() < 5)
                        over = std::max(over, double(5 - r.left()) / tw);
                    if (right > lay.w - 5)
                        over = std::max(over, double(right - lay.w + 5) / tw);
                    if (r.top() < lay.titleBand + 5)
                        over = std::max(over, double(lay.titleBand + 5 - r.top()) / th);
                    if (bottom > lay.scaleHeight - 5)
                        over = std::max(over, double(bottom - lay.scaleHeight + 5) / th);
                    labelOverflow = std::min(over, 1.0);
                }
            }
        }
        const double next = t + minor;
        if (!(next > t))
            break; // the step no longer moves t: the scale is done
        t = next;
    }
}

void RateMeter::buildBackground()
{
    const QRect area = innerArea();
    computeLayout(area.width(), area.height());
    applyRange();
    if (autoSize) {
        const int before = scaleF.pointSize();
        int size =
            std::max(1, (orient == Orientation::Horizontal ? area.width() : area.height()) / 10);
        scaleF.setPointSize(size);
        labelOverflow = 0;
        walkTicks(nullptr, true, nullptr);
        size = std::max(1, nearest(size * (1 - labelOverflow)));
        scaleF.setPointSize(size);
        captionF.setPointSize(std::max(1, size * 2 / 3));
        titleF.setPointSize(std::max(1, size * 2 / 3));
        if (size != before) {
            computeLayout(area.width(), area.height());
            applyRange();
        }
    }
    if (background.size() != area.size())
        background = QImage(area.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    background.fill(color());
    QPainter p(&background);

    // Baseline.
    p.setPen(QPen(scaleCol, 2, Qt::SolidLine, Qt::FlatCap));
    if (orient == Orientation::Horizontal)
        p.drawLine(lay.x0, lay.scaleY, lay.x1, lay.scaleY);
    else
        p.drawLine(lay.scaleX, lay.y0, lay.scaleX, lay.y1);

    // Alarm bands under the ticks.
    if (alarmBar && maxV != minV) {
        const int far = orient == Orientation::Horizontal ? lay.minorLen - 1 : lay.minorLen;
        auto band = [&](double a, double b, const QColor &c) {
            a = std::clamp(a, minV, maxV);
            b = std::clamp(b, minV, maxV);
            const QPoint pa = valuePoint(a, 1), pb = valuePoint(b, far);
            p.fillRect(QRect(pa, pb).normalized(), c);
        };
        const bool lo = enabledLevel[Low], me = enabledLevel[Medium], hi = enabledLevel[High];
        if (lo && level[Low] > minV)
            band(minV, level[Low], bandYellow());
        const double l = std::max(minV, lo ? level[Low] : minV);
        if (me && level[Medium] > l)
            band(l, level[Medium], bandLime());
        else
            band(l, hi ? level[High] : maxV, bandLime());
        if (level[Medium] < maxV && me && (!lo || level[Medium] > level[Low]))
            band(level[Medium], hi ? level[High] : maxV, bandOrange());
        if (level[High] < maxV && hi)
            band(level[High], maxV, bandRed());
    }

    walkTicks(&p, false, nullptr);

    // Caption with the power-of-ten suffix, and the title.
    const QString captionLine = captionText + captionSuffix();
    if (!captionLine.isEmpty()) {
        const QFontMetrics fm(captionF);
        int y = lay.h - nearest(1.5 * captionF.pointSize());
        if (orient == Orientation::Vertical)
            y -= scaleF.pointSize() / 2;
        const int x = lay.w / 2 - nearest(fm.horizontalAdvance(captionLine) / 2.0);
        p.setFont(captionF);
        p.setPen(scaleCol);
        p.drawText(x, y + fm.ascent(), captionLine);
    }
    if (!titleText.isEmpty()) {
        const QFontMetrics fm(titleF);
        const int x = lay.w / 2 - nearest(fm.horizontalAdvance(titleText) / 2.0);
        p.setFont(titleF);
        p.setPen(scaleCol);
        p.drawText(x, lay.labelGap + fm.ascent(), titleText);
    }
    backgroundDirty = false;
}

void RateMeter::resizeEvent(QResizeEvent *event)
{
    backgroundDirty = true;
    FramePanel::resizeEvent(event);
}

void RateMeter::paintEvent(QPaintEvent *)
{
    if (growToMinimum())
        return;
    QPainter p(this);
    const QRect before = innerArea();
    const QRect area = paintFrame(p);
    if (area != before)
        backgroundDirty = true;
    if (area.isEmpty())
        return;
    if (backgroundDirty)
        buildBackground();
    p.drawImage(area.topLeft(), background);
    // The pointer.
    p.translate(area.topLeft());
    p.setClipRect(QRect(QPoint(0, 0), area.size()));
    p.setPen(QPen(currentPointerColor(), lay.pointerWidth, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(valuePoint(shown, lay.pointerFrom), valuePoint(shown, lay.pointerTo));
}

bool RateMeter::setValue(double x)
{
    if (!std::isfinite(x))
        return false;
    const double c = maxV > minV ? std::clamp(x, minV, maxV) : minV;
    raw = x;
    if (c == shown)
        return true;
    if (dampingMs == 0) {
        applyStep(x);
        return true;
    }
    blinkRule();
    const double stepSize = (maxV - minV) / 200;
    if (damper && damper->isRunning()) {
        damper->retarget(c, x < damper->current() ? -stepSize : stepSize);
    } else {
        if (!damper) {
            damper = new ValueStepper(this);
            damper->onStep = [this](double v) { applyStep(v); };
        }
        damper->start(dampingMs, c, shown, x < shown ? -stepSize : stepSize);
    }
    return true;
}

// One value reaching the pointer: alarms against the reading, then the
// pointer moves and the blink rule runs.
void RateMeter::applyStep(double v)
{
    if (v == shown)
        return;
    QPointer<RateMeter> alive(this);
    evaluateAlarms();
    if (!alive)
        return; // an alarm handler destroyed the meter
    shown = maxV > minV ? std::clamp(v, minV, maxV) : minV;
    update();
    blinkRule();
}

void RateMeter::blinkRule()
{
    const bool outside = raw < minV || raw > maxV;
    const bool resting = shown == minV || shown == maxV;
    if (outside && resting) {
        BlinkTimer::addClient(
            this, [](QObject *owner, int phase) { static_cast<RateMeter *>(owner)->blink(phase); });
    } else {
        BlinkTimer::removeClient(this);
        if (blinkDark) {
            blinkDark = false;
            update();
        }
    }
}

void RateMeter::blink(int phase)
{
    blinkDark = phase == 0;
    update();
}

bool RateMeter::setLevel(Level which, double v)
{
    if (!std::isfinite(v))
        return false;
    if (level[which] == v)
        return true;
    level[which] = v;
    QPointer<RateMeter> alive(this);
    evaluateAlarms();
    if (alive)
        invalidateBackground();
    return true;
}

void RateMeter::setLevelEnabled(Level which, bool on)
{
    if (enabledLevel[which] == on)
        return;
    enabledLevel[which] = on;
    QPointer<RateMeter> alive(this);
    evaluateAlarms();
    if (alive)
        invalidateBackground();
}

// The three alarm states against the last reading, low, medium, high in this
// order; each change is signalled, and a state cleared by its level signals
// the reset when no other state is left.
void RateMeter::evaluateAlarms()
{
    QPointer<RateMeter> alive(this);
    const double r = raw;
    struct Rule {
        Level which;
        bool active;
        void (RateMeter::*signal)(bool);
    };
    const Rule rules[] = {
        {Low, r < level[Low], &RateMeter::lowAlarmSwitched},
        {Medium, r > level[Medium], &RateMeter::mediumAlarmSwitched},
        {High, r > level[High], &RateMeter::highAlarmSwitched},
    };
    for (const Rule &rule : rules) {
        if (!alive)
            return;
        const Level w = rule.which;
        if (!enabledLevel[w]) {
            if (state[w]) {
                state[w] = false;
                emit(this->*rule.signal)(false);
            }
            continue;
        }
        if (rule.active && !state[w]) {
            state[w] = true;
            emit(this->*rule.signal)(true);
        } else if (!rule.active && state[w]) {
            state[w] = false;
            emit(this->*rule.signal)(false);
            if (alive && !state[Low] && !state[Medium] && !state[High])
                emit alarmsReset();
        }
    }
}

} // namespace ui
