// The timers of the main window: the global timer's job clock with the
// watchdog, the 1 s job and the 0.25 s job, the refresh rotation, the
// network timer and the interpreter's tick thread.
#include "app/shell/qumawin.h"

#include "app/display/spectrumform.h"
#include "app/shell/formplace.h"
#include "app/shell/kordel.h"
#include "app/shell/menudef.h"
#include "app/shell/messages.h"
#include "app/shell/settings.h"
#include "app/shell/statusfield.h"
#include "app/shell/tickthread.h"
#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/trace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <exception>
#include <sstream>

namespace shell {

namespace {

// Clears a busy flag when the job ends, also by an exception.
class BusyGuard {
public:
    explicit BusyGuard(bool &flag) : flag(flag) { flag = true; }
    ~BusyGuard() { flag = false; }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    bool &flag;
};

QDate dateOf(double dateTime)
{
    const base::DateParts d = base::decodeDate(base::DateTime(dateTime));
    return QDate(d.year, d.month, d.day);
}

std::string zText(const char *buffer) { return std::string(buffer); }

// Set while some main window runs its timers slowly, so that a wake-up from
// another thread costs a queued call only when one is needed.
std::atomic<bool> g_timersSlow{false};
std::atomic<bool> g_wakePosted{false};

// The interpreter's wake-up handler (any thread): work for the tick thread,
// and for the main window's timers when they have slowed down.
void wakeForWork()
{
    KordelTickThread::wakeAll();
    QumaWin::wakeFromAnyThread();
}

} // namespace

void QumaWin::wakeFromAnyThread()
{
    if (!g_timersSlow.load() || g_wakePosted.exchange(true))
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        g_wakePosted = false;
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [] {
            g_wakePosted = false;
            if (QumaWin *w = mainWindow())
                w->wakeTimers();
        },
        Qt::QueuedConnection);
}

void QumaWin::wakeTimers()
{
    workSeen = true;
    quietTicks = 0;
    setTimersSlow(false);
}

void QumaWin::setTimersSlow(bool slow)
{
    if (slow == timersSlow)
        return;
    timersSlow = slow;
    g_timersSlow = slow;
    // A running timer starts its new interval from now: woken, the next
    // refresh step comes within one full-rate period.
    threadedTimer->setInterval(slow ? kIdleIntervalMs : kRefreshIntervalMs);
    globalTimer->setInterval(slow ? kIdleIntervalMs : kGlobalIntervalMs);
}

// Quiet: no port acquires, the interpreter has nothing to do, no files or
// addresses wait, the refresh drew nothing new and nothing woke the timers
// since the last tick, and no window shows the refresh rate itself.
void QumaWin::paceTimers()
{
    bool busy = workSeen || anyPortAcquiring || st.firstPass == 1 || !kordel::idle() ||
                !st.pendingSpectrumFiles.empty() || !st.pendingHandheldAddresses.empty();
    for (int n = 1; n <= limits::kWindows && !busy; ++n)
        if (display::TSpectrumForm *form = spectrumForm(n))
            busy = form->meterMode() == 2;
    workSeen = false;
    if (busy) {
        quietTicks = 0;
        setTimersSlow(false);
    } else if (++quietTicks >= kQuietTicksBeforeSlow) {
        setTimersSlow(true);
    }
}

void QumaWin::enableTimer(QTimer *timer)
{
    enabledTimers.insert(timer);
    if (options.startTimers && !timer->isActive())
        timer->start();
}

void QumaWin::disableTimer(QTimer *timer)
{
    enabledTimers.erase(timer);
    timer->stop();
}

bool QumaWin::timerEnabled(const QTimer *timer) const { return enabledTimers.count(timer) != 0; }

std::array<int64_t, 2> QumaWin::kordelTickCounter() const
{
    return {tickCounter->load(), tickCounterSeen};
}

void QumaWin::startKordelThread()
{
    tickThread.reset();
    tickCounter = std::make_shared<std::atomic<int64_t>>(0);
    tickCounterSeen = 0;
    kordel::setWakeHandler(&wakeForWork);
    if (!options.startTickThread)
        return;
    tickThread = std::make_unique<KordelTickThread>(
        this, [] { kordel::callTimer(); }, tickCounter, 5, [] { return kordel::idle(); });
}

void QumaWin::stopKordelThread()
{
    if (tickThread)
        tickThread->setOnTick(nullptr);
    tickThread.reset();
}

// Runs one job; an exception it raises goes to the application's handler.
bool QumaWin::guardedJob(const char *, const std::function<void()> &job)
{
    try {
        job();
        return true;
    } catch (const std::exception &e) {
        appException(e.what());
    } catch (...) {
        appException("unknown exception");
    }
    return false;
}

void QumaWin::appException(const std::string &what)
{
    platform::SendDebugMessage("Exception: " + what);
    log("Exception: " + what);
    if (limits::isSpectrumWindow(st.refreshWindow) && GetWindowRefreshActive(st.refreshWindow))
        SetWindowRefreshActive(st.refreshWindow, false);
    if (!st.shutdownConfirmed) {
        enableTimer(threadedTimer);
        enableTimer(globalTimer);
        st.timer1Busy = st.timer2Busy = st.timer3Busy = false;
    }
}

// The global timer: automatic logout on every tick, then the watchdog every
// 10 s, the 1 s job and the 0.25 s job, each when its period has passed on
// the monotonic clock. The timer is off while a tick runs, so ticks never
// nest even when a job processes messages.
void QumaWin::globalTimerTimer()
{
    platform::Clock &clock = platform::clock();
    if (st.logoutPeriodMs > 0 && st.userLevel != 0 && clock.monotonicMs() > st.logoutDeadlineMs) {
        SetUserName("", 0, 0, "", "", "");
        st.logoutDeadlineMs = INT64_MAX;
    }
    if (globalTimer->interval() == 1000)
        globalTimer->setInterval(kGlobalIntervalMs);
    disableTimer(globalTimer);
    if (st.shutdownConfirmed || st.programClosing)
        return;
    const auto closing = [this] { return st.shutdownConfirmed || st.programClosing; };
    guardedJob("global", [&] {
        const int64_t t = clock.monotonicMs();
        if (std::llabs(t - jobTimes[0]) > jobPeriods[0]) {
            if (st.refreshTickCounter[0] == st.refreshTickCounter[1]) {
                platform::SendDebugMessage("Spectrum refresh killed");
                enableTimer(threadedTimer);
            }
            st.refreshTickCounter[1] = st.refreshTickCounter[0];
            if (tickCounter->load() == tickCounterSeen) {
                platform::SendDebugMessage("Kordel thread killed");
                // Cooperative: the stalled thread is told to stop and dropped;
                // a new one with new counters takes its place.
                tickThread.reset();
                if (!st.shutdownConfirmed)
                    startKordelThread();
            } else {
                tickCounterSeen = tickCounter->load();
            }
            jobTimes[0] = t;
            ++st.jobRuns[0];
        }
        if (std::llabs(t - jobTimes[1]) > jobPeriods[1]) {
            if (closing())
                return;
            jobTimes[1] = t;
            ++st.jobRuns[1];
            guardedJob("1 s", [this] { timer2Timer(); });
            statusPanels[1]->setText(
                QString::fromStdString(base::dateTimeToStr(base::DateTime(clock.now()))));
        }
        if (std::llabs(t - jobTimes[2]) > jobPeriods[2]) {
            if (closing())
                return;
            jobTimes[2] = t;
            ++st.jobRuns[2];
            guardedJob("timer 1", [this] { timer1Timer(); });
            QCoreApplication::processEvents();
            if (closing())
                return;
            guardedJob("0.25 s", [this] { timer3Timer(); });
            guardedJob("mailslot", [this] { readScriptEditorMailslot(); });
        }
    });
    if (!closing())
        paceTimers();
    if (!closing())
        enableTimer(globalTimer);
}

// The refresh rotation: at most one spectrum window per tick.
void QumaWin::refreshSpectra()
{
    disableTimer(threadedTimer);
    if (st.shutdownConfirmed || st.programClosing)
        return;
    syncDisplayHost();
    int n = st.refreshPosition + 1;
    st.refreshWindow = 0;
    while (n <= limits::kWindows) {
        // The slot is a guarded pointer: a window that is gone is never drawn,
        // even while the core still reports it visible.
        display::TSpectrumForm *form = spectrumForm(n);
        if (form && GetWindowVisible(n) && !GetWindowRefreshActive(n) &&
            GetWindowRefreshPermitted(n)) {
            st.refreshWindow = n;
            form->Refr(n);
            // A window that had something new to draw may have more soon.
            if (form->pictureDrawn())
                wakeTimers();
            break;
        }
        // Skipping a window costs three reads of the core: no event
        // processing between them, so that an idle rotation stays cheap.
        ++n;
    }
    st.refreshPosition = n >= limits::kWindows ? 0 : n;
    ++st.refreshTickCounter[0];
    if (!st.shutdownConfirmed)
        enableTimer(threadedTimer);
}

// Files and handheld addresses handed over by other programs, the loop
// indicator, and the windows' show and hide requests.
void QumaWin::timer1Timer()
{
    if (st.timer1Busy || st.shutdownConfirmed || st.programClosing)
        return;
    BusyGuard busy(st.timer1Busy);
    // The files go to the actual window and the ones after it, from the last
    // window number on to window 1.
    int i = std::clamp(st.actualWindow, 1, limits::kWindows);
    while (!st.pendingSpectrumFiles.empty()) {
        const std::string name = st.pendingSpectrumFiles.front();
        st.pendingSpectrumFiles.pop_front();
        if (LoadSpectrum(GetWindowSpectrumNumber(i), name.c_str()) == 0)
            spectrumLoaded(GetWindowSpectrumNumber(i));
        if (!GetWindowVisible(i))
            openSpectrumWindow(i);
        i = i >= limits::kWindows ? 1 : i + 1;
    }
    const auto addresses = std::move(st.pendingHandheldAddresses);
    st.pendingHandheldAddresses.clear();
    for (const std::string &a : addresses)
        connectToTrovenikMk2(a);
    colourLoopIndicator();
    serveWindowRequests();
}

// The 1 s job.
void QumaWin::timer2Timer()
{
    if (st.shutdownConfirmed || st.timer2Busy || st.programClosing)
        return;
    BusyGuard busy(st.timer2Busy);
    UpdateChronometer();
    const double today = std::floor(platform::clock().now());
    if (today != st.lastLogCleanupDate) {
        st.lastLogCleanupDate = today;
        deleteOldLogFiles();
    }
    userChanged();
    showProcMessage();
    st.tcpPhase = (st.tcpPhase + 1) % 4;
    networkPolling();
    const int ports = GetNumberOfLocalPorts();
    if (ports != st.localPortCount) {
        if (const platform::TargetId map = platform::bus().findWindow("TShowConfigForm", ""))
            platform::bus().sendMessage(map, platform::Message{QM_CONFIG_CHANGED, 0, 0, {}, {}},
                                        2000);
        st.localPortCount = ports;
    }
    enablePortButtons();
    tellCountsAtTop();
    tellRunLoss();
    // A port that lost its instrument gives way to the one below, unless it
    // is the port of the window in front, which stays the actual one, or no
    // window is open: then the port the status bar names stays (the port of
    // the window in front when the last one closed), and the commands refuse
    // there with its number rather than act on a port the operator never chose.
    const bool portOfFrontWindow =
        windowShown(st.actualWindow) && GetWindowSpectrumNumber(st.actualWindow) == st.actualPort;
    bool anyWindow = false;
    for (int n = 1; n <= limits::kWindows && !anyWindow; ++n)
        anyWindow = windows[n] != nullptr;
    if (st.actualPort > 1 && !CheckPortAvailable(st.actualPort) && !portOfFrontWindow && anyWindow)
        setActPort(st.actualPort - 1);
}

void QumaWin::userChanged()
{
    char name[256] = {0}, menu[256] = {0}, button[256] = {0}, logon[256] = {0};
    int32_t level = 0, logout = 0;
    if (!GetUserName(name, &level, &logout, menu, button, logon)) {
        // A user file written meanwhile (the first users registered) makes
        // its items usable at once.
        enableUserItems();
        return;
    }
    st.currentUser = zText(name);
    st.userLevel = level;
    if (!st.currentUser.empty()) {
        // The user's own menu and button files replace the ones shown.
        st.menuFileName = zText(menu);
        st.buttonFileName = zText(button);
        readMenuFile(st.menuFileName);
        readButtonFile(st.buttonFileName);
        setActPort(st.actualPort); // the new START and STOP follow the port's state
        st.logoutPeriodMs = logout * 1000.0;
        if (logout != 0)
            resetLogoutCounter();
        if (logon[0])
            kordel::appendCommandLine(zText(logon) + " -p=" +
                                      std::to_string(limits::kLastProcedurePort));
    } else {
        st.userLevel = 0;
        st.logoutPeriodMs = 0;
    }
    updateCaption();
}

void QumaWin::showStatusMessage(const QString &text, int seconds)
{
    statusMaker = nullptr;
    startRefusalShown = false;
    messageField->setStyleSheet("color: black;");
    messageField->setMessage(text);
    st.procMessageCode = st.procMessageCountdown = seconds;
}

void QumaWin::showStatusMessage(std::function<QString()> text, int seconds)
{
    const QString made = text();
    showStatusMessage(made, seconds);
    statusMaker = std::move(text);
    statusMade = made;
}

void QumaWin::showStartRefusal(std::function<QString()> text, int seconds)
{
    showStatusMessage(std::move(text), seconds);
    startRefusalShown = true;
}

void QumaWin::withdrawStartRefusal()
{
    if (!startRefusalShown)
        return;
    startRefusalShown = false;
    statusMaker = nullptr;
    messageField->setMessage(QString());
    st.procMessageCode = st.procMessageCountdown = 0;
}

// The program's message still on the line is said again in the language now
// chosen; a procedure's message stays as the procedure wrote it.
void QumaWin::retellStatusMessage()
{
    if (!statusMaker || messageField->message() != statusMade)
        return;
    statusMade = statusMaker();
    messageField->setMessage(statusMade);
}

// The procedure-message line: a message is shown for at least as many
// seconds as its code (a negative code 2 s, in red), and then stays until
// the next message takes its place, so that the last one can still be read.
void QumaWin::showProcMessage()
{
    if (st.procMessageCode == 0) {
        char buffer[256] = {0};
        int code = GetProcMessage(buffer);
        if (code == 0)
            return;
        if (code < 0) {
            code = 2;
            QApplication::beep();
            messageField->setStyleSheet("color: red;");
        } else {
            messageField->setStyleSheet("color: black;");
        }
        statusMaker = nullptr;
        startRefusalShown = false;
        messageField->setMessage(base::fromCp1252(buffer));
        st.procMessageCode = code;
        st.procMessageCountdown = code;
        return;
    }
    if (--st.procMessageCountdown <= 0)
        st.procMessageCode = 0;
}

void QumaWin::networkPolling()
{
    if (tcpAdc)
        return;
    for (int p = 1; p <= limits::kPorts && !st.programClosing; ++p) {
        uint8_t kind = 0;
        if (!GetTCPConnected(p, &kind))
            continue;
        if (st.terminalOpen) {
            ReceiveTCPVelkrinAnswer(p);
        } else {
            switch (st.tcpPhase) {
            case 0:
                ReceiveTCPSpectrumRecord(p);
                break;
            case 2:
                SendTCPSpectrumRecord(p);
                break;
            default:
                LoadTCPSpectrum(p);
                ReceiveTCPPortRecord(p);
                break;
            }
        }
        QCoreApplication::processEvents();
    }
}

void QumaWin::tcpTimerTimer()
{
    disableTimer(tcpTimer);
    for (int p = 1; p <= limits::kPorts; ++p) {
        if (st.shutdownConfirmed || !st.tcpPollingActive)
            return;
        uint8_t kind = 0;
        if (GetTCPConnected(p, &kind)) {
            UpdateTCPDeviceStructure(p);
            keepNetworkCopy(p);
        }
        if (TakeTCPConnectionLost(p))
            networkLinkLost(p);
    }
    enableTimer(tcpTimer);
}

void QumaWin::keepNetworkCopy(int port)
{
    NetworkCopy fresh;
    const int32_t length = GetSpectrumLength(port, 0);
    std::vector<int32_t> counts(static_cast<size_t>(std::max(length, 0)));
    const int32_t copied = CopySpectrumCounts(port, counts.data(), length);
    fresh.real = GetRealTime(port, 0);
    fresh.live = GetLiveTime(port, 0);
    fresh.dead = GetDeadTime(port, 0);
    int32_t index = 0;
    unsigned char address[256] = {};
    GetPortTCPInfo(port, &index, address, 255);
    fresh.address = base::getShortString(address);
    // A link that went during the reads leaves the copy of the look before.
    uint8_t kind = 0;
    if (copied < 0 || !GetTCPConnected(port, &kind))
        return;
    fresh.counts.assign(counts.begin(), counts.begin() + copied);
    networkCopies[static_cast<size_t>(port)] = std::move(fresh);
    lostMarks[static_cast<size_t>(port)].clear();
}

// The port's network link went without the operator's disconnect: the port
// is one without instrument now, and its spectrum keeps the counts and
// times last copied from the instrument, marked as such in its window,
// until they are cleared or saved; the status line says so.
void QumaWin::networkLinkLost(int port)
{
    NetworkCopy copy = std::move(networkCopies[static_cast<size_t>(port)]);
    networkCopies[static_cast<size_t>(port)] = {};
    const auto n = static_cast<int32_t>(copy.counts.size());
    if (n > 0) {
        SetSpectrumLength(-1, port, n);
        CopyArrayToSpectrum(port, copy.counts.data(), n - 1);
        SetRealTime(port, 0, copy.real);
        SetLiveTime(port, 0, copy.live);
        SetDeadTime(port, 0, copy.dead);
        lostMarks[static_cast<size_t>(port)] =
            "[" + copy.address + ": " + base::toCp1252(menuCaption("LostInstrument_S")) + "]";
    }
    const QString address = base::fromCp1252(copy.address);
    const QString seconds = QString::fromStdString(base::formatFixed(copy.real, 1));
    auto text = [port, address, seconds] {
        return lang3Filled(0,
                           "Port %s: the link to the network instrument %s was lost; the window "
                           "keeps the counts of %s s until they are cleared or saved.",
                           {QString::number(port), address, seconds});
    };
    log(base::toCp1252(text()));
    showStatusMessage(text, 0); // until the next message takes its place
    QApplication::beep();
    for (int w = 1; w <= limits::kWindows; ++w)
        if (GetWindowSpectrumNumber(w) == port)
            if (display::TSpectrumForm *form = spectrumForm(w))
                form->Refr(w);
}

// Logs of the configuration folder ("LOG*.TXT") dated more than 7 days
// before today go; a log dated in the future stays.
void QumaWin::deleteOldLogFiles()
{
    if (st.configDirectory.empty())
        return;
    const QDate today = dateOf(platform::clock().now());
    QDir dir(QString::fromStdString(st.configDirectory));
    for (const QFileInfo &f : dir.entryInfoList({"LOG*.TXT", "log*.txt"}, QDir::Files)) {
        const qint64 age = f.lastModified().date().daysTo(today);
        if (age > 7)
            dir.remove(f.fileName());
    }
}

// The 0.25 s job.
void QumaWin::timer3Timer()
{
    if (st.shutdownConfirmed || st.timer3Busy || st.programClosing || st.terminalOpen)
        return;
    BusyGuard busy(st.timer3Busy);
    if (st.firstPass == 1) {
        Settings settings(st.installationSection);
        for (int n = 1; n <= limits::kWindows; ++n) {
            if (!(st.spectraOnCommandLine && n == 1)) {
                double c[4] = {0, 0, 0, 0};
                const char *names[4] = {"EnergyA", "EnergyB", "EnergyC", "EnergyD"};
                for (int k = 0; k < 4; ++k) {
                    const std::string stored = settings.readString(windowValue(n, names[k]), "0");
                    std::string text = stored;
                    for (char &ch : text)
                        if (ch == ',')
                            ch = '.';
                    if (!base::parseDouble(text, c[k])) {
                        // A stored calibration that is no number counts as 0.
                        c[k] = 0;
                        if (!calibrationErrorLogged) {
                            log("Stored calibration is not a number: " + windowValue(n, names[k]) +
                                "=" + stored);
                            calibrationErrorLogged = true;
                        }
                    }
                }
                if (c[1] != 0 || c[2] != 0 || c[3] != 0) {
                    SetEnergyCalibration(n, c[0], c[1], c[2], c[3]);
                    const std::string unit = settings.readString(windowValue(n, "EnergyXUnit"), "");
                    SetXUnit(n, unit.c_str());
                }
                for (int k = 0; k <= 4; ++k)
                    SetService(n, k,
                               static_cast<int32_t>(settings.readInteger(
                                   windowValue(n, ("Sevice" + std::to_string(k)).c_str()), 0)));
            }
            if (settings.readBool(windowValue(n, "Visible"), false) ||
                (st.spectraOnCommandLine && n == 1)) {
                if (st.programClosing)
                    break;
                if (!GetWindowVisible(n))
                    openSpectrumWindow(n);
            }
        }
        if (base::findCaseInsensitive(st.configDirectory + "Startup.kdb")) {
            bool run = true;
            if (st.spectraOnCommandLine)
                run = messageDialog(text(139), text2(56), 33) == 1;
            if (run)
                kordel::appendCommandLine("startup -p=0");
        }
        scrollWindowButtons(-1);
        st.firstPass = 0;
    }

    const int port = limits::isPort(st.actualPort) ? st.actualPort : 1;
    char procName[256] = {0};
    GetProcName(GetWindowSpectrumNumber(st.actualWindow), procName);
    batchName->setText(base::fromCp1252(procName));
    if (st.shutdownConfirmed)
        return;
    // The port of the window in front, instrument or not (the commands that
    // need one refuse on a port without).
    if (limits::isPort(st.actualSpectrum) && windowShown(st.actualWindow))
        setActPort(st.actualSpectrum);
    followPortWithoutWindows();
    SetActualWindow(st.actualWindow);
    selectWindowListEntry(st.actualWindow);
    showAcquisitionState();
    if (st.shutdownConfirmed)
        return;

    const double live = GetLiveTime(port, 0), real = GetRealTime(port, 0),
                 dead = GetDeadTime(port, 0);
    const double fast = GetFastChannelCounts(port, 0);
    updateRateMeter(port, real);
    timeLabel->setText(QString::asprintf("%.1f", st.showLiveTime ? live : real));
    switch (st.deadTimeMode) {
    case 1:
        deadLabel->setText(QString::asprintf("%.0f", real != 0 ? 100 * dead / real : 0.0));
        break;
    case 2:
        deadLabel->setText(QString::asprintf("%.0f", fast));
        break;
    default:
        deadLabel->setText(QString::asprintf("%.1f", dead));
        break;
    }

    for (int n = 1; n <= limits::kWindows && !st.programClosing && !st.shutdownConfirmed; ++n) {
        const int s = GetWindowSpectrumNumber(n);
        if (limits::isSpectrum(s) && CheckPortAvailable(s))
            notePortAcquiring(s, AcquisitionStatus(s, 0) == 1);
    }
    // A spectrum that holds a file's counts loses the file's name when its
    // port starts, also while no window shows it (a procedure's run).
    for (int s = 1; s <= limits::kPorts && !st.programClosing; ++s)
        if (!loadedNames[s].empty() && CheckPortAvailable(s))
            notePortAcquiring(s, AcquisitionStatus(s, 0) == 1);
    colourWindowButtons();
    runPresetServices();
}

void QumaWin::showAcquisitionState()
{
    const int port = std::clamp(st.actualPort, 1, limits::kPorts);
    if (CheckPortAvailable(port))
        notePortAcquiring(port, AcquisitionStatus(port, 0) == 1);
    const bool acquiring = st.portAcquiring[port];
    // Only a change touches the label: a style sheet set again restyles
    // and repaints the bar four times a second.
    const QString text = acquiring ? "ACQ" : "STP";
    if (acqState->text() != text) {
        acqState->setText(text);
        acqState->setStyleSheet(acquiring ? "color: red;" : "color: black;");
    }
    // The start button while the port is idle, the stop button while it
    // acquires: also buttons made anew (a language change reads the button
    // file again) show the port's state.
    if (!menuDefs)
        return;
    if (QToolButton *b = menuDefs->startButton(); b && b->isEnabled() == acquiring)
        b->setEnabled(!acquiring);
    if (QToolButton *b = menuDefs->stopButton(); b && b->isEnabled() != acquiring)
        b->setEnabled(acquiring);
}

// The preset services of every port whose preset has just ended: count the
// repetition down, start the port's program, save, clear and restart.
void QumaWin::runPresetServices()
{
    anyPortAcquiring = false;
    for (int p = 1; p <= limits::kPorts && !st.programClosing && !st.shutdownConfirmed; ++p) {
        if (!CheckPortAvailable(p))
            continue;
        anyPortAcquiring = anyPortAcquiring || AcquisitionStatus(p, 0) == 1;
        uint16_t value = 0;
        if (GetServiceStatus(p, 0, &value) != 1)
            continue;
        int r = GetService(p, 4);
        if (r > 0) {
            --r;
            SetService(p, 4, r);
        }
        const std::string prefix = "PRESET: Port" + std::to_string(p);
        if (GetService(p, 5) == 1) {
            char program[256] = {0};
            GetProgramName(p, program);
            std::istringstream words{std::string(program)};
            std::vector<std::string> args;
            std::string first, w;
            words >> first;
            while (words >> w)
                args.push_back(w);
            if (!first.empty() && first.find('/') == std::string::npos) {
                const auto path = base::findCaseInsensitive(base::moduleDir() + first);
                if (path)
                    platform::startProcess(*path, args);
                else
                    log(prefix + " Program not found: " + first);
            }
        }
        if (GetService(p, 0) == 1) {
            IncrementSpectrumName(p);
            SaveSpectrum(p, "", 0, 0);
            log(prefix + " Spectrum saved");
        }
        if (GetService(p, 2) == 1) {
            ClearSpectrum(p, 0);
            log(prefix + " Spectrum cleared");
        }
        const int mode = GetService(p, 1);
        if (mode == 2 || (mode == 1 && r > 0)) {
            StartStopAcquisition(p, 0, 1);
            log(prefix + " Acquisition started");
        } else if (mode == 1 && r == 0) {
            SetService(p, 4, GetService(p, 3));
        }
    }
}

} // namespace shell
