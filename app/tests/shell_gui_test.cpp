// The main window on the offscreen platform with the real core library and
// the simulated instruments of the default installation.
#include "shellfixture.h"

#include "boxanswerer.h"

#include "app/display/spectrumform.h"
#include "app/shell/commands.h"
#include "app/shell/formplace.h"
#include "app/shell/kordel.h"
#include "app/shell/messages.h"
#include "app/shell/settings.h"
#include "app/shell/singleinstance.h"
#include "app/shell/tickthread.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "platform/clock.h"
#include "platform/dde.h"
#include "platform/holderlock.h"
#include "platform/registry.h"
#include "platform/ui.h"

#include <QtCore/QTimer>
#include <QtGui/QFontInfo>
#include <QtGui/QImage>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <sys/stat.h>
#include <utime.h>

using namespace shelltest;
using shell::QumaWin;

namespace {

std::string shellPicture(const std::string &name)
{
    return quma::test::instance().moduleDir + "/" + name + ".png";
}

// Ends a started main window the way the operator's Exit does: the close
// request, then the window's own close.
void closeAsExitDoes(QumaWin &w)
{
    w.wndProc(platform::Message{QM_CLOSE_APPLICATION, 0, 0, {}, {}});
    w.wndProc(platform::Message{shell::WM_CLOSE, 0, 0, {}, {}});
    pump();
}

} // namespace

TEST_F(ShellTest, StartsOnTheDefaultInstallationAndLogsStarted)
{
    Viewer viewer;
    QumaWin &w = start();
    w.show();
    pump(50);
    const auto events = programEvents();
    ASSERT_NE(std::find(events.begin(), events.end(), "Started"), events.end());
    EXPECT_EQ(w.windowTitle().toStdString(),
              w.state().firstInstance ? "winQUMA32" : "winQUMA32 (*)");
    EXPECT_TRUE(viewer.inOrder(
        {"Enter Create Form", "Leaving Create Form", "Enter Show Form", "Leaving Show Form"}));
    EXPECT_EQ(w.state().localPortCount, 11);
    EXPECT_EQ(w.statusText(2).toStdString(), "NUCLIDE.DB");
    EXPECT_EQ(w.acquisitionStateText().toStdString(), "STP");
    EXPECT_EQ(w.state().installationSection, platform::installationSection());
    // The fonts the windows name come from the Debian font packages.
    EXPECT_EQ(QFontInfo(QFont("Arial")).family().toStdString(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(QFont("VAGRounded BT")).family().toStdString(), "DejaVu Sans");
    // The main window is found on the bus by its class.
    EXPECT_EQ(platform::bus().findWindow(shell::kMainWindowClass, ""), w.busTarget());
    w.globalTimerTimer();
    EXPECT_FALSE(w.statusText(1).isEmpty());
    // An acquisition on the actual port shows "ACQ" in red.
    StartStopAcquisition(1, 0, 1);
    w.timer3Timer();
    EXPECT_EQ(w.acquisitionStateText().toStdString(), "ACQ");
    const QImage image = w.grab().toImage();
    image.save(QString::fromStdString(shellPicture("shell_main_window")));
    auto *label = w.findChild<QWidget *>("AcqState");
    ASSERT_NE(label, nullptr);
    const QRect r(label->mapTo(&w, QPoint(0, 0)), label->size());
    int red = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(red, 10);
    // The frame's empty client area is the dark grey of the MDI background.
    const QPoint middle = w.mdiArea()->mapTo(&w, w.mdiArea()->rect().center());
    EXPECT_EQ(image.pixelColor(middle), QColor(0x80, 0x80, 0x80));
    StartStopAcquisition(1, 0, 0);
}

// Another program drives the instruments (here the lock is held in this
// process before its core starts, as a tool started first holds it): the
// main window names that program with its pid in a box, on the status line
// and in the log, and its caption marks the start beside it.
TEST_F(ShellTest, AStartBesideTheProgramThatDrivesTheInstrumentsNamesIt)
{
    if (CoreState::taken())
        GTEST_SKIP() << "the core library started in an earlier test of this process";
    const platform::HolderLock held(platform::instrumentsLockFile());
    ASSERT_TRUE(held.held());
    BoxTexts boxes;
    boxes.picture = "shell_instruments_held_box";
    QumaWin &w = start();
    w.show();
    ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }, 20000))
        << "no box within 20 s";
    EXPECT_FALSE(w.state().firstInstance);
    const std::string who = platform::instrumentsHolderText();
    ASSERT_NE(who.find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos) << who;
    const std::string said = who +
                             " drives the instruments of this installation: winQUMA32 acquires "
                             "nothing beside it. End " +
                             who + " and start winQUMA32 again.";
    EXPECT_EQ(boxes.texts.front(), said);
    EXPECT_EQ(w.statusText(0).toStdString(), said);
    const auto events = programEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), said), events.end());
    EXPECT_EQ(w.windowTitle().toStdString(), "winQUMA32 (*)");
    // The operator's start of a port is refused with it (the start of all
    // ports is a command of the program that drives them only).
    w.showStatusMessage(QString(), 0);
    shell::MainCommands(&w).handler("START")();
    EXPECT_EQ(w.statusText(0).toStdString(), said);
    const auto logged = programEvents();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "START 1 refused: another program drives the instruments"),
              logged.end());
    shot(w, "shell_instruments_held");
}

TEST(ShellNames, InstallationSectionAndCaptionName)
{
    struct Case {
        const char *directory;
        const char *section;
    } cases[] = {
        {"C:\\Programme\\Quma\\", "CProgrammeQuma"},
        {"D:\\Mess\\Quma 2\\", "DMessQuma 2"},
        {"/home/ops/quma/", "homeopsquma"},
        {"/opt/Quma 2/", "optQuma 2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shell::sectionOf(c.directory), c.section) << c.directory;
    EXPECT_EQ(shell::captionNameOf("C:\\Programme\\Quma\\WINQUMA32.EXE"), "winQUMA32");
    EXPECT_EQ(shell::captionNameOf("/opt/quma/winQUMA32"), "winQUMA32");
    EXPECT_EQ(shell::captionNameOf("/opt/quma/WQ.exe"), "WQ");
    EXPECT_EQ(shell::languageModuleFor("", "es"), "QUMALANGENGLISH32.DLL");
    EXPECT_EQ(shell::languageModuleFor("", "de"), "QUMALANGDEUTSCH32.DLL");
    EXPECT_EQ(shell::languageModuleFor("qumalangfrancais32.dll", "de"), "QUMALANGFRANCAIS32.DLL");
    // Only the four module names load: a stored path or another library never does.
    EXPECT_EQ(shell::languageModuleFor("../../tmp/evil.so", "en"), "");
    EXPECT_EQ(shell::languageModuleFor("Qumaint32", "en"), "");
}

// The texts the core hands out come from the main window's language module;
// once the window (and with it the module) is gone, every caller in the
// process gets its own text, and a second window brings the module's again.
TEST_F(ShellTest, TextsAskedOnceTheMainWindowIsGoneAreTheCallersOwn)
{
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("main window " + std::to_string(round));
        showStarted(start());
        EXPECT_EQ(shell::langText(242, "-").toStdString(), "TCP Connection");
        window->mutableState().confirmClose = false;
        window->close();
        window.reset();
        pump();
        EXPECT_EQ(shell::langText(242, "-").toStdString(), "-");
        EXPECT_EQ(shell::lang2Text(1, "-").toStdString(), "-");
    }
}

TEST_F(ShellTest, RouterUnpacksBoundsAndKeepsScrollbarFlags)
{
    QumaWin &w = start();
    w.show();
    pump();
    w.wndProc(platform::Message{QM_SET_MAIN_BOUNDS, 0x00640032, 0x032001F4, {}, {}});
    EXPECT_EQ(w.pos(), QPoint(100, 50));
    // The window is at most the screen's size less 10 pixels.
    EXPECT_EQ(w.size(), QSize(std::min(800, w.maximumWidth()), std::min(500, w.maximumHeight())));

    struct Case {
        uint32_t msg;
        int64_t window;
        bool flag0, flag5, flag64;
    } cases[] = {
        {QM_SCROLLBAR_ON, -1, true, true, true},   {QM_SCROLLBAR_OFF, 5, true, false, true},
        {QM_SCROLLBAR_OFF, 65, true, false, true}, // out of range: no change
        {QM_SCROLLBAR_OFF, -2, true, false, true}, {QM_SCROLLBAR_OFF, -1, false, false, false},
    };
    for (const Case &c : cases) {
        w.wndProc(platform::Message{c.msg, c.window, 0, {}, {}});
        EXPECT_EQ(w.state().scrollbarFlags[0], c.flag0) << std::hex << c.msg << " " << c.window;
        EXPECT_EQ(w.state().scrollbarFlags[5], c.flag5) << std::hex << c.msg << " " << c.window;
        EXPECT_EQ(w.state().scrollbarFlags[64], c.flag64) << std::hex << c.msg << " " << c.window;
    }
    // Texts that stand for global atoms are at most 255 characters.
    w.wndProc(platform::Message{QM_OPEN_SPECTRUM_FILE, 0, 0, std::string(256, 'a') + ".spc", {}});
    w.wndProc(platform::Message{QM_OPEN_SPECTRUM_FILE, 0, 0, "first.spc", {}});
    ASSERT_EQ(w.state().pendingSpectrumFiles.size(), 1u);
    EXPECT_EQ(w.state().pendingSpectrumFiles.front(), "first.spc");
}

// A second start's arguments reach the running window's queue in their
// order; arguments that name no spectrum file or handheld are passed by.
TEST_F(ShellTest, HandedOverSpectrumFilesQueueInTheirOrder)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    ASSERT_NE(w.busTarget(), 0);
    ASSERT_EQ(platform::bus().findWindow(shell::kMainWindowClass, ""), w.busTarget());
    EXPECT_EQ(shell::handOverArguments({"a.spc", "-x", "b.spc", "C.SPC"}, 5000),
              shell::HandOver::Done);
    EXPECT_EQ(w.state().pendingSpectrumFiles,
              (std::deque<std::string>{"a.spc", "b.spc", "C.SPC"}));
}

TEST_F(ShellTest, DdeKordelcommandAnswersBatchQueries)
{
    QumaWin &w = start();
    w.show();
    pump();
    SetProcName(5, "MEASURE");
    auto client = platform::DdeClient::connect("WINQUMA32", "kordelcommand");
    ASSERT_TRUE(client);
    struct Case {
        std::vector<std::string> macro;
        const char *answer;
    } cases[] = {
        {{"ACTIVEBATCH", "5"}, "MEASURE"},  {{"activebatch", "6"}, "NIL"},
        {{"ACTIVEBATCH", "five"}, "ERROR"}, {{"ACTIVEBATCH"}, "ERROR"},
        {{"ACTIVEBATCH", "99"}, "ERROR"},   {{"CANCELBATCH", "x"}, "ERROR"},
        {{"CANCELBATCH", "5"}, ""},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(client->execute(c.macro));
        EXPECT_EQ(client->request(shell::kKordelAnswerItem).value_or("<none>"), c.answer)
            << c.macro[0];
    }
    // An empty NaI calculation line is refused and the program runs on.
    auto najcalc = platform::DdeClient::connect("winquma32", "Najcalccommand");
    ASSERT_TRUE(najcalc);
    EXPECT_FALSE(najcalc->execute(std::vector<std::string>{"NAJCALC", ""}));
    EXPECT_FALSE(w.state().programClosing);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(ShellTest, TimerTableOnTheFakeClock)
{
    platform::ScopedFakeClock clock;
    Viewer viewer;
    QumaWin &w = start();
    w.formShow();
    // The first tick runs the watchdog, the 1 s job and the 0.25 s job at once.
    struct Step {
        int advanceMs;
        std::array<int, 3> runs; // watchdog, 1 s, 0.25 s
    } steps[] = {
        {0, {1, 1, 1}},     {100, {1, 1, 1}},
        {100, {1, 1, 1}},   {100, {1, 1, 2}}, // 300 ms after the last 0.25 s job
        {800, {1, 2, 3}},                     // 1.1 s after the last 1 s job
        {30000, {2, 3, 4}},                   // a long stall runs each job once, not several times
        {100, {2, 3, 4}},
    };
    for (const Step &s : steps) {
        clock->advanceMs(s.advanceMs);
        w.globalTimerTimer();
        EXPECT_EQ(w.state().jobRuns, s.runs) << "after " << s.advanceMs << " ms";
        EXPECT_TRUE(w.globalTimerActive());
    }
    EXPECT_EQ(w.state().firstPass, 0);
    pump();
}

TEST_F(ShellTest, WatchdogRestartsAStalledRefresh)
{
    platform::ScopedFakeClock clock;
    Viewer viewer;
    QumaWin &w = start();
    w.formShow();
    w.refreshSpectra();
    w.globalTimerTimer();
    pump();
    EXPECT_EQ(viewer.count("Spectrum refresh killed"), 0);
    // A refresh step that ends without re-enabling its timer stalls the rotation.
    w.refreshSpectra();
    w.mutableState().shutdownConfirmed = true;
    w.refreshSpectra();
    w.mutableState().shutdownConfirmed = false;
    ASSERT_FALSE(w.refreshTimerActive());
    clock->advanceMs(10001);
    w.globalTimerTimer(); // the refresh stepped since the last watchdog run
    pump();
    EXPECT_EQ(viewer.count("Spectrum refresh killed"), 0);
    EXPECT_FALSE(w.refreshTimerActive());
    clock->advanceMs(9000); // a stall shorter than the watchdog's period
    w.globalTimerTimer();
    clock->advanceMs(1001);
    w.globalTimerTimer();
    pump();
    EXPECT_EQ(viewer.count("Spectrum refresh killed"), 1);
    EXPECT_TRUE(w.refreshTimerActive());
}

TEST_F(ShellTest, WatchdogReplacesAStalledTickThread)
{
    platform::ScopedFakeClock clock;
    Viewer viewer;
    QumaWin &w = start({}, true);
    w.formShow();
    // The main thread has served no turn since the thread started: the first
    // watchdog run finds it stalled, drops it and starts another.
#ifdef QUMA_SANITIZED
    // Sanitizer builds start the window so slowly that the thread's 5 ms turns
    // may already have been served while it was shown.
    if (w.kordelTickCounter()[0] != 0)
        GTEST_SKIP() << "turns were served during the start-up";
#endif
    EXPECT_EQ(w.kordelTickCounter()[0], 0);
    w.globalTimerTimer();
    pump();
    EXPECT_EQ(viewer.count("Kordel thread killed"), 1);
    // The replacement counts turns again from 0 once the main thread serves it.
    EXPECT_TRUE(pumpUntil([&] { return w.kordelTickCounter()[0] > 3; }, 5000));
    clock->advanceMs(10001);
    w.globalTimerTimer();
    pump();
    EXPECT_EQ(viewer.count("Kordel thread killed"), 1);
}

// The tick thread slows down while its turns find nothing to do, still
// turning often enough for the watchdog, and is back at the full rate as
// soon as work arrives.
TEST(KordelTick, SlowsDownWhileIdleAndComesBackWhenWoken)
{
    application();
    QObject context;
    auto counter = std::make_shared<std::atomic<int64_t>>(0);
    bool idle = true;
    shell::KordelTickThread thread(
        &context, [] {}, counter, 5, [&] { return idle; }, 60);
    EXPECT_TRUE(pumpUntil([&] { return thread.slowedDown(); }, 5000));
    EXPECT_GE(counter->load(), shell::KordelTickThread::kIdleTurnsBeforeSlow);
    const int64_t slow = counter->load();
    EXPECT_TRUE(pumpUntil([&] { return counter->load() >= slow + 2; }, 5000))
        << "the turns go on while slowed down";
    EXPECT_TRUE(thread.slowedDown());
    idle = false;
    shell::KordelTickThread::wakeAll();
    EXPECT_FALSE(thread.slowedDown());
    const int64_t woken = counter->load();
    EXPECT_TRUE(pumpUntil([&] { return counter->load() >= woken + 30; }, 5000));
    EXPECT_FALSE(thread.slowedDown()) << "turns that find work keep the full rate";
    // Work done: slowed down again.
    idle = true;
    EXPECT_TRUE(pumpUntil([&] { return thread.slowedDown(); }, 5000));
}

// With nothing acquiring, an idle interpreter and windows that have nothing
// new to draw, the refresh and global timers slow down; each way work
// arrives brings both back to the full rate at once.
TEST_F(ShellTest, TimersSlowDownWhileIdleAndComeBackWhenWorkArrives)
{
    platform::ScopedFakeClock clock;
    writeProcedure("IDLEWAKE", {"VARIABLES"});
    QumaWin &w = start();
    w.formShow();
    w.show();
    SetWindowSpectrumNumber(2, 12);
    w.openSpectrumWindow(2);
    pump();
    using Intervals = std::array<int, 2>;
    const Intervals full{QumaWin::kRefreshIntervalMs, QumaWin::kGlobalIntervalMs};
    const Intervals slow{QumaWin::kIdleIntervalMs, QumaWin::kIdleIntervalMs};
    // Global ticks 100 ms apart, each after a whole refresh rotation.
    const auto quietRun = [&] {
        for (int i = 0; i < 4 * QumaWin::kQuietTicksBeforeSlow && !w.timersSlowedDown(); ++i) {
            clock->advanceMs(100);
            for (int k = 0; k < 3; ++k)
                w.refreshSpectra();
            w.globalTimerTimer();
            pump();
        }
        return w.timersSlowedDown();
    };
    EXPECT_FALSE(w.timersSlowedDown());
    ASSERT_TRUE(quietRun());
    EXPECT_EQ(w.timerIntervals(), slow);
    // Slowed down, the refresh still steps for the watchdog.
    const int64_t steps = w.state().refreshTickCounter[0];
    w.refreshSpectra();
    EXPECT_EQ(w.state().refreshTickCounter[0], steps + 1);

    auto *form = w.spectrumForm(2);
    ASSERT_NE(form, nullptr);
    struct Way {
        const char *work;
        std::function<void()> arrive;
    } ways[] = {
        {"a line for the interpreter", [] { shell::kordel::appendCommandLine("IDLEWAKE -p=1"); }},
        {"a message on the bus",
         [&] {
             platform::bus().postMessage(w.busTarget(),
                                         platform::Message{QM_SCROLLBAR_ON, -1, 0, {}, {}});
         }},
        {"a key", [&] { QTest::keyClick(&w, Qt::Key_A); }},
        {"a click in a spectrum window",
         [&] { QTest::mouseClick(form, Qt::LeftButton, {}, form->plotRect().center()); }},
        {"an acquisition",
         [&] {
             StartStopAcquisition(1, 0, 1);
             clock->advanceMs(QumaWin::kIdleIntervalMs);
             w.globalTimerTimer();
         }},
        {"a spectrum that changes",
         [&] {
             SetChannel(0, 12, 20, 5000);
             for (int k = 0; k < 3; ++k)
                 w.refreshSpectra();
         }},
        {"a window that opens", [&] { w.openSpectrumWindow(3); }},
    };
    for (const Way &way : ways) {
        ASSERT_TRUE(quietRun()) << way.work;
        way.arrive();
        pump();
        EXPECT_FALSE(w.timersSlowedDown()) << way.work;
        EXPECT_EQ(w.timerIntervals(), full) << way.work;
        StartStopAcquisition(1, 0, 0);
        EXPECT_TRUE(pumpUntil(
            [] {
                shell::kordel::callTimer();
                return shell::kordel::idle();
            },
            5000))
            << way.work;
    }
}

TEST_F(ShellTest, PresetServiceRestartsWhileRepetitionsRemain)
{
    QumaWin &w = start();
    w.formShow();
    w.globalTimerTimer();
    const int port = 3;
    StartStopAcquisition(port, 0, 0);
    ClearSpectrum(port, 0);
    SetService(port, 0, 0);
    SetService(port, 1, 1); // restart while repetitions remain
    SetService(port, 2, 1); // clear at each preset end
    SetService(port, 3, 3);
    SetService(port, 4, 3);
    SetService(port, 5, 0);
    PresetRealTime(port, 0, 0.3, 0);
    StartStopAcquisition(port, 0, 1);
    const auto started = [] {
        const auto e = programEvents();
        return std::count(e.begin(), e.end(), "PRESET: Port3 Acquisition started");
    };
    // Three preset ends: two restarts, then the counter is reloaded.
    EXPECT_TRUE(pumpUntil(
        [&] {
            w.timer3Timer();
            return started() == 2 && AcquisitionStatus(port, 0) != 1 && GetService(port, 4) == 3;
        },
        20000));
    EXPECT_EQ(started(), 2);
    EXPECT_EQ(GetService(port, 4), 3);
    const auto e = programEvents();
    EXPECT_EQ(std::count(e.begin(), e.end(), "PRESET: Port3 Spectrum cleared"), 3);
}

TEST_F(ShellTest, ShutdownRunsItsStagesInOrder)
{
    platform::ScopedFakeClock clock;
    Viewer viewer;
    {
        std::ofstream(configDir() + "Exit.kdb") << "Exit\r\n";
    }
    QumaWin &w = start();
    w.show();
    pump();
    {
        std::ofstream(configDir() + "PORT_01.INF") << "x";
    }
    {
        std::ofstream(configDir() + "TMPINF01.TMP") << "x";
    }
    w.wndProc(platform::Message{QM_CLOSE_APPLICATION, 0, 0, {}, {}});
    EXPECT_FALSE(w.state().confirmClose);
    w.wndProc(platform::Message{shell::WM_CLOSE, 0, 0, {}, {}});
    pump();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(
        viewer.inOrder({"WM_Close received", "Finalthread created", "Shutdown 1", "Shutdown 2",
                        "Shutdown 3", "Shutdown 4", "Shutdown 5", "Shutdown 6", "Shutdown 7",
                        "Shutdown 8", "Before terminating Kordel", "Shutdown 9", "Shutdown done",
                        "FinalThread done", "Closequery done"}));
    ASSERT_FALSE(programEvents().empty());
    EXPECT_EQ(programEvents().back(), "Terminated");
    EXPECT_FALSE(fs::exists(configDir() + "PORT_01.INF"));
    EXPECT_FALSE(fs::exists(configDir() + "TMPINF01.TMP"));
    // A second close request after the end is refused, not run again.
    window.reset();
}

TEST_F(ShellTest, ShutdownRunsTheExitProcedureOnPortZero)
{
    writeProcedure("Exit", {"Print x 0 2 leaving", "VARIABLES"});
    QumaWin &w = start({}, true);
    w.show();
    pump();
    closeAsExitDoes(w);
    const auto events = kordelEvents();
    const auto added = std::find_if(events.begin(), events.end(), [](const std::string &e) {
        return e.rfind("Task added: ", 0) == 0 && e.find("EXIT") != std::string::npos &&
               e.find("Port=0") != std::string::npos;
    });
    EXPECT_NE(added, events.end()) << "no exit procedure ran";
    ASSERT_FALSE(programEvents().empty());
    EXPECT_EQ(programEvents().back(), "Terminated");
    window.reset();
}

// The interpreter ends with the main window's shutdown; a main window made
// later in the same process starts it again and its procedures run.
TEST_F(ShellTest, AMainWindowAfterAShutdownRunsProcedures)
{
    {
        QumaWin &w = start({}, true);
        w.show();
        pump();
        closeAsExitDoes(w);
        ASSERT_EQ(programEvents().back(), "Terminated");
        window.reset();
    }
    writeProcedure("Again", {"Print x 0 2 again", "VARIABLES"});
    QumaWin &w = start({}, true);
    w.show();
    pump();
    shell::kordel::appendCommandLine("Again -p=2");
    EXPECT_TRUE(pumpUntil(
        [] {
            for (const std::string &e : kordelEvents())
                if (e.rfind("Task added: ", 0) == 0 && e.find("AGAIN") != std::string::npos)
                    return true;
            return false;
        },
        5000))
        << "no procedure ran after the first window's shutdown";
}

// The core keeps the network libraries' entries it was handed for the rest
// of the process: commands for every port after the main window has ended
// (the interpreter's and the scripts' last calls, or a later main window of
// the same process) still reach a loaded library.
TEST_F(ShellTest, CommandsForAllPortsAfterTheMainWindowEndedReachALoadedLibrary)
{
    QumaWin &w = start();
    showStarted(w);
    ASSERT_TRUE(w.networkLibraryLoaded()) << platform::Module::lastError();
    w.mutableState().confirmClose = false;
    w.close();
    window.reset();
    pump();
    StartStopAllAcquisition(1);
    StartStopAllAcquisition(0);
    ClearAllSpectra();
    EXPECT_EQ(AcquisitionStatus(1, 1), 0);
}

TEST_F(ShellTest, CancelledCloseKeepsTheProgramRunning)
{
    platform::ScopedFakeClock clock;
    Viewer viewer;
    QumaWin &w = start();
    w.show();
    pump();
    w.openSpectrumWindow(2);
    // The network library of the installation polls its instruments.
    ASSERT_TRUE(w.networkAdcLoaded());
    EXPECT_TRUE(w.state().tcpPollingActive);
    EXPECT_TRUE(w.tcpTimerActive());
    int seen = 0;
    bool pollingWhileAsking = true;
    quma::test::ModalHand<QMessageBox> answer("the question before closing", [&](QMessageBox &box) {
        ++seen;
        pollingWhileAsking = w.state().tcpPollingActive;
        box.findChild<QPushButton *>("Button2")->click();
    });
    w.close();
    pump();
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(pollingWhileAsking); // the close request stopped it
    // Cancelled: network polling and its timer run again.
    EXPECT_TRUE(w.state().tcpPollingActive);
    EXPECT_TRUE(w.tcpTimerActive());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.state().programClosing);
    EXPECT_FALSE(w.state().closeInProgress);
    EXPECT_TRUE(w.refreshTimerActive());
    EXPECT_TRUE(w.globalTimerActive());
    EXPECT_EQ(w.spectrumWindow(2), nullptr); // closed by the close request, as before
    EXPECT_FALSE(viewer.has("Shutdown 1"));
}

TEST_F(ShellTest, ShiftF3ClicksTheThirdBarButton)
{
    // The bar holds only the buttons added here.
    fs::remove(configDir() + "Button.def");
    QumaWin &w = start();
    w.show();
    pump();
    std::array<int, 4> clicks{};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton;
        b->setText(QString("B%1").arg(i + 1));
        QObject::connect(b, &QToolButton::clicked, [&clicks, i] { ++clicks[i]; });
        w.addBarButton(b);
    }
    QApplication::setActiveWindow(&w);
    w.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &w; }, 2000));
    QTest::keyClick(&w, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(&w, Qt::Key_F2); // without Shift a function key clicks nothing
    pump();
    EXPECT_EQ(clicks, (std::array<int, 4>{0, 0, 1, 0}));
    // Digit 2 asks for window 2 to be shown once the first 0.25 s job has
    // shown the first block of window buttons.
    w.timer3Timer();
    QTest::keyClick(&w, Qt::Key_2);
    EXPECT_EQ(GetWindowRequest(2), 1);
}

TEST_F(ShellTest, MessageBoxesUseTheLanguageModulesButtonTexts)
{
    QumaWin &w = start();
    w.show();
    pump();
    struct Case {
        uint32_t flags;
        std::vector<std::string> buttons;
        QMessageBox::Icon icon;
        const char *press;
        int result;
    } cases[] = {
        {16, {"&Ok"}, QMessageBox::Critical, "Button1", platform::IDOK},
        {33, {"&Ok", "&Cancel"}, QMessageBox::Question, "Button2", platform::IDCANCEL},
        {33, {"&Ok", "&Cancel"}, QMessageBox::Question, "Button1", platform::IDOK},
    };
    for (const Case &c : cases) {
        std::vector<std::string> texts;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        quma::test::ModalHand<QMessageBox> answer("the message box", [&](QMessageBox &box) {
            icon = box.icon();
            for (QAbstractButton *b : box.buttons())
                texts.push_back(b->text().toStdString());
            box.grab().save(
                QString::fromStdString(shellPicture("shell_msgbox_" + std::to_string(c.flags))));
            box.findChild<QPushButton *>(c.press)->click();
        });
        EXPECT_EQ(
            w.messageDialog("Warning", "All not saved spectra will be lost! Proceed?", c.flags),
            c.result);
        std::sort(texts.begin(), texts.end());
        std::vector<std::string> wanted = c.buttons;
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(texts, wanted) << c.flags;
        EXPECT_EQ(icon, c.icon) << c.flags;
    }
}

TEST_F(ShellTest, EventBuilderSpectrumGoesThroughATemporaryFile)
{
    QumaWin &w = start();
    w.formShow();
    // A spectrum file as the server would send it.
    SetChannel(0, 2, 10, 1234);
    const std::string source = quma::test::instance().root + "/source.spc";
    ASSERT_GE(SaveSpectrum(2, source.c_str(), 0, 0), 0);
    std::ifstream in(source, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(body.empty());

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, [s, body] {
            s->readAll();
            s->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                QByteArray::number(qsizetype(body.size())) + "\r\nConnection: close\r\n\r\n");
            s->write(body.data(), qsizetype(body.size()));
            s->disconnectFromHost();
        });
    });
    // Refused: a scheme other than http(s), and a spectrum out of range.
    w.wndProc(platform::Message{QM_EVENTBUILDER_SPECTRUM, 5, 0, "file:///etc/passwd", {}});
    w.wndProc(platform::Message{QM_EVENTBUILDER_SPECTRUM,
                                65,
                                0,
                                "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/s",
                                {}});
    pump(20);
    EXPECT_EQ(GetChannel(0, 5, 10), 0);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/spectrum?id=7";
    w.wndProc(platform::Message{QM_EVENTBUILDER_SPECTRUM, 5, 0, url, {}});
    EXPECT_TRUE(pumpUntil([] { return GetChannel(0, 5, 10) == 1234; }, 10000));
    // Nothing is left under a fixed name in the spectrum folder.
    for (const auto &e : fs::directory_iterator(quma::test::instance().home + "/SPECTRUM"))
        EXPECT_EQ(e.path().filename().string().find("EBTemp"), std::string::npos);
}

TEST_F(ShellTest, FirstPassSurvivesABadStoredCalibration)
{
    shell::Settings settings(platform::installationSection());
    settings.writeString(shell::windowValue(4, "EnergyA"), "1.5");
    settings.writeString(shell::windowValue(4, "EnergyB"), "abc");
    settings.writeString(shell::windowValue(6, "EnergyA"), "0,5");
    settings.writeString(shell::windowValue(6, "EnergyB"), "2.0e-1");
    settings.writeString(shell::windowValue(7, "EnergyB"), "x");
    QumaWin &w = start();
    w.formShow();
    w.globalTimerTimer();
    EXPECT_EQ(w.state().firstPass, 0);
    double a = 0, b = 0, c = 0, d = 0;
    GetEnergyCalibration(6, &a, &b, &c, &d);
    EXPECT_DOUBLE_EQ(a, 0.5);
    EXPECT_DOUBLE_EQ(b, 0.2);
    const auto events = programEvents();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string &e) {
                                return e.rfind("Stored calibration is not a number", 0) == 0;
                            }),
              1);
}

TEST_F(ShellTest, LogCleanupDeletesOnlyLogsOlderThanAWeek)
{
    QumaWin &w = start();
    w.formShow();
    const time_t now = ::time(nullptr);
    struct Case {
        const char *name;
        long days; // file date relative to today
        bool stays;
    } cases[] = {
        {"LOG_2000_01_01.TXT", -10, false},
        {"LOG_2000_01_02.TXT", -6, true},
        {"LOG_2099_01_01.TXT", 30, true},
        {"OTHER.TXT", -30, true},
    };
    for (const Case &c : cases) {
        const std::string path = configDir() + c.name;
        std::ofstream(path) << "x";
        utimbuf t{now + c.days * 86400, now + c.days * 86400};
        ::utime(path.c_str(), &t);
    }
    w.deleteOldLogFiles();
    for (const Case &c : cases)
        EXPECT_EQ(fs::exists(configDir() + c.name), c.stays) << c.name;
}

TEST_F(ShellTest, SpectrumWindowsGetTheirMessagesAndDrawTheAcquisition)
{
    QumaWin &w = start();
    w.show();
    pump();
    const int port = 3;
    w.openSpectrumWindow(port);
    display::TSpectrumForm *form = w.spectrumForm(port);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(GetWindowVisible(port));
    // A display message for window 3 reaches it through the main window.
    w.wndProc(platform::Message{0xF007, port, 100, {}, {}}); // QM_SET_XMIN
    pump(20);
    EXPECT_EQ(form->firstChannel(), 100);
    w.wndProc(platform::Message{0xF007, 5, 0, {}, {}}); // another window's
    pump(20);
    EXPECT_EQ(form->firstChannel(), 100);

    ClearSpectrum(port, 0);
    PresetRealTime(port, 0, 2, 0);
    StartStopAcquisition(port, 0, 1);
    const auto counts = [&] {
        long long total = 0;
        for (int c = 0; c < GetSpectrumLength(0, port); ++c)
            total += GetChannel(0, port, c);
        return total;
    };
    ASSERT_TRUE(pumpUntil([&] { return counts() > 500; }, 10000));
    StartStopAcquisition(port, 0, 0);
    for (int i = 0; i < 70; ++i)
        w.refreshSpectra();
    pump(20);
    const QImage image = w.grab().toImage();
    image.save(QString::fromStdString(shellPicture("shell_spectrum_window")));
    // The spectrum's columns are drawn: the plot holds more than its background.
    const QRect plot = form->plotRect().translated(form->mapTo(&w, QPoint(0, 0)));
    std::map<QRgb, int> colours;
    for (int y = plot.top(); y <= plot.bottom(); y += 2)
        for (int x = plot.left(); x <= plot.right(); x += 2)
            ++colours[image.pixel(x, y)];
    EXPECT_GE(colours.size(), 2u);
    int largest = 0, total = 0;
    for (const auto &[c, n] : colours) {
        largest = std::max(largest, n);
        total += n;
    }
    EXPECT_LT(largest, total);

    w.closeSpectrumWindow(port);
    pump();
    EXPECT_EQ(w.spectrumForm(port), nullptr);
    EXPECT_FALSE(GetWindowVisible(port));
}
