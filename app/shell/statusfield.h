#pragma once
// The message field of the main window's status line (panel 0): the
// messages of procedures and of the program, on one line of a steady height
// whatever their length. A message longer than the field ends in an
// ellipsis where it is cut, and the whole text is the field's hint: shown
// while the mouse rests on the field, and at once on a click. A message is
// plain text: what a procedure prints is shown as it stands, markup too.
#include <QtWidgets/QLabel>

namespace shell {

class StatusField : public QLabel {
    Q_OBJECT
public:
    explicit StatusField(QWidget *parent = nullptr);

    // The message shown (cut to the field's width when it is longer) and
    // given back whole by message().
    void setMessage(const QString &text);
    const QString &message() const { return whole; }

    // As wide as the field's least width and one line high, for every
    // message: the status line keeps its layout when a long one comes.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void fit();

    QString whole;
};

} // namespace shell
