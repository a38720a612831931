// The hardware setup dialog on the real core with the simulated instruments
// of the default installation: opened from the SETUP command, its pages for
// the card of the actual port, values read from the card and written back by
// the keyboard, the HV ramp, gain tables, the stabiliser, the register-set
// files and its place on the screen.
#include "setupfixture.h"

#include "app/instrument/hvthread.h"
#include "app/instrument/setup.h"
#include "app/instrument/setupchooser.h"
#include "app/instrument/setupwidgets.h"
#include "app/shell/formplace.h"
#include "app/shell/menudef.h"
#include "app/shell/settings.h"
#include "base/rounding.h"
#include "boxanswerer.h"
#include "include/PELKAROBOX32.h"
#include "include/Qumaint32.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "testsupport/savecases.h"
#include "testsupport/spectrumresponse.h"
#include "ui/colorbutton.h"
#include "ui/potentiometer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

using namespace shelltest;
using instrument::TSetup;
using quma::test::ResponseShape;
using quma::test::scaledFrom;
using quma::test::shapeDistance;
using shell::QumaWin;

namespace setuptest {

TEST_F(SetupDialogTest, OpensOnceFromItsCommandWithThePagesOfTheCardAndWritesByKeyboard)
{
    QumaWin &w = startOnPort(1);
    ASSERT_EQ(GetCardType(1, 0), 'I');
    constexpr int kVelkrin = 3;
    ASSERT_EQ(GetCardType(kVelkrin, 0), 'N');
    SetULD(kVelkrin, 0, 200);
    TSetup &s = openSetup(w);
    openSetup(w); // a second command only brings the one dialog forward
    EXPECT_EQ(&s, instrument::setupForm());
    const auto program = programEvents();
    EXPECT_EQ(std::count(program.begin(), program.end(), "HARDWARESETUP"), 2);

    EXPECT_EQ(s.windowTitle().toStdString(), "Hardware Setup Port: 1(ISA)");
    EXPECT_EQ(shownPages(s), (std::vector<std::string>{"HVTabSheet", "ULDTabSheet", "GainTabSheet",
                                                       "StabilisationTabSheet"}));
    // The ISA card has no discriminators of its own: its ULD page is shown
    // disabled. The generic ULD of a card that acts on it (the serial
    // instrument of port 3) is typed here.
    auto *tabs = child<QTabWidget>(s, "PageControl");
    tabs->setCurrentWidget(s.page(instrument::PageULD));
    auto *uld = child<QSpinBox>(s, "ULDVal");
    EXPECT_FALSE(uld->isEnabled());
    ASSERT_TRUE(toPort(w, kVelkrin));
    s.pollTick();
    pump(20);
    ASSERT_EQ(s.setupPort(), kVelkrin);
    tabs->setCurrentWidget(s.page(instrument::PageULD));
    // The ULD page shows what the card answers; the operator types a new
    // value, Enter writes it, and the focus goes to Clear Spectrum.
    EXPECT_EQ(uld->value(), 200);
    EXPECT_EQ(TSetup::typedRange(uld).second, 255) << "the generic ULD";
    typeAndEnter(uld, "180");
    EXPECT_EQ(GetULD(kVelkrin, 0), 180);
    EXPECT_TRUE(logged("HARDWARESETUP", "Port 3 ULD 180"));
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>(s, "ClearButton"));
    // The up button steps at once and writes on release.
    auto *up = s.page(instrument::PageULD)->findChildren<QToolButton *>().at(1);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(GetULD(kVelkrin, 0), 181);
    // A value typed and left without Enter (Tab to the next control, or the
    // focus taken by another control) is sent as it is left: the card runs
    // what the box shows.
    struct Left {
        const char *how;
        const char *typed;
        int sent;
        std::function<void()> leave;
    } leaves[] = {
        {"Tab", "150", 150, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
        {"another control", "120", 120,
         [&] { child<QPushButton>(s, "ClearButton")->setFocus(Qt::MouseFocusReason); }},
    };
    for (const Left &l : leaves) {
        SCOPED_TRACE(l.how);
        uld->setFocus();
        QTest::keyClick(uld, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(uld, l.typed);
        pump(10);
        EXPECT_EQ(GetULD(kVelkrin, 0), l.sent == 150 ? 181 : 150)
            << "sent before the box was left";
        l.leave();
        pump(10);
        EXPECT_EQ(GetULD(kVelkrin, 0), l.sent);
        EXPECT_EQ(uld->value(), l.sent);
        EXPECT_TRUE(logged("HARDWARESETUP", "Port 3 ULD " + std::string(l.typed)));
    }

    s.grab().save(QString::fromStdString(quma::test::instance().moduleDir + "/setup_uld.png"));
    shot(s, "setup_uld");
}

TEST_F(SetupDialogTest, RampThreadStepsFiveVoltsTowardsTheEndAndStopsOnAbort)
{
    application();
    struct Case {
        int from;
        int to;
        std::vector<int> first; // the first steps written
        int count;              // steps in all
    };
    const Case cases[] = {
        {.from = 1000, .to = 1012, .first = {1005, 1010, 1012}, .count = 3},
        {.from = 800, .to = 0, .first = {795, 790, 785}, .count = 160},
        {.from = 700, .to = 700, .first = {}, .count = 0},
        {.from = 3, .to = 0, .first = {0}, .count = 1},
    };
    QObject receiver;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        std::vector<int> written;
        std::vector<bool> firsts;
        instrument::THVThread t(
            7, c.from, c.to, 0,
            [&](int port, int value, bool first) {
                EXPECT_EQ(port, 7);
                written.push_back(value);
                firsts.push_back(first);
                return true;
            },
            &receiver);
        t.start();
        ASSERT_TRUE(pumpUntil([&] { return t.isFinished(); }, 20000));
        ASSERT_EQ(static_cast<int>(written.size()), c.count);
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), written.begin()));
        if (c.count) {
            EXPECT_EQ(written.back(), c.to);
            EXPECT_TRUE(firsts.front());
            EXPECT_EQ(std::count(firsts.begin(), firsts.end(), true), 1);
        }
    }
    // A first read-back of 0 ends the ramp after that step.
    std::vector<int> written;
    instrument::THVThread dead(
        7, 0, 100, 0,
        [&](int, int value, bool) {
            written.push_back(value);
            return false;
        },
        &receiver);
    dead.start();
    ASSERT_TRUE(pumpUntil([&] { return dead.isFinished(); }, 20000));
    EXPECT_EQ(written, std::vector<int>{5});
    EXPECT_TRUE(dead.isAborted());
}

TEST_F(SetupDialogTest, SetRampsTheHighVoltageWhileTheDialogStaysOpen)
{
    QumaWin &w = startOnPort(1);
    SetHV(1, 0, 1000);
    TSetup &s = openSetup(w);
    ASSERT_TRUE(s.pageShown(instrument::PageHV));
    auto *actual = child<QLineEdit>(s, "ActualHVVal");
    EXPECT_EQ(actual->text().toStdString(), "1000 V");
    std::vector<std::string> shownValues;
    QObject::connect(actual, &QLineEdit::textChanged,
                     [&](const QString &t) { shownValues.push_back(t.toStdString()); });
    auto *hv = child<QSpinBox>(s, "HVVal");
    typeAndEnter(hv, "1012");
    EXPECT_TRUE(s.rampRunning());
    EXPECT_FALSE(child<QPushButton>(s, "ExitButton")->isEnabled());
    s.close();
    EXPECT_TRUE(s.isVisible()) << "no close while the ramp runs";
    ASSERT_TRUE(pumpUntil([&] { return !s.rampRunning(); }, 10000));
    EXPECT_EQ(shownValues, (std::vector<std::string>{"1005 V", "1010 V", "1012 V"}));
    EXPECT_EQ(GetHV(1, 0), 1012);
    EXPECT_TRUE(logged("HARDWARESETUP", "Port 1 HV 1012 V"));
    EXPECT_TRUE(s.canClose());
    EXPECT_TRUE(child<QPushButton>(s, "ExitButton")->isEnabled());

    // Set during a ramp stops it after the step in progress; the HV stays at
    // the last value written.
    s.rampPeriodMs = 50;
    typeAndEnter(hv, "2000");
    ASSERT_TRUE(pumpUntil([&] { return GetHV(1, 0) >= 1030; }, 10000));
    auto *set = child<instrument::LedSwitch>(s, "SetHVButton");
    EXPECT_EQ(set->text().toStdString(), "Stop");
    QTest::mouseClick(set, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !s.rampRunning(); }, 10000));
    const int64_t stopped = GetHV(1, 0);
    EXPECT_LT(stopped, 1100);
    EXPECT_EQ(stopped % 5, 2) << "steps of 5 V from 1012";
    EXPECT_EQ(hv->value(), stopped);
    EXPECT_EQ(set->text().toStdString(), "Set");
}

// A typed high voltage is set as typed or not at all: above the detector's
// limit (or the module's, with no detector limit) Set refuses it with a
// message that names the limit, writes nothing and leaves the edit as typed.
TEST_F(SetupDialogTest, HighVoltageAboveTheLimitIsRefusedAndNamed)
{
    struct Case {
        const char *name;
        int port;
        int detectorLimit; // 0: the module's limit applies
        const char *typed;
        bool refused;
    } cases[] = {
        {.name = "above the module", .port = 3, .detectorLimit = 0, .typed = "2000", .refused = true},
        {.name = "above the detector", .port = 3, .detectorLimit = 800, .typed = "900", .refused = true},
        {.name = "at the detector's limit", .port = 3, .detectorLimit = 800, .typed = "800", .refused = false},
        {.name = "ISA card above its module", .port = 1, .detectorLimit = 0, .typed = "5000", .refused = true},
    };
    QumaWin &w = startOnPort(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 64 && w.state().actualPort != c.port; ++i)
            w.portArrowClick(1);
        ASSERT_EQ(GetActualPort(), c.port);
        SetHV(c.port, 0, 500);
        TSetup &s = openSetup(w);
        s.rampPeriodMs = 1;
        ASSERT_TRUE(s.pageShown(instrument::PageHV));
        child<QTabWidget>(s, "PageControl")->setCurrentWidget(s.page(instrument::PageHV));
        if (c.detectorLimit)
            typeAndEnter(child<QLineEdit>(s, "HVLimitVal"), QString::number(c.detectorLimit));
        const int limit = c.detectorLimit ? c.detectorLimit : s.hvMaximum();
        ASSERT_GT(limit, 0);
        boxes->texts.clear();
        boxes->picture = c.port == 3 && c.refused && !c.detectorLimit ? "setup_hv_refused_box" : "";
        auto *hv = child<QSpinBox>(s, "HVVal");
        typeAndEnter(hv, c.typed);
        EXPECT_EQ(hv->text().remove(" V").trimmed().toStdString(), c.typed) << "the edit keeps what was typed";
        if (c.refused) {
            ASSERT_EQ(boxes->texts.size(), 1u);
            const std::string expected = "Port " + std::to_string(c.port) + ": " + c.typed +
                                         "\u00a0V is above the detector limit of " +
                                         std::to_string(limit) + "\u00a0V";
            EXPECT_NE(boxes->texts[0].find(expected), std::string::npos) << boxes->texts[0];
            EXPECT_FALSE(s.rampRunning());
            pump(50);
            EXPECT_EQ(GetHV(c.port, 0), 500);
        } else {
            EXPECT_TRUE(boxes->texts.empty());
            ASSERT_TRUE(pumpUntil([&] { return !s.rampRunning(); }, 20000));
            EXPECT_EQ(GetHV(c.port, 0), std::stoi(c.typed));
        }
        if (c.port == 3 && c.refused && c.detectorLimit == 0)
            shot(s, "setup_hv_refused");
        s.close();
        delete &s;
        pump(10);
    }

    // The refusal in the operator's language.
    w.chooseValue = [](const QString &, const QStringList &labels, int) -> std::optional<int> {
        return static_cast<int>(labels.indexOf("deutsch"));
    };
    w.selectLanguageMenuClick();
    for (int i = 0; i < 64 && w.state().actualPort != 3; ++i)
        w.portArrowClick(1);
    TSetup &s = openSetup(w);
    child<QTabWidget>(s, "PageControl")->setCurrentWidget(s.page(instrument::PageHV));
    boxes->texts.clear();
    boxes->picture = "setup_hv_refused_box_de";
    typeAndEnter(child<QSpinBox>(s, "HVVal"), "2000");
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_NE(boxes->texts[0].find("2000\u00a0V liegt über der Detektorgrenze"), std::string::npos)
        << boxes->texts[0];
    shot(s, "setup_hv_refused_de");
    s.close();
    w.chooseValue = [](const QString &, const QStringList &labels, int) -> std::optional<int> {
        return static_cast<int>(labels.indexOf("english"));
    };
    w.selectLanguageMenuClick();
}

TEST_F(SetupDialogTest, SpectrumLengthChangeReinitialisesAndThePlaceIsKept)
{
    Viewer viewer;
    QumaWin &w = startOnPort(1);
    TSetup &s = openSetup(w);
    const long before = viewer.count("Initialize");
    SetSpectrumLength(0, 12, 2048);
    pump(20);
    EXPECT_EQ(viewer.count("Initialize"), before + 1);
    EXPECT_TRUE(viewer.has("Cardtype=I"));
    s.activateWindow(); // after the message about the missing gain table
    pump(10);

    s.move(131, 97);
    // Exit closes only when it has the focus: Enter on an edit never closes.
    typeAndEnter(child<QLineEdit>(s, "HVLimitVal"), "99999");
    EXPECT_TRUE(s.isVisible());
    // The detector limit never exceeds the HV module's limit.
    EXPECT_EQ(s.detectorLimit(), 4500);
    EXPECT_EQ(GetHVLimit(1, 0), 4500);
    EXPECT_EQ(child<QLineEdit>(s, "HVLimitVal")->text().toStdString(), "4500 V");
    auto *exit = child<QPushButton>(s, "ExitButton");
    exit->click();
    EXPECT_TRUE(s.isVisible()) << "Exit without the focus";
    exit->setFocus();
    QTest::keyClick(exit, Qt::Key_Space);
    ASSERT_TRUE(pumpUntil(
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return instrument::setupForm() == nullptr;
        },
        3000));
    const shell::Settings settings(platform::installationSection());
    EXPECT_EQ(settings.readInteger("HardsetX", -1), 131);
    EXPECT_EQ(settings.readInteger("HardsetY", -1), 97);
    TSetup &again = openSetup(w);
    EXPECT_EQ(again.pos(), QPoint(131, 97));
}

// The setup's title bar is on the screen even when the window system puts
// the frame above it after the show (from a stored place of -20 or the
// first place of 0): the place is corrected once the frame is known.
TEST_F(SetupDialogTest, OpensWithItsTitleBarOnTheScreen)
{
    QumaWin &w = startOnPort(1);
    for (const int stored : {-20, 0}) {
        SCOPED_TRACE(stored);
        shell::Settings(platform::installationSection()).writeInteger("HardsetY", stored);
        QAction *entry = nullptr;
        for (QObject *e : w.menuDefinitions()->entriesOf("SETUP"))
            if (auto *a = qobject_cast<QAction *>(e))
                entry = a;
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        TSetup *s = instrument::setupForm();
        ASSERT_NE(s, nullptr);
        // What such a window system does before the next events are handled.
        s->move(s->x(), -20);
        pump(20);
        const QRect screen = s->screen()->availableGeometry();
        EXPECT_GE(s->frameGeometry().top(), screen.top());
        s->close();
        delete s;
        pump(10);
    }
}

// The setup lays out the pages of each port's instrument anew when the port
// changes, and grows for some of them. Placed against the right and bottom
// edges of the screen, it stays wholly on the screen through every port
// (its Exit button within reach), and comes back no further than it must.
TEST_F(SetupDialogTest, StaysWhollyOnTheScreenThroughEveryPort)
{
    QumaWin &w = startOnPort(1);
    TSetup &s = openSetup(w);
    pump(50);
    const QRect screen = s.screen()->availableGeometry();
    int widest = 0;
    for (int round = 0; round < 2; ++round)
        for (int port = 1; port <= GetNumberOfLocalPorts(); ++port) {
            if (!CheckPortAvailable(port))
                continue;
            SCOPED_TRACE(port);
            if (round == 0) {
                // Against the corner at the size of the port before.
                const QRect frame = s.frameGeometry();
                s.move(screen.right() - frame.width() + 1, screen.bottom() - frame.height() + 1);
                pump(20);
            }
            ASSERT_TRUE(toPort(w, port));
            s.pollTick(); // the dialog's poll sees the new port
            // The new pages are laid out, and the window is moved where it
            // must stand, in event passes of their own, which a fixed pause
            // of a loaded machine may not leave them: waited for, at most
            // 10 s (the size the layout asks for, and the frame on the
            // screen).
            const bool settled = pumpUntil(
                [&] {
                    return s.size() == s.layout()->totalSizeHint() &&
                           screen.contains(s.frameGeometry());
                },
                10000);
            EXPECT_TRUE(settled) << "within 10 s the setup did not take its layout's size "
                                 << s.layout()->totalSizeHint().width() << "x"
                                 << s.layout()->totalSizeHint().height()
                                 << " and stand wholly on the screen";
            const QRect frame = s.frameGeometry();
            widest = std::max(widest, frame.width());
            EXPECT_TRUE(screen.contains(frame))
                << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                << frame.height() << " on " << screen.width() << "x" << screen.height();
            auto *exit = child<QPushButton>(s, "ExitButton");
            EXPECT_TRUE(screen.contains(QRect(exit->mapToGlobal(QPoint(0, 0)), exit->size())));
            if (const char *dir = std::getenv("QUMA_SHOTS"); dir && round == 0) {
                // The screen's area with the window where it stands.
                QImage picture(screen.size(), QImage::Format_RGB32);
                picture.fill(Qt::darkGray);
                QPainter(&picture).drawPixmap(s.geometry().topLeft() - screen.topLeft(), s.grab());
                picture.save(QString("%1/setup_screen_edge_port%2.png").arg(dir).arg(port));
            }
        }
    EXPECT_LT(widest, screen.width());
}

// Escape closes the setup as Cancel closes a dialog, from any control of it;
// its place is kept as by Exit.
TEST_F(SetupDialogTest, EscapeClosesTheSetup)
{
    QumaWin &w = startOnPort(1);
    TSetup &s = openSetup(w);
    s.move(117, 83);
    QWidget *limit = child<QLineEdit>(s, "HVLimitVal");
    limit->setFocus();
    QTest::keyClick(limit, Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil(
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return instrument::setupForm() == nullptr;
        },
        3000));
    const shell::Settings settings(platform::installationSection());
    EXPECT_EQ(settings.readInteger("HardsetX", -1), 117);
    EXPECT_EQ(settings.readInteger("HardsetY", -1), 83);
}

// Reading stored register sets sets the card's spectrum up anew, which
// erases its counts: with counts to lose the operator is asked first (the
// question of a change of length), and Cancel keeps them; ROIs stay.
TEST_F(SetupDialogTest, ReadingRegisterSetsAsksBeforeErasingTheSpectrum)
{
    QumaWin &w = startOnPort(5);
    TSetup &s = openSetup(w);
    boxes.reset(); // each case answers its question itself
    auto *tabs = child<QTabWidget>(s, "PageControl");
    auto *read = child<ui::ColorSpeedButton>(s, "RegisterButton0");
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(read))
            tabs->setCurrentIndex(i);
    ASSERT_TRUE(read->isVisible() && read->isEnabled());
    struct Case {
        const char *what;
        const char *button;
        bool counts, roi;
        int answer; // 0: no question expected
        const char *question;
        bool erased;
    } cases[] = {
        {"read, Cancel", "RegisterButton0", true, false, platform::IDCANCEL,
         "Clear actual spectrum?", false},
        {"load all, Cancel", "RegisterButton3", true, false, platform::IDCANCEL,
         "Clear all spectra?", false},
        {"read, OK", "RegisterButton0", true, true, platform::IDOK, "Clear actual spectrum?", true},
        {"read, only a ROI", "RegisterButton0", false, true, 0, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StartStopAcquisition(5, 0, 0);
        ClearSpectrum(5, 0);
        DeleteAllRois(5);
        if (c.counts) {
            StartStopAcquisition(5, 0, 1);
            ASSERT_TRUE(pumpUntilBetweenReadings([] { return shell::holdsCounts(5); }, 10000));
            StartStopAcquisition(5, 0, 0);
        }
        if (c.roi) {
            ASSERT_TRUE(DefineROI(5, 1, 10, 20, 0x00FF00));
        }
        BoxButton answer(c.answer);
        child<ui::ColorSpeedButton>(s, c.button)->click();
        if (c.question) {
            ASSERT_EQ(answer.asked.size(), 1u);
            EXPECT_EQ(answer.asked[0], c.question);
        } else {
            EXPECT_TRUE(answer.asked.empty());
        }
        EXPECT_EQ(shell::holdsCounts(5), c.counts && !c.erased);
        int32_t l = 0, r = 0, colour = 0;
        GetRoiInfo(5, 1, &l, &r, &colour);
        EXPECT_EQ(r, c.roi ? 20 : 0);
    }
}

// The fine-gain knob shows its whole scale: the labels left and right of
// the dial ("0.50", "1.50") are not cut at the knob's edges, where only the
// face colour may be.
TEST_F(SetupDialogTest, FineGainKnobShowsItsWholeScale)
{
    QumaWin &w = startOnPort(5); // the Zemx card: fine gain live, scale 0 to 2
    TSetup &s = openSetup(w);
    child<QTabWidget>(s, "PageControl")->setCurrentWidget(s.page(instrument::PageGain));
    pump(5);
    auto *knob = child<ui::Potentiometer>(s, "FineGainSet");
    const QImage image = knob->grab().toImage();
    int dark = 0;
    for (int x : {0, 1, 2, image.width() - 3, image.width() - 2, image.width() - 1})
        for (int y = 0; y < image.height(); ++y)
            dark += QColor(image.pixel(x, y)).lightness() < 100;
    EXPECT_EQ(dark, 0);
    shot(s, "setup_fine_gain");
}

// The high-voltage dial and the fine-gain knob grow with their scale labels:
// on a screen that draws the labels larger (a larger scale font here) every
// label still lies inside its knob, and no knob gets smaller than its base.
TEST_F(SetupDialogTest, KnobsGrowWithTheirScaleLabels)
{
    QumaWin &w = startOnPort(1);
    struct Case {
        int port;
        instrument::SetupPage page;
        const char *knob;
        QSize base;
    } cases[] = {
        {1, instrument::PageHV, "HVSet", {130, 130}},        // 0 to 4.50 kV
        {3, instrument::PageHV, "HVSet", {130, 130}},        // 0 to 1.27 kV
        {5, instrument::PageGain, "FineGainSet", {150, 120}}, // 0 to 2.00
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_TRUE(toPort(w, c.port));
        TSetup &s = openSetup(w);
        auto *tabs = child<QTabWidget>(s, "PageControl");
        QTabBar *bar = tabs->tabBar();
        const int index = tabs->indexOf(s.page(c.page));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        pump(5);
        ASSERT_EQ(tabs->currentIndex(), index);
        auto *knob = child<ui::Potentiometer>(s, c.knob);
        for (int points : {8, 12, 16}) {
            SCOPED_TRACE(points);
            knob->setScaleFont(QFont("Arial", points));
            // The dialog's layout takes the knob's new size.
            EXPECT_TRUE(pumpUntil([&] { return knob->size() == knob->sizeHint(); }, 2000));
            EXPECT_GE(knob->width(), c.base.width());
            EXPECT_GE(knob->height(), c.base.height());
            const QVector<QRect> labels = knob->labelBoxes();
            ASSERT_GE(labels.size(), 4);
            for (const QRect &label : labels)
                EXPECT_TRUE(knob->rect().contains(label))
                    << label.x() << "," << label.y() << " " << label.width() << "x"
                    << label.height() << " in " << knob->width() << "x" << knob->height();
            if (points == 12)
                shot(s, ("setup_knob_port" + std::to_string(c.port) + "_12pt").c_str());
        }
        s.close();
        delete &s;
    }
}

TEST_F(SetupDialogTest, ClearSpectrumActsOnlyWhenReachedOnPurpose)
{
    QumaWin &w = startOnPort(3); // a card whose levels act
    TSetup &s = openSetup(w);
    s.page(instrument::PageULD);
    child<QTabWidget>(s, "PageControl")->setCurrentWidget(s.page(instrument::PageULD));
    auto *clear = child<QPushButton>(s, "ClearButton");
    // Enter that applies a value hands the focus to Clear Spectrum, which
    // then does nothing without a key or mouse press of its own.
    typeAndEnter(child<QSpinBox>(s, "LLDVal"), "3");
    ASSERT_EQ(QApplication::focusWidget(), clear);
    clear->click();
    EXPECT_FALSE(logged("HARDWARESETUP", "SpectrumClear 3 "));
    // Enter never runs it; its own key does.
    QTest::keyClick(clear, Qt::Key_Return);
    EXPECT_FALSE(logged("HARDWARESETUP", "SpectrumClear 3 "));
    QTest::keyClick(clear, Qt::Key_Space);
    EXPECT_TRUE(logged("HARDWARESETUP", "SpectrumClear 3 "));
    EXPECT_TRUE(logged("HARDWARESETUP", "Port 3 LLD 3"));
}

// Clear Spectrum erases counts only after the operator's OK, whether it is
// clicked or pressed by Space; an empty spectrum is cleared without a question.
TEST_F(SetupDialogTest, ClearSpectrumAsksBeforeErasingCounts)
{
    QumaWin &w = startOnPort(5);
    TSetup &s = openSetup(w);
    boxes.reset(); // each case answers its question itself
    auto *clear = child<QPushButton>(s, "ClearButton");
    struct Case {
        const char *what;
        bool counts;
        bool byKey;
        int answer; // 0: no question expected
        bool erased;
    } cases[] = {
        {.what = "click, Cancel", .counts = true, .byKey = false, .answer = platform::IDCANCEL, .erased = false},
        {.what = "Space, Cancel", .counts = true, .byKey = true, .answer = platform::IDCANCEL, .erased = false},
        {.what = "click, OK", .counts = true, .byKey = false, .answer = platform::IDOK, .erased = true},
        {.what = "Space, OK", .counts = true, .byKey = true, .answer = platform::IDOK, .erased = true},
        {.what = "empty spectrum", .counts = false, .byKey = false, .answer = 0, .erased = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StartStopAcquisition(5, 0, 0);
        ClearSpectrum(5, 0);
        if (c.counts) {
            StartStopAcquisition(5, 0, 1);
            ASSERT_TRUE(pumpUntilBetweenReadings([] { return shell::holdsCounts(5); }, 10000));
            StartStopAcquisition(5, 0, 0);
        }
        BoxButton answer(c.answer ? c.answer : platform::IDCANCEL);
        // The setup is the active window again after the last question.
        s.activateWindow();
        QApplication::setActiveWindow(&s);
        if (c.byKey) {
            clear->setFocus();
            QTest::keyClick(clear, Qt::Key_Space);
        } else {
            QTest::mouseClick(clear, Qt::LeftButton);
        }
        pump(10);
        if (c.answer) {
            ASSERT_EQ(answer.asked.size(), 1u);
            EXPECT_EQ(answer.asked[0], "Clear actual spectrum?");
        } else {
            EXPECT_TRUE(answer.asked.empty());
        }
        EXPECT_EQ(shell::holdsCounts(5), c.counts && !c.erased);
    }
}

TEST_F(SetupDialogTest, GainTablesOfTheModelChooseTheCoarseGain)
{
    {
        std::ofstream(configDir() + "ISA1.gtb", std::ios::binary)
            << "10\r\n20\r\n50\r\n100\r\nx1\r\n";
        std::ofstream(configDir() + "ISA2.gtb", std::ios::binary)
            << "200\r\n500\r\n1000\r\nx10\r\n";
    }
    QumaWin &w = startOnPort(1);
    SetCoarseGain(1, 0, 50);
    TSetup &s = openSetup(w);
    child<QTabWidget>(s, "PageControl")->setCurrentWidget(s.page(instrument::PageGain));
    auto *selector = child<QSlider>(s, "GainSelector");
    auto *factor = child<QPushButton>(s, "GainFactorButton");
    EXPECT_EQ(s.gainTableIndex(), 1);
    EXPECT_EQ(selector->value(), 2);
    EXPECT_EQ(selector->maximum(), 3);
    EXPECT_EQ(factor->text().toStdString(), "x1");
    EXPECT_TRUE(factor->isEnabled());
    // The factor button takes the next table and the value nearest to the
    // gain; after the last table comes the first again.
    QTest::mouseClick(factor, Qt::LeftButton);
    EXPECT_EQ(s.gainTableIndex(), 2);
    EXPECT_EQ(selector->value(), 0);
    EXPECT_EQ(GetCoarseGain(1, 0), 200);
    EXPECT_TRUE(logged("HARDWARESETUP", "Port 1 Coarsegain 200"));
    QTest::mouseClick(factor, Qt::LeftButton);
    EXPECT_EQ(s.gainTableIndex(), 1);
    EXPECT_EQ(selector->value(), 3);
    EXPECT_EQ(GetCoarseGain(1, 0), 100);
    // The selector moved by keyboard writes the position's value.
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key_Left);
    EXPECT_EQ(GetCoarseGain(1, 0), 50);
    EXPECT_EQ(child<QLabel>(s, "GainValueLabel")->text().toStdString(), "50");
    EXPECT_TRUE(logged("HARDWARESETUP", "Port 1 Coarsegain 50"));
    s.grab().save(QString::fromStdString(quma::test::instance().moduleDir + "/setup_gain.png"));
    shot(s, "setup_gain");
}

// The default installation ships the gain tables its instruments name: the
// dialog opens on each of them without an error box, the coarse gain shows
// a value, and every page's tab shows its whole caption.
TEST_F(SetupDialogTest, DefaultInstallationOpensWithoutErrorAndWholeTabCaptions)
{
    QumaWin &w = startOnPort(1);
    struct Case {
        int port;
        const char *model;
    } cases[] = {{1, "ISA"}, {2, "VOSPA"}, {3, "Velkrin"}, {5, "Zemx"}, {7, "Zemx-pro"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_TRUE(toPort(w, c.port));
        TSetup &s = openSetup(w);
        EXPECT_EQ(s.modelName(), c.model);
        EXPECT_TRUE(boxes->texts.empty()) << boxes->texts.front();
        auto *tabs = child<QTabWidget>(s, "PageControl");
        QTabBar *bar = tabs->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            const QString text = tabs->tabText(i);
            EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(text))
                << text.toStdString();
            tabs->setCurrentIndex(i);
            pump(5);
            shot(s, ("setup_port" + std::to_string(c.port) + "_" +
                     tabs->widget(i)->objectName().toStdString())
                        .c_str());
        }
        EXPECT_FALSE(bar->usesScrollButtons() && bar->sizeHint().width() > bar->width());
        tabs->setCurrentWidget(s.page(instrument::PageGain));
        pump(5);
        EXPECT_FALSE(child<QLabel>(s, "GainValueLabel")->text().isEmpty());
        s.close();
        delete &s;
        boxes->texts.clear();
    }
}

// The setup open while the language changes takes the new texts; in both
// languages every page caption is a whole word that its tab shows whole.
TEST_F(SetupDialogTest, OpenSetupTakesTheNewLanguageWithWholePageCaptions)
{
    QumaWin &w = startOnPort(5);
    TSetup &s = openSetup(w);
    const auto choose = [&](const char *language) {
        w.chooseValue = [language](const QString &, const QStringList &labels,
                                   int) -> std::optional<int> {
            return static_cast<int>(labels.indexOf(QString::fromUtf8(language)));
        };
        w.selectLanguageMenuClick();
        pump(20);
    };
    struct Case {
        const char *language;
        const char *exit, *clear, *title, *hvPage, *uldPage;
    } cases[] = {
        {"english", "&Exit", "&Clear Spectrum", "Hardware Setup Port: 5(Zemx)", "High Voltage",
         "ULD/LLD"},
        {"deutsch", "&Beenden", "Spektrum &l\u00f6schen", "Hardware-Einstellungen Port: 5(Zemx)",
         "Hochspannung", "ULD/LLD"},
    };
    auto *tabs = child<QTabWidget>(s, "PageControl");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        choose(c.language);
        ASSERT_EQ(instrument::setupForm(), &s);
        EXPECT_EQ(child<QPushButton>(s, "ExitButton")->text(), QString::fromUtf8(c.exit));
        EXPECT_EQ(child<QPushButton>(s, "ClearButton")->text(), QString::fromUtf8(c.clear));
        EXPECT_EQ(s.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(tabs->tabText(instrument::PageHV), QString::fromUtf8(c.hvPage));
        EXPECT_EQ(tabs->tabText(instrument::PageULD), QString::fromUtf8(c.uldPage));
        QTabBar *bar = tabs->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            const QString text = tabs->tabText(i);
            EXPECT_FALSE(text.endsWith("...")) << text.toStdString();
            EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(text))
                << text.toStdString();
        }
        tabs->setCurrentWidget(s.page(instrument::PageHV));
        pump(5);
        shot(s, (std::string("setup_hv_") + c.language).c_str());
    }
    choose("english");
}

TEST_F(SetupDialogTest, MissingGainTableIsToldOncePerInitialisation)
{
    // Without the installation's tables of the model.
    for (int n = 1; n <= 4; ++n)
        fs::remove(configDir() + "ISA" + std::to_string(n) + ".gtb");
    QumaWin &w = startOnPort(1);
    TSetup &s = openSetup(w);
    EXPECT_EQ(boxes->texts, std::vector<std::string>{" File not found: Gaintable ISA1.GTB"});
    auto *tabs = child<QTabWidget>(s, "PageControl");
    tabs->setCurrentWidget(s.page(instrument::PageGain));
    tabs->setCurrentWidget(s.page(instrument::PageHV));
    pump(20);
    EXPECT_EQ(boxes->texts.size(), 1u) << "page changes lay out again without a new message";
    s.InitializeSetup();
    pump(20);
    EXPECT_EQ(boxes->texts.size(), 2u);
}

TEST_F(SetupDialogTest, RegisterSetChooserListsThePortsFilesAndLoadsNothingWithoutAChoice)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    const std::string dir = w.state().setupDirectory;
    std::filesystem::create_directories(dir);
    for (const char *name : {"alpha.p01", "beta.p02", "gamma.txt"})
        std::ofstream(dir + name) << "NL=1\n";
    instrument::TZEMXSetupForm load(true, dir, 1, &w);
    auto *list = load.findChild<QListWidget *>("SetupFileListBox");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text().toStdString(), "alpha");
    load.findChild<QCheckBox *>("EnableAllPortsCheckBox")->click();
    EXPECT_EQ(list->count(), 2) << "every port's files";
    load.accept();
    EXPECT_EQ(load.chosenFile(), "") << "OK without a double click chooses nothing";

    instrument::TZEMXSetupForm again(true, dir, 1, &w);
    auto *l2 = again.findChild<QListWidget *>("SetupFileListBox");
    again.findChild<QCheckBox *>("EnableAllPortsCheckBox")->click();
    QListWidgetItem *beta = l2->findItems("beta", Qt::MatchExactly).value(0);
    ASSERT_NE(beta, nullptr);
    l2->setCurrentItem(beta);
    emit l2->itemDoubleClicked(beta);
    EXPECT_EQ(again.findChild<QLineEdit *>("SelectedSetupLabel")->text().toStdString(), "beta");
    again.accept();
    EXPECT_EQ(again.chosenFile(), dir + "beta.p02") << "a file of another port";

    instrument::TZEMXSetupForm save(false, dir, 3, &w);
    QTest::keyClicks(save.findChild<QLineEdit *>("SelectedSetupLabel"), "mine");
    save.accept();
    EXPECT_EQ(save.chosenFile(), dir + "mine.p03");
}

TEST_F(SetupDialogTest, PelkaroCardLoadsItsRegisterSetThroughThePelkaroLibrary)
{
    if (CoreState::taken())
        GTEST_SKIP() << "the core read QUMAINIT.TXT in an earlier test of this process";
    // A Pelkaro instrument on port 4 (COM4 at 9600 baud).
    {
        std::ifstream in(configDir() + "QUMAINIT.TXT", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find("P=4,F,4,96");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 10, "P=4,R,4,96");
        std::ofstream(configDir() + "QUMAINIT.TXT", std::ios::binary) << text;
    }
    QumaWin &w = startOnPort(4);
    ASSERT_EQ(GetCardType(4, 0), 'R');
    platform::Module *box = w.pelkaroBoxLibrary();
    ASSERT_NE(box, nullptr);
    const auto saveLoad = QUMA_ENTRY(*box, winQUMA_SaveLoadFile);
    ASSERT_NE(saveLoad, nullptr);
    const auto nl = [] {
        int64_t r = 0;
        Pelkaro_SetExtendedParameter(4, 4, 20, 14, 0, 0, &r);
        return r;
    };
    const auto setNl = [](int64_t v) {
        int64_t r = 0;
        Pelkaro_SetExtendedParameter(4, 4, 19, 14, v, 0, &r);
    };
    setNl(123);
    ASSERT_EQ(nl(), 123);
    // The operator saves the set through the library, the value changes, and
    // Load from file of the dialog brings the saved set back into the card.
    const std::string dir = w.state().setupDirectory;
    std::filesystem::create_directories(dir);
    saveLoad((dir + "mine.p04").c_str(), 4, 1);
    setNl(7);
    ASSERT_EQ(nl(), 7);
    TSetup &s = openSetup(w);
    EXPECT_EQ(s.windowTitle().toStdString(), "Hardware Setup Port: 4(Pelkaro)");
    EXPECT_EQ(shownPages(s), (std::vector<std::string>{"HVTabSheet", "ULDTabSheet", "COMTabSheet",
                                                       "ZEMX2TabSheet", "GainTabSheet"}));
    child<QTabWidget>(s, "PageControl")->setCurrentWidget(s.page(instrument::PageCOM));
    auto *loadButton = child<ui::ColorSpeedButton>(s, "RegisterButton5");
    ASSERT_TRUE(loadButton->isEnabled());
    // First OK without a choice: nothing is loaded.
    bool pick = false;
    QTimer chooserHand;
    chooserHand.setInterval(10);
    QObject::connect(&chooserHand, &QTimer::timeout, [&] {
        auto *chooser =
            qobject_cast<instrument::TZEMXSetupForm *>(QApplication::activeModalWidget());
        if (!chooser || !chooser->isActiveWindow()) // the operator's keys reach it then
            return;
        auto *list = chooser->findChild<QListWidget *>("SetupFileListBox");
        if (pick && list->count() == 1) {
            list->setCurrentRow(0);
            emit list->itemDoubleClicked(list->item(0));
        }
        QTest::keyClick(chooser, Qt::Key_Return);
    });
    chooserHand.start();
    loadButton->click();
    EXPECT_EQ(nl(), 7);
    pick = true;
    loadButton->click();
    EXPECT_EQ(nl(), 123);
    EXPECT_EQ(loadButton->bgColor(), QColor(0, 128, 0)) << "green again at rest";
    // A file with a value that is no number, or that cannot be read, changes nothing.
    std::ofstream(dir + "odd.p04") << "NL=12x\nXX=5\n";
    saveLoad((dir + "odd.p04").c_str(), 4, 0);
    saveLoad((dir + "missing.p04").c_str(), 4, 0);
    EXPECT_EQ(nl(), 123);
    // A set is saved only over a regular file its user may write: onto a
    // name that stands for something else nothing is written or replaced (a
    // FIFO is not waited on); through a link the file it leads to is written
    // and the link stays.
    namespace qt = quma::test;
    for (const qt::SaveCase c : qt::kSaveCases) {
        SCOPED_TRACE(qt::saveCaseName(c));
        std::filesystem::create_directories(dir + "cases");
        {
            const qt::SaveCaseNode node(c, dir + "cases/set.p04", qt::ReadOnly::ForRoot);
            if (!node.made() && c == qt::SaveCase::ReadOnlyFile)
                continue; // (no immutable file on this file system)
            ASSERT_TRUE(node.made());
            saveLoad(node.path().c_str(), 4, 1);
            EXPECT_EQ(node.changes(), "");
        }
        std::filesystem::remove_all(dir + "cases");
    }
    std::filesystem::create_symlink(dir + "mine.p04", dir + "linked.p04");
    setNl(55);
    saveLoad((dir + "linked.p04").c_str(), 4, 1);
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "linked.p04"));
    EXPECT_NE(qt::bytesOf(dir + "mine.p04").find("NL=55\r\n"), std::string::npos);
}

TEST_F(SetupDialogTest, AutoPeakWindowOfAnUncalibratedVelkrinSpectrum)
{
    QumaWin &w = startOnPort(3);
    ASSERT_EQ(GetCardType(3, 0), 'N');
    ASSERT_GE(GetSpectrumLength(3, 0), 2048);
    TSetup &s = openSetup(w);
    const int spec = static_cast<int>(GetSpectrumNumber(3, 0));
    SetEnergyCalibration(spec, 0, 0, 0, 0);
    // A peak at channel 1000 (sigma 20 channels) on a flat ground.
    std::vector<double> counts(static_cast<size_t>(GetSpectrumLength(3, 0)), 2.0);
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] += 1000 * std::exp(-0.5 * std::pow((static_cast<double>(i) - 1000) / 20, 2));
    CopyArrayToSpectrum(spec, counts.data(), static_cast<int32_t>(counts.size()) - 1);
    SetCursorPosition(GetActualWindow(), 1000);
    auto *tabs = child<QTabWidget>(s, "PageControl");
    tabs->setCurrentWidget(s.page(instrument::PageStabilisation));
    auto *left = child<QLineEdit>(s, "LeftEdit");
    s.FindStabilisationPeak();
    // A Velkrin card integrates 17 % either side of the cursor: 830..1170.
    double r[14] = {};
    GetIntegResult(spec, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9],
                   &r[10], &r[11], &r[12], &r[13]);
    double q[14] = {};
    IntegrateSpectrum(3, spec, 830, 1170, 0, -1);
    GetIntegResult(spec, &q[0], &q[1], &q[2], &q[3], &q[4], &q[5], &q[6], &q[7], &q[8], &q[9],
                   &q[10], &q[11], &q[12], &q[13]);
    EXPECT_GT(r[2], 1000);
    EXPECT_EQ(r[2], q[2]) << "the net area of the same window";
    EXPECT_EQ(r[3], q[3]) << "the gross area of the same window";
    // The window proposed is 1.5 FWHM either side of the centroid.
    EXPECT_EQ(child<QLineEdit>(s, "CentroidEdit")->text().toLongLong(), base::roundHalfEven(r[0]));
    EXPECT_EQ(left->text().toLongLong(), base::roundHalfEven(r[0] - 1.5 * r[5]));
    EXPECT_EQ(child<QLineEdit>(s, "RightEdit")->text().toLongLong(),
              base::roundHalfEven(r[0] + 1.5 * r[5]));
    // Too few counts in the window: nothing is proposed.
    SetCursorPosition(GetActualWindow(), 300);
    left->setText("17");
    s.FindStabilisationPeak();
    EXPECT_EQ(left->text().toStdString(), "17");
}

// The Zemx-pro ramps its module itself and takes no voltage while its
// detector limit is 0 V or its preamplifier is off: HV Set (Enter) says why
// and the voltage stays where it was (it used to leave the Set lamp lit and
// nothing else).
TEST_F(SetupDialogTest, ZemxProHighVoltageRefusedWithTheReasonWhereTheCardTakesNone)
{
    QumaWin &w = startOnPort(7);
    ASSERT_EQ(GetCardType(7, 0), 'P');
    const int64_t before = GetHV(7, 0);
    struct Case {
        const char *name;
        int limit;
        bool preampOff;
        const char *told;
    } cases[] = {
        {"detector limit 0 V", 0, false,
         "Port 7: the detector limit is 0\u00a0V, so the card takes no high voltage. Set the "
         "detector limit first; the high voltage was not changed."},
        {"preamplifier off", 1000, true,
         "Port 7: the preamplifier power is off, so the card takes no high voltage. Switch the "
         "preamplifier on first; the high voltage was not changed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetHVLimit(7, 0, c.limit);
        if (c.preampOff)
            PreampPower(7, 0, 0);
        ASSERT_TRUE(pumpUntil([&] { return (GetPreampPower(7, 0) == 1) != c.preampOff; }, 10000))
            << "the preamplifier power";
        TSetup &s = openSetup(w);
        boxes->texts.clear();
        boxes->picture = std::string("setup_zemxpro_refused_") + (c.preampOff ? "preamp" : "limit");
        typeAndEnter(child<QSpinBox>(s, "HVVal"), "900");
        pump(50);
        EXPECT_EQ(boxes->texts, std::vector<std::string>{c.told});
        // The voltage stays (with the preamplifier off the card holds 0 V).
        EXPECT_EQ(GetHV(7, 0), c.preampOff ? 0 : before);
        s.close();
        delete &s;
        PreampPower(7, 0, 1);
        ASSERT_TRUE(pumpUntil([&] { return GetPreampPower(7, 0) == 1; }, 10000))
            << "the preamplifier power back on";
    }
}

TEST_F(SetupDialogTest, DigitalCardSetsItsHighVoltageDirectlyAndWritesGainAndStabiliser)
{
    QumaWin &w = startOnPort(7);
    ASSERT_EQ(GetCardType(7, 0), 'P');
    SetHVLimit(7, 0, 1000);
    SetGrosSchedule(7, 0, 0);

    TSetup &s = openSetup(w);
    EXPECT_EQ(s.windowTitle().toStdString(), "Hardware Setup Port: 7(Zemx-pro)");
    // No ramp of the dialog: the HV is written at once, the card's own ramp
    // brings its module there, and the change is logged.
    EXPECT_EQ(s.detectorLimit(), 1000);
    typeAndEnter(child<QSpinBox>(s, "HVVal"), "900");
    EXPECT_FALSE(s.rampRunning());
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>(s, "ClearButton"));
    EXPECT_TRUE(logged("HARDWARESETUP", "Port 7 HV 900 V"));
    waitForZemxProRamp(7, 900);

    // Fine gain reaches the card in units of 1/32768, at most 65535.
    auto *tabs = child<QTabWidget>(s, "PageControl");
    tabs->setCurrentWidget(s.page(instrument::PageGain));
    auto *fine = child<QDoubleSpinBox>(s, "FineGainEdit");
    struct Case {
        const char *typed;
        int64_t units;
    };
    for (const Case c : {Case{.typed = "1.5", .units = 49152}, Case{.typed = "2", .units = 65535},
                         Case{.typed = "0.25", .units = 8192}}) {
        typeAndEnter(fine, c.typed);
        EXPECT_EQ(GetFineGain(7, 0), c.units) << c.typed;
    }

    // Ticking stabilisation with gros 0 proposes 300 without writing it;
    // unticking it by hand writes the cleared fields.
    tabs->setCurrentWidget(s.page(instrument::PageStabilisation));
    auto *check = child<QCheckBox>(s, "StabilisationCheck");
    auto *gros = child<QLineEdit>(s, "GrosEdit");
    ASSERT_FALSE(check->isChecked());
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(gros->text().toStdString(), "300");
    EXPECT_EQ(GetGrosSchedule(7, 0), 0);
    EXPECT_FALSE(child<QLineEdit>(s, "LeftEdit")->isEnabled())
        << "margins of a Zemx card are its own";
    SetLeftMargin(7, 0, 40);
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(GetLeftMargin(7, 0), 0);
    EXPECT_EQ(GetGrosSchedule(7, 0), 0);
    // Set writes the fields in order; one without a whole number ends the
    // write there, and nothing is logged as set.
    SetCentroid(7, 0, 500);
    QTest::keyClick(check, Qt::Key_Space);
    ASSERT_TRUE(check->isChecked());
    auto *centroid = child<QLineEdit>(s, "CentroidEdit");
    typeAndEnter(centroid, "61x");
    child<QPushButton>(s, "SetStabButton")->click();
    EXPECT_EQ(GetCentroid(7, 0), 500);
    for (const std::string &e : events("Stabilization"))
        EXPECT_EQ(e.find("StabParams"), std::string::npos) << e;
    typeAndEnter(centroid, "610");
    child<QPushButton>(s, "SetStabButton")->click();
    EXPECT_EQ(GetCentroid(7, 0), 610);
    EXPECT_EQ(GetGrosSchedule(7, 0), 300);
    EXPECT_TRUE(logged("Stabilization", "Port 7 StabParams L 0 R 0 C 610 G 300"));
    s.grab().save(QString::fromStdString(quma::test::instance().moduleDir + "/setup_stab.png"));
    shot(s, "setup_stab");
}

TEST_F(SetupDialogTest, SimulatedDetectorsAnswerHighVoltageGainAndDiscriminators)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    constexpr int kIsa = 1, kZemx = 5;
    ASSERT_EQ(GetCardType(kIsa, 0), 'I');
    ASSERT_TRUE(CheckPortAvailable(kZemx));
    const int isaHv = static_cast<int>(GetHV(kIsa, 0));
    const int isaGain = static_cast<int>(GetCoarseGain(kIsa, 0));
    const int zemxGain = static_cast<int>(GetCoarseGain(kZemx, 0));
    const int zemxUld = static_cast<int>(GetZEMXULD(kZemx, 0));
    const int zemxFine = static_cast<int>(GetFineGain(kZemx, 0));
    ASSERT_GT(isaHv, 0) << "the detector starts at its working voltage";
    ASSERT_EQ(zemxGain, 30);
    // The fine gain goes to the card as 16 bits: half as much again, or
    // three quarters when that does not fit.
    ASSERT_GT(zemxFine, 0);
    const int zemxFineSet = zemxFine * 3 / 2 <= 65535 ? zemxFine * 3 / 2 : zemxFine * 3 / 4;
    expectResponses({
        {.name = "ISA card, HV 0 V",
         .port = kIsa,
         .set = [] { SetHV(kIsa, 0, 0); },
         .reset = [&] { SetHV(kIsa, 0, isaHv); },
         .expect = Expect::NoCounts},
        // The photomultiplier's gain follows the seventh power of the voltage.
        // 700 V is a whole step of the card's DAC (17.5 V).
        {.name = "ISA card, HV 700 V",
         .port = kIsa,
         .set = [] { SetHV(kIsa, 0, 700); },
         .reset = [&] { SetHV(kIsa, 0, isaHv); },
         .expect = Expect::Scaled,
         .ratio = std::pow(700.0 / isaHv, 7)},
        {.name = "ISA card, coarse gain doubled",
         .port = kIsa,
         .set = [&] { SetCoarseGain(kIsa, 0, 2 * isaGain); },
         .reset = [&] { SetCoarseGain(kIsa, 0, isaGain); },
         .expect = Expect::Scaled,
         .ratio = 2},
        {.name = "Zemx card, coarse gain 54 for 30",
         .port = kZemx,
         .set = [] { SetCoarseGain(kZemx, 0, 54); },
         .reset = [&] { SetCoarseGain(kZemx, 0, zemxGain); },
         .expect = Expect::Scaled,
         .ratio = 54.0 / 30.0},
        {.name = "Zemx card, fine gain",
         .port = kZemx,
         .set = [&] { SetFineGain(kZemx, 0, zemxFineSet); },
         .reset = [&] { setWholeFineGain(kZemx, zemxFine); },
         .expect = Expect::Scaled,
         .ratio = static_cast<double>(zemxFineSet) / zemxFine},
        {.name = "Zemx card, LLD 1500",
         .port = kZemx,
         .set = [] { SetZEMXLLD(kZemx, 0, 1500); },
         .reset = [] { SetZEMXLLD(kZemx, 0, 20); },
         .expect = Expect::Window,
         .lowest = 1500,
         .highest = 1 << 20},
        {.name = "Zemx card, ULD 1800",
         .port = kZemx,
         .set = [] { SetZEMXULD(kZemx, 0, 1800); },
         .reset = [&] { SetZEMXULD(kZemx, 0, zemxUld); },
         .expect = Expect::Window,
         .lowest = 0,
         .highest = 1800},
    });
}

// The second kind of port-I/O card: its own HV scale (5 V a step) and gain
// values 0..31. It has no discriminators of its own (the setup keeps them
// off); the card at 0x300 has no analogue settings at all.
TEST_F(SetupDialogTest, SimulatedVospaCardAnswersHighVoltageAndGain)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    constexpr int kVospa = 2;
    ASSERT_EQ(GetCardType(kVospa, 0), 'T');
    const int vospaHv = static_cast<int>(GetHV(kVospa, 0));
    const int vospaGain = static_cast<int>(GetCoarseGain(kVospa, 0));
    ASSERT_EQ(vospaHv, 800) << "the detector starts at its working voltage";
    ASSERT_EQ(vospaGain, 0);
    expectResponses({
        {.name = "VOSPA card, HV 0 V",
         .port = kVospa,
         .set = [] { SetHV(kVospa, 0, 0); },
         .reset = [&] { SetHV(kVospa, 0, vospaHv); },
         .expect = Expect::NoCounts},
        {.name = "VOSPA card, HV 700 V",
         .port = kVospa,
         .set = [] { SetHV(kVospa, 0, 700); },
         .reset = [&] { SetHV(kVospa, 0, vospaHv); },
         .expect = Expect::Scaled,
         .ratio = std::pow(700.0 / 800.0, 7)},
        // Each 16 steps of the gain add the start's pulse heights once more.
        {.name = "VOSPA card, coarse gain 16 for 0",
         .port = kVospa,
         .set = [] { SetCoarseGain(kVospa, 0, 16); },
         .reset = [&] { SetCoarseGain(kVospa, 0, vospaGain); },
         .expect = Expect::Scaled,
         .ratio = 2},
    });
}

// The serial instrument of port 3 sets its detector's high voltage, its gain
// and its discriminators through its DAC words: it starts at the working
// voltage, gain 10 and the discriminators open (0..255 of the converter's
// range), and its pulse heights follow the voltage as the cards' do.
TEST_F(SetupDialogTest, SimulatedSerialInstrumentAnswersHighVoltageGainAndDiscriminators)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    constexpr int kVelkrin = 3;
    ASSERT_EQ(GetCardType(kVelkrin, 0), 'N');
    ASSERT_EQ(GetSpectrumLength(0, kVelkrin), 2048);
    const int hv = static_cast<int>(GetHV(kVelkrin, 0));
    ASSERT_EQ(hv, 800) << "the detector starts at its working voltage";
    ASSERT_EQ(GetCoarseGain(kVelkrin, 0), 10);
    ASSERT_EQ(GetLLD(kVelkrin, 0), 0);
    ASSERT_EQ(GetULD(kVelkrin, 0), 255);
    expectResponses({
        // The gain table 10, 15, 20, 25.
        {.name = "Velkrin, coarse gain 20 for 10",
         .port = kVelkrin,
         .set = [] { SetCoarseGain(kVelkrin, 0, 20); },
         .reset = [] { SetCoarseGain(kVelkrin, 0, 10); },
         .expect = Expect::Scaled,
         .ratio = 2},
        {.name = "Velkrin, coarse gain 15 for 10",
         .port = kVelkrin,
         .set = [] { SetCoarseGain(kVelkrin, 0, 15); },
         .reset = [] { SetCoarseGain(kVelkrin, 0, 10); },
         .expect = Expect::Scaled,
         .ratio = 1.5},
        // Each step of a level is 2048 / 256 channels.
        {.name = "Velkrin, LLD 128",
         .port = kVelkrin,
         .set = [] { SetLLD(kVelkrin, 0, 128); },
         .reset = [] { SetLLD(kVelkrin, 0, 0); },
         .expect = Expect::Window,
         .lowest = 1024,
         .highest = 2047},
        {.name = "Velkrin, ULD 127",
         .port = kVelkrin,
         .set = [] { SetULD(kVelkrin, 0, 127); },
         .reset = [] { SetULD(kVelkrin, 0, 255); },
         .expect = Expect::Window,
         .lowest = 0,
         .highest = 1023},
        {.name = "Velkrin, HV 0 V",
         .port = kVelkrin,
         .set = [] { SetHV(kVelkrin, 0, 0); },
         .reset = [&] { SetHV(kVelkrin, 0, hv); },
         .expect = Expect::NoCounts},
        {.name = "Velkrin, HV 700 V",
         .port = kVelkrin,
         .set = [] { SetHV(kVelkrin, 0, 700); },
         .reset = [&] { SetHV(kVelkrin, 0, hv); },
         .expect = Expect::Scaled,
         .ratio = std::pow(700.0 / 800.0, 7)},
    });
}

// The Zemx-pro's high-voltage module feeds the detector of its sub-board: the
// card stays powered with the detector at its working voltage, and its pulse
// heights follow the voltage as the other families' detectors do; its gain
// and discriminators act as on the Zemx card.
TEST_F(SetupDialogTest, SimulatedZemxProAnswersHighVoltageGainAndDiscriminators)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    constexpr int kPro = 7;
    ASSERT_EQ(GetCardType(kPro, 0), 'P');
    const int hv = static_cast<int>(GetHV(kPro, 0));
    ASSERT_EQ(hv, 800) << "the detector starts at its working voltage";
    const int gain = static_cast<int>(GetCoarseGain(kPro, 0));
    const int uld = static_cast<int>(GetZEMXULD(kPro, 0));
    const int half = static_cast<int>(GetSpectrumLength(0, kPro)) / 2;
    ASSERT_EQ(gain, 30);
    // The ramp goes only up to the detector's limit, which the operator sets.
    SetHVLimit(kPro, 0, 1000);
    expectResponses({
        {.name = "Zemx-pro, HV 0 V",
         .port = kPro,
         .set = [] { rampZemxProTo(kPro, 0); },
         .reset = [&] { rampZemxProTo(kPro, hv); },
         .expect = Expect::NoCounts},
        {.name = "Zemx-pro, HV 700 V",
         .port = kPro,
         .set = [] { rampZemxProTo(kPro, 700); },
         .reset = [&] { rampZemxProTo(kPro, hv); },
         .expect = Expect::Scaled,
         .ratio = std::pow(700.0 / 800.0, 7)},
        {.name = "Zemx-pro, coarse gain 54 for 30",
         .port = kPro,
         .set = [] { SetCoarseGain(kPro, 0, 54); },
         .reset = [&] { SetCoarseGain(kPro, 0, gain); },
         .expect = Expect::Scaled,
         .ratio = 54.0 / 30.0},
        {.name = "Zemx-pro, ULD at half the spectrum",
         .port = kPro,
         .set = [&] { SetZEMXULD(kPro, 0, half); },
         .reset = [&] { SetZEMXULD(kPro, 0, uld); },
         .expect = Expect::Window,
         .lowest = 0,
         .highest = half},
    });
}

// The USB spectrometer sets its detector's voltage, its fine gain and its
// discriminators in its register block; it has no coarse gain (it reports a
// fixed 10) and its preamplifier is always on.
TEST_F(SetupDialogTest, SimulatedUsbSpectrometerAnswersHighVoltageGainAndDiscriminators)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    constexpr int kUsb = 8;
    ASSERT_EQ(GetCardType(kUsb, 0), 'L');
    ASSERT_EQ(GetSpectrumLength(0, kUsb), 1024);
    const int hv = static_cast<int>(GetHV(kUsb, 0));
    const int gain = static_cast<int>(GetFineGain(kUsb, 0));
    const int lld = static_cast<int>(GetZEMXLLD(kUsb, 0));
    const int uld = static_cast<int>(GetZEMXULD(kUsb, 0));
    ASSERT_EQ(hv, 800) << "the detector starts at its working voltage";
    ASSERT_EQ(lld, 10);
    ASSERT_EQ(uld, 1023);
    // The fine-gain register f scales the pulse heights as 1.3 / (f / 4096 +
    // 0.8); the start register 2047 answers about 32768 and a gain value of
    // 21845 writes 4095, the lowest gain. The spectrum of 0..410 keV holds
    // continua only, whose shape shows a lower gain (the Compton edge of
    // Cs-137 comes in) but hardly a higher one, and that only with more
    // counts.
    constexpr double kStart = 2047.0 / 4096 + 0.8;
    expectResponses({
        {.name = "USB, HV 0 V",
         .port = kUsb,
         .set = [] { SetHV(kUsb, 0, 0); },
         .reset = [&] { SetHV(kUsb, 0, hv); },
         .expect = Expect::NoCounts},
        {.name = "USB, HV 700 V",
         .port = kUsb,
         .set = [] { SetHV(kUsb, 0, 700); },
         .reset = [&] { SetHV(kUsb, 0, hv); },
         .expect = Expect::Scaled,
         .ratio = std::pow(700.0 / 800.0, 7)},
        {.name = "USB, fine gain 21845",
         .port = kUsb,
         .set = [] { SetFineGain(kUsb, 0, 21845); },
         .reset = [&] { SetFineGain(kUsb, 0, gain); },
         .expect = Expect::Scaled,
         .ratio = kStart / (4095.0 / 4096 + 0.8),
         .counts = 16000},
        {.name = "USB, LLD 512",
         .port = kUsb,
         .set = [] { SetZEMXLLD(kUsb, 0, 512); },
         .reset = [&] { SetZEMXLLD(kUsb, 0, lld); },
         .expect = Expect::Window,
         .lowest = 512,
         .highest = 1023},
        {.name = "USB, ULD 300",
         .port = kUsb,
         .set = [] { SetZEMXULD(kUsb, 0, 300); },
         .reset = [&] { SetZEMXULD(kUsb, 0, uld); },
         .expect = Expect::Window,
         .lowest = 0,
         .highest = 300},
    });
}

} // namespace setuptest
