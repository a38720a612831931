#pragma once
// The one table of the procedure commands' parameters, from which the
// installation's command list "Cmdlist.txt" is written (writecmdlist). The
// editor itself reads only that file; a test holds the table to the
// interpreter's command table and the shipped file to this table.
#include <span>
#include <string>

namespace editor {

struct CommandParameters {
    const char *command;
    // The parameters as blank-separated words; empty for none.
    const char *parameters;
};

// One row for every keyword of the procedure language, in the order of the
// shipped list.
std::span<const CommandParameters> commandParameters();

// The text of "Cmdlist.txt": a line a row, the command, a blank and its
// parameters (the command alone when it has none), each line ended by CR LF.
std::string commandListText();

} // namespace editor
