#pragma once
// Fixture of the main window's tests: the application object, the default
// installation's configuration in the test's own program directory, a debug
// viewer that keeps every trace, and helpers to read the daily log.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMdiArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/qumawin.h"
#include "app/shell/settings.h"
#include "base/paths.h"
#include "include/Qumaint32.h"
#include "include/swiwords.h"
#include "platform/bus.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/trace.h"
#include "testsupport/children.h"
#include "testsupport/instance.h"
#include "testsupport/modals.h"
#include "testsupport/pump.h"

namespace shelltest {

namespace fs = std::filesystem;

inline QApplication &application()
{
    static int argc = 1;
    static char name[] = "app_test";
    static char *argv[] = {name, nullptr};
    // One application per process: the menu definition tests may have made it.
    static QApplication *app = qApp ? qApp : new QApplication(argc, argv);
    // A modal window that nothing in a test answers fails that test and is
    // closed, instead of holding it until ctest's limit.
    static quma::test::ModalBound *bound = new quma::test::ModalBound;
    (void)bound;
    return *app;
}

// Copies the default installation's configuration into the test's program
// directory (before the core library starts in this process).
inline void installDefaultConfiguration()
{
    const fs::path from = fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG";
    const fs::path to = fs::path(quma::test::instance().home) / "CONFIG";
    for (const auto &e : fs::directory_iterator(from))
        fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
}

// Processes events for about ms milliseconds of real time.
inline void pump(int ms = 0)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        platform::bus().processMessages(0);
    } while (t.elapsed() < ms);
}

// Processes events until cond holds or limitMs passed.
using quma::test::pumpUntil;

// As pumpUntil, for a condition that reads spectra through the driver (a
// command per channel): pumps 20 ms between its readings. The driver's
// periodic tick, which brings the instruments' counts into the spectra one
// port per turn, skips its turn while a command runs; readings back to back
// would hold it off.
template <typename F>
bool pumpUntilBetweenReadings(F cond, int limitMs)
{
    return pumpUntil(
        [&] {
            pump(20);
            return cond();
        },
        limitMs);
}

// Opens spectrum window n and makes it the active one, as the operator's
// click does, and waits until the main window has taken it as the actual one.
inline void activate(shell::QumaWin &w, int n)
{
    w.openSpectrumWindow(n);
    w.mdiArea()->setActiveSubWindow(w.spectrumWindow(n));
    pumpUntil([&] { return w.state().actualWindow == n; }, 2000);
    pump(20);
}

// Chooses the language of the given label ("deutsch", "fran\u00e7ais", ...)
// through the program menu's language chooser, as the operator does.
inline void chooseLanguage(shell::QumaWin &w, const char *label)
{
    w.chooseValue = [label](const QString &, const QStringList &labels,
                            int) -> std::optional<int> {
        return static_cast<int>(labels.indexOf(QString::fromUtf8(label)));
    };
    w.selectLanguageMenuClick();
    pump(20);
}

// The network-instrument library, loaded once per process with its entries
// handed to the core (null when it cannot be loaded: Module::lastError says why).
inline const platform::Module *orbaltLibrary()
{
    static const std::unique_ptr<platform::Module> lib = [] {
        auto m = platform::Module::load("QUMAORBALT32");
        if (m)
            LoadTCPOrbaltDllFunctions(m.get());
        return m;
    }();
    return lib.get();
}

// A debug viewer that keeps every trace sent to it.
class Viewer {
public:
    Viewer()
        : id(platform::bus().registerTarget(
              "TDebugViewer", platform::kDebugViewerTitle,
              platform::Handler([this](const platform::Message &m) -> int64_t {
                  traces.push_back(m.text);
                  return 0;
              })))
    {
    }
    ~Viewer() { platform::bus().unregisterTarget(id); }
    bool has(const std::string &t) const
    {
        return std::find(traces.begin(), traces.end(), t) != traces.end();
    }
    long count(const std::string &t) const { return std::count(traces.begin(), traces.end(), t); }
    // The given traces appear in this order (others may come between).
    bool inOrder(const std::vector<std::string> &wanted) const
    {
        auto it = traces.begin();
        for (const std::string &w : wanted) {
            it = std::find(it, traces.end(), w);
            if (it == traces.end())
                return false;
            ++it;
        }
        return true;
    }
    std::vector<std::string> traces;
    platform::TargetId id;
};

// Every line of the daily logs of the test's configuration folder.
inline std::vector<std::string> logLines()
{
    std::vector<std::string> lines;
    const fs::path dir = fs::path(quma::test::instance().home) / "CONFIG";
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("LOG_", 0) == 0)
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
    }
    return lines;
}

// The events logged under the main program's subject, in order.
inline std::vector<std::string> programEvents()
{
    std::vector<std::string> out;
    const std::string key = " Subject:winQUMA32 Event:";
    for (const std::string &l : logLines())
        if (const size_t p = l.find(key); p != std::string::npos)
            out.push_back(l.substr(p + key.size()));
    return out;
}

inline std::string configDir() { return quma::test::instance().home + "/CONFIG/"; }

// A procedure file "<name>.KDB" of 128-byte records in the configuration folder.
inline void writeProcedure(const std::string &name, const std::vector<std::string> &lines)
{
    std::string out;
    for (std::string l : lines) {
        l.resize(126, ' ');
        out += l + "\r\n";
    }
    std::ofstream(configDir() + name + ".KDB", std::ios::binary) << out;
}

// The events of the interpreter's log lines ("KORDEL"), in order.
inline std::vector<std::string> kordelEvents()
{
    std::vector<std::string> out;
    const std::string key = " Subject:KORDEL Event:";
    for (const std::string &l : logLines())
        if (const size_t p = l.find(key); p != std::string::npos)
            out.push_back(l.substr(p + key.size()));
    return out;
}

// Sets a port's fine gain to a value GetFineGain reported, through the
// driver's command of 64 bits: SetFineGain takes the low 16 bits, and a Zemx
// card reports a gain of 1.0 as 65536.
inline void setWholeFineGain(int32_t port, int64_t value)
{
    int64_t ax = swi::word(15), bx = value, cx = 0, dx = 0, s = 0, p = port, id = 0;
    GenInt(&ax, &bx, &cx, &dx, &s, &p, nullptr, &id, nullptr, 0);
}

// The core's shared state as the first window test of the process found it,
// put back before every later one: an acquisition, counts, an ROI, a marker,
// a length or a calibration that one test leaves behind must not change how
// the next one starts when all of them run in one process (as a developer
// runs them), not only one per process (as ctest runs them). The state is
// taken when the first test starts its main window, not earlier: a test may
// change the installation's files that the core reads at its start.
class CoreState {
public:
    // Takes the state once per process; later calls do nothing.
    static void take()
    {
        if (!slot())
            slot() = std::make_unique<CoreState>(CoreState::read());
    }
    // The core started in an earlier test of this process: the files it reads
    // at its start are read no more.
    static bool taken() { return slot() != nullptr; }
    static void restoreIfTaken()
    {
        if (slot())
            slot()->restore();
    }

private:
    static std::unique_ptr<CoreState> &slot()
    {
        static std::unique_ptr<CoreState> state;
        return state;
    }
    static constexpr int kCount = 64;
    struct Spectrum {
        int length = 0, subSpectra = 1, displayMode = 0, windowSpectrum = 0;
        // The window record of the same number.
        int yDisplay = 0, grid = 0, functionFlag = 0, colour = 0, textZoom = 0, windowZoom = 0;
        int meterMode = 0, meterWidth = 0, marginA = 0, marginB = 0;
        double marginC = 0, marginD = 0;
        bool actualSub = false;
        double cursor = 0;
        std::string name, path;
        double energy[4] = {}, points[8] = {};
    };

    static CoreState read()
    {
        CoreState c;
        c.readPorts();
        for (int n = 1; n <= kCount; ++n) {
            Spectrum &s = c.spectra[n - 1];
            s.length = GetSpectrumLength(0, n);
            s.subSpectra = GetNumberOfSubSpectra(0, n);
            char text[256] = {0};
            GetSpectrumName(n, text);
            s.name = text;
            GetSpectrumPath(n, text);
            s.path = text;
            GetEnergyCalibration(n, &s.energy[0], &s.energy[1], &s.energy[2], &s.energy[3]);
            GetCalibPoints(n, &s.points[0], &s.points[1], &s.points[2], &s.points[3],
                           &s.points[4], &s.points[5], &s.points[6], &s.points[7]);
            s.displayMode = GetWindowDisplayMode(n);
            s.windowSpectrum = GetWindowSpectrumNumber(n);
            s.yDisplay = GetYDisplay(n);
            s.grid = GetGrid(n);
            s.functionFlag = GetWindowFunctionFlag(n);
            s.colour = GetWindowBGColor(n);
            s.textZoom = GetSpecTextZoom(n);
            s.windowZoom = GetSpecWindowZoom(n);
            s.meterMode = GetMeterMode(n);
            s.meterWidth = GetMeterWidth(n);
            GetWindowMargins(n, &s.marginA, &s.marginB, &s.marginC, &s.marginD);
            s.actualSub = GetWindowShowActualSubspectrum(n);
            s.cursor = GetCursorPosition(n);
        }
        return c;
    }

    // The high voltage and the gains set a simulated detector's pulse heights.
    // The core knows the installation's ports once they are mapped, which the
    // main window's start-up does (the same way) when it is first shown.
    void readPorts()
    {
        uint16_t count = 0;
        GetPortPointer(1, 0, &count);
        localPorts = GetNumberOfLocalPorts();
        for (int port = 1; port <= localPorts && port <= kCount; ++port) {
            highVoltage[port - 1] = GetHV(port, 0);
            highVoltageLimit[port - 1] = GetHVLimit(port, 0);
            for (size_t k = 0; k < std::size(kSettings); ++k)
                settings[port - 1][k] = kSettings[k].get(port, 0);
        }
    }

    void restore() const
    {
        // The local ports only (the network ports are their instruments').
        const int local = GetNumberOfLocalPorts();
        for (int port = 1; port <= local && port <= kCount; ++port) {
            StartStopAcquisition(port, 0, 0);
            ResetService(port, 0);
            if (port > localPorts)
                continue;
            for (size_t k = 0; k < std::size(kSettings); ++k)
                if (kSettings[k].get(port, 0) != settings[port - 1][k])
                    kSettings[k].set(port, 0, settings[port - 1][k]);
            restoreHighVoltage(port);
        }
        for (int n = 1; n <= kCount; ++n) {
            const Spectrum &s = spectra[n - 1];
            if (GetSpectrumLength(0, n) != s.length)
                SetSpectrumLength(-1, n, s.length);
            if (GetNumberOfSubSpectra(0, n) != s.subSpectra)
                SetNumberOfSubSpectra(0, n, s.subSpectra);
            ClearSpectrum(0, n);
            DeleteAllRois(n);
            ClearPeakMarkers(n);
            SetSpectrumName(n, s.name.c_str());
            SetSpectrumPath(n, s.path.c_str());
            SetEnergyCalibration(n, s.energy[0], s.energy[1], s.energy[2], s.energy[3]);
            SetCalibPoints(n, s.points[0], s.points[1], s.points[2], s.points[3], s.points[4],
                           s.points[5], s.points[6], s.points[7]);
            SetWindowVisible(n, false);
            SetWindowDisplayMode(n, s.displayMode);
            SetWindowSpectrumNumber(n, s.windowSpectrum);
            SetMarker(n, 0, -1);
            SetMarker(n, 1, -1);
            SetYDisplay(n, s.yDisplay);
            SetGrid(n, s.grid);
            SetWindowFunctionFlag(n, s.functionFlag);
            SetWindowBGColor(n, s.colour);
            SetSpecTextZoom(n, s.textZoom);
            SetSpecWindowZoom(n, s.windowZoom);
            SetMeterMode(n, s.meterMode);
            SetMeterWidth(n, s.meterWidth);
            SetWindowMargins(n, s.marginA, s.marginB, s.marginC, s.marginD);
            SetWindowShowActualSubspectrum(n, s.actualSub ? 1 : 0);
            SetCursorPosition(n, s.cursor);
            SetWindowRefreshActive(n, false);
            SetWindowRefreshPermitted(n, true);
            GetWindowRequest(n); // a request a test left behind (reading clears it)
        }
        SetActualPort(1);
        SetActualWindow(1);
        // Procedure messages a test left unread.
        char message[256];
        for (int i = 0; i < 1000 && GetProcMessage(message) != 0; ++i) {
        }
    }

    // The voltage first, under a limit that lets it through (a card takes
    // none above its detector limit, which may have been below the voltage
    // from the start), then the limit. A card that ramps its module gets
    // there over time and answers every question with 0 meanwhile: the next
    // test reads the voltage at once.
    void restoreHighVoltage(int port) const
    {
        const int64_t volts = highVoltage[port - 1], limit = highVoltageLimit[port - 1];
        if (GetHV(port, 0) != volts) {
            const int64_t open = std::max(GetHVLimit(port, 0), volts);
            SetHVLimit(port, 0, static_cast<int32_t>(open));
            SetHV(port, 0, static_cast<int32_t>(volts));
            EXPECT_TRUE(pumpUntil(
                [&] {
                    return std::abs(GetHV(port, 0) - volts) <= 2 && GetHVLimit(port, 0) == open;
                },
                30000))
                << "port " << port << ": the high voltage back at " << volts << " V, still "
                << GetHV(port, 0) << " V";
        }
        if (GetHVLimit(port, 0) != limit)
            SetHVLimit(port, 0, static_cast<int32_t>(limit));
    }

    Spectrum spectra[kCount];
    int localPorts = 0;
    int64_t highVoltage[kCount] = {}, highVoltageLimit[kCount] = {};
    // The stabiliser first (with its schedule at 0 it changes the gain no
    // more), then the gains and the discriminators; the high voltage after
    // them (restoreHighVoltage).
    struct Setting {
        int64_t (*get)(int32_t, int32_t);
        void (*set)(int32_t, int32_t, int64_t);
    };
    static constexpr Setting kSettings[] = {
        {GetGrosSchedule, SetGrosSchedule},
        {GetCentroid, [](int32_t p, int32_t s, int64_t v) { SetCentroid(p, s, int32_t(v)); }},
        {GetLeftMargin, [](int32_t p, int32_t s, int64_t v) { SetLeftMargin(p, s, int32_t(v)); }},
        {GetRightMargin, [](int32_t p, int32_t s, int64_t v) { SetRightMargin(p, s, int32_t(v)); }},
        {GetCoarseGain, [](int32_t p, int32_t s, int64_t v) { SetCoarseGain(p, s, int32_t(v)); }},
        {GetFineGain, [](int32_t p, int32_t, int64_t v) { setWholeFineGain(p, v); }},
        {GetZEMXLLD, [](int32_t p, int32_t s, int64_t v) { SetZEMXLLD(p, s, int32_t(v)); }},
        {GetZEMXULD, [](int32_t p, int32_t s, int64_t v) { SetZEMXULD(p, s, int32_t(v)); }},
    };
    int64_t settings[kCount][std::size(kSettings)] = {};
};

// Runs the current test again in a process of this test program, on this
// installation with a shared memory and message bus of its own (the
// instance's name with `suffix`): the core that earlier tests of this process
// started would make it a later process of that core, whose ports have no
// driver. Its exit code; -1 when it did not start, -2 when it did not end
// within limitMs (it is ended then).
inline int runCurrentTestInOwnProcess(const std::string &suffix, int limitMs)
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string own = quma::test::instance().name;
    ::setenv("QUMA_TEST_CHILD", "1", 1);
    ::setenv("QUMA_INSTANCE", (own + "-" + suffix).c_str(), 1);
    const int pid = platform::startProcess("/proc/self/exe", {filter});
    ::setenv("QUMA_INSTANCE", own.c_str(), 1);
    ::unsetenv("QUMA_TEST_CHILD");
    if (pid < 0)
        return -1;
    const std::optional<int> rc = platform::waitProcess(pid, limitMs);
    if (!rc) {
        platform::terminateProcess(pid);
        return -2;
    }
    return *rc;
}

class ShellTest : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    void SetUp() override
    {
        application();
        if (CoreState::taken())
            forgetEarlierTests();
        installDefaultConfiguration();
        CoreState::restoreIfTaken();
        // The texts the tests expect are English until a test chooses another
        // language: the main window starts in the stored language, which on a
        // first start follows the system's locale (German under
        // LC_ALL=de_DE.UTF-8).
        ASSERT_TRUE(shell::Settings(platform::installationSection())
                        .writeString("LanguageDLL", "QUMALANGENGLISH32.DLL"));
    }
    // What an earlier test of the process left outside the core: the user's
    // settings (as on a first start) and the daily logs (which the tests
    // read back).
    static void forgetEarlierTests()
    {
        std::error_code ec;
        fs::remove_all(fs::path(quma::test::instance().root) / "xdg" / "winQUMA32", ec);
        for (const auto &e : fs::directory_iterator(configDir(), ec))
            if (e.path().filename().string().rfind("LOG_", 0) == 0)
                fs::remove(e.path(), ec);
    }
    void TearDown() override
    {
        if (window) {
            window->mutableState().confirmClose = false;
            window->close();
            window.reset();
        }
        pump();
    }
    // A main window as the program makes it; its timers run only when the
    // test calls their jobs.
    shell::QumaWin &start(QStringList arguments = {}, bool tickThread = false)
    {
        shell::StartOptions o;
        o.arguments = arguments;
        o.executablePath = "/opt/quma/winQUMA32";
        o.startTimers = false;
        o.startTickThread = tickThread;
        CoreState::take();
        window = std::make_unique<shell::QumaWin>(o);
        return *window;
    }
    // The main window shown, with spectrum window n open and active.
    shell::QumaWin &startOnWindow(int n)
    {
        shell::QumaWin &w = start();
        w.show();
        pump(50);
        w.openSpectrumWindow(n);
        w.mdiArea()->setActiveSubWindow(w.spectrumWindow(n));
        pump(50);
        SetActualWindow(n);
        return w;
    }
    // For a test that needs what only the first start of the core in a
    // process gives: the simulated handheld with every stored spectrum of the
    // installation (a spectrum it handed over is gone from it, as from the
    // instrument), or a core whose main program has not ended (the end of a
    // main window asks the core to close, for as long as the core is loaded:
    // its error windows wait for nobody, its procedures' waits end at once).
    // Once an earlier test of this process started the core,
    // the test runs again in a process of its own, on this installation with
    // a shared memory and message bus of its own, and the caller returns at
    // once (false).
    bool onAFirstCore()
    {
        if (!CoreState::taken())
            return true;
        static int runs = 0;
        const int rc = runCurrentTestInOwnProcess("first" + std::to_string(++runs), 90000);
        EXPECT_NE(rc, -1) << "the test's own process did not start";
        EXPECT_NE(rc, -2) << "the test's own process did not end within 90 s";
        EXPECT_EQ(rc, 0) << "the test failed in its own process (its output is above)";
        return false;
    }
    // Shows the window and waits for its first-show start-up to end (it
    // processes events for half a second itself), then lets the layout of
    // the bars it placed be applied.
    void showStarted(shell::QumaWin &w)
    {
        w.show();
        ASSERT_TRUE(pumpUntil([&] { return w.startupDone(); }, 20000));
        pump(50);
    }
    std::unique_ptr<shell::QumaWin> window;
};

// While it lives, spectrum spec's record holds no folder, and its default
// folder (the program folder's SPECTRUM) cannot be made: a regular file
// stands in its place. Afterwards the folder and the record's folder are as
// they were.
class SpectrumWithoutFolder {
public:
    explicit SpectrumWithoutFolder(int spec) : spec(spec)
    {
        GetSpectrumPath(spec, kept);
        fs::rename(folder, aside);
        std::ofstream(folder) << "a file where the folder would be";
        std::vector<unsigned char> record(static_cast<size_t>(GetSpectrumRecordSize()));
        int32_t size = 0;
        GetSpectrumRecord(spec, record.data(), &size);
        record.at(52112) = 0; // the folder's length byte
        SetSpectrumRecord(spec, record.data(), size);
    }
    ~SpectrumWithoutFolder()
    {
        std::error_code ec;
        fs::remove(folder, ec);
        fs::rename(aside, folder, ec);
        SetSpectrumPath(spec, kept);
    }
    SpectrumWithoutFolder(const SpectrumWithoutFolder &) = delete;
    SpectrumWithoutFolder &operator=(const SpectrumWithoutFolder &) = delete;
    // Whether name lies in the file system's root (it is removed then).
    static bool removedFromRoot(const std::string &name)
    {
        std::error_code ec;
        return fs::remove("/" + name, ec);
    }
    const std::string folder = quma::test::instance().home + "/SPECTRUM";

private:
    const int spec;
    char kept[256] = {0};
    const std::string aside = quma::test::instance().home + "/SPECTRUM.aside";
};

} // namespace shelltest
