#pragma once
// The count-rate alarm dialog of one spectrum window: whether the window's
// alarm is on, its threshold in counts per second, whether it plays a sound
// file, and the procedures to queue when the rate rises above the threshold
// and when it falls below it again. The settings live in the window's record
// of the core library; the spectrum window evaluates them.
//
// A spectrum window asks the main window for the dialog; one dialog exists at
// a time. Exit (also Enter and Escape) stores the settings and closes; the
// window's close box closes without storing.
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace instrument {

// The window number for the dialog created next.
void SetAlarmWindowNumber(int Window);
// True from a dialog's creation to its close.
bool AlarmFormOpen();

class TAlarmForm : public QDialog {
public:
    explicit TAlarmForm(QWidget *parent = nullptr);
    ~TAlarmForm() override;

    int windowNumber() const { return Window; }

    void CheckAlarmButton();
    void CheckSoundButton();
    void CheckBatchButton();
    void SpinUpDownUpClick();
    void SpinUpDownDownClick();
    // Stores the settings in the window's record and closes.
    void AlarmExitClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void formShow();

    int Window = 0;
    bool Shown = false;
    QString UnitText;

    QGroupBox *SpectrumNumberGroupBox = nullptr;
    QGroupBox *AlarmGroupBox = nullptr, *SoundGroupBox = nullptr, *BatchGroupBox = nullptr;
    QCheckBox *AlarmCheckBox = nullptr, *SoundCheckBox = nullptr, *cbAlarmBatch = nullptr;
    QLabel *UnitPanel = nullptr, *AudioPanel = nullptr, *AlarmOnPanel = nullptr,
           *AlarmOffPanel = nullptr;
    QDoubleSpinBox *AlarmValueEdit = nullptr;
    QToolButton *SpinUp = nullptr, *SpinDown = nullptr;
    QComboBox *SoundFileEdit = nullptr, *AlarmOnEdit = nullptr, *AlarmOffEdit = nullptr;
    QPushButton *AlarmExit = nullptr;
};

// What the main window does on a spectrum window's request for the dialog:
// nothing while a dialog is open or for a window number outside 1..64, else
// a new dialog for that window, shown. Returns the dialog shown, or null.
TAlarmForm *showAlarmForm(int window);

} // namespace instrument
