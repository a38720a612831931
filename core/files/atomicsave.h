#pragma once
// The atomic save every file writer of this library goes through: the bytes
// go to a temporary file in the target's folder, which then replaces the
// target by a rename, so that a reader never sees half a file and a failed
// write leaves the old file as it was. Where the file system makes unnamed
// files the temporary file is one, named only once it is written: a new
// file then appears under its name in one step, with no rename. The folder
// is locked for the whole of a save (two processes appending to one file
// take turns), the name is written as given (a name in another letter case
// is another file, left as it is), the file keeps the mode of the one it replaces, a symbolic
// link is followed to the file it leads to, a name that stands for no
// regular file is refused, and temporary files that killed saves left
// behind are swept. The library's export WriteFileAtomically offers the
// same to the N42 writer of its companion library.
#include <functional>
#include <string>
#include <string_view>

namespace core::files {

// Where a save's bytes go: straight into the temporary file, each block
// handed over in one system call.
class SaveOutput {
public:
    explicit SaveOutput(int fd) : fd(fd) {}
    // False on a write error.
    bool write(std::string_view bytes);
    // first and then second, in one system call.
    bool write(std::string_view first, std::string_view second);

private:
    int fd;
};

// Writes a file through a temporary file in the same folder and a rename, so
// that a failed write leaves the old file as it was; the folder is locked
// against other saves meanwhile. The name is written exactly as given, never
// over a file whose name differs in letter case, and the file keeps the
// mode of the one it replaces. A symbolic link is followed: the file it leads
// to is written (in its own folder) and the link stays. A name that stands
// for anything but a regular file (a folder, FIFO, socket or device, or a
// link to one) is refused before anything is written: false, and
// lastRefusal() says why. With append, the old content is copied first and
// `before` receives its last two bytes (empty when there is none). body
// writes the new bytes; false or any write error removes the temporary file
// and answers false.
bool writeAtomically(const std::string &path, bool append,
                     const std::function<bool(SaveOutput &, std::string_view before)> &body);

// Why the last writeAtomically of this thread refused its target ("... is a
// FIFO, not a regular file") or failed ("<folder> may not be written
// (Permission denied)", "<file>: No space left on device"); empty when it
// wrote, or failed without an answer of the system.
std::string lastRefusal();

// Whether saves write to an unnamed file where they can (the default). Off,
// every save takes the way of the file systems that make none: a temporary
// file named from the start (for tests).
void allowUnnamedTemporaries(bool allow);

} // namespace core::files
