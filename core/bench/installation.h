#pragma once
// A private copy of the source tree's default installation for the core's
// benchmarks: its own program folder, settings, runtime folder and instance
// name, so that a benchmark never meets a running installation. extraInit is
// appended to the port definitions (QUMAINIT.TXT), e.g. "T=64" for a
// 64-port installation.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace corebench {

inline std::string binDir()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

inline std::string privateInstallation(const std::string &tag, const std::string &extraInit = {})
{
    namespace fs = std::filesystem;
    const fs::path source = fs::path(QUMA_SOURCE_DIR) / "config";
    const std::string name = tag + std::to_string(::getpid());
    const fs::path root = fs::temp_directory_path() / (tag + "." + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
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
