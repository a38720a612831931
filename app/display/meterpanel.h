#pragma once
// The meter at the left edge of a spectrum window: a vertical bar graph of
// the count rate (or refresh rate) with its scale, unit caption and name,
// a mark at the alarm threshold, and the red and green alarm LEDs.
#include <QWidget>
#include <functional>

namespace display {

class MeterPanel : public QWidget {
    Q_OBJECT
public:
    explicit MeterPanel(QWidget *parent = nullptr);

    void setValue(double v);
    void setScaleEnd(double v);
    void setMiddleMark(double v);
    void setCaption(const QString &unit);
    void setName(const QString &name);
    void setLeds(bool red, bool green);

    double value() const { return value_; }
    double scaleEnd() const { return scaleEnd_; }
    double middleMark() const { return middle_; }
    QString caption() const { return caption_; }
    QString name() const { return name_; }
    bool redLed() const { return red_; }
    bool greenLed() const { return green_; }

    std::function<void()> onDoubleClick;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;

private:
    double value_ = 0, scaleEnd_ = 10, middle_ = 10;
    QString caption_, name_;
    bool red_ = false, green_ = false;
};

} // namespace display
