#pragma once
// What other commands use of the print module, which cmd_print.cpp loads.
#include <string>

namespace kordel {

// The font name and size factor of the next printed text file; false when
// the print module cannot be loaded.
bool setTextFileFont(const std::string &name, double sizeFactor);

} // namespace kordel
