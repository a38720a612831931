#pragma once
// The keyword commands that open the main program's small dialogs: spectrum
// settings, length and sub-spectrum, preferences, the configuration map, the
// network-instrument dialogs and the FTP loader.
#include <functional>
#include <string>

namespace shell {

class QumaWin;

// The handler of a keyword, empty when the keyword opens none of them.
std::function<void()> dialogCommand(QumaWin *win, const std::string &keyword);

} // namespace shell
