#include "platform/module.h"

#include "platform/internal.h"

#include "base/paths.h"
#include "base/strings.h"

#include <dlfcn.h>
#include <filesystem>

namespace platform {

namespace {
thread_local std::string g_lastError;

} // namespace

std::string Module::pathFor(const std::string &name)
{
    std::string stem = name;
    if (base::endsWithNoCase(stem, ".dll"))
        stem.resize(stem.size() - 4);
    else if (stem.size() > 6 && stem.compare(0, 3, "lib") == 0 && base::endsWithNoCase(stem, ".so"))
        stem = stem.substr(3, stem.size() - 6);
    // A plain name only: no folder, no way out of the module folder.
    if (stem.empty() || stem.find_first_of("/\\") != std::string::npos ||
        stem.find('\0') != std::string::npos || stem == "." || stem == "..")
        return {};
    std::error_code ec;
    const std::string dir = std::filesystem::absolute(detail::moduleDirectory(), ec).string();
    const std::string exact = base::joinPath(dir, "lib" + stem + ".so");
    // Windows names differ in case ("QUMALANGENGLISH32.DLL").
    if (const auto found = base::findCaseInsensitive(exact))
        return *found;
    return exact;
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

std::string Module::lastError() { return g_lastError; }

Module::~Module() { ::dlclose(handle); }

void *Module::symbol(const char *name) const { return name ? ::dlsym(handle, name) : nullptr; }

} // namespace platform
