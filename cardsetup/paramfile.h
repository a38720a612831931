#pragma once
// The parameter files and loader files of the Zemx parameter sets.
//
// A parameter file holds one line per parameter, 0 to 63 in order, each
// "<Name>: <value>" and ending CR LF. Reading takes up to 64 non-empty lines
// (empty lines are skipped and not counted): a line with ':' gives the text
// after the first ':' without its leading blanks, a line without ':' gives
// its first word. Parameters after the last line read get the value "0" and
// an empty name. A default file also sets each parameter's name (the text
// before the first ':') and its flags ("adj" / "fix" anywhere in the line).
#include <cstddef>
#include <string>

namespace cardsetup {

// The extension of a per-port file: the set letter and the port, two digits
// below 10 (p03, p12, p00).
std::string fileExtension(char set, int port);

// Path as the system names it (backslashes, any letter case) on this file
// system: the existing spelling, or the new file's path.
std::string localPath(const std::string &path);

// Reads path into table index (0-127); false and nothing changed when the
// file cannot be read, is no regular file (a FIFO is never opened) or holds
// more than kMaxParamFileBytes, why (where given) saying so with the name.
inline constexpr size_t kMaxParamFileBytes = 1 << 20;
bool readParamFile(const std::string &path, int index, bool withNamesAndFlags,
                   std::string *why = nullptr);

// Writes the values of index with their names, as a whole (a failed write
// leaves the old file); false when the file cannot be written, or its name
// stands for no regular file its user may write, why (where given) saying
// so.
bool writeParamFile(const std::string &path, int index, std::string *why = nullptr);

// The loader file "port<n>.lod" of a card port in folder: the load address
// line, eight lines of eight values of the port's index, "_END".
std::string loaderFileText(int port);
bool writeLoaderFile(const std::string &folder, int port, std::string *why = nullptr);

// The default file of the current set into index 0 with names and flags:
// sets ParamFileName and SelectedPort = 0, and FileLoaded when it was read.
bool loadDefaultFile();

} // namespace cardsetup
