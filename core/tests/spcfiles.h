#pragma once
// The folder and whole-file access of the spectrum-file tests.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/instance.h"

namespace spcfiles {

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The tests' folder below the test's own directory.
inline std::string dir()
{
    const std::string d = quma::test::instance().root + "/spc";
    std::filesystem::create_directories(d);
    return d;
}

} // namespace spcfiles
