#include "ui/termination.h"

#include "platform/endsignals.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace ui {

namespace {

// Counts the ends begun; the bound of an end applies only while no later
// one was begun and no close was refused meanwhile.
std::atomic<int> g_endsBegun{0};

std::vector<QPointer<QWidget>> visibleWindows()
{
    std::vector<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !(w->windowType() == Qt::Popup) &&
            !(w->windowType() == Qt::ToolTip))
            windows.emplace_back(w);
    return windows;
}

} // namespace

void endOnTerminationSignals(int limitS)
{
    static bool watching = false;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || watching)
        return;
    watching = platform::watchEndSignals(app, [app, limitS, ending = false](int) mutable {
        // While the program ends (or asks whether it may), a further signal
        // changes nothing.
        if (ending)
            return;
        ending = true;
        // A close that hangs (a question nobody answers) must not keep the
        // program alive.
        const int end = ++g_endsBegun;
        std::thread([limitS, end] {
            std::this_thread::sleep_for(std::chrono::seconds(limitS));
            if (g_endsBegun.load() == end)
                std::_Exit(1);
        }).detach();
        if (qobject_cast<QApplication *>(app)) {
            const std::vector<QPointer<QWidget>> before = visibleWindows();
            // A message box that was open gets its escape answer (one without
            // such an answer, which refuses its close box: Cancel) and goes:
            // it must not hold the end.
            for (const QPointer<QWidget> &w : before)
                if (auto *box = qobject_cast<QMessageBox *>(w.data()))
                    box->reject();
            QApplication::closeAllWindows();
            for (const QPointer<QWidget> &w : before)
                if (w && w->isVisible()) {
                    // The operator kept a window: the program goes on.
                    ++g_endsBegun;
                    ending = false;
                    return;
                }
        }
        QCoreApplication::exit(0);
    });
}

} // namespace ui
