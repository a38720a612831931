#include "platform/internal.h"

#include "base/paths.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace platform::detail {

namespace {
std::string withoutTrailingSlash(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}
} // namespace

std::string programDirectory() { return withoutTrailingSlash(base::programDir()); }

std::string moduleDirectory() { return withoutTrailingSlash(base::moduleDir()); }

std::string lowerAscii(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool makeDirs(const std::string &path, unsigned mode)
{
    std::error_code ec;
    const std::filesystem::path p(path);
    if (std::filesystem::is_directory(p, ec))
        return true;
    if (p.has_parent_path() && p.parent_path() != p)
        std::filesystem::create_directories(p.parent_path(), ec);
    if (::mkdir(path.c_str(), mode) == 0)
        return true;
    return errno == EEXIST && std::filesystem::is_directory(p, ec);
}

} // namespace platform::detail
