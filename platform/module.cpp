#include "platform/module.h"

#include "platform/internal.h"

#include <dlfcn.h>
#include <filesystem>

namespace platform {

namespace {
thread_local std::string g_lastError;

bool endsWithNoCase(const std::string &s, std::string_view end)
{
    return s.size() >= end.size() && detail::equalsNoCase(std::string_view(s).substr(s.size() - end.size()), end);
}
} // namespace

std::string Module::pathFor(const std::string &name)
{
    std::string base = name;
    if (endsWithNoCase(base, ".dll"))
        base.resize(base.size() - 4);
    else if (base.size() > 6 && base.compare(0, 3, "lib") == 0 && endsWithNoCase(base, ".so"))
        base = base.substr(3, base.size() - 6);
    // A plain name only: no folder, no way out of the module folder.
    if (base.empty() || base.find_first_of("/\\") != std::string::npos || base.find('\0') != std::string::npos ||
        base == "." || base == "..")
        return {};
    const std::string dir = detail::moduleDirectory();
    const std::string fileName = "lib" + base + ".so";
    std::error_code ec;
    const std::filesystem::path exact = std::filesystem::path(dir) / fileName;
    if (std::filesystem::exists(exact, ec))
        return std::filesystem::absolute(exact, ec).string();
    // Windows names differ in case ("QUMALANGENGLISH32.DLL").
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        if (detail::equalsNoCase(e.path().filename().string(), fileName))
            return std::filesystem::absolute(e.path(), ec).string();
    return std::filesystem::absolute(exact, ec).string();
}

std::unique_ptr<Module> Module::load(const std::string &name)
{
    const std::string file = pathFor(name);
    if (file.empty()) {
        g_lastError = "refused library name \"" + name + "\"";
        return nullptr;
    }
    void *h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *e = ::dlerror();
        g_lastError = e ? e : ("cannot load " + file);
        return nullptr;
    }
    g_lastError.clear();
    return std::unique_ptr<Module>(new Module(h, file));
}

std::string Module::lastError()
{
    return g_lastError;
}

Module::~Module()
{
    ::dlclose(handle);
}

void *Module::symbol(const char *name) const
{
    return name ? ::dlsym(handle, name) : nullptr;
}

} // namespace platform
