#pragma once
// The count-rate meter of the main window's rate bar: a horizontal bar from
// 0 to the end of its scale (linear, or logarithmic over five decades below
// the end), its caption, and two LEDs (LED 1 red: rate above 15000 cps,
// LED 2 green otherwise). The auto-ranging between 1000 cps, 10 kcps and
// 100 kcps and the count-rate computation of a port live beside it.
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <string>

namespace shell {

class RateMeterBar : public QWidget {
public:
    explicit RateMeterBar(QWidget *parent = nullptr);

    QString caption() const { return captionText; }
    void setCaption(const QString &caption);
    double value() const { return shown; }
    void setValue(double value);
    double scaleEnd() const { return end; }
    void setScaleEnd(double value);
    bool logarithmic() const { return logScale; }
    void setLogarithmic(bool on);
    // LED 1 or 2.
    bool led(int n) const { return n == 1 ? led1 : led2; }
    void setLed(int n, bool on);
    // The range of the auto-ranging: 0 = 0..1000 cps, 1 = 0..10 kcps,
    // 2 = 0..100 kcps.
    int range() const { return rangeTag; }
    void setRange(int r) { rangeTag = r; }

    // Wide enough for the caption in its longer unit ("[kcps]") beside the
    // two LEDs, at least 170 pixels.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the caption and LED 1 or 2 are drawn.
    QRect captionRect() const;
    QRect ledRect(int n) const;
    // The font of the caption.
    QFont captionFont() const;
    int captionHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString captionText;
    double shown = 0, end = 1000;
    bool logScale = false;
    bool led1 = false, led2 = false;
    int rangeTag = 0;
};

// Shows the rate handed over on the previous call (displayed) with
// auto-ranging, then keeps rate for the next call. countRateText is the
// language's "Count Rate".
void showCountRate(RateMeterBar &meter, double &displayed, double rate,
                   const QString &countRateText);

// The counts of a port's regions of the 16 standard colours, in 64 bits (of
// a network instrument's port: the counts of its spectrum).
int64_t regionCountTotal(int port);
// The rate since the previous computation (0 when elapsed is not above 0);
// prevCounts takes the new total either way. Sets the meter's LEDs when a
// meter is given.
double countRate(int64_t &prevCounts, int port, double elapsedSeconds, RateMeterBar *meter);

} // namespace shell
