#pragma once
// Files that procedures name: the directory of a spectrum and a name kept
// below a directory.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kordel {

// The directory of spectrum n (the core's GetSpectrumPath, '/'-separated);
// n of 0 or less, or a spectrum without one, gives the configuration directory.
std::string spectrumDirectoryOf(int32_t spectrum);

// dir + name in the file's existing letter case, when the result lies below
// dir (a name with ".." leading out of it, or an absolute name, gives nothing).
std::optional<std::string> fileBelow(const std::string &dir, std::string_view name);

} // namespace kordel
