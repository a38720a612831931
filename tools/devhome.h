#pragma once
// The installation of the developer tools (kordelhost, qumascript) when none
// is given: build/home beside the folder of the binaries, made from the
// default installation (config/) the first time.
#include <filesystem>
#include <string>

#include "base/paths.h"

namespace tools {

inline std::string developerHome(const char *defaultInstallation)
{
    namespace fs = std::filesystem;
    const fs::path home = fs::path(base::executableDir()).parent_path().parent_path() / "home";
    if (!fs::exists(home)) {
        std::error_code ec;
        fs::copy(defaultInstallation, home, fs::copy_options::recursive, ec);
        fs::remove(home / "CMakeLists.txt", ec);
    }
    return home.string();
}

} // namespace tools
