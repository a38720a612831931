#pragma once
// The keyboard focus where the operator works: a window that a command
// opens takes the focus, and a question gives it back to the window that
// asked. The window system decides on its own whether a window it maps gets
// the focus (many leave it where it was, above all for tool windows), and
// after a dialog closes it activates whatever window it picks; both are
// asked for explicitly here.
#include <QtCore/QPointer>

class QWidget;

namespace ui {

// Shows the top-level widget (or its window), raises it and makes it the
// active window, so that its focus widget takes the keys (Escape closes it
// at once). Also for a window that is open already.
void showActive(QWidget *window);

// Gives the focus back after every modal dialog of the application (message
// boxes, file and input dialogs, any dialog run modally, whoever its parent
// is): when it closes, the window that was active when it came up is made
// active again, with its focus widget, where the window system would
// activate the dialog's parent or no window at all. Installed once on the
// application; later calls do nothing.
void returnFocusAfterDialogs();

// Remembers the active window and its focus widget while it lives, and
// gives the focus back to them when it ends (when they are still shown):
// put one around a question or any other modal dialog.
class FocusReturn {
public:
    FocusReturn();
    ~FocusReturn();
    FocusReturn(const FocusReturn &) = delete;
    FocusReturn &operator=(const FocusReturn &) = delete;
    // The window that was active when the question came (null: none).
    QWidget *window() const { return asker; }

private:
    QPointer<QWidget> asker, focus;
};

} // namespace ui
