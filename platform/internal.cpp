#include "platform/internal.h"

#include "base/paths.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

std::string readAll(int fd)
{
    std::string s;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        s.append(buf, size_t(n));
    }
    return s;
}

bool writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace platform::detail
