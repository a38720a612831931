#include "ui/windowfocus.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <vector>

namespace ui {

namespace {

// Makes the window active again with its focus widget, when both still show.
void giveBack(QWidget *asker, QWidget *focus)
{
    if (!asker || !asker->isVisible())
        return;
    asker->raise();
    asker->activateWindow();
    // The window system hands the activation over later; the window's own
    // focus widget is set now, so that it has the keys once it is active.
    if (focus && focus->window() == asker && focus->isVisible() && focus->isEnabled())
        focus->setFocus(Qt::ActiveWindowFocusReason);
}

// Watches the application's windows: a modal one that shows remembers the
// window that was active, and gives it the focus back when it hides.
class DialogFocusKeeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        auto *dialog = qobject_cast<QWidget *>(watched);
        if (!dialog || !dialog->isWindow() || !dialog->isModal())
            return false;
        std::erase_if(asked, [](const Asked &a) { return !a.dialog; });
        if (event->type() == QEvent::Show) {
            QWidget *active = QApplication::activeWindow();
            if (active && active != dialog)
                asked.push_back({dialog, active, QApplication::focusWidget()});
            return false;
        }
        for (auto it = asked.begin(); it != asked.end(); ++it)
            if (it->dialog == dialog) {
                const Asked a = *it;
                asked.erase(it);
                giveBack(a.asker, a.focus);
                break;
            }
        return false;
    }

private:
    struct Asked {
        QPointer<QWidget> dialog, asker, focus;
    };
    std::vector<Asked> asked;
};

} // namespace

void returnFocusAfterDialogs()
{
    static QPointer<DialogFocusKeeper> keeper;
    if (keeper || !qApp)
        return;
    keeper = new DialogFocusKeeper(qApp);
    qApp->installEventFilter(keeper);
}

void showActive(QWidget *window)
{
    if (!window)
        return;
    window = window->window();
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

FocusReturn::FocusReturn() : asker(QApplication::activeWindow()), focus(QApplication::focusWidget())
{
}

FocusReturn::~FocusReturn() { giveBack(asker, focus); }

} // namespace ui
