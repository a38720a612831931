#pragma once
// The parameter editor of one alarm monitor panel: the spectrum and ROI it
// watches, the range of its rate meter, the three alarm levels with their
// enables, and how it sounds (the speaker tones or a wave file per level).
// The monitor opens it modally on a double click of a panel, one at a time.
// Set writes the values into the panel and leaves the editor open; Delete
// removes the panel and closes the editor.
//
// The sound files are kept apart from their edits: an edit shows the file's
// name without its folder, the file dialog (a double click on the edit)
// replaces the kept full path, and typing in an edit changes only its text.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;

namespace ui {
class SoundPlayer;
} // namespace ui

namespace instrument {

class TAlarmMonitorForm;
class TAlarmRatemeter;

class TAlarmParameterForm : public QDialog {
public:
    TAlarmParameterForm(TAlarmMonitorForm *monitor, TAlarmRatemeter *panel);
    ~TAlarmParameterForm() override;

    TAlarmRatemeter *panel() const { return Panel; }

    void EnableLowAlarm(bool Flag);
    void EnableMediumAlarm(bool Flag);
    void EnableHighAlarm(bool Flag);
    void EnablePCAlarmSound(bool Flag);
    // The ROI's channel range ("left - right"), "???" for an empty entry.
    void DisplayROIRange(int Spectrum, int ROI);
    // Opens the file dialog for one of the three sound edits (also F4 in the
    // edit, for the keyboard).
    void AlarmSoundEditDblClick(QLineEdit *edit);
    // Plays the sound of the focused sound edit, or the speaker tones when
    // the speaker box has the focus.
    void TestSoundMenuClick();
    void SetButtonClick();
    void DeleteButtonClick();
    void QuitButtonClick();

    // The sound files as they would be stored (full paths).
    QString lowSoundFile() const { return LowFile; }
    QString mediumSoundFile() const { return MediumFile; }
    QString highSoundFile() const { return HighFile; }

    // Chooses a wave file starting in a folder; empty when cancelled. The
    // file dialog by default; tests replace it.
    static std::function<QString(QWidget *parent, const QString &folder)> chooseWaveFile;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void loadPanel();
    void changeEvent(QEvent *event) override;
    void setTexts();
    QString &fileOf(QLineEdit *edit);

    TAlarmMonitorForm *Monitor;
    QPointer<TAlarmRatemeter> Panel;
    QString LowFile, MediumFile, HighFile;
    bool Loaded = false;

    QLabel *ValueName = nullptr;
    QLabel *SpectrumSection = nullptr, *RangeSection = nullptr, *LevelSection = nullptr,
           *FunctionSection = nullptr;
    QLabel *SpectrumNumberLabel = nullptr, *ROINumberLabel = nullptr, *RegionLabel = nullptr;
    QLabel *MinLabel = nullptr, *MaxLabel = nullptr;
    QLabel *LowLevelLabel = nullptr, *MediumLevelLabel = nullptr, *HighLevelLabel = nullptr;
    QLabel *LowSoundLabel = nullptr, *MediumSoundLabel = nullptr, *HighSoundLabel = nullptr;
    QSpinBox *SpectrumNumberEdit = nullptr;
    QSpinBox *ROINumberEdit = nullptr;
    QLineEdit *RegionEdit = nullptr;
    QDoubleSpinBox *MinValueEdit = nullptr, *MaxValueEdit = nullptr;
    QCheckBox *LowAlarmCheckBox = nullptr, *MediumAlarmCheckBox = nullptr,
              *HighAlarmCheckBox = nullptr;
    QDoubleSpinBox *LowAlarmEdit = nullptr, *MediumAlarmEdit = nullptr, *HighAlarmEdit = nullptr;
    QCheckBox *PCSpeakerCheckBox = nullptr;
    QLineEdit *LowAlarmSoundEdit = nullptr, *MediumAlarmSoundEdit = nullptr,
              *HighAlarmSoundEdit = nullptr;
    QMenu *PopupMenu = nullptr;
    QPushButton *DeleteButton = nullptr, *SetButton = nullptr, *QuitButton = nullptr;
    std::unique_ptr<ui::SoundPlayer> WavePlayer;
};

} // namespace instrument
