#pragma once
// The spectrum length dialog: number of channels and number of sub-spectra
// of the spectrum shown in the active window. The offered lengths run from
// 512 by doubling up to the device's maximum, the present length first when
// it is none of them. OK refuses a length above the maximum and a length and
// sub-spectrum count whose channels exceed the channel memory of a spectrum.
#include <QtWidgets/QDialog>

class QComboBox;

namespace shell {

class SpecLengthDialog : public QDialog {
    Q_OBJECT
public:
    explicit SpecLengthDialog(QWidget *parent = nullptr);
    int spectrum() const { return spec; }
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void checkNumber(QComboBox *box, int oldValue);
    void error(const QString &text);
    int spec = 1;
    int oldLength = 0, oldCount = 1;
    bool placed = false;
    QComboBox *lengthBox, *subSpectraBox;
};

} // namespace shell
