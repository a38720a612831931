#pragma once
// The transfer window's painted parts: the caption band (navy to white,
// bold white text) and the progress bar (navy to white over the done part,
// bold white percent text).
#include <QtWidgets/QWidget>

namespace transfer {

class GradientCaption : public QWidget {
public:
    explicit GradientCaption(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return caption; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString caption;
};

class GradientProgress : public QWidget {
public:
    explicit GradientProgress(QWidget *parent = nullptr);
    // maximum 0 with busy: a transfer of unknown length (a moving band).
    void setRange(int maximum);
    void setValue(int value);
    void setBusy(bool busy);
    void setTextVisible(bool visible);
    int value() const { return position; }
    int maximum() const { return top; }
    // The percent text shown ("" while hidden or busy).
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int top = 100;
    int position = 0;
    bool textShown = false;
    bool busy = false;
    int busyTimer = 0;
    int busyPhase = 0;
};

} // namespace transfer
