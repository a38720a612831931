#pragma once
// What a read may open. Every file that an operator, a setting or a
// procedure names is opened for reading only when it is a regular file (or a
// symbolic link to one), and never in a way that waits: a FIFO would hold the
// reader until some writer came, a device may never end (or act when
// opened), and a folder holds no bytes. Anything else is refused with a
// reason that names the file and what it is ("/tmp/a.spc is a FIFO, not a
// regular file"), for the reader to show where the operator acted.
#include <cstddef>
#include <string>

class QFile;

namespace base {

// Whether path names a regular file, or a link that leads to one, now; a
// look that opens nothing (for readers that open the file through a library
// of their own: a database, an image reader, a table reader). False with why
// ("<path> is a folder, not a regular file", "<path>: No such file or
// directory").
bool isReadTarget(const std::string &path, std::string &why);

// Opens path for reading as the rule above allows: looked at first, then
// opened without waiting and looked at once more through the descriptor (a
// name that became something else meanwhile is refused too). The descriptor
// (close-on-exec, its reads wait as usual) or -1 with why.
int openReadTarget(const std::string &path, std::string &why);

// Opens file, named by its fileName(), read-only in the same way. False
// with why, the file left closed.
bool openReadTarget(QFile &file, std::string &why);

// The whole of the regular file path when it holds at most maxBytes; a
// larger file is refused ("<path> is larger than N bytes") and nothing is
// read. False with why.
bool readReadTarget(const std::string &path, size_t maxBytes, std::string &bytes,
                    std::string &why);

} // namespace base
