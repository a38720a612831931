// The main window's hot keys: digits, function keys and the bar menus' Alt letters.
#include "app/shell/qumawin.h"

#include "app/analysis/energycal.h"
#include "app/display/displayhost.h"
#include "app/shell/kordel.h"
#include "app/shell/menudef.h"
#include "app/shell/messages.h"
#include "base/paths.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/process.h"
#include "ui/actiontable.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

namespace shell {

void QumaWin::addBarButton(QAbstractButton *button)
{
    buttonCoolBar->addWidget(button);
    barButtons.push_back(button);
}

void QumaWin::qumaKeyDown(bool shift, int key)
{
    if (key >= 1 && key <= 8) {
        // The digit acts on the visible block of window-select buttons.
        const int n = specFirst + key - 1 + (shift ? 8 : 0);
        if (!limits::isSpectrumWindow(n))
            return;
        // A 3-D view is shown in its window's place and acts as the window.
        if (windowShown(n)) {
            if (mdi->activeSubWindow() == windows[n])
                SetWindowRequest(n, -1);
            else {
                mdi->setActiveSubWindow(windows[n]);
                windows[n]->raise();
            }
        } else if (!GetWindowVisible(n) && !GetWindow3dVisible(n)) {
            SetWindowRequest(n, 1);
        }
        return;
    }
    if (key >= 112 && key <= 123 && shift) {
        const int k = key - 111;
        QAbstractButton *button = menuDefs ? menuDefs->button(k) : nullptr;
        if (!button && static_cast<size_t>(k) <= barButtons.size())
            button = barButtons[k - 1];
        if (button) {
            lastFunctionKey = k;
            button->click();
        }
    }
}

// The keyboard hook: digits 1..8 and F1..F12 are hot keys while the main
// window (or one of its spectrum windows) is the active window, unless a
// file dialog or the interpreter's data-input dialog is open.
bool QumaWin::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        // The operator's input is work for the timers.
        if (timersSlow)
            wakeTimers();
        break;
    default:
        break;
    }
    if (watched == statusPanels[2] && event->type() == QEvent::MouseButtonDblClick) {
        // The nuclide table's panel starts the nuclide database editor on it.
        char database[260] = {0};
        GetNuclideDatabaseName(database);
        if (const auto editor = base::findCaseInsensitive(base::moduleDir() + "Isotabel"))
            platform::startProcess(*editor, {std::string("-d=") + database});
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        if (auto *w = qobject_cast<QWidget *>(watched); w && w->window() == this)
            resetLogoutCounter();
        return false;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // The modifier state that keeps help from opening with a hot key.
        const auto *k = static_cast<QKeyEvent *>(event);
        if (!k->isAutoRepeat() && (k->key() == Qt::Key_Shift || k->key() == Qt::Key_Control))
            (k->key() == Qt::Key_Shift ? st.shiftDown : st.ctrlDown) =
                event->type() == QEvent::KeyPress;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QMainWindow::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (st.fileDialogOpen || kordel::inputBusy() == 1)
        return false;
    if (QApplication::activeWindow() != this || key->isAutoRepeat())
        return false;
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->property("yValueEdit").toBool())
        return false;
    const int k = key->key();
    if (key->modifiers() == Qt::AltModifier && k >= Qt::Key_A && k <= Qt::Key_Z) {
        if (QAction *menu = barMenuOfLetter(QChar('a' + (k - Qt::Key_A)))) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            menuBar()->setActiveAction(menu);
            return true;
        }
    }
    int code = 0;
    if (k >= Qt::Key_1 && k <= Qt::Key_8 &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        code = k - Qt::Key_0;
    else if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        code = 112 + (k - Qt::Key_F1);
    // The window-switching digits rest while the energy calibration dialog is open.
    if (code == 0 || (code <= 8 && analysis::energyCalibrationForm()))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key so that no shortcut of a child takes it first.
        event->accept();
        return true;
    }
    // The hot key takes the key: it reaches no window.
    resetLogoutCounter();
    qumaKeyDown(key->modifiers() & Qt::ShiftModifier, code);
    return true;
}

// Alt with a letter opens the bar's menu whose letter it is. The captions of
// the menu files mark none: each visible title takes its first free letter
// as the entries of a menu do, so that every title has one of its own
// ("Analysis" an "n" beside "Acquisition"); a title that marks its own is
// left to the bar.
// The main window's own keys only: its tool windows keep their Alt letters
// for their buttons.
qsizetype QumaWin::barMenuLetterAt(const QAction *menu) const
{
    QList<QAction *> titles;
    QStringList captions;
    for (QAction *a : menuBar()->actions())
        if (a->isVisible() && a->menu()) {
            titles << a;
            captions << a->text();
        }
    const qsizetype k = titles.indexOf(menu);
    if (k < 0 || captions[k].contains('&'))
        return -1;
    return ui::mnemonicPositions(captions)[static_cast<size_t>(k)];
}

QAction *QumaWin::barMenuOfLetter(QChar letter) const
{
    letter = letter.toLower();
    for (QAction *a : menuBar()->actions())
        if (const qsizetype at = barMenuLetterAt(a); at >= 0 && a->text()[at].toLower() == letter)
            return a;
    return nullptr;
}

void QumaWin::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        st.applicationActive = isActiveWindow();
        display::host().applicationActive = st.applicationActive;
        if (!st.applicationActive)
            for (int n = 1; n <= limits::kWindows; ++n)
                if (GetWindowVisible(n))
                    forwardToSpectrumWindows(platform::Message{QM_HIDE_HINT, n, 0, {}, {}});
    }
    QMainWindow::changeEvent(event);
}

} // namespace shell
