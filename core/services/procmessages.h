#pragma once
// Procedure messages from the interpreter to the main window (a ring of 20),
// the names and nesting levels of running procedures, the error-window time
// and the interpreter's version and debug flag.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace core {

// Procedure message ring of 20 entries; when full the oldest entry is dropped.
void setProcMessage(std::string_view text, int32_t code);
// The oldest unread message; nullopt when the ring is empty.
std::optional<std::pair<std::string, int32_t>> takeProcMessage();

} // namespace core
