#pragma once
// Desktop integration in the user's own folders: a desktop entry for the main
// program and one for the procedure editor, and MIME types for spectrum files
// (.spc) and procedure files (.kdb). A default application is set only for
// these two types and only when the user has none for them yet, so no other
// program's association is ever changed.
#include <string>

namespace shell {

struct DesktopFolders {
    std::string dataHome;   // $XDG_DATA_HOME (~/.local/share)
    std::string configHome; // $XDG_CONFIG_HOME (~/.config)
};
// The folders of the running user.
DesktopFolders userDesktopFolders();

inline constexpr const char *kSpectrumMimeType = "application/x-winquma32-spectrum";
inline constexpr const char *kBatchMimeType = "application/x-winquma32-batch";

// Writes what is missing; returns false when a file could not be written,
// and problem (where given) says why. A name that stands for no regular
// file the user may write is left as it is.
bool installDesktopIntegration(const DesktopFolders &folders, const std::string &executable,
                               const std::string &editor, std::string *problem = nullptr);

} // namespace shell
