// Files that procedures name, kept below their directory.
#include "interpreter/filepaths.h"

#include <array>
#include <filesystem>

#include "base/paths.h"
#include "include/Qumaint32.h"
#include "interpreter/engine.h"

namespace kordel {

namespace fs = std::filesystem;

std::string spectrumDirectoryOf(int32_t spectrum)
{
    if (spectrum > 0) {
        std::array<char, 512> path{};
        GetSpectrumPath(spectrum, path.data());
        path.back() = 0;
        if (path[0] != 0)
            return base::toSlashes(path.data());
    }
    return configDirectory();
}

std::optional<std::string> fileBelow(const std::string &dir, std::string_view name)
{
    const std::string slashed = base::toSlashes(name);
    if (slashed.empty() || slashed.front() == '/' || (slashed.size() > 1 && slashed[1] == ':'))
        return std::nullopt;
    const std::string joined = base::resolvePath(base::joinPath(dir, slashed));
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::path(dir), ec);
    if (ec)
        return std::nullopt;
    const fs::path file = fs::weakly_canonical(fs::path(joined), ec);
    if (ec)
        return std::nullopt;
    const fs::path rel = file.lexically_relative(base);
    if (rel.empty() || rel == "." || *rel.begin() == "..")
        return std::nullopt;
    return joined;
}

std::optional<std::string> procedureFile(const std::string &folder, std::string_view name)
{
    const std::string slashed = base::toSlashes(name);
    if (!slashed.empty() && slashed.front() == '/')
        return base::resolvePath(slashed);
    return fileBelow(folder, slashed);
}

} // namespace kordel
