// The analysis and value commands of the main window: smoothing, the peak
// searches, the stabiliser check, the value dialogs of the acquisition mode,
// error wait time, peak-search sensitivity and spectrum, the printer
// commands and the deconvolution library's switch, on the real core with the
// simulated instruments of the default installation.
#include "shellfixture.h"
#include "platform/registry.h"
#include "app/shell/settings.h"

#include "app/display/fitlibrary.h"
#include "app/display/spectrumform.h"
#include "app/shell/analysiscommands.h"
#include "app/shell/commands.h"
#include "app/shell/menudef.h"
#include "app/shell/selectvalue.h"
#include "app/tests/boxanswerer.h"
#include "include/Qumaint32.h"
#include "platform/module.h"
#include "platform/ui.h"
#include "testsupport/modals.h"
#include "testsupport/waits.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSpinBox>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace shelltest;
using shell::QumaWin;

namespace {

// A spectrum of 1024 channels with Gaussian lines (channel, height, sigma)
// on a falling background, with a fixed pseudo-random scatter.
std::vector<int32_t> linesSpectrum(const std::vector<std::array<double, 3>> &lines)
{
    std::vector<int32_t> counts(1024);
    uint32_t seed = 12345;
    for (int ch = 0; ch < 1024; ++ch) {
        double v = 200.0 * std::exp(-ch / 400.0) + 20;
        for (const auto &[c, h, s] : lines)
            v += h * std::exp(-0.5 * (ch - c) * (ch - c) / (s * s));
        seed = seed * 1664525u + 1013904223u;
        const double u = (seed >> 8) / double(1u << 24) - 0.5; // -0.5 .. 0.5
        counts[ch] = static_cast<int32_t>(std::lround(v + 2 * u * std::sqrt(v)));
    }
    return counts;
}

void putCounts(int spec, const std::vector<int32_t> &counts)
{
    SetSpectrumLength(0, spec, static_cast<int32_t>(counts.size()));
    for (size_t ch = 0; ch < counts.size(); ++ch)
        SetChannel(0, spec, static_cast<int32_t>(ch), counts[ch]);
}

std::vector<int32_t> channelsOf(int spec)
{
    std::vector<int32_t> out(static_cast<size_t>(GetSpectrumLength(0, spec)));
    for (size_t ch = 0; ch < out.size(); ++ch)
        out[ch] = GetChannel(0, spec, static_cast<int32_t>(ch));
    return out;
}

// The ROIs of a spectrum as (left, right).
std::vector<std::pair<int, int>> roisOf(int spec)
{
    std::vector<std::pair<int, int>> out;
    for (int r = 1; r <= GetMaxROI(); ++r) {
        int32_t left = 0, right = 0, colour = 0;
        if (GetRoiInfo(spec, r, &left, &right, &colour) && right > left)
            out.emplace_back(left, right);
    }
    return out;
}

// What the operator met in a value dialog: its title and entries.
struct ValueDialogSeen {
    QString title;
    QStringList entries;
    bool shown = false;
};

class AnalysisCommands : public ShellTest {
protected:
    // Runs a command from its menu entry.
    static void fromMenu(QumaWin &w, const std::string &keyword)
    {
        for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
            if (auto *a = qobject_cast<QAction *>(e)) {
                ASSERT_TRUE(a->isEnabled()) << keyword;
                a->trigger();
                return;
            }
        FAIL() << "no menu entry for " << keyword;
    }
    // Runs a command that opens the value dialog; once the dialog is the
    // active window, the operator's hand reads it and then acts on it (keys,
    // buttons).
    static ValueDialogSeen withValueDialog(QumaWin &w, const std::string &keyword,
                                           const std::function<void(shell::SelectValueDialog &)> &hand)
    {
        ValueDialogSeen seen;
        quma::test::ModalHand<shell::SelectValueDialog> operatorHand(
            "the value dialog of " + keyword, [&](shell::SelectValueDialog &d) {
                seen.shown = true;
                auto *spin = d.findChild<QSpinBox *>("ValueSpin");
                const int at = spin->value();
                for (int i = spin->minimum(); i <= spin->maximum(); ++i) {
                    spin->setValue(i);
                    seen.entries << d.chosenText();
                }
                spin->setValue(at);
                seen.title = d.findChild<QLabel *>("ValueName")->text().trimmed();
                spin->setFocus();
                hand(d);
            });
        fromMenu(w, keyword);
        pump();
        return seen;
    }
    // Steps the dialog's spin with the arrow keys to the entry with text.
    static void stepTo(shell::SelectValueDialog &d, const QString &text)
    {
        auto *spin = d.findChild<QSpinBox *>("ValueSpin");
        for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down})
            for (int guard = 0; d.chosenText() != text && guard < 100; ++guard)
                QTest::keyClick(spin, key);
    }
    static void ok(shell::SelectValueDialog &d)
    {
        QTest::mouseClick(d.findChild<QAbstractButton *>("ValueOK"), Qt::LeftButton);
    }
    static void escape(shell::SelectValueDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }
    // A command that writes over the actual spectrum, run while port 1
    // acquires on window 1: refused with the reason, the acquisition runs on.
    // The port acquiring (1 by default) and the reason told.
    static void
    refusedWhileAcquiring(QumaWin &w, const char *keyword, int port = 1,
                          const char *told = "Spectrum 1 is acquiring: stop the acquisition first.")
    {
        activate(w, 1);
        PresetRealTime(port, 0, 1000, 0);
        StartStopAcquisition(port, 0, 1);
        {
            BoxButton answer(platform::IDOK);
            fromMenu(w, keyword);
            ASSERT_EQ(answer.asked.size(), 1u);
            EXPECT_EQ(answer.asked[0], told);
        }
        EXPECT_EQ(AcquisitionStatus(port, 0), 1);
        StartStopAcquisition(port, 0, 0);
    }
};

} // namespace

TEST(AnalysisValueLists, ModesPerCardAndRoundedSensitivities)
{
    const struct {
        char letter, flavor;
        size_t modes;
        const char *device;
    } cards[] = {
        {'P', ' ', 10, "Zemx"},    {'P', 'p', 10, "Zemx-pro"}, {'F', ' ', 1, "Trovenik"},
        {'A', ' ', 8, "QUMA"},     {'L', ' ', 3, "Marnoq"},    {'R', ' ', 1, ""},
        {'Z', ' ', 3, "Jostrel-2"},
    };
    for (const auto &c : cards) {
        SCOPED_TRACE(std::string(1, c.letter));
        const shell::AcquisitionModes m = shell::acquisitionModes(c.letter, c.flavor);
        EXPECT_EQ(m.entries.size(), c.modes);
        EXPECT_EQ(m.entries.front(), "PHA|1");
        EXPECT_EQ(m.device, c.device);
    }
    EXPECT_EQ(shell::acquisitionModes('P', ' ').entries,
              (std::vector<std::string>{"PHA|1", "STABIL|13", "MCS ADD|2", "MCS STO|3", "LIST|4",
                                        "MULPHA1|26", "MULPHA2|5", "DUAL|6", "RAWDATA|24",
                                        "WINDOW|25"}));
    // Three times the sensitivity, halves to the even neighbour.
    const std::pair<double, int> sensitivities[] = {{0.5, 2}, {1.0, 3}, {1.5, 4},
                                                    {2.0, 6}, {2.5, 8}, {3.0, 9}};
    for (const auto &[s, n] : sensitivities)
        EXPECT_EQ(shell::simpleSearchSensitivity(s), n) << s;
}

TEST_F(AnalysisCommands, ValueDialogsSetTheirValueAndCancelChangesNothing)
{
    QumaWin &w = startOnWindow(2);
    ASSERT_EQ(w.state().actualWindow, 2);
    SetErrorTime(0);

    // SELECTSPECTRUM for window 2 with 7.
    ValueDialogSeen seen = withValueDialog(w, "SELECTSPECTRUM", [](shell::SelectValueDialog &d) {
        stepTo(d, "7");
        QTest::keyClick(&d, Qt::Key_Return);
    });
    EXPECT_EQ(seen.title, "Select spectrum (Window 2)");
    EXPECT_EQ(seen.entries.size(), 64);
    EXPECT_EQ(GetWindowSpectrumNumber(2), 7);
    EXPECT_EQ(w.state().actualSpectrum, 7);

    // The sensitivity, then the error wait time.
    seen = withValueDialog(w, "PEAKSEARCHSENS", [](shell::SelectValueDialog &d) {
        stepTo(d, "1.5");
        ok(d);
    });
    EXPECT_EQ(seen.entries, (QStringList{"0.5", "1.0", "1.5", "2.0", "2.5", "3.0"}));
    EXPECT_DOUBLE_EQ(w.state().peakSearchSensitivity, 1.5);
    seen = withValueDialog(w, "ERRORWAITTIME", [](shell::SelectValueDialog &d) {
        stepTo(d, "3 s");
        ok(d);
    });
    EXPECT_EQ(seen.entries.front(), "Enter");
    EXPECT_EQ(GetErrorTime(), 3);

    // Each dialog closed with Escape: nothing changes, nothing is logged.
    const size_t logged = programEvents().size();
    for (const char *k : {"SELECTSPECTRUM", "PEAKSEARCHSENS", "ERRORWAITTIME", "ACQUISITIONMODE"}) {
        seen = withValueDialog(w, k, [](shell::SelectValueDialog &d) {
            QTest::keyClick(d.findChild<QSpinBox *>("ValueSpin"), Qt::Key_Up);
            escape(d);
        });
        EXPECT_TRUE(seen.shown) << k;
    }
    EXPECT_EQ(GetWindowSpectrumNumber(2), 7);
    EXPECT_DOUBLE_EQ(w.state().peakSearchSensitivity, 1.5);
    EXPECT_EQ(GetErrorTime(), 3);
    EXPECT_EQ(programEvents().size(), logged);

    const std::vector<std::string> events = programEvents();
    for (const char *line :
         {"SETSPECTRUM 7 for Window 2", "PEAKSEARCHSENSITIVITY 1.50", "ERRORWAITTIME 3"})
        EXPECT_NE(std::find(events.begin(), events.end(), line), events.end()) << line;
    SetErrorTime(0);
}

TEST_F(AnalysisCommands, AcquisitionModeSetChangesThePortsMode)
{
    QumaWin &w = startOnWindow(5);
    auto *incr = w.findChild<QAbstractButton *>("PortIncr");
    ASSERT_NE(incr, nullptr);
    for (int click = 0; w.state().actualPort < 5 && click < 32; ++click)
        QTest::mouseClick(incr, Qt::LeftButton);
    ASSERT_EQ(GetCardType(5, 0), 'P');
    ASSERT_EQ(w.state().actualSpectrum, 5);
    ChangeAcquisitionMode(5, 0, 1);
    int modeAfterSet = -1;
    const ValueDialogSeen seen =
        withValueDialog(w, "ACQUISITIONMODE", [&](shell::SelectValueDialog &d) {
            stepTo(d, "MCS ADD");
            // Set applies the mode at once and keeps the dialog open.
            QTest::mouseClick(d.findChild<QAbstractButton *>("ValueCancel"), Qt::LeftButton);
            modeAfterSet = GetAcquisitionMode(5, 0);
            EXPECT_TRUE(d.isVisible());
            ok(d);
        });
    EXPECT_TRUE(seen.title.startsWith("Acquisition Mode Zemx")) << seen.title.toStdString();
    EXPECT_EQ(seen.entries.size(), 10);
    EXPECT_EQ(modeAfterSet, 2);
    EXPECT_EQ(GetAcquisitionMode(5, 0), 2);
    EXPECT_EQ(programEvents().back(), "PORT 5 ACQMODE 2");
    ChangeAcquisitionMode(5, 0, 1);
}

// Ok applies the chosen mode as Set does, then closes: the port has the mode
// the log names, and the dialog opens again on it. STABIL on the ISA card
// with the keyboard's Enter (the fine gain 0 becoming 49151 as with Set), MCS
// ADD on the Zemx card with the Ok button.
TEST_F(AnalysisCommands, AcquisitionModeOkAppliesWhatSetApplies)
{
    QumaWin &w = startOnWindow(1);
    auto *incr = w.findChild<QAbstractButton *>("PortIncr");
    ASSERT_NE(incr, nullptr);
    const struct {
        int port;
        const char *entry;
        int mode;
        bool enter;
    } cases[] = {{1, "STABIL", 13, true}, {5, "MCS ADD", 2, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        activate(w, c.port);
        for (int click = 0; w.state().actualPort < c.port && click < 32; ++click)
            QTest::mouseClick(incr, Qt::LeftButton);
        ASSERT_EQ(w.state().actualPort, c.port);
        ChangeAcquisitionMode(c.port, 0, 1);
        if (c.mode == 13)
            SetFineGain(c.port, 0, 0);
        withValueDialog(w, "ACQUISITIONMODE", [&](shell::SelectValueDialog &d) {
            stepTo(d, c.entry);
            if (c.enter)
                QTest::keyClick(d.findChild<QSpinBox *>("ValueSpin"), Qt::Key_Return);
            else
                ok(d);
        });
        EXPECT_EQ(GetAcquisitionMode(c.port, 0), c.mode);
        EXPECT_EQ(programEvents().back(),
                  "PORT " + std::to_string(c.port) + " ACQMODE " + std::to_string(c.mode));
        if (c.mode == 13) {
            EXPECT_EQ(GetFineGain(c.port, 0), 49151);
            // The gain the port now runs with is said.
            EXPECT_TRUE(w.statusText(0).contains("fine gain 1.5000"))
                << w.statusText(0).toStdString();
        }
        QString reopened;
        withValueDialog(w, "ACQUISITIONMODE", [&](shell::SelectValueDialog &d) {
            reopened = d.chosenText();
            escape(d);
        });
        EXPECT_EQ(reopened.toStdString(), c.entry);
        EXPECT_EQ(GetAcquisitionMode(c.port, 0), c.mode) << "Escape changes nothing";
        ChangeAcquisitionMode(c.port, 0, 1);
    }
}

TEST_F(AnalysisCommands, SmoothingIsTheCoresAndPeakSearchesMarkTheLines)
{
    // Spectrum 12 in window 12; spectrum 13 holds the same counts for the
    // core's own calls.
    // Without calibrations, the searches take a line's FWHM as 1.8 sqrt(channel).
    std::vector<std::array<double, 3>> lines = {{180, 900, 0}, {420, 600, 0}, {760, 400, 0}};
    for (auto &line : lines)
        line[2] = 1.8 * std::sqrt(line[0]) / 2.355;
    const std::vector<int32_t> counts = linesSpectrum(lines);
    for (int spec : {12, 13}) {
        putCounts(spec, counts);
        SetEnergyCalibration(spec, 0, 0, 0, 0);
        SetFWHMCalibration(spec, 0, 0, 0, 0);
    }
    QumaWin &w = startOnWindow(12);
    ASSERT_EQ(w.state().actualSpectrum, 12);

    // Every line lies in one of the ROIs.
    auto coversTheLines = [&lines](const std::vector<std::pair<int, int>> &rois) {
        for (const auto &line : lines) {
            const int ch = static_cast<int>(line[0]);
            EXPECT_TRUE(std::any_of(rois.begin(), rois.end(),
                                    [ch](auto r) { return r.first <= ch && ch <= r.second; }))
                << "line at " << ch << " not marked";
        }
    };

    // The fit library's search with the chosen sensitivity: its ROIs are
    // those of the library's own search with 1.5.
    w.mutableState().peakSearchSensitivity = 1.5;
    DeleteAllRois(12);
    fromMenu(w, "PEAKSEARCH");
    const auto rois = roisOf(12);
    coversTheLines(rois);
    DeleteAllRois(13);
    display::fitLibrary().peakSearch(13, 1.5);
    EXPECT_EQ(roisOf(13), rois);
    for (int turn = 0; turn <= 64; ++turn) // every window's refresh turn
        w.refreshSpectra();
    pump(50);
    shot(*w.spectrumWindow(12), "spectrum_searched_peaks");

    // The simple search with 1.5 x 3 = 4.5 -> 4, then its markers cleared.
    fromMenu(w, "SIMPLEPEAKSEARCH");
    const auto marked = roisOf(12);
    coversTheLines(marked);
    SimplePeakSearch(13, 4);
    EXPECT_EQ(roisOf(13), marked);
    fromMenu(w, "CLEARPEAKS");
    EXPECT_TRUE(roisOf(12).empty());

    // Smoothing: the core's smoothing of the same counts.
    fromMenu(w, "SMOOTHSPECTRUM");
    SmoothSpectrum(13);
    EXPECT_EQ(channelsOf(12), channelsOf(13));
    EXPECT_NE(channelsOf(12), counts);

    const std::vector<std::string> events = programEvents();
    for (const char *line : {"PEAKSEARCH", "SIMPLEPEAKSEARCH", "CLEARMARKEDPEAKS", "SMOOTH 12"})
        EXPECT_NE(std::find(events.begin(), events.end(), line), events.end()) << line;
}

// A peak search (the fit library's or the simple one) that finds no peak
// says so on the status line, in the chosen language; one that finds peaks
// says nothing of the kind.
TEST_F(AnalysisCommands, PeakSearchThatFindsNoPeakSaysSo)
{
    SetEnergyCalibration(12, 0, 0, 0, 0);
    SetFWHMCalibration(12, 0, 0, 0, 0);
    QumaWin &w = startOnWindow(12);
    ASSERT_TRUE(display::fitLibrary().available());
    struct Case {
        const char *command;
        const char *language;
        const char *said;
    };
    const Case cases[] = {{"PEAKSEARCH", "english", "No peaks found!"},
                          {"PEAKSEARCH", "deutsch", "Keine Peaks gefunden!"},
                          {"SIMPLEPEAKSEARCH", "fran\u00e7ais", "Aucun pic trouv\u00e9 !"},
                          {"SIMPLEPEAKSEARCH", "english", "No peaks found!"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " in " + c.language);
        chooseLanguage(w, c.language);
        putCounts(12, std::vector<int32_t>(1024, 0));
        w.showStatusMessage(QString(), 0);
        DeleteAllRois(12);
        if (std::string(c.command) == "SIMPLEPEAKSEARCH")
            DefineROI(12, 1, 100, 120, 0); // replaced by what the search finds
        fromMenu(w, c.command);
        EXPECT_TRUE(roisOf(12).empty());
        EXPECT_EQ(w.statusText(0), QString::fromUtf8(c.said));
        if (std::string(c.language) == "deutsch")
            shot(w, "peak_search_found_none");

        // A line as wide as the searches take it without calibrations.
        putCounts(12, linesSpectrum({{400, 900, 1.8 * std::sqrt(400.0) / 2.355}}));
        w.showStatusMessage(QString(), 0);
        DeleteAllRois(12);
        fromMenu(w, c.command);
        EXPECT_FALSE(roisOf(12).empty());
        EXPECT_EQ(w.statusText(0), "");
    }
}

// A sensitivity typed into the box: one of the list is taken; any other (a
// value beyond 3.0, a word) is not taken silently for the entry shown: a box
// says the range and the dialog stays open for another value.
TEST_F(AnalysisCommands, TypedSensitivityOutsideTheListSaysTheRange)
{
    QumaWin &w = startOnWindow(2);
    w.mutableState().peakSearchSensitivity = 2.0;
    for (const char *typed : {"5.0", "x"}) {
        SCOPED_TRACE(typed);
        std::vector<std::string> boxes;
        bool openAfter = false;
        withValueDialog(w, "PEAKSEARCHSENS", [&](shell::SelectValueDialog &d) {
            QTimer answer;
            answer.setInterval(5);
            QObject::connect(&answer, &QTimer::timeout, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box || box->property("answered").toBool())
                    return;
                box->setProperty("answered", true);
                boxes.push_back(box->text().toStdString());
                shot(*box, "sensitivity_range_box");
                box->done(0);
            });
            answer.start();
            auto *spin = d.findChild<QSpinBox *>("ValueSpin");
            spin->selectAll();
            QTest::keyClicks(spin, typed);
            ok(d);
            openAfter = d.isVisible();
            answer.stop();
            escape(d);
        });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.front(), "No valid value: 0.5 .. 3.0");
        EXPECT_TRUE(openAfter);
        EXPECT_DOUBLE_EQ(w.state().peakSearchSensitivity, 2.0);
    }
    // A listed value typed in is taken.
    withValueDialog(w, "PEAKSEARCHSENS", [](shell::SelectValueDialog &d) {
        auto *spin = d.findChild<QSpinBox *>("ValueSpin");
        spin->selectAll();
        QTest::keyClicks(spin, "2.5");
        ok(d);
    });
    EXPECT_DOUBLE_EQ(w.state().peakSearchSensitivity, 2.5);
}

TEST_F(AnalysisCommands, CheckPeakWithoutCalibrationSaysSoAndChangesNothing)
{
    putCounts(12, linesSpectrum({{300, 800, 4}, {600, 800, 5}}));
    SetCalibPoints(12, 0, 0, 0, 0, 0, 0, 0, 0);
    const int32_t gain = GetFineGain(12, 0);
    QumaWin &w = startOnWindow(12);
    BoxTexts boxes;
    fromMenu(w, "CHECKPEAK");
    pump(20);
    EXPECT_TRUE(boxes.has("No energy calibration!"));
    EXPECT_EQ(GetFineGain(12, 0), gain);
    EXPECT_NE(channelsOf(12), std::vector<int32_t>(1024, 0)); // not cleared
    EXPECT_EQ(programEvents().back(), "CHECKPEAK 12");
}

// The integration's two widths on a Gaussian peak over a sloping background:
// the width by moment (FWHM = 2.355 sigma) and the width at a tenth of the
// net maximum (4.29 sigma) keep the Gaussian's ratio of 1.823.
TEST_F(AnalysisCommands, IntegrationWidthsKeepTheRatioOfAGaussian)
{
    struct Case {
        double sigma, height;
    } cases[] = {{.sigma = 8, .height = 3000}, {.sigma = 20, .height = 800}, {.sigma = 35, .height = 5000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sigma);
        std::vector<int32_t> counts(1024);
        for (int ch = 0; ch < 1024; ++ch)
            counts[ch] = static_cast<int32_t>(std::lround(
                150 - 0.05 * ch + c.height * std::exp(-0.5 * std::pow((ch - 500) / c.sigma, 2))));
        putCounts(12, counts);
        const int half = static_cast<int>(5 * c.sigma);
        IntegrateSpectrum(12, 12, 500 - half, 500 + half, 0, -1);
        double r[14] = {};
        GetIntegResult(12, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9],
                       &r[10], &r[11], &r[12], &r[13]);
        const double fwhm = r[5], fwtm = r[7];
        EXPECT_NEAR(fwhm, 2.355 * c.sigma, 0.03 * 2.355 * c.sigma);
        EXPECT_NEAR(fwtm / fwhm, 1.823, 0.04);
    }
}

// A window whose energy axis was kept from the last run (its coefficients
// come back at the start, its calibration lines do not): the check says that
// it has no lines to look for, not that the spectrum is uncalibrated.
TEST_F(AnalysisCommands, CheckPeakOnACalibrationWithoutLinesSaysWhatIsMissing)
{
    putCounts(12, linesSpectrum({{300, 800, 4}, {600, 800, 5}}));
    SetCalibPoints(12, 0, 0, 0, 0, 0, 0, 0, 0);
    {
        shell::Settings settings(platform::installationSection());
        settings.writeString(shell::windowValue(12, "EnergyA"), "0.0000000000e+00");
        settings.writeString(shell::windowValue(12, "EnergyB"), "1.1033333333e+00");
        settings.writeString(shell::windowValue(12, "EnergyXUnit"), "keV");
    }
    QumaWin &w = startOnWindow(12);
    w.timer3Timer(); // the first pass takes the kept calibrations back
    double a = 0, b = 0, c = 0, d = 0;
    GetEnergyCalibration(12, &a, &b, &c, &d);
    ASSERT_NE(b, 0) << "the window shows an energy axis";
    const int32_t gain = GetFineGain(12, 0);
    BoxTexts boxes;
    boxes.picture = "checkpeak_calibration_without_lines";
    fromMenu(w, "CHECKPEAK");
    pump(20);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].find("No energy calibration"), std::string::npos);
    EXPECT_NE(boxes.texts[0].find("Spectrum 12 has an energy axis but no calibration line"),
              std::string::npos)
        << boxes.texts[0];
    EXPECT_EQ(GetFineGain(12, 0), gain);
    SetEnergyCalibration(12, 0, 0, 0, 0);
}

// The stabiliser check on the ISA card in STABIL with a one-line calibration
// (Cs-137 at its channel, as ENERCAL leaves it), in a spectrum whose higher
// lines stand above it: the check takes the calibrated line, so a spectrum
// whose peaks stand where the calibration puts them keeps its gain; the
// spectrum is cleared for the next run. A check that cannot be made says why
// and changes nothing: neither the gain nor the counts.
TEST_F(AnalysisCommands, CheckPeakKeepsAGainThatIsRightAndARefusalClearsNothing)
{
    constexpr int port = 1;
    const std::vector<int32_t> lines =
        linesSpectrum({{400, 900, 6}, {710, 500, 8}, {806, 450, 8}, {883, 300, 9}});
    const auto total = [] {
        int64_t sum = 0;
        for (int32_t c : channelsOf(port))
            sum += c;
        return sum;
    };
    QumaWin &w = startOnWindow(port);
    ASSERT_EQ(GetCardType(port, 0), 'I');
    const int mode = GetAcquisitionMode(port, 0);
    ChangeAcquisitionMode(port, 0, 13);
    SetFineGain(port, 0, 49151);

    const struct {
        const char *name;
        int acquisitionMode;
        std::vector<int32_t> counts;
        double channel, energy; // the calibration line (energy 0: none)
        // The refusal's text, or either of two (nullptr: the check is made).
        const char *refusal;
        const char *otherRefusal = nullptr;
    } cases[] = {
        {"peaks at their channels", 13, lines, 400, 661.66, nullptr},
        {"no calibration", 13, lines, 0, 0, "No energy calibration!"},
        {"no peaks", 13, linesSpectrum({}), 400, 661.66, "No peaks found!",
         "Statistic not sufficient!"},
        {"not in STABIL", 1, lines, 400, 661.66, "Not in STABIL mode!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChangeAcquisitionMode(port, 0, c.acquisitionMode);
        putCounts(port, c.counts);
        SetCalibPoints(port, c.channel, 0, 0, 0, c.energy, 0, 0, 0);
        if (c.energy != 0)
            MakeEnergyCalibration(port);
        else
            SetEnergyCalibration(port, 0, 0, 0, 0);
        const int32_t gain = GetFineGain(port, 0);
        const int64_t counts = total();
        ASSERT_GT(counts, 0);
        BoxTexts boxes;
        boxes.picture = std::string("checkpeak_") + (c.refusal ? "refused" : "made");
        fromMenu(w, "CHECKPEAK");
        pump(20);
        if (!c.refusal) {
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
            // Within the centroid's scatter: the gain stays.
            EXPECT_NEAR(GetFineGain(port, 0), gain, gain * 0.002);
            EXPECT_EQ(total(), 0) << "the spectrum is cleared for the next run";
            SetFineGain(port, 0, gain);
        } else {
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_TRUE(boxes.has(c.refusal) || (c.otherRefusal && boxes.has(c.otherRefusal)))
                << boxes.texts[0];
            EXPECT_EQ(GetFineGain(port, 0), gain);
            EXPECT_EQ(total(), counts) << "a refused check clears nothing";
        }
    }
    SetCalibPoints(port, 0, 0, 0, 0, 0, 0, 0, 0);
    SetEnergyCalibration(port, 0, 0, 0, 0);
    ChangeAcquisitionMode(port, 0, mode);
}

// At the top of the fine gain (65535, shown as 2.0000) the check of a
// spectrum whose peak stands at its channel keeps the gain and says so on
// the status line, in the chosen language, instead of refusing the gain as
// out of range.
TEST_F(AnalysisCommands, CheckPeakAtTheTopOfTheGainSaysTheGainIsUnchanged)
{
    constexpr int port = 1;
    QumaWin &w = startOnWindow(port);
    ASSERT_EQ(GetCardType(port, 0), 'I');
    const int mode = GetAcquisitionMode(port, 0);
    const int32_t gain = GetFineGain(port, 0);
    ChangeAcquisitionMode(port, 0, 13);
    SetFineGain(port, 0, 65535);
    SetCalibPoints(port, 400, 0, 0, 0, 661.66, 0, 0, 0);
    MakeEnergyCalibration(port);
    const auto choose = [&w](const char *label) {
        w.chooseValue = [label](const QString &, const QStringList &labels,
                                int) -> std::optional<int> {
            return static_cast<int>(labels.indexOf(QString::fromUtf8(label)));
        };
        w.selectLanguageMenuClick();
    };
    const struct {
        const char *language, *picture, *status;
    } cases[] = {
        {"deutsch", "deutsch",
         "Spektrum 1: der Peak steht auf seinem Kanal; die Feinverstärkung bleibt 2.0000."},
        {"fran\u00e7ais", "francais",
         "Spectre 1 : le pic est à son canal ; le gain fin reste 2.0000."},
        {"italiano", "italiano",
         "Spettro 1: il picco è sul suo canale; il guadagno fine resta 2.0000."},
        {"english", "english",
         "Spectrum 1: the peak stands at its channel; the fine gain stays 2.0000."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picture);
        choose(c.language);
        SetFineGain(port, 0, 65535);
        putCounts(port, linesSpectrum({{400, 900, 6}, {710, 500, 8}}));
        BoxTexts boxes;
        fromMenu(w, "CHECKPEAK");
        pump(20);
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
        EXPECT_EQ(GetFineGain(port, 0), 65535);
        EXPECT_EQ(w.statusText(0).toStdString(), c.status);
        shot(w, (std::string("checkpeak_gain_unchanged_") + c.picture).c_str());
    }
    SetCalibPoints(port, 0, 0, 0, 0, 0, 0, 0, 0);
    SetEnergyCalibration(port, 0, 0, 0, 0);
    SetFineGain(port, 0, gain);
    ChangeAcquisitionMode(port, 0, mode);
}

// A Cs-137 spectrum as the port-I/O card's simulated detector gives it in
// 20 s at 3,000 counts/s: 4,096 channels of 0.4 keV, the line at channel
// 1654.1 with a FWHM of 112 channels over its Compton continuum and a falling
// background, with a fixed Poisson-like scatter.
std::vector<int32_t> twentySecondsOfCaesium()
{
    std::vector<int32_t> counts(4096);
    uint32_t seed = 4711;
    constexpr double centre = 661.657 / 0.4, sigma = 112.0 / 2.3548, edge = 477.3 / 0.4;
    for (int ch = 0; ch < 4096; ++ch) {
        double v = 6.0 * std::exp(-ch * 0.4 / 250.0) + (ch < edge ? 8.0 : 0.0) +
                   19000.0 / (sigma * std::sqrt(2 * M_PI)) *
                       std::exp(-0.5 * (ch + 0.5 - centre) * (ch + 0.5 - centre) / (sigma * sigma));
        seed = seed * 1664525u + 1013904223u;
        const double u = (seed >> 8) / double(1u << 24) - 0.5; // -0.5 .. 0.5
        counts[ch] = std::max(0, static_cast<int>(std::lround(v + 3.4 * u * std::sqrt(v))));
    }
    return counts;
}

// The check at the top of the fine gain (65535, 2.0000) on a short spectrum
// whose peak stands a few channels beside the channel its calibration names.
// A peak within a twentieth of its width of that channel stands in place:
// below it, it would ask for a gain beyond the top, and the gain stays with
// the status line saying so; a peak farther below needs a gain the card
// cannot give, which the refusal says and nothing is cleared; a peak above
// its channel gets the smaller gain it asks for.
TEST_F(AnalysisCommands, CheckPeakAtTheTopOfTheGainTakesAPeakWithinItsWidthAsInPlace)
{
    constexpr int port = 1;
    QumaWin &w = startOnWindow(port);
    ASSERT_EQ(GetCardType(port, 0), 'I');
    const int mode = GetAcquisitionMode(port, 0);
    const int32_t gainBefore = GetFineGain(port, 0);
    const int32_t length = GetSpectrumLength(0, port);
    ChangeAcquisitionMode(port, 0, 13);
    const std::vector<int32_t> spectrum = twentySecondsOfCaesium();
    constexpr double peak = 661.657 / 0.4;
    const struct {
        const char *name;
        double calibrated; // the channel of 661.66 keV
        const char *refusal; // nullptr: the check is made
        bool gainStays;
    } cases[] = {
        {"3 channels below its channel", peak + 3, nullptr, true},
        {"12 channels below its channel", peak + 12, "Resulting gain out of range!", true},
        {"3 channels above its channel", peak - 3, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetFineGain(port, 0, 65535);
        putCounts(port, spectrum);
        SetCalibPoints(port, c.calibrated, 0, 0, 0, 661.66, 0, 0, 0);
        MakeEnergyCalibration(port);
        w.showStatusMessage([] { return QString(); }, 0); // no earlier case's text stands
        BoxTexts boxes;
        boxes.picture = "checkpeak_top_refused";
        fromMenu(w, "CHECKPEAK");
        pump(20);
        if (c.refusal) {
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_EQ(boxes.texts[0], c.refusal);
            EXPECT_EQ(GetChannel(0, port, 1654), spectrum[1654]) << "a refused check clears nothing";
        } else {
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
            EXPECT_EQ(GetChannel(0, port, 1654), 0) << "the spectrum is cleared for the next run";
        }
        if (c.gainStays) {
            EXPECT_EQ(GetFineGain(port, 0), 65535);
        } else {
            // About 2 (1654.1 - 3) / 1654.1 of the full factor: 0.18 % less.
            EXPECT_NEAR(GetFineGain(port, 0), 65535 * (1 - 3 / peak), 30);
        }
        if (!c.refusal && c.gainStays) {
            EXPECT_EQ(w.statusText(0).toStdString(),
                      "Spectrum 1: the peak stands at its channel; the fine gain stays 2.0000.");
            shot(w, "checkpeak_top_in_place");
        }
    }
    SetCalibPoints(port, 0, 0, 0, 0, 0, 0, 0, 0);
    SetEnergyCalibration(port, 0, 0, 0, 0);
    SetSpectrumLength(0, port, length);
    SetFineGain(port, 0, gainBefore);
    ChangeAcquisitionMode(port, 0, mode);
}

// Outside the STABIL mode the check says where that mode is chosen, in the
// menus' words of the language.
TEST_F(AnalysisCommands, CheckPeakOutsideStabilModeSaysWhereToChooseIt)
{
    putCounts(12, linesSpectrum({{300, 800, 4}, {600, 800, 5}}));
    SetCalibPoints(12, 300, 600, 0, 0, 661.66, 1332.5, 0, 0);
    QumaWin &w = startOnWindow(12);
    BoxTexts boxes;
    fromMenu(w, "CHECKPEAK");
    pump(20);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              "Not in STABIL mode! Choose the mode STABIL first: Acquisition > Mode.");
}

// Every page of Print multiple is headed as a single print is: the
// spectrum's name, the date and the time, and which page of how many it is,
// in the chosen language.
TEST_F(AnalysisCommands, PrintMultipleHeadsEveryPageWithNameDateAndPage)
{
    QTemporaryDir pdf;
    qputenv("QUMA_PRINT_PDF_DIR", pdf.path().toLocal8Bit());
    QumaWin &w = startOnWindow(1);
    w.openSpectrumWindow(5);
    w.openSpectrumWindow(7);
    pump(20);
    SetSpectrumName(1, "M\xfcller probe.spc"); // code page 1252
    SetSpectrumName(5, "second.spc");
    SetSpectrumName(7, "");
    const struct {
        const char *language, *page;
    } languages[] = {
        {.language = "english", .page = "Page %1 of 3"},
        {.language = "deutsch", .page = "Seite %1 von 3"},
        {.language = "fran\u00e7ais", .page = "Page %1 sur 3"},
        {.language = "italiano", .page = "Pagina %1 di 3"},
    };
    const QString date = "\\d\\d\\.\\d\\d\\.\\d{4}\\s+\\d\\d:\\d\\d:\\d\\d";
    int document = 0;
    for (const auto &l : languages) {
        SCOPED_TRACE(l.language);
        chooseLanguage(w, l.language);
        fromMenu(w, "PRINTMULTSPECTRUM");
        const QString file = pdf.filePath(QString("print-%1.pdf").arg(++document, 3, 10, QChar('0')));
        ASSERT_TRUE(QFileInfo(file).isFile());
        // The windows in their order, each on its page.
        const QString names[] = {QString::fromUtf8("M\u00dcLLER PROBE\\.SPC\\s+"), "SECOND\\.SPC\\s+",
                                 "^\\s*"};
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE(page);
            QProcess text;
            text.start("pdftotext", {"-layout", "-f", QString::number(page), "-l",
                                     QString::number(page), file, "-"});
            ASSERT_TRUE(text.waitForFinished(20000)) << "pdftotext within 20 s";
            const QString got = QString::fromUtf8(text.readAllStandardOutput());
            const QString heading = names[page - 1] + date + "\\s+" +
                                    QRegularExpression::escape(QString(l.page).arg(page));
            EXPECT_TRUE(got.contains(QRegularExpression(heading, QRegularExpression::MultilineOption)))
                << got.toStdString();
        }
    }
    chooseLanguage(w, "english");
    qunsetenv("QUMA_PRINT_PDF_DIR");
    for (int spec : {1, 5})
        SetSpectrumName(spec, "");
}

// Print multiple puts every open spectrum window on a page of its own in
// one document and says where a PDF went; with no window open it says so.
TEST_F(AnalysisCommands, PrintMultiplePrintsEveryOpenWindowAndDeconvLoadsAndUnloads)
{
    QTemporaryDir pdf;
    qputenv("QUMA_PRINT_PDF_DIR", pdf.path().toLocal8Bit());
    QumaWin &w = startOnWindow(1);
    w.openSpectrumWindow(5);
    pump(20);
    Viewer viewer;
    fromMenu(w, "PRINTMULTSPECTRUM");
    EXPECT_EQ(programEvents().back(), "PRINTMULTIPLE");
    const QString file = pdf.filePath("print-001.pdf");
    ASSERT_TRUE(QFileInfo(file).isFile());
    EXPECT_FALSE(QFileInfo(pdf.filePath("print-002.pdf")).exists()); // one document
    QProcess info;
    info.start("pdfinfo", {file});
    ASSERT_TRUE(info.waitForFinished(10000));
    EXPECT_TRUE(QString(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+2\\b")));
    EXPECT_EQ(w.statusText(0), "Written to " + QFileInfo(file).absoluteFilePath());
    qunsetenv("QUMA_PRINT_PDF_DIR");
    {
        BoxTexts boxes;
        w.closeSpectrumWindow(1);
        w.closeSpectrumWindow(5);
        pump(20);
        fromMenu(w, "PRINTMULTSPECTRUM");
        pump(20);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Window not existent"});
    }

    ASSERT_EQ(shell::deconvLibrary().handle(), 0);
    fromMenu(w, "DECONV");
    const std::intptr_t handle = shell::deconvLibrary().handle();
    EXPECT_NE(handle, 0);
    pump(20);
    EXPECT_TRUE(viewer.has("Loading lib; handle=" + std::to_string(handle)));
    shell::deconvLibrary().call([](platform::Module &m) {
        EXPECT_NE(m.symbol("GetDeconvVersion"), nullptr);
    });
    fromMenu(w, "DECONV");
    EXPECT_EQ(shell::deconvLibrary().handle(), 0);
}

TEST(DeconvLibrary, FailedLoadLeavesNoHandleAndTheNextSwitchTriesAgain)
{
    namespace fs = std::filesystem;
    const std::string name = "DECONVTRY" + std::to_string(::getpid());
    const std::string copy = platform::Module::pathFor(name);
    fs::remove(copy);
    shell::DeconvLibrary library(name);
    EXPECT_EQ(library.toggle(), 0);
    EXPECT_EQ(library.handle(), 0);
    fs::copy_file(platform::Module::pathFor("QUMADECONV32"), copy);
    EXPECT_NE(library.toggle(), 0); // tried again, and found now
    EXPECT_EQ(library.toggle(), 0);
    fs::remove(copy);
}

TEST(DeconvLibrary, UnloadWaitsForTheCallThatRuns)
{
    shell::DeconvLibrary library("QUMADECONV32");
    ASSERT_NE(library.toggle(), 0);
    std::atomic<bool> inside{false}, release{false}, unloaded{false};
    std::thread caller([&] {
        library.call([&](platform::Module &) {
            inside = true;
            EXPECT_TRUE(quma::test::waitUntil([&] { return release.load(); }))
                << "the test's release of the call";
        });
    });
    EXPECT_TRUE(quma::test::waitUntil([&] { return inside.load(); }))
        << "the call on the caller thread";
    std::thread unloader([&] {
        library.toggle();
        unloaded = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(unloaded) << "unloaded while a call ran";
    release = true;
    caller.join();
    unloader.join();
    EXPECT_TRUE(unloaded);
    EXPECT_EQ(library.handle(), 0);
}

namespace {

long long totalOf(int spec)
{
    long long total = 0;
    for (int32_t c : channelsOf(spec))
        total += c;
    return total;
}

} // namespace

// Non-linearity replaces the spectrum by a histogram of its channel triples
// of 1000 counts or more: a spectrum without such triples is refused with
// the reason and kept (before, it was erased and the plot went empty);
// counts are replaced only after OK; the status line says what the spectrum
// holds now; a spectrum that acquires is refused.
TEST_F(AnalysisCommands, NonLinearityAsksRefusesAndSaysItsResult)
{
    QumaWin &w = startOnWindow(12);
    const std::vector<int32_t> weak = linesSpectrum({{400, 300, 6}});          // below 1000
    const std::vector<int32_t> strong = linesSpectrum({{400, 60000, 40}});      // 1000s at the line
    struct Case {
        const char *what;
        const std::vector<int32_t> *counts;
        int answer;
        const char *asked; // the box's text
        bool replaced;
    } cases[] = {
        {"weak", &weak, platform::IDOK,
         "Spectrum 12: the non-linearity needs three neighbouring channels of 1000 counts or more "
         "from channel 100 on; the spectrum was not changed.",
         false},
        {"strong, Cancel", &strong, platform::IDCANCEL,
         "The counts of spectrum 12 will be replaced. Go on?", false},
        {"strong, OK", &strong, platform::IDOK, "The counts of spectrum 12 will be replaced. Go on?",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        putCounts(12, *c.counts);
        int triples = 0;
        for (size_t i = 100; i + 10 <= c.counts->size(); ++i)
            triples += (*c.counts)[i - 1] >= 1000 && (*c.counts)[i] >= 1000 &&
                       (*c.counts)[i + 1] >= 1000;
        w.showStatusMessage("", 0);
        BoxButton answer(c.answer);
        fromMenu(w, "CALCNONLINEARITY");
        ASSERT_EQ(answer.asked.size(), 1u);
        EXPECT_EQ(answer.asked[0], c.asked);
        if (c.replaced) {
            ASSERT_GT(triples, 0);
            EXPECT_EQ(totalOf(12), triples);
            EXPECT_EQ(w.statusText(0).toStdString(),
                      "Spectrum 12 now holds the histogram of its non-linearity (" +
                          std::to_string(triples) + " channel triples).");
            EXPECT_EQ(programEvents().back(), "CALCNONLINEARITY");
        } else {
            EXPECT_EQ(channelsOf(12), *c.counts);
            EXPECT_EQ(w.statusText(0), "");
        }
    }
    for (int turn = 0; turn <= 64; ++turn)
        w.refreshSpectra();
    pump(50);
    shot(w, "nonlinearity_result");

    refusedWhileAcquiring(w, "CALCNONLINEARITY");
}

// Select spectrum with every spectrum window closed: Ok opens the actual
// window with the chosen spectrum (it used to set it unseen and say nothing).
TEST_F(AnalysisCommands, SelectSpectrumOpensTheClosedWindowWithTheChoice)
{
    QumaWin &w = startOnWindow(3);
    fromMenu(w, "CLOSEALLWINDOWS");
    pump(50);
    const int window = w.state().actualWindow;
    ASSERT_FALSE(GetWindowVisible(window));
    const ValueDialogSeen seen =
        withValueDialog(w, "SELECTSPECTRUM", [](shell::SelectValueDialog &d) {
            stepTo(d, "9");
            QTest::keyClick(&d, Qt::Key_Return);
        });
    ASSERT_TRUE(seen.shown);
    pump(50);
    EXPECT_TRUE(GetWindowVisible(window));
    EXPECT_EQ(GetWindowSpectrumNumber(window), 9);
    ASSERT_NE(w.spectrumForm(window), nullptr);
    EXPECT_EQ(w.spectrumForm(window)->spectrumNumber(), 9);
    EXPECT_EQ(programEvents().back(), "SETSPECTRUM 9 for Window " + std::to_string(window));
    shot(w, "select_spectrum_opens_window");
}

// Rescale X-axis writes the stretched spectrum over the actual one and its
// four derivatives into the spectra after it: counts in any of the five are
// replaced only after OK (Cancel keeps all five), a spectrum that acquires
// among them or a spectrum without four after it is refused with the
// reason, and the status line says where the results went.
TEST_F(AnalysisCommands, RescaleXAxisAsksRefusesAndSaysWhereTheResultsWent)
{
    const std::vector<int32_t> counts = linesSpectrum({{300, 900, 5}, {700, 600, 7}});
    for (int spec = 12; spec <= 16; ++spec)
        putCounts(spec, spec == 12 || spec == 15 ? counts : std::vector<int32_t>(1024, 0));
    QumaWin &w = startOnWindow(12);
    {
        BoxButton answer(platform::IDCANCEL);
        fromMenu(w, "RESCALESPECTRUMXAXIS");
        ASSERT_EQ(answer.asked.size(), 1u);
        EXPECT_EQ(answer.asked[0], "The counts of spectra 12, 15 will be replaced. Go on?");
    }
    EXPECT_EQ(channelsOf(12), counts);
    EXPECT_EQ(channelsOf(15), counts);
    EXPECT_EQ(totalOf(13), 0);
    {
        BoxButton answer(platform::IDOK);
        fromMenu(w, "RESCALESPECTRUMXAXIS");
        ASSERT_EQ(answer.asked.size(), 1u);
    }
    // The core's scan of the same counts on spectra 20 to 24.
    putCounts(20, counts);
    for (int spec = 21; spec <= 24; ++spec)
        putCounts(spec, std::vector<int32_t>(1024, 0));
    RescaleSpectrum(20, 1.0);
    for (int k = 0; k <= 4; ++k)
        EXPECT_EQ(channelsOf(12 + k), channelsOf(20 + k)) << "spectrum " << 12 + k;
    EXPECT_NE(channelsOf(12), counts);
    EXPECT_EQ(w.statusText(0).toStdString(),
              "Spectrum 12: X-axis rescaled (channel i from old channel 0.002 i^2); derivatives in "
              "spectra 13-16.");
    EXPECT_EQ(programEvents().back(), "RESCALESPECXAXIS");
    for (int turn = 0; turn <= 64; ++turn)
        w.refreshSpectra();
    pump(50);
    shot(w, "rescale_x_axis_result");

    // Refused: spectrum 61 has three after it only; spectrum 1 acquires.
    SetWindowSpectrumNumber(12, 61);
    w.mutableState().actualSpectrum = 61;
    {
        BoxButton answer(platform::IDOK);
        fromMenu(w, "RESCALESPECTRUMXAXIS");
        ASSERT_EQ(answer.asked.size(), 1u);
        EXPECT_EQ(answer.asked[0], "The X-axis rescale writes its results into the four spectra "
                                   "after spectrum 61: choose a spectrum up to 60.");
    }
    // The results go into five spectra: the one acquiring among them is
    // named with them, whether it is the chosen one or one after it.
    refusedWhileAcquiring(w, "RESCALESPECTRUMXAXIS", 1,
                          "The results go into spectra 1-5, and spectrum 1 is acquiring: stop the "
                          "acquisition first.");
    refusedWhileAcquiring(w, "RESCALESPECTRUMXAXIS", 2,
                          "The results go into spectra 1-5, and spectrum 2 is acquiring: stop the "
                          "acquisition first.");
}
