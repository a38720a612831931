// The count-rate alarm dialog of a spectrum window, opened by the main
// window on the window's request message, reading and writing the window's
// alarm settings in the real core.
#include "alarmfixture.h"

#include "app/display/meterpanel.h"
#include "app/display/spectrumform.h"
#include "app/instrument/alarmform.h"
#include "app/shell/messages.h"
#include "base/shortstring.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using alarmtest::AlarmTest;
using instrument::TAlarmForm;
using shelltest::pump;
using shelltest::pumpUntil;

namespace {

struct WindowAlarm {
    bool on = false, sound = false;
    double threshold = 0;
    std::string unit, wave, onFile, offFile;
};

WindowAlarm readWindowAlarm(int w)
{
    uint8_t on = 0, sound = 0;
    double threshold = 0;
    unsigned char unit[256] = {}, wave[256] = {}, a[256] = {}, b[256] = {};
    GetAlarmParameter(w, &on, &sound, &threshold, unit, 255, wave, 255);
    GetAlarmBatchFiles(w, a, 255, b, 255);
    return {on != 0,
            sound != 0,
            threshold,
            base::getShortString(unit),
            base::getShortString(wave),
            base::getShortString(a),
            base::getShortString(b)};
}

void writeWindowAlarm(int w, const WindowAlarm &s)
{
    unsigned char unit[256], wave[256], a[256], b[256];
    base::putShortString(unit, s.unit);
    base::putShortString(wave, s.wave);
    base::putShortString(a, s.onFile);
    base::putShortString(b, s.offFile);
    SetAlarmParameter(w, s.on, s.sound, s.threshold, unit, wave);
    SetAlarmBatchFiles(w, a, b);
}

std::vector<TAlarmForm *> alarmForms()
{
    std::vector<TAlarmForm *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = dynamic_cast<TAlarmForm *>(w); f && f->isVisible())
            out.push_back(f);
    return out;
}

template <typename T>
T *formChild(TAlarmForm *form, const char *name)
{
    T *child = form->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

QStringList itemsOf(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class AlarmFormTest : public AlarmTest {
protected:
    TAlarmForm *ask(int64_t window)
    {
        window_->wndProc(platform::Message{QM_SHOW_ALARM_FORM, window, 0, {}, {}});
        pump(20);
        const auto forms = alarmForms();
        return forms.size() == 1 ? forms[0] : nullptr;
    }
    void closeForms()
    {
        for (TAlarmForm *f : alarmForms())
            f->close();
        pumpUntil([] { return !instrument::AlarmFormOpen(); }, 2000);
    }
    shell::QumaWin *window_ = nullptr;
};

TEST_F(AlarmFormTest, OpensOnceForTheWindowThatAsks)
{
    window_ = &startMain();
    EXPECT_FALSE(instrument::AlarmFormOpen());
    TAlarmForm *form = ask(12);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(instrument::AlarmFormOpen());
    EXPECT_EQ(form->windowNumber(), 12);
    EXPECT_EQ(form->windowTitle(), "Alarm function");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(formChild<QGroupBox>(form, "SpectrumNumberGroupBox")->title(), " Window: 12 ");
    EXPECT_EQ(formChild<QLabel>(form, "UnitPanel")->text(), "Threshold(CPS)");
    // No settings: alarm off, threshold 0, no sound, no procedures.
    EXPECT_FALSE(formChild<QCheckBox>(form, "AlarmCheckBox")->isChecked());
    EXPECT_EQ(formChild<QDoubleSpinBox>(form, "AlarmValueEdit")->value(), 0);
    EXPECT_FALSE(formChild<QDoubleSpinBox>(form, "AlarmValueEdit")->isEnabled());
    EXPECT_FALSE(formChild<QCheckBox>(form, "SoundCheckBox")->isChecked());
    EXPECT_FALSE(formChild<QCheckBox>(form, "cbAlarmBatch")->isChecked());
    EXPECT_FALSE(formChild<QComboBox>(form, "AlarmOnEdit")->isEnabled());
    EXPECT_TRUE(formChild<QComboBox>(form, "AlarmOnEdit")->currentText().isEmpty());
    savePicture(form, "alarm_form_empty");

    // A second request while it is open does nothing.
    EXPECT_EQ(ask(13), form);
    EXPECT_EQ(form->windowNumber(), 12);
    // The close box closes without storing; then window numbers outside
    // 1..64 open nothing, and the next request opens a new dialog.
    closeForms();
    EXPECT_FALSE(instrument::AlarmFormOpen());
    for (int64_t bad : {int64_t{0}, int64_t{65}, int64_t{-1}, (int64_t{1} << 32) + 5})
        EXPECT_EQ(ask(bad), nullptr) << bad;
    TAlarmForm *next = ask(5);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->windowNumber(), 5);
    closeForms();
}

// The window's settings come in (threshold rounded), the spin buttons step
// it, and each way of leaving stores them or not.
TEST_F(AlarmFormTest, LoadsTheWindowsAlarmAndStoresItOnExit)
{
    window_ = &startMain();
    const WindowAlarm stored{.on = true,
                             .sound = true,
                             .threshold = 122.5,
                             .unit = "CPS",
                             .wave = "ALARM.WAV",
                             .onFile = "ON.KDB",
                             .offFile = "OFF.KDB"};
    struct Way {
        const char *what;
        std::function<void(TAlarmForm *)> leave;
        bool stores;
    };
    const Way ways[] = {
        {.what = "Exit button",
         .leave =
             [](TAlarmForm *f) {
                 QTest::mouseClick(formChild<QPushButton>(f, "AlarmExit"), Qt::LeftButton);
             },
         .stores = true},
        {.what = "Enter in the threshold",
         .leave =
             [](TAlarmForm *f) {
                 QTest::keyClick(formChild<QDoubleSpinBox>(f, "AlarmValueEdit"), Qt::Key_Return);
             },
         .stores = true},
        {.what = "Escape",
         .leave = [](TAlarmForm *f) { QTest::keyClick(f, Qt::Key_Escape); },
         .stores = true},
        {.what = "close box", .leave = [](TAlarmForm *f) { f->close(); }, .stores = false},
    };
    for (const Way &way : ways) {
        writeWindowAlarm(12, stored);
        TAlarmForm *form = ask(12);
        ASSERT_NE(form, nullptr) << way.what;
        auto *value = formChild<QDoubleSpinBox>(form, "AlarmValueEdit");
        EXPECT_EQ(value->value(), 122) << way.what; // halves to the even neighbour
        EXPECT_TRUE(formChild<QCheckBox>(form, "AlarmCheckBox")->isChecked());
        EXPECT_TRUE(formChild<QCheckBox>(form, "SoundCheckBox")->isChecked());
        EXPECT_EQ(formChild<QComboBox>(form, "SoundFileEdit")->currentText(), "ALARM.WAV");
        EXPECT_TRUE(formChild<QCheckBox>(form, "cbAlarmBatch")->isChecked());
        EXPECT_EQ(formChild<QComboBox>(form, "AlarmOnEdit")->currentText(), "ON.KDB");
        EXPECT_EQ(formChild<QComboBox>(form, "AlarmOffEdit")->currentText(), "OFF.KDB");
        QTest::mouseClick(formChild<QToolButton>(form, "SpinUp"), Qt::LeftButton);
        QTest::mouseClick(formChild<QToolButton>(form, "SpinUp"), Qt::LeftButton);
        QTest::mouseClick(formChild<QToolButton>(form, "SpinDown"), Qt::LeftButton);
        EXPECT_EQ(value->value(), 123);
        // Any typed procedure name is stored unchanged.
        auto *onEdit = formChild<QComboBox>(form, "AlarmOnEdit");
        onEdit->setFocus();
        QTest::keyClick(onEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(onEdit, "my alarm.kdb");
        if (std::string(way.what) == "Exit button")
            savePicture(form, "alarm_form");
        way.leave(form);
        EXPECT_TRUE(pumpUntil([] { return !instrument::AlarmFormOpen(); }, 2000)) << way.what;
        const WindowAlarm now = readWindowAlarm(12);
        EXPECT_EQ(now.threshold, way.stores ? 123 : 122.5) << way.what;
        EXPECT_EQ(now.onFile, way.stores ? "my alarm.kdb" : "ON.KDB") << way.what;
        EXPECT_EQ(now.offFile, "OFF.KDB") << way.what;
        EXPECT_TRUE(now.on && now.sound) << way.what;
        EXPECT_EQ(now.wave, "ALARM.WAV") << way.what;
        EXPECT_EQ(now.unit, "CPS") << way.what;
    }
}

// Switching the alarm off clears the sound choice and the procedures, and
// Exit stores that; the threshold cannot go below 0.
TEST_F(AlarmFormTest, AlarmOffStoresNoSoundAndNoProcedures)
{
    window_ = &startMain();
    writeWindowAlarm(12, {.on = true,
                          .sound = true,
                          .threshold = 1,
                          .unit = "CPS",
                          .wave = "ALARM.WAV",
                          .onFile = "ON.KDB",
                          .offFile = "OFF.KDB"});
    TAlarmForm *form = ask(12);
    ASSERT_NE(form, nullptr);
    auto *value = formChild<QDoubleSpinBox>(form, "AlarmValueEdit");
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(formChild<QToolButton>(form, "SpinDown"), Qt::LeftButton);
    EXPECT_EQ(value->value(), 0);
    auto *alarm = formChild<QCheckBox>(form, "AlarmCheckBox");
    alarm->setFocus();
    QTest::keyClick(alarm, Qt::Key_Space);
    EXPECT_FALSE(alarm->isChecked());
    EXPECT_FALSE(formChild<QCheckBox>(form, "SoundCheckBox")->isChecked());
    EXPECT_FALSE(formChild<QCheckBox>(form, "SoundCheckBox")->isEnabled());
    EXPECT_FALSE(formChild<QComboBox>(form, "SoundFileEdit")->isEnabled());
    EXPECT_FALSE(formChild<QCheckBox>(form, "cbAlarmBatch")->isChecked());
    EXPECT_TRUE(formChild<QComboBox>(form, "AlarmOnEdit")->currentText().isEmpty());
    EXPECT_FALSE(value->isEnabled());
    savePicture(form, "alarm_form_off");
    QTest::keyClick(form, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([] { return !instrument::AlarmFormOpen(); }, 2000));
    const WindowAlarm now = readWindowAlarm(12);
    EXPECT_FALSE(now.on);
    EXPECT_FALSE(now.sound);
    EXPECT_EQ(now.onFile, "");
    EXPECT_EQ(now.offFile, "");
}

// The lists offer the procedure and wave files of the configuration folder only.
TEST_F(AlarmFormTest, ListsTheConfigurationFoldersFiles)
{
    window_ = &startMain();
    for (const char *name : {"Zeta.KDB", "alpha.kdb", "notes.txt", "Bell.WAV", "chime.wav"})
        std::ofstream(shelltest::configDir() + name) << "x";
    std::ofstream(quma::test::instance().home + "/SPECTRUM/ELSEWHERE.KDB") << "x";
    TAlarmForm *form = ask(12);
    ASSERT_NE(form, nullptr);
    const QStringList procedures = itemsOf(formChild<QComboBox>(form, "AlarmOnEdit"));
    EXPECT_TRUE(procedures.contains("alpha.kdb"));
    EXPECT_TRUE(procedures.contains("Zeta.KDB"));
    EXPECT_LT(procedures.indexOf("alpha.kdb"), procedures.indexOf("Zeta.KDB"));
    EXPECT_FALSE(procedures.contains("ELSEWHERE.KDB"));
    for (const QString &p : procedures)
        EXPECT_TRUE(p.endsWith(".kdb", Qt::CaseInsensitive)) << p.toStdString();
    EXPECT_EQ(itemsOf(formChild<QComboBox>(form, "AlarmOffEdit")), procedures);
    EXPECT_EQ(itemsOf(formChild<QComboBox>(form, "SoundFileEdit")),
              QStringList({"Bell.WAV", "chime.wav"}));
    closeForms();
}

// A double click on a spectrum window's count-rate meter asks the main window
// for the dialog of that window, which stores into that window's record.
TEST_F(AlarmFormTest, SpectrumWindowsMeterOpensTheDialog)
{
    window_ = &startMain();
    SetMeterMode(12, 1);
    window_->openSpectrumWindow(12);
    display::TSpectrumForm *spectrum = window_->spectrumForm(12);
    ASSERT_NE(spectrum, nullptr);
    spectrum->UpdatePanelMeter();
    pump(20);
    auto *meter = spectrum->findChild<display::MeterPanel *>();
    ASSERT_NE(meter, nullptr);
    ASSERT_TRUE(meter->isVisible());
    QTest::mouseDClick(meter, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([] { return alarmForms().size() == 1; }, 2000));
    TAlarmForm *form = alarmForms()[0];
    EXPECT_EQ(form->windowNumber(), 12);
    // Alarm on at 5 CPS, stored with Enter.
    auto *alarm = formChild<QCheckBox>(form, "AlarmCheckBox");
    alarm->setFocus();
    QTest::keyClick(alarm, Qt::Key_Space);
    auto *value = formChild<QDoubleSpinBox>(form, "AlarmValueEdit");
    value->setFocus();
    QTest::keyClick(value, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(value, "5");
    QTest::keyClick(value, Qt::Key_Enter);
    ASSERT_TRUE(pumpUntil([] { return !instrument::AlarmFormOpen(); }, 2000));
    const WindowAlarm now = readWindowAlarm(12);
    EXPECT_TRUE(now.on);
    EXPECT_EQ(now.threshold, 5);
    EXPECT_EQ(now.unit, "CPS");
}
