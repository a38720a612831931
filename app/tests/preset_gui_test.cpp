// The preset and service dialog on the real core and driver with the
// simulated instruments of the default installation: opened from the menu,
// loading and setting a port's presets and services, following the actual
// port, the port group, the planned start, and the main window's job ending
// and restarting acquisitions as the dialog set them.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/instrument/presetservice.h"
#include "app/shell/menudef.h"
#include "app/shell/settings.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"
#include "ui/colorbutton.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QToolButton>

#include <filesystem>
#include <optional>
#include <set>

namespace presetgui {

using namespace shelltest;
using instrument::NumericEdit;
using instrument::TPresetService;
using shell::QumaWin;

// The first port of the installation with a device of this card letter.
int portWithCard(char letter)
{
    for (int p = 1; p <= 64; ++p)
        if (CheckPortAvailable(p) && GetCardType(p, 0) == letter)
            return p;
    return 0;
}

// Makes a port the actual one with the main window's port arrows.
bool choosePort(QumaWin &w, int port)
{
    auto *incr = w.findChild<QAbstractButton *>("PortIncr");
    for (int k = 0; k < 64 && w.state().actualPort != port; ++k)
        incr->click();
    return w.state().actualPort == port && GetActualPort() == port;
}

// The main window shown, after the first pass of its 0.25 s job (which
// restores the stored service words of every port).
class PresetDialogTest : public ShellTest {
protected:
    QumaWin &shown()
    {
        QumaWin &w = start();
        w.show();
        pump(50);
        w.timer3Timer();
        return w;
    }
};

// Opens the dialog with the menu's entry; the new window is the active one.
TPresetService *openFromMenu(QumaWin &w)
{
    for (QObject *e : w.menuDefinitions()->entriesOf("SERVICE"))
        if (auto *a = qobject_cast<QAction *>(e)) {
            a->trigger();
            pump(20);
            TPresetService *f = instrument::presetServiceForm();
            if (f && !QTest::qWaitForWindowActive(f, 5000))
                return nullptr;
            return f;
        }
    return nullptr;
}

// A click on a check box's square.
void clickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

template <typename T>
T *child(TPresetService *f, const char *name)
{
    return f->findChild<T *>(name);
}

// Clears what earlier tests left on a port: no preset, no service.
void resetPort(int port)
{
    StartStopAcquisition(port, 0, 0);
    ResetService(port, 0);
    for (int k = 0; k <= 5; ++k)
        SetService(port, k, 0);
    SetProgramName(port, "");
    SetAcquisitionDate(port, "00.00.0000 00:00:00");
}

// Pixels of a widget's area that are clearly red.
int redPixels(TPresetService *f, QWidget *w)
{
    const QImage image = f->grab().toImage();
    const QRect r(w->mapTo(f, QPoint(0, 0)), w->size());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 160 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

int64_t spectrumCounts(int port)
{
    int64_t sum = 0;
    for (int c = 0; c < GetSpectrumLength(port, 0); ++c)
        sum += GetChannel(port, 0, c);
    return sum;
}

long countOf(const std::vector<std::string> &events, const std::string &e)
{
    return std::count(events.begin(), events.end(), e);
}

// The program's log lines written after the mark was made (the log of the
// test process holds the lines of every test before).
struct LogMark {
    size_t at = programEvents().size();
    std::vector<std::string> since() const
    {
        const std::vector<std::string> all = programEvents();
        return {all.begin() + static_cast<long>(std::min(at, all.size())), all.end()};
    }
};

TEST_F(PresetDialogTest, OpensOnServiceWithThePortsSettings)
{
    QumaWin &w = shown();
    const int port = portWithCard('P');
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    resetPort(port);
    PresetRealTime(port, 0, 12.5, 0);
    SetService(port, 0, 1);
    SetService(port, 1, 1);
    SetService(port, 2, 1);
    SetService(port, 3, 4);
    SetService(port, 4, 4);

    const LogMark mark;
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    const std::string model = GetCardFlavor(port, 0) == 'P' ? "Zemx-pro" : "Zemx";
    EXPECT_EQ(f->windowTitle().toStdString(),
              "Preset Service Port: " + std::to_string(port) + "(" + model + ")");
    EXPECT_EQ(child<QSlider>(f, "PresetSelector")->value(), instrument::RealTime);
    EXPECT_EQ(child<NumericEdit>(f, "PresetValue")->text().toStdString(), "12.500");
    EXPECT_EQ(child<QGroupBox>(f, "ValueGroupBox")->title().toStdString(), " Value [s] ");
    EXPECT_TRUE(child<QCheckBox>(f, "SaveCheck")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(f, "ClearCheck")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(f, "RepeatCheck")->isChecked());
    EXPECT_EQ(child<NumericEdit>(f, "RepeatVal")->text().toStdString(), "4");
    EXPECT_FALSE(child<QCheckBox>(f, "ProgramCheck")->isChecked());
    EXPECT_EQ(child<QTabWidget>(f, "PageControl")->tabText(3).toStdString(), "Port group");
    // The value's digits are red while a preset with a value is chosen.
    EXPECT_GT(redPixels(f, child<NumericEdit>(f, "PresetValue")), 5);
    shot(*f, "preset_dialog");

    // A second command only brings the one dialog forward.
    EXPECT_EQ(openFromMenu(w), f);
    EXPECT_EQ(countOf(mark.since(), "PRESETSERVICES"), 1);

    // Nothing goes to the core before the set button.
    auto *selector = child<QSlider>(f, "PresetSelector");
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key_Down);
    QTest::keyClick(selector, Qt::Key_Down);
    ASSERT_EQ(selector->value(), instrument::Counts);
    EXPECT_EQ(child<QGroupBox>(f, "ValueGroupBox")->title().toStdString(), " Value [Counts] ");
    EXPECT_EQ(GetServiceMode(port, 0), 1);
    auto *value = child<NumericEdit>(f, "PresetValue");
    value->setFocus();
    value->selectAll();
    QTest::keyClicks(value, "1234.9");
    QTest::mouseClick(child<QPushButton>(f, "PresetOk"), Qt::LeftButton);
    EXPECT_EQ(GetServiceMode(port, 0), 3);
    EXPECT_EQ(GetPresetCountValue(port, 0), 1234); // cut to whole counts
    EXPECT_EQ(GetService(port, 3), 4);
    EXPECT_EQ(GetService(port, 4), 4);
    const std::string head = "PRESET: Port" + std::to_string(port);
    const std::vector<std::string> events = programEvents();
    ASSERT_GE(events.size(), 4u);
    const std::vector<std::string> tail(events.end() - 4, events.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{head + " Preset counts:1234", head + " Save set",
                                        head + " Repeat set repetitions:4", head + " Clear set"}));
    EXPECT_TRUE(f->isVisible()); // set keeps the dialog open
}

TEST_F(PresetDialogTest, RealTimePresetEndsTheAcquisition)
{
    QumaWin &w = shown();
    const int port = portWithCard('P');
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    resetPort(port);
    ClearSpectrum(port, 0);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    auto *selector = child<QSlider>(f, "PresetSelector");
    ASSERT_EQ(selector->value(), instrument::NoService);
    QTest::keyClick(selector, Qt::Key_Down);
    ASSERT_EQ(selector->value(), instrument::RealTime);
    auto *value = child<NumericEdit>(f, "PresetValue");
    value->setFocus();
    value->selectAll();
    QTest::keyClicks(value, "1.5");
    QTest::keyClick(value, Qt::Key_S, Qt::AltModifier); // &Set: a mnemonic clicks after a moment
    EXPECT_TRUE(pumpUntil([&] { return GetServiceMode(port, 0) == 1; }, 5000));
    EXPECT_DOUBLE_EQ(GetPresetTime(port, 0), 1.5);
    EXPECT_EQ(programEvents().back(),
              "PRESET: Port" + std::to_string(port) + " Preset real time:1.5");

    StartStopAcquisition(port, 0, 1);
    ASSERT_EQ(AcquisitionStatus(port, 0), 1);
    EXPECT_TRUE(pumpUntil(
        [&] {
            w.timer3Timer();
            return AcquisitionStatus(port, 0) != 1;
        },
        30000));
    // The device stopped at the preset, not earlier.
    EXPECT_NEAR(GetRealTime(port, 0), 1.5, 0.2);
    // The driver's tick publishes the stop before it copies the card's last
    // counts; on a loaded machine the whole run can fall into that one tick.
    EXPECT_TRUE(pumpUntilBetweenReadings([&] { return spectrumCounts(port) > 0; }, 5000));
    resetPort(port);
}

// As an operator sets a preset: the Zemx port's window brought to the front
// among maximised windows by its select button, the dialog opened from the
// menu, a real-time preset typed and set, GO from the button bar. The run ends
// at the preset, and the dialog opened again shows the preset it set.
TEST_F(PresetDialogTest, PresetSetOnTheWindowInFrontEndsItsRunAndComesBack)
{
    QumaWin &w = shown();
    const int port = 5;
    ASSERT_TRUE(CheckPortAvailable(port));
    resetPort(port);
    ClearSpectrum(port, 0);
    w.scrollWindowButtons(-1);
    for (int n : {1, 3, port})
        w.openSpectrumWindow(n);
    w.mdiArea()->currentSubWindow()->showMaximized();
    pump(30);
    QTest::mouseClick(w.specButton(1), Qt::LeftButton);
    pump(30);
    QTest::mouseClick(w.specButton(port), Qt::LeftButton);
    pump(30);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->port(), port);
    auto *selector = child<QSlider>(f, "PresetSelector");
    selector->setFocus();
    for (int key = 0; selector->value() != instrument::RealTime && key < 32; ++key)
        QTest::keyClick(selector, Qt::Key_Down);
    ASSERT_EQ(selector->value(), instrument::RealTime);
    auto *value = child<NumericEdit>(f, "PresetValue");
    value->setFocus();
    value->selectAll();
    QTest::keyClicks(value, "2");
    QTest::mouseClick(child<QPushButton>(f, "PresetOk"), Qt::LeftButton);
    EXPECT_EQ(GetServiceMode(port, 0), 1);
    EXPECT_DOUBLE_EQ(GetPresetTime(port, 0), 2.0);
    f->close();
    pump(20);

    QToolButton *go = w.menuDefinitions()->startButton();
    ASSERT_NE(go, nullptr);
    QTest::mouseClick(go, Qt::LeftButton);
    EXPECT_EQ(programEvents().back(), "START " + std::to_string(port));
    ASSERT_EQ(AcquisitionStatus(port, 0), 1);
    EXPECT_TRUE(pumpUntil(
        [&] {
            w.timer3Timer();
            return AcquisitionStatus(port, 0) != 1;
        },
        30000));
    EXPECT_NEAR(GetRealTime(port, 0), 2.0, 0.3);

    f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(child<QSlider>(f, "PresetSelector")->value(), instrument::RealTime);
    EXPECT_EQ(child<NumericEdit>(f, "PresetValue")->text().toStdString(), "2.000");
    f->close();
    resetPort(port);
}

// The texts beside the selector choose their position as the slider does;
// a position the port does not allow springs back to no service.
TEST_F(PresetDialogTest, ClickOnAPresetTextMovesTheSelector)
{
    QumaWin &w = shown();
    const int port = portWithCard('P');
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    resetPort(port);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    auto *selector = child<QSlider>(f, "PresetSelector");
    for (int k : {instrument::LiveTime, instrument::RealTime, instrument::Counts,
                  instrument::NoService}) {
        SCOPED_TRACE(k);
        auto *label = child<QLabel>(f, QString("SelectorLabel%1").arg(k).toLatin1().constData());
        ASSERT_NE(label, nullptr);
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_EQ(selector->value(), k);
        EXPECT_EQ(child<NumericEdit>(f, "PresetValue")->isEnabled(), k != instrument::NoService);
    }
    QTest::mouseClick(child<QLabel>(f, "SelectorLabel2"), Qt::LeftButton);
    shot(*f, "preset_text_clicked");
    QTest::mouseClick(child<QLabel>(f, "SelectorLabel5"), Qt::LeftButton);
    EXPECT_EQ(selector->value(), instrument::NoService) << "next channel is for mode 10 only";
    f->close();
}

TEST_F(PresetDialogTest, SaveServiceSavesTheSpectrumAtThePresetEnd)
{
    QumaWin &w = shown();
    const int port = portWithCard('L'); // reports each preset end once
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    resetPort(port);
    ClearSpectrum(port, 0);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    auto *selector = child<QSlider>(f, "PresetSelector");
    QTest::keyClick(selector, Qt::Key_Down);
    auto *value = child<NumericEdit>(f, "PresetValue");
    value->setFocus();
    value->selectAll();
    QTest::keyClicks(value, "0.5");
    child<QTabWidget>(f, "PageControl")->setCurrentIndex(2);
    clickBox(child<QCheckBox>(f, "SaveCheck"));
    ASSERT_TRUE(child<QCheckBox>(f, "SaveCheck")->isChecked());
    shot(*f, "preset_services");
    QTest::mouseClick(child<QPushButton>(f, "PresetOk"), Qt::LeftButton);
    EXPECT_EQ(GetService(port, 0), 1);
    EXPECT_EQ(GetService(port, 1), 0);

    char path[256] = {0};
    GetSpectrumPath(port, path);
    namespace fs = std::filesystem;
    const auto files = [&] {
        std::set<std::string> names;
        if (fs::is_directory(path))
            for (const auto &e : fs::directory_iterator(path))
                names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> before = files();
    const std::string saved = "PRESET: Port" + std::to_string(port) + " Spectrum saved";
    const LogMark mark;
    StartStopAcquisition(port, 0, 1);
    EXPECT_TRUE(pumpUntil(
        [&] {
            w.timer3Timer();
            return countOf(mark.since(), saved) == 1;
        },
        30000));
    EXPECT_NE(AcquisitionStatus(port, 0), 1); // saved once, not restarted
    char name[256] = {0};
    GetSpectrumName(port, name);
    std::vector<std::string> added;
    for (const std::string &n : files())
        if (!before.count(n))
            added.push_back(n);
    ASSERT_EQ(added.size(), 1u) << path;
    EXPECT_EQ(QString::fromStdString(added[0]).startsWith(name, Qt::CaseInsensitive), true)
        << added[0] << " " << name;
    resetPort(port);
}

TEST_F(PresetDialogTest, RepeatClearAndInfinity)
{
    QumaWin &w = shown();
    const int port = portWithCard('P');
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    resetPort(port);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    auto *repeat = child<QCheckBox>(f, "RepeatCheck");
    auto *clear = child<QCheckBox>(f, "ClearCheck");
    auto *count = child<NumericEdit>(f, "RepeatVal");
    auto *infinity = child<QPushButton>(f, "InfinityButton");
    // Without a preset the services cannot be chosen.
    EXPECT_FALSE(repeat->isEnabled());
    QTest::keyClick(child<QSlider>(f, "PresetSelector"), Qt::Key_Down);
    child<QTabWidget>(f, "PageControl")->setCurrentIndex(2);
    ASSERT_TRUE(repeat->isEnabled());
    ASSERT_FALSE(clear->isChecked());

    // Repeating clears before each run.
    clickBox(repeat);
    EXPECT_TRUE(clear->isChecked());
    EXPECT_TRUE(count->isEnabled());
    EXPECT_EQ(count->text().toStdString(), "1");
    EXPECT_FALSE(child<QToolButton>(f, "RepeatSpinDownButton")->isEnabled());
    QTest::mouseClick(child<QToolButton>(f, "RepeatSpinUpButton"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>(f, "RepeatSpinUpButton"), Qt::LeftButton);
    EXPECT_EQ(count->text().toStdString(), "3");
    EXPECT_TRUE(child<QToolButton>(f, "RepeatSpinDownButton")->isEnabled());
    QTest::mouseClick(child<QPushButton>(f, "PresetOk"), Qt::LeftButton);
    EXPECT_EQ(GetService(port, 1), 1);
    EXPECT_EQ(GetService(port, 2), 1);
    EXPECT_EQ(GetService(port, 3), 3);
    EXPECT_EQ(GetService(port, 4), 3);

    // Without end: the count is off and stored as 0.
    QTest::mouseClick(infinity, Qt::LeftButton);
    EXPECT_FALSE(count->isEnabled());
    EXPECT_EQ(count->text().toStdString(), "0");
    shot(*f, "preset_repeat_infinite");
    QTest::mouseClick(child<QPushButton>(f, "PresetOk"), Qt::LeftButton);
    EXPECT_EQ(GetService(port, 1), 2);
    EXPECT_EQ(GetService(port, 3), 0);
    EXPECT_EQ(GetService(port, 4), 0);
    EXPECT_EQ(programEvents().back(), "PRESET: Port" + std::to_string(port) + " Clear set");

    // Back to a number of times: the count starts again at 1.
    QTest::mouseClick(infinity, Qt::LeftButton);
    EXPECT_TRUE(count->isEnabled());
    EXPECT_EQ(count->text().toStdString(), "1");

    // Clearing off takes repeating with it.
    clickBox(clear);
    EXPECT_FALSE(repeat->isChecked());
    EXPECT_FALSE(count->isEnabled());
    EXPECT_FALSE(infinity->isEnabled());
    QTest::mouseClick(child<QPushButton>(f, "PresetOk"), Qt::LeftButton);
    EXPECT_EQ(GetService(port, 1), 0);
    EXPECT_EQ(GetService(port, 2), 0);
    EXPECT_EQ(GetService(port, 3), 0);
    resetPort(port);
}

TEST_F(PresetDialogTest, InModeTenOffersOnlyNoServiceAndNextChannel)
{
    QumaWin &w = shown();
    const int port = portWithCard('P');
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    resetPort(port);
    const int mode = GetAcquisitionMode(port, 0);
    ChangeAcquisitionMode(port, 0, 10);
    ASSERT_EQ(GetAcquisitionMode(port, 0), 10);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    auto *selector = child<QSlider>(f, "PresetSelector");
    // An MCS mode: sweeps and dwell time can be set.
    EXPECT_TRUE(child<NumericEdit>(f, "SweepValue")->isEnabled());
    EXPECT_TRUE(child<NumericEdit>(f, "DwellTimeValue")->isEnabled());
    struct Step {
        Qt::Key key;
        int position; // after the key
    } steps[] = {
        {Qt::Key_Down, instrument::NoService}, // real time springs back
        {Qt::Key_End, instrument::NextChannel},
        {Qt::Key_Up, instrument::NoService}, // maximum channel springs back
    };
    for (const Step &s : steps) {
        QTest::keyClick(selector, s.key);
        EXPECT_EQ(selector->value(), s.position) << s.key;
        EXPECT_EQ(f->presetKind(), s.position) << s.key;
    }
    QTest::keyClick(selector, Qt::Key_End);
    auto *sweeps = child<NumericEdit>(f, "SweepValue");
    sweeps->setValue(3);
    child<NumericEdit>(f, "DwellTimeValue")->setValue(0.25);
    child<QTabWidget>(f, "PageControl")->setCurrentIndex(1);
    shot(*f, "preset_mcs");
    const LogMark mark;
    QTest::mouseClick(child<QPushButton>(f, "PresetOk"), Qt::LeftButton);
    EXPECT_EQ(GetServiceMode(port, 0), 6);
    EXPECT_EQ(GetSweeps(port, 0), 3);
    EXPECT_DOUBLE_EQ(GetDwellTime(port, 0), 0.25);
    const std::string head = "PRESET: Port" + std::to_string(port);
    const std::vector<std::string> events = mark.since();
    EXPECT_EQ(countOf(events, head + " Next channel"), 1);
    EXPECT_EQ(countOf(events, head + " Sweeps:3 Dwelltime:0.25"), 1);
    ChangeAcquisitionMode(port, 0, mode);
    resetPort(port);
}

TEST_F(PresetDialogTest, FollowsTheActualPort)
{
    QumaWin &w = shown();
    const int port = portWithCard('P');
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    resetPort(port);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->timerActive());
    auto *list = child<QListWidget>(f, "PortGroupListBox");
    ASSERT_EQ(list->count(), GetNumberOfLocalPorts());
    const auto fixed = [&](int entry) {
        QListWidgetItem *item = list->item(entry - 1);
        return item->checkState() == Qt::Checked && !(item->flags() & Qt::ItemIsEnabled);
    };
    EXPECT_TRUE(fixed(port));

    // Another port with a real-time preset of its own.
    int other = 0;
    for (int p = port + 1; p <= 64 && !other; ++p)
        if (CheckPortAvailable(p))
            other = p;
    ASSERT_GT(other, 0);
    resetPort(other);
    PresetRealTime(other, 0, 42, 0);
    ASSERT_TRUE(choosePort(w, other));
    f->Timer1Timer();
    EXPECT_EQ(f->port(), other);
    EXPECT_TRUE(f->windowTitle().startsWith(QString("Preset Service Port: %1(").arg(other)));
    EXPECT_EQ(child<QSlider>(f, "PresetSelector")->value(), instrument::RealTime);
    EXPECT_EQ(child<NumericEdit>(f, "PresetValue")->text().toStdString(), "42.000");
    EXPECT_TRUE(fixed(other));
    EXPECT_FALSE(fixed(port));
    resetPort(other);
    resetPort(port);
}

TEST_F(PresetDialogTest, SetsTheCheckedPortGroupAndKeepsIt)
{
    QumaWin &w = shown();
    std::vector<int> zemx;
    for (int p = 1; p <= GetNumberOfLocalPorts(); ++p)
        if (GetCardType(p, 0) == 'P')
            zemx.push_back(p);
    ASSERT_GE(zemx.size(), 2u);
    const int low = zemx[0], high = zemx[1];
    ASSERT_TRUE(choosePort(w, high));
    resetPort(low);
    resetPort(high);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    f->move(140, 90);
    auto *list = child<QListWidget>(f, "PortGroupListBox");
    auto *use = child<QCheckBox>(f, "UsePortGroupCheckBox");
    EXPECT_FALSE(list->isEnabled());
    child<QTabWidget>(f, "PageControl")->setCurrentIndex(3);
    clickBox(use);
    ASSERT_TRUE(list->isEnabled());
    // The operator checks the lower port's entry with the keyboard.
    list->setFocus();
    list->setCurrentRow(low - 1);
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_EQ(list->item(low - 1)->checkState(), Qt::Checked);
    shot(*f, "preset_port_group");

    auto *selector = child<QSlider>(f, "PresetSelector");
    QTest::keyClick(selector, Qt::Key_Down);
    child<NumericEdit>(f, "PresetValue")->setValue(7);
    QTest::mouseClick(child<QPushButton>(f, "PresetOk"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(GetPresetTime(low, 0), 7);
    EXPECT_DOUBLE_EQ(GetPresetTime(high, 0), 7);
    // Each port gets its own lines, in the list's order.
    const std::vector<std::string> events = programEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2],
              "PRESET: Port" + std::to_string(low) + " Preset real time:7");
    EXPECT_EQ(events.back(), "PRESET: Port" + std::to_string(high) + " Preset real time:7");

    // Closing keeps the place and the group; the next dialog comes back with them.
    QTest::mouseClick(child<QPushButton>(f, "PresetExit"), Qt::LeftButton);
    pump(20);
    EXPECT_EQ(instrument::presetServiceForm(), nullptr);
    shell::Settings s(platform::installationSection());
    EXPECT_EQ(s.readString("PresetGroup", ""), std::to_string(low) + "," + std::to_string(high));
    EXPECT_EQ(s.readString("PresetGroupEnabled", ""), "1");
    EXPECT_EQ(s.readString("PresetX", ""), "140");
    EXPECT_EQ(s.readString("PresetY", ""), "90");
    f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pos(), QPoint(140, 90));
    list = child<QListWidget>(f, "PortGroupListBox");
    EXPECT_TRUE(list->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(f, "UsePortGroupCheckBox")->isChecked());
    std::vector<int> checked;
    for (int k = 0; k < list->count(); ++k)
        if (list->item(k)->checkState() == Qt::Checked)
            checked.push_back(k + 1);
    EXPECT_EQ(checked, (std::vector<int>{low, high}));
    QTest::keyClick(list, Qt::Key_Escape); // closes like the quit button
    pump(20);
    EXPECT_EQ(instrument::presetServiceForm(), nullptr);
    s.writeString("PresetGroupEnabled", "0");
    s.writeString("PresetGroup", "");
    resetPort(low);
    resetPort(high);
}

TEST_F(PresetDialogTest, StoresThePlannedStartAtOnce)
{
    Viewer viewer;
    QumaWin &w = shown();
    const int port = portWithCard('P');
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    resetPort(port);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    auto *check = child<QCheckBox>(f, "StartTimeCheck");
    auto *date = child<QDateEdit>(f, "StartTimeDateEdit");
    auto *time = child<QTimeEdit>(f, "StartTimeTimeEdit");
    EXPECT_FALSE(check->isChecked());
    // The operator edits the pickers, then switches the start on.
    date->setFocus();
    EXPECT_FALSE(f->timerActive());
    date->setDate(QDate(2030, 12, 24));
    time->setTime(QTime(8, 30, 5));
    clickBox(check);
    EXPECT_TRUE(f->timerActive());
    EXPECT_TRUE(pumpUntil([&] { return viewer.has("CLICK"); }, 5000));
    char text[256] = {0};
    EXPECT_TRUE(GetAcquisitionDate(port, text));
    EXPECT_STREQ(text, "24.12.2030 08:30:05");
    shot(*f, "preset_start_time");

    // Touching a picker switches the start off in the core at once.
    time->setFocus();
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(f->startTimeFlag());
    EXPECT_FALSE(GetAcquisitionDate(port, text));
    EXPECT_STREQ(text, "00.00.0000 00:00:00");
    EXPECT_FALSE(f->timerActive());
    resetPort(port);
}

TEST_F(PresetDialogTest, SpeaksTheChosenLanguage)
{
    QumaWin &w = shown();
    const auto choose = [&](const char *language) {
        w.chooseValue = [language](const QString &, const QStringList &labels,
                                   int) -> std::optional<int> {
            return static_cast<int>(labels.indexOf(QString::fromUtf8(language)));
        };
        w.selectLanguageMenuClick();
    };
    choose("deutsch");
    ASSERT_EQ(w.state().languageModuleName, "QUMALANGDEUTSCH32.DLL");
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->windowTitle().startsWith("Vorwahl-Service Port: "));
    EXPECT_EQ(child<QPushButton>(f, "PresetOk")->text().toStdString(), "&Setzen");
    EXPECT_EQ(child<QCheckBox>(f, "SaveCheck")->text().toStdString(), "Speichern");
    shot(*f, "preset_deutsch");
    f->close();
    pump(20);
    choose("english");
    ASSERT_EQ(w.state().languageModuleName, "QUMALANGENGLISH32.DLL");
}

TEST_F(PresetDialogTest, RepeatRunsThePortTheChosenNumberOfTimes)
{
    QumaWin &w = shown();
    const int port = portWithCard('L'); // reports each preset end once
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    resetPort(port);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    QTest::keyClick(child<QSlider>(f, "PresetSelector"), Qt::Key_Down);
    child<NumericEdit>(f, "PresetValue")->setValue(0.4);
    child<QTabWidget>(f, "PageControl")->setCurrentIndex(2);
    clickBox(child<QCheckBox>(f, "RepeatCheck"));
    QTest::mouseClick(child<QToolButton>(f, "RepeatSpinUpButton"), Qt::LeftButton);
    ASSERT_EQ(child<NumericEdit>(f, "RepeatVal")->text().toStdString(), "2");
    QTest::mouseClick(child<QPushButton>(f, "PresetOk"), Qt::LeftButton);

    const std::string head = "PRESET: Port" + std::to_string(port);
    const LogMark mark;
    StartStopAcquisition(port, 0, 1);
    // Two runs: one restart, then the counter is ready for the next start.
    EXPECT_TRUE(pumpUntil(
        [&] {
            w.timer3Timer();
            return countOf(mark.since(), head + " Spectrum cleared") == 2 &&
                   AcquisitionStatus(port, 0) != 1;
        },
        30000));
    EXPECT_EQ(countOf(mark.since(), head + " Acquisition started"), 1);
    EXPECT_EQ(GetService(port, 4), 2);
    resetPort(port);
}

namespace presetgui {

// The selector positions that a port's card refuses spring back to "no
// service" when the operator moves there, on the port's own instrument.
TEST_F(PresetDialogTest, CardRefusesMaximumChannelOnAMarnoqPort)
{
    QumaWin &w = shown();
    const int port = portWithCard('L');
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    resetPort(port);
    ASSERT_NE(GetAcquisitionMode(port, 0), 10);
    TPresetService *f = openFromMenu(w);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->windowTitle().endsWith("(Marnoq)"));
    auto *selector = child<QSlider>(f, "PresetSelector");
    struct Step {
        Qt::Key key;
        int position; // after the key
    } steps[] = {
        {Qt::Key_End, instrument::NoService}, // next channel: only in mode 10
        {Qt::Key_Down, instrument::RealTime},
        {Qt::Key_Down, instrument::LiveTime},
        {Qt::Key_Down, instrument::Counts},
        {Qt::Key_Down, instrument::NoService}, // maximum channel: not on this card
    };
    for (const Step &s : steps) {
        QTest::keyClick(selector, s.key);
        EXPECT_EQ(selector->value(), s.position) << s.key;
    }
    // Springing back also takes the services away.
    EXPECT_FALSE(child<QCheckBox>(f, "SaveCheck")->isEnabled());
    EXPECT_FALSE(child<NumericEdit>(f, "PresetValue")->isEnabled());
    EXPECT_EQ(child<NumericEdit>(f, "PresetValue")->text().toStdString(), "0");
}

} // namespace presetgui

// Real-time and live-time presets set in the dialog as an operator sets them
// (the port chosen with the main window's arrows, the kind with the selector's
// keys, the value typed, Set) end the run of every family at their time: both
// ports of the Zemx card, the Zemx-pro, the ISA card, the USB spectrometer and
// the serial spectrometer. The time of the preset ends within one batch of
// the driver's tick, and the dialog opened again shows the preset it set.
TEST_F(PresetDialogTest, TimePresetsFromTheDialogEndEveryFamilysRunAtTheirTime)
{
    QumaWin &w = shown();
    std::vector<int> ports;
    for (int p = 1; p <= GetNumberOfLocalPorts(); ++p)
        if (GetCardType(p, 0) == 'P')
            ports.push_back(p);
    ASSERT_GE(ports.size(), 3u) << "two ports of the standard card and the Zemx-pro";
    for (char letter : {'I', 'L', 'N'}) {
        ports.push_back(portWithCard(letter));
        ASSERT_GT(ports.back(), 0) << letter;
    }
    constexpr double kPreset = 1.0;
    for (int port : ports) {
        for (int kind : {instrument::RealTime, instrument::LiveTime}) {
            SCOPED_TRACE("port " + std::to_string(port) + " kind " + std::to_string(kind));
            ASSERT_TRUE(choosePort(w, port));
            resetPort(port);
            ClearSpectrum(port, 0);
            TPresetService *f = openFromMenu(w);
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(f->port(), port);
            auto *selector = child<QSlider>(f, "PresetSelector");
            selector->setFocus();
            for (int key = 0; selector->value() != kind && key < 32; ++key)
                QTest::keyClick(selector, Qt::Key_Down);
            ASSERT_EQ(selector->value(), kind);
            auto *value = child<NumericEdit>(f, "PresetValue");
            value->setFocus();
            value->selectAll();
            QTest::keyClicks(value, "1");
            QTest::mouseClick(child<QPushButton>(f, "PresetOk"), Qt::LeftButton);
            EXPECT_EQ(GetServiceMode(port, 0), kind);
            EXPECT_DOUBLE_EQ(GetPresetTime(port, 0), kPreset);
            f->close();
            pump(20);

            StartStopAcquisition(port, 0, 1);
            ASSERT_TRUE(pumpUntil([&] { return AcquisitionStatus(port, 0) == 1; }, 5000));
            EXPECT_TRUE(pumpUntil(
                [&] {
                    w.timer3Timer();
                    return AcquisitionStatus(port, 0) != 1;
                },
                20000))
                << "the run did not end";
            // The main window's job takes the preset's end (as it would
            // before the operator starts the next run) and the last times.
            for (int k = 0; k < 3; ++k) {
                w.timer3Timer();
                pump(100);
            }
            const double real = GetRealTime(port, 0), live = GetLiveTime(port, 0);
            // The real time ends within a card's time unit (10 ms); the live
            // time within one tick of the driver (100 ms), after which the
            // Zemx card's host update stops it (the others end exactly).
            if (kind == instrument::RealTime) {
                EXPECT_NEAR(real, kPreset, 0.02);
            } else {
                EXPECT_GE(live, kPreset - 0.005);
                EXPECT_LE(live, kPreset + 0.1);
                EXPECT_GE(real, live);
            }
            f = openFromMenu(w);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(child<QSlider>(f, "PresetSelector")->value(), kind);
            f->close();
            pump(20);
            resetPort(port);
        }
    }
}

} // namespace presetgui

namespace presetgui {

// Runs on the USB spectrometer one after another, with the driver's tick
// running as in the program: a start right after a preset run ended, without
// a clear, says that the preset is reached; the next run (no preset, clear,
// the preset again, the start button) takes at once and runs its whole
// preset, every time, whichever moment after the end it comes.
TEST_F(PresetDialogTest, TheUsbSpectrometerStartsEveryRunRightAfterTheLast)
{
    QumaWin &w = start({}, true);
    w.show();
    pump(50);
    w.timer3Timer();
    const int port = portWithCard('L');
    ASSERT_GT(port, 0);
    ASSERT_TRUE(choosePort(w, port));
    QToolButton *startB = w.menuDefinitions()->startButton();
    ASSERT_NE(startB, nullptr);
    constexpr double kPreset = 0.5;
    const auto runToItsEnd = [&] {
        EXPECT_TRUE(pumpUntil([&] { return AcquisitionStatus(port, 0) == 1; }, 5000))
            << "the start did not take";
        return pumpUntil(
            [&] {
                w.timer3Timer();
                return AcquisitionStatus(port, 0) != 1;
            },
            20000);
    };
    resetPort(port);
    ClearSpectrum(port, 0);
    PresetRealTime(0, port, kPreset, 0);
    QTest::mouseClick(startB, Qt::LeftButton);
    ASSERT_TRUE(runToItsEnd()) << "the first run did not end";
    // Next runs 0, 0.1 and 0.4 s after the end of the one before.
    for (int pauseMs : {0, 100, 400}) {
        SCOPED_TRACE(pauseMs);
        pump(pauseMs);
        w.timer3Timer(); // the window's job has seen the end: GO is enabled
        ASSERT_TRUE(startB->isEnabled());
        QTest::mouseClick(startB, Qt::LeftButton);
        EXPECT_EQ(w.statusText(0).toStdString(),
                  "Port " + std::to_string(port) + ": preset reached, acquisition not started");
        EXPECT_EQ(programEvents().back(), "START " + std::to_string(port) + " refused: preset reached");
        resetPort(port);
        ClearSpectrum(port, 0);
        PresetRealTime(0, port, kPreset, 0);
        ASSERT_TRUE(startB->isEnabled());
        QTest::mouseClick(startB, Qt::LeftButton);
        EXPECT_EQ(programEvents().back(), "START " + std::to_string(port));
        EXPECT_EQ(AcquisitionStatus(port, 0), 1) << "the start did not take";
        ASSERT_TRUE(runToItsEnd()) << "the run did not end";
        EXPECT_NEAR(GetRealTime(port, 0), kPreset, 0.02);
    }
    resetPort(port);
}

} // namespace presetgui
