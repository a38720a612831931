#include "platform/mailslot.h"

namespace platform {

std::unique_ptr<Mailslot> Mailslot::create(const std::string &, size_t) { return nullptr; }
Mailslot::~Mailslot() = default;
size_t Mailslot::count() const { return 0; }
std::optional<size_t> Mailslot::nextSize() const { return std::nullopt; }
std::optional<std::vector<uint8_t>> Mailslot::read(int) { return std::nullopt; }
std::optional<std::string> Mailslot::readText(int) { return std::nullopt; }
bool Mailslot::write(const std::string &, std::span<const uint8_t>, int) { return false; }
bool Mailslot::write(const std::string &, std::string_view, int) { return false; }
bool Mailslot::exists(const std::string &) { return false; }
int64_t Mailslot::receive(const Message &) { return 0; }

} // namespace platform
