#pragma once
// The read-only viewer of a log file (TTextViewForm): the file's lines in a
// memo with both scroll bars and a Quit button.
#include <QtWidgets/QDialog>

class QPlainTextEdit;
class QPushButton;

namespace transfer {

class TextViewForm : public QDialog {
public:
    // quitText: the button's text (with its '&').
    TextViewForm(const QString &caption, const QString &text, const QString &quitText,
                 QWidget *parent = nullptr);

    QPlainTextEdit *memo() const { return textMemo; }

protected:
    void done(int result) override;

private:
    QPlainTextEdit *textMemo = nullptr;
    QPushButton *quitButton = nullptr;
};

} // namespace transfer
