// Start-up and unloading of the core library in a process.
#include "core/startup.h"

#include "base/paths.h"
#include "core/gate.h"
#include "core/log.h"
#include "core/records.h"
#include "platform/holderlock.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace core {
namespace detail {
bool bindDriver(const platform::Module *module, const std::string &fileName);
void initGateState(int64_t firstCommandId);
} // namespace detail

namespace {

namespace fs = std::filesystem;

struct Startup {
    std::once_flag once;
    std::string programDir;
    std::string configDir;
    std::string setupDir;
    std::unique_ptr<platform::Module> driver;
    std::unique_ptr<platform::HolderLock> instruments; // held while this process drives them
    std::thread serverRestart; // looks for the server process meanwhile
    int64_t hostWindow = 0;
    bool started = false;
    ~Startup();
};

Startup &state()
{
    static Startup s;
    return s;
}

// Set while this thread runs the start-up, so that the helpers it calls do
// not wait for the start-up to end.
thread_local bool t_starting = false;

// Set when the start-up has run in this process.
constinit std::atomic<bool> g_started{false};

std::string withoutTrailingSlash(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// The driver's settings of the current user: an older installation's
// "IsDravik" goes, "DeviceOemType" becomes 1.
void fixDriverSettings()
{
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    const std::string key = "Software\\Vandrel\\Qumadrv32wdm";
    if (!user.keyExists(key))
        return;
    if (user.valueType(key, "IsDravik"))
        user.deleteValue(key, "IsDravik");
    if (user.valueType(key, "DeviceOemType") && user.readDword(key, "DeviceOemType") != 1u)
        user.writeDword(key, "DeviceOemType", 1);
}

// The running system's name and release, in place of the Windows version text.
std::string systemVersionText()
{
    struct utsname u {};
    if (::uname(&u) != 0)
        return {};
    return std::string(u.sysname) + " " + u.release;
}

// The one driver of this system, from the module folder (never the current
// directory). A driver without "SWI" is released again.
void bindDriverModule(Startup &st)
{
    std::unique_ptr<platform::Module> driver = platform::Module::load("qumadrv32wdm");
    if (!driver)
        return;
    writeLog("DLL", "DRV Handle=" + std::to_string(reinterpret_cast<uintptr_t>(driver.get())));
    if (detail::bindDriver(driver.get(), "libqumadrv32wdm.so"))
        st.driver = std::move(driver);
}

// Whether this process drives the instruments. The first process of the
// installation does; a later one only once the process that drove them has
// ended (a main program killed while a tool it started beside still runs):
// it then takes them over, so that nobody acquires on instruments that no
// process drives. Without a lock file the first process drives, as before.
bool takeInstruments(Startup &st, bool first, bool mapsValid)
{
    if (!mapsValid)
        return false;
    const std::string file = platform::instrumentsLockFile();
    auto lock = std::make_unique<platform::HolderLock>(file);
    if (lock->held()) {
        st.instruments = std::move(lock);
        return true;
    }
    if (lock->unusable()) {
        debugTrace("Instruments lock " + file + " not usable");
        return first;
    }
    return false;
}

void start()
{
    Startup &st = state();
    setCloseRequested(false);
    st.programDir = withoutTrailingSlash(base::programDir());
    st.configDir = withoutTrailingSlash(base::configDir());
    st.setupDir = withoutTrailingSlash(base::setupDir());
    std::error_code ec;
    fs::create_directories(st.setupDir, ec);

    const bool first = detail::openSharedMaps();
    const bool keeper = takeInstruments(st, first, spectrumRecord(0) != nullptr);
    detail::setKeepsInstruments(keeper);
    if (keeper) {
        fixDriverSettings();
        // Nobody waits for the server process: the search of the running
        // processes goes on while the driver starts.
        try {
            st.serverRestart = std::thread([] { restartServerProcess(); });
        } catch (...) {
            restartServerProcess();
        }
        const std::string version = systemVersionText();
        debugTrace("Winver=" + version);
        bindDriverModule(st);
    }
    if (!driverBound())
        debugTrace("Second call");
    if (first) {
        detail::setFirstProcessDefaults();
    } else if (keeper) {
        debugTrace("Instruments taken over: the program that drove them has ended");
        detail::setTakeOverDefaults();
    }

    std::random_device rd;
    std::mt19937_64 rng(rd());
    const double r = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    detail::initGateState(static_cast<int64_t>(std::llround(r * 1000000.0)));
    st.started = true;
    debugTrace("QUMAINT Initialize done");
}

Startup::~Startup()
{
    if (serverRestart.joinable())
        serverRestart.join();
    if (!started)
        return;
    setCloseRequested(true);
    if (driver) {
        detail::bindDriver(nullptr, {});
        driver.reset();
    }
    // No "DLL freed" trace here: at process exit the message bus that carries
    // traces may already be gone.
    detail::closeSharedMaps();
    instruments.reset();
}

} // namespace

int restartServerProcess()
{
    const char *own = std::getenv("QUMA_INSTANCE");
    const std::string instance = own ? own : "";
    for (const int pid : platform::findProcesses("OstrovaSrv")) {
        if (platform::processEnvironment(pid, "QUMA_INSTANCE") != instance)
            continue;
        std::error_code ec;
        const fs::path file = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (ec)
            continue;
        debugTrace("ostrovaSrv found: " + file.string());
        const int started =
            platform::startProcess((file.parent_path() / "OstrovaSrv").string(), {"-K"});
        if (started < 0)
            debugTrace("Failed");
        return started;
    }
    debugTrace("ostrovaSrv not found");
    return -1;
}

void ensureStarted()
{
    // Once started, every call (several for each command a caller sends)
    // costs one load.
    if (g_started.load(std::memory_order_acquire) || t_starting)
        return;
    std::call_once(state().once, [] {
        t_starting = true;
        start();
        t_starting = false;
    });
    g_started.store(true, std::memory_order_release);
}

const std::string &programDir()
{
    ensureStarted();
    return state().programDir;
}

const std::string &configDir()
{
    ensureStarted();
    return state().configDir;
}

const std::string &setupDir()
{
    ensureStarted();
    return state().setupDir;
}

int64_t hostWindow() { return state().hostWindow; }
void setHostWindow(int64_t target) { state().hostWindow = target; }

} // namespace core
