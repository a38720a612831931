#pragma once
// Libraries loaded at run time by name. A name is always opened by absolute
// path from the module folder (base::moduleDir(): $QUMA_MODULE_DIR or the
// program's own folder), never through the search path or the current
// directory, with RTLD_LOCAL. Names are plain library names such as
// "Qumalangenglish32" ("Qumalangenglish32.dll" and "libQumalangenglish32.so"
// are accepted too); a name with a path in it is refused.
#include <memory>
#include <string>

namespace platform {

class Module {
public:
    // nullptr when the library is missing or fails to load (lastError() says why).
    static std::unique_ptr<Module> load(const std::string &name);
    // The file that load(name) opens, or "" for a refused name.
    static std::string pathFor(const std::string &name);
    static std::string lastError();

    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    // nullptr when the library has no such entry.
    void *symbol(const char *name) const;
    template <typename F>
    F function(const char *name) const
    {
        return reinterpret_cast<F>(symbol(name));
    }
    const std::string &path() const { return file; }

private:
    Module(void *handle, std::string file) : handle(handle), file(std::move(file)) {}
    void *handle;
    std::string file;
};

} // namespace platform

// Binds entry `name` of a loaded module with the type of its declaration in
// the library's published header (include/<Library>.h), so that no caller
// retypes a signature: auto f = QUMA_ENTRY(*module, GetChannel);
#define QUMA_ENTRY(module, name) (module).function<decltype(&::name)>(#name)
