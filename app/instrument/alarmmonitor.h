#pragma once
// The alarm monitor: a column of rate-meter panels, each watching the net
// count rate of one ROI of one spectrum, with up to three alarm levels (low,
// medium, high), two arrow LEDs and an alarm sound (a wave file per level or
// the three-tone speaker alarm) while its spectrum acquires and a level is
// crossed.
//
// The main window creates the monitor hidden at start-up and keeps it for
// the whole run; its 2 s timer runs whether it is visible or not and
// alternates between an alarm phase (the first tick) and a measure phase, so
// a level crossed shows as an alarm at the earliest one tick after the
// measurement, and an alarming panel repeats its sound every 4 s. An alarm
// shows the monitor by itself; the window stays on top and closing it only
// hides it.
//
// Panels and their settings are kept in the current user's settings: one key
// per panel "Software\Vandrel\winQUMA32<section>\AlarmMonitorSettings\Monitor<n>"
// (the section follows the program key without a separator, as the stored
// settings have always been named), loaded at start when the marker key
// "<installation key>\AlarmMonitorSettings" exists; panels 0..31 are loaded.
// They are saved when the window is closed and when the program ends.
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace ui {
class LedPanel;
class RateMeter;
class SoundBackend;
class SoundPlayer;
} // namespace ui

namespace instrument {

class TAlarmMonitorForm;
class TAlarmParameterForm;

// One panel of the monitor (420 x 92 pixels): the rate meter with its alarm
// levels, the up LED (medium and high alarm) and the down LED (low alarm),
// and the labels of the panel number, spectrum, ROI, ROI text and rate.
class TAlarmRatemeter : public QFrame {
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 92;

    explicit TAlarmRatemeter(TAlarmMonitorForm *monitor, QWidget *parent);
    ~TAlarmRatemeter() override;

    // The panel number (the operator sees it as number + 1).
    int number() const { return Tag; }

    ui::RateMeter *Ratemeter = nullptr;
    ui::LedPanel *AlarmUpLed = nullptr;
    ui::LedPanel *AlarmDownLed = nullptr;
    QLabel *MainLabel = nullptr;
    QLabel *SpectrumLabel = nullptr;
    QLabel *ROILabel = nullptr;
    QLabel *ROITextLabel = nullptr;
    QLabel *CPSLabel = nullptr;

    int Tag = 0;
    int Spectrum = 1;
    int ROI = 1;
    QString LowAlarmWavFile, MediumAlarmWavFile, HighAlarmWavFile;
    bool PCSpeakerAlarm = false;
    std::string LastROIText;
    int LastLeft = 0, LastRight = 0;
    double LastLiveTime = 0;
    double LastArea = 0;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Enter on the focused panel opens the editor as a double click does;
    // the focused panel shows sunken.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lowAlarm(bool on);
    void mediumAlarm(bool on);
    void highAlarm(bool on);
    void resetAlarm();

    TAlarmMonitorForm *monitor;
};

class TAlarmMonitorForm : public QWidget {
public:
    static constexpr int kMaxLoadedPanels = 32;

    // runTimer: the 2 s timer runs by itself (tests call MainTimerTimer).
    explicit TAlarmMonitorForm(bool runTimer = true, QWidget *parent = nullptr);
    ~TAlarmMonitorForm() override;

    // Creates (Index -1: a new number, one above the highest) or updates the
    // panel with that number.
    void SetAlarmRatemeter(int Index, int Spectrum, int ROI, double MinValue, double MaxValue,
                           bool EnableLowAlarm, bool EnableMediumAlarm, bool EnableHighAlarm,
                           double LowAlarm, double MediumAlarm, double HighAlarm,
                           bool PCSpeakerAlarm, const QString &LowAlarmWavFile,
                           const QString &MediumAlarmWavFile, const QString &HighAlarmWavFile);
    // A new panel on spectrum 1, ROI 1, range 0..10000, high alarm at 9000.
    void AddButtonClick();
    // Removes the panel at that position of the list (nothing when none).
    void DeleteAlarmRatemeter(int Index);
    // Removes the topmost panel.
    void DeleteButtonClick();
    // Opens the parameter editor for the panel unless one is open.
    void AlarmPanelDblClick(TAlarmRatemeter *Panel);
    void RearrangeAlarmRatemeter();
    void placeFirstTime();
    // The net rate of the ROI since the last call (counts per second, never
    // negative); the last live time and area are replaced by the new ones.
    double GetCountrate(int Spectrum, int ROI, double &LastLiveTime, double &LastArea);
    // The speaker alarm: three tones of 100 ms at 1047, 1109 and 1175 Hz.
    void Timer1Timer();
    // One tick of the 2 s timer (alarm phase and measure phase alternating).
    void MainTimerTimer();
    void CloseButtonClick();

    void LoadSettingsFromRegistry();
    void SaveSettingsToRegistry();
    void ClearRegistrySettings();

    const std::vector<TAlarmRatemeter *> &panels() const { return Panels; }
    TAlarmRatemeter *panelNumber(int number) const;
    // The open parameter editor, or null.
    TAlarmParameterForm *parameterEditor() const;
    QWidget *commandPanel() const { return CommandPanel; }
    const QTimer &mainTimer() const { return MainTimer; }
    bool nextTickMeasures() const { return MeasurePhase; }

    // Where the sounds go (the system's sound by default); the editor's test
    // sounds go the same way.
    void setSoundBackendFactory(std::function<std::unique_ptr<ui::SoundBackend>()> f);
    std::unique_ptr<ui::SoundBackend> makeSoundBackend() const;
    // The wave file of the three speaker tones (written on first use).
    static QString speakerTonesFile();

    // The settings key of a panel number.
    static std::string panelKey(int number);
    static std::string markerKey();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void formClose();
    void changeEvent(QEvent *event) override;
    void setTexts();
    void measure(TAlarmRatemeter *panel);
    void showRoiBounds(TAlarmRatemeter *panel, int left, int right);
    void playFile(const QString &file);

    QWidget *CommandPanel = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *DeleteButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QTimer MainTimer;
    std::unique_ptr<ui::SoundPlayer> WavePlayer;
    std::function<std::unique_ptr<ui::SoundBackend>()> soundFactory;
    std::vector<TAlarmRatemeter *> Panels;
    QPointer<TAlarmParameterForm> Editor;
    bool MeasurePhase = false;
};

} // namespace instrument
