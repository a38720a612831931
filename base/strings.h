#pragma once
// Small text helpers over bytes, the same in every process whatever its
// locale: case changes touch only the ASCII letters (CP1252 letters above
// 127 stay as they are).
#include <string>
#include <string_view>

namespace base {

// The text without leading and trailing blanks, tabs, CR and LF.
std::string trim(std::string_view s);

// The text with a..z made A..Z.
std::string upper(std::string_view s);

// True when s begins with prefix (case counts).
bool startsWith(std::string_view s, std::string_view prefix);

} // namespace base
