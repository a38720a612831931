#pragma once
// Which program keeps the installation's ports: the process that drives its
// instruments (the main program, as a rule). A tool started beside it reads
// the tables and leaves the instruments to that program.
#include <string>

#include "platform/holderlock.h"

namespace tools {

// "" when no other process drives the instruments; else the keeper's name
// and id, such as "winQUMA32 (pid 4711)", or "another program" when it is
// not known.
inline std::string installationKeeper() { return platform::instrumentsHolderText(); }

// The same for a process that knows it does not drive them: never "".
inline std::string installationKeeperName()
{
    const std::string keeper = installationKeeper();
    return keeper.empty() ? "another program" : keeper;
}

} // namespace tools
