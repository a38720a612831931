#pragma once
// Looking up running processes.
#include <string_view>

namespace kordel {

// True when a running process's executable file name equals name, both taken
// without directory and extension and compared without regard to case. Reads
// /proc: the executable link, or the command name where the link cannot be
// read.
bool findProcessByName(std::string_view name);

} // namespace kordel
