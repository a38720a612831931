#pragma once
// Loads the built language modules the way their callers do: through the
// platform loader, by absolute path from the module folder ($QUMA_MODULE_DIR),
// entries bound by name. Each module is loaded once per test process and kept
// loaded.
#include "lang/langexports.h"
#include "platform/module.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace langtest {

inline const std::array<const char *, 4> kModules = {"Qumalangenglish32", "Qumalangdeutsch32",
                                                     "Qumalangfrancais32", "Qumalangitaliano32"};

struct LangModule {
    std::unique_ptr<platform::Module> library;
    lang::SetLangStringFn setLangString = nullptr;
    lang::SetLang2StringFn setLang2String = nullptr;
    lang::SetLang3StringFn setLang3String = nullptr;
    lang::SetProcStringFn setProcString = nullptr;
    lang::SetTCPErrorStringFn setTCPErrorString = nullptr;
    lang::SetMenuStringFn setMenuString = nullptr;
};

// The module's entries; throws when the library or an entry is missing.
inline const LangModule &module(const std::string &name)
{
    static std::map<std::string, LangModule> loaded;
    if (auto it = loaded.find(name); it != loaded.end())
        return it->second;
    LangModule m;
    m.library = platform::Module::load(name);
    if (!m.library)
        throw std::runtime_error("cannot load " + name + ": " + platform::Module::lastError());
    auto bind = [&](auto &fn, const char *symbol) {
        fn = m.library->function<std::remove_reference_t<decltype(fn)>>(symbol);
        if (!fn)
            throw std::runtime_error(name + " lacks " + symbol);
    };
    bind(m.setLangString, "SetLangString");
    bind(m.setLang2String, "SetLang2String");
    bind(m.setLang3String, "SetLang3String");
    bind(m.setProcString, "SetProcString");
    bind(m.setTCPErrorString, "SetTCPErrorString");
    bind(m.setMenuString, "SetMenuString");
    return loaded.emplace(name, std::move(m)).first->second;
}

// A short-string buffer that starts as the short string "old" followed by a
// fill pattern, so that a call that must not write can be checked byte for byte.
struct ShortBuffer {
    std::array<unsigned char, 256> bytes;
    ShortBuffer()
    {
        bytes.fill(0xCC);
        bytes[0] = 3;
        std::memcpy(bytes.data() + 1, "old", 3);
    }
    unsigned char *data() { return bytes.data(); }
    std::string text() const
    {
        return std::string(reinterpret_cast<const char *>(bytes.data() + 1), bytes[0]);
    }
    bool untouched() const { return bytes == ShortBuffer().bytes; }
};

} // namespace langtest
