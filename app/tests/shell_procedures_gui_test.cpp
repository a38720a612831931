// The example procedures of the default installation, each run from the
// Procedures menu of the main window on the real core, interpreter and
// simulated instruments: acquire with a preset and save, an energy
// calibration on the Cs-137 line, and a loop task that integrates the Cs-137
// ROI every few seconds until it is stopped.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/shell/kordel.h"
#include "app/shell/menudef.h"
#include "app/shell/msgwindowview.h"
#include "platform/clock.h"
#include "include/Qumaint32.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

using namespace shelltest;
using shell::QumaWin;

namespace {

// The entries of the top-level menu with the given title, by their texts.
QAction *procedureEntry(QumaWin &w, const QString &menu, const QString &text)
{
    for (QAction *top : w.menuBar()->actions())
        if (top->text().remove('&') == menu && top->menu())
            for (QAction *a : top->menu()->actions())
                if (a->text().remove('&') == text)
                    return a;
    return nullptr;
}

// Answers the procedure's question window, when one is shown, with its Yes
// button; returns the question's text (empty when none was shown).
std::string answerQuestion()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<shell::MessageWindow *>(w); m && m->isVisible() &&
                                                             m->windowTitle() == "Kordel Question") {
            std::string text;
            for (const QLabel *l : m->findChildren<QLabel *>())
                text += l->text().toStdString();
            QTest::mouseClick(m->button(0), Qt::LeftButton);
            return text;
        }
    return {};
}

bool logged(const std::string &event)
{
    for (const std::string &e : kordelEvents())
        if (e.rfind(event, 0) == 0)
            return true;
    return false;
}

// Runs the main window as its own loop runs it while a procedure works: the
// event loop waits for 20 ms at a time (the procedures' ticks, one line each,
// and the instruments' messages come through it), then the 0.25 s and the
// 1 s job run, the status line's text is kept in `shown` (a procedure's
// message stays there for a few runs of the 1 s job only) and a question of
// the procedure is answered Yes (its text kept in `asked`). The waits leave
// the processor to the procedure, the driver and the simulated instruments,
// which a loop without them would hold off on a loaded machine. True once
// done() holds, false when limitMs passed first.
bool runJobsUntil(QumaWin &w, const std::function<bool()> &done, int limitMs,
                  std::set<std::string> &shown, std::string *asked = nullptr)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (const std::string q = answerQuestion(); !q.empty() && asked)
            *asked = q;
        w.timer3Timer();
        w.timer2Timer();
        if (!w.statusText(0).isEmpty())
            shown.insert(w.statusText(0).toStdString());
        if (done())
            return true;
        if (t.elapsed() > limitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        platform::bus().processMessages(0);
    }
}

} // namespace

TEST_F(ShellTest, ExampleProceduresRunFromTheProceduresMenu)
{
    QumaWin &w = start({}, true);
    w.show();
    pump(50);
    // Each step's bound covers its work on a loaded machine of two cores,
    // where it takes a few times as long as alone, and the bounds with the
    // wait for the loop task's second report stay within the two minutes the
    // whole test may take: ACQSAVE acquires for its preset of 3 s and saves;
    // ENERCAL asks, acquires for 3 s and runs about 170 lines, one a tick of
    // the procedures (5 ms); LOOPINT and LOOPSTOP end at once.
    struct Step {
        const char *entry;
        const char *ends;   // the KORDEL log line that ends the step
        const char *status; // and the text then shown on the status line
        int limitS;         // bound of the wait for both
    } steps[] = {
        {"Acquire 3 s on port 1 and save", "Task ended: ACQSAVE Port=1 Level=1 ID=",
         "Port 1 ACQSAVE: spectrum saved as ACQSAVE.SPC after", 30},
        {"Energy calibration with Cs-137", "Task ended: ENERCAL Port=1 Level=1 ID=",
         "Port 1 ENERCAL: Cs-137 (661.66 keV) found at channel", 35},
        // The loop task's first run follows at once.
        {"Integrate the Cs-137 ROI every 5 s",
         "Task ended: LOOPINT Port=1 Level=1 ID=", "Port 1 ROIRATE: Cs-137 ROI net area", 10},
        {"Stop the ROI integration",
         "Task ended: LOOPSTOP Port=1 Level=1 ID=", "Port 1 LOOPSTOP: ROIRATE stopped", 10},
    };
    // Every text the status line showed.
    std::set<std::string> shown;
    const auto wasShown = [&](const std::string &text) {
        for (const std::string &t : shown)
            if (t.find(text) != std::string::npos)
                return true;
        return false;
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.entry);
        QAction *entry = procedureEntry(w, "Procedures", s.entry);
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        std::string asked;
        ASSERT_TRUE(runJobsUntil(
            w, [&] { return logged(s.ends) && wasShown(s.status); }, s.limitS * 1000, shown,
            &asked))
            << "within " << s.limitS << " s, the log line \"" << s.ends << "\" ("
            << (logged(s.ends) ? "logged" : "not logged") << ") and the status text \""
            << s.status << "\" (" << (wasShown(s.status) ? "shown" : "not shown")
            << "); port 1 acquiring: " << AcquisitionStatus(1, 1) << "\nstatus texts: "
            << ::testing::PrintToString(shown) << "\nKORDEL events: "
            << ::testing::PrintToString(kordelEvents());
        // Every task ended normally: none was killed with an error.
        for (const std::string &e : kordelEvents())
            EXPECT_EQ(e.find("Task killed: "), std::string::npos) << e;
        // The calibration is in keV, with its unit: the integration window
        // shows energies and looks up the nuclide. It asked before it
        // cleared spectrum 1.
        if (std::string(s.entry).rfind("Energy", 0) == 0) {
            EXPECT_NE(asked.find("Spectrum 1 is cleared"), std::string::npos) << asked;
            char unit[256] = {0};
            GetXUnit(1, unit);
            EXPECT_STREQ(unit, "keV");
        }
        // While the loop task runs, port 1 acquires and each report of the
        // ROI counts more than the one before.
        if (std::string(s.entry).rfind("Integrate", 0) == 0) {
            EXPECT_EQ(AcquisitionStatus(1, 1), 1);
            std::vector<double> areas;
            ASSERT_TRUE(runJobsUntil(
                w,
                [&] {
                    const std::string t = w.statusText(0).toStdString();
                    const size_t at = t.find("net area ");
                    if (at != std::string::npos) {
                        const double a = std::stod(t.substr(at + 9));
                        if (areas.empty() || a != areas.back())
                            areas.push_back(a);
                    }
                    return areas.size() >= 2;
                },
                15000, shown))
                << "within 15 s, a second report of the ROI's net area, 5 s after the first; "
                << "the areas reported: " << ::testing::PrintToString(areas);
            // (The first run follows the start at once, on few counts.)
            EXPECT_GT(areas[1], 0);
            EXPECT_GT(areas[1], areas[0]);
        }
    }
    // The saved spectrum ran its preset of 3 s.
    const std::string saved = base::spectrumDir() + "ACQSAVE.SPC";
    ASSERT_TRUE(fs::exists(saved));
    std::ifstream in(saved, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t real = text.find("RealTime");
    ASSERT_NE(real, std::string::npos);
    EXPECT_GE(std::stod(text.substr(text.find(':', real) + 1)), 3.0);
    // The calibration runs through the origin and the Cs-137 line: about
    // 0.4 keV a channel, as the simulated instruments generate their lines.
    EXPECT_NEAR(ChannelToEnergy(1, 0), 0, 1e-9);
    EXPECT_NEAR(ChannelToEnergy(1, 1000), 400, 4);
    // The loop task integrated the ROI (it runs at once, then every 5 s) and
    // is gone; the acquisition it ran on is stopped.
    EXPECT_TRUE(logged("Loop task added: ROIRATE Port=1 Cycle=5.0"));
    int repetitions = 0;
    for (const std::string &e : kordelEvents())
        if (e.rfind("Loop task deleted: ROIRATE", 0) == 0)
            repetitions = std::stoi(e.substr(e.find("Repetitions=") + 12));
    EXPECT_GE(repetitions, 1);
    EXPECT_EQ(AcquisitionStatus(1, 1), 0);
}
// The energy calibration example calibrates only on a significant peak in
// its window of channels 1550..1760: on a spectrum of 1,024 channels the
// window holds no Cs-137 line, and the example says what to do rather than
// calibrating on what the window holds, leaving the calibration as it was.
TEST_F(ShellTest, EnergyCalibrationExampleRefusesAWindowWithoutItsPeak)
{
    QumaWin &w = start({}, true);
    w.show();
    pump(50);
    ASSERT_EQ(SetSpectrumLength(0, 1, 1024), 0);
    ASSERT_EQ(GetSpectrumLength(0, 1), 1024);
    SetEnergyCalibration(1, 0, 0, 0, 0);
    SetXUnit(1, "");
    QAction *entry = procedureEntry(w, "Procedures", "Energy calibration with Cs-137");
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    std::set<std::string> shown;
    const std::string told = "Port 1 ENERCAL: No significant Cs-137 peak between channels 1550 "
                             "and 1760 of spectrum 1 (net ";
    // It asks, acquires for 3 s and refuses at once.
    ASSERT_TRUE(runJobsUntil(
        w,
        [&] {
            return logged("Task ended: ENERCAL Port=1 Level=1 ID=") &&
                   std::any_of(shown.begin(), shown.end(),
                               [&](const std::string &t) { return t.rfind(told, 0) == 0; });
        },
        30000, shown))
        << "within 30 s, the example's end and its refusal on the status line\n"
        << ::testing::PrintToString(shown) << "\n"
        << ::testing::PrintToString(kordelEvents());
    for (const std::string &t : shown)
        EXPECT_EQ(t.find("spectrum 1 calibrated"), std::string::npos) << t;
    // The refusal is longer than the status line: the line ends it in an
    // ellipsis and its hint holds what to do.
    const QString refusal = w.statusText(0);
    ASSERT_TRUE(refusal.startsWith(QString::fromStdString(told))) << refusal.toStdString();
    auto *field = w.findChild<QLabel *>("StatusPanel0");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->text().endsWith(QChar(0x2026)))
        << field->text().toStdString() << " in " << field->width() << " pixels";
    EXPECT_EQ(QTextDocumentFragment::fromHtml(field->toolTip()).toPlainText(), refusal);
    shot(w, "enercal_refusal");
    char unit[256] = {0};
    GetXUnit(1, unit);
    EXPECT_STREQ(unit, "");
    double a = 0, b = 0, c = 0, d = 0;
    GetEnergyCalibration(1, &a, &b, &c, &d);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0) << "the calibration the spectrum had stays";
    EXPECT_EQ(d, 0);
}


// The procedure monitor over a loop task: while Stop holds the scheduler the
// loop task goes on at its cycle and its page shows each start; Run goes on
// from the present, without a burst of the cycles that passed; "Cancel all
// batchs" ends the loop task for good, whether the scheduler runs or is held.
TEST_F(ShellTest, ProcedureMonitorHoldsRunsAndCancelsALoopTask)
{
    platform::ScopedFakeClock clock;
    writeProcedure("TICKER", {"Print EXAMPLES.TXT 4 2 1", "VARIABLES"});
    writeProcedure("STARTTICK", {"AddLoopTask TICKER 1 5", "VARIABLES"});
    QumaWin &w = start({}, true);
    w.show();
    pump(50);
    shell::kordel::appendCommandLine("STARTTICK -p=1");
    QAction *show = nullptr;
    for (QObject *e : w.menuDefinitions()->entriesOf("SHOWKORDELMONITOR"))
        if (auto *a = qobject_cast<QAction *>(e))
            show = a;
    ASSERT_NE(show, nullptr);
    show->trigger();
    QWidget *m = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (QWidget *t : QApplication::topLevelWidgets())
                if (t->isVisible() && t->windowTitle() == "Kordel Processes")
                    m = t;
            return m != nullptr;
        },
        5000));
    const auto button = [&](const QString &hint) {
        for (QToolButton *b : m->findChildren<QToolButton *>())
            if (b->toolTip() == hint)
                return b;
        return static_cast<QToolButton *>(nullptr);
    };
    QToolButton *stop = button("Stop"), *run = button("Run"), *cancel = button("Cancel all batchs");
    ASSERT_TRUE(stop && run && cancel);
    const QList<QTableWidget *> grids = m->findChildren<QTableWidget *>();
    ASSERT_EQ(grids.size(), 2);
    QTableWidget *loops = grids[0]->columnCount() == 7 ? grids[0] : grids[1];
    // The starts so far, as the loop page shows them ("Cycles").
    const auto starts = [&] {
        const QTableWidgetItem *item = loops->item(0, 6);
        return item && !item->text().isEmpty() ? item->text().toInt() : -1;
    };
    ASSERT_TRUE(pumpUntil([&] { return starts() == 1; }, 5000));
    QTest::mouseClick(stop, Qt::LeftButton);
    for (int cycle = 2; cycle <= 7; ++cycle) {
        clock->advanceMs(5000);
        EXPECT_TRUE(pumpUntil([&] { return starts() >= cycle; }, 3000)) << "cycle " << cycle;
        pump(30);
        EXPECT_EQ(starts(), cycle) << "one start a cycle while held";
    }
    if (auto *pages = m->findChild<QTabWidget *>())
        pages->setCurrentIndex(1);
    pump(20);
    shot(*m, "procedure_monitor_held_loop");
    QTest::mouseClick(run, Qt::LeftButton);
    pump(300);
    EXPECT_EQ(starts(), 7) << "Run starts no cycle that has passed";
    clock->advanceMs(5000);
    EXPECT_TRUE(pumpUntil([&] { return starts() == 8; }, 3000));
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return starts() == -1 && shell::kordel::idle(); }, 3000))
        << starts();
    clock->advanceMs(20000);
    pump(200);
    EXPECT_EQ(starts(), -1);
    EXPECT_TRUE(shell::kordel::idle());
    // Pressed while Stop holds the scheduler, it ends the loop task as well.
    shell::kordel::appendCommandLine("STARTTICK -p=1");
    ASSERT_TRUE(pumpUntil([&] { return starts() == 1; }, 5000));
    QTest::mouseClick(stop, Qt::LeftButton);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return starts() == -1 && shell::kordel::idle(); }, 3000));
    clock->advanceMs(20000);
    pump(200);
    EXPECT_EQ(starts(), -1);
    QTest::mouseClick(run, Qt::LeftButton);
}
