// Paths as the system names them (Windows form, any letter case) on a Linux
// file system, and the folders of the installation.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace base {

// Turns every '\' into '/'.
std::string toSlashes(std::string_view path);

// Whether two file names are the same without regard to letter case (ASCII
// letters and the other letters of UTF-8 names).
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

// The existing file or folder that path names when each component is compared
// without regard to case; the exact spelling is tried first. The path is
// taken with toSlashes first. Relative paths are looked up from the current
// directory and come back relative. Nothing when no such entry exists (or
// when several spellings match a component and none of them leads on).
std::optional<std::string> findCaseInsensitive(std::string_view path);

// The existing spelling of path, or, when it doesn't exist, the path with
// its existing leading folders in their real spelling and the rest as given
// (so that new files take the spelling the system gives them). When the
// folder exists as spelled, the name is looked up in that folder only.
std::string resolvePath(std::string_view path);

// The file a save of path writes: its folders in their existing spelling
// (as resolvePath finds them), the name exactly as given. A save never takes
// a file whose name differs in letter case for its own: on this file system
// that is another file. The path is taken with toSlashes first.
std::string savePath(std::string_view path);

// Folder of the running executable, with a trailing '/'.
std::string executableDir();

// The program directory: $QUMA_HOME when set, else the executable's folder.
// Always ends in '/'.
std::string programDir();

// Folder that libraries loaded by name are opened from: $QUMA_MODULE_DIR
// when set, else the executable's folder. Ends in '/'.
std::string moduleDir();

// The configuration directory: CONFIG below the program directory (in any
// letter case), or the program directory itself when CONFIG is missing.
// Ends in '/'.
std::string configDir();

// NUCDATA, SPECTRUM and Setup below the program directory (existing spelling
// when present, else as named here). Each ends in '/'.
std::string nucdataDir();
std::string spectrumDir();
std::string setupDir();

// Joins a folder and a name with exactly one '/' between them; name is taken
// with toSlashes.
std::string joinPath(std::string_view dir, std::string_view name);

// The folder a spectrum's path names: "./rest" (or ".\rest") and any
// relative path lie below programDir (given with or without its trailing
// '/'); an absolute path (or a drive-letter path of an older file) is kept.
// Backslashes become slashes. A spectrum's record holds at most 255
// characters of it (kSpectrumFolderMax).
std::string spectrumFolderFor(std::string_view programDir, std::string_view path);
inline constexpr size_t kSpectrumFolderMax = 255;

// The state of a folder's entries. Adding, removing or renaming an entry
// moves the folder's change times on, so what was read of the entries stays
// true while the stamp is unchanged, provided it was read after the folder's
// clock had clearly moved past its last change (settledAt): a change within
// the same tick of the file system's clock would leave the stamp as it was.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};

    // Nothing when the folder cannot be read.
    static std::optional<FolderStamp> of(const std::string &folder);
    // The wall-clock time to pass to settledAt, taken before the reading.
    static timespec now();
    bool settledAt(const timespec &readingBegan) const;
    bool operator==(const FolderStamp &other) const;
};

} // namespace base
