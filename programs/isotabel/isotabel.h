#pragma once
// Isotabel, the nuclide-table editor: its command line and its start.
//
//   Isotabel [-d=<table>]      the editor's window, on the table when named
//   Isotabel --import FILE.db  imports a Paradox table into the nuclide
//                              folder and ends (no window)
#include <optional>
#include <string>
#include <vector>

namespace isotabel {

// The program's version, as its about window shows it.
inline constexpr const char *kVersion = "1.0";

// Words of the command line that are looked at.
inline constexpr size_t kMaxWords = 79;
inline constexpr size_t kMaxTableName = 255;

// The table that the command line names: the first word holding "-d=" gives
// the rest of the word after it (at most 255 characters, one leading and one
// trailing double quote removed; possibly empty). Nothing without such a word.
std::optional<std::string> tableArgument(const std::vector<std::string> &words);

// The file after "--import"; nothing when the word is missing. An
// "--import" without a file gives an empty name.
std::optional<std::string> importArgument(const std::vector<std::string> &words);

// The program: argv as main() has it; answers the exit code.
int run(int argc, char **argv);

// The import without a window: the report goes to standard output, errors
// to standard error. 0 when every record was taken, 2 when the table was
// written but some records were not taken as they stood, 1 when nothing was
// imported.
int importCommand(const std::string &file);

} // namespace isotabel
