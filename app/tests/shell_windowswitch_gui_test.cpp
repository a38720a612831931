// The actual port follows the window the operator brings to the front, by
// its select button or its digit key, while the windows are maximised: a
// 3-D view is selected like a 2-D window, and a network window that is not
// connected becomes the actual one too. After every switch the commands of
// the port (start, stop, clear, presets, hardware setup) reach the window's
// own port, or are refused with a message that names it; the same holds
// after a restart of the main window.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/instrument/presetservice.h"
#include "app/instrument/setup.h"
#include "app/shell/menudef.h"
#include "include/Qumaint32.h"
#include "ui/colorbutton.h"

#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>

#include <functional>

using namespace shelltest;
using shell::QumaWin;

namespace {

// The network port of the default installation that no instrument serves
// in a test: its window shows the port's spectrum, nothing acquires there.
constexpr int kNetworkWindow = 12;
// A window shown as its 3-D view.
constexpr int k3dWindow = 5;

QAction *menuEntry(QumaWin &w, const std::string &keyword)
{
    for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
        if (auto *a = qobject_cast<QAction *>(e))
            return a;
    return nullptr;
}

// Closes the preset dialog and the hardware setup; the main window becomes
// the active window again, as the window system makes it.
void closeToolForms(QumaWin &w)
{
    if (instrument::TSetup *s = instrument::setupForm())
        s->close();
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *p = dynamic_cast<instrument::TPresetService *>(top))
            p->close();
    pump(20);
    QApplication::setActiveWindow(&w);
    pump(10);
}

// Runs the port commands from the menus with window n in front and checks
// that each reaches port n, or that a port without an instrument refuses it
// with a message naming the port and changes nothing.
void commandsReachTheWindowsPort(QumaWin &w, int n)
{
    const bool instrument = CheckPortAvailable(n);
    const std::string refusal = "Port " + std::to_string(n) + " has no instrument";
    for (const char *keyword : {"START", "STOP", "SERVICE", "SETUP"}) {
        SCOPED_TRACE(keyword);
        QAction *entry = menuEntry(w, keyword);
        ASSERT_NE(entry, nullptr);
        const size_t logged = programEvents().size();
        BoxTexts boxes;
        if (!instrument)
            boxes.picture = "refusal_port" + std::to_string(n) + "_" + keyword + "_";
        entry->trigger();
        pump(30);
        if (!instrument) {
            EXPECT_TRUE(boxes.has(refusal)) << (boxes.texts.empty() ? "" : boxes.texts[0]);
            // Only the refusal is logged; no other port was started or stopped.
            const auto events = programEvents();
            ASSERT_EQ(events.size(), logged + 1);
            EXPECT_EQ(events.back(), std::string(keyword) + " refused: port " + std::to_string(n) +
                                         " has no instrument");
            EXPECT_EQ(instrument::setupForm() ? instrument::setupForm()->isVisible() : false,
                      false);
            continue;
        }
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
        const std::string k = keyword;
        if (k == "START" || k == "STOP") {
            EXPECT_EQ(programEvents().back(), k + " " + std::to_string(n));
        }
        if (k == "SERVICE") {
            instrument::TPresetService *p = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *f = dynamic_cast<instrument::TPresetService *>(top); f && f->isVisible())
                    p = f;
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->port(), n);
        }
        if (k == "SETUP") {
            ASSERT_NE(instrument::setupForm(), nullptr);
            EXPECT_EQ(instrument::setupForm()->setupPort(), n);
        }
        closeToolForms(w);
    }
    // CLR clears the window's own spectrum, instrument or not.
    BoxButton ok(1);
    menuEntry(w, "CLEAR")->trigger();
    pump(30);
    EXPECT_EQ(programEvents().back(), "CLEARSPEC " + std::to_string(n));
    StartStopAcquisition(n, 0, 0);
    QApplication::setActiveWindow(&w);
    pump(10);
}

struct Way {
    const char *name;
    std::function<void(QumaWin &, int)> select;
};

const Way kWays[] = {
    {"select button",
     [](QumaWin &w, int n) { QTest::mouseClick(w.specButton(n), Qt::LeftButton); }},
    {"digit key",
     [](QumaWin &w, int n) {
         // Digits 1..8 act on the first row of the block 1..16, Shift on the second.
         QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
         QTest::keyClick(focus, static_cast<Qt::Key>(Qt::Key_0 + (n - 1) % 8 + 1),
                         n > 8 ? Qt::ShiftModifier : Qt::NoModifier);
     }},
};

// Brings each window of the order to the front in turn, each way, and checks
// the front window, the actual window and port and the port's commands.
void switchAndCommand(QumaWin &w, const std::vector<int> &order, bool commands)
{
    for (const Way &way : kWays) {
        for (int n : order) {
            SCOPED_TRACE(std::string(way.name) + ", window " + std::to_string(n));
            way.select(w, n);
            pump(30);
            ASSERT_EQ(w.mdiArea()->currentSubWindow(), w.spectrumWindow(n));
            EXPECT_TRUE(w.mdiArea()->currentSubWindow()->isMaximized());
            EXPECT_EQ(w.state().actualWindow, n);
            EXPECT_EQ(w.state().actualPort, n);
            EXPECT_EQ(GetActualPort(), n);
            // The jobs of the timers keep the window's port, instrument or not.
            w.timer3Timer();
            w.timer2Timer();
            w.timer1Timer();
            EXPECT_EQ(w.state().actualPort, n);
            if (commands)
                commandsReachTheWindowsPort(w, n);
        }
    }
}

void openWindows(QumaWin &w, const std::vector<int> &windows)
{
    for (int n : windows)
        w.openSpectrumWindow(n);
    pump(50);
    w.mdiArea()->currentSubWindow()->showMaximized();
    pump(30);
}

} // namespace

TEST_F(ShellTest, CommandsReachThePortOfTheWindowInFrontWhileMaximised)
{
    SetNumberOfSubSpectra(0, k3dWindow, 4);
    SetWindowDisplayMode(k3dWindow, 1);
    const std::vector<int> open{1, k3dWindow, 6, 9, kNetworkWindow};
    {
        QumaWin &w = start();
        showStarted(w);
        ASSERT_FALSE(GetTCPConnected(kNetworkWindow, nullptr));
        w.scrollWindowButtons(-1); // the block 1..16
        openWindows(w, open);
        ASSERT_TRUE(GetWindow3dVisible(k3dWindow));
        ASSERT_FALSE(GetWindowVisible(k3dWindow));
        // The 3-D view's button is drawn as an open window's.
        // (A select button or digit of the window in front hides it: each
        // switch goes to another window.)
        ASSERT_EQ(w.state().actualWindow, kNetworkWindow); // the last opened
        switchAndCommand(w, {k3dWindow, kNetworkWindow, 6, k3dWindow, 9, 1, kNetworkWindow}, true);
        // The 3-D view is listed and chosen in the window list as well.
        EXPECT_GE(
            w.windowListBox()->findText(QString::number(k3dWindow) + " - ", Qt::MatchStartsWith),
            0);
        // The window in front draws itself at its maximised size in the
        // main window's refresh rotation.
        for (int i = 0; i < 2 * limits::kWindows; ++i) {
            w.refreshSpectra();
            pump(5);
        }
        shot(w, "windowswitch_network_window_in_front");
        w.mutableState().confirmClose = false;
        w.close();
        window.reset();
        pump(50);
    }
    // After a restart the windows come back; the one in front is the actual
    // one, and switching works as before.
    {
        QumaWin &w = start();
        showStarted(w);
        w.timer3Timer(); // the first pass opens the windows of the last run
        pump(50);
        for (int n : open)
            ASSERT_NE(w.spectrumWindow(n), nullptr) << n;
        w.mdiArea()->currentSubWindow()->showMaximized();
        pump(30);
        const int front = w.state().actualWindow;
        ASSERT_EQ(w.mdiArea()->currentSubWindow(), w.spectrumWindow(front));
        EXPECT_EQ(w.state().actualPort, front);
        std::vector<int> order{k3dWindow, kNetworkWindow, 1, 6};
        if (order.front() == front)
            std::swap(order[0], order[1]);
        switchAndCommand(w, order, true);
        // Only the network window is left open for the next start.
        for (int n : open)
            if (n != kNetworkWindow)
                w.closeSpectrumWindow(n);
        pump(50);
        w.mutableState().confirmClose = false;
        w.close();
        window.reset();
        pump(50);
    }
    // A start with only the network window open: it is the actual window and
    // its port the actual port, through every job of the timers, and a start
    // is refused there rather than starting another port.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        QumaWin &w = start();
        showStarted(w);
        w.timer3Timer();
        pump(50);
        ASSERT_NE(w.spectrumWindow(kNetworkWindow), nullptr);
        for (int i = 0; i < 3; ++i) {
            w.timer1Timer();
            w.timer2Timer();
            w.timer3Timer();
        }
        EXPECT_EQ(w.state().actualWindow, kNetworkWindow);
        EXPECT_EQ(w.state().actualPort, kNetworkWindow);
        BoxTexts boxes;
        menuEntry(w, "START")->trigger();
        pump(30);
        EXPECT_TRUE(boxes.has("Port 12 has no instrument"));
        for (int p = 1; p <= GetNumberOfLocalPorts(); ++p)
            EXPECT_NE(AcquisitionStatus(p, 0), 1) << p;
        w.mutableState().confirmClose = false;
        w.close();
        window.reset();
        pump(50);
    }
}

// Window > Close all closes the windows one after the other, and each close
// brings another to the front on the way. The port of the window in front
// before stays the actual one: the status bar names it, and every command
// (start, stop, presets, setup, clear, length) acts on that port, or refuses
// there, through every job of the timers. (It used to jump to the port of a
// window brought to the front on the way, while clear acted on another.)
TEST_F(ShellTest, AfterCloseAllEveryCommandActsOnThePortTheStatusBarNames)
{
    const std::vector<int> open{1, 6, 9, 11, kNetworkWindow};
    for (int front : {6, 1, kNetworkWindow}) {
        SCOPED_TRACE("window in front " + std::to_string(front));
        QumaWin &w = start();
        showStarted(w);
        for (int n : open)
            w.openSpectrumWindow(n);
        pump(50);
        activate(w, front);
        ASSERT_EQ(w.state().actualPort, front);
        menuEntry(w, "CLOSEALLWINDOWS")->trigger();
        pump(50);
        for (int n : open)
            ASSERT_EQ(w.spectrumWindow(n), nullptr) << n;
        for (int i = 0; i < 3; ++i) {
            w.timer1Timer();
            w.timer2Timer();
            w.timer3Timer();
            pump(10);
        }
        EXPECT_EQ(w.state().actualPort, front);
        EXPECT_EQ(w.state().actualSpectrum, front);
        EXPECT_EQ(w.state().actualWindow, front);
        EXPECT_EQ(GetActualPort(), front);
        auto *label = w.findChild<QLabel *>("PortNumber");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::number(front));
        commandsReachTheWindowsPort(w, front);
        // The length dialog names the same spectrum.
        menuEntry(w, "LENGTH")->trigger();
        pump(30);
        QDialog *length = w.findChild<QDialog *>("SetSpecLength");
        ASSERT_NE(length, nullptr) << "the length dialog did not open";
        bool named = false;
        for (QGroupBox *g : length->findChildren<QGroupBox *>())
            named |= g->title().trimmed() == "Spectrum " + QString::number(front);
        EXPECT_TRUE(named);
        length->reject();
        pump(20);
        w.mutableState().confirmClose = false;
        w.close();
        window.reset();
        pump(50);
    }
}
