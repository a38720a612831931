#include "base/paths.h"

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "base/strings.h"

namespace base {
namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isDir(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> splitComponents(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t j = std::min(path.find('/', i), path.size());
        if (j > i)
            parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// The entries of a folder (without "." and ".."), read once while the folder
// is unchanged (FolderStamp). Saving a new file looks for case variants of
// every folder on its way, and reading a large folder (the temporary folder,
// a home folder) each time costs far more than the save itself.
class Listings {
public:
    std::shared_ptr<const std::vector<std::string>> entries(const std::string &dir)
    {
        const auto stamp = FolderStamp::of(dir);
        if (!stamp)
            return nullptr;
        {
            std::lock_guard lock(mu);
            if (auto it = cache.find(dir); it != cache.end() && it->second.stamp == *stamp)
                return it->second.names;
        }
        const timespec readAt = FolderStamp::now();
        auto names = std::make_shared<std::vector<std::string>>();
        DIR *d = ::opendir(dir.c_str());
        if (!d)
            return nullptr;
        while (const dirent *e = ::readdir(d)) {
            const std::string_view entry = e->d_name;
            if (entry != "." && entry != "..")
                names->emplace_back(entry);
        }
        ::closedir(d);
        std::lock_guard lock(mu);
        if (stamp->settledAt(readAt)) {
            if (cache.size() >= kMaxFolders)
                cache.clear();
            cache[dir] = {*stamp, names};
        } else {
            cache.erase(dir);
        }
        return names;
    }

private:
    static constexpr size_t kMaxFolders = 64;
    struct Entry {
        FolderStamp stamp;
        std::shared_ptr<const std::vector<std::string>> names;
    };
    std::mutex mu;
    std::unordered_map<std::string, Entry> cache;
};

Listings &listings()
{
    static Listings instance;
    return instance;
}

// Entries of dir whose name matches name without regard to case, sorted so
// that the outcome does not depend on the order of the directory.
std::vector<std::string> matchesIn(const std::string &dir, const std::string &name)
{
    std::vector<std::string> found;
    const auto entries = listings().entries(dir.empty() ? "." : dir);
    if (!entries)
        return found;
    for (const std::string &entry : *entries)
        if (sameNameIgnoringCase(entry, name))
            found.push_back(entry);
    std::sort(found.begin(), found.end());
    return found;
}

std::string join(const std::string &prefix, const std::string &name)
{
    if (prefix.empty())
        return name;
    if (prefix.back() == '/')
        return prefix + name;
    return prefix + "/" + name;
}

// Resolves parts[i..] below prefix; a folder component must lead on to an
// existing entry, so several case variants are tried in turn.
std::optional<std::string> resolveFrom(const std::string &prefix,
                                       const std::vector<std::string> &parts, std::size_t i)
{
    if (i == parts.size())
        return prefix;
    const std::string &name = parts[i];
    const bool last = i + 1 == parts.size();
    auto tryEntry = [&](const std::string &entry) -> std::optional<std::string> {
        const std::string p = join(prefix, entry);
        if (!exists(p) || (!last && !isDir(p)))
            return std::nullopt;
        return resolveFrom(p, parts, i + 1);
    };
    if (auto r = tryEntry(name))
        return r;
    if (name == "." || name == "..")
        return std::nullopt;
    for (const std::string &entry : matchesIn(prefix, name)) {
        if (entry == name)
            continue;
        if (auto r = tryEntry(entry))
            return r;
    }
    return std::nullopt;
}

std::string withSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string envDir(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? withSlash(toSlashes(v)) : std::string();
}

// A folder below the program directory, in its existing spelling when there.
std::string subDir(const char *name)
{
    const std::string home = programDir();
    if (auto found = findCaseInsensitive(home + name); found && isDir(*found))
        return withSlash(*found);
    return home + name + "/";
}

} // namespace

std::string toSlashes(std::string_view path)
{
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (equalsNoCase(a, b))
        return true;
    // Two ASCII names that differ in more than ASCII case differ in any case.
    if (isAscii(a) && isAscii(b))
        return false;
    // Names with letters beyond ASCII (UTF-8 file names such as "Ä").
    return QString::fromUtf8(a.data(), qsizetype(a.size()))
               .compare(QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

std::optional<std::string> findCaseInsensitive(std::string_view path)
{
    const std::string p = toSlashes(path);
    if (p.empty())
        return std::nullopt;
    if (exists(p))
        return p;
    const bool absolute = p.front() == '/';
    const auto parts = splitComponents(p);
    if (parts.empty())
        return std::nullopt;
    auto r = resolveFrom(absolute ? "/" : "", parts, 0);
    if (r && p.back() == '/' && r->back() != '/')
        *r += '/';
    return r;
}

std::string resolvePath(std::string_view path)
{
    const std::string p = toSlashes(path);
    // A name in a folder that exists as spelled: only the name's spelling is
    // looked up, in that folder. (Looking for other spellings of every folder
    // above it, as below, reads each of them: the temporary or home folder on
    // every save of a new file.)
    if (const size_t slash = p.find_last_of('/'); slash != std::string::npos && slash > 0) {
        const std::string folder = p.substr(0, slash), name = p.substr(slash + 1);
        if (!name.empty() && name != "." && name != ".." && isDir(folder)) {
            if (exists(p))
                return p;
            const std::vector<std::string> spellings = matchesIn(folder, name);
            return spellings.empty() ? p : join(folder, spellings.front());
        }
    }
    if (auto found = findCaseInsensitive(p))
        return *found;
    // Keep the real spelling of the longest existing folder prefix.
    const bool absolute = !p.empty() && p.front() == '/';
    const auto parts = splitComponents(p);
    std::string prefix = absolute ? "/" : "";
    std::size_t i = 0;
    for (; i < parts.size(); ++i) {
        std::vector<std::string> head(parts.begin(), parts.begin() + long(i) + 1);
        auto r = resolveFrom(absolute ? "/" : "", head, 0);
        if (!r || !isDir(*r))
            break;
        prefix = *r;
    }
    std::string out = prefix;
    for (; i < parts.size(); ++i)
        out = join(out, parts[i]);
    if (!p.empty() && p.back() == '/' && (out.empty() || out.back() != '/'))
        out += '/';
    return out;
}

std::string savePath(std::string_view path)
{
    const std::string p = toSlashes(path);
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos)
        return p;
    const std::string name = p.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return resolvePath(p);
    if (slash == 0)
        return p;
    return join(resolvePath(p.substr(0, slash)), name);
}

std::string executableDir()
{
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return "./";
    buf.resize(std::size_t(n));
    const auto slash = buf.rfind('/');
    return slash == std::string::npos ? std::string("./") : buf.substr(0, slash + 1);
}

std::string programDir()
{
    std::string dir = envDir("QUMA_HOME");
    return dir.empty() ? executableDir() : dir;
}

std::string moduleDir()
{
    std::string dir = envDir("QUMA_MODULE_DIR");
    return dir.empty() ? executableDir() : dir;
}

std::string configDir()
{
    const std::string home = programDir();
    if (auto found = findCaseInsensitive(home + "CONFIG"); found && isDir(*found))
        return withSlash(*found);
    return home;
}

std::string nucdataDir() { return subDir("NUCDATA"); }
std::string spectrumDir() { return subDir("SPECTRUM"); }
std::string setupDir() { return subDir("Setup"); }

std::optional<FolderStamp> FolderStamp::of(const std::string &folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

timespec FolderStamp::now()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

bool FolderStamp::settledAt(const timespec &readingBegan) const
{
    // Two seconds cover the coarsest clock tick of the file systems in use.
    return readingBegan.tv_sec - std::max(modified.tv_sec, changed.tv_sec) >= 2;
}

bool FolderStamp::operator==(const FolderStamp &o) const
{
    auto same = [](const timespec &a, const timespec &b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == o.device && inode == o.inode && size == o.size && same(modified, o.modified) &&
           same(changed, o.changed);
}

std::string spectrumFolderFor(std::string_view programDir, std::string_view path)
{
    const std::string p = toSlashes(path);
    std::string dir(programDir);
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (p.starts_with("./"))
        return dir + "/" + p.substr(2);
    if (p.starts_with("/") || (p.size() >= 2 && p[1] == ':'))
        return p;
    return dir + "/" + p;
}

std::string joinPath(std::string_view dir, std::string_view name)
{
    std::string d = toSlashes(dir);
    std::string n = toSlashes(name);
    while (!n.empty() && n.front() == '/' && !d.empty())
        n.erase(0, 1);
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    if (d.empty())
        return n;
    if (d == "/")
        return d + n;
    return d + "/" + n;
}

} // namespace base
