#pragma once
// Files that procedures name: the directory of a spectrum and the one rule
// by which every file command takes its names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kordel {

// The directory of spectrum n (the core's GetSpectrumPath, '/'-separated,
// in the file system's names);
// n of 0 or less, or a spectrum without one, gives the configuration directory.
std::string spectrumDirectoryOf(int32_t spectrum);

// The file (or folder) that a procedure names for a command whose files lie
// in `folder`, by the one rule of every file command: '\' becomes '/'; an
// absolute name ("/data/x.txt") is taken as it stands; any other name lies
// in the folder, with sub-folders if it has them, and may not lead out of
// it with ".." nor name a drive ("C:"). An existing file is found in any
// letter case where the command reads it. The name is the procedure's (code
// page 1252), the file returned the file system's (UTF-8). nullopt for an
// empty or refused name (the commands raise error 31 with refusedFileName of
// the name). A file a command writes (FileUse::Save) keeps the name exactly
// as given; only its folders are found in any letter case: another spelling
// of the name is another file.
enum class FileUse { Read, Save };
std::optional<std::string> procedureFile(const std::string &folder, std::string_view name,
                                         FileUse use = FileUse::Read);

// Why procedureFile refused a name, for the error text: the name and its fault
// ("../x.txt leads out of its folder", "empty file name").
std::string refusedFileName(std::string_view name);

// A text for the procedure messages and the log (code page 1252) that may
// name a file as the file system gave it (UTF-8): such a name converted.
std::string systemText(std::string_view text);

} // namespace kordel
