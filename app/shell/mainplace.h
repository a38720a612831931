#pragma once
// The main window's own place on the screen: the left and top of its frame,
// the width and height of its normal contents and whether it was maximised,
// kept in the current user's key "Software\ostrova\winquma32" in the
// installation's section (beside, not inside, the program's other settings).
#include <string>

class QWidget;

namespace shell {

void storeMainPlacement(const QWidget &window, const std::string &section);
// Gives the window its kept place (onto the screen when the screen has
// changed) before it is shown; nothing when none was kept.
void restoreMainPlacement(QWidget &window, const std::string &section);
// Gives the window its kept size again: the tool bars, once placed in their
// rows, let it be narrower than the first layout asked for.
void restoreMainSize(QWidget &window, const std::string &section);

} // namespace shell
