#pragma once
// Messages of the sample changer and the laboratory system: fields
// separated by '@', the first naming the message, the others "key=value".
// Pure over text (tests, fuzz target).
#include <optional>
#include <string>
#include <string_view>

namespace kordel::arl {

inline constexpr size_t kMessageMax = 512; // a received message
inline constexpr size_t kValueMax = 127;
inline constexpr size_t kPieceMax = 127;

// The message's name: its first field without surrounding blanks.
std::string name(std::string_view message);
// The value of the field whose key is exactly `key` (case-sensitive; SID1
// never finds SID10): the text after its '=' up to the next '@', without
// blanks, tabs, CR and LF, cut to kValueMax. Nothing when no field has that
// key or the field has no '='.
std::optional<std::string> value(std::string_view message, std::string_view key);

// A number as "%9.3e": "1.23E+003" right-aligned in 9 characters.
std::string number9(double v);

} // namespace kordel::arl
