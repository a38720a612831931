#pragma once
// TPresetService: the preset and service dialog. For the actual port, or for
// a group of ports, it sets how an acquisition ends (no preset, real time,
// live time, counts, maximum channel content, next channel), the MCS sweeps
// and dwell time, the planned start, and the services that the main window's
// 0.25 s job runs when a preset ends (clear, save, repeat a number of times
// or without end, run a program).
//
// The dialog reads the port's settings from the core when it is shown and
// whenever the actual port changes (checked every second), and sends nothing
// back before the set button, except the planned start, which is stored as
// soon as its check box changes. It is a non-modal tool window on top of the
// main window; there is one at a time (presetServiceClick()).
#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <string>

#include "app/instrument/presetrules.h"

class QAbstractButton;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimeEdit;
class QToolButton;

namespace instrument {

// A numeric edit: keeps its value as a number and shows it with a fixed
// number of decimals; a typed number becomes the value as typed.
class NumericEdit : public QLineEdit {
public:
    explicit NumericEdit(QWidget *parent = nullptr);
    double value() const { return number; }
    void setValue(double v);
    int decimals() const { return places; }
    void setDecimals(int d);

private:
    void display();
    double number = 0;
    int places = 0;
};

class TPresetService : public QWidget {
public:
    explicit TPresetService(QWidget *owner = nullptr);
    ~TPresetService() override;

    // The port the dialog shows and the state it keeps for it.
    int port() const { return ActualPort; }
    int presetKind() const { return SelectedPresetKind; }
    int repeatState() const { return RepeatState; }
    bool startTimeFlag() const { return StartTimeFlag; }

    // The form's operations (main thread).
    void InitializeParameters();
    void PresetSelectorChanging();
    void PresetSelectorChanged();
    void UpdateStartTime();
    void StartTimeCheckClick();
    void StartTimeEditEnter();
    void StartTimeEditExit();
    void RepeatCheckClick();
    void InfinityButtonClick();
    void ClearCheckClick();
    void SaveCheckClick();
    void ProgramCheckClick();
    void EnableChecks();
    void DisableChecks();
    void EnableRepVal();
    void DisableRepVal();
    void EnableInfButton();
    void DisableInfButton();
    void EnableMCS();
    void DisableMCS();
    void PresetOkClick();
    void PresetExitClick();
    void UsePortGroupCheckBoxClick();
    void Timer1Timer();
    bool timerActive() const { return Timer1.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPresetModeSheet(QWidget *sheet);
    void buildMcsSheet(QWidget *sheet);
    void buildServiceSheet(QWidget *sheet);
    void buildPortGroupSheet(QWidget *sheet);
    void setCaptions();
    void showServiceMode(int mode);
    void rebuildPortGroupList();
    void setPresetSelector(int position);
    void spinStep(NumericEdit *edit, bool up);
    PresetSettings settingsToSend() const;
    std::vector<int> checkedGroupEntries() const;

    // State of the port shown.
    int ActualPort = 1;
    char CardType = ' ', CardFlavor = ' ';
    std::string ModelName;
    bool MarnoqDwell = false;
    int AcquisitionMode = 0;
    int SelectedPresetKind = NoService;
    bool StartTimeFlag = false, LastStartTimeFlag = false;
    int SaveFlag = 0, RepeatState = 0, ClearFlag = 0, ProgramFlag = 0;
    int RepeatCount = 0;
    bool Loading = false;

    QTabWidget *PageControl = nullptr;
    QWidget *PresetModeSheet = nullptr, *MCSParSheet = nullptr, *ServiceSheet = nullptr,
            *PortGroupSheet = nullptr;
    QGroupBox *PresetGroupBox = nullptr, *ValueGroupBox = nullptr, *StartTimeGroupBox = nullptr;
    QSlider *PresetSelector = nullptr;
    QLabel *SelectorLabels[PresetKinds] = {};
    NumericEdit *PresetValue = nullptr;
    QToolButton *PresetSpinUpButton = nullptr, *PresetSpinDownButton = nullptr;
    QCheckBox *StartTimeCheck = nullptr;
    QDateEdit *StartTimeDateEdit = nullptr;
    QTimeEdit *StartTimeTimeEdit = nullptr;
    QGroupBox *SweepsGroupBox = nullptr, *DwellTimeGroupBox = nullptr;
    NumericEdit *SweepValue = nullptr, *DwellTimeValue = nullptr;
    QToolButton *SweepSpinUpButton = nullptr, *SweepSpinDownButton = nullptr;
    QToolButton *DwellSpinUpButton = nullptr, *DwellSpinDownButton = nullptr;
    QGroupBox *ServiceGroupBox = nullptr;
    QCheckBox *ClearCheck = nullptr, *SaveCheck = nullptr, *RepeatCheck = nullptr,
              *ProgramCheck = nullptr;
    NumericEdit *RepeatVal = nullptr;
    QLabel *RepeatLabel = nullptr;
    QToolButton *RepeatSpinUpButton = nullptr, *RepeatSpinDownButton = nullptr;
    QPushButton *InfinityButton = nullptr;
    QLineEdit *ProgramLabel = nullptr;
    QListWidget *PortGroupListBox = nullptr;
    QCheckBox *UsePortGroupCheckBox = nullptr;
    QPushButton *PresetOk = nullptr, *PresetExit = nullptr;
    QTimer Timer1;
};

// The open preset dialog, or null.
TPresetService *presetServiceForm();
// The "SERVICE" command: focuses an open dialog, else logs "PRESETSERVICES"
// and shows a new one owned by `owner`; closing it frees it.
TPresetService *presetServiceClick(QWidget *owner);

} // namespace instrument
