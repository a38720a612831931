#pragma once
// A private copy of the source tree's default installation for the core's
// benchmarks: its own program folder, settings, runtime folder and instance
// name, so that a benchmark never meets a running installation. extraInit is
// appended to the port definitions (QUMAINIT.TXT), e.g. "T=64" for a
// 64-port installation.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace corebench {

inline std::string binDir()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Removes folder (with everything in it) when the process ends, so that a
// benchmark leaves nothing behind in the temporary folder.
inline void removeAtExit(const std::string &folder)
{
    static struct Folders {
        std::vector<std::string> list;
        ~Folders()
        {
            for (const std::string &f : list) {
                std::error_code ec;
                std::filesystem::remove_all(f, ec);
            }
        }
    } folders;
    if (std::find(folders.list.begin(), folders.list.end(), folder) == folders.list.end())
        folders.list.push_back(folder);
}

inline std::string privateInstallation(const std::string &tag, const std::string &extraInit = {})
{
    namespace fs = std::filesystem;
    const fs::path source = fs::path(QUMA_SOURCE_DIR) / "config";
    const std::string name = tag + std::to_string(::getpid());
    const fs::path root = fs::temp_directory_path() / (tag + "." + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    removeAtExit(root.string());
    fs::copy(source, root / "home", fs::copy_options::recursive);
    fs::remove(root / "home" / "CMakeLists.txt");
    if (!extraInit.empty())
        std::ofstream(root / "home" / "CONFIG" / "QUMAINIT.TXT", std::ios::binary | std::ios::app)
            << extraInit << "\r\n";
    for (const char *sub : {"xdg", "run"})
        fs::create_directories(root / sub);
    ::setenv("QUMA_INSTANCE", name.c_str(), 1);
    ::setenv("QUMA_HOME", (root / "home").c_str(), 1);
    ::setenv("QUMA_MODULE_DIR", binDir().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    ::setenv("QUMA_RUNTIME_DIR", (root / "run").c_str(), 1);
    return root.string();
}

} // namespace corebench
