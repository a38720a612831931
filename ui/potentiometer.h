#pragma once
// Potentiometer: a rotary knob (the system's TPotentiometer with its
// TCustomSelector base) that turns through 270 degrees, from the lower left
// (minValue) clockwise over the top (the middle of the range) to the lower
// right (maxValue), with a scale of major and minor ticks and labels, a
// shaded button with a pointer, an optional caption and an optional value
// field (ValueEdit) under the knob.
//
// - A left click or drag in the knob area turns it to the mouse's angle; a
//   click straight below the centre gives minValue. Releasing the button
//   emits valueChanged(); every change of value() emits valueChanging().
// - damping() (ms per step, at most 500) moves the knob there in steps of a
//   hundredth of the range from a main-thread timer; the pointer is drawn
//   in pointerMovingColor() meanwhile.
// - With enableDisplayValue() the value field shows the value; with
//   enableEditor() it can be typed into: Enter moves the knob to the number
//   (limited to the range), Esc stops a damped move.
// - The scale divides the range into 3, 4 or 5 parts (0..10: four, labels
//   0, 2.5, 5, 7.5, 10 in "%.0f"). All numbers are written and read with '.'
//   whatever the locale; the knob never changes the locale.
// - Non-finite values and range ends are refused. Default size 120 x 120;
//   a layout gets the base size (or 120 x 120) grown until every scale label
//   lies inside the widget.
#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QVector>
#include <QWidget>

namespace ui {

class ValueStepper;

// The knob's value field: a line edit with a chosen text alignment whose
// Enter and Esc keys are reported instead of being passed on.
class ValueEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ValueEdit(QWidget *parent = nullptr);

signals:
    void enterPressed();
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class Potentiometer : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int damping READ damping WRITE setDamping)
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(bool enableCaption READ enableCaption WRITE setEnableCaption)
    Q_PROPERTY(bool enableScale READ enableScale WRITE setEnableScale)
    Q_PROPERTY(bool enableDisplayValue READ enableDisplayValue WRITE setEnableDisplayValue)
    Q_PROPERTY(bool enableEditor READ enableEditor WRITE setEnableEditor)
    Q_PROPERTY(double buttonSize READ buttonSize WRITE setButtonSize)
    Q_PROPERTY(QColor pointerColor READ pointerColor WRITE setPointerColor)
public:
    // gsNone, gsEllipse.
    enum class Gradient { None, Ellipse };
    Q_ENUM(Gradient)

    struct Tick {
        double value;
        bool major;
        QString label; // major ticks only
    };

    explicit Potentiometer(QWidget *parent = nullptr);
    ~Potentiometer() override;

    double value() const { return current; }
    // False (nothing changes) for a value that is not finite.
    bool setValue(double v);
    double minValue() const { return minV; }
    bool setMinValue(double v) { return setRange(maxV, v); }
    double maxValue() const { return maxV; }
    bool setMaxValue(double v) { return setRange(v, minV); }
    // Both ends at once; a range under one unit is widened to one.
    bool setRange(double maximum, double minimum);

    int damping() const { return dampingMs; }
    void setDamping(int ms);
    QString caption() const { return captionText; }
    void setCaption(const QString &c);
    bool enableCaption() const { return captionOn; }
    void setEnableCaption(bool on);
    bool enableScale() const { return scaleOn; }
    void setEnableScale(bool on);
    bool enableScaleAutoSize() const { return autoSize; }
    void setEnableScaleAutoSize(bool on);
    bool enableDisplayValue() const { return displayOn; }
    void setEnableDisplayValue(bool on);
    bool enableEditor() const { return editorOn; }
    void setEnableEditor(bool on);
    Qt::Alignment displayValueAlignment() const;
    void setDisplayValueAlignment(Qt::Alignment a);
    QFont displayValueFont() const;
    void setDisplayValueFont(const QFont &f);
    double buttonSize() const { return buttonPercent; }
    void setButtonSize(double percent);

    QColor color() const { return faceColor; }
    void setColor(const QColor &c);
    QColor buttonColor() const { return buttonCol; }
    void setButtonColor(const QColor &c);
    QColor buttonShadowColor() const { return buttonShadowCol; }
    void setButtonShadowColor(const QColor &c);
    QColor buttonLightColor() const { return buttonLightCol; }
    void setButtonLightColor(const QColor &c);
    Gradient gradientStyle() const { return gradient; }
    void setGradientStyle(Gradient g);
    int gradientSteps() const { return gradientN; }
    void setGradientSteps(int n);
    QColor pointerColor() const { return pointerCol; }
    void setPointerColor(const QColor &c);
    QColor pointerMovingColor() const { return pointerMovingCol; }
    void setPointerMovingColor(const QColor &c);
    QFont scaleFont() const { return scaleF; }
    void setScaleFont(const QFont &f);
    QFont captionFont() const { return captionF; }
    void setCaptionFont(const QFont &f);

    // What the scale shows, and the geometry of the last layout.
    QVector<Tick> ticks() const;
    QPoint centre() const { return QPoint(cx, cy); }
    int scaleDiameter() const { return diameter; }
    // The value that a mouse position gives.
    double valueAt(QPoint pos) const;
    ValueEdit *valueField() const { return field; }
    // The boxes of the scale's labels at the present size.
    QVector<QRect> labelBoxes() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    ValueStepper *stepper() const { return damper; }
    bool isMoving() const { return moving; }

signals:
    void valueChanging(); // every change of value()
    void valueChanged();  // the mouse let the knob go
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutKnob();
    void moveTo(double x);
    QPointF pointAt(double v, double radius) const;
    void fillValueField();
    void editorEnter();
    void editorEscape();
    void walkTicks(QPainter *p, bool measure, QVector<Tick> *out);
    QRect labelBox(double v, const QString &label, const QFontMetrics &fm, int d, QPointF c) const;
    QVector<QRect> labelBoxesAt(QSize size) const;
    int knobHeight() const;

    double current = 0;
    double minV = 0;
    double maxV = 10;
    double unitAngle = 0;
    int labelDecimals = 0;
    int fieldDecimals = 2;
    int dampingMs = 0;
    QString captionText;
    bool captionOn = false;
    bool scaleOn = true;
    bool autoSize = false;
    bool displayOn = false;
    bool editorOn = false;
    double buttonPercent = 100;
    QColor faceColor;
    QColor buttonCol;
    QColor buttonShadowCol;
    QColor buttonLightCol;
    Gradient gradient = Gradient::None;
    int gradientN = 50;
    QColor pointerCol;
    QColor pointerMovingCol;
    QFont scaleF;
    QFont captionF;

    // Layout of the last paint.
    int diameter = 0, minorLen = 0, majorLen = 0, labelDist = 0;
    int buttonD = 0, shadowD = 0, pointerW = 1;
    int cx = 0, cy = 0;
    double labelOverflow = 0;

    ValueEdit *field = nullptr;
    ValueStepper *damper = nullptr;
    bool dragging = false;
    bool moving = false;
};

} // namespace ui
