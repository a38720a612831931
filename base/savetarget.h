#pragma once
// Where a save may write. Every file the suite saves (spectra, worksheets,
// reports, records, settings, tables) replaces a regular file that its user
// may write, or makes a new one; it never writes where the name stands for
// something else: a folder, a FIFO, a socket or a device. Writing into a
// FIFO would wait for a reader, into a device would reach the device, and a
// save through a temporary file and a rename would put a regular file in its
// place (as it would replace a file its user may not write). A symbolic link is
// followed: the file it leads to is the one saved (through a temporary file
// in that file's folder, renamed over it), and the link stays a link.
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct SaveTarget {
    std::string path;    // the file to write: the name with its links followed
    bool exists = false; // a regular file is there now
};

// The file a save of path writes: path itself, or where its chain of
// symbolic links leads (a name that does not exist yet included). Nothing
// when path, or where it leads, exists and is no regular file or a file this
// process may not write (its mode, a read-only file system), or the links do
// not end (too many of them, or a loop), or a part of the name is longer
// than the 255 bytes a file system name may have (counted in UTF-8, where a
// letter beyond ASCII takes two bytes or more); why then names path and what
// it is ("/tmp/out.spc is a FIFO, not a regular file", "/tmp/out.spc may not
// be written (Permission denied)"). Other problems (a missing folder, a folder
// without permission) are left to the write, which reports them.
std::optional<SaveTarget> saveTarget(const std::string &path, std::string &why);

// Opens the file a save of path writes for writing in place (a report or a
// log appended to, a file written afresh): as saveTarget allows, and never
// waiting, where the name became a FIFO meanwhile, for a reader. The file is
// cut to nothing unless append. The descriptor (close-on-exec), or -1 with
// why saying what was refused or what the system answered.
int openSaveTarget(const std::string &path, bool append, std::string &why);

// Replaces the file a save of path writes with bytes as a whole, as
// saveTarget allows: through a temporary file in that file's folder, on the
// disk before it is renamed over it, so that a failed write or a crash
// leaves the old file as it was; a file replaced keeps its mode, a new one
// is made as a plain create would make it. With mode (0600 for a file only
// its owner may read) the file has that mode instead, from before its first
// byte is written. False with why when refused or failed.
bool replaceSaveTarget(const std::string &path, std::string_view bytes, std::string &why,
                       std::optional<unsigned> mode = std::nullopt);

// Copies the regular file source, of at most maxBytes, to path as
// replaceSaveTarget writes (with mode as there), a piece at a time: the file
// replaced stays as it was until the whole copy is on the disk. False with
// why when source is no such file or cannot be read, or the write was
// refused or failed.
bool copyToSaveTarget(const std::string &source, const std::string &path, size_t maxBytes,
                      std::string &why, std::optional<unsigned> mode = std::nullopt);

// What a file mode stands for, in words ("a FIFO", "a folder").
const char *fileKind(unsigned mode);

} // namespace base
