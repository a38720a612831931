// The built library offers every entry its callers bind by name, and nothing
// of its inside.
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(Qumafit32, EntriesAreExportedAndInternalsHidden)
{
    void *lib = dlopen(QUMA_BIN_DIR "/libQumafit32.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name : {"PeakSearch", "PeakSearchLeftOut", "GaussFit", "CheckGaussFitFlag", "CheckPearsonFitFlag",
                             "EnableGaussFit", "EnablePearsonFit", "EnableFWHMFromCalib",
                             "EnableNewPeakSearch", "GetPearsonParameter", "GetTrovenikCentroid"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(dlsym(lib, "_ZN4qfit11pearsonAreaEddd"), nullptr);
    dlclose(lib);
}

} // namespace
