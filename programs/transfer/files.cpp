#include "programs/transfer/files.h"

namespace transfer {

namespace fs = std::filesystem;

bool moveReplacing(const fs::path &from, const fs::path &to, std::error_code &ec)
{
    ec.clear();
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    if (ec != std::errc::cross_device_link)
        return false;
    fs::path part = to;
    part += ".part";
    std::error_code ignored;
    if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(part, ignored);
        return false;
    }
    fs::rename(part, to, ec);
    if (ec) {
        fs::remove(part, ignored);
        return false;
    }
    // The file is in place; a source that cannot be removed is moved again
    // (and replaced) next time.
    fs::remove(from, ignored);
    return true;
}

} // namespace transfer
