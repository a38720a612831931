#pragma once
// The hardware setup dialog's tests: the main window on the real core with
// the simulated instruments of the default installation, the dialog as its
// SETUP command opens it, and acquisitions whose spectra show what a setting
// did to the simulated detector.
#include "shellfixture.h"

#include "app/instrument/setup.h"
#include "app/shell/menudef.h"
#include "boxanswerer.h"
#include "include/Qumaint32.h"
#include "testsupport/spectrumresponse.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace setuptest {

using namespace shelltest;
using instrument::TSetup;
using quma::test::ResponseShape;
using shell::QumaWin;

// Types text into an edit (replacing it) and presses Enter.
inline void typeInto(QWidget &edit, const QString &text)
{
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&edit, text);
    QTest::keyClick(&edit, Qt::Key_Return);
    pump(10);
}

// A control of the dialog by its name; a missing one ends the test.
template <typename T>
T &control(TSetup &s, const char *name)
{
    T *c = s.findChild<T *>(name);
    if (!c)
        throw std::runtime_error(std::string("the setup has no control ") + name);
    return *c;
}

inline void showPage(TSetup &s, instrument::SetupPage page)
{
    control<QTabWidget>(s, "PageControl").setCurrentWidget(s.page(page));
    pump(10);
}

// Types the high voltage and sets it with Enter, then waits until the
// dialog's ramp, or the card's own (`cardRamps`), has brought the detector
// there. While a card ramps it answers only the voltage read-backs (its
// detector limit reads 0) and drops every other command.
inline void setHighVoltageByKeys(TSetup &s, int port, int volts, bool cardRamps)
{
    showPage(s, instrument::PageHV);
    typeInto(control<QSpinBox>(s, "HVVal"), QString::number(volts));
    EXPECT_TRUE(pumpUntil(
        [&] {
            return !s.rampRunning() && std::abs(GetHV(port, 0) - volts) <= 2 &&
                   (!cardRamps || GetHVLimit(port, 0) > 0);
        },
        30000))
        << "the high voltage of port " << port << " did not reach " << volts
        << " V within 30 s; it stands at " << GetHV(port, 0) << " V";
}

// Moves the coarse-gain selector by the arrow keys; the value it shows then.
inline int stepCoarseGain(TSetup &s, Qt::Key key, int times = 1)
{
    showPage(s, instrument::PageGain);
    auto &selector = control<QSlider>(s, "GainSelector");
    selector.setFocus();
    for (int i = 0; i < times; ++i)
        QTest::keyClick(&selector, key);
    pump(10);
    return control<QLabel>(s, "GainValueLabel").text().toInt();
}

class SetupDialogTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        boxes = std::make_unique<BoxTexts>();
    }
    void TearDown() override
    {
        if (TSetup *s = instrument::setupForm()) {
            s->close();
            delete s;
        }
        ShellTest::TearDown();
    }

    // The main window with port `port` as the actual port.
    QumaWin &startOnPort(int port)
    {
        QumaWin &w = start();
        w.show();
        pump(50);
        for (int i = 0; i < 64 && w.state().actualPort != port; ++i)
            w.portArrowClick(1);
        EXPECT_EQ(GetActualPort(), port);
        return w;
    }

    // Steps the port box's arrow until the port is the actual one.
    static bool toPort(QumaWin &w, int port)
    {
        for (int i = 0; i < 64 && w.state().actualPort != port; ++i)
            w.portArrowClick(1);
        return GetActualPort() == port;
    }

    // The dialog as the SETUP command opens it, its waits counted instead of
    // waited.
    TSetup &openSetup(QumaWin &w)
    {
        QAction *entry = nullptr;
        for (QObject *e : w.menuDefinitions()->entriesOf("SETUP"))
            if (auto *a = qobject_cast<QAction *>(e))
                entry = a;
        EXPECT_NE(entry, nullptr);
        if (entry)
            entry->trigger();
        pump(20);
        TSetup *s = instrument::setupForm();
        EXPECT_NE(s, nullptr);
        s->waitSeconds = [this](double seconds) { waited += seconds; };
        s->activateWindow();
        pump(10);
        return *s;
    }

    template <typename T>
    static T *child(QWidget &w, const char *name)
    {
        T *c = w.findChild<T *>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // The captions of the pages shown, in their order.
    static std::vector<std::string> shownPages(TSetup &s)
    {
        std::vector<std::string> out;
        auto *tabs = s.findChild<QTabWidget *>("PageControl");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                out.push_back(tabs->widget(i)->objectName().toStdString());
        return out;
    }

    // The events logged under a subject, in order.
    static std::vector<std::string> events(const std::string &subject)
    {
        std::vector<std::string> out;
        const std::string key = " Subject:" + subject + " Event:";
        for (const std::string &l : logLines())
            if (const size_t p = l.find(key); p != std::string::npos)
                out.push_back(l.substr(p + key.size()));
        return out;
    }

    static bool logged(const std::string &subject, const std::string &event)
    {
        const auto e = events(subject);
        return std::find(e.begin(), e.end(), event) != e.end();
    }

    static void typeAndEnter(QWidget *edit, const QString &text) { typeInto(*edit, text); }

    double waited = 0;
    std::unique_ptr<BoxTexts> boxes; // answers and keeps the message boxes
};

// Waits until the Zemx-pro's own ramp has brought its module to `volts` and
// ended: while it runs, the port answers only the voltage read-backs (its
// detector limit, set above 0, reads 0) and drops every other command.
inline void waitForZemxProRamp(int port, int volts)
{
    EXPECT_TRUE(pumpUntil(
        [&] { return std::abs(GetHV(port, 0) - volts) <= 2 && GetHVLimit(port, 0) > 0; }, 30000))
        << "ramp to " << volts << " V stopped at " << GetHV(port, 0) << " V";
}

inline ResponseShape responseShapeOf(int port)
{
    std::vector<long long> counts(static_cast<size_t>(std::max(GetSpectrumLength(0, port), 0)));
    for (size_t c = 0; c < counts.size(); ++c)
        counts[c] = GetChannel(0, port, static_cast<int>(c));
    return ResponseShape(std::move(counts));
}

// Acquires on the port until it holds `counts` counts or `ms` have passed;
// `firstCountsMs`, when given, gets how long the first counts took to show.
inline ResponseShape acquireResponse(int port, long long counts, int ms,
                                     int64_t *firstCountsMs = nullptr)
{
    StartStopAcquisition(port, 0, 0);
    ClearSpectrum(port, 0);
    StartStopAcquisition(port, 0, 1);
    QElapsedTimer timer;
    timer.start();
    pumpUntil(
        [&] {
            const long long total = responseShapeOf(port).total;
            if (total > 0 && firstCountsMs && *firstCountsMs < 0)
                *firstCountsMs = timer.elapsed();
            return total >= counts;
        },
        ms);
    StartStopAcquisition(port, 0, 0);
    pump(20);
    return responseShapeOf(port);
}

// The simulated instruments of the default installation answer their setup as
// a detector and its analyser do: no counts without the high voltage the
// detector needs, pulse heights that follow the voltage and the amplifier's
// gain, nothing counted outside the discriminators. Each case acquires on the
// running main program and compares the spectrum with one taken at the
// settings the instrument started with.
using Expect = quma::test::Response;
struct ResponseCase {
    const char *name;
    int port;
    std::function<void()> set, reset;
    Expect expect;
    double ratio = 1;            // Scaled: pulse heights against the start
    int lowest = 0, highest = 0; // Window: counts only in lowest..highest
    long long counts = 4000;     // counts of the spectrum and of its port's start
};

inline void expectResponses(const std::vector<ResponseCase> &cases)
{
    // About 10 s for 4000 counts at the slowest instrument.
    auto timeFor = [](long long counts) { return static_cast<int>(counts * 10000 / 4000); };
    std::map<int, long long> startCounts;
    for (const ResponseCase &c : cases)
        startCounts[c.port] = std::max(startCounts[c.port], c.counts);
    // A case without counts acquires for three times as long as the port's
    // first counts took to show (the card ports show theirs only when the
    // driver reads the card), at least 1.5 s.
    std::map<int, ResponseShape> starts;
    std::map<int, int64_t> firstCountsMs;
    for (const auto &[port, counts] : startCounts) {
        firstCountsMs[port] = -1;
        starts[port] = acquireResponse(port, counts, timeFor(counts), &firstCountsMs[port]);
        ASSERT_GE(starts[port].total, counts) << "port " << port;
    }
    for (const ResponseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ResponseShape &start = starts[c.port];
        c.set();
        pump(50);
        const int noCountsMs = static_cast<int>(std::max<int64_t>(1500, 3 * firstCountsMs[c.port]));
        const ResponseShape s = acquireResponse(
            c.port, c.counts, c.expect == Expect::NoCounts ? noCountsMs : timeFor(c.counts));
        c.reset();
        quma::test::expectResponse(start, s, {c.expect, c.ratio, c.lowest, c.highest}, c.counts,
                                   500);
    }
}

// Sets the Zemx-pro's high voltage through its ramp and waits until the ramp
// has ended.
inline void rampZemxProTo(int port, int volts)
{
    ASSERT_GT(GetHVLimit(port, 0), volts);
    SetHV(port, 0, volts);
    waitForZemxProRamp(port, volts);
}

} // namespace setuptest
