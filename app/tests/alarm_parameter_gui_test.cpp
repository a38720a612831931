// The parameter editor of an alarm monitor panel, opened by a double click on
// the panel of the main program's monitor: what it loads, what Set keeps,
// the speaker choice, the sound files and their test, and Delete.
#include "alarmfixture.h"

#include "ui/ratemeter.h"
#include "app/instrument/alarmparameter.h"
#include "platform/registry.h"

#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

using alarmtest::AlarmTest;
using instrument::TAlarmParameterForm;
using instrument::TAlarmRatemeter;
using shelltest::pump;
using shelltest::pumpUntil;

namespace {

template <typename T>
T *editorChild(TAlarmParameterForm *editor, const char *name)
{
    T *child = editor->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Replaces the number in an edit by typing, as an operator does.
void typeNumber(QWidget *edit, const char *text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

// Opens the edit's popup menu from the keyboard and runs its Test entry.
void testSoundOf(TAlarmParameterForm *editor, QWidget *control)
{
    control->setFocus();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(4, 4),
                           control->mapToGlobal(QPoint(4, 4)), Qt::NoModifier);
    QApplication::sendEvent(control, &menu);
    auto *test = editor->findChild<QAction *>("TestSoundMenu");
    ASSERT_NE(test, nullptr);
    auto *popup = qobject_cast<QMenu *>(test->parent());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    test->trigger();
    popup->hide();
}

} // namespace

class AlarmEditorTest : public AlarmTest {
protected:
    // The monitor shown with one panel on spectrum 12, ROI 2 (channels
    // 100..200), medium and high alarm on, a sound file for each level.
    TAlarmRatemeter *startWithPanel()
    {
        startMain();
        EXPECT_NE(monitor, nullptr);
        DefineROI(12, 2, 100, 200, 0xFF);
        low = writeWave("LOW.WAV");
        medium = writeWave("MEDIUM.WAV");
        high = writeWave("HIGH.WAV");
        monitor->SetAlarmRatemeter(-1, 12, 2, 0, 1000, false, true, true, 0, 300, 800, false, low,
                                   medium, high);
        monitor->show();
        pump(20);
        return monitor->panels().at(0);
    }
    TAlarmParameterForm *openEditor(TAlarmRatemeter *panel)
    {
        QTest::mouseDClick(panel->MainLabel, Qt::LeftButton);
        pump(20);
        return monitor->parameterEditor();
    }
    QString low, medium, high;
};

TEST_F(AlarmEditorTest, DoubleClickOpensOneEditorAndSetKeepsTheValues)
{
    TAlarmRatemeter *panel = startWithPanel();
    TAlarmParameterForm *editor = openEditor(panel);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->isModal());
    EXPECT_EQ(editor->windowTitle(), "Alarm parameter");
    // A second double click (on the rate meter) opens no second editor.
    QTest::mouseDClick(panel->Ratemeter, Qt::LeftButton);
    EXPECT_EQ(monitor->parameterEditor(), editor);

    EXPECT_EQ(editorChild<QLabel>(editor, "ValueName")->text(), "Monitor 1");
    auto *spectrum = editorChild<QSpinBox>(editor, "SpectrumNumberEdit");
    auto *roi = editorChild<QSpinBox>(editor, "ROINumberEdit");
    auto *region = editorChild<QLineEdit>(editor, "RegionEdit");
    EXPECT_EQ(spectrum->value(), 12);
    EXPECT_EQ(roi->value(), 2);
    EXPECT_EQ(region->text(), "100 - 200");
    auto *lowBox = editorChild<QCheckBox>(editor, "LowAlarmCheckBox");
    auto *lowEdit = editorChild<QDoubleSpinBox>(editor, "LowAlarmEdit");
    auto *highEdit = editorChild<QDoubleSpinBox>(editor, "HighAlarmEdit");
    auto *maxEdit = editorChild<QDoubleSpinBox>(editor, "MaxValueEdit");
    EXPECT_FALSE(lowBox->isChecked());
    EXPECT_FALSE(lowEdit->isEnabled());
    EXPECT_TRUE(lowEdit->isReadOnly());
    EXPECT_TRUE(editorChild<QCheckBox>(editor, "MediumAlarmCheckBox")->isChecked());
    EXPECT_EQ(editorChild<QDoubleSpinBox>(editor, "MediumAlarmEdit")->value(), 300);
    EXPECT_EQ(highEdit->value(), 800);
    EXPECT_EQ(maxEdit->value(), 1000);
    EXPECT_EQ(editorChild<QLineEdit>(editor, "MediumAlarmSoundEdit")->text(), "MEDIUM.WAV");
    alarmtest::AlarmTest::savePicture(editor, "alarm_parameter_editor");

    // By keyboard: a wider range, a new high level, the low alarm on at 50,
    // the next ROI (no entry: "???").
    typeNumber(maxEdit, "5000");
    typeNumber(highEdit, "4500");
    lowBox->setFocus();
    QTest::keyClick(lowBox, Qt::Key_Space);
    EXPECT_TRUE(lowEdit->isEnabled());
    EXPECT_FALSE(lowEdit->isReadOnly());
    typeNumber(lowEdit, "50");
    roi->setFocus();
    QTest::keyClick(roi, Qt::Key_Up);
    EXPECT_EQ(roi->value(), 3);
    EXPECT_EQ(region->text(), "???");
    QTest::keyClicks(roi, "7"); // the ROI number is not typed
    EXPECT_EQ(roi->value(), 3);

    QTest::mouseClick(editorChild<QPushButton>(editor, "SetButton"), Qt::LeftButton);
    EXPECT_EQ(monitor->parameterEditor(), editor); // stays open
    EXPECT_EQ(panel->ROI, 3);
    EXPECT_EQ(panel->Spectrum, 12);
    EXPECT_EQ(panel->Ratemeter->maxValue(), 5000);
    EXPECT_EQ(panel->Ratemeter->highAlarm(), 4500);
    EXPECT_TRUE(panel->Ratemeter->enableLowAlarm());
    EXPECT_EQ(panel->Ratemeter->lowAlarm(), 50);
    EXPECT_TRUE(panel->Ratemeter->enableMediumAlarm());
    EXPECT_EQ(panel->ROILabel->text(), "ROI 3:    0 - 0   ");
    // The ROI without width measures 0.
    monitor->MainTimerTimer();
    monitor->MainTimerTimer();
    EXPECT_EQ(panel->Ratemeter->rawValue(), 0);

    // Escape closes the editor; the next double click opens a new one.
    editor->move(120, 90);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(pumpUntil([this] { return monitor->parameterEditor() == nullptr; }, 2000));
    platform::Registry r(platform::Registry::Hive::CurrentUser);
    const std::string key = "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
    EXPECT_EQ(r.readDword(key, "AlarmParameterX").value_or(0), 120u);
    TAlarmParameterForm *again = openEditor(panel);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pos(), QPoint(120, 90));
    EXPECT_EQ(editorChild<QDoubleSpinBox>(again, "HighAlarmEdit")->value(), 4500);
    again->close();
}

// With the speaker chosen the sound edits are locked, and Set stores the
// sound files kept from before.
TEST_F(AlarmEditorTest, SpeakerLocksTheSoundEditsAndSetKeepsTheFiles)
{
    TAlarmRatemeter *panel = startWithPanel();
    TAlarmParameterForm *editor = openEditor(panel);
    ASSERT_NE(editor, nullptr);
    auto *speaker = editorChild<QCheckBox>(editor, "PCSpeakerCheckBox");
    auto *sound = editorChild<QLineEdit>(editor, "HighAlarmSoundEdit");
    EXPECT_TRUE(sound->isEnabled());
    QTest::mouseClick(speaker, Qt::LeftButton, {}, QPoint(8, speaker->height() / 2));
    EXPECT_TRUE(speaker->isChecked());
    for (const char *name : {"LowAlarmSoundEdit", "MediumAlarmSoundEdit", "HighAlarmSoundEdit"}) {
        auto *e = editorChild<QLineEdit>(editor, name);
        EXPECT_FALSE(e->isEnabled()) << name;
        EXPECT_TRUE(e->isReadOnly()) << name;
    }
    QTest::mouseClick(editorChild<QPushButton>(editor, "SetButton"), Qt::LeftButton);
    EXPECT_TRUE(panel->PCSpeakerAlarm);
    EXPECT_EQ(panel->LowAlarmWavFile, low);
    EXPECT_EQ(panel->MediumAlarmWavFile, medium);
    EXPECT_EQ(panel->HighAlarmWavFile, high);
    editor->close();
}

// Test on a sound edit plays that level's file; on the speaker box it sounds
// the three tones; an edit without a file plays nothing.
TEST_F(AlarmEditorTest, TestPlaysTheSoundOfTheFocusedControl)
{
    TAlarmRatemeter *panel = startWithPanel();
    monitor->SetAlarmRatemeter(panel->number(), 12, 2, 0, 1000, false, true, true, 0, 300, 800,
                               false, {}, medium, high);
    TAlarmParameterForm *editor = openEditor(panel);
    ASSERT_NE(editor, nullptr);
    testSoundOf(editor, editorChild<QLineEdit>(editor, "MediumAlarmSoundEdit"));
    ASSERT_EQ(heard->size(), 1u);
    EXPECT_EQ(heard->back().how, "play");
    EXPECT_EQ(heard->back().file, medium);
    testSoundOf(editor, editorChild<QLineEdit>(editor, "LowAlarmSoundEdit"));
    EXPECT_EQ(heard->size(), 1u);
    testSoundOf(editor, editorChild<QCheckBox>(editor, "PCSpeakerCheckBox"));
    ASSERT_EQ(heard->size(), 2u);
    EXPECT_EQ(heard->back().how, "wait");
    EXPECT_EQ(heard->back().file, instrument::TAlarmMonitorForm::speakerTonesFile());
    // The tones are a real wave file: 3 x 100 ms of 16-bit mono samples.
    QFile tones(heard->back().file);
    ASSERT_TRUE(tones.open(QIODevice::ReadOnly));
    const QByteArray wav = tones.readAll();
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(wav.size(), 44 + 3 * 2205 * 2);
    editor->close();
}

// The file dialog replaces a level's file (full path kept, name shown);
// typing in an edit changes only its text.
TEST_F(AlarmEditorTest, FileDialogChoosesTheSoundTypingDoesNot)
{
    TAlarmRatemeter *panel = startWithPanel();
    const QString chosen = writeWave("Siren.wav");
    QString askedFolder;
    const auto keep = TAlarmParameterForm::chooseWaveFile;
    TAlarmParameterForm::chooseWaveFile = [&](QWidget *, const QString &folder) {
        askedFolder = folder;
        return chosen;
    };
    TAlarmParameterForm *editor = openEditor(panel);
    ASSERT_NE(editor, nullptr);
    auto *lowEdit = editorChild<QLineEdit>(editor, "LowAlarmSoundEdit");
    auto *mediumEdit = editorChild<QLineEdit>(editor, "MediumAlarmSoundEdit");
    QTest::mouseDClick(lowEdit, Qt::LeftButton);
    EXPECT_EQ(askedFolder, QFileInfo(low).absolutePath());
    EXPECT_EQ(lowEdit->text(), "Siren.wav");
    EXPECT_EQ(editor->lowSoundFile(), chosen);
    mediumEdit->setFocus();
    QTest::keyClick(mediumEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(mediumEdit, "other.wav");
    EXPECT_EQ(mediumEdit->text(), "other.wav");
    EXPECT_EQ(editor->mediumSoundFile(), medium);
    // F4 opens the dialog from the keyboard; a cancelled dialog changes nothing.
    TAlarmParameterForm::chooseWaveFile = [](QWidget *, const QString &) { return QString(); };
    QTest::keyClick(mediumEdit, Qt::Key_F4);
    EXPECT_EQ(editor->mediumSoundFile(), medium);
    QTest::mouseClick(editorChild<QPushButton>(editor, "SetButton"), Qt::LeftButton);
    EXPECT_EQ(panel->LowAlarmWavFile, chosen);
    EXPECT_EQ(panel->MediumAlarmWavFile, medium);
    TAlarmParameterForm::chooseWaveFile = keep;
    editor->close();
}

// With panels 0, 1 and 2, Delete in the editor of panel 1 leaves 0 and 2,
// which are written as Monitor0 and Monitor2.
TEST_F(AlarmEditorTest, DeleteRemovesTheEditedPanel)
{
    startMain();
    ASSERT_NE(monitor, nullptr);
    for (int i = 0; i < 3; ++i)
        monitor->AddButtonClick();
    monitor->show();
    pump(20);
    // From the keyboard: Enter on the focused panel.
    TAlarmRatemeter *second = monitor->panels().at(1);
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Return);
    TAlarmParameterForm *editor = monitor->parameterEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editorChild<QLabel>(editor, "ValueName")->text(), "Monitor 2");
    QTest::mouseClick(editorChild<QPushButton>(editor, "DeleteButton"), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([this] { return monitor->parameterEditor() == nullptr; }, 2000));
    ASSERT_EQ(monitor->panels().size(), 2u);
    EXPECT_EQ(monitor->panels()[0]->number(), 0);
    EXPECT_EQ(monitor->panels()[1]->number(), 2);
    EXPECT_EQ(monitor->panels()[1]->y(), TAlarmRatemeter::kHeight);
    monitor->close();
    platform::Registry r(platform::Registry::Hive::CurrentUser);
    EXPECT_TRUE(r.keyExists(instrument::TAlarmMonitorForm::panelKey(0)));
    EXPECT_FALSE(r.keyExists(instrument::TAlarmMonitorForm::panelKey(1)));
    EXPECT_TRUE(r.keyExists(instrument::TAlarmMonitorForm::panelKey(2)));
}
