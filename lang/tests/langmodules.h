#pragma once
// Loads the built language modules the way their callers do: by absolute
// path from the module folder ($QUMA_MODULE_DIR), RTLD_LOCAL, entries bound
// by name. Each module is loaded once per test process and kept loaded.
#include "lang/langexports.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <stdexcept>
#include <string>

namespace langtest {

inline const std::array<const char *, 4> kModules = {
    "Qumalangenglish32", "Qumalangdeutsch32", "Qumalangfrancais32", "Qumalangitaliano32"};

struct LangModule {
    void *handle = nullptr;
    lang::SetLangStringFn setLangString = nullptr;
    lang::SetLang2StringFn setLang2String = nullptr;
    lang::SetProcStringFn setProcString = nullptr;
    lang::SetTCPErrorStringFn setTCPErrorString = nullptr;
    lang::SetMenuStringFn setMenuString = nullptr;
};

inline std::string modulePath(const std::string &name)
{
    const char *dir = std::getenv("QUMA_MODULE_DIR");
    if (!dir || dir[0] != '/')
        throw std::runtime_error("QUMA_MODULE_DIR is not an absolute path");
    return std::string(dir) + "/lib" + name + ".so";
}

// The module's entries; throws when the library or an entry is missing.
inline const LangModule &module(const std::string &name)
{
    static std::map<std::string, LangModule> loaded;
    if (auto it = loaded.find(name); it != loaded.end())
        return it->second;
    LangModule m;
    m.handle = ::dlopen(modulePath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.handle)
        throw std::runtime_error(std::string("cannot load ") + name + ": " + ::dlerror());
    auto bind = [&](auto &fn, const char *symbol) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(m.handle, symbol));
        if (!fn)
            throw std::runtime_error(name + " lacks " + symbol);
    };
    bind(m.setLangString, "SetLangString");
    bind(m.setLang2String, "SetLang2String");
    bind(m.setProcString, "SetProcString");
    bind(m.setTCPErrorString, "SetTCPErrorString");
    bind(m.setMenuString, "SetMenuString");
    return loaded.emplace(name, m).first->second;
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
    std::string text() const { return std::string(reinterpret_cast<const char *>(bytes.data() + 1), bytes[0]); }
    bool untouched() const { return bytes == ShortBuffer().bytes; }
};

inline std::string langString(const LangModule &m, unsigned index)
{
    ShortBuffer b;
    m.setLangString(b.data(), static_cast<uint8_t>(index));
    return b.untouched() ? std::string("<none>") : b.text();
}

} // namespace langtest
