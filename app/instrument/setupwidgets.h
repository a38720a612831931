#pragma once
// The small controls of the hardware setup: an LED switch that the operator
// clicks or toggles with the space bar, an arrow button that steps while it
// is held, and the stabiliser's eye that shows the set point and the
// measured centroid in the peak window.
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QToolButton>

namespace instrument {

// A switch with a round lamp and a caption. The dialog decides what a click
// means; the switch only shows lit or unlit in its colour.
class LedSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit LedSwitch(const QString &caption, QWidget *parent = nullptr);
    bool isLit() const { return lit; }
    void setLit(bool on);
    QColor ledColor() const { return colour; }
    void setLedColor(const QColor &c);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool lit = false;
    QColor colour = QColor(0, 255, 0);
};

// An arrow button that steps once when pressed, again every interval while
// it is held (mouse or space bar), and reports the release.
class RepeatButton : public QToolButton {
    Q_OBJECT
public:
    RepeatButton(Qt::ArrowType arrow, int intervalMs, QWidget *parent = nullptr);

signals:
    void step();
    void finished();

private:
    QTimer repeat;
};

// The stabiliser's eye: the peak window from start to end value, the set
// point and the measured centroid as two marks.
class StabEye : public QWidget {
    Q_OBJECT
public:
    explicit StabEye(QWidget *parent = nullptr);
    void setRange(double start, double end);
    void setPositions(double setPoint, double measured);
    double startValue() const { return from; }
    double endValue() const { return to; }
    double setPoint() const { return target; }
    double measured() const { return actual; }
    QSize sizeHint() const override { return {120, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double from = 0, to = 1, target = 0, actual = 0;
};

} // namespace instrument
