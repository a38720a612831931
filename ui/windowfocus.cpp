#include "ui/windowfocus.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace ui {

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

FocusReturn::~FocusReturn()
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

} // namespace ui
