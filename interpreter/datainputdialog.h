#pragma once
// The data-input dialog: the window of a data-input form (datainput.h), and
// the one dialog a procedure may have open at a time.
#include <QDialog>
#include <QPointer>

#include <string>
#include <vector>

#include "interpreter/datainput.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace kordel::datainput {

class InputDialog : public QDialog {
public:
    // The dialog of a built form; `task` receives the values on OK and must
    // outlive the dialog (its end closes the dialog first). A field list of
    // more than 20 definition lines takes a smaller font, above 30 smaller
    // still.
    InputDialog(const std::string &caption, Form form, KordelTask &task, int definitionLines);

    QPushButton *okButton() const { return ok; }
    QPushButton *cancelButton() const { return cancel; }
    // The value control and the label of row i.
    QWidget *control(int row) const { return widgets.at(row).control; }
    QLabel *label(int row) const { return widgets.at(row).label; }
    // The hint shown now ("" when none).
    QString hint() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    struct RowWidgets {
        QLabel *label = nullptr;
        QWidget *control = nullptr;
    };
    void confirm();
    void finish(int code, const std::string &text);
    void takeValues();
    void showValues();
    void markLabel(int row, bool marked);
    void showHint(int row, const std::string &text);
    void endHint();
    int rowOf(QObject *control) const;

    Form form;
    KordelTask &task;
    std::vector<RowWidgets> widgets;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    QLabel *hintLabel = nullptr;
    QTimer *hintTimer = nullptr;
    int hintRow = -1;
    bool finished = false;
};

// The open dialog, nullptr when none (tests).
InputDialog *openInputDialog();

} // namespace kordel::datainput
