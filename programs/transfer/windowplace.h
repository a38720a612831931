#pragma once
// The screen place of the transfer program's windows, kept in the settings
// as "<form>X" and "<form>Y" (settings.h).
#include <string>

class QWidget;

namespace transfer {

// Moves the window to its kept place, brought onto the screen as every
// window's place is (ui::moveOnScreen); without one, centres it over `over`
// (or on the primary screen).
void restorePlace(QWidget *window, const std::string &form, const QWidget *over = nullptr);
void keepPlace(const QWidget *window, const std::string &form);

} // namespace transfer
