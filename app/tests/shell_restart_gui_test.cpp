// What a start of the main program finds of the run before: its own place
// on the screen, to the pixel, and the users after the user administration
// was left with Cancel, with Ok or after Save.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/display/spectrumform.h"
#include "app/shell/menudef.h"
#include "app/shell/settings.h"
#include "app/shell/users.h"
#include "include/Qumaint32.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <functional>

using namespace shelltest;
using shell::QumaWin;

namespace {

void endRun(std::unique_ptr<QumaWin> &window)
{
    window->mutableState().confirmClose = false;
    window->close();
    window.reset();
    pump(50);
}

// The menus of the bar after the fixed Program and View.
QStringList builtMenus(QumaWin &w)
{
    QStringList menus;
    const QList<QAction *> actions = w.menuBar()->actions();
    for (int i = 2; i < actions.size(); ++i)
        if (actions[i]->isVisible())
            menus << actions[i]->text().remove('&');
    return menus;
}

// The password dialog the window opened, once it shows. The dialog deletes
// itself when it closes: the pointer turns null then.
QPointer<shell::PasswordDialog> openDialog(QumaWin &w)
{
    QPointer<shell::PasswordDialog> d;
    pumpUntil(
        [&] {
            d = w.findChild<shell::PasswordDialog *>();
            return d && d->isVisible();
        },
        5000);
    return d;
}

} // namespace

// The frame stands where it stood when the program ended, through several
// starts, normal and maximised; its contents keep their size.
TEST_F(ShellTest, MainWindowKeepsItsPlaceToThePixelOverRestarts)
{
    QRect frame;
    QSize size;
    {
        QumaWin &w = start();
        showStarted(w);
        w.resize(900, 620);
        w.move(137, 71);
        pump(50);
        frame = w.frameGeometry();
        size = w.size();
        ASSERT_EQ(frame.topLeft(), QPoint(137, 71));
        endRun(window);
    }
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        QumaWin &w = start();
        showStarted(w);
        ASSERT_TRUE(pumpUntil([&] { return w.frameGeometry().topLeft() == frame.topLeft(); }, 2000))
            << w.frameGeometry().x() << "," << w.frameGeometry().y();
        EXPECT_EQ(w.size(), size);
        endRun(window);
    }
    // Maximised it comes back maximised, and returns to the same place.
    {
        QumaWin &w = start();
        showStarted(w);
        pumpUntil([&] { return w.frameGeometry().topLeft() == frame.topLeft(); }, 2000);
        w.showMaximized();
        pump(50);
        endRun(window);
    }
    {
        QumaWin &w = start();
        showStarted(w);
        EXPECT_TRUE(w.isMaximized());
        w.showNormal();
        ASSERT_TRUE(pumpUntil([&] { return w.frameGeometry().topLeft() == frame.topLeft(); }, 2000))
            << w.frameGeometry().x() << "," << w.frameGeometry().y();
        EXPECT_EQ(w.size(), size);
        endRun(window);
    }
}

// The first supervisor opens the user administration of an installation
// without users and leaves it with Cancel, with Ok, or after saving a user.
// Cancel and Ok write no user file, so the next start is again the start
// without users (default menus, no log-on); after Save the next start asks
// for a log-on, which the saved user passes and gets the menus.
TEST_F(ShellTest, UsersCanLogOnAfterTheUserAdministrationIsLeftAnyWay)
{
    shell::PasswordDialog::setFailureDelayMs(0);
    struct Case {
        const char *name;
        std::function<void(shell::PasswordDialog &)> leave;
        bool saved;
    } cases[] = {
        {"Cancel",
         [](shell::PasswordDialog &d) {
             QTest::mouseClick(d.findChild<QPushButton *>("PwdCancel"), Qt::LeftButton);
         },
         false},
        {"Ok with Enter", [](shell::PasswordDialog &d) { QTest::keyClick(&d, Qt::Key_Return); },
         false},
        {"Save, then Ok",
         [](shell::PasswordDialog &d) {
             auto *user = d.findChild<QComboBox *>("UserBox");
             user->setCurrentText("Anna");
             QTest::keyClicks(d.findChild<QLineEdit *>("PasswordEdit"), "Geheim1");
             d.findChild<QComboBox *>("MenuBox")->setCurrentText("MENU.DEF");
             d.findChild<QComboBox *>("ButtonBox")->setCurrentText("BUTTON.DEF");
             auto *prio = d.findChild<QComboBox *>("PrioritySpin");
             prio->setCurrentIndex(prio->findData(10));
             QTest::mouseClick(d.findChild<QPushButton *>("ChangeButton"), Qt::LeftButton);
             QTest::mouseClick(d.findChild<QPushButton *>("PwdOk"), Qt::LeftButton);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(configDir() + "USERS.CFG");
        {
            QumaWin &w = start({"-SUPERVISOR"});
            showStarted(w);
            w.timer2Timer();
            ASSERT_EQ(w.state().userLevel, 10);
            QAction *admin = w.findChild<QAction *>("UserAdminMenu");
            ASSERT_TRUE(admin && admin->isEnabled());
            admin->trigger();
            const QPointer<shell::PasswordDialog> d = openDialog(w);
            ASSERT_FALSE(d.isNull()) << "the user administration did not show within 5 s";
            c.leave(*d);
            // The dialog closes and deletes itself (a pointer kept past this
            // would point at freed memory).
            EXPECT_TRUE(pumpUntil([&] { return d.isNull(); }, 5000))
                << "the user administration still open 5 s after it was left";
            EXPECT_EQ(std::filesystem::exists(configDir() + "USERS.CFG"), c.saved);
            endRun(window);
        }
        QumaWin &w = start();
        showStarted(w);
        w.timer2Timer();
        QAction *registerUser = w.findChild<QAction *>("RegisterName");
        ASSERT_NE(registerUser, nullptr);
        if (!c.saved) {
            // No user file: the default menus, nobody to log on.
            EXPECT_TRUE(builtMenus(w).contains("Acquisition"))
                << builtMenus(w).join(", ").toStdString();
            EXPECT_NE(w.menuDefinitions()->startButton(), nullptr);
            EXPECT_FALSE(registerUser->isEnabled());
            endRun(window);
            continue;
        }
        // The saved user logs on through Register user and gets the menus.
        EXPECT_TRUE(builtMenus(w).isEmpty()) << builtMenus(w).join(", ").toStdString();
        ASSERT_TRUE(registerUser->isEnabled());
        BoxTexts boxes;
        registerUser->trigger();
        const QPointer<shell::PasswordDialog> d = openDialog(w);
        ASSERT_FALSE(d.isNull()) << "the log-on did not show within 5 s; "
                                 << (boxes.texts.empty() ? "" : boxes.texts[0]);
        d->findChild<QComboBox *>("UserBox")->setCurrentText("Anna");
        QTest::keyClicks(d->findChild<QLineEdit *>("PasswordEdit"), "Geheim1");
        QTest::mouseClick(d->findChild<QPushButton *>("PwdOk"), Qt::LeftButton);
        pump(30);
        w.timer2Timer();
        EXPECT_EQ(w.state().currentUser, "Anna");
        EXPECT_EQ(w.state().userLevel, 10);
        EXPECT_TRUE(builtMenus(w).contains("Acquisition"))
            << builtMenus(w).join(", ").toStdString();
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
        endRun(window);
    }
    std::filesystem::remove(configDir() + "USERS.CFG");
}

// A window keeps its length under its own number, and the next start gives
// that length back to the spectrum of the same number: a window that showed
// another spectrum at the end must not hand that spectrum's length to its own.
TEST_F(ShellTest, ASpectrumKeepsItsLengthWhenItsWindowEndedOnAnotherSpectrum)
{
    ASSERT_EQ(SetSpectrumLength(0, 1, 8192), 0);
    SetSpectrumLength(0, 5, 4096);
    ASSERT_EQ(GetSpectrumLength(0, 1), 8192);
    ASSERT_EQ(GetSpectrumLength(0, 5), 4096);
    {
        QumaWin &w = start();
        showStarted(w);
        activate(w, 1);
        SetWindowSpectrumNumber(1, 5);
        display::TSpectrumForm *form = w.spectrumForm(1);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(pumpUntil(
            [&] {
                w.refreshSpectra();
                return form->spectrumNumber() == 5;
            },
            5000))
            << "window 1 did not take spectrum 5";
        endRun(window);
    }
    ASSERT_EQ(GetSpectrumLength(0, 1), 8192);
    QumaWin &w = start();
    showStarted(w);
    EXPECT_EQ(GetSpectrumLength(0, 1), 8192);
    EXPECT_EQ(GetSpectrumLength(0, 5), 4096);
    endRun(window);
}

// The instruments of the port-I/O cards (ISA, VOSPA and the three QUMA cards
// of ports 9 to 11) and the USB spectrometer keep no settings over a restart: the driver starts them at its defaults,
// and the start names those ports on the status line and in the log. The
// Zemx cards keep their values on the card (the process test of the restart
// shows it) and the serial instruments in the instrument: they are not named.
TEST_F(ShellTest, TheStartNamesThePortsWhoseInstrumentsKeepNoSettings)
{
    QumaWin &w = start();
    showStarted(w);
    const std::string told = "Ports 1, 2, 8, 9, 10, 11 keep no settings over a restart: HV, gains, "
                             "mode and LLD/ULD are at their defaults.";
    const auto events = programEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), told), 1)
        << ::testing::PrintToString(events);
    EXPECT_EQ(w.statusText(0).toStdString(), told);
    shot(w, "start_settings_reset");
    endRun(window);
}

// A channel count stops at the top of its range (2^31 - 1) instead of
// wrapping to negative counts. The operator hears of it once per run of the
// port, on the status line and in the log, with the port, the first channel
// at the top and how many are there; the next run is told again.
TEST_F(ShellTest, AChannelAtTheCountTopIsNamedOncePerRun)
{
    QumaWin &w = start();
    showStarted(w);
    constexpr int kPort = 1;
    StartStopAcquisition(kPort, 0, 0);
    ClearSpectrum(kPort, 0);
    SetChannel(kPort, 0, 900, INT32_MAX);
    SetChannel(kPort, 0, 1001, INT32_MAX);
    const std::string told =
        "Port 1: channel 900 at the top count 2147483647 (2 channels); their further counts are lost.";
    const auto toldTimes = [&] {
        const auto events = programEvents();
        return std::count(events.begin(), events.end(), told);
    };
    w.tellCountsAtTop(); // not acquiring: nothing is said
    EXPECT_EQ(toldTimes(), 0);
    StartStopAcquisition(kPort, 0, 1);
    ASSERT_EQ(AcquisitionStatus(kPort, 0), 1);
    // The driver's ticks add events meanwhile: the two channels stay at the top.
    pump(300);
    for (int i = 0; i < 3; ++i)
        w.tellCountsAtTop();
    EXPECT_EQ(toldTimes(), 1);
    EXPECT_EQ(w.statusText(0).toStdString(), told);
    shot(w, "count_top");
    StartStopAcquisition(kPort, 0, 0);
    EXPECT_EQ(GetChannel(kPort, 0, 900), INT32_MAX);
    EXPECT_EQ(GetChannel(kPort, 0, 1001), INT32_MAX);
    w.tellCountsAtTop();
    EXPECT_EQ(toldTimes(), 1);
    StartStopAcquisition(kPort, 0, 1);
    w.tellCountsAtTop();
    EXPECT_EQ(toldTimes(), 2);
    StartStopAcquisition(kPort, 0, 0);
    endRun(window);
}

// Runs of a port whose channels stand at the count top are told once each,
// also where the looks of the 1 s job miss the moment between them: a run
// that ended and the next that began between two looks, and a short run
// that began and ended between them. Looks without a new run say nothing.
TEST_F(ShellTest, ARunAtTheCountTopIsToldAlsoWhereItBeganBetweenTwoLooks)
{
    QumaWin &w = start();
    showStarted(w);
    constexpr int kPort = 2;
    StartStopAcquisition(kPort, 0, 0);
    ClearSpectrum(kPort, 0);
    SetChannel(kPort, 0, 300, INT32_MAX);
    SetChannel(kPort, 0, 420, INT32_MAX);
    const std::string told =
        "Port 2: channel 300 at the top count 2147483647 (2 channels); their further counts are lost.";
    const auto toldTimes = [&] {
        const auto events = programEvents();
        return std::count(events.begin(), events.end(), told);
    };
    const struct {
        const char *name;
        std::function<void()> between; // what happens between two looks
        long told;                     // times told after the look
    } steps[] = {
        {"a run begins", [] { StartStopAcquisition(kPort, 0, 1); }, 1},
        {"the run goes on", [] {}, 1},
        {"it ends and the next begins",
         [] {
             StartStopAcquisition(kPort, 0, 0);
             StartStopAcquisition(kPort, 0, 1);
         },
         2},
        {"that one ends", [] { StartStopAcquisition(kPort, 0, 0); }, 2},
        {"a short run begins and ends",
         [] {
             StartStopAcquisition(kPort, 0, 1);
             StartStopAcquisition(kPort, 0, 0);
         },
         3},
        {"nothing runs", [] {}, 3},
    };
    w.tellCountsAtTop(); // not acquiring: nothing is said
    ASSERT_EQ(toldTimes(), 0);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.between();
        w.tellCountsAtTop();
        EXPECT_EQ(toldTimes(), step.told);
    }
    EXPECT_EQ(w.statusText(0).toStdString(), told);
    EXPECT_EQ(GetChannel(kPort, 0, 300), INT32_MAX);
    endRun(window);
}

// A window whose kept place reaches past the right and bottom edges of the
// windows' area (kept on a larger main window, or where the area put it when
// it first opened) comes back at its size, moved into the area as far as it
// needs: its plot whole and its read-out row on the screen.
TEST_F(ShellTest, RestoredWindowsComeBackWholeInTheirArea)
{
    {
        shell::Settings settings(platform::installationSection());
        for (const auto &[item, value] :
             {std::pair{"X", "62.000"}, {"Y", "58.000"}, {"XW", "50.000"}, {"YW", "55.000"}})
            settings.writeString(shell::windowValue(2, item), value);
        settings.writeString(shell::windowValue(2, "Visible"), "1");
    }
    QumaWin &w = start();
    showStarted(w);
    w.timer3Timer();
    ASSERT_TRUE(pumpUntil([&] { return w.spectrumForm(2) != nullptr; }, 5000))
        << "window 2 was not opened at the start";
    display::TSpectrumForm *form = w.spectrumForm(2);
    for (int i = 0; i < 5; ++i) {
        w.refreshSpectra();
        pump(20);
    }
    const QSize area = w.mdiArea()->size();
    const QRect bounds = w.spectrumWindow(2)->geometry();
    EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(bounds))
        << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x" << bounds.height()
        << " in " << area.width() << "x" << area.height();
    EXPECT_EQ(bounds.width(), area.width() / 2);
    EXPECT_EQ(bounds.height(), static_cast<int>(area.height() * 0.55));
    // The read-out row at the window's foot, to its right-hand buttons, lies
    // inside the area.
    auto *lastButton = form->findChild<QWidget *>("XRBRight");
    ASSERT_NE(lastButton, nullptr);
    ASSERT_TRUE(lastButton->isVisible());
    const QRect shown(lastButton->mapTo(w.mdiArea(), QPoint(0, 0)), lastButton->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(shown));
    shot(w, "restored_window_whole");
}
