// The built library offers the script host's entries under their names and
// nothing of its C++ inside.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ScriptExports, EntriesByName)
{
    const std::string file = std::string(QUMA_BIN_DIR) + "/libQumascript32.so";
    void *lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    for (const char *name : {"ExecuteScript", "GetSizeOfObjectProperties", "GetObjectProperties"})
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(::dlsym(lib, "SetwinQUMAHandle"), nullptr);
    EXPECT_EQ(::dlsym(lib, "_ZN6script11startScriptERK7QStringiiSt8functionIFvRKNS_9ScriptEndEEE"),
              nullptr);
    ::dlclose(lib);
}

} // namespace
