// The alarm monitor in the main program: created hidden at start-up, shown by
// its menu keyword, its panels measuring ROI rates of the real core's spectra
// (an acquiring simulated instrument, and spectra written by the test), the
// alarm raised on the panel and in the sound player, and the panels kept in
// the settings across program runs.
#include "alarmfixture.h"

#include "ui/ledpanel.h"
#include "ui/ratemeter.h"
#include "ui/valuestepper.h"
#include "app/shell/menudef.h"
#include "platform/registry.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using alarmtest::AlarmTest;
using instrument::TAlarmMonitorForm;
using instrument::TAlarmRatemeter;
using shelltest::pump;
using shelltest::pumpUntil;

namespace {

QAction *alarmMenuEntry(shell::QumaWin &w, const std::string &keyword)
{
    for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
        if (auto *a = qobject_cast<QAction *>(e))
            return a;
    return nullptr;
}

std::string userValue(const std::string &key, const char *name)
{
    platform::Registry r(platform::Registry::Hive::CurrentUser);
    return r.readString(key, name).value_or("<none>");
}

// Feeds a reading and takes the damped pointer's first step, which passes
// the reading to the alarms.
void feed(ui::RateMeter *m, double value)
{
    m->setValue(value);
    if (m->stepper() && m->stepper()->isRunning())
        m->stepper()->step();
}

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 128, 0);

} // namespace

TEST_F(AlarmTest, MonitorIsCreatedHiddenAndShownByItsKeyword)
{
    shell::QumaWin &w = startMain();
    ASSERT_NE(monitor, nullptr);
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_EQ(monitor->mainTimer().interval(), 2000);
    QAction *entry = alarmMenuEntry(w, "ALARMMONITOR");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    pump(20);
    ASSERT_TRUE(monitor->isVisible());
    EXPECT_TRUE(monitor->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(monitor->windowTitle(), "Alarm monitor");
    auto *add = monitor->findChild<QPushButton *>("AddButton");
    auto *del = monitor->findChild<QPushButton *>("DeleteButton");
    auto *hide = monitor->findChild<QPushButton *>("CloseButton");
    EXPECT_EQ(add->text(), "Add");
    EXPECT_EQ(del->text(), "Delete");
    EXPECT_EQ(hide->text(), "Hide");

    // Add: spectrum 1, ROI 1, 0..10000, only the high alarm, at 9000.
    QTest::mouseClick(add, Qt::LeftButton);
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Space);
    ASSERT_EQ(monitor->panels().size(), 2u);
    const TAlarmRatemeter *first = monitor->panels()[0];
    const ui::RateMeter *m = first->Ratemeter;
    EXPECT_EQ(first->Spectrum, 1);
    EXPECT_EQ(first->ROI, 1);
    EXPECT_EQ(m->minValue(), 0);
    EXPECT_EQ(m->maxValue(), 10000);
    EXPECT_TRUE(m->enableHighAlarm());
    EXPECT_EQ(m->highAlarm(), 9000);
    EXPECT_FALSE(m->enableLowAlarm());
    EXPECT_FALSE(m->enableMediumAlarm());
    EXPECT_EQ(first->MainLabel->text(), "Monitor 1");
    EXPECT_EQ(monitor->panels()[1]->MainLabel->text(), "Monitor 2");
    EXPECT_EQ(monitor->panels()[1]->y(), TAlarmRatemeter::kHeight);
    EXPECT_EQ(monitor->height(), 2 * TAlarmRatemeter::kHeight);
    alarmtest::AlarmTest::savePicture(monitor, "alarm_monitor_two_panels");

    // Delete removes the topmost panel; the other moves up and keeps its number.
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_EQ(monitor->panels().size(), 1u);
    EXPECT_EQ(monitor->panels()[0]->number(), 1);
    EXPECT_EQ(monitor->panels()[0]->y(), 0);
    EXPECT_EQ(monitor->height(), TAlarmRatemeter::kHeight);

    // Hide: the window goes, the panels are written, the keyword shows it again.
    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_FALSE(monitor->isVisible());
    platform::Registry r(platform::Registry::Hive::CurrentUser);
    EXPECT_TRUE(r.keyExists(TAlarmMonitorForm::markerKey()));
    EXPECT_FALSE(r.keyExists(TAlarmMonitorForm::panelKey(0)));
    EXPECT_EQ(userValue(TAlarmMonitorForm::panelKey(1), "HighAlarm"), "9000.0000");
    entry->trigger();
    EXPECT_TRUE(monitor->isVisible());
}

// An acquisition of the simulated instrument on port 1: the panel's ROI over
// the Cs-137 line measures a rate above the high level, the next alarm phase
// turns the rate label red, shows the hidden monitor and plays the high sound.
TEST_F(AlarmTest, AcquiringSpectrumOverItsHighLevelRaisesTheAlarm)
{
    startMain();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(CheckPortAvailable(1));
    ClearSpectrum(1, 0);
    ASSERT_TRUE(DefineROI(1, 3, 1600, 1710, 0x00FF00));
    SetROIText(1, 3, "Cs-137");
    const QString high = writeWave("HIGH.WAV");
    const QString medium = writeWave("MEDIUM.WAV");
    monitor->SetAlarmRatemeter(-1, 1, 3, 0, 1000, false, true, true, 0, 1, 2, false, {}, medium,
                               high);
    TAlarmRatemeter *panel = monitor->panels().at(0);
    EXPECT_EQ(panel->ROILabel->text(), "ROI 3: 1600 - 1710");

    StartStopAcquisition(1, 0, 1);
    ASSERT_TRUE(pumpUntil([] { return GetLiveTime(0, 1) >= 1.0; }, 30000));
    ASSERT_EQ(AcquisitionStatus(1, 1), 1);
    monitor->MainTimerTimer(); // alarm phase: nothing set yet
    EXPECT_TRUE(heard->empty());
    EXPECT_FALSE(monitor->isVisible());
    monitor->MainTimerTimer(); // measure phase
    EXPECT_TRUE(pumpUntil([panel] { return panel->Ratemeter->highAlarmSet(); }, 5000));
    EXPECT_GT(panel->Ratemeter->rawValue(), 2.0);
    EXPECT_TRUE(panel->CPSLabel->text().endsWith(" CPS"));
    EXPECT_EQ(panel->ROITextLabel->text(), "Cs-137");
    EXPECT_TRUE(panel->AlarmUpLed->isChecked());
    EXPECT_EQ(panel->AlarmUpLed->colorOn(), QColor(255, 0, 0));
    monitor->MainTimerTimer(); // alarm phase
    StartStopAcquisition(1, 0, 0);
    EXPECT_TRUE(monitor->isVisible());
    ASSERT_EQ(heard->size(), 1u);
    EXPECT_EQ(heard->at(0).how, "wait");
    EXPECT_EQ(heard->at(0).file, high);

    pump(20);
    const QRect label = panel->CPSLabel->geometry();
    EXPECT_GT(pixelsOf(panel, label, kRed), 10);
    EXPECT_EQ(pixelsOf(panel, label, kGreen), 0);
    savePicture(monitor, "alarm_monitor_alarm");
}

// The rate is the change of the net area over the change of the live time
// since the panel's last measurement; the first measurement compares with 0.
TEST_F(AlarmTest, CountRateIsTheNetAreaGainedPerLiveSecond)
{
    startMain();
    ASSERT_NE(monitor, nullptr);
    const double peak = fillPeak(12, 400, 500, 6, 20, 10.0);
    ASSERT_TRUE(DefineROI(12, 1, 470, 530, 0xFF));
    DefineROI(12, 2, 600, 600, 0xFF);
    double lastLive = 0, lastArea = 0;
    const double first = monitor->GetCountrate(12, 1, lastLive, lastArea);
    EXPECT_NEAR(first, peak / 10.0, peak / 10.0 * 0.03);
    EXPECT_DOUBLE_EQ(lastLive, 10.0);
    EXPECT_NEAR(lastArea, peak, peak * 0.03);

    struct Step {
        const char *what;
        double factor; // peak height relative to the first
        double live;
        double expected; // in units of peak per second
    };
    const Step steps[] = {
        {.what = "nothing new", .factor = 1, .live = 10, .expected = 0},
        {.what = "doubled in 5 s", .factor = 2, .live = 15, .expected = 1.0 / 5},
        {.what = "fewer counts", .factor = 1, .live = 20, .expected = 0},
    };
    for (const Step &s : steps) {
        fillPeak(12, 400 * s.factor, 500, 6, 20, s.live);
        const double rate = monitor->GetCountrate(12, 1, lastLive, lastArea);
        EXPECT_NEAR(rate, s.expected * peak, peak * 0.01) << s.what;
        EXPECT_DOUBLE_EQ(lastLive, s.live) << s.what;
    }
    // No width, no entry: 0, and the last values stay.
    const double before = lastArea;
    EXPECT_EQ(monitor->GetCountrate(12, 2, lastLive, lastArea), 0);
    EXPECT_EQ(monitor->GetCountrate(12, 99, lastLive, lastArea), 0);
    EXPECT_EQ(lastArea, before);
}

// A panel over its high level while its spectrum does not acquire lights its
// LED but keeps the green rate label, stays hidden and plays nothing.
TEST_F(AlarmTest, LevelCrossedWithoutAcquisitionShowsOnlyTheLeds)
{
    startMain();
    ASSERT_NE(monitor, nullptr);
    fillPeak(12, 400, 500, 6, 20, 10.0);
    ASSERT_TRUE(DefineROI(12, 1, 470, 530, 0xFF));
    const QString high = writeWave("HIGH.WAV");
    monitor->SetAlarmRatemeter(-1, 12, 1, 0, 1000, false, false, true, 0, 0, 50, false, {}, {},
                               high);
    TAlarmRatemeter *panel = monitor->panels().at(0);
    ASSERT_NE(AcquisitionStatus(12, 12), 1);
    monitor->MainTimerTimer();
    monitor->MainTimerTimer();
    EXPECT_TRUE(pumpUntil([panel] { return panel->Ratemeter->highAlarmSet(); }, 5000));
    monitor->MainTimerTimer();
    EXPECT_TRUE(panel->AlarmUpLed->isChecked());
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_TRUE(heard->empty());
    monitor->show();
    pump(20);
    EXPECT_GT(pixelsOf(panel, panel->CPSLabel->geometry(), kGreen), 10);
    EXPECT_EQ(pixelsOf(panel, panel->CPSLabel->geometry(), kRed), 0);
}

// The up LED shows medium (yellow) and high (red), the down LED low.
TEST_F(AlarmTest, LedsFollowTheAlarmLevels)
{
    startMain();
    ASSERT_NE(monitor, nullptr);
    monitor->SetAlarmRatemeter(-1, 12, 1, 0, 1000, true, true, true, 100, 500, 800, false, {}, {},
                               {});
    TAlarmRatemeter *panel = monitor->panels().at(0);
    struct Case {
        double value;
        bool up;
        QColor upColour;
        bool down;
    };
    const QColor red(255, 0, 0), yellow(255, 255, 0);
    const Case cases[] = {
        {.value = 300, .up = false, .upColour = red, .down = false},
        {.value = 600, .up = true, .upColour = yellow, .down = false},
        {.value = 900, .up = true, .upColour = red, .down = false},
        {.value = 600, .up = true, .upColour = yellow, .down = false},
        {.value = 50, .up = false, .upColour = red, .down = true},
        {.value = 300, .up = false, .upColour = red, .down = false},
        {.value = 950, .up = true, .upColour = red, .down = false},
    };
    for (const Case &c : cases) {
        feed(panel->Ratemeter, c.value);
        EXPECT_EQ(panel->AlarmUpLed->isChecked(), c.up) << c.value;
        if (c.up) {
            EXPECT_EQ(panel->AlarmUpLed->colorOn(), c.upColour) << c.value;
        }
        EXPECT_EQ(panel->AlarmDownLed->isChecked(), c.down) << c.value;
    }
}

// Panels 0, 1, 2 and 40: after panel 1 is deleted they are written under
// their own numbers and a new monitor brings back 0 and 2 with their values,
// but not 40, at the window's place.
TEST_F(AlarmTest, PanelsComeBackUnderTheirNumbers)
{
    startMain();
    ASSERT_NE(monitor, nullptr);
    for (int i = 0; i < 3; ++i)
        monitor->AddButtonClick();
    const QString low = writeWave("LOW.WAV");
    monitor->SetAlarmRatemeter(2, 14, 7, 10, 2500, true, false, true, 20, 0, 2000, true, low, {},
                               {});
    monitor->SetAlarmRatemeter(40, 5, 1, 0, 100, false, false, false, 0, 0, 0, false, {}, {}, {});
    monitor->DeleteAlarmRatemeter(1);
    ASSERT_EQ(monitor->panels().size(), 3u);
    monitor->show();
    monitor->move(200, 150);
    monitor->close();

    platform::Registry r(platform::Registry::Hive::CurrentUser);
    const std::string section = platform::installationSection();
    EXPECT_EQ(TAlarmMonitorForm::panelKey(2),
              "Software\\Vandrel\\winQUMA32" + section + "\\AlarmMonitorSettings\\Monitor2");
    EXPECT_TRUE(r.keyExists(TAlarmMonitorForm::panelKey(0)));
    EXPECT_FALSE(r.keyExists(TAlarmMonitorForm::panelKey(1)));
    EXPECT_TRUE(r.keyExists(TAlarmMonitorForm::panelKey(40)));
    const std::string key2 = TAlarmMonitorForm::panelKey(2);
    EXPECT_EQ(userValue(key2, "Spectrum"), "14");
    EXPECT_EQ(userValue(key2, "MinValue"), "10.0000");
    EXPECT_EQ(userValue(key2, "EnableLowAlarm"), "1");
    EXPECT_EQ(userValue(key2, "EnableMediumAlarm"), "0");
    EXPECT_EQ(userValue(key2, "PCSpeakerAlarm"), "1");
    EXPECT_EQ(userValue(key2, "LowAlarmWavFile"), low.toStdString());

    TAlarmMonitorForm next(false);
    EXPECT_EQ(next.pos(), QPoint(200, 150));
    ASSERT_EQ(next.panels().size(), 2u);
    EXPECT_EQ(next.panels()[0]->number(), 0);
    const TAlarmRatemeter *p = next.panels()[1];
    EXPECT_EQ(p->number(), 2);
    EXPECT_EQ(p->MainLabel->text(), "Monitor 3");
    EXPECT_EQ(p->Spectrum, 14);
    EXPECT_EQ(p->ROI, 7);
    EXPECT_EQ(p->Ratemeter->minValue(), 10);
    EXPECT_EQ(p->Ratemeter->maxValue(), 2500);
    EXPECT_TRUE(p->Ratemeter->enableLowAlarm());
    EXPECT_EQ(p->Ratemeter->lowAlarm(), 20);
    EXPECT_TRUE(p->Ratemeter->enableHighAlarm());
    EXPECT_EQ(p->Ratemeter->highAlarm(), 2000);
    EXPECT_TRUE(p->PCSpeakerAlarm);
    EXPECT_EQ(p->LowAlarmWavFile, low);
    EXPECT_TRUE(p->HighAlarmWavFile.isEmpty());
}

// Panels set up while the window stayed open are kept when the program ends.
TEST_F(AlarmTest, PanelsAreKeptWhenTheProgramEndsWithTheMonitorOpen)
{
    startMain();
    ASSERT_NE(monitor, nullptr);
    monitor->show();
    monitor->AddButtonClick();
    window->mutableState().confirmClose = false;
    window->close();
    window.reset();
    monitor = nullptr;
    platform::Registry r(platform::Registry::Hive::CurrentUser);
    EXPECT_TRUE(r.keyExists(TAlarmMonitorForm::markerKey()));
    EXPECT_EQ(userValue(TAlarmMonitorForm::panelKey(0), "HighAlarm"), "9000.0000");
}
