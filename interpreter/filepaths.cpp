// Files that procedures name: the rule of every file command.
#include "interpreter/filepaths.h"

#include <array>
#include <filesystem>

#include "base/cp1252.h"
#include "base/paths.h"
#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "interpreter/text.h"

namespace kordel {

namespace fs = std::filesystem;

std::string spectrumDirectoryOf(int32_t spectrum)
{
    if (spectrum > 0) {
        std::array<char, 512> path{};
        GetSpectrumPath(spectrum, path.data());
        path.back() = 0;
        // The core's names are in code page 1252, the file system's UTF-8.
        if (path[0] != 0)
            return base::toSlashes(base::fileSystemName(path.data()));
    }
    return configDirectory();
}

namespace {

// dir + name in the file's existing letter case (for a save, the folders
// only), when the result lies below
// dir (a name with ".." leading out of it, or an absolute name, gives nothing).
std::optional<std::string> fileBelow(const std::string &dir, std::string_view name, FileUse use)
{
    const std::string slashed = base::toSlashes(name);
    if (slashed.empty() || slashed.front() == '/' || (slashed.size() > 1 && slashed[1] == ':'))
        return std::nullopt;
    const std::string joined = use == FileUse::Save ? base::savePath(base::joinPath(dir, slashed))
                                                    : base::resolvePath(base::joinPath(dir, slashed));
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

} // namespace

std::string systemText(std::string_view text) { return base::systemName(text); }

std::optional<std::string> procedureFile(const std::string &folder, std::string_view name,
                                         FileUse use)
{
    // A procedure's name is in code page 1252; the file's name is UTF-8.
    const std::string slashed = base::toSlashes(base::fileSystemName(name));
    if (!slashed.empty() && slashed.front() == '/')
        return use == FileUse::Save ? base::savePath(slashed) : base::resolvePath(slashed);
    // "SUB/../F.TXT" names F.TXT of the folder whether SUB exists or not.
    const std::string normal = fs::path(slashed).lexically_normal().generic_string();
    if (normal.empty() || normal == "." || normal == ".." || normal.starts_with("../"))
        return std::nullopt;
    return fileBelow(folder, normal, use);
}

std::string refusedFileName(std::string_view name)
{
    const std::string slashed = base::toSlashes(name);
    if (text::trimmed(slashed).empty())
        return "empty file name";
    if (slashed.size() > 1 && slashed[1] == ':')
        return std::string(name) + " names a drive";
    const std::string normal = fs::path(slashed).lexically_normal().generic_string();
    if (normal == "." || normal == "./")
        return std::string(name) + " names its folder, not a file";
    return std::string(name) + " leads out of its folder";
}

} // namespace kordel
