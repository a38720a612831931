#include "testsupport/instance.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quma::test {
namespace {
Instance g_instance;
bool g_ready = false;

// A child that a test started with QUMA_TEST_CHILD works on its parent's
// instance, which the environment it inherited names.
bool adoptParentInstance()
{
    const char *child = std::getenv("QUMA_TEST_CHILD");
    const char *name = std::getenv("QUMA_INSTANCE");
    const char *home = std::getenv("QUMA_HOME");
    const char *modules = std::getenv("QUMA_MODULE_DIR");
    if (!child || !name || !home || !modules)
        return false;
    g_instance.name = name;
    g_instance.home = home;
    g_instance.root = fs::path(home).parent_path().string();
    g_instance.moduleDir = modules;
    return true;
}

} // namespace

const Instance &setUpInstance()
{
    if (g_ready)
        return g_instance;
    if (adoptParentInstance()) {
        g_ready = true;
        return g_instance;
    }
    std::random_device rd;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000);
    g_instance.name = "t" + tag;
    g_instance.root = (fs::temp_directory_path() / ("quma-test-" + tag)).string();
    g_instance.home = g_instance.root + "/home";
    g_instance.moduleDir = QUMA_BIN_DIR;
    for (const char *sub : {"CONFIG", "NUCDATA", "SPECTRUM"})
        fs::create_directories(fs::path(g_instance.home) / sub);
    fs::create_directories(fs::path(g_instance.root) / "xdg");
    fs::create_directories(fs::path(g_instance.root) / "run");
    ::setenv("QUMA_INSTANCE", g_instance.name.c_str(), 1);
    ::setenv("QUMA_HOME", g_instance.home.c_str(), 1);
    ::setenv("QUMA_MODULE_DIR", g_instance.moduleDir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_instance.root + "/xdg").c_str(), 1);
    ::setenv("QUMA_RUNTIME_DIR", (g_instance.root + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Without a runtime folder of the session, Qt and the sound server's
    // client make folders of their own in the temporary folder that nobody
    // removes: they get one inside the instance instead.
    if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); !xdg || !*xdg) {
        const fs::path run = fs::path(g_instance.root) / "xdg-run";
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
    g_ready = true;
    return g_instance;
}

const Instance &instance() { return setUpInstance(); }

void tearDownInstance()
{
    if (!g_ready)
        return;
    std::error_code ec;
    fs::remove_all(g_instance.root, ec);
}

} // namespace quma::test
