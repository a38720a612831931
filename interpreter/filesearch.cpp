// Directory searches of tasks (FindFirst and FindNext).
#include "interpreter/filesearch.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/cp1252.h"
#include "base/paths.h"
#include "interpreter/text.h"

namespace kordel {
namespace {

namespace fs = std::filesystem;

// The matches of a search, taken one by one.
class DirectorySearch : public TaskResource {
public:
    explicit DirectorySearch(std::vector<std::string> names) : names(std::move(names)) {}
    std::optional<std::string> next()
    {
        if (at >= names.size())
            return std::nullopt;
        return names[at++];
    }

private:
    std::vector<std::string> names;
    size_t at = 0;
};

bool matchFrom(std::string_view p, std::string_view n)
{
    // Iterative match with one back-tracking point for the last '*'.
    size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || text::upper(p[pi]) == text::upper(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

void closeSearch(KordelTask &task)
{
    task.Search.reset();
    task.SearchActive = false;
}

} // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name)
{
    if (matchFrom(pattern, name))
        return true;
    if (pattern.size() >= 2 && pattern.ends_with(".*") && name.find('.') == std::string_view::npos)
        return matchFrom(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

std::optional<std::string> startDirectorySearch(KordelTask &task, const std::string &directory,
                                                const std::string &pattern)
{
    closeSearch(task);
    std::vector<std::string> names;
    std::error_code ec;
    const std::string dir = base::resolvePath(base::toSlashes(directory));
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Found in the file system's name (UTF-8), given to the procedure
        // and matched in its own (code page 1252).
        std::string name = base::systemName(it->path().filename().string());
        if (wildcardMatch(pattern, name))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) { return text::upper(x) < text::upper(y); });
    });
    if (names.empty())
        return std::nullopt;
    auto search = std::make_unique<DirectorySearch>(std::move(names));
    std::optional<std::string> first = search->next();
    task.Search = std::move(search);
    task.SearchActive = true;
    return first;
}

std::optional<std::string> continueDirectorySearch(KordelTask &task)
{
    auto *search = task.SearchActive ? dynamic_cast<DirectorySearch *>(task.Search.get()) : nullptr;
    if (!search)
        return std::nullopt;
    std::optional<std::string> name = search->next();
    if (!name)
        closeSearch(task);
    return name;
}

} // namespace kordel
