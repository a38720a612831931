#pragma once
// The names of the entries of a folder, sorted: what a test compares after a
// program wrote, moved or removed files there.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quma::test {

inline std::vector<std::string> fileNames(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace quma::test
