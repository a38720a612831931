// What the hardware setup takes from the keyboard, on one port of each family
// of the default installation: a value in range reaches the instrument by
// Enter and when its edit is left (Tab), a value outside the range is refused
// with the range named and nothing reaches the instrument; Enter never runs
// Clear Spectrum, Clear asks wherever counts are at stake and every erase of
// counts drops the name of the file they came from; the setup's boxes open
// over the setup, the setup opens wholly on the screen, and it shows the
// detector limit and the high voltage the card runs with.
#include "setupfixture.h"

#include "app/shell/formplace.h"
#include "app/shell/menudef.h"
#include "app/shell/selectvalue.h"
#include "testsupport/modals.h"
#include "app/shell/settings.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "ui/ratemeter.h"

#include <QtGui/QScreen>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace setupvalues {

using namespace setuptest;

// How a typed value leaves its edit.
enum class Leave { Enter, Tab };

struct TypedCase {
    const char *name;
    int port;
    instrument::SetupPage page;
    const char *edit;
    const char *typed;
    Leave leave;
    // What the card holds afterwards; `sent` when the value was taken, the
    // value before when it was refused (`range` names the range told).
    std::function<int64_t()> card;
    int64_t sent = 0;
    const char *range = nullptr;
};

std::string textOf(Leave l) { return l == Leave::Enter ? "Enter" : "Tab"; }

// Types into an edit (replacing its text) and leaves it as the case says.
void typeAndLeave(QWidget &edit, const QString &text, Leave leave)
{
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&edit, text);
    QTest::keyClick(&edit, leave == Leave::Enter ? Qt::Key_Return : Qt::Key_Tab);
    pump(20);
}

TEST_F(SetupDialogTest, TypedValuesAreTakenWholeOrRefusedWithTheirRange)
{
    constexpr int kVelkrin = 3, kZemx = 5, kPro = 7, kUsb = 8;
    // (The ISA card's levels are disabled: it has no discriminators.)
    const std::vector<TypedCase> cases = {
        {.name = "Velkrin ULD", .port = kVelkrin, .page = instrument::PageULD, .edit = "ULDVal",
         .typed = "180", .leave = Leave::Tab, .card = [] { return GetULD(kVelkrin, 0); },
         .sent = 180},
        {.name = "Velkrin ULD far beyond 255", .port = kVelkrin, .page = instrument::PageULD,
         .edit = "ULDVal", .typed = "99999", .leave = Leave::Enter,
         .card = [] { return GetULD(kVelkrin, 0); }, .range = "0 to 255"},
        {.name = "Velkrin noise, negative", .port = kVelkrin, .page = instrument::PageULD,
         .edit = "NoiseVal", .typed = "-5", .leave = Leave::Tab,
         .card = [] { return GetNoiseLevel(kVelkrin, 0); }, .range = "0 to 255"},
        {.name = "Velkrin LLD", .port = kVelkrin, .page = instrument::PageULD, .edit = "LLDVal",
         .typed = "20", .leave = Leave::Tab, .card = [] { return GetLLD(kVelkrin, 0); },
         .sent = 20},
        {.name = "Velkrin ULD beyond 255", .port = kVelkrin, .page = instrument::PageULD,
         .edit = "ULDVal", .typed = "300", .leave = Leave::Tab,
         .card = [] { return GetULD(kVelkrin, 0); }, .range = "0 to 255"},
        {.name = "Zemx fine gain", .port = kZemx, .page = instrument::PageGain,
         .edit = "FineGainEdit", .typed = "1.25", .leave = Leave::Tab,
         .card = [] { return GetFineGain(kZemx, 0); }, .sent = 40960},
        {.name = "Zemx fine gain beyond 2", .port = kZemx, .page = instrument::PageGain,
         .edit = "FineGainEdit", .typed = "5.5", .leave = Leave::Enter,
         .card = [] { return GetFineGain(kZemx, 0); }, .range = "0 to 2"},
        {.name = "Zemx fine gain beyond 2, left", .port = kZemx, .page = instrument::PageGain,
         .edit = "FineGainEdit", .typed = "25", .leave = Leave::Tab,
         .card = [] { return GetFineGain(kZemx, 0); }, .range = "0 to 2"},
        {.name = "Zemx ULD", .port = kZemx, .page = instrument::PageULD, .edit = "ULDVal",
         .typed = "1800", .leave = Leave::Enter, .card = [] { return GetZEMXULD(kZemx, 0); },
         .sent = 1800},
        {.name = "Zemx ULD beyond the spectrum", .port = kZemx, .page = instrument::PageULD,
         .edit = "ULDVal", .typed = "99999", .leave = Leave::Tab,
         .card = [] { return GetZEMXULD(kZemx, 0); }, .range = "0 to 4096"},
        {.name = "Zemx-pro fine gain", .port = kPro, .page = instrument::PageGain,
         .edit = "FineGainEdit", .typed = "0.75", .leave = Leave::Tab,
         .card = [] { return GetFineGain(kPro, 0); }, .sent = 24576},
        {.name = "USB LLD", .port = kUsb, .page = instrument::PageULD, .edit = "LLDVal",
         .typed = "12", .leave = Leave::Tab, .card = [] { return GetZEMXLLD(kUsb, 0); },
         .sent = 12},
        {.name = "USB ULD beyond the spectrum", .port = kUsb, .page = instrument::PageULD,
         .edit = "ULDVal", .typed = "5000", .leave = Leave::Enter,
         .card = [] { return GetZEMXULD(kUsb, 0); }, .range = "0 to 1024"},
    };
    QumaWin &w = startOnPort(kVelkrin);
    TSetup &s = openSetup(w);
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", typed " + c.typed + ", " + textOf(c.leave));
        if (s.setupPort() != c.port) {
            ASSERT_TRUE(toPort(w, c.port));
            s.pollTick();
            pump(20);
        }
        ASSERT_EQ(s.setupPort(), c.port);
        showPage(s, c.page);
        auto *edit = s.findChild<QAbstractSpinBox *>(c.edit);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isEnabled());
        const QString before = edit->text();
        const int64_t held = c.card();
        boxes->texts.clear();
        typeAndLeave(*edit, c.typed, c.leave);
        if (!c.range) {
            EXPECT_EQ(c.card(), c.sent) << "what the card holds";
            EXPECT_TRUE(boxes->texts.empty()) << boxes->texts.front();
            continue;
        }
        // Refused: nothing sent, the value in effect shown again, and the
        // range told (after the focus moved on, when the edit was left).
        ASSERT_TRUE(pumpUntil([&] { return !boxes->texts.empty(); }, 3000))
            << "no box told the range within 3 s";
        EXPECT_EQ(boxes->texts.front(), "Port " + std::to_string(c.port) + ": " + c.typed +
                                            " is outside the range " + c.range +
                                            "; nothing was sent to the instrument.");
        EXPECT_EQ(c.card(), held);
        EXPECT_EQ(edit->text(), before);
        bool loggedRefusal = false;
        for (const std::string &e : events("HARDWARESETUP"))
            loggedRefusal |= e.find(std::string(c.typed) + " refused: outside " + c.range) !=
                             std::string::npos;
        EXPECT_TRUE(loggedRefusal);
    }
}

// Enter never runs Clear Spectrum, wherever the focus is: Enter that applies
// a value hands the focus to Clear, and a second Enter leaves the counts.
// Clear (its click or Space) asks wherever counts are at stake, also on a
// spectrum that shows none yet while its port acquires.
TEST_F(SetupDialogTest, EnterNeverClearsAndClearAsksWhereCountsAreAtStake)
{
    constexpr int kZemx = 5;
    QumaWin &w = startOnPort(kZemx);
    TSetup &s = openSetup(w);
    boxes.reset(); // each case answers its question itself
    auto *clear = child<QPushButton>(s, "ClearButton");
    StartStopAcquisition(kZemx, 0, 1);
    ASSERT_TRUE(pumpUntilBetweenReadings([] { return shell::holdsCounts(kZemx); }, 10000))
        << "no counts within 10 s";
    StartStopAcquisition(kZemx, 0, 0);
    {
        BoxButton answer(platform::IDOK);
        showPage(s, instrument::PageULD);
        typeInto(control<QSpinBox>(s, "LLDVal"), "20");
        ASSERT_EQ(QApplication::focusWidget(), clear);
        QTest::keyClick(clear, Qt::Key_Return);
        pump(20);
        s.setFocus();
        QTest::keyClick(&s, Qt::Key_Return);
        pump(20);
        EXPECT_TRUE(answer.asked.empty());
        EXPECT_TRUE(shell::holdsCounts(kZemx)) << "Enter erased the counts";
        EXPECT_FALSE(logged("HARDWARESETUP", "SpectrumClear 5 "));
    }
    struct Case {
        const char *what;
        bool acquiring;
        int answer;
        bool erased;
    } cases[] = {
        {.what = "Space, Cancel", .acquiring = false, .answer = platform::IDCANCEL, .erased = false},
        {.what = "acquiring, cleared, Cancel", .acquiring = true, .answer = platform::IDCANCEL,
         .erased = false},
        {.what = "Space, OK", .acquiring = false, .answer = platform::IDOK, .erased = true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.acquiring) {
            ClearSpectrum(kZemx, 0);
            StartStopAcquisition(kZemx, 0, 1);
        }
        BoxButton answer(c.answer);
        s.activateWindow();
        QApplication::setActiveWindow(&s);
        clear->setFocus();
        QTest::keyClick(clear, Qt::Key_Space);
        pump(20);
        ASSERT_EQ(answer.asked.size(), 1u);
        EXPECT_EQ(answer.asked[0], "Clear actual spectrum?");
        EXPECT_EQ(logged("HARDWARESETUP", "SpectrumClear 5 "), c.erased);
        StartStopAcquisition(kZemx, 0, 0);
    }
}

// Every erase of a spectrum's counts drops the name of the file they were
// loaded from or saved to, whichever window erases them: SAVE then offers no
// file of another measurement.
TEST_F(SetupDialogTest, EveryEraseOfCountsDropsTheFilesName)
{
    constexpr int kZemx = 5;
    QumaWin &w = startOnPort(kZemx);
    boxes.reset(); // each case answers its question itself
    const auto name = [] {
        char n[256] = {0};
        GetSpectrumName(kZemx, n);
        return std::string(n);
    };
    struct Case {
        const char *how;
        std::function<void()> erase;
    } cases[] = {
        {"the setup's Clear Spectrum",
         [&] {
             TSetup &s = openSetup(w);
             BoxButton ok(platform::IDOK);
             auto *clear = child<QPushButton>(s, "ClearButton");
             clear->setFocus();
             QTest::keyClick(clear, Qt::Key_Space);
             pump(20);
             s.close();
             delete &s;
         }},
        {"sub-spectra 1 -> 4 in the length dialog",
         [&] {
             BoxButton ok(platform::IDOK);
             for (QObject *e : w.menuDefinitions()->entriesOf("LENGTH"))
                 if (auto *a = qobject_cast<QAction *>(e))
                     a->trigger();
             pump(30);
             auto *length = w.findChild<QDialog *>("SetSpecLength");
             ASSERT_NE(length, nullptr) << "the length dialog did not open";
             auto *subs = length->findChild<QComboBox *>("SubSpectraComboBox");
             // The numbers offered fit the channel memory with the length.
             ASSERT_GT(subs->count(), 2);
             EXPECT_EQ(subs->itemText(0), "1");
             for (int i = 0; i < subs->count(); ++i)
                 EXPECT_LE(subs->itemText(i).toLongLong() * GetSpectrumLength(0, kZemx), 1 << 22)
                     << subs->itemText(i).toStdString();
             subs->setEditText("4");
             length->accept();
             pump(30);
             ASSERT_EQ(GetNumberOfSubSpectra(0, kZemx), 4);
             SetNumberOfSubSpectra(0, kZemx, 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        StartStopAcquisition(kZemx, 0, 1);
        ASSERT_TRUE(pumpUntilBetweenReadings([] { return shell::holdsCounts(kZemx); }, 10000))
            << "no counts within 10 s";
        StartStopAcquisition(kZemx, 0, 0);
        SetSpectrumName(kZemx, "MEAS5.SPC");
        w.spectrumLoaded(kZemx); // as after its SAVE
        c.erase();
        EXPECT_EQ(name(), "");
    }
}

// The setup's boxes are its own: each opens over the setup (which stays on
// top of the main window), its buttons within the setup's reach.
TEST_F(SetupDialogTest, BoxesOpenOverTheSetup)
{
    constexpr int kPro = 7;
    QumaWin &w = startOnPort(kPro);
    SetHVLimit(kPro, 0, 0);
    TSetup &s = openSetup(w);
    boxes.reset();
    QWidget *owner = nullptr;
    QRect box;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            owner = b->parentWidget();
            box = b->frameGeometry();
            shot(*b, "setup_box_over_setup");
            b->done(0);
        }
    });
    probe.start();
    s.move(200, 150);
    pump(20);
    typeInto(control<QSpinBox>(s, "HVVal"), "900");
    ASSERT_TRUE(pumpUntil([&] { return owner != nullptr; }, 3000)) << "no box within 3 s";
    EXPECT_EQ(owner, &s);
    // Centred over the setup.
    EXPECT_TRUE(s.frameGeometry().contains(box.center()))
        << "box at " << box.x() << "," << box.y() << ", setup at " << s.x() << "," << s.y();
}

// The setup opens wholly on the screen, also from a kept place that would
// put its right edge (and Exit) beyond the screen's.
TEST_F(SetupDialogTest, OpensWhollyOnTheScreenFromAPlaceBeyondTheRightEdge)
{
    QumaWin &w = startOnPort(5);
    const QRect screen = w.screen()->availableGeometry();
    shell::Settings(platform::installationSection()).writeInteger("HardsetX", screen.right() - 200);
    shell::Settings(platform::installationSection()).writeInteger("HardsetY", 40);
    TSetup &s = openSetup(w);
    const bool whole = pumpUntil([&] { return screen.contains(s.frameGeometry()); }, 5000);
    EXPECT_TRUE(whole) << "within 5 s the frame " << s.frameGeometry().x() << ","
                       << s.frameGeometry().y() << " " << s.frameGeometry().width() << "x"
                       << s.frameGeometry().height() << " did not come wholly onto "
                       << screen.width() << "x" << screen.height();
    auto *exit = child<QPushButton>(s, "ExitButton");
    EXPECT_TRUE(screen.contains(QRect(exit->mapToGlobal(QPoint(0, 0)), exit->size())));
}

// A Zemx-pro shows the detector limit it holds (0 V: it takes no voltage),
// not its module's; once a limit is typed and the voltage set, the monitor's
// meter reads the voltage the card runs with, as on every card with one.
TEST_F(SetupDialogTest, ShowsTheDetectorLimitAndHighVoltageTheCardHolds)
{
    constexpr int kPro = 7;
    QumaWin &w = startOnPort(kPro);
    SetHVLimit(kPro, 0, 0);
    TSetup &s = openSetup(w);
    showPage(s, instrument::PageHV);
    EXPECT_EQ(control<QLineEdit>(s, "HVLimitVal").text().toStdString(), "0 V");
    typeInto(control<QLineEdit>(s, "HVLimitVal"), "1000");
    EXPECT_EQ(GetHVLimit(kPro, 0), 1000);
    setHighVoltageByKeys(s, kPro, 850, true);
    EXPECT_TRUE(logged("HARDWARESETUP", "Port 7 HV 850 V"));
    for (const int port : {kPro, 3, 8}) {
        SCOPED_TRACE(port);
        ASSERT_TRUE(toPort(w, port));
        s.pollTick();
        pump(20);
        if (!s.pageShown(instrument::PageMonitor))
            continue;
        showPage(s, instrument::PageMonitor);
        auto *meter = s.findChild<ui::RateMeter *>("ActualHVMeter");
        ASSERT_NE(meter, nullptr);
        const int64_t hv = GetHV(port, 0);
        ASSERT_GT(hv, 0) << "the detector's voltage is on";
        s.pollTick();
        // The measured voltage where the card measures it, near the set one.
        EXPECT_NEAR(meter->value(), static_cast<double>(hv), 0.05 * static_cast<double>(hv));
    }
}

// A change of the acquisition mode while the setup is open lays its pages
// out anew: an ISA card in the stabilised mode has a live fine gain, and the
// setup shows the gain it runs with (the driver's stabiliser at its full
// factor reads 0 and runs as 2.0).
TEST_F(SetupDialogTest, FollowsTheAcquisitionModeAndShowsTheFineGainInEffect)
{
    constexpr int kIsa = 1, kStabilised = 13;
    QumaWin &w = startOnPort(kIsa);
    const int before = GetAcquisitionMode(kIsa, 0);
    ASSERT_NE(before, kStabilised);
    TSetup &s = openSetup(w);
    showPage(s, instrument::PageGain);
    auto &fine = control<QDoubleSpinBox>(s, "FineGainEdit");
    EXPECT_FALSE(fine.isEnabled());
    ChangeAcquisitionMode(kIsa, 0, kStabilised);
    ASSERT_EQ(GetAcquisitionMode(kIsa, 0), kStabilised);
    ASSERT_EQ(GetFineGain(kIsa, 0), 0) << "the driver's stabiliser at its full factor";
    s.pollTick();
    pump(20);
    EXPECT_TRUE(fine.isEnabled());
    EXPECT_EQ(fine.text().toStdString(), "2.0000");
    ChangeAcquisitionMode(kIsa, 0, before);
    s.pollTick();
    pump(20);
    EXPECT_FALSE(fine.isEnabled());
}

// The refusal of a value out of range speaks the chosen language, and its
// box is as wide as its text needs, over the setup.
TEST_F(SetupDialogTest, RangeRefusalIsToldInEveryLanguage)
{
    constexpr int kZemx = 5;
    QumaWin &w = startOnPort(kZemx);
    struct Case {
        const char *language, *told;
    } cases[] = {
        {"deutsch", "Port 5: 5.5 liegt au\u00dferhalb des Bereichs 0 bis 2; an das Ger\u00e4t "
                    "wurde nichts gesendet."},
        {"fran\u00e7ais", "Port 5 : 5.5 est hors de la plage 0 \u00e0 2 ; rien n'a \u00e9t\u00e9 "
                          "envoy\u00e9 \u00e0 l'instrument."},
        {"italiano", "Porta 5: 5.5 \u00e8 fuori dall'intervallo da 0 a 2; non \u00e8 stato "
                     "inviato nulla allo strumento."},
        {"english", "Port 5: 5.5 is outside the range 0 to 2; nothing was sent to the instrument."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        chooseLanguage(w, c.language);
        TSetup &s = openSetup(w);
        const int64_t held = GetFineGain(kZemx, 0);
        boxes->texts.clear();
        boxes->picture = std::string("setup_range_refused_") +
                         (c.language[0] == 'f' ? "francais" : c.language) + "_";
        showPage(s, instrument::PageGain);
        shot(s, (std::string("setup_gain_") + (c.language[0] == 'f' ? "francais" : c.language))
                    .c_str());
        typeAndLeave(control<QDoubleSpinBox>(s, "FineGainEdit"), "5.5", Leave::Enter);
        ASSERT_EQ(boxes->texts.size(), 1u);
        EXPECT_EQ(QString::fromStdString(boxes->texts[0]), QString::fromUtf8(c.told));
        EXPECT_EQ(GetFineGain(kZemx, 0), held);
        s.close();
        delete &s;
        pump(10);
    }
}

// The levels of a card without discriminators of its own (the ISA card's
// analogue registers hold its voltage, gain and switches only) are shown
// disabled, the page and each box saying why; the families whose instrument
// acts on its levels keep them live. Typing into a disabled box sends
// nothing, and the level the driver keeps leaves the simulated card's
// spectrum as it was: the note tells the truth.
TEST_F(SetupDialogTest, LevelsACardDoesNotActOnAreDisabledWithTheReason)
{
    constexpr int kIsa = 1, kVelkrin = 3, kZemx = 5;
    const struct Case {
        int port;
        bool live; // the instrument acts on its levels
    } cases[] = {{kIsa, false}, {kVelkrin, true}, {kZemx, true}};
    QumaWin &w = startOnPort(kIsa);
    TSetup &s = openSetup(w);
    const QString why = TSetup::levelsNoteText();
    ASSERT_FALSE(why.isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.port));
        ASSERT_TRUE(toPort(w, c.port));
        s.pollTick();
        pump(20);
        ASSERT_EQ(s.setupPort(), c.port);
        showPage(s, instrument::PageULD);
        auto &note = control<QLabel>(s, "LevelsNote");
        EXPECT_EQ(note.isVisible(), !c.live);
        for (const char *name : {"ULDVal", "LLDVal", "ConGainVal", "NoiseVal"}) {
            SCOPED_TRACE(name);
            auto &edit = control<QSpinBox>(s, name);
            auto *box = qobject_cast<QWidget *>(edit.parent());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(edit.isEnabled(), c.live);
            EXPECT_EQ(box->toolTip(), c.live ? QString() : why);
        }
        if (c.live)
            continue;
        EXPECT_EQ(note.text(), why);
        shot(s, "setup_isa_levels_english");
        // Keys typed at a disabled box reach nothing.
        const int64_t uld = GetULD(kIsa, 0);
        auto &edit = control<QSpinBox>(s, "ULDVal");
        edit.setFocus();
        QTest::keyClicks(&edit, "30");
        QTest::keyClick(&edit, Qt::Key_Return);
        pump(20);
        EXPECT_EQ(GetULD(kIsa, 0), uld);
        EXPECT_FALSE(logged("HARDWARESETUP", "Port 1 ULD 30"));
    }
    // ULD 30 of 255 in the driver's table (channel 960 of 8,192): the card
    // still counts above it as much as before, as the note says.
    const int64_t uld = GetULD(kIsa, 0);
    const auto shareAbove = [](const ResponseShape &r, int channel) {
        long long above = 0;
        for (size_t c = static_cast<size_t>(channel); c < r.counts.size(); ++c)
            above += r.counts[c];
        return r.total > 0 ? static_cast<double>(above) / static_cast<double>(r.total) : 0.0;
    };
    const ResponseShape start = acquireResponse(kIsa, 4000, 10000);
    ASSERT_GE(start.total, 4000) << "no 4000 counts within 10 s";
    SetULD(kIsa, 0, 30);
    const ResponseShape held = acquireResponse(kIsa, 4000, 10000);
    SetULD(kIsa, 0, static_cast<int32_t>(uld));
    ASSERT_GE(held.total, 4000) << "no 4000 counts within 10 s";
    const int uldChannel = 31 * static_cast<int>(GetSpectrumLength(0, kIsa)) / 256;
    ASSERT_GT(shareAbove(start, uldChannel), 0.5);
    EXPECT_NEAR(shareAbove(held, uldChannel), shareAbove(start, uldChannel), 0.05);
}

// The spectrum `s` has the pulse heights of `start`: far closer to them than
// to heights a tenth lower or higher.
void expectSamePulseHeights(const ResponseShape &start, const ResponseShape &s)
{
    const double same = quma::test::shapeDistance(start, s, 1.0);
    EXPECT_LT(same, 0.25 * quma::test::shapeDistance(start, s, 0.9));
    EXPECT_LT(same, 0.25 * quma::test::shapeDistance(start, s, 1.1));
}

// The operator chooses STABIL in the acquisition-mode dialog of the actual
// port with the keys and Enter.
void chooseStabilMode(QumaWin &w)
{
    quma::test::ModalHand<shell::SelectValueDialog> hand(
        "the acquisition-mode dialog", [](shell::SelectValueDialog &d) {
            auto *spin = d.findChild<QSpinBox *>("ValueSpin");
            for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down})
                for (int guard = 0; d.chosenText() != "STABIL" && guard < 100; ++guard)
                    QTest::keyClick(spin, key);
            QTest::keyClick(spin, Qt::Key_Return);
        });
    for (QObject *e : w.menuDefinitions()->entriesOf("ACQUISITIONMODE"))
        if (auto *a = qobject_cast<QAction *>(e)) {
            a->trigger();
            break;
        }
    pump(20);
    EXPECT_TRUE(hand.ran());
}

// The STABIL mode chosen in the value dialog on a port whose fine gain reads
// 0 starts the driver's stabiliser at fine gain 1.5, where it can correct
// both ways: the program says so, the setup shows it, and the simulated
// card's peaks lie where that gain puts them (on the setup's scale 2.0 is
// the plain spectrum, so 1.5 is three quarters of its pulse heights); the
// fine gain typed back to 2.0 gives the plain spectrum again.
TEST_F(SetupDialogTest, StabilModeSaysAndRunsTheFineGainItSets)
{
    constexpr int kIsa = 1, kStabilised = 13;
    QumaWin &w = startOnPort(kIsa);
    ASSERT_EQ(GetAcquisitionMode(kIsa, 0), 1);
    ASSERT_EQ(GetFineGain(kIsa, 0), 0) << "the start's fine gain";
    const auto chooseStabil = [&w] { chooseStabilMode(w); };
    const auto toPha = [] {
        ChangeAcquisitionMode(kIsa, 0, 1);
        SetFineGain(kIsa, 0, 0);
    };
    TSetup *setup = nullptr;
    const auto typeFineGain = [&setup](const char *typed) {
        showPage(*setup, instrument::PageGain);
        typeInto(control<QDoubleSpinBox>(*setup, "FineGainEdit"), typed);
    };

    chooseStabil();
    ASSERT_EQ(GetAcquisitionMode(kIsa, 0), kStabilised);
    EXPECT_EQ(w.statusText(0).toStdString(),
              "Port 1: STABIL starts its stabiliser at fine gain 1.5000; the peaks move with the "
              "gain.");
    bool logged = false;
    for (const std::string &l : logLines())
        logged |= l.find("Port 1: STABIL starts its stabiliser at fine gain 1.5000") !=
                  std::string::npos;
    EXPECT_TRUE(logged);
    setup = &openSetup(w);
    showPage(*setup, instrument::PageGain);
    auto &fine = control<QDoubleSpinBox>(*setup, "FineGainEdit");
    EXPECT_TRUE(fine.isEnabled());
    EXPECT_EQ(fine.text().toStdString(), "1.5000");
    shot(*setup, "setup_isa_stabil_gain");
    toPha();

    expectResponses({{.name = "STABIL chosen in the value dialog: fine gain 1.5",
                      .port = kIsa,
                      .set = chooseStabil,
                      .reset = toPha,
                      .expect = Expect::Scaled,
                      .ratio = 0.75}});
    const ResponseShape pha = acquireResponse(kIsa, 4000, 10000);
    ASSERT_GE(pha.total, 4000) << "no 4000 counts within 10 s";
    chooseStabil();
    setup->pollTick();
    pump(20);
    typeFineGain("2.0");
    EXPECT_EQ(GetFineGain(kIsa, 0), 65535);
    const ResponseShape top = acquireResponse(kIsa, 4000, 10000);
    toPha();
    ASSERT_GE(top.total, 4000) << "no 4000 counts within 10 s";
    expectSamePulseHeights(pha, top);
}

// The ISA card's note on its levels and the fine gain STABIL starts at are
// told in the chosen language.
TEST_F(SetupDialogTest, LevelsNoteAndStabilGainAreToldInEveryLanguage)
{
    constexpr int kIsa = 1;
    QumaWin &w = startOnPort(kIsa);
    struct Case {
        const char *language, *picture, *note, *stabil;
    } cases[] = {
        {"deutsch", "deutsch",
         "Diese Karte hat keine eigenen Diskriminatoren: ULD, LLD, Konversionsverst\u00e4rkung und "
         "Rauschschwelle erreichen sie nicht und lassen das Spektrum, wie es ist.",
         "Port 1: STABIL startet den Stabilisator bei Feinverst\u00e4rkung 1.5000; die Peaks "
         "wandern mit."},
        {"fran\u00e7ais", "francais",
         "Cette carte n'a pas de discriminateurs propres : ULD, LLD, gain de conversion et seuil "
         "de bruit ne lui parviennent pas et laissent le spectre tel quel.",
         "Port 1 : STABIL d\u00e9marre le stabilisateur au gain fin 1.5000 ; les pics se "
         "d\u00e9placent avec lui."},
        {"italiano", "italiano",
         "Questa scheda non ha discriminatori propri: ULD, LLD, guadagno di conversione e soglia "
         "di rumore non le arrivano e lasciano lo spettro com'\u00e8.",
         "Porta 1: STABIL avvia lo stabilizzatore con guadagno fine 1.5000; i picchi si "
         "spostano con esso."},
        {"english", "english",
         "This card has no discriminators of its own: ULD, LLD, conversion gain and noise level "
         "do not reach it and leave the spectrum as it is.",
         "Port 1: STABIL starts its stabiliser at fine gain 1.5000; the peaks move with the "
         "gain."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        chooseLanguage(w, c.language);
        TSetup &s = openSetup(w);
        showPage(s, instrument::PageULD);
        EXPECT_EQ(control<QLabel>(s, "LevelsNote").text().toStdString(), c.note);
        shot(s, (std::string("setup_isa_levels_") + c.picture).c_str());
        s.close();
        delete &s;
        pump(10);
        ChangeAcquisitionMode(kIsa, 0, 1);
        SetFineGain(kIsa, 0, 0);
        chooseStabilMode(w);
        EXPECT_EQ(w.statusText(0).toStdString(), c.stabil);
        shot(w, (std::string("stabil_fine_gain_") + c.picture).c_str());
    }
    ChangeAcquisitionMode(kIsa, 0, 1);
    SetFineGain(kIsa, 0, 0);
}

} // namespace setupvalues
