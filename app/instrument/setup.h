#pragma once
// The hardware setup dialog: the device settings of the actual port, on the
// pages its card type's layout calls for (high voltage, discriminators,
// serial link and register sets, pole zero, shaping, gain, stabilisation,
// coincidence, monitor, battery, networked instrument). The dialog is a view
// over a SetupSession, which reads every value from the device when a page
// is laid out and writes it back when the operator changes it; most changes
// go to the daily log under "HARDWARESETUP". Its buttons' commands are the
// rows of one action table.
//
// One dialog at a time, modeless, on top of the main window; it sees Enter
// before its controls (Enter applies the focused value), re-reads the
// visible page every second, follows the actual port and re-initialises on
// the core's window message QM_SETUP_REINIT (a spectrum length changed). While
// the HV ramp runs it cannot close and its page cannot change. What follows a
// wait of the instrument is shown when the session's wait is over; the
// window goes on working meanwhile.
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/instrument/setupcards.h"
#include "app/instrument/setupsession.h"
#include "include/qumamessages.h"
#include "platform/bus.h"

class QAbstractSpinBox;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QString;
class QTabWidget;

namespace ui {
class ActionTable;
class ColorSpeedButton;
class Potentiometer;
class RateMeter;
} // namespace ui

namespace instrument {

class LedSwitch;
class RepeatButton;
class StabEye;
class THVThread;

// The largest high voltage the HV edit takes as typed (volts).
inline constexpr int kTypedHvMax = 99999;
// What the other edits take as typed, whole numbers and numbers with
// decimals: beyond every range, so that a longer number is refused rather
// than cut to one that fits.
inline constexpr int kTypedIntegerMax = 9999999;
inline constexpr double kTypedNumberMax = 99999;

class TSetup : public QWidget {
    Q_OBJECT
public:
    explicit TSetup(QWidget *owner = nullptr);
    ~TSetup() override;

private:
    // Declared first: the members below refer to it.
    SetupSession dialogue;

public:

    // The commands of the dialog's buttons, in the order of its action table.
    enum Command {
        ClearSpectrumCommand,
        ExitCommand,
        ReadRegisterSet,
        SaveRegisterSet,
        ResetRegisterSet,
        LoadAllRegisterSets,
        SaveAllRegisterSets,
        LoadRegisterSetFile,
        SaveRegisterSetFile,
        SpectrumTransferCommand,
        FindPeakCommand,
        SetStabiliserCommand,
        CommandCount
    };
    QAction *command(Command c) const;

    // Reads the port and the device identity and rebuilds every page.
    void InitializeSetup();
    // Shows the pages and switches the setting groups for the card's layout.
    void ApplyCardPages();
    // One pass of the one-second poll.
    void pollTick();
    // The Auto button: proposes the stabiliser's peak window around the
    // cursor of the dialog's window from the integrated peak there.
    void FindStabilisationPeak();
    // The window messages of the dialog's bus target.
    int64_t wndProc(const platform::Message &message);

    SetupSession &session() { return dialogue; }
    // When set, the instrument's waits are handed to it and over at once
    // (tests count them instead of waiting); the session's own hook.
    std::function<void(double seconds)> &waitSeconds = dialogue.passWaits;
    // The period of the HV ramp's steps.
    int rampPeriodMs = 100;

    // The range of values an edit takes (its spin box takes any number
    // typed; one outside this range is refused with the range named).
    static std::pair<double, double> typedRange(const QAbstractSpinBox *edit);
    // Why a card without discriminators shows its four level boxes disabled.
    static QString levelsNoteText();

    int setupPort() const { return dialogue.port(); }
    char setupCardType() const { return dialogue.cardLetter(); }
    const std::string &modelName() const { return dialogue.modelName(); }
    int hvMaximum() const { return dialogue.hvMaximum(); }
    int detectorLimit() const { return dialogue.detectorLimit(); }
    bool canClose() const { return SetupCanClose; }
    bool rampRunning() const { return HVRampThread != nullptr; }
    int coarseGainValue() const { return dialogue.coarseGainValue(); }
    int coarseGainSign() const { return SetupSession::coarseGainSign(); }
    int gainTableIndex() const { return dialogue.gainTableIndex(); }
    bool pageShown(SetupPage page) const;
    QWidget *page(SetupPage page) const { return pages[page]; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Commands; // the action table's rows

    // Building.
    void buildCommands();
    void buildHVPage();
    void buildULDPage();
    void buildCOMPage();
    void buildPoleZeroPage();
    void buildShapingPage();
    void buildGainPage();
    void buildStabilisationPage();
    void buildCoincidencePage();
    void buildMonitorPage();
    void buildBatteryPage();
    void buildNetworkPage();
    void setCaptions();
    void applyControlBackground();

    // Small helpers.
    int message(const QString &caption, const QString &text, uint32_t flags);
    bool askToErase(bool all);
    void setTitle();
    bool cardHas(cards::Trait trait) const { return dialogue.has(trait); }
    void exitClick();

    // The session's waits: what follows each once its time has come.
    void runDueWaits();
    void afterWait(const Wait &wait);

    // Value boxes (ULD, LLD, conversion gain, noise).
    struct ValueBoxUi {
        QGroupBox *box = nullptr;
        QSpinBox *edit = nullptr;
        RepeatButton *up = nullptr;
        RepeatButton *down = nullptr;
        int value = 0;
    };
    void enableValueBox(ValueBox which);
    void disableValueBox(ValueBox which);
    void showLevelsWithoutEffect(bool withoutEffect);
    void writeValueBox(ValueBox which);
    void setGroup(Group g, const std::function<void()> &on, const std::function<void()> &off);

    // HV page.
    void EnableHV(int maximum);
    void DisableHV();
    void hvDialMoved();
    void hvDialReleased();
    void hvStep(int direction);
    void SetHVButtonClick();
    bool refuseHvAboveLimit(int volts);
    // A card that ramps its module itself takes no voltage while its preamplifier
    // is off or its detector limit is 0 V: refused here with the reason.
    bool refuseCardRamp(int volts);
    void startRamp(int endValue);
    bool RampStep(int value, bool firstStep);
    void HVThreadTerminated();
    void setHVLimitFromEdit();
    void showActualHv(int64_t volts);
    void showPreampPower();
    void preampPowerClick();
    void enableHVShutdown(bool on);
    void ShowHVShutdown();
    void refreshHVShutdownStatus();
    void hvShutdownClick();
    void hvShutdownPolarityClick();
    void enableRampSensitive(bool on);

    // COM page.
    void enableSerialLink(bool on);
    void serialLinkChanged();
    void serialLinkTimerFired();
    void enableRegisterSets(bool on, bool readOnly);
    void registerSetOperation(RegisterSet op);
    void registerSetEnded(RegisterSet op);
    void ZEMXLoadFromFileCheckClick();
    void ZEMXSaveToFileCheckClick();
    void enableSpectrumTransfer(bool on);
    void spectrumTransferClick();
    void showSerialNumber(bool on);

    // Gain page.
    void EnableCoarseGain();
    void DisableCoarseGain();
    void SelectGainTable(int start);
    void tellMissingGainTable();
    void gainSelectorMoved(int position);
    void GainFactorClick();
    void ShowPolarity();
    void EnablePolarity(bool on);
    void PolPosClick();
    void EnableFineGain(bool on);
    void fineGainStep(int direction);
    void writeFineGain();
    void offsetStep(int direction);
    void writeOffset();

    // Stabilisation page.
    void ReadStabilisation();
    void showFineGain();
    void ShowFineGainAndEye();
    void applyStabilisationCheck(bool byOperator);
    void enableStabFields();
    void clearStabFields();
    bool WriteStabilisation();
    void ApplyStabilisation();
    void BGStabSetClick();
    void setEyeWindow(int left, int right, int centroid);
    void markEntered(QLineEdit *edit, bool entered);
    void enableStabilisationGroup(bool on);

    // Pole-zero, shaping and coincidence pages.
    void EnablePZInternal(bool on);
    void EnablePZExternal(bool on);
    void enablePZ(bool external, bool on);
    void pzFollowSwitch(bool external);
    void pzOnClick(bool external);
    void writePZ(bool external);
    void pzStep(bool external, int direction);
    void EnableCompensation(bool on);
    void SetZEMXParameterAuto();
    void poleZeroEstimated(int sides);
    void EnableShaping(bool on);
    void shapingReleased(int which);
    void showShaping(int which, double value);
    void baselineAutomaticClick();
    void pulserClick();
    void EnableCoincidence(bool on);
    void showCoincMode();
    void showCoincPolarity();
    void coincSwitchClick(bool mode);
    void coincSliderReleased(bool delay);

    // Monitor, battery and networked-instrument pages.
    void enableBattery(bool on, bool timeOnly);
    void writePowerDown();
    void enableNetwork(bool startStop, bool dwell);
    void pollNetwork();

    // Clear Spectrum, Exit and Enter.
    void clearSpectrumClick();
    bool handleEnter();
    // The edits a value is typed into, sent by Enter and when left (the HV
    // edit by Enter only, its Set switch lit until then). Each takes what
    // the keyboard gives; a value outside the edit's range is refused with
    // the range named, and the value in effect is shown again.
    enum class EditOutcome { NotAnEdit, Applied, Refused };
    EditOutcome applyEdit(QWidget *focused, bool leaving);
    bool refuseOutOfRange(QAbstractSpinBox *edit, bool leaving);
    void takeTypedRanges();
    static void setTypedRange(QAbstractSpinBox *edit, double lowest, double highest);
    static void stepWithinRange(QSpinBox *edit, int direction);
    std::vector<QWidget *> typedEdits() const;
    QWidget *typedEditOf(QObject *watched) const;
    static QString editText(const QWidget *edit);
    // The edit's text as it was entered or last applied.
    static void noteApplied(QWidget *edit);
    void focusClear();
    void pageChanged(int index);

    std::unique_ptr<ui::ActionTable> commands;
    bool SetupCanClose = false;
    bool ClearArmed = true;
    bool layingOut = false;
    bool GainEditing = false;
    bool CoincPolarity = false;
    bool CoincMode = false;

    // The controls.
    QTabWidget *PageControl = nullptr;
    std::array<QWidget *, kSetupPages> pages{};
    QPushButton *ExitButton = nullptr;
    QPushButton *ClearButton = nullptr;
    QTimer DBLClickTimer;
    QTimer SerialLinkTimer;
    QTimer WaitTimer; // the session's next wait
    platform::TargetId busTarget = 0;
    THVThread *HVRampThread = nullptr;
    bool ZemxChooserOpen = false;

    // HV page.
    QGroupBox *HVGroup = nullptr, *ActualHVGroup = nullptr, *LimitGroup = nullptr,
              *PreampGroup = nullptr, *ShutdownGroup = nullptr;
    ui::Potentiometer *HVSet = nullptr;
    QSpinBox *HVVal = nullptr;
    QLineEdit *ActualHVVal = nullptr;
    QLineEdit *HVLimitVal = nullptr;
    RepeatButton *HVUp = nullptr, *HVDown = nullptr;
    LedSwitch *SetHVButton = nullptr;
    LedSwitch *PreampSwitch = nullptr;
    QCheckBox *ShutdownCheck = nullptr;
    LedSwitch *ShutdownPolarity = nullptr;
    LedSwitch *ShutdownStatus = nullptr;

    // ULD page.
    std::array<ValueBoxUi, 4> valueBoxes{};
    // Why the boxes are disabled on a card that has no discriminators.
    QLabel *LevelsNote = nullptr;
    bool levelsWithoutEffect = false;

    // COM page.
    QGroupBox *SerialGroup = nullptr, *RegisterGroup = nullptr, *TransferGroup = nullptr,
              *SerialNumberGroup = nullptr;
    QComboBox *ComSelector = nullptr, *BaudSelector = nullptr;
    std::array<ui::ColorSpeedButton *, 7> registerButtons{}; // by RegisterSet
    std::array<QLabel *, 7> registerLabels{};
    ui::ColorSpeedButton *TransferButton = nullptr;
    QLabel *TransferLabel = nullptr;
    QLabel *SerialNumberText = nullptr;

    // Gain page.
    QGroupBox *CoarseGainGroup = nullptr, *PolarityGroup = nullptr, *FineGainGroup = nullptr,
              *OffsetGroup = nullptr;
    QSlider *GainSelector = nullptr;
    QLabel *GainValueLabel = nullptr;
    QPushButton *GainFactorButton = nullptr;
    RepeatButton *GainUp = nullptr, *GainDown = nullptr;
    LedSwitch *PolaritySwitch = nullptr;
    ui::Potentiometer *FineGainSet = nullptr;
    QDoubleSpinBox *FineGainEdit = nullptr;
    RepeatButton *FineGainUp = nullptr, *FineGainDown = nullptr;
    QSpinBox *OffsetEdit = nullptr;
    RepeatButton *OffsetUp = nullptr, *OffsetDown = nullptr;

    // Stabilisation page.
    QGroupBox *StabGroup = nullptr, *LatentGroup = nullptr, *PeakGroup = nullptr;
    QCheckBox *StabilisationCheck = nullptr;
    QLineEdit *LeftEdit = nullptr, *RightEdit = nullptr, *CentroidEdit = nullptr,
              *GrosEdit = nullptr, *MinimumTimeEdit = nullptr;
    std::array<QLabel *, 4> stabLabels{};
    QLabel *MinimumTimeLabel = nullptr;
    LedSwitch *LatentSwitch = nullptr;
    QPushButton *AutoButton = nullptr, *SetStabButton = nullptr;
    StabEye *Eye = nullptr;

    // Pole-zero page.
    QGroupBox *PZInternalGroup = nullptr, *PZExternalGroup = nullptr, *CompGroup = nullptr,
              *PZAutoGroup = nullptr;
    std::array<ui::Potentiometer *, 2> PZDial{};
    std::array<QDoubleSpinBox *, 2> PZEdit{};
    std::array<RepeatButton *, 2> PZUp{}, PZDown{};
    std::array<LedSwitch *, 2> PZOn{};
    QSlider *DecaySlider = nullptr, *AmplitudeSlider = nullptr;
    QDoubleSpinBox *DecayEdit = nullptr, *AmplitudeEdit = nullptr;
    LedSwitch *PZAutoSwitch = nullptr;
    QLabel *PZAutoMessage = nullptr;

    // Shaping page (0 shaping time, 1 flat top, 2 baseline).
    std::array<QGroupBox *, 4> ShapingGroups{};
    std::array<QSlider *, 3> ShapingSlider{};
    std::array<QDoubleSpinBox *, 3> ShapingEdit{};
    ui::ColorSpeedButton *BaselineAutoButton = nullptr;
    LedSwitch *PulserSwitch = nullptr;

    // Coincidence page.
    QGroupBox *CoincGroup = nullptr;
    LedSwitch *TriggerModeSwitch = nullptr, *TriggerPolaritySwitch = nullptr;
    QSlider *DelaySlider = nullptr, *GateSlider = nullptr;
    QDoubleSpinBox *DelayEdit = nullptr, *GateEdit = nullptr;

    // Monitor, battery and networked-instrument pages.
    ui::RateMeter *CurrentMeter = nullptr, *ActualHVMeter = nullptr;
    ui::RateMeter *MainBattery = nullptr, *BackupBattery = nullptr;
    QSpinBox *PowerDownEdit = nullptr;
    QLineEdit *RemainingEdit = nullptr;
    RepeatButton *PowerDownUp = nullptr, *PowerDownDown = nullptr;
    QGroupBox *PowerDownGroup = nullptr, *StartStopGroup = nullptr;
    LedSwitch *ExternalStart = nullptr, *ExternalStop = nullptr, *DwellSwitch = nullptr;
    ui::RateMeter *TemperatureMeter = nullptr;
};

// Opens the dialog from the main window's setup command: logs the command,
// creates the one dialog or brings it to the front.
TSetup *openSetupForm(QWidget *owner);
// The open dialog, or null.
TSetup *setupForm();

} // namespace instrument
