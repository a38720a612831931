#pragma once
// LedPanel: a lamp (the system's TLedPanel) drawn as an arrow pointing left,
// right, up or down, a circle or a rectangle, on (colorOn) or off
// (colorOff), optionally flashing.
//
// A lamp that is checked and flashing registers with the shared blink timer
// (BlinkTimer) and alternates between colorOn and colorOff every 500 ms, in
// phase with every other blinking control. A flashing lamp that is not
// checked shows colorOff and does not flash. A disabled lamp is grey.
// Destroying a lamp removes it from the blink timer. Default size 40 x 40.
#include <QColor>
#include <QWidget>

namespace ui {

class LedPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked)
    Q_PROPERTY(bool flashing READ isFlashing WRITE setFlashing)
    Q_PROPERTY(Style style READ style WRITE setStyle)
    Q_PROPERTY(bool sunken READ isSunken WRITE setSunken)
    Q_PROPERTY(QColor colorOn READ colorOn WRITE setColorOn)
    Q_PROPERTY(QColor colorOff READ colorOff WRITE setColorOff)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(int frameWidth READ frameWidth WRITE setFrameWidth)
    Q_PROPERTY(int bevelWidth READ bevelWidth WRITE setBevelWidth)
    Q_PROPERTY(Bevel bevelInner READ bevelInner WRITE setBevelInner)
    Q_PROPERTY(Bevel bevelOuter READ bevelOuter WRITE setBevelOuter)
public:
    // lsArrowLeft, lsArrowRight, lsArrowUp, lsArrowDown, lsCircle, lsRectangle.
    enum class Style { ArrowLeft, ArrowRight, ArrowUp, ArrowDown, Circle, Rectangle };
    Q_ENUM(Style)
    // bvNone, bvLowered, bvRaised.
    enum class Bevel { None, Lowered, Raised };
    Q_ENUM(Bevel)

    explicit LedPanel(QWidget *parent = nullptr);
    ~LedPanel() override;

    bool isChecked() const { return checked; }
    void setChecked(bool on);
    bool isFlashing() const { return flashing; }
    void setFlashing(bool on);
    Style style() const { return lampStyle; }
    void setStyle(Style s);
    bool isSunken() const { return sunken; }
    void setSunken(bool on);
    QColor colorOn() const { return onColor; }
    void setColorOn(const QColor &c);
    QColor colorOff() const { return offColor; }
    void setColorOff(const QColor &c);
    QColor color() const { return panelColor; }
    void setColor(const QColor &c);
    int frameWidth() const { return frameW; }
    void setFrameWidth(int width);
    int bevelWidth() const { return bevelW; }
    void setBevelWidth(int width);
    Bevel bevelInner() const { return innerBevel; }
    void setBevelInner(Bevel b);
    Bevel bevelOuter() const { return outerBevel; }
    void setBevelOuter(Bevel b);

    // The colour the lamp shows now (grey when disabled).
    QColor lampColor() const;

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void applyChecked();
    void blink(int phase);

    bool checked = false;
    bool flashing = false;
    Style lampStyle = Style::ArrowLeft;
    bool sunken = false;
    QColor onColor;
    QColor offColor;
    QColor currentOn;
    QColor currentOff;
    QColor panelColor;
    int frameW = 5;
    int bevelW = 1;
    Bevel innerBevel = Bevel::None;
    Bevel outerBevel = Bevel::Raised;
};

} // namespace ui
