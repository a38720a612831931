// The keyboard focus where the operator works: every window that a menu
// command or a button of the main window opens is the active window with
// its focus widget inside it, and Escape, sent to the active window as the
// window system sends keys, closes it; a question gives the focus back to
// the window that asked.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/instrument/setup.h"
#include "app/shell/menudef.h"
#include "include/Qumaint32.h"
#include "ui/windowfocus.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace shelltest;
using shell::QumaWin;

namespace {

// How long a window that came up may take to become the active one: the
// window system hands the activation over a moment after the window shows,
// and on a loaded machine that moment is long. A window that is active
// sooner is taken at once.
constexpr int kActivationMs = 5000;

// A window that came up, as the operator found it.
struct Seen {
    std::string what;     // the command, and the window's class and title
    bool active = false;  // the active window
    bool focused = false; // its focus widget inside it
    bool closed = false;  // Escape to the active window closed it
};

std::string describe(QWidget *w)
{
    QWidget *f = QApplication::focusWidget();
    return std::string(w->metaObject()->className()) + " \"" + w->windowTitle().toStdString() +
           "\" (focus: " + (f ? f->metaObject()->className() : "none") + ")";
}

// A picture of a window that came up, named by what opened it.
void picture(QWidget *w, const std::string &what)
{
    std::string name = "focus";
    for (char c : what)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    shot(*w, name.c_str());
}

bool focusInside(QWidget *w)
{
    QWidget *f = QApplication::focusWidget();
    return f && (f == w || w->isAncestorOf(f));
}

// Escape as the window system sends it: to the active window.
void escapeToActiveWindow()
{
    QWidget *active = QApplication::activeWindow();
    if (active && active->windowHandle())
        QTest::keyClick(active->windowHandle(), Qt::Key_Escape);
}

// Checks each modal window that comes up while it lives (message boxes,
// file and value dialogs) and closes it with Escape; one that Escape does
// not close is closed here, so that the command returns.
class ModalWatch {
public:
    explicit ModalWatch(std::string command) : command(std::move(command))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
    }
    std::vector<Seen> seen;

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->property("focusChecked").toBool())
            return;
        // The window system activates a window a moment after it shows it.
        if (modal != waitedFor) {
            waitedFor = modal;
            shownAt.start();
        }
        if (QApplication::activeWindow() != modal && shownAt.elapsed() < kActivationMs)
            return;
        modal->setProperty("focusChecked", true);
        Seen s{command + ": " + describe(modal), QApplication::activeWindow() == modal,
               focusInside(modal)};
        picture(modal, command);
        const QPointer<QWidget> still(modal);
        escapeToActiveWindow();
        QCoreApplication::processEvents();
        s.closed = !still || !still->isVisible();
        if (!s.closed) {
            if (auto *d = qobject_cast<QDialog *>(still.data()))
                d->reject();
            else
                still->close();
        }
        seen.push_back(s);
    }
    std::string command;
    QTimer timer;
    QPointer<QWidget> waitedFor;
    QElapsedTimer shownAt;
};

std::set<QWidget *> shownWindows()
{
    std::set<QWidget *> out;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->isVisible() && !qobject_cast<QMenu *>(t) && t->windowType() != Qt::ToolTip &&
            t->windowType() != Qt::Popup)
            out.insert(t);
    return out;
}

// Every command entry of the menu bar, with its menu path.
void collect(QMenu *menu, const std::string &path,
             std::vector<std::pair<std::string, QAction *>> &out)
{
    for (QAction *a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        const std::string here = path + " > " + a->text().remove('&').toStdString();
        if (a->menu())
            collect(a->menu(), here, out);
        else
            out.emplace_back(here, a);
    }
}

// Runs a command and checks every window it opens; the windows are closed
// again with Escape. Returns what came up.
std::vector<Seen> runAndCheck(QumaWin &w, const std::string &what, const std::function<void()> &run)
{
    const std::set<QWidget *> before = shownWindows();
    std::vector<Seen> seen;
    {
        ModalWatch modals(what);
        run();
        pump(40);
        seen = modals.seen;
    }
    for (QWidget *t : shownWindows()) {
        if (before.count(t) || t == &w)
            continue;
        pumpUntil([&] { return QApplication::activeWindow() == t; }, kActivationMs);
        Seen s{what + ": " + describe(t), QApplication::activeWindow() == t, focusInside(t)};
        picture(t, what);
        const QPointer<QWidget> still(t);
        escapeToActiveWindow();
        pump(20);
        s.closed = !still || !still->isVisible();
        if (!s.closed)
            still->close();
        pump(10);
        seen.push_back(s);
    }
    return seen;
}

} // namespace

// Every entry of every menu of the default installation, on window 1 with
// counts: each window it opens (tool windows, dialogs, questions and
// messages) is active with the focus inside, and Escape closes it. Entries
// that start other programs, run procedures, start acquisitions, end the
// program or only switch a bar are left out.
TEST_F(ShellTest, EveryWindowAMenuCommandOpensHasTheFocusAndClosesWithEscape)
{
    QumaWin &w = startOnWindow(1);
    SetChannel(0, 1, 100, 50);
    w.raise();
    w.activateWindow();
    pump(20);
    std::vector<std::pair<std::string, QAction *>> entries;
    for (QAction *top : w.menuBar()->actions())
        if (top->menu() && top->menu()->objectName() != "ViewMenu")
            collect(top->menu(), top->text().remove('&').toStdString(), entries);
    const std::set<std::string> leftOut = {"ExitM",
                                           "STARTM",
                                           "STARTALLM",
                                           "EDITBATCHM",
                                           "DECONVM",
                                           "CLOSEALLWINDOWSM",
                                           "SIMULATESPECTRUMACQUISITIONM",
                                           "PRINTSPECTRUMM",
                                           "PRINTMULTSPECTRUMM",
                                           "PRINTERSETUPM"};
    int windows = 0;
    std::set<std::string> opened; // the entries that opened a window
    for (const auto &[path, action] : entries) {
        const std::string name = action->objectName().toStdString();
        if (leftOut.count(name) || !action->isEnabled() || path.rfind("Procedures", 0) == 0 ||
            name.rfind("Isotabel", 0) == 0)
            continue;
        SCOPED_TRACE(path + " (" + name + ")");
        w.raise();
        w.activateWindow();
        pump(10);
        for (const Seen &s : runAndCheck(w, path, [action = action] { action->trigger(); })) {
            ++windows;
            opened.insert(path);
            EXPECT_TRUE(s.active) << s.what << " opened without the focus";
            EXPECT_TRUE(s.focused) << s.what << ": no focus widget inside";
            EXPECT_TRUE(s.closed) << s.what << " stayed open on Escape";
        }
        StartStopAllAcquisition(0);
    }
    EXPECT_GT(windows, 20);
    // The windows the testers found without the focus are among them.
    for (const char *path : {"Spectrum > ROIs", "Spectrum > Energy Calibration", "Hardware > Setup"})
        EXPECT_TRUE(opened.count(path)) << path << " opened no window";
}

// Every button of the main window's bars (but those that start an
// acquisition), and the buttons of a tool window that choose a file: each
// window a button opens (a question, a file dialog) has the focus and closes
// with Escape, and then the window of the button has the keys again.
TEST_F(ShellTest, EveryWindowAButtonOpensHasTheFocusAndGivesItBack)
{
    QumaWin &w = startOnWindow(1);
    SetChannel(0, 1, 100, 50);
    struct Case {
        std::string what;
        QWidget *window; // the window with the button
        QAbstractButton *button;
    };
    std::vector<Case> cases;
    for (QAbstractButton *b : w.findChildren<QAbstractButton *>())
        if (b->isVisible() && b->isEnabled() && !w.mdiArea()->isAncestorOf(b) &&
            !b->objectName().startsWith("START"))
            cases.push_back({"main window button " + b->objectName().toStdString() + " " +
                                 b->text().toStdString(),
                             &w, b});
    w.openTerminal();
    pump(20);
    QWidget *terminal = w.terminalWindow();
    ASSERT_NE(terminal, nullptr);
    for (const char *name : {"TermLoadButton", "TermSaveButton"})
        cases.push_back({std::string("terminal button ") + name, terminal,
                         terminal->findChild<QAbstractButton *>(name)});
    std::set<std::string> opened; // the buttons that opened a window
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.button, nullptr);
        ui::showActive(c.window);
        pumpUntil([&] { return QApplication::activeWindow() == c.window; }, kActivationMs);
        ASSERT_EQ(QApplication::activeWindow(), c.window);
        const QPointer<QAbstractButton> button(c.button);
        for (const Seen &s : runAndCheck(w, c.what, [&] {
                 if (button)
                     QTest::mouseClick(button, Qt::LeftButton);
             })) {
            opened.insert(c.what);
            EXPECT_TRUE(s.active) << s.what << " opened without the focus";
            EXPECT_TRUE(s.focused) << s.what << ": no focus widget inside";
            EXPECT_TRUE(s.closed) << s.what << " stayed open on Escape";
        }
        pumpUntil([&] { return QApplication::activeWindow() == c.window; }, kActivationMs);
        EXPECT_EQ(QApplication::activeWindow(), c.window) << "the focus went elsewhere";
        StartStopAllAcquisition(0);
    }
    // Load and Clear of the bar ask; the terminal's buttons choose files.
    std::set<std::string> asking;
    for (const std::string &what : opened)
        for (const char *name : {"LOAD", "CLEAR", "TermLoadButton", "TermSaveButton"})
            if (what.find(name) != std::string::npos)
                asking.insert(name);
    EXPECT_EQ(asking.size(), 4u);
}

// A question gives the focus back to the window that asked: the main
// window's Clear asks and gives it back to the main window; Clear Spectrum of
// the hardware setup asks, and after Cancel the setup has the keys again, so
// that Escape closes it (the focus went to the main window).
TEST_F(ShellTest, AQuestionGivesTheFocusBackToTheWindowThatAsked)
{
    QumaWin &w = startOnWindow(1);
    SetChannel(0, 1, 100, 50);
    QWidget *setup = instrument::openSetupForm(&w);
    pump(30);
    ASSERT_EQ(QApplication::activeWindow(), setup);
    auto *clear = setup->findChild<QPushButton *>("ClearButton");
    ASSERT_NE(clear, nullptr);
    struct Case {
        const char *what;
        QWidget *asker;
        std::function<void()> ask;
    } cases[] = {
        {"the main window's Clear", &w,
         [&] {
             for (QObject *e : w.menuDefinitions()->entriesOf("CLEAR"))
                 if (auto *a = qobject_cast<QAction *>(e)) {
                     a->trigger();
                     return;
                 }
         }},
        {"the setup's Clear Spectrum", setup, [&] { QTest::mouseClick(clear, Qt::LeftButton); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.asker->raise();
        c.asker->activateWindow();
        pump(20);
        ASSERT_EQ(QApplication::activeWindow(), c.asker);
        BoxButton cancel(platform::IDCANCEL);
        c.ask();
        pump(30);
        ASSERT_EQ(cancel.asked.size(), 1u);
        EXPECT_EQ(cancel.asked[0], "Clear actual spectrum?");
        EXPECT_EQ(GetChannel(0, 1, 100), 50) << "Cancel cleared";
        EXPECT_EQ(QApplication::activeWindow(), c.asker) << "the focus went elsewhere";
    }
    // The setup, which asked last, has the keys: Escape closes it.
    const QPointer<QWidget> still(setup);
    escapeToActiveWindow();
    pump(20);
    EXPECT_TRUE(!still || !still->isVisible());
}
