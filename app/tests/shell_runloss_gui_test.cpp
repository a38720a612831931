// A run that lost events, or whose dead time could only be estimated, is
// told to the operator on the status line and in the log when it is found
// and with its final figures when it ends, in the chosen language; the
// acquisition goes on.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "base/runloss.h"
#include "include/Qumaint32.h"
#include "platform/clock.h"

#include <QtCore/QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

using namespace shelltest;
using shell::QumaWin;

namespace {

// The real clock, moved on at once by a leap: the driver and the simulated
// cards see the time of a leap pass between two of their readings, as when
// the machine held the driver's thread that long. Installed for the rest of
// the process (time never runs back).
class LeapClock final : public platform::Clock {
public:
    int64_t monotonicUs() override { return Clock::monotonicUs() + leapUs.load(); }
    void leap(int64_t ms) { leapUs += ms * 1000; }

    static LeapClock &installed()
    {
        static LeapClock *const clock = [] {
            auto *c = new LeapClock;
            platform::setClock(c);
            return c;
        }();
        return *clock;
    }

private:
    std::atomic<int64_t> leapUs{0};
};

struct Loss {
    int64_t run = 0;
    base::RunLoss figures;
};

Loss runLoss(int port)
{
    Loss l;
    GetRunLoss(port, &l.run, &l.figures.lost, &l.figures.taken, &l.figures.estimatedDeadTime,
               nullptr);
    if (int64_t findsRun = 0;
        GetRunLossFinds(port, &findsRun, &l.figures.finds, &l.figures.estimatedLost) != 1 ||
        findsRun != l.run)
        l.figures.finds = l.figures.estimatedLost = 0;
    return l;
}

long countOf(const std::vector<std::string> &lines, const std::string &prefix)
{
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
}

class RunLossTest : public ShellTest {
protected:
    void choose(QumaWin &w, const char *language)
    {
        w.chooseValue = [language](const QString &, const QStringList &labels,
                                   int) -> std::optional<int> {
            return static_cast<int>(labels.indexOf(QString::fromUtf8(language)));
        };
        w.selectLanguageMenuClick();
        pump(20);
    }
    void TearDown() override
    {
        StartStopAcquisition(kPort, 0, 0);
        if (window)
            choose(*window, "english");
        ShellTest::TearDown();
    }
    // Starts a run of the port and lets the driver learn its rate and dead
    // time share from its readings.
    void startRun()
    {
        StartStopAcquisition(kPort, 0, 0);
        ClearSpectrum(kPort, 0);
        StartStopAcquisition(kPort, 0, 1);
        ASSERT_EQ(AcquisitionStatus(kPort, 0), 1);
        pump(1000);
    }
    // Leaps the clock and waits until the driver has found what the leap
    // made the card lose and has booked its estimate.
    Loss leapAndWait(int64_t ms, bool lossExpected)
    {
        LeapClock::installed().leap(ms);
        Loss l;
        const bool found = pumpUntilBetweenReadings(
            [&] {
                l = runLoss(kPort);
                return l.figures.estimatedDeadTime > 0 && (!lossExpected || l.figures.lost > 0);
            },
            10000);
        EXPECT_TRUE(found) << "the driver's finding of the loss after a leap of " << ms
                           << " ms: lost " << l.figures.lost << ", estimated dead time "
                           << l.figures.estimatedDeadTime << " s";
        // The readings after the leap find nothing more.
        pump(500);
        return runLoss(kPort);
    }

    static constexpr int kPort = 1; // the first kind of port-I/O card, 3,000 counts/s
};

} // namespace

// The default installation's card at 3,000 counts/s. A leap of 15 s between
// two readings fills its 32,768-event FIFO (about 11,000 events dropped) and
// turns its dead-time counter over several times unread; a leap of 5 s only
// turns the counter over. Each run is told once, with the port, the events
// lost (said to be estimated: the card has no count, the driver estimates
// them by the recent rate) and their share and the estimated dead time as
// the driver counts them, on the status line and in the log, in the chosen
// language; while the run goes on the status line follows its figures, and
// its end puts the final ones on the status line and in the log. A run that
// lost nothing is not told, and the acquisition goes on.
TEST_F(RunLossTest, ARunsLossIsToldOncePerRunInTheChosenLanguage)
{
    QumaWin &w = start();
    showStarted(w);
    ASSERT_EQ(w.state().languageModuleName, "QUMALANGENGLISH32.DLL");
    LeapClock::installed();

    startRun();
    w.tellRunLoss();
    const Loss before = runLoss(kPort);
    EXPECT_GT(before.run, 0);
    EXPECT_EQ(before.figures.lost, 0);
    EXPECT_EQ(before.figures.estimatedDeadTime, 0);
    EXPECT_EQ(countOf(programEvents(), "Port 1: "), 0) << "told of a run that lost nothing";

    const Loss lost = leapAndWait(15000, true);
    EXPECT_EQ(lost.run, before.run);
    EXPECT_GT(lost.figures.lost, 6000);
    EXPECT_LT(lost.figures.lost, 16000);
    EXPECT_GT(lost.figures.estimatedDeadTime, 0.1);
    EXPECT_LT(lost.figures.estimatedDeadTime, 1.0);
    for (int i = 0; i < 3; ++i)
        w.tellRunLoss();
    const std::string told = "Port 1: " + std::to_string(lost.figures.lost) +
                             " events lost in the run (" + base::lostShareText(lost.figures) +
                             " %, estimated), " + base::estimatedDeadText(lost.figures) +
                             " s of dead time estimated.";
    EXPECT_EQ(w.statusText(0).toStdString(), told);
    EXPECT_EQ(countOf(programEvents(), told), 1) << "told once in the run";
    EXPECT_EQ(AcquisitionStatus(kPort, 0), 1) << "the run goes on";
    shot(w, "run_loss");
    // More is lost while the run goes on: the status line follows the run's
    // figures, the log waits for its end.
    LeapClock::installed().leap(15000);
    Loss more;
    ASSERT_TRUE(pumpUntilBetweenReadings(
        [&] {
            more = runLoss(kPort);
            return more.figures.lost > lost.figures.lost;
        },
        10000))
        << "the driver's finding of the second loss";
    pump(500);
    more = runLoss(kPort);
    w.tellRunLoss();
    EXPECT_EQ(w.statusText(0), QumaWin::runLossText(kPort, more.figures));
    EXPECT_EQ(countOf(programEvents(), "Port 1: "), 1) << "the log waits for the run's end";
    // The run's end: its final figures on the status line and in the log,
    // once.
    StartStopAcquisition(kPort, 0, 0);
    const Loss ended = runLoss(kPort);
    EXPECT_EQ(ended.run, lost.run);
    for (int i = 0; i < 3; ++i)
        w.tellRunLoss();
    const std::string endText = QumaWin::runLossText(kPort, ended.figures).toStdString();
    EXPECT_EQ(w.statusText(0).toStdString(), endText);
    EXPECT_EQ(countOf(programEvents(), endText), 1) << "the log holds the run's final figures";
    EXPECT_EQ(countOf(programEvents(), "Port 1: "), 2) << "told at its end once more";
    // Events lost that the instrument counted are told as a count; where the
    // driver booked any of them by estimate (as the FIFO's above, or a
    // stream's tail after its last timer mark) the line says so.
    const base::RunLoss counted{.lost = 300, .taken = 9700, .estimatedDeadTime = 0.125};
    base::RunLoss estimated = counted;
    estimated.estimatedLost = 40;
    EXPECT_EQ(QumaWin::runLossText(2, counted).toStdString(),
              "Port 2: 300 events lost in the run (3.0 %), 0.125 s of dead time estimated.");
    EXPECT_EQ(QumaWin::runLossText(2, estimated).toStdString(),
              "Port 2: 300 events lost in the run (3.0 %, estimated), 0.125 s of dead time "
              "estimated.");

    choose(w, "deutsch");
    ASSERT_EQ(w.state().languageModuleName, "QUMALANGDEUTSCH32.DLL");
    EXPECT_EQ(QumaWin::runLossText(2, counted).toStdString(),
              "Port 2: 300 Ereignisse der Messung verloren (3.0 %), 0.125 s Totzeit geschätzt.");
    EXPECT_EQ(QumaWin::runLossText(2, estimated).toStdString(),
              "Port 2: 300 Ereignisse der Messung verloren (3.0 %, geschätzt), 0.125 s Totzeit "
              "geschätzt.");
    startRun();
    w.tellRunLoss();
    EXPECT_EQ(countOf(programEvents(), "Port 1: "), 2) << "the new run lost nothing yet";
    const Loss late = leapAndWait(5000, false);
    EXPECT_GT(late.run, lost.run);
    EXPECT_EQ(late.figures.lost, 0) << "a leap of 5 s leaves room in the FIFO";
    w.tellRunLoss();
    w.tellRunLoss();
    const std::string lateTold = "Port 1: " + base::estimatedDeadText(late.figures) +
                                 " s der Totzeit der Messung geschätzt, nicht gemessen.";
    EXPECT_EQ(w.statusText(0).toStdString(), lateTold);
    shot(w, "run_loss_deutsch");
    const auto events = programEvents();
    EXPECT_EQ(countOf(events, "Port 1: "), 3) << "the new run told once";
}

// A leap right at the start of a run fills the card's FIFO before the driver
// has learnt the port's rate: the events lost cannot be estimated, and the
// run is told all the same, with how often the FIFO was found full. Should
// the driver have read the card before the leap (the test held up), it knows
// the rate and estimates the loss; the run is started again then.
TEST_F(RunLossTest, AFullFifoWhoseLossCannotBeEstimatedIsToldWithItsFinds)
{
    QumaWin &w = start();
    showStarted(w);
    ASSERT_EQ(w.state().languageModuleName, "QUMALANGENGLISH32.DLL");
    LeapClock::installed();
    Loss found;
    int64_t finds = 0;
    for (int attempt = 0; attempt < 3 && finds == 0; ++attempt) {
        StartStopAcquisition(kPort, 0, 0);
        ClearSpectrum(kPort, 0);
        StartStopAcquisition(kPort, 0, 1);
        LeapClock::installed().leap(15000);
        int64_t run = 0;
        const bool full = pumpUntilBetweenReadings(
            [&] { return GetRunLossFinds(kPort, &run, &finds, nullptr) == 1 && finds > 0; }, 10000);
        ASSERT_TRUE(full) << "the driver's finding of the full FIFO after a leap at the start";
        found = runLoss(kPort);
        ASSERT_EQ(found.run, run);
        if (found.figures.lost > 0)
            finds = 0; // the rate was known before the leap
    }
    ASSERT_GT(finds, 0) << "a run whose first reading found the FIFO full, in 3 attempts";
    EXPECT_EQ(found.figures.lost, 0);
    w.tellRunLoss();
    w.tellRunLoss();
    found = runLoss(kPort);
    found.figures.finds = finds;
    const std::string told = "Port 1: events lost in the run, how many is not known (buffer found "
                             "full " +
                             std::to_string(finds) + " times), " +
                             base::estimatedDeadText(found.figures) + " s of dead time estimated.";
    EXPECT_EQ(w.statusText(0).toStdString(), told);
    EXPECT_EQ(countOf(programEvents(), told), 1) << "told once in the run";
    EXPECT_EQ(AcquisitionStatus(kPort, 0), 1) << "the run goes on";
    shot(w, "run_loss_finds");
}
