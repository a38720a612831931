#pragma once
// RateMeter: a frame panel (the system's TRatemeter) that shows a value on a
// linear scale, horizontal or vertical, with ticks, labels, a caption with a
// power-of-ten suffix (" x1000", " x1E6"), a title, coloured alarm bands,
// three alarm levels with signals, and optional damping.
//
// - setValue() is how readings are fed. The shown value() always lies in
//   minValue()..maxValue(); a reading outside the scale rests the pointer at
//   the end and blinks it (pointerColor / pointerBlinkColor) with the shared
//   blink timer. Alarm levels compare against the reading as passed in.
// - Low is active below lowAlarm(), medium above mediumAlarm(), high above
//   highAlarm(), each only while enabled; the level itself is no alarm. Each
//   change of a state emits lowAlarmSwitched(bool) etc.; alarmsReset() follows
//   when a state clears by its level and no other state is set. Disabling a
//   level clears its state with its signal but without alarmsReset().
// - With damping() > 0 (ms, at most 500) a new reading moves the pointer in
//   200 steps of the full scale, one per damping() ms, from a main-thread
//   timer; alarms follow the reading at the first step.
// - Non-finite values, levels or range ends are refused (the call changes
//   nothing). A range of less than one unit is widened to one unit
//   (min 0, max 0.5 gives max 1); min equal to max draws no scale.
// The forms use it for the alarm monitor's rate meters and for the battery
// (5..9 V, low 5.9, high 8.4) and temperature (0..80, high 60) meters.
#include "ui/framepanel.h"

#include <QImage>
#include <QString>
#include <QVector>

namespace ui {

class ValueStepper;

// Major and minor tick step for a scale span (a span of 0 or less, or not
// finite, is taken as 1): 2500 gives 500 and 100, 10 gives 2 and 0.4.
struct ScaleStep {
    double major;
    double minor;
};
ScaleStep scaleStep(double span);

// The caption suffix for a scale exponent (a multiple of 3): " x1000" for 3,
// " x1E6" for 6, empty for 0.
QString scaleSuffix(int exponent);

class RateMeter : public FramePanel {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(int damping READ damping WRITE setDamping)
    Q_PROPERTY(QColor scaleColor READ scaleColor WRITE setScaleColor)
    Q_PROPERTY(QColor pointerColor READ pointerColor WRITE setPointerColor)
    Q_PROPERTY(QColor pointerBlinkColor READ pointerBlinkColor WRITE setPointerBlinkColor)
    Q_PROPERTY(Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(QFont captionFont READ captionFont WRITE setCaptionFont)
    Q_PROPERTY(QFont scaleFont READ scaleFont WRITE setScaleFont)
    Q_PROPERTY(QFont titleFont READ titleFont WRITE setTitleFont)
    Q_PROPERTY(bool enableScaleAutoSize READ enableScaleAutoSize WRITE setEnableScaleAutoSize)
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(double lowAlarm READ lowAlarm WRITE setLowAlarm)
    Q_PROPERTY(double mediumAlarm READ mediumAlarm WRITE setMediumAlarm)
    Q_PROPERTY(double highAlarm READ highAlarm WRITE setHighAlarm)
    Q_PROPERTY(bool displayAlarmBar READ displayAlarmBar WRITE setDisplayAlarmBar)
    Q_PROPERTY(bool enableLowAlarm READ enableLowAlarm WRITE setEnableLowAlarm)
    Q_PROPERTY(bool enableMediumAlarm READ enableMediumAlarm WRITE setEnableMediumAlarm)
    Q_PROPERTY(bool enableHighAlarm READ enableHighAlarm WRITE setEnableHighAlarm)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(bool lowAlarmSet READ lowAlarmSet)
    Q_PROPERTY(bool mediumAlarmSet READ mediumAlarmSet)
    Q_PROPERTY(bool highAlarmSet READ highAlarmSet)
public:
    // rmHorizontal, rmVertical.
    enum class Orientation { Horizontal, Vertical };
    Q_ENUM(Orientation)

    // One tick of the scale as the meter draws it.
    struct Tick {
        double value;
        bool major;
        QString label; // major ticks only
    };

    explicit RateMeter(QWidget *parent = nullptr);
    ~RateMeter() override;

    QString caption() const { return captionText; }
    void setCaption(const QString &text);
    int damping() const { return dampingMs; }
    void setDamping(int ms);
    QColor scaleColor() const { return scaleCol; }
    void setScaleColor(const QColor &c);
    QColor pointerColor() const { return pointerCol; }
    void setPointerColor(const QColor &c);
    QColor pointerBlinkColor() const { return pointerBlinkCol; }
    void setPointerBlinkColor(const QColor &c);
    Orientation orientation() const { return orient; }
    void setOrientation(Orientation o);
    QFont captionFont() const { return captionF; }
    void setCaptionFont(const QFont &f);
    QFont scaleFont() const { return scaleF; }
    void setScaleFont(const QFont &f);
    QFont titleFont() const { return titleF; }
    void setTitleFont(const QFont &f);
    bool enableScaleAutoSize() const { return autoSize; }
    void setEnableScaleAutoSize(bool on);

    double value() const { return shown; }
    // Feeds a reading; false (and nothing changes) when it is not finite.
    bool setValue(double v);

    double lowAlarm() const { return level[Low]; }
    bool setLowAlarm(double v) { return setLevel(Low, v); }
    double mediumAlarm() const { return level[Medium]; }
    bool setMediumAlarm(double v) { return setLevel(Medium, v); }
    double highAlarm() const { return level[High]; }
    bool setHighAlarm(double v) { return setLevel(High, v); }
    bool enableLowAlarm() const { return enabledLevel[Low]; }
    void setEnableLowAlarm(bool on) { setLevelEnabled(Low, on); }
    bool enableMediumAlarm() const { return enabledLevel[Medium]; }
    void setEnableMediumAlarm(bool on) { setLevelEnabled(Medium, on); }
    bool enableHighAlarm() const { return enabledLevel[High]; }
    void setEnableHighAlarm(bool on) { setLevelEnabled(High, on); }
    bool displayAlarmBar() const { return alarmBar; }
    void setDisplayAlarmBar(bool on);

    double minValue() const { return minV; }
    bool setMinValue(double v);
    double maxValue() const { return maxV; }
    bool setMaxValue(double v);
    QString title() const { return titleText; }
    void setTitle(const QString &text);

    bool lowAlarmSet() const { return state[Low]; }
    bool mediumAlarmSet() const { return state[Medium]; }
    bool highAlarmSet() const { return state[High]; }

    // What the scale shows: the exponent of its labels (a multiple of 3),
    // the caption suffix and the ticks with their labels.
    int scaleExponent() const { return exponent; }
    QString captionSuffix() const { return scaleSuffix(exponent); }
    QVector<Tick> ticks() const;
    // The last reading as passed in (not clamped).
    double rawValue() const { return raw; }
    // The pointer's colour now (pointerBlinkColor in the dark blink phase).
    QColor currentPointerColor() const;
    // The damping move, for tests and diagnostics (null while none ran).
    ValueStepper *stepper() const { return damper; }

signals:
    void lowAlarmSwitched(bool on);
    void mediumAlarmSwitched(bool on);
    void highAlarmSwitched(bool on);
    void alarmsReset();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum Level { Low, Medium, High };
    struct Layout {
        int w = 0, h = 0; // inner area
        int captionBand = 0, titleBand = 0, scaleHeight = 0;
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0; // scale ends
        int scaleX = 0, scaleY = 0;         // the scale line
        int pointerWidth = 1;
        int minorLen = 0, majorLen = 0, labelGap = 0, pointerFrom = 0, pointerTo = 0;
    };

    bool setLevel(Level which, double v);
    void setLevelEnabled(Level which, bool on);
    void applyRange();
    void computeLayout(int w, int h);
    void applyStep(double v);
    void evaluateAlarms();
    void blinkRule();
    void blink(int phase);
    QPoint valuePoint(double v, int offset) const;
    void walkTicks(QPainter *p, bool measure, QVector<Tick> *out) const;
    void buildBackground();
    void invalidateBackground();

    QString captionText;
    QString titleText;
    int dampingMs = 0;
    QColor scaleCol;
    QColor pointerCol;
    QColor pointerBlinkCol;
    Orientation orient = Orientation::Horizontal;
    QFont captionF;
    QFont scaleF;
    QFont titleF;
    bool autoSize = false;
    double shown = 0;
    double raw = 0;
    double level[3] = {0, 0, 0};
    bool enabledLevel[3] = {false, false, false};
    bool state[3] = {false, false, false};
    bool alarmBar = false;
    double minV = 0;
    double maxV = 10;

    double unitsPerPixel = 1;
    int exponent = 0;
    int decimals = 2;
    Layout lay;
    mutable double labelOverflow = 0;
    bool blinkDark = false;
    QImage background;
    bool backgroundDirty = true;
    ValueStepper *damper = nullptr;
};

} // namespace ui
