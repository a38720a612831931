// The end of the program: the close of the main window, its confirmation,
// the ordered shutdown and the session end.
#include "app/shell/qumawin.h"

#include "app/shell/headless.h"
#include "app/shell/kordel.h"
#include "app/shell/mainplace.h"
#include "app/shell/messages.h"
#include "app/shell/msgbox.h"
#include "app/shell/msgwindowview.h"
#include "app/shell/settings.h"
#include "app/shell/tickthread.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/strings.h"
#include "include/QUMAORBALT32.h"
#include "include/QUMATCP32.h"
#include "include/Qumacomm32.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/module.h"
#include "platform/trace.h"
#include "platform/ui.h"
#include "ui/messagebox.h"

#include <QtWidgets/QAbstractButton>

#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QToolBar>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace shell {

namespace {

using base::upper;

std::string energyText(double v)
{
    char buffer[64];
    base::cSnprintf(buffer, sizeof buffer, "%.10e", v);
    return buffer;
}

} // namespace

// WM_CLOSE's own part, before the close query.
void QumaWin::wmClose()
{
    if (const platform::TargetId map = platform::bus().findWindow("TShowConfigForm", ""))
        platform::bus().postMessage(map, platform::Message{WM_CLOSE, 0, 0, {}, {}});
    st.tcpPollingActive = false;
    platform::SendDebugMessage("WM_Close received");
    st.programClosing = true;
    syncDisplayHost();
    closeAllSpectrumWindows();
}

void QumaWin::closeEvent(QCloseEvent *event)
{
    if (closing) {
        event->accept();
        return;
    }
    if (!formShown) {
        // The start-up has not run yet: nothing to save or release.
        closing = true;
        event->accept();
        return;
    }
    if (!st.programClosing)
        wmClose();
    if (!formCloseQuery()) {
        event->ignore();
        return;
    }
    formClose();
    closing = true;
    event->accept();
}

bool QumaWin::formCloseQuery()
{
    if (st.closeInProgress) {
        platform::SendDebugMessage("Close blocked");
        return false;
    }
    st.closeInProgress = true;
    if (st.confirmClose) {
        const int answer =
            messageDialog(text2(9), text(253), platform::MB_OKCANCEL | platform::MB_ICONERROR);
        if (answer != platform::IDOK) {
            st.programClosing = false;
            st.closeInProgress = false;
            enableTimer(threadedTimer);
            enableTimer(globalTimer);
            // Network polling goes on as before the close request.
            if (tcpAdc) {
                st.tcpPollingActive = true;
                enableTimer(tcpTimer);
            }
            return false;
        }
    }
    st.shutdownConfirmed = true;
    platform::SendDebugMessage("Finalthread created");
    try {
        shutdownSequence();
    } catch (...) {
    }
    platform::SendDebugMessage("FinalThread done");
    scriptInput.reset();
    scriptOutputOpen = false;
    platform::SendDebugMessage("Closequery done");
    return true;
}

void QumaWin::formClose()
{
    messageWindows.reset();
    messageBoxes.reset();
}

// The ordered shutdown on the main thread. Each stage runs on its own: an
// exception in one is logged and the later stages still run. Every wait is
// bounded and serves the event loop meanwhile (the tick thread's turns too).
void QumaWin::shutdownSequence()
{
    const auto stage = [this](const char *name, const std::function<void()> &work) {
        try {
            work();
        } catch (const std::exception &e) {
            log(std::string("Shutdown ") + name + " failed: " + e.what());
        } catch (...) {
            log(std::string("Shutdown ") + name + " failed");
        }
    };
    platform::Clock &clock = platform::clock();
    const auto waitWhile = [&clock](int limitMs, const std::function<bool()> &cond) {
        const int64_t end = clock.monotonicMs() + limitMs;
        while (cond() && clock.monotonicMs() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            clock.sleepMs(1);
        }
    };
    Settings settings(st.installationSection);

    // The waits of the stages are for work that goes on elsewhere; a stage
    // whose work has ended (or never started) only lets the pending messages
    // be processed.
    const auto processPending = [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        platform::bus().processMessages(0);
    };
    stage("0", [&] {
        CloseRequired();
        processPending();
    });
    stage("1", [&] {
        platform::SendDebugMessage("Shutdown 1");
        if (settings.readBool("SavePortAssignment", false))
            SavePortMapping();
        disableTimer(globalTimer);
        bool disconnected = false;
        for (int p = 1; p <= limits::kPorts; ++p) {
            uint8_t kind = 0;
            if (GetTCPConnected(p, &kind)) {
                SetTCPConnected(p, false, 0);
                disconnected = true;
            }
        }
        // Time for the disconnected instruments' last exchanges.
        if (disconnected)
            waitMs(500);
    });
    stage("2", [&] {
        platform::SendDebugMessage("Shutdown 2");
        for (int n = 1; n <= limits::kWindows; ++n)
            SetWindowRefreshPermitted(n, false);
    });
    stage("3", [&] {
        platform::SendDebugMessage("Shutdown 3");
        // The jobs run on this thread and start no more once the shutdown is
        // confirmed: a job still marked busy is the one this close runs
        // inside (a message it let through), which cannot end before the
        // shutdown returns. Only the others are waited for.
        const bool nested1 = st.timer1Busy, nested2 = st.timer2Busy, nested3 = st.timer3Busy;
        waitWhile(5000, [&] {
            return (st.timer1Busy && !nested1) || (st.timer2Busy && !nested2) ||
                   (st.timer3Busy && !nested3);
        });
    });
    stage("4", [&] {
        platform::SendDebugMessage("Shutdown 4");
        if (tcpModule) {
            if (auto stop = tcpModule->function<decltype(&TCPStop)>("TCPStop"))
                stop(); // closes its links before it returns
            processPending();
        }
    });
    stage("5", [&] {
        platform::SendDebugMessage("Shutdown 5");
        if (orbaltModule) {
            if (auto stop = orbaltModule->function<decltype(&OrbaltStop)>("OrbaltStop"))
                stop(); // closes its server link before it returns
            processPending();
        }
    });
    stage("6", [&] {
        platform::SendDebugMessage("Shutdown 6");
        storeMainPlacement(*this, st.installationSection);
        for (int i = 0; i < kCoolBars; ++i) {
            const std::string name = coolBarName(i);
            QToolBar *bar = coolBar(i);
            settings.writeBool(name, bar->isVisibleTo(this));
            if (i == 0)
                platform::SendDebugMessage("Shutdown 6a");
            settings.writeInteger(name + "X", bar->x());
            settings.writeInteger(name + "Y", bar->y());
        }
        // The number of sub-spectra of each spectrum, kept like its length
        // (only a change is written).
        for (int n = 1; n <= limits::kWindows; ++n) {
            const int subSpectra = std::max(GetNumberOfSubSpectra(0, n), 1);
            const std::string name = windowValue(n, "SubSpectra");
            if (settings.readInteger(name, 1) != subSpectra)
                settings.writeInteger(name, subSpectra);
        }
        for (int n = 1; n <= limits::kSpectra; ++n) {
            double a = 0, b = 0, c = 0, d = 0;
            GetEnergyCalibration(n, &a, &b, &c, &d);
            if (b == 0 && c == 0 && d == 0)
                continue;
            settings.writeString(windowValue(n, "EnergyA"), energyText(a));
            settings.writeString(windowValue(n, "EnergyB"), energyText(b));
            settings.writeString(windowValue(n, "EnergyC"), energyText(c));
            settings.writeString(windowValue(n, "EnergyD"), energyText(d));
            char unit[256] = {0};
            GetXUnit(n, unit);
            settings.writeString(windowValue(n, "EnergyXUnit"), unit);
            const bool available = CheckPortAvailable(n);
            for (int k = 0; k <= 4; ++k) {
                // Word 4 is stored as the repetitions the operator set (word 3).
                const int value = available ? GetService(n, k == 4 ? 3 : k) : 0;
                settings.writeInteger(windowValue(n, ("Sevice" + std::to_string(k)).c_str()),
                                      value);
            }
        }
        char database[260] = {0};
        GetNuclideDatabaseName(database);
        settings.writeString("NuclideDataBase", upper(database));
        StopLoopTimer();
    });
    stage("7", [&] {
        platform::SendDebugMessage("Shutdown 7");
        for (int p = 0; p <= limits::kPorts; ++p)
            kordel::setCancelRequest(p, 1);
        kordel::terminateAllTasks();
        waitWhile(2000, [] { return kordel::numberOfTasks() > 0; });
    });
    stage("8", [&] {
        platform::SendDebugMessage("Shutdown 8");
        if (!st.configDirectory.empty() &&
            base::findCaseInsensitive(st.configDirectory + "Exit.kdb")) {
            kordel::appendCommandLine("Exit -p=0");
            waitWhile(10000, [] { return GetKordelLevel(0) == 0; });
            waitWhile(10000, [] { return GetKordelLevel(0) > 0; });
        }
    });
    stage("9", [&] { CloseMessageWindow(); });
    stage("10", [&] {
        platform::SendDebugMessage("Before terminating Kordel");
        if (tickThread)
            tickThread->setOnTick(nullptr);
        kordel::terminateKordel();
        tickThread.reset();
        Stop(); // the serial library's ports
        platform::SendDebugMessage("Before Release All Handels");
        ReleaseAllHandles();
        platform::SendDebugMessage("After Release All Handels");
        platform::SendDebugMessage("After terminating Kordel");
    });
    stage("11", [&] {
        deleteFilesByMask("PORT_*.INF");
        deleteFilesByMask("TMPINF*.*");
    });
    stage("12", [&] { log("Terminated"); });
    stage("13", [&] {
        for (auto &b : barButtons)
            delete b.data();
        barButtons.clear();
    });
    stage("14", [&] {
        platform::SendDebugMessage("Shutdown 9");
        st.pendingSpectrumFiles.clear();
        st.pendingHandheldAddresses.clear();
        platform::SendDebugMessage("Shutdown done");
    });
}

void QumaWin::endOnSignal()
{
    if (endingOnSignal)
        return;
    endingOnSignal = true;
    platform::SendDebugMessage("Termination signal received");
    // A stage that hangs must not keep the program alive.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(kSignalEndLimitS));
        std::_Exit(1);
    }).detach();
    st.confirmClose = false;
    // An offscreen run saves what it acquired so far and fails.
    if (ui::unattended())
        endHeadlessRunOnSignal(*this);
    // A library window that waits for its operator gives up at once.
    CloseRequired();
    wndProc(platform::Message{WM_CLOSE, 0, 0, {}, {}});
    // Every event loop of the main thread ends, also that of a dialog that
    // was open when the signal came.
    QCoreApplication::exit(0);
}

// The end of the session: the windows close, and a save and release that may
// take at most a few seconds runs before the program ends.
void QumaWin::queryEndSession()
{
    platform::SendDebugMessage("WM_QUERYENDSESSION received");
    closeAllSpectrumWindows();
    st.confirmClose = false;
    st.shutdownConfirmed = true;
    st.programClosing = true;
    syncDisplayHost();
    disableTimer(threadedTimer);
    disableTimer(globalTimer);
    disableTimer(tcpTimer);

    // A release that hangs must not keep the session from ending.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
            std::_Exit(1);
    });
    const auto step = [this](const std::function<void()> &work) {
        try {
            work();
        } catch (...) {
            log("Session end: a release step failed");
        }
    };
    step([&] {
        if (tickThread)
            tickThread->setOnTick(nullptr);
        kordel::terminateKordel();
        tickThread.reset();
        Stop();
    });
    step([&] {
        if (tcpModule)
            if (auto stop = tcpModule->function<decltype(&TCPStop)>("TCPStop"))
                stop();
        if (orbaltModule)
            if (auto stop = orbaltModule->function<decltype(&OrbaltStop)>("OrbaltStop"))
                stop();
    });
    step([&] { ReleaseAllHandles(); });
    step([&] {
        deleteFilesByMask("PORT_*.INF");
        deleteFilesByMask("TMPINF*.*");
    });
    step([&] { log("Terminated"); });
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    guard.join();
    closing = true;
    close();
    QCoreApplication::exit(0);
}

} // namespace shell
