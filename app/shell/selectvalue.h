#pragma once
// The value selection dialog: one value out of a short list of entries, each
// a shown text and an integer ("1 s|1"). In its acquisition-mode use the
// second button is Set, which applies the chosen mode to the actual port at
// once (mode 13 on an instrument without fine gain also sets the fine gain
// to 49151, which its caller tells the operator) and leaves the dialog open,
// Ok applies it the same way and closes, and instruments of the handheld
// families show their automatic spectrum-transfer switch.
#include <QtWidgets/QDialog>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QSpinBox;

namespace ui {
class ColorSpeedButton;
}

namespace shell {

class SelectValueDialog : public QDialog {
    Q_OBJECT
public:
    // port: the main window's actual port, read whenever the port is needed.
    SelectValueDialog(std::function<int()> port, QWidget *parent = nullptr);

    // Fills the dialog: entries "text|value", the current value (the entry
    // carrying it is selected, the last one that does; none: the first),
    // the title and the use.
    void setParameter(const std::vector<std::string> &entries, int value, const QString &title,
                      bool acquisitionMode);
    void enableSpectrumAutoTransfer(bool enable);
    // The integer of the chosen entry, and the caller's value after the
    // dialog closed (unchanged unless OK).
    int chosen() const;
    int value() const { return result; }
    QString chosenText() const;

    void done(int r) override;

    // Told when applying mode 13 set the port's fine gain (the word written),
    // so that the operator hears of the gain the port now runs with.
    std::function<void(int port, int fineGain)> fineGainSet;

private:
    void valueCancelClick();
    void applyMode();
    void autoTransferClick();
    void colorSwitch();
    std::function<int()> port;
    std::vector<std::pair<QString, int>> items;
    int result = 0;
    bool acquisition = false;
    QLabel *title, *transferLabel, *autoLabel;
    QSpinBox *spin;
    ui::ColorSpeedButton *transferSwitch;
    QPushButton *okButton, *secondButton;
};

} // namespace shell
