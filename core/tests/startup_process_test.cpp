// Two real processes on one instance: the first creates the maps with their
// defaults; a second attaches, is told it is not first, binds no driver and
// sees the first process's data. A later process takes the instruments over
// once the process that drove them has ended.
#include "core/gate.h"
#include "core/records.h"
#include "platform/holderlock.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/ui.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "include/Qumaint32.h"
#include "testsupport/children.h"
#include "testsupport/instance.h"

namespace {

bool isChild() { return std::getenv("QUMA_TEST_CHILD") != nullptr; }

double ioDouble(size_t offset)
{
    double v = 0;
    std::memcpy(&v, reinterpret_cast<const unsigned char *>(core::dllVariables()) + offset, 8);
    return v;
}

// Runs one test of this executable in a child process on the same instance.
int runChild(const char *filter)
{
    ::setenv("QUMA_TEST_CHILD", "1", 1);
    const int pid =
        platform::startProcess("/proc/self/exe", {std::string("--gtest_filter=") + filter});
    ::unsetenv("QUMA_TEST_CHILD");
    if (pid < 0)
        return -1;
    return platform::waitProcess(pid, 30000).value_or(-2);
}

TEST(StartupProcess, FirstProcessThenSecond)
{
    quma::test::ChildProcesses children;
    if (isChild())
        GTEST_SKIP() << "parent side";
    // The first start tidies the driver's settings of the user.
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    const char *key = "Software\\Vandrel\\Qumadrv32wdm";
    ASSERT_TRUE(user.writeDword(key, "IsDravik", 1));
    ASSERT_TRUE(user.writeDword(key, "DeviceOemType", 3));

    EXPECT_TRUE(CheckFirstInstance(0));
    EXPECT_FALSE(user.valueType(key, "IsDravik").has_value());
    EXPECT_EQ(user.readDword(key, "DeviceOemType"), 1u);
    // The documented defaults, read as raw bytes of the maps.
    EXPECT_EQ(ioDouble(16), 90.0);            // variable 1: PercentageAlarm
    EXPECT_EQ(ioDouble(280 * 63 + 16), 90.0); // variable 64
    EXPECT_EQ(core::portRecord(1)->PhysicalPort, 1);
    EXPECT_EQ(core::portRecord(2)->PhysicalPort, -1);
    for (int i = 0; i <= 64; ++i)
        EXPECT_EQ(core::portRecord(i)->OwnSpectrum, i);

    // Data the second process must see.
    core::spectrumRecord(7)->Length = 4096;
    core::portRecord(9)->PhysicalPort = 3;
    EXPECT_EQ(runChild("StartupProcess.SecondProcess"), 0);
    // What the second wrote is visible here.
    EXPECT_EQ(core::spectrumRecord(8)->Length, 512);
}

// An installation whose default spectrum folder (program folder +
// "/SPECTRUM") is longer than the record holds: the record keeps no folder
// instead of a cut one, and a save with a bare name is refused with the
// whole name, folder included, instead of going to the cut folder or to the
// working folder. A folder of 255 characters is kept (a name in it is then
// longer than a file's name may be); a shorter one is written to.
TEST(StartupProcess, TheDefaultSpectrumFolderIsKeptWholeOrNotAtAll)
{
    quma::test::ChildProcesses children;
    if (isChild())
        GTEST_SKIP() << "parent side";
    const std::string instance = std::getenv("QUMA_INSTANCE");
    const std::string home = std::getenv("QUMA_HOME");
    const std::string modules = std::getenv("QUMA_MODULE_DIR");
    // No driver: the child's core runs without instruments.
    const std::string noModules = quma::test::instance().root + "/nomodules";
    std::filesystem::create_directories(noModules);
    for (const size_t folderLength : {240, 255, 256}) {
        SCOPED_TRACE(folderLength);
        // Folders of 40 characters down to the length wanted.
        std::string longHome =
            quma::test::instance().root + "/install-" + std::to_string(folderLength);
        const size_t homeLength = folderLength - std::string("/SPECTRUM").size();
        while (longHome.size() < homeLength)
            longHome +=
                "/" + std::string(std::min<size_t>(40, homeLength - longHome.size() - 1), 'd');
        ASSERT_EQ(longHome.size(), homeLength);
        std::filesystem::create_directories(longHome);
        ::setenv("QUMA_HOME", longHome.c_str(), 1);
        ::setenv("QUMA_INSTANCE", (instance + "-long" + std::to_string(folderLength)).c_str(), 1);
        ::setenv("QUMA_MODULE_DIR", noModules.c_str(), 1);
        const int rc = runChild("StartupProcess.InstalledInALongFolder");
        ::setenv("QUMA_HOME", home.c_str(), 1);
        ::setenv("QUMA_INSTANCE", instance.c_str(), 1);
        ::setenv("QUMA_MODULE_DIR", modules.c_str(), 1);
        EXPECT_EQ(rc, 0) << "the child installed in " << longHome;
    }
}

TEST(StartupProcess, InstalledInALongFolder)
{
    quma::test::ChildProcesses children;
    if (!isChild() || std::string(std::getenv("QUMA_HOME")).find("/install-") == std::string::npos)
        GTEST_SKIP() << "runs as the child of TheDefaultSpectrumFolderIsKeptWholeOrNotAtAll";
    namespace fs = std::filesystem;
    ASSERT_TRUE(CheckFirstInstance(0));
    const std::string folder = std::string(std::getenv("QUMA_HOME")) + "/SPECTRUM";
    char path[256] = {};
    GetSpectrumPath(1, path);
    EXPECT_EQ(std::string(path), folder.size() <= 255 ? folder : std::string());

    // The writers, with the refusal each answers (the channel file's
    // writer answers nothing).
    struct Writer {
        const char *file;
        std::function<int32_t()> save;
    } writers[] = {
        {"bare.spc",
         [] { return SaveWinQUMASpectrum(1, "bare.spc", 0, 0, 0, 0, nullptr, nullptr); }},
        {"bare.CHN",
         [] {
             SaveDRAVIKSpectrum(1, "bare");
             return 22;
         }},
        {"bare.xml", [] { return SaveXMLSpectrum(1, "bare.xml", 0, nullptr); }},
    };
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.file);
        platform::headlessUi().clearLog();
        const int32_t result = w.save();
        const std::string file = folder + "/" + w.file;
        const bool written = file.size() <= 255;
        std::error_code ec;
        EXPECT_EQ(fs::exists(file, ec), written);
        EXPECT_FALSE(fs::exists(w.file, ec)) << "written to the working folder";
        EXPECT_FALSE(fs::exists(folder.substr(0, 255) + "/" + w.file, ec) && !written)
            << "written to the cut folder";
        if (written)
            continue;
        EXPECT_EQ(result, 22);
        const std::vector<std::string> log = platform::headlessUi().log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("File cannot be created: " + file), std::string::npos) << log[0];
    }
}

TEST(StartupProcess, SecondProcess)
{
    quma::test::ChildProcesses children;
    if (!isChild())
        GTEST_SKIP() << "runs as the child of FirstProcessThenSecond";
    EXPECT_FALSE(CheckFirstInstance(0));
    EXPECT_FALSE(core::driverBound());
    EXPECT_EQ(core::swiEntry(), &core::NoDriverSwi);
    EXPECT_EQ(std::string(core::driverFileName()), "");
    EXPECT_EQ(ioDouble(16), 90.0);
    EXPECT_EQ(core::portRecord(2)->PhysicalPort, -1);
    EXPECT_EQ(core::spectrumRecord(7)->Length, 4096);
    EXPECT_EQ(core::portRecord(9)->PhysicalPort, 3);
    // A later process sets no defaults: the first process's changes stay.
    EXPECT_EQ(core::windowRecord(5)->Spectrum, 5);
    // A later process leaves the settings alone.
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    EXPECT_EQ(user.readDword("Software\\Vandrel\\Qumadrv32wdm", "DeviceOemType"), 1u);
    core::spectrumRecord(8)->Length = 512;
}

// The port table as a first process with a driver keeps it: ports 1 to 11
// mapped, port 5 a Zemx card, port 6 a simulated port, ports 2, 5 and 6
// acquiring, port 2 with 30 s measured.
void mapElevenPorts()
{
    for (int i = 1; i <= 64; ++i)
        core::portRecord(i)->PhysicalPort = i <= 11 ? i : -1;
    core::portRecord(5)->CardType = 'Z';
    core::portRecord(6)->CardType = 'U';
    core::portRecord(6)->SimulationDone = 1;
    core::portRecord(6)->CachedPresetTime = 7000000;
    core::portRecord(6)->CachedServiceMode = 1;
    for (int p : {2, 5, 6})
        core::portRecord(p)->CachedStatus = 1;
    for (int s = 1; s <= 11; ++s) {
        core::spectrumRecord(s)->Length = 1024;
        core::spectrumRecord(s)->RealTime = 30;
        core::spectrumRecord(s)->LiveTime = 29;
        core::spectrumRecord(s)->MCSChannel = 17;
        core::spectrumRecord(s)->StartDateTime = 46000.5;
        core::spectrumRecord(s)->ROI[1].Left = 10;
        core::spectrumRecord(s)->ROI[1].Right = 20;
    }
}

// A tool beside the main program (a later process) reads the port table
// and never rewrites it: whatever device exports it calls, the port records
// and the device spectra stay byte for byte as the first process keeps them.
TEST(StartupProcess, ALaterProcessLeavesThePortTableAlone)
{
    quma::test::ChildProcesses children;
    if (isChild())
        GTEST_SKIP() << "parent side";
    ASSERT_TRUE(CheckFirstInstance(0));
    mapElevenPorts();
    std::vector<unsigned char> ports(sizeof(core::TPortRecord) * 65);
    std::vector<unsigned char> spectra(sizeof(core::TSpectrumRecord) * 12);
    std::memcpy(ports.data(), core::portRecord(0), ports.size());
    std::memcpy(spectra.data(), core::spectrumRecord(0), spectra.size());
    EXPECT_EQ(runChild("StartupProcess.LaterProcessAtTheTable"), 0);
    for (int p = 0; p <= 64; ++p)
        EXPECT_EQ(std::memcmp(core::portRecord(p), ports.data() + p * sizeof(core::TPortRecord),
                              sizeof(core::TPortRecord)),
                  0)
            << "port record " << p << " was rewritten";
    for (int s = 0; s <= 11; ++s)
        EXPECT_EQ(std::memcmp(core::spectrumRecord(s),
                              spectra.data() + s * sizeof(core::TSpectrumRecord),
                              sizeof(core::TSpectrumRecord)),
                  0)
            << "spectrum record " << s << " was rewritten";
}

TEST(StartupProcess, LaterProcessAtTheTable)
{
    quma::test::ChildProcesses children;
    if (!isChild())
        GTEST_SKIP() << "runs as the child of ALaterProcessLeavesThePortTableAlone";
    ASSERT_FALSE(CheckFirstInstance(0));
    // It reads the table as the first process keeps it.
    uint16_t count = 0;
    GetPortPointer(1, 0, &count);
    EXPECT_EQ(count, 11);
    EvaluatePortMapping();
    EXPECT_EQ(GetNumberOfLocalPorts(), 11);
    EXPECT_EQ(GetCardType(5, 0), 'Z');
    EXPECT_EQ(AcquisitionStatus(2, 2), 1);
    EXPECT_EQ(AcquisitionStatus(5, 5), 1);
    EXPECT_EQ(AcquisitionStatus(6, 6), 1);
    EXPECT_DOUBLE_EQ(GetRealTime(2, 0), 30.0);
    EXPECT_DOUBLE_EQ(GetPresetTime(6, 0), 7.0);
    // Every device export a tool may call: none changes the table.
    const std::function<void()> calls[] = {
        [] { GetCardType(2, 0); },
        [] { StartStopAcquisition(2, 0, 0); },
        [] { StartStopAcquisition(6, 0, 0); },
        [] { StartStopAcquisition(12, 0, 1); },
        [] { StartStopAllAcquisition(0); },
        [] { ClearSpectrum(2, 0); },
        [] { ClearAllSpectra(); },
        [] { PresetRealTime(6, 0, 1, 0); },
        [] { PresetLiveTime(2, 0, 1, 0); },
        [] { PresetCounts(6, 0, 5, 0); },
        [] { SetRealTime(6, 0, 5); },
        [] { SetLiveTime(2, 0, 5); },
        [] { SetServiceMode(6, 0, 2); },
        [] { ResetService(6, 0); },
        [] {
            uint16_t v = 0;
            GetServiceStatus(6, 0, &v);
        },
        [] { SetSpectrumLength(2, 2, 128); },
        [] { SetNumberOfSubSpectra(2, 2, 4); },
        [] { GetSpectrumLength(0, 3); },
        [] { GetIndex(2, 2); },
        [] { GetSpectrumAddress(2); },
        [] { GetAcquisitionMode(2, 0); },
        [] {
            std::vector<unsigned char> rec(sizeof(core::TPortRecord));
            int32_t size = 0;
            GetPortRecord(2, rec.data(), &size);
            rec[0] ^= 0xFF;
            SetPortRecord(2, rec.data(), size);
        },
        [] {
            unsigned char address[256] = {9, '1', '2', '7', '.', '0', '.', '0', '.', '1'};
            SetPortTCPInfo(3, 1, address);
        },
        [] { SetTCPConnected(3, false, 0); },
        [] {
            unsigned char text[256] = {1, 'x'};
            SetPortTCPOrbaltInfo(4, text, text, text);
        },
        [] { StartSpectrumSimulation("none.gtb", 2); },
    };
    for (const auto &call : calls)
        call();
    EXPECT_EQ(core::portRecord(6)->SimulationDone, 1) << "the first process's preset end was taken";
}

// The process that drove the instruments is killed while another still
// holds the maps (a main program killed while a tool it started beside still
// runs): the next process takes the instruments over. It binds the driver
// and starts the port table as a first start does, and keeps the spectrum
// records the processes beside it hold. The process that was there before
// never takes them.
TEST(StartupProcess, ALaterProcessTakesTheInstrumentsOverOnceTheirHolderHasEnded)
{
    quma::test::ChildProcesses children;
    if (isChild())
        GTEST_SKIP() << "parent side";
    const std::string ready = quma::test::instance().root + "/driver.ready";
    ::setenv("QUMA_TEST_CHILD", "1", 1);
    const int driver = platform::startProcess("/proc/self/exe",
                                              {"--gtest_filter=StartupProcess.DriverUntilKilled"});
    ::unsetenv("QUMA_TEST_CHILD");
    ASSERT_GT(driver, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the first process did not start within 30 s";
    std::string driverBoundThere;
    std::ifstream(ready) >> driverBoundThere;

    EXPECT_FALSE(CheckFirstInstance(0));
    EXPECT_FALSE(core::driverBound());
    EXPECT_EQ(core::spectrumRecord(7)->Length, 4096);
    EXPECT_EQ(platform::HolderLock::holder(platform::instrumentsLockFile()),
              std::optional<int>(driver));
    ASSERT_EQ(::kill(driver, SIGKILL), 0);
    EXPECT_EQ(platform::waitProcess(driver, 30000), std::optional<int>(128 + SIGKILL));
    EXPECT_EQ(platform::HolderLock::holder(platform::instrumentsLockFile()), std::nullopt);

    ::setenv("QUMA_DRIVER_BOUND_BEFORE", driverBoundThere.c_str(), 1);
    EXPECT_EQ(runChild("StartupProcess.TakesTheInstrumentsOver"), 0);
    // This process stays as it started.
    EXPECT_FALSE(CheckFirstInstance(0));
    EXPECT_FALSE(core::driverBound());
    EXPECT_EQ(core::spectrumRecord(8)->Length, 512) << "what the new holder wrote";
}

TEST(StartupProcess, DriverUntilKilled)
{
    quma::test::ChildProcesses children;
    if (!isChild())
        GTEST_SKIP() << "runs as the child of ALaterProcessTakesTheInstrumentsOver...";
    ASSERT_TRUE(CheckFirstInstance(0));
    core::spectrumRecord(7)->Length = 4096;
    core::portRecord(9)->PhysicalPort = 3;
    core::portRecord(2)->CachedStatus = 1;
    core::portRecord(2)->CardType = 'Z';
    const std::string ready = quma::test::instance().root + "/driver.ready";
    std::ofstream(ready + ".tmp") << (core::driverBound() ? "bound" : "unbound") << "\n";
    std::filesystem::rename(ready + ".tmp", ready);
    // Killed by the parent; a bound on the wait all the same.
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(StartupProcess, TakesTheInstrumentsOver)
{
    quma::test::ChildProcesses children;
    const char *before = std::getenv("QUMA_DRIVER_BOUND_BEFORE");
    if (!isChild() || !before)
        GTEST_SKIP() << "runs as the child of ALaterProcessTakesTheInstrumentsOver...";
    EXPECT_TRUE(CheckFirstInstance(0)) << "the instruments were not taken over";
    EXPECT_EQ(core::driverBound(), std::string(before) == "bound");
    EXPECT_EQ(platform::HolderLock::holder(platform::instrumentsLockFile()),
              std::optional<int>(::getpid()));
    // The port table as a first start has it, not as the killed process
    // left it (a port acquiring that nobody drives).
    EXPECT_EQ(core::portRecord(1)->PhysicalPort, 1);
    EXPECT_EQ(core::portRecord(9)->PhysicalPort, -1);
    EXPECT_EQ(core::portRecord(2)->CachedStatus, 0);
    EXPECT_EQ(core::portRecord(2)->CardType, ' ');
    // The spectrum records stay as the processes beside it keep them.
    EXPECT_EQ(core::spectrumRecord(7)->Length, 4096);
    core::spectrumRecord(8)->Length = 512;
}

// The counts of the spectra stay in the first process (its driver or its
// no-driver buffer): a later process shares the records, not the counts. So
// it saves no file of a spectrum (which would hold counts it does not have
// under the spectrum's name and times), loads nothing into one (which would
// give the first process's spectrum the file's record over its own counts),
// resizes and clears none, and names the process that holds them.
TEST(StartupProcess, ALaterProcessSavesLoadsAndChangesNoCounts)
{
    quma::test::ChildProcesses children;
    if (isChild())
        GTEST_SKIP() << "parent side";
    namespace fs = std::filesystem;
    ASSERT_TRUE(CheckFirstInstance(0));
    EXPECT_FALSE(CountsHeldElsewhere(nullptr));
    // Spectrum 20 with counts of this process, saved once as the file the
    // later process tries to load.
    SetSpectrumLength(0, 20, 256);
    ASSERT_EQ(GetSpectrumLength(0, 20), 256);
    SetChannel(0, 20, 10, 1234);
    ASSERT_EQ(GetChannel(0, 20, 10), 1234) << "the premise: counts held here";
    SetRealTime(0, 20, 42);
    const std::string folder = quma::test::instance().root + "/beside";
    fs::create_directories(folder);
    const std::string file = folder + "/first.spc";
    ASSERT_EQ(SaveWinQUMASpectrum(20, file.c_str(), 0, 0, 1, 0, nullptr, nullptr), 0);
    const auto fileBefore = fs::last_write_time(file);
    std::vector<unsigned char> spectra(sizeof(core::TSpectrumRecord) * 22);
    std::memcpy(spectra.data(), core::spectrumRecord(0), spectra.size());

    ::setenv("QUMA_BESIDE_FOLDER", folder.c_str(), 1);
    EXPECT_EQ(runChild("StartupProcess.LaterProcessBesideTheCounts"), 0);
    ::unsetenv("QUMA_BESIDE_FOLDER");

    for (int s = 0; s <= 21; ++s)
        EXPECT_EQ(std::memcmp(core::spectrumRecord(s),
                              spectra.data() + s * sizeof(core::TSpectrumRecord),
                              sizeof(core::TSpectrumRecord)),
                  0)
            << "spectrum record " << s << " was changed";
    EXPECT_EQ(GetChannel(0, 20, 10), 1234);
    EXPECT_EQ(fs::last_write_time(file), fileBefore) << "the file was written over";
}

TEST(StartupProcess, LaterProcessBesideTheCounts)
{
    quma::test::ChildProcesses children;
    if (!isChild() || !std::getenv("QUMA_BESIDE_FOLDER"))
        GTEST_SKIP() << "runs as the child of ALaterProcessSavesLoadsAndChangesNoCounts";
    namespace fs = std::filesystem;
    const std::string folder = std::getenv("QUMA_BESIDE_FOLDER");
    ASSERT_FALSE(CheckFirstInstance(0));
    char holder[256] = {};
    ASSERT_TRUE(CountsHeldElsewhere(holder));
    EXPECT_NE(std::string(holder).find("(pid " + std::to_string(::getppid()) + ")"),
              std::string::npos)
        << holder;

    // No memory to read or write, and no count from memory of this process.
    EXPECT_EQ(GetSpectrumAddress(20), nullptr);
    EXPECT_EQ(GetSubSpectrumAddress(20, 0), nullptr);
    EXPECT_EQ(GetChannel(0, 20, 10), 0);
    int32_t counts[256];
    EXPECT_EQ(CopySpectrumCounts(20, counts, 256), -1);

    // Saves: refused with the file's name (Report 1) or the reason (Report
    // 0, in the error window); no file is made or written over.
    struct Save {
        const char *file;
        std::function<int32_t(const char *)> save;
    } saves[] = {
        {"x.spc",
         [](const char *f) { return SaveWinQUMASpectrum(20, f, 0, 0, 0, 0, nullptr, nullptr); }},
        {"x2.spc", [](const char *f) { return SaveSpectrum(20, f, 0, 0); }},
        {"x.xml", [](const char *f) { return SaveXMLSpectrum(20, f, 0, nullptr); }},
        {"x.CHN",
         [](const char *f) {
             SaveDRAVIKSpectrum(20, f);
             return 22;
         }},
    };
    for (const Save &s : saves) {
        SCOPED_TRACE(s.file);
        platform::headlessUi().clearLog();
        const std::string path = folder + "/" + s.file;
        EXPECT_EQ(s.save(path.c_str()), 22);
        EXPECT_FALSE(fs::exists(path));
        const std::vector<std::string> log = platform::headlessUi().log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("the counts of spectrum 20 are held by " + std::string(holder)),
                  std::string::npos)
            << log[0];
    }
    char name[256] = {};
    const std::string named = folder + "/named.spc";
    EXPECT_EQ(SaveWinQUMASpectrum(20, named.c_str(), 0, 0, 1, 0, name, nullptr), 22);
    EXPECT_EQ(std::string(name), named);

    // Loads, resizes and clears change nothing (the first process compares
    // the records).
    const std::string first = folder + "/first.spc";
    struct Change {
        const char *what;
        std::function<void()> change;
        bool refusedWithReason;
    } changes[] = {
        {"LoadSpectrum", [&] { EXPECT_EQ(LoadSpectrum(20, first.c_str()), -1); }, true},
        {"LoadSpectrum of another spectrum",
         [&] { EXPECT_EQ(LoadSpectrum(21, first.c_str()), -1); }, true},
        {"LoadDRAVIKSpectrum", [&] { EXPECT_EQ(LoadDRAVIKSpectrum(21, first.c_str()), -1); }, true},
        {"LoadQUMASpectrum", [&] { EXPECT_EQ(LoadQUMASpectrum(21, first.c_str()), -1); }, true},
        {"SetSpectrumLength", [] { SetSpectrumLength(0, 21, 512); }, false},
        {"SetNumberOfSubSpectra", [] { SetNumberOfSubSpectra(0, 21, 4); }, false},
        {"ClearSpectrum", [] { ClearSpectrum(0, 20); }, false},
        {"ClearAllSpectra", [] { ClearAllSpectra(); }, false},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        platform::headlessUi().clearLog();
        c.change();
        const std::vector<std::string> log = platform::headlessUi().log();
        if (c.refusedWithReason) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find(" are held by " + std::string(holder)), std::string::npos)
                << log[0];
        }
    }
}

} // namespace
