// The main window's port arrows and acquisition state, the count rate of the
// actual port, and the two service windows (serial terminal, driver
// register test form).
#include "app/shell/qumawin.h"

#include <algorithm>
#include <limits>

#include "app/display/plotmath.h"
#include "app/shell/formplace.h"
#include "app/shell/menudef.h"
#include "app/shell/messages.h"
#include "app/shell/ratemeterbar.h"
#include "app/shell/swimonitor.h"
#include "app/shell/terminal.h"
#include "base/cp1252.h"
#include "base/runloss.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"
#include "platform/bus.h"
#include "platform/holderlock.h"
#include "platform/ui.h"
#include "ui/windowfocus.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>

namespace shell {

void QumaWin::portArrowClick(int delta)
{
    int n = st.actualPort;
    // One full round at most: with no port available the actual one stays.
    bool found = false;
    for (int step = 0; step < limits::kPorts; ++step) {
        n += delta;
        if (n < 1)
            n = limits::kPorts;
        else if (n > limits::kPorts)
            n = 1;
        if (CheckPortAvailable(n)) {
            found = true;
            break;
        }
    }
    if (!found)
        return;
    setActPort(n);
    if (GetWindowVisible(n) && windows[n]) {
        st.actualWindow = n;
        st.actualSpectrum = GetWindowSpectrumNumber(n);
        mdi->setActiveSubWindow(windows[n]);
        windows[n]->raise();
    }
}

void QumaWin::getAcqState()
{
    const int port = st.actualPort;
    if (!limits::isPort(port))
        return;
    const bool running = AcquisitionStatus(port, 0) == 1;
    const bool changed = running != st.portAcquiring[port];
    notePortAcquiring(port, running);
    if (changed)
        notifyConfigurationMap();
}

void QumaWin::notePortAcquiring(int s, bool running)
{
    if (!limits::isSlot(s))
        return;
    if (running && !st.portAcquiring[s])
        newCounts(s);
    st.portAcquiring[s] = running;
}

void QumaWin::spectrumLoaded(int s)
{
    if (!limits::isSpectrum(s))
        return;
    lostMarks[static_cast<size_t>(s)].clear(); // saved or replaced
    char name[256] = {0};
    GetSpectrumName(s, name);
    loadedNames[s] = name;
}

void QumaWin::newCounts(int s)
{
    if (limits::isSpectrum(s))
        lostMarks[static_cast<size_t>(s)].clear(); // cleared or acquired afresh
    if (!limits::isSpectrum(s) || loadedNames[s].empty())
        return;
    char name[256] = {0};
    GetSpectrumName(s, name);
    if (loadedNames[s] == name) {
        log("Spectrum " + std::to_string(s) + ": new counts, the name " + loadedNames[s] +
            " of the file is dropped");
        SetSpectrumName(s, "");
        for (int n = 1; n <= limits::kWindows; ++n)
            if (windows[n] && GetWindowSpectrumNumber(n) == s)
                updateWindowListEntry(n);
    }
    loadedNames[s].clear();
}

// The cards of the port-I/O family and the USB spectrometers hold nothing
// over a restart: the driver sets their high voltage, gains, mode and
// discriminators to its defaults when it starts. The Zemx cards keep their
// values on the card, the serial instruments in the instrument.
void QumaWin::tellSettingsReset()
{
    if (!st.firstInstance)
        return;
    QStringList ports;
    const int local = GetNumberOfLocalPorts();
    for (int p = 1; p <= local && p <= limits::kPorts; ++p) {
        if (!CheckPortAvailable(p))
            continue;
        const std::string_view family = cards::family(GetCardType(p, 0));
        if (family != "zemx" && family != "serial")
            ports << QString::number(p);
    }
    if (ports.isEmpty())
        return;
    auto text = [ports] {
        return ports.size() == 1
                   ? lang2Filled(251,
                                 "Port %s keeps no settings over a restart: HV, gains, mode and "
                                 "LLD/ULD are at their defaults.",
                                 ports)
                   : lang2Filled(219,
                                 "Ports %s keep no settings over a restart: HV, gains, mode and "
                                 "LLD/ULD are at their defaults.",
                                 {ports.join(", ")});
    };
    log(base::toCp1252(text()));
    showStatusMessage(text, 0); // until the next message takes its place
}

// Another program (a tool started before this one) drives the instruments:
// this program reads the ports as that one keeps them and acquires nothing.
// The operator hears which program it is, in the log, on the status line and
// in a box, so that no start of a port ends in silence.
QString QumaWin::instrumentsHeldText() const
{
    const QString holder = QString::fromStdString(platform::instrumentsHolderText());
    const QString who = holder.isEmpty() ? QStringLiteral("another program") : holder;
    return lang2Filled(255,
                       "%s drives the instruments of this installation: winQUMA32 acquires "
                       "nothing beside it. End %s and start winQUMA32 again.",
                       {who, who});
}

void QumaWin::tellInstrumentsHeld()
{
    if (st.firstInstance)
        return;
    log(base::toCp1252(instrumentsHeldText()));
    showStatusMessage([this] { return instrumentsHeldText(); }, 0);
    QTimer::singleShot(0, this, [this] {
        messageDialog(base::toCp1252(lang2Text(9, "Warning")),
                      base::toCp1252(instrumentsHeldText()), platform::MB_ICONWARNING);
    });
}

bool QumaWin::refuseStartBesideTheirHolder()
{
    if (st.firstInstance)
        return false;
    showStatusMessage([this] { return instrumentsHeldText(); }, 0);
    return true;
}

// A channel count stops at the top of its range (2^31 - 1) rather than wrap:
// the counts it would have gained are lost, so the operator hears of it once
// per run of the port, with the first such channel and how many there are.
void QumaWin::tellCountsAtTop()
{
    const int local = std::min(GetNumberOfLocalPorts(), limits::kPorts);
    for (int p = 1; p <= local && !st.programClosing; ++p) {
        if (!CheckPortAvailable(p))
            continue;
        CountTopWatch &w = countTop[p];
        const bool running = AcquisitionStatus(p, 0) == 1;
        // The driver numbers the runs of its instruments; a port without one
        // (a simulation of the core) tells a new run by its start alone.
        int64_t run = 0;
        if (GetRunLoss(p, &run, nullptr, nullptr, nullptr, nullptr) != 1)
            run = 0;
        const bool newRun = w.known ? run != w.run || (running && !w.running) : running;
        // A run that began and ended since the last look is looked at once.
        const bool look = running || w.running || newRun;
        w.known = true;
        w.running = running;
        if (newRun)
            w.told = false;
        w.run = run;
        if (!look || w.told)
            continue;
        const int32_t length = GetSpectrumLength(0, p);
        const int32_t *counts = length > 0 ? GetSpectrumAddress(p) : nullptr;
        if (!counts)
            continue;
        int32_t first = -1, atTop = 0;
        for (int32_t c = 0; c < length; ++c) {
            if (display::liveCount(counts, c) != std::numeric_limits<int32_t>::max())
                continue;
            if (first < 0)
                first = c;
            ++atTop;
        }
        if (first < 0)
            continue;
        w.told = true;
        auto text = [p, first, atTop] {
            return lang2Filled(
                228,
                "Port %s: channel %s at the top count 2147483647 (%s channels); "
                "their further counts are lost.",
                {QString::number(p), QString::number(first), QString::number(atTop)});
        };
        log(base::toCp1252(text()));
        showStatusMessage(text, 0); // until the next message takes its place
    }
}

// The driver finds where an instrument dropped events (a full buffer) or
// where its dead time could only be estimated; the run goes on, and the
// operator hears of it as soon as it is found (the run's number tells a new
// run). While the run goes on, the status line follows its figures as more
// is lost; when it ends, the status line and the log hold its final figures.
void QumaWin::tellRunLoss()
{
    const int local = std::min(GetNumberOfLocalPorts(), limits::kPorts);
    for (int p = 1; p <= local && !st.programClosing; ++p) {
        if (!CheckPortAvailable(p))
            continue;
        int64_t run = 0;
        base::RunLoss loss;
        if (GetRunLoss(p, &run, &loss.lost, &loss.taken, &loss.estimatedDeadTime, nullptr) != 1)
            continue;
        if (int64_t findsRun = 0;
            GetRunLossFinds(p, &findsRun, &loss.finds, &loss.estimatedLost) != 1 || findsRun != run)
            loss.finds = loss.estimatedLost = 0;
        if (!base::lostAnything(loss))
            continue;
        LossTold &told = lossTold[p];
        const bool running = AcquisitionStatus(p, 0) == 1;
        auto text = [p, loss] { return runLossText(p, loss); };
        const auto same = [](const base::RunLoss &a, const base::RunLoss &b) {
            return a.lost == b.lost && a.finds == b.finds && a.estimatedLost == b.estimatedLost &&
                   a.estimatedDeadTime == b.estimatedDeadTime;
        };
        if (run != lossToldRun[p]) {
            lossToldRun[p] = run;
            told = {.shown = loss, .logged = loss, .ended = !running};
            log(base::toCp1252(text()));
            showStatusMessage(text, 0); // until the next message takes its place
            continue;
        }
        if (told.ended)
            continue;
        if (!running) {
            // The run's final figures (its share of events taken with them).
            told.ended = true;
            told.shown = loss;
            showStatusMessage(text, 0);
            if (runLossText(p, loss) != runLossText(p, told.logged)) {
                told.logged = loss;
                log(base::toCp1252(text()));
            }
        } else if (!same(loss, told.shown)) {
            told.shown = loss;
            showStatusMessage(text, 0);
        }
    }
}

QString QumaWin::runLossText(int p, const base::RunLoss &loss)
{
    const QString port = QString::number(p);
    const QString dead = QString::fromStdString(base::estimatedDeadText(loss));
    const QString share = QString::fromStdString(base::lostShareText(loss));
    if (base::lossEstimated(loss))
        return lang2Filled(207,
                           "Port %s: %s events lost in the run (%s %, estimated), %s s of dead "
                           "time estimated.",
                           {port, QString::number(loss.lost), share, dead});
    if (loss.lost > 0)
        return lang2Filled(204,
                           "Port %s: %s events lost in the run (%s %), %s s of dead time "
                           "estimated.",
                           {port, QString::number(loss.lost), share, dead});
    if (loss.finds > 0)
        return lang2Filled(208,
                           "Port %s: events lost in the run, how many is not known (buffer "
                           "found full %s times), %s s of dead time estimated.",
                           {port, QString::number(loss.finds), dead});
    return lang2Filled(205, "Port %s: %s s of the run's dead time estimated, not measured.",
                       {port, dead});
}

void QumaWin::notifyConfigurationMap()
{
    if (const platform::TargetId map = platform::bus().findWindow("TShowConfigForm", ""))
        platform::bus().postMessage(map, platform::Message{QM_CONFIG_CHANGED, 0, 0, {}, {}});
}

void QumaWin::resetRateMeter(int port)
{
    if (!limits::isPort(port))
        return;
    ratePrevCounts[port] = 0;
    rateLastTime[port] = 0;
}

// A real time of 0 shows 0; the rate is computed again once the real time
// has gone on by more than a second; a real time below the last one (a
// cleared or restarted spectrum) starts the computation afresh.
void QumaWin::updateRateMeter(int port, double realTime)
{
    if (!limits::isPort(port) || !rateMeterBar)
        return;
    const bool acquiring = st.portAcquiring[port];
    if (rateMeterBar->isEnabled() != acquiring)
        rateMeterBar->setEnabled(acquiring);
    if (!acquiring || realTime == 0) {
        rateMeterBar->setValue(0);
        if (realTime == 0)
            resetRateMeter(port);
        return;
    }
    if (realTime < rateLastTime[port]) {
        rateLastTime[port] = realTime;
        ratePrevCounts[port] = 0;
        return;
    }
    if (realTime - rateLastTime[port] > 1) {
        const double rate =
            countRate(ratePrevCounts[port], port, realTime - rateLastTime[port], rateMeterBar);
        rateLastTime[port] = realTime;
        showCountRate(*rateMeterBar, rateDisplayed[port], rate, base::fromCp1252(text(3)));
    }
}

void QumaWin::openTerminal()
{
    if (terminal) {
        ui::showActive(terminal);
        return;
    }
    auto *form = new TTermForm(st.installationSection, this);
    form->closed = [this] {
        st.terminalOpen = false;
        syncDisplayHost();
    };
    terminal = form;
    st.terminalOpen = true;
    syncDisplayHost();
    ui::showActive(form);
}

void QumaWin::openSwiMonitor()
{
    if (st.userLevel < 10) {
        // Raw driver calls are for the administrator only: the refusal names
        // the command, the level it needs and the level of the user.
        log("SWIMONITOR refused: user level " + std::to_string(st.userLevel));
        std::string command = "SWIMONITOR";
        for (QObject *e : menuDefs->entriesOf("SWIMONITOR"))
            if (auto *a = qobject_cast<QAction *>(e); a && !a->text().remove('&').isEmpty()) {
                command = base::toCp1252(a->text().remove('&').trimmed());
                break;
            }
        std::string t = text2(234);
        if (t.empty())
            t = "%s needs user level %s; the user logged on has level %s.";
        std::size_t at = 0;
        for (const std::string &v : {command, std::string("10"), std::to_string(st.userLevel)}) {
            at = t.find("%s", at);
            if (at == std::string::npos)
                break;
            t.replace(at, 2, v);
            at += v.size();
        }
        messageDialog(text(137), t, platform::MB_ICONERROR);
        return;
    }
    if (swiMonitor) {
        ui::showActive(swiMonitor);
        return;
    }
    auto *form = new TSwi32Form(this);
    form->log = [this](const std::string &line) { log(line); };
    form->error = [this](const std::string &line) {
        messageDialog(text(137), line, platform::MB_ICONERROR);
    };
    swiMonitor = form;
    log("SWIMONITOR");
    ui::showActive(form);
}

} // namespace shell
