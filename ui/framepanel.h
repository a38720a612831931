#pragma once
// FramePanel: an instrument-style panel (the system's TFramePanel) with a
// raised outer bevel, a gradient frame band, a sunken inner bevel, optional
// black frame lines and an inner area that shows one centred text sized to
// fill it.
//
// Used by the spectrum window's text and acquisition-state panels, and the
// base of RateMeter. A panel smaller than
// (bevelWidth * 2 + frameWidth) * 2 + 4 pixels in either direction grows to
// that size on its next paint (a panel 10 wide with the defaults becomes 16).
// Every setter repaints only when the value changed.
#include <QColor>
#include <QFont>
#include <QWidget>

namespace ui {

class FramePanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool bevel READ bevel WRITE setBevel)
    Q_PROPERTY(int bevelWidth READ bevelWidth WRITE setBevelWidth)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(GradientStyle gradientStyle READ gradientStyle WRITE setGradientStyle)
    Q_PROPERTY(int gradientSteps READ gradientSteps WRITE setGradientSteps)
    Q_PROPERTY(QColor fromColor READ fromColor WRITE setFromColor)
    Q_PROPERTY(QColor toColor READ toColor WRITE setToColor)
    Q_PROPERTY(int frameWidth READ frameWidth WRITE setFrameWidth)
    Q_PROPERTY(FrameLine frameLine READ frameLine WRITE setFrameLine)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QFont textFont READ textFont WRITE setTextFont)
public:
    // gsFPNone, gsFPDiagonal, gsFPVertical, gsFPHorizontal.
    enum class GradientStyle { None, Diagonal, Vertical, Horizontal };
    Q_ENUM(GradientStyle)
    // fsNone, fsOuter, fsInner, fsBoth: one-pixel black lines outside the
    // bevel, inside the inner bevel, or both.
    enum class FrameLine { None, Outer, Inner, Both };
    Q_ENUM(FrameLine)

    explicit FramePanel(QWidget *parent = nullptr);
    ~FramePanel() override;

    bool bevel() const { return bevelOn; }
    void setBevel(bool on);
    int bevelWidth() const { return bevelW; }
    void setBevelWidth(int width);
    QColor color() const { return panelColor; }
    void setColor(const QColor &c);
    GradientStyle gradientStyle() const { return gradient; }
    void setGradientStyle(GradientStyle style);
    int gradientSteps() const { return steps; }
    void setGradientSteps(int n);
    QColor fromColor() const { return from; }
    void setFromColor(const QColor &c);
    QColor toColor() const { return to; }
    void setToColor(const QColor &c);
    int frameWidth() const { return frameW; }
    void setFrameWidth(int width);
    FrameLine frameLine() const { return lines; }
    void setFrameLine(FrameLine l);
    QString text() const { return panelText; }
    void setText(const QString &t);
    QFont textFont() const { return font; }
    void setTextFont(const QFont &f);

    // The inner area of the last paint, in client coordinates.
    QRect innerArea() const { return inner; }
    // The smallest width and height the panel keeps.
    int minimumFrameSize() const;

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    // Grows the panel to its smallest size when it is below; true when it
    // did (the resize repaints, so the caller's paint stops there).
    bool growToMinimum();
    // Draws bevels, band, frame lines and the inner fill; returns the inner
    // area (also kept for innerArea()). The text is not drawn.
    QRect paintFrame(QPainter &p);

private:
    bool bevelOn = false;
    int bevelW = 1;
    QColor panelColor;
    GradientStyle gradient = GradientStyle::None;
    int steps = 50;
    QColor from;
    QColor to;
    int frameW = 4;
    FrameLine lines = FrameLine::None;
    QString panelText;
    QFont font;
    QColor light;
    QColor shadow;
    QRect inner;
    bool pressed = false;
};

} // namespace ui
