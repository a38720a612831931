#pragma once
// Moving the instrument's files from the temporary folder into the
// destination folder.
#include <filesystem>
#include <system_error>

namespace transfer {

// Moves a file, replacing a file of the target's name: a rename, or, when
// the two folders lie on different file systems, a copy to a temporary file
// beside the target that is renamed over it, and then the source removed.
// False with ec set when the file could not be moved: the source stays and
// nothing half-written is left beside the target.
bool moveReplacing(const std::filesystem::path &from, const std::filesystem::path &to,
                   std::error_code &ec);

} // namespace transfer
