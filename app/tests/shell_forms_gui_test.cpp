// The main window's port arrows and the service windows: the serial
// terminal against the simulated handheld instrument and the driver
// register test form, on the real core and driver.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/shell/menudef.h"
#include "app/instrument/alarmmonitor.h"
#include "app/instrument/setup.h"
#include "app/shell/settings.h"
#include "app/shell/subspectrum.h"
#include "app/shell/swimonitor.h"
#include "app/shell/terminal.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "ui/colorbutton.h"

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <functional>
#include <optional>

using namespace shelltest;
using shell::QumaWin;

namespace {

std::string formPicture(const std::string &name)
{
    return quma::test::instance().moduleDir + "/" + name + ".png";
}

// Presses OK on every message box that opens while it lives and keeps the
// boxes' texts.
class FormBoxAnswerer {
public:
    FormBoxAnswerer()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            texts.push_back(box->text().toStdString());
            box->findChild<QPushButton *>("Button1")->click();
        });
        timer.start();
    }
    std::vector<std::string> texts;

private:
    QTimer timer;
};

// The port that window n's spectrum acquires on, when it has a device.
int portOfWindow(int n)
{
    const int s = GetWindowSpectrumNumber(n);
    return CheckPortAvailable(s) ? s : 0;
}

QAction *menuEntry(QumaWin &w, const std::string &keyword)
{
    for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
        if (auto *a = qobject_cast<QAction *>(e))
            return a;
    return nullptr;
}

} // namespace

TEST_F(ShellTest, PortArrowsSkipPortsWithoutDeviceAndWrap)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    std::vector<int> available;
    for (int p = 1; p <= 64; ++p)
        if (CheckPortAvailable(p))
            available.push_back(p);
    ASSERT_GE(available.size(), 3u);
    auto *decr = w.findChild<QAbstractButton *>("PortDecr");
    auto *incr = w.findChild<QAbstractButton *>("PortIncr");
    ASSERT_EQ(w.state().actualPort, 1);
    // From port 1 down wraps to the last port with a device, and back up to 1.
    decr->click();
    EXPECT_EQ(w.state().actualPort, available.back());
    EXPECT_EQ(GetActualPort(), available.back());
    incr->click();
    EXPECT_EQ(w.state().actualPort, available.front());
    // Choosing a port whose window is open makes that window the actual one.
    w.openSpectrumWindow(available[2]);
    w.openSpectrumWindow(available[0]);
    w.mdiArea()->setActiveSubWindow(w.spectrumWindow(available[0]));
    pump(20);
    incr->click();
    EXPECT_EQ(w.state().actualPort, available[1]);
    EXPECT_EQ(w.mdiArea()->activeSubWindow(), w.spectrumWindow(available[0])); // no window 2: stays
    incr->click();
    EXPECT_EQ(w.state().actualPort, available[2]);
    EXPECT_EQ(w.state().actualWindow, available[2]);
    EXPECT_EQ(w.mdiArea()->activeSubWindow(), w.spectrumWindow(available[2]));
}

TEST_F(ShellTest, StartOnPortThreeEnablesOnlyStopAndFollowsThePort)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    w.findChild<QAbstractButton *>("PortIncr")->click();
    w.findChild<QAbstractButton *>("PortIncr")->click();
    ASSERT_EQ(w.state().actualPort, 3);
    shell::MenuDefinitions *d = w.menuDefinitions();
    menuEntry(w, "START")->trigger();
    EXPECT_EQ(programEvents().back(), "START 3");
    EXPECT_TRUE(w.state().portAcquiring[3]);
    EXPECT_FALSE(d->startButton()->isEnabled());
    EXPECT_TRUE(d->stopButton()->isEnabled());
    // Another port that is not acquiring: start enabled again; back on 3: stop.
    w.findChild<QAbstractButton *>("PortDecr")->click();
    EXPECT_TRUE(d->startButton()->isEnabled());
    EXPECT_FALSE(d->stopButton()->isEnabled());
    w.findChild<QAbstractButton *>("PortIncr")->click();
    EXPECT_FALSE(d->startButton()->isEnabled());
    EXPECT_TRUE(d->stopButton()->isEnabled());
    menuEntry(w, "STOP")->trigger();
    EXPECT_FALSE(w.state().portAcquiring[3]);
}

TEST_F(ShellTest, TerminalTalksToTheSimulatedInstrument)
{
    if (CoreState::taken())
        GTEST_SKIP() << "the core read QUMAINIT.TXT in an earlier test of this process";
    // The handheld instrument of port 3 on COM2 at 9600 baud.
    {
        std::ifstream in(configDir() + "QUMAINIT.TXT", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string shipped = "P=3,N,3,1152";
        const size_t at = text.find(shipped);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, shipped.size(), "P=3,N,2,96");
        std::ofstream(configDir() + "QUMAINIT.TXT", std::ios::binary) << text;
    }
    QumaWin &w = start();
    w.show();
    pump(50);
    w.findChild<QAbstractButton *>("PortIncr")->click();
    w.findChild<QAbstractButton *>("PortIncr")->click();
    ASSERT_EQ(w.state().actualPort, 3);
    ASSERT_EQ(GetCardType(3, 0), 'N');
    menuEntry(w, "TERMINAL")->trigger();
    auto *term = dynamic_cast<shell::TTermForm *>(w.terminalWindow());
    ASSERT_NE(term, nullptr);
    EXPECT_TRUE(w.state().terminalOpen);
    EXPECT_EQ(term->windowTitle().toStdString(), "Terminal");
    EXPECT_EQ(term->frameCaption().toStdString(), " Velkrin  Port: 3 COM2:9600 ");
    // What is typed goes to the instrument; its answer comes back on a line.
    auto *memo = term->findChild<QPlainTextEdit *>("Memo");
    ASSERT_NE(memo, nullptr);
    QTest::keyClicks(memo, "?st");
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_TRUE(pumpUntil([&] { return term->text().contains("?st"); }, 10000))
        << term->text().toStdString();
    EXPECT_FALSE(term->text().contains('\r'));
    term->grab().save(QString::fromStdString(formPicture("shell_terminal")));
    // Shrunk below its least size the window springs back.
    term->resize(200, 100);
    pump(20);
    EXPECT_GE(term->width(), 350);
    EXPECT_GE(term->height(), 280);
    term->resize(420, 330);
    pump(20);
    const QRect frame = term->findChild<QGroupBox *>("TerminalGroupBox")->geometry();
    EXPECT_EQ(frame, QRect(10, 48, 420 - 30, 330 - 93));
    // Closing keeps its place and size and hands the channel back.
    term->findChild<QToolButton *>("TermExitButton")->click();
    pump(20);
    EXPECT_EQ(w.terminalWindow(), nullptr);
    EXPECT_FALSE(w.state().terminalOpen);
    shell::Settings s(platform::installationSection());
    EXPECT_EQ(s.readInteger("TerminalXW", 0), 420);
    EXPECT_EQ(s.readInteger("TerminalYW", 0), 330);

    // Escape, never sent to the instrument, closes the terminal as Exit does.
    menuEntry(w, "TERMINAL")->trigger();
    term = dynamic_cast<shell::TTermForm *>(w.terminalWindow());
    ASSERT_NE(term, nullptr);
    QTest::keyClick(term->findChild<QPlainTextEdit *>("Memo"), Qt::Key_Escape);
    pump(20);
    EXPECT_EQ(w.terminalWindow(), nullptr);
    EXPECT_FALSE(w.state().terminalOpen);
}

TEST_F(ShellTest, TerminalSendsAFileLineByLine)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    shell::TTermForm term(w.state().installationSection);
    std::vector<int> waits;
    term.waitMs = [&](int ms) { waits.push_back(ms); };
    const std::string file = quma::test::instance().root + "/lines.txt";
    std::ofstream(file, std::ios::binary) << "a\r\nbb\r\nccc\r\n";
    term.sendFile(QString::fromStdString(file));
    EXPECT_EQ(waits, (std::vector<int>{1000, 1000})); // three lines: a second between lines
    waits.clear();
    term.sendFile(QString::fromStdString(file + ".missing"));
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(shell::TTermForm::filterAmpersand("&Print && go").toStdString(), "Print  go");
}

TEST(SwiRegisters, EveryValueIsRangeChecked)
{
    using shell::SwiParse;
    struct Case {
        std::map<int, const char *> texts;
        int bad;
        int64_t ax;
        uint8_t flags;
    } cases[] = {
        {{}, -1, 0, 65}, // empty edits: 0, FLAGS 65
        {{{shell::AH, "2"}, {shell::AL, "7"}, {shell::FLAGS, "0"}}, -1, 2 * 256 + 7, 0},
        {{{shell::AH, "256"}}, shell::AH, 0, 65},
        {{{shell::AL, "-1"}}, shell::AL, 0, 65},
        {{{shell::FLAGS, "300"}}, shell::FLAGS, 0, 65},
        {{{shell::BX, "12x"}}, shell::BX, 0, 65},
        {{{shell::DX, "99999999999999999999"}}, shell::DX, 0, 65},
        {{{shell::DX, "-9223372036854775808"}}, -1, 0, 65},
    };
    for (const Case &c : cases) {
        std::array<QString, shell::kSwiRegisters> texts;
        for (const auto &[r, t] : c.texts)
            texts[r] = t;
        const SwiParse p = shell::parseSwiRegisters(texts);
        EXPECT_EQ(p.badRegister, c.bad);
        if (c.bad < 0) {
            EXPECT_EQ(p.block.ax, c.ax);
            EXPECT_EQ(p.block.flags, c.flags);
        }
    }
}

// Calls that would make the driver use a typed number as an address are
// refused before the driver sees them: any ES (the driver's Data) and
// function 60 sub 0 (AL 60, AH 0). Other sub-functions of 60 pass.
TEST(SwiRegisters, AddressTakingCallsAreRefused)
{
    struct Case {
        int64_t ax, es;
        int blamed;
    } cases[] = {
        {60, 0, shell::AL}, {60 + 256, 0, -1}, {0, 1, shell::ES}, {0, -1, shell::ES},
        {60, 5, shell::ES}, {0, 0, -1},        {60 * 256, 0, -1}, // AH 60, AL 0: function 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ax) + " " + std::to_string(c.es));
        shell::SwiRegisterBlock b;
        b.ax = c.ax;
        b.es = c.es;
        EXPECT_EQ(shell::swiAddressRegister(b), c.blamed);
    }
}

TEST_F(ShellTest, RegisterFormRefusesATextAddressInBx)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    w.mutableState().userLevel = 10;
    w.openSwiMonitor();
    auto *form = dynamic_cast<shell::TSwi32Form *>(w.swiMonitorWindow());
    ASSERT_NE(form, nullptr);
    struct Case {
        std::map<int, const char *> texts;
        const char *logged;
    } cases[] = {
        {{{shell::AL, "60"}, {shell::BX, "4096"}},
         "SWI refused: AL would make the driver read or write memory by address"},
        {{{shell::ES, "16"}, {shell::CX, "4096"}},
         "SWI refused: ES would make the driver read or write memory by address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        for (int r = 0; r < shell::kSwiRegisters; ++r)
            form->edit(r)->setText("");
        form->edit(shell::DI)->setText("1");
        form->edit(shell::SI)->setText("1");
        for (const auto &[r, t] : c.texts)
            form->edit(r)->setText(t);
        FormBoxAnswerer answer;
        QTest::mouseClick(form->findChild<QPushButton *>("SWIPush"), Qt::LeftButton);
        EXPECT_EQ(answer.texts.size(), 1u);
        EXPECT_EQ(programEvents().back(), c.logged);
        // Nothing was called: the registers stay as typed.
        EXPECT_EQ(form->edit(shell::BX)->text().toStdString(),
                  c.texts.count(shell::BX) ? c.texts.at(shell::BX) : "");
    }
}

TEST_F(ShellTest, RegisterFormNeedsLevelTenAndLogsEveryCall)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    {
        FormBoxAnswerer answer;
        w.mutableState().userLevel = 5;
        w.openSwiMonitor();
        EXPECT_EQ(w.swiMonitorWindow(), nullptr);
        ASSERT_EQ(answer.texts.size(), 1u);
        // The refusal names the command, the level it needs and the user's.
        EXPECT_EQ(answer.texts[0],
                  "SWI Monitor needs user level 10; the user logged on has level 5.");
    }
    w.mutableState().userLevel = 10;
    w.openSwiMonitor();
    auto *form = dynamic_cast<shell::TSwi32Form *>(w.swiMonitorWindow());
    ASSERT_NE(form, nullptr);
    // Function 0 on port 1: the driver's version in BX, CX and DX.
    form->edit(shell::DI)->setText("1");
    form->edit(shell::SI)->setText("1");
    QTest::mouseClick(form->findChild<QPushButton *>("SWIPush"), Qt::LeftButton);
    EXPECT_EQ(form->edit(shell::BX)->text().toStdString(), "3");
    EXPECT_EQ(form->edit(shell::CX)->text().toStdString(), "30");
    EXPECT_EQ(form->edit(shell::DX)->text().toStdString(), "1");
    EXPECT_EQ(form->edit(shell::AH)->text().toStdString(), "0");
    const auto events = programEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].rfind("SWI AX=0 BX=0 CX=0 DX=0 BP=0 DI=1 SI=1", 0), 0u);
    EXPECT_EQ(events.back().rfind("SWI done AX=0 BX=3 CX=30 DX=1", 0), 0u);
    form->grab().save(QString::fromStdString(formPicture("shell_register_form")));
    // A value out of range is refused: no call, the operator is told.
    FormBoxAnswerer answer;
    form->edit(shell::AL)->setText("999");
    form->edit(shell::BX)->setText("5");
    QTest::mouseClick(form->findChild<QPushButton *>("SWIPush"), Qt::LeftButton);
    EXPECT_EQ(answer.texts.size(), 1u);
    EXPECT_EQ(form->edit(shell::BX)->text().toStdString(), "5");
    EXPECT_EQ(programEvents().back(), "SWI refused: AL out of range");
}

TEST_F(ShellTest, TimeAndDeadTimeButtonsToggleTheirDisplay)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    auto *live = w.findChild<QToolButton *>("Live3D1");
    auto *dead = w.findChild<QToolButton *>("Dead3D1");
    ASSERT_TRUE(live && dead);
    const char *liveTexts[] = {"Live [s]", "Real [s]", "Live [s]"};
    for (const char *t : liveTexts) {
        QTest::mouseClick(live, Qt::LeftButton);
        EXPECT_EQ(live->text().toStdString(), t);
    }
    EXPECT_TRUE(w.state().showLiveTime);
    const std::pair<int, const char *> deadModes[] = {{1, "Dead [%]"}, {2, "FC"}, {0, "Dead [s]"}};
    for (const auto &[mode, t] : deadModes) {
        QTest::mouseClick(dead, Qt::LeftButton);
        EXPECT_EQ(w.state().deadTimeMode, mode);
        EXPECT_EQ(dead->text().toStdString(), t);
    }
}

// The actual window and port follow the spectrum window the operator sees,
// however it came to the front: its select button, a digit key, the window
// list, with the windows maximised or side by side. Commands on "the actual
// port" then act on that window's port.
TEST_F(ShellTest, ActualPortFollowsTheWindowBroughtToTheFront)
{
    QumaWin &w = start();
    w.resize(1000, 700);
    w.show();
    QApplication::setActiveWindow(&w);
    pump(50);
    w.scrollWindowButtons(-1); // the block 1..16
    ASSERT_EQ(w.specButtonsFirst(), 1);
    const std::vector<int> open{1, 2, 3, 5, 8, 9};
    for (int n : open)
        w.openSpectrumWindow(n);
    pump(50);

    struct Way {
        const char *name;
        std::function<void(int)> select;
    };
    const Way ways[] = {
        {"select button",
         [&](int n) { QTest::mouseClick(w.specButton(n), Qt::LeftButton); }},
        {"digit key",
         [&](int n) {
             // Digits 1..8 act on the first row of the block, Shift on the second.
             QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
             QTest::keyClick(focus, static_cast<Qt::Key>(Qt::Key_0 + (n - 1) % 8 + 1),
                             n > 8 ? Qt::ShiftModifier : Qt::NoModifier);
         }},
        {"window list",
         [&](int n) {
             QComboBox *list = w.windowListBox();
             const int i = list->findText(QString::number(n) + " - ", Qt::MatchStartsWith);
             ASSERT_GE(i, 0);
             list->setCurrentIndex(i);
             emit list->activated(i);
         }},
    };
    const std::vector<int> order{2, 3, 5, 9, 8, 1};
    for (const bool maximised : {true, false}) {
        if (maximised)
            w.mdiArea()->currentSubWindow()->showMaximized();
        else
            w.mdiArea()->tileSubWindows();
        pump(30);
        for (const Way &way : ways) {
            for (int n : order) {
                SCOPED_TRACE(std::string(way.name) + (maximised ? ", maximised" : ", tiled") +
                             ", window " + std::to_string(n));
                way.select(n);
                pump(30);
                ASSERT_EQ(w.mdiArea()->currentSubWindow(), w.spectrumWindow(n));
                EXPECT_EQ(w.state().actualWindow, n);
                EXPECT_EQ(GetActualWindow(), n);
                if (const int port = portOfWindow(n)) {
                    EXPECT_EQ(w.state().actualPort, port);
                    EXPECT_EQ(GetActualPort(), port);
                }
            }
        }
    }

    // START and STOP of the bar act on the port of the window in front.
    shell::MenuDefinitions *d = w.menuDefinitions();
    for (int n : {8, 1, 3}) {
        SCOPED_TRACE(n);
        const int port = portOfWindow(n);
        if (!port)
            continue;
        QTest::mouseClick(w.specButton(n), Qt::LeftButton);
        pump(30);
        QTest::mouseClick(d->startButton(), Qt::LeftButton);
        EXPECT_EQ(programEvents().back(), "START " + std::to_string(port));
        QTest::mouseClick(d->stopButton(), Qt::LeftButton);
        EXPECT_EQ(programEvents().back(), "STOP " + std::to_string(port));
    }
}

// A request for window 0 (the procedure command "ShowWindow 0") opens the
// information window, as a request for a spectrum window opens that one;
// "HideWindow 0" closes it again.
TEST_F(ShellTest, WindowRequestsOpenAndCloseTheInformationWindow)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    ASSERT_FALSE(GetWindowVisible(0));
    SetWindowRequest(0, 1);
    w.timer1Timer();
    ASSERT_TRUE(pumpUntil([&] { return GetWindowVisible(0); }, 5000));
    EXPECT_NE(w.spectrumWindow(0), nullptr);
    shot(w, "information_window");
    SetWindowRequest(0, -1);
    w.timer1Timer();
    EXPECT_TRUE(pumpUntil([&] { return !GetWindowVisible(0); }, 5000));
}

// A window system that places a new window by its client area (the frame is
// not known before the first show) puts the frame a title bar above the kept
// place. Each window that keeps its place is opened and closed three times
// under such a window system: the frame stands at the kept place every time
// and the kept place does not move; from a kept place at the screen's top the
// title bar stays on the screen.
TEST_F(ShellTest, KeptPlacesHoldThroughReopensWhenTheClientIsPlacedFirst)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    SetNumberOfSubSpectra(0, w.state().actualSpectrum, 4);
    struct Case {
        const char *name;    // settings "<name>X", "<name>Y"
        const char *keyword; // the menu entry that opens it
        std::function<QWidget *()> window;
    } cases[] = {
        {"Hardset", "SETUP", [] { return static_cast<QWidget *>(instrument::setupForm()); }},
        {"Terminal", "TERMINAL", [&w] { return w.terminalWindow(); }},
        {"SelSubSpec", "SELECTSUBSPECTRUM",
         [] {
             for (QWidget *t : QApplication::topLevelWidgets())
                 if (auto *d = qobject_cast<shell::SubSpectrumDialog *>(t); d && d->isVisible())
                     return static_cast<QWidget *>(d);
             return static_cast<QWidget *>(nullptr);
         }},
    };
    const QRect screen = w.screen()->availableGeometry();
    for (const Case &c : cases) {
        for (const int keptY : {160, screen.top()}) {
            SCOPED_TRACE(std::string(c.name) + " at y " + std::to_string(keptY));
            const QPoint kept(140, keptY);
            {
                shell::Settings settings(platform::installationSection());
                settings.writeInteger(std::string(c.name) + "X", kept.x());
                settings.writeInteger(std::string(c.name) + "Y", kept.y());
            }
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(round);
                menuEntry(w, c.keyword)->trigger();
                QWidget *window = c.window();
                ASSERT_NE(window, nullptr);
                // The window system places the client where the frame was asked.
                window->setGeometry(QRect(window->pos(), window->size()));
                pump(60);
                EXPECT_EQ(window->frameGeometry().topLeft(), kept);
                EXPECT_GE(window->frameGeometry().top(), screen.top());
                window->close();
                pump(20);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                const shell::Settings settings(platform::installationSection());
                EXPECT_EQ(settings.readInteger(std::string(c.name) + "X", -1), kept.x());
                EXPECT_EQ(settings.readInteger(std::string(c.name) + "Y", -1), kept.y());
            }
        }
    }
}

// The sub-spectrum selection opens with its title bar on the screen, also
// from a kept place above the screen's top or below its bottom (kept on a
// larger screen, or written by hand), as from none; a place moved onto the
// screen holds the whole dialog, also where the dialog turns out taller at
// its show than its size before it.
TEST_F(ShellTest, SubSpectrumSelectionOpensWithItsTitleBarOnTheScreen)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    SetNumberOfSubSpectra(0, w.state().actualSpectrum, 4);
    const QRect screen = w.screen()->availableGeometry();
    const auto dialog = [] {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<shell::SubSpectrumDialog *>(t); d && d->isVisible())
                return static_cast<QWidget *>(d);
        return static_cast<QWidget *>(nullptr);
    };
    const std::optional<QPoint> kept[] = {std::nullopt, QPoint(140, screen.top() - 300),
                                          QPoint(140, screen.top() - 5),
                                          QPoint(140, screen.bottom() + 50)};
    for (const std::optional<QPoint> &place : kept) {
        SCOPED_TRACE(place ? std::to_string(place->y()) : std::string("none"));
        {
            shell::Settings settings(platform::installationSection());
            if (place) {
                settings.writeInteger("SelSubSpecX", place->x());
                settings.writeInteger("SelSubSpecY", place->y());
            }
        }
        menuEntry(w, "SELECTSUBSPECTRUM")->trigger();
        QWidget *d = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (d = dialog()) != nullptr; }, 5000))
            << "the sub-spectrum selection did not open";
        pump(60);
        const QRect frame = d->frameGeometry();
        EXPECT_GE(frame.top(), screen.top());
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        shot(*d, "subspectrum_place");
        d->close();
        pump(20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The alarm monitor stays on top of the other windows: opened for the first
// time (no kept place) it keeps clear of the main window's menu bar; a kept
// place is kept.
TEST_F(ShellTest, AlarmMonitorFirstOpensClearOfTheMenuBar)
{
    QumaWin &w = start();
    ASSERT_EQ(shell::Settings(platform::installationSection()).readInteger("AlarmMonitorX", -99999),
              -99999)
        << "a fresh installation keeps no place";
    w.move(0, 0);
    w.show();
    pump(50);
    menuEntry(w, "ALARMMONITOR")->trigger();
    QWidget *monitor = w.alarmMonitorForm();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return monitor->isVisible(); }, 2000));
    pump(60);
    const QRect bar(w.menuBar()->mapToGlobal(QPoint(0, 0)), w.menuBar()->size());
    EXPECT_FALSE(monitor->frameGeometry().intersects(bar))
        << monitor->frameGeometry().x() << "," << monitor->frameGeometry().y();
    EXPECT_TRUE(w.screen()->availableGeometry().contains(monitor->frameGeometry()));
    shot(*monitor, "alarm_monitor_first_place");
}
