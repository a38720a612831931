#pragma once
// The sub-spectrum selection: which sub-spectrum of the spectrum shown in the
// active window is the current one. Each step clears the stored fit results
// of the window's ROIs, sets the sub-spectrum and logs it; the dialog stays
// open until OK.
#include <QtWidgets/QDialog>

class QSpinBox;

namespace shell {

class SubSpectrumDialog : public QDialog {
    Q_OBJECT
public:
    explicit SubSpectrumDialog(QWidget *parent = nullptr);
    int spectrum() const { return spec; }
    void valueSelect();
    void offsetUp();
    void offsetDown();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    int window = 1, spec = 1;
    QSpinBox *edit;
};

} // namespace shell
