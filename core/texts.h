#pragma once
// Language texts: the host binds the entries of the language module it
// loaded (LoadLanguageDllFunctions with its platform::Module*); every text
// request of this library and its callers is forwarded to them.
#include <cstdint>
#include <string>

namespace platform {
class Module;
}

namespace core {

// Binds the six entries of a loaded language module; a missing entry stays
// unbound (a module made before the third table lacks SetLang3String);
// nullptr unbinds all. A later call replaces the bindings.
void bindLanguageModule(const platform::Module *module);

// Text number `index` of the main table; empty without a bound module.
std::string langString(uint8_t index);
std::string lang2String(uint8_t index);
std::string lang3String(uint16_t index);
// Procedure-language message text `index`.
std::string procString(int32_t index);

} // namespace core
