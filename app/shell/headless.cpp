#include "app/shell/headless.h"
#include "base/cp1252.h"

#include "app/shell/qumawin.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/runloss.h"
#include "base/savetarget.h"
#include "include/Qumaint32.h"
#include "platform/holderlock.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QMdiArea>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace shell {

static void acquire(QumaWin &window, const HeadlessRun &run);
static void saveAcquired();

static bool g_failed = false;
// The run's ports once they acquire, until their spectra are saved.
static std::vector<int> g_acquiring;
static bool g_started = false;
static bool g_saved = false;

bool headlessRunFailed() { return g_failed; }

void failHeadlessRun() { g_failed = true; }

void endHeadlessRunOnSignal(QumaWin &)
{
    if (!g_started) {
        std::fprintf(stderr, "winQUMA32 offscreen: ended by a signal before acquiring; nothing "
                             "acquired, nothing saved\n");
    } else if (!g_saved) {
        std::fprintf(stderr, "winQUMA32 offscreen: ended by a signal before its time; the "
                             "spectra acquired so far are saved\n");
        saveAcquired();
    }
    std::fflush(stderr);
    g_failed = true;
}

void startHeadlessRun(QumaWin &window, const HeadlessRun &run)
{
    // Starts once the main window's start-up has ended.
    auto *wait = new QTimer(&window);
    wait->setInterval(50);
    QObject::connect(wait, &QTimer::timeout, &window, [&window, run, wait] {
        if (!window.startupDone())
            return;
        wait->stop();
        wait->deleteLater();
        acquire(window, run);
    });
    wait->start();
}

static void acquire(QumaWin &window, const HeadlessRun &run)
{
    QTimer::singleShot(0, &window, [&window, run] {
        // The first show's start-up processes events while it runs: wait
        // until it has counted the local ports.
        if (window.state().localPortCount < 0) {
            startHeadlessRun(window, run);
            return;
        }
        // Another program drives the instruments: nothing would be acquired
        // here, and no spectrum file is written over with empty counts.
        if (!window.state().firstInstance) {
            const std::string holder = platform::instrumentsHolderText();
            std::fprintf(stderr,
                         "winQUMA32: %s drives the instruments of this installation; the "
                         "offscreen run acquires nothing and ends\n",
                         holder.empty() ? "another program" : holder.c_str());
            g_failed = true;
            window.mutableState().confirmClose = false;
            window.close();
            return;
        }
        // The first local ports that acquire: a port whose start leaves it
        // idle (a handheld instrument is read out, not started) is skipped
        // and named.
        std::vector<int> ports, skipped;
        for (int p = 1; p <= window.state().localPortCount && int(ports.size()) < run.ports; ++p) {
            StartStopAcquisition(p, 0, 0);
            ClearSpectrum(p, 0);
            PresetRealTime(p, 0, run.seconds, 0);
            StartStopAcquisition(p, 0, 1);
            if (AcquisitionStatus(p, p) == 1) {
                ports.push_back(p);
                window.openSpectrumWindow(p);
            } else {
                StartStopAcquisition(p, 0, 0);
                skipped.push_back(p);
            }
        }
        std::string skippedText;
        for (int p : skipped)
            skippedText += (skippedText.empty() ? "" : ", ") + std::to_string(p);
        base::cPrintf(
            "winQUMA32 offscreen: %d local port(s); acquiring on %d for %.1f s%s%s\n",
            window.state().localPortCount, int(ports.size()), run.seconds,
            skipped.empty() ? "" : "; skipped (they do not acquire): ", skippedText.c_str());
        std::fflush(stdout);
        g_acquiring = ports;
        g_started = true;
        QTimer::singleShot(static_cast<int>(run.seconds * 1000) + 1000, &window, [&window, ports] {
            if (g_saved)
                return;
            saveAcquired();
            // The first window is the actual one, so the bars show its port.
            if (!ports.empty() && window.spectrumWindow(ports.front()))
                window.mdiArea()->setActiveSubWindow(window.spectrumWindow(ports.front()));
            QCoreApplication::processEvents();
            window.timer3Timer();
            QCoreApplication::processEvents();
            // Written as every save is: only over a regular file (a FIFO
            // would hold the run), whole or not at all.
            const std::string png = base::programDir() + "winQUMA32.png";
            QByteArray bytes;
            QBuffer buffer(&bytes);
            std::string why;
            const bool saved = buffer.open(QIODevice::WriteOnly) &&
                               window.grab().save(&buffer, "PNG") &&
                               base::replaceSaveTarget(png, bytes.toStdString(), why);
            std::printf("Main window picture: %s%s\n", png.c_str(),
                        saved ? "" : (" (not written" + (why.empty() ? "" : ": " + why) + ")").c_str());
            g_failed |= !saved;
            std::fflush(stdout);
            window.mutableState().confirmClose = false;
            window.close();
        });
    });
}

// Stops the run's ports and saves their spectra, with a report line each. A
// port that measured nothing (no time, no counts) writes over no file: its
// start did not take, and the run fails.
static void saveAcquired()
{
    g_saved = true;
    for (int p : g_acquiring) {
        StartStopAcquisition(p, 0, 0);
        const std::string file =
            base::spectrumDir() + "winquma32_port" + std::to_string(p) + ".spc";
        // The counts of the layout in place, copied with its length
        // (the driver may resize the spectrum at any moment).
        std::vector<int32_t> copied(size_t(std::max(GetSpectrumLength(0, p), 0)));
        const int32_t length =
            CopySpectrumCounts(p, copied.data(), static_cast<int32_t>(copied.size()));
        long long counts = 0;
        if (length > 0)
            counts = std::accumulate(copied.begin(), copied.begin() + length, 0LL);
        const double real = GetRealTime(p, 0);
        const bool measured = real > 0 || counts > 0;
        // The core takes the system's name (code page 1252).
        const int32_t result =
            measured ? SaveSpectrum(p, base::systemName(file).c_str(), 0, 0) : -1;
        base::cPrintf("Port %d: real %.2f s, live %.2f s, %lld counts in %d channels -> %s%s\n", p,
                      real, GetLiveTime(p, 0), counts, std::max(length, 0), file.c_str(),
                      !measured     ? " (not saved: the port measured nothing)"
                      : result != 0 ? " (not saved)"
                                    : "");
        g_failed |= result != 0;
        // A run that lost events says so; the run itself did not fail.
        int64_t run = 0, findsRun = 0;
        base::RunLoss loss;
        const bool ran =
            GetRunLoss(p, &run, &loss.lost, &loss.taken, &loss.estimatedDeadTime, nullptr) == 1;
        if (ran && (GetRunLossFinds(p, &findsRun, &loss.finds, &loss.estimatedLost) != 1 ||
                    findsRun != run))
            loss.finds = loss.estimatedLost = 0;
        if (ran && base::lostAnything(loss))
            std::printf("%s\n", base::runLossLine(p, loss).c_str());
        // So do channels that reached the top of the count range.
        const std::span<const int32_t> acquired(copied.data(), size_t(std::max(length, 0)));
        if (const base::CountsAtTop top = base::countsAtTop(acquired); top.channels > 0)
            std::printf("%s\n", base::countsAtTopLine(p, top).c_str());
    }
}

} // namespace shell
