// The built library offers the print module's entries under their names and
// nothing of its C++ inside.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(PrnExports, EntriesByName)
{
    const std::string file = std::string(QUMA_BIN_DIR) + "/libQumaprn32.so";
    void *lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    for (const char *name :
         {"PrintSpectrum", "PrintSpectrumAppended", "PrintSpectrumPage", "CloseAppendedPrint", "PrintText", "FormFeed",
          "SetupPrinter", "SetTextFileFont", "PrintTextFile", "GetPrinterBusy",
          "PrintFormattedPage", "ShowFormattedPage", "GetScreenBusy", "GetDBLClickString"})
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    for (const char *hidden :
         {"_ZN3prn10PrintState8instanceEv", "_ZN3prn8tickStepEd", "_ZN3prn4page12gaugeColourEi"})
        EXPECT_EQ(::dlsym(lib, hidden), nullptr) << hidden;
    ::dlclose(lib);
}

} // namespace
