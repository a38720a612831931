#pragma once
// Helpers shared by the platform sources (not part of the interface).
#include <string>
#include <string_view>

namespace platform::detail {

std::string programDirectory();
std::string moduleDirectory();
// Creates `path` (and parents) when missing; the last folder gets `mode`.
bool makeDirs(const std::string &path, unsigned mode);
// Everything left to read from `fd` (to its end or its first error).
std::string readAll(int fd);
// Writes all of `data` to `fd`; false on an error.
bool writeAll(int fd, const std::string &data);

// The speed of the serial line open at fd, in baud, set exactly (any rate
// the device takes) and read back as the device reports it (-1: no line).
bool setLineSpeed(int fd, int baud);
int lineSpeed(int fd);

} // namespace platform::detail
