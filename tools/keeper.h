#pragma once
// Which program keeps the installation's ports: the process that created the
// core library's shared tables and still holds them (the main program, as a
// rule). A tool started beside it reads the tables and leaves the
// instruments to that program.
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/sharedmap.h"

namespace tools {

// "" when no other process holds the tables; else the keeper's name and id,
// such as "winQUMA32 (pid 4711)", or "another program" when its creator has
// ended and later holders remain.
inline std::string installationKeeper()
{
    const std::optional<int> pid = platform::SharedMap::firstHolder("Spectrumdatamap");
    if (!pid)
        return {};
    const std::string name = *pid > 0 ? platform::processName(*pid) : std::string();
    if (name.empty())
        return "another program";
    return name + " (pid " + std::to_string(*pid) + ")";
}

} // namespace tools
