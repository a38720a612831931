// The main program by keyboard alone, with the keys sent to the windows as
// the window system sends them (to the active window, which hands them to
// its focus): Alt with a letter opens a menu of the bar, Tab leaves a
// spectrum plot for its buttons and Y field and shows where the focus is,
// and Escape closes the tool windows.
#include "shellfixture.h"

#include "app/display/spectrumform.h"
#include "app/shell/menudef.h"
#include "boxanswerer.h"
#include "include/Korddll32.h"
#include "include/Qumaint32.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QToolButton>

#include <functional>
#include <set>
#include <string>
#include <typeinfo>

using namespace shelltest;
using shell::QumaWin;

namespace {

// Makes a top-level widget the active window, as a click on it would.
void keyboardActivate(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    pump(10);
}

// A key as the window system delivers it: to the window, not to a widget.
void keyboardKey(QWidget *w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow *window = w->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, key, modifiers);
    pump(5);
}

QAction *keyboardEntry(QumaWin &w, const std::string &keyword)
{
    for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
        if (auto *a = qobject_cast<QAction *>(e))
            return a;
    return nullptr;
}

// The visible top-level windows.
std::set<QWidget *> keyboardShownWindows()
{
    std::set<QWidget *> out;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->isVisible())
            out.insert(t);
    return out;
}

} // namespace

// Alt with the marked letter of a menu of the bar opens that menu.
TEST_F(ShellTest, AltWithALetterOpensTheMenusOfTheBar)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    keyboardActivate(&w);
    struct Case {
        Qt::Key letter;
        const char *menu;
    } cases[] = {
        {Qt::Key_A, "Acquisition"}, {Qt::Key_S, "Spectrum"}, {Qt::Key_H, "Hardware"},
        {Qt::Key_W, "Window"},      {Qt::Key_M, "Misc"},
        // "Program" marks its "g"; the first letter of "Analysis" is taken
        // by "Acquisition", so it takes its first free one.
        {Qt::Key_P, "Procedures"},  {Qt::Key_N, "Analysis"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.menu);
        keyboardKey(&w, c.letter, Qt::AltModifier);
        auto *open = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->title().remove('&'), c.menu);
        // Its entries show their letters: each marks one of its own, none
        // taken twice in the menu (the definition files mark none); only an
        // entry all of whose letters are taken stays without.
        std::set<QChar> letters;
        QStringList unmarked;
        for (QAction *a : open->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            const QString t = a->text();
            const qsizetype at = t.indexOf('&');
            if (at < 0) {
                unmarked << t;
                continue;
            }
            ASSERT_LT(at + 1, t.size()) << t.toStdString();
            EXPECT_TRUE(letters.insert(t[at + 1].toLower()).second) << t.toStdString();
        }
        EXPECT_GT(letters.size(), 3u);
        for (const QString &t : unmarked)
            for (const QChar ch : t)
                EXPECT_TRUE(!ch.isLetterOrNumber() || letters.count(ch.toLower()))
                    << t.toStdString() << ": " << QString(ch).toStdString() << " is free";
        shot(*open, (std::string("menu_") + c.menu).c_str());
        open->close();
        pump(5);
    }
    // Every title of the bar has a letter of its own: the one it marks
    // ("&Program"), else the one it is drawn with.
    std::set<QChar> titles;
    for (QAction *title : w.menuBar()->actions()) {
        if (!title->isVisible() || !title->menu())
            continue;
        const QString t = title->text();
        const qsizetype at = t.contains('&') ? t.indexOf('&') + 1 : w.barMenuLetterAt(title);
        ASSERT_GE(at, 0) << t.toStdString();
        EXPECT_TRUE(titles.insert(t[at].toLower()).second) << t.toStdString();
    }
    EXPECT_GE(titles.size(), 9u);
    shot(*w.menuBar(), "menubar");
}

// Tab on the plot goes on to the window's buttons and Y field while no ROI
// waits for "Next Roi"; with ROIs it drives "Next Roi" and the plot keeps
// the focus. Shift+Tab always goes back. The plot shows that it has the
// focus.
TEST_F(ShellTest, TabLeavesTheSpectrumPlotForItsControls)
{
    QumaWin &w = startOnWindow(3);
    display::TSpectrumForm *form = w.spectrumForm(3);
    ASSERT_NE(form, nullptr);
    DeleteAllRois(3);
    keyboardActivate(&w);
    form->setFocus(Qt::OtherFocusReason);
    pump(20);
    ASSERT_TRUE(form->hasFocus());
    const QRect plot = form->plotRect();
    // The pixels of the mark's upper edge, just above the plot.
    const auto differing = [&](const QImage &a, const QImage &b) {
        int n = 0;
        for (int x = plot.left(); x < plot.right(); ++x)
            n += a.pixel(x, plot.top() - 2) != b.pixel(x, plot.top() - 2);
        return n;
    };
    const QImage focused = form->grab().toImage();
    shot(*form, "spectrum_plot_focused");

    // Tab walks through the controls of the window and reaches the Y field.
    std::set<QWidget *> reached;
    for (int i = 0; i < 20; ++i) {
        keyboardKey(form, Qt::Key_Tab);
        QWidget *f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        if (f == form)
            break;
        EXPECT_TRUE(form->isAncestorOf(f)) << f->metaObject()->className();
        reached.insert(f);
    }
    EXPECT_GE(reached.size(), 5u);
    EXPECT_TRUE(std::any_of(reached.begin(), reached.end(),
                            [](QWidget *f) { return qobject_cast<QLineEdit *>(f) != nullptr; }))
        << "the Y field";
    form->setFocus(Qt::OtherFocusReason);
    pump(10);
    // Off the plot, its mark is gone.
    QWidget *away = *reached.begin();
    away->setFocus(Qt::TabFocusReason);
    pump(10);
    const QImage unfocused = form->grab().toImage();
    EXPECT_GT(differing(focused, unfocused), plot.width() / 4);
    shot(*form, "spectrum_plot_unfocused");

    // With ROIs, Tab on the plot moves to the next one and keeps the focus.
    ASSERT_TRUE(DefineROI(3, 1, 100, 120, 255));
    ASSERT_TRUE(DefineROI(3, 2, 300, 330, 255));
    form->setFocus(Qt::OtherFocusReason);
    pump(10);
    keyboardKey(form, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form);
    EXPECT_LE(form->firstChannel(), 100);
    EXPECT_GE(form->lastChannel(), 120);
    EXPECT_LT(form->lastChannel() - form->firstChannel(), 40);
    keyboardKey(form, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), form);
    DeleteAllRois(3);
}

// Escape closes each tool window from the keyboard, as its close box does,
// wherever in the window the focus is: the key goes to the window, which
// hands it to the widget with the focus (the window's first one, or one the
// operator went to with Tab).
TEST_F(ShellTest, EscapeClosesTheToolWindows)
{
    QumaWin &w = startOnWindow(1);
    keyboardActivate(&w);
    struct Case {
        const char *what;
        const char *type; // the window's class
        std::function<void()> open;
    } cases[] = {
        {"Define ROIs", "TRoiForm", [&] { keyboardEntry(w, "DEFINEROI")->trigger(); }},
        {"Alarm monitor", "TAlarmMonitorForm",
         [&] { keyboardEntry(w, "ALARMMONITOR")->trigger(); }},
        {"Kordel processes", "MonitorWindow",
         [&] {
             keyboardEntry(w, "SHOWKORDELMONITOR")->trigger();
             for (int i = 0; i < 20; ++i) {
                 CallTimer();
                 pump(5);
             }
         }},
        {"Hardware setup", "TSetup", [&] { keyboardEntry(w, "SETUP")->trigger(); }},
        {"Overlay chooser", "TOverlaySelectForm",
         [&] {
             QMenu *menu = w.spectrumForm(1)->SpectrumMenuPopup();
             for (QAction *a : menu->findChildren<QAction *>())
                 if (a->text().remove('&') == "Select from list")
                     a->trigger();
         }},
        {"Terminal", "TTermForm", [&] { keyboardEntry(w, "TERMINAL")->trigger(); }},
    };
    // Opens the case's window and makes it the active one.
    const auto open = [&](const Case &c) -> QWidget * {
        const std::set<QWidget *> before = keyboardShownWindows();
        c.open();
        pump(30);
        QWidget *opened = nullptr;
        for (QWidget *t : keyboardShownWindows())
            if (!before.count(t) && !qobject_cast<QMenu *>(t))
                opened = t;
        if (opened)
            keyboardActivate(opened);
        return opened;
    };
    // At most this many focus places of a window are tried.
    constexpr int kPlaces = 12;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The window's focus places, in Tab order from the first one.
        int places = 0;
        {
            QWidget *opened = open(c);
            ASSERT_NE(opened, nullptr);
            EXPECT_NE(std::string(typeid(*opened).name()).find(c.type), std::string::npos)
                << typeid(*opened).name();
            std::set<QWidget *> seen;
            for (QWidget *f = QApplication::focusWidget(); places < kPlaces && f && !seen.count(f);
                 f = QApplication::focusWidget()) {
                seen.insert(f);
                ++places;
                keyboardKey(opened, Qt::Key_Tab);
            }
            opened->close();
            pump(20);
        }
        ASSERT_GE(places, 1);
        for (int place = 0; place < places; ++place) {
            SCOPED_TRACE("focus place " + std::to_string(place));
            QWidget *opened = open(c);
            ASSERT_NE(opened, nullptr);
            for (int k = 0; k < place; ++k)
                keyboardKey(opened, Qt::Key_Tab);
            const std::string focus = QApplication::focusWidget()
                                          ? QApplication::focusWidget()->metaObject()->className()
                                          : "no focus";
            // A window that deletes itself on close is gone after the key.
            const QPointer<QWidget> still(opened);
            keyboardKey(opened, Qt::Key_Escape);
            pump(20);
            EXPECT_TRUE(!still || !still->isVisible()) << "focus on a " << focus;
            if (still && still->isVisible()) {
                still->close();
                pump(20);
            }
        }
    }
}
