// The spectrum window over the real core and its driver with simulated
// port-I/O cards: caption, device hint, messages, keys, clipboard, settings,
// overlays and what the picture shows, probed pixel by pixel.
#include "app/display/spectrumform.h"
#include "ui/framepanel.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <thread>

#include "app/display/displayhost.h"
#include "app/display/tests/simulatedcards.h"
#include "app/display/meterpanel.h"
#include "app/display/overlaychooser.h"
#include "app/display/ratealarm.h"
#include "app/display/windowsettings.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "nucdb/nuclidetable.h"
#include "platform/module.h"
#include "platform/registry.h"

namespace {

using display::TSpectrumForm;

char kProgramName[] = "display_test";
const auto *const g_env =
    ::testing::AddGlobalTestEnvironment(new displaytest::SimulatedCards(kProgramName));

// A window as the main window opens it: created, initialised, refreshed.
std::unique_ptr<TSpectrumForm> openWindow(int window, int spectrum, QSize size = QSize(800, 500))
{
    auto form = std::make_unique<TSpectrumForm>(window);
    form->resize(size);
    form->Initialize(window, spectrum);
    form->show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 3; ++i)
        form->Refr();
    return form;
}

void fill(int spec, int32_t value)
{
    const int n = GetSpectrumLength(0, spec);
    int32_t *c = GetSubSpectrumAddress(spec, 0);
    ASSERT_NE(c, nullptr);
    std::fill(c, c + n, value);
}

QRgb pixel(const TSpectrumForm &f, int x, int y) { return f.image().pixel(x, y); }

TEST(DisplaySpectrumWindow, CaptionAndDeviceHintFollowThePort)
{
    ASSERT_TRUE(CheckPortAvailable(3));
    SetSpectrumName(3, "test.spc");
    ChangeAcquisitionMode(3, 0, 1);
    PresetRealTime(3, 0, 100, 0);
    auto form = openWindow(3, 3);
    EXPECT_EQ(form->windowTitle(), "PHA SPC 3:3.0  TEST.SPC  PR:100");
    char serial[256] = {};
    GetSerialNumber(3, 0, serial);
    EXPECT_EQ(form->cardHint(), QString("Zemx-pro :") + serial);
    // A port without a device has no hint.
    auto other = openWindow(12, 12);
    EXPECT_EQ(other->cardHint(), "");
}

// The spectrum's name in the caption takes the capital of every letter of
// code page 1252 that has one, not only of a..z; a letter without a capital
// there stays as it is.
TEST(DisplaySpectrumWindow, CaptionCapitalisesEveryLetterOfTheCodePage)
{
    const struct {
        const char *name; // code page 1252
        const char *shown;
    } cases[] = {
        {.name = "M\xfcller probe \xf8 1.spc", .shown = "M\u00dcLLER PROBE \u00d8 1.SPC"},
        {.name = "\x9c" "il \xe9t\xe9 \xff.spc", .shown = "\u0152IL \u00c9T\u00c9 \u0178.SPC"},
        {.name = "stra\xdf" "e.spc", .shown = "STRA\u00dfE.SPC"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        SetSpectrumName(3, c.name);
        auto form = openWindow(3, 3);
        EXPECT_TRUE(form->windowTitle().contains("  " + QString::fromUtf8(c.shown)))
            << form->windowTitle().toStdString();
    }
    SetSpectrumName(3, "");
}

// A networked port shows its address after the spectrum name; a port of the
// instrument server (its first text, the instrument, is set) shows the
// channel and, when there is one, the group instead of the network index.
TEST(DisplaySpectrumWindow, CaptionOfANetworkedPortShowsTheInstrumentServerTexts)
{
    struct Case {
        const char *instrument, *channel, *group;
        const char *ending;
    };
    const Case cases[] = {
        {"", "", "", "  NET30.SPC 127.0.0.1:7"},
        {"TROVENIK-4", "PHA Spectrum", "Survey", "  NET30.SPC 127.0.0.1:PHA Spectrum(Survey)"},
        {"TROVENIK-4", "MPHA Spectrum", "", "  NET30.SPC 127.0.0.1:MPHA Spectrum"},
    };
    constexpr int kPort = 30;
    SetSpectrumName(kPort, "net30.spc");
    unsigned char address[256] = {}, first[256] = {}, second[256] = {}, third[256] = {};
    base::putShortString(address, "127.0.0.1");
    SetPortTCPInfo(kPort, 7, address);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ending);
        base::putShortString(first, c.instrument);
        base::putShortString(second, c.channel);
        base::putShortString(third, c.group);
        SetPortTCPOrbaltInfo(kPort, first, second, third);
        SetTCPConnected(kPort, true, 3);
        QMdiArea area;
        area.resize(760, 420);
        auto form = openWindow(kPort, kPort, QSize(700, 360));
        QMdiSubWindow *frame = area.addSubWindow(form.get());
        frame->resize(740, 380);
        area.show();
        frame->show();
        form->Refr();
        QCoreApplication::processEvents();
        const QString title = form->windowTitle();
        EXPECT_TRUE(title.endsWith(c.ending)) << title.toStdString();
        if (const char *dir = std::getenv("DISPLAY_PNG_DIR"); dir && c.group[0] != 0)
            area.grab().save(QString(dir) + "/networked_caption.png");
        area.removeSubWindow(form.get());
        form->setParent(nullptr);
        SetTCPConnected(kPort, false, 0);
    }
}

TEST(DisplaySpectrumWindow, MessagesCarryFullChannelNumbers)
{
    SetSpectrumLength(0, 9, 131072);
    ASSERT_EQ(GetSpectrumLength(0, 9), 131072);
    auto form = openWindow(9, 9);
    ASSERT_EQ(form->lastChannel(), 131071);
    EXPECT_TRUE(form->handleMessage(QM_SET_XMIN, 9, 70000));
    EXPECT_EQ(form->firstChannel(), 70000);
    EXPECT_TRUE(form->handleMessage(QM_SET_XMAX, -1, 100000));
    EXPECT_EQ(form->lastChannel(), 100000);
    // Out of range or for another window: nothing changes.
    EXPECT_TRUE(form->handleMessage(QM_SET_XMAX, 9, 131072));
    EXPECT_TRUE(form->handleMessage(QM_SET_XMIN, 9, 100000));
    EXPECT_FALSE(form->handleMessage(QM_SET_XMIN, 5, 10));
    EXPECT_EQ(form->firstChannel(), 70000);
    EXPECT_EQ(form->lastChannel(), 100000);
    // A Y maximum not above the minimum is refused and leaves the automatic range.
    form->Refr();
    const double ymin = form->yMin();
    form->handleMessage(QM_SET_YMAX, 9, static_cast<int64_t>(ymin) - 1);
    EXPECT_TRUE(form->autoMax());
    form->handleMessage(QM_SET_YMAX, 9, 70000);
    EXPECT_FALSE(form->autoMax());
    EXPECT_EQ(form->yMax(), 70000);
}

TEST(DisplaySpectrumWindow, OneChannelPeakShowsAtEveryZoomAndWidth)
{
    SetSpectrumLength(0, 9, 131072);
    ASSERT_EQ(GetSpectrumLength(0, 9), 131072);
    fill(9, 0);
    GetSubSpectrumAddress(9, 0)[70001] = 5000;
    for (QSize size : {QSize(400, 300), QSize(1100, 600), QSize(2100, 700)}) {
        auto form = openWindow(9, 9, size);
        for (auto [first, last] :
             {std::pair{0, 131071}, std::pair{60000, 90000}, std::pair{69990, 70020}}) {
            SCOPED_TRACE(testing::Message() << size.width() << " " << first << ".." << last);
            form->handleMessage(QM_SET_XMIN, 9, first);
            form->handleMessage(QM_SET_XMAX, 9, last);
            form->Refr();
            const QRect plot = form->plotRect();
            const int x = form->channelColumn(70001);
            ASSERT_GT(x, plot.left());
            ASSERT_LT(x, plot.right());
            // The peak's column is filled near the top; the plot's middle row
            // is empty elsewhere.
            const int row = plot.top() + plot.height() / 4;
            bool peak = false;
            for (int dx = 0; dx <= 1; ++dx)
                peak = peak || pixel(*form, x + dx, row) == qRgb(255, 255, 255);
            EXPECT_TRUE(peak);
            EXPECT_NE(pixel(*form, plot.left() + 3, row), qRgb(255, 255, 255));
        }
    }
}

// While only the spectrum's columns and the time text are inside the plot,
// a pass puts the background back under what the last one drew instead of
// clearing the whole inside; the picture is the same as a new window's.
// Columns under the time text change between passes or stay (and must be
// written again where the text's box was cleared); a new Y range redraws
// everything, after which the drawing in place goes on.
TEST(DisplaySpectrumWindow, DrawingInPlaceGivesTheSamePicture)
{
    const int spec = 20;
    SetSpectrumLength(0, spec, 4096);
    fill(spec, 100);
    int32_t *c = GetSubSpectrumAddress(spec, 0);
    ASSERT_NE(c, nullptr);
    c[3000] = 10000; // the maximum and the minimum stay: so does the Y range
    c[4000] = 0;
    SetRealTime(spec, 0, 12.5);
    auto a = openWindow(spec, spec, QSize(800, 500));
    a->handleMessage(QM_SHOW_REALTIME, spec, 1);
    a->Refr();
    struct Step {
        int32_t under, peak, top; // counts under the text, a new peak, the maximum
        bool inPlace;
    } steps[] = {
        {9500, 2000, 10000, true}, {50, 2500, 10000, true},     {9900, 100, 10000, true},
        {9900, 7000, 10000, true}, {19900, 3000, 20000, false}, {19900, 1500, 20000, true},
    };
    int k = 0;
    for (const Step &st : steps) {
        SCOPED_TRACE(k);
        // Every other channel empty: the columns reach from the value down
        // to the bottom, through the time text's rows.
        for (int ch = 10; ch < 60; ++ch)
            c[ch] = ch % 2 ? st.under : 0;
        c[1000 + 37 * k++] = st.peak;
        c[3000] = st.top;
        a->Refr();
        ASSERT_TRUE(a->pictureDrawn());
        EXPECT_EQ(a->lastPassInPlace(), st.inPlace);
    }
    auto b = openWindow(spec + 1, spec, QSize(800, 500));
    b->handleMessage(QM_SHOW_REALTIME, spec + 1, 1);
    b->Refr();
    ASSERT_EQ(a->plotRect(), b->plotRect());
    ASSERT_EQ(a->image().size(), b->image().size());
    int differing = 0;
    for (int y = 0; y < a->image().height(); ++y)
        for (int x = 0; x < a->image().width(); ++x)
            differing += a->image().pixel(x, y) != b->image().pixel(x, y);
    EXPECT_EQ(differing, 0);
}

// An acquiring detector in each Y mode: each pass adds counts in proportion
// to the spectrum's shape (the highest channel about one a pass, now and
// then a burst), so the automatic Y range changes on most passes and the
// window draws only the axis and the columns that moved. After 25 and after
// 50 passes the picture is the one a window opened on the same spectrum
// draws in full.
TEST(DisplaySpectrumWindow, AcquiringPassesWithNewYRangesGiveAFullDrawingsPicture)
{
    const int spec = 24;
    constexpr int kLength = 4096;
    SetSpectrumLength(0, spec, kLength);
    int32_t *c = GetSubSpectrumAddress(spec, 0);
    ASSERT_NE(c, nullptr);
    std::vector<double> shape(kLength);
    for (int i = 0; i < kLength; ++i) {
        const double x = i / double(kLength);
        shape[i] = 900 * std::exp(-4 * x) + 4000 * std::exp(-std::pow((x - 0.3) * 400, 2)) + 20;
    }
    const double top = *std::max_element(shape.begin(), shape.end());
    ASSERT_TRUE(DefineROI(spec, 1, 1000, 1100, 0x0000FF));
    SetRealTime(spec, 0, 12.5);
    for (const int mode : {display::YLinear, display::YLog, display::YSqrt}) {
        SCOPED_TRACE(mode);
        for (int i = 0; i < kLength; ++i)
            c[i] = static_cast<int32_t>(shape[i]);
        SetYDisplay(spec, mode);
        auto a = openWindow(spec, spec, QSize(800, 500));
        a->handleMessage(QM_SHOW_REALTIME, spec, 1);
        a->Refr();
        std::mt19937 rng(3);
        int rescaled = 0;
        for (int pass = 1; pass <= 50; ++pass) {
            const double scale = pass % 19 == 0 ? 60 : 1;
            for (int i = 0; i < kLength; ++i)
                c[i] += std::poisson_distribution<int>(shape[i] / top * scale)(rng);
            a->Refr();
            rescaled += a->pictureDrawn() && a->lastPassRescaled();
            if (pass % 25 != 0)
                continue;
            SCOPED_TRACE(pass);
            SetYDisplay(spec + 1, mode);
            auto b = openWindow(spec + 1, spec, QSize(800, 500));
            b->handleMessage(QM_SHOW_REALTIME, spec + 1, 1);
            b->Refr();
            ASSERT_EQ(a->plotRect(), b->plotRect());
            ASSERT_EQ(a->image().size(), b->image().size());
            int differing = 0;
            for (int y = 0; y < a->image().height(); ++y)
                for (int x = 0; x < a->image().width(); ++x)
                    differing += a->image().pixel(x, y) != b->image().pixel(x, y);
            EXPECT_EQ(differing, 0);
            if (const char *dir = std::getenv("DISPLAY_PNG_DIR"); dir && pass == 50)
                a->grab().save(QString(dir) + "/acquiring_y" + QString::number(mode) + ".png");
        }
        EXPECT_GT(rescaled, 25);
    }
}

// Counts that grow through several decades while the window refreshes (an
// acquisition, a spectrum loaded over a weaker one) make the Y labels wider:
// the window then looks as one opened on the same counts would, its labels
// whole beside the plot, in every Y mode.
TEST(DisplaySpectrumWindow, YLabelsThatGrowWiderStayWhole)
{
    const int spec = 26;
    constexpr int kLength = 1024;
    SetSpectrumLength(0, spec, kLength);
    int32_t *c = GetSubSpectrumAddress(spec, 0);
    ASSERT_NE(c, nullptr);
    const int32_t tops[] = {40, 90'000, 2'000'000'000};
    for (const int mode : {display::YLinear, display::YLog, display::YSqrt}) {
        SCOPED_TRACE(mode);
        std::fill(c, c + kLength, 20);
        SetYDisplay(spec, mode);
        auto a = openWindow(spec, spec, QSize(800, 500));
        for (const int32_t top : tops) {
            SCOPED_TRACE(top);
            for (int i = 0; i < kLength; ++i)
                c[i] = static_cast<int32_t>(20 + int64_t(top) * i / kLength);
            for (int pass = 0; pass < 3; ++pass)
                a->Refr();
            SetYDisplay(spec + 1, mode);
            auto b = openWindow(spec + 1, spec, QSize(800, 500));
            ASSERT_EQ(a->image().size(), b->image().size());
            int differing = 0;
            for (int y = 0; y < a->image().height(); ++y)
                for (int x = 0; x < a->image().width(); ++x)
                    differing += a->image().pixel(x, y) != b->image().pixel(x, y);
            EXPECT_EQ(differing, 0) << "pixels unlike a window opened on these counts";
            // Under the Y range bar and just right of it the picture holds
            // the background alone: no label begins where the bar hides it.
            const QImage &image = a->image();
            const int band = a->scrollBars() ? 25 : 0;
            const QRgb background = image.pixel(band + 1, a->plotRect().bottom());
            int inked = 0;
            for (int y = a->plotRect().top() - 10; y <= a->plotRect().bottom() + 5; ++y)
                for (int x = 0; x <= band + 1; ++x)
                    inked += image.pixel(x, y) != background;
            EXPECT_EQ(inked, 0) << "a Y label reaches under the range bar or out of the window";
            if (const char *dir = std::getenv("DISPLAY_PNG_DIR"))
                a->grab().save(QString(dir) + "/ylabels_y" + QString::number(mode) + "_" +
                               QString::number(top) + ".png");
        }
    }
}

TEST(DisplaySpectrumWindow, ClipboardCopiesTheRoiAndPasteStopsAtTheEnd)
{
    fill(11, 0);
    SetChannel(0, 11, 10, 5);
    SetChannel(0, 11, 11, 6);
    SetChannel(0, 11, 12, 7);
    ASSERT_TRUE(DefineROI(11, 1, 10, 12, 255));
    auto form = openWindow(11, 11);
    SetCursorPosition(11, 11);
    form->Refr();
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "5\r\n6\r\n7\r\n");
    DeleteROI(11, 1);

    // Three lines at the last channel write one; a value beyond 32 bits is clamped.
    const int last = GetSpectrumLength(0, 11) - 1;
    QGuiApplication::clipboard()->setText("99999999999\r\n2\r\n3\r\n");
    SetCursorPosition(11, last);
    form->Refr();
    QTest::keyClick(form.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(GetSubSpectraChannel(0, 11, last, 0), INT32_MAX);
    EXPECT_EQ(GetSubSpectraChannel(0, 11, last - 1, 0), 0);
    // A line that is not a number ends the paste.
    QGuiApplication::clipboard()->setText("4\r\nx\r\n9\r\n");
    SetCursorPosition(11, 20);
    form->Refr();
    QTest::keyClick(form.get(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(GetSubSpectraChannel(0, 11, 20, 0), 4);
    EXPECT_EQ(GetSubSpectraChannel(0, 11, 21, 0), 0);
    EXPECT_EQ(GetSubSpectraChannel(0, 11, 22, 0), 0);
}

TEST(DisplaySpectrumWindow, KeysMoveTheView)
{
    auto form = openWindow(1, 1);
    const int length = GetSpectrumLength(0, 1);
    SetCursorPosition(1, 1000);
    form->Refr();
    QTest::keyClick(form.get(), Qt::Key_Space);
    EXPECT_EQ(form->firstChannel(), 950);
    EXPECT_EQ(form->lastChannel(), 1050);
    QTest::keyClick(form.get(), Qt::Key_Space); // 100 channels: back to the full range
    EXPECT_EQ(form->firstChannel(), 0);
    EXPECT_EQ(form->lastChannel(), length - 1);
    QTest::keyClick(form.get(), Qt::Key_Space);
    QTest::keyClick(form.get(), Qt::Key_Delete); // shift up by max(100 / 20, 2)
    EXPECT_EQ(form->firstChannel(), 955);
    QTest::keyClick(form.get(), Qt::Key_Insert);
    EXPECT_EQ(form->firstChannel(), 950);
    QTest::keyClick(form.get(), Qt::Key_Home);
    EXPECT_EQ(form->lastChannel(), length - 1);
}

TEST(DisplaySpectrumWindow, EnergyHintOverTheEnergyLabels)
{
    SetEnergyCalibration(1, 0, 0, 1.5, -2);
    SetXUnit(1, "keV");
    auto form = openWindow(1, 1);
    form->Refr();
    const QRect plot = form->plotRect();
    // The first energy label lies below the plot's bottom edge.
    QString hint;
    for (int y = plot.bottom() + 2; y < form->height() && hint.isEmpty(); ++y)
        hint = form->hintTextAt(plot.left() + plot.width() / 2, y);
    EXPECT_EQ(hint, "E=1.5x-2");
    EXPECT_EQ(form->hintTextAt(plot.left() + 5, plot.top() + 5), ""); // no ROI there
    SetEnergyCalibration(1, 0, 0, 0.4, 0);
}

TEST(DisplaySpectrumWindow, ClosingSavesThePlacementClamped)
{
    auto form = openWindow(5, 5);
    UpdateWindowInfo(5, -3.25, 12.5, 120, 80.1234);
    form->close();
    EXPECT_EQ(display::readSpecForm(5, "X").value_or("?"), "0.000");
    EXPECT_EQ(display::readSpecForm(5, "Y").value_or("?"), "12.500");
    EXPECT_EQ(display::readSpecForm(5, "XW").value_or("?"), "100.000");
    EXPECT_EQ(display::readSpecForm(5, "YW").value_or("?"), "80.123");
    EXPECT_EQ(display::readSpecForm(5, "Visible").value_or("?"), "0");
    // Read back without regard to case, as the older spelling names it.
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    const auto v = display::specFormValue(5, "XW");
    EXPECT_EQ(v.name, "SpecForm\\Spec5XW");
    EXPECT_EQ(user.readString(v.key, "Specform\\spec5xw").value_or("?"), "100.000");
    EXPECT_FALSE(GetWindowVisible(5));
}

TEST(DisplaySpectrumWindow, OverlayChooserStoresTheTickedSpectra)
{
    for (int n : {2, 4, 5, 6})
        SetSpectrumLength(0, n, 4096);
    SetSpectrumLength(0, 7, 2048);
    auto form = openWindow(6, 6);
    bool open = false;
    std::vector<int> list{9};
    auto *chooser = new display::TOverlaySelectForm(form.get(), &open, 6, 6, &list);
    EXPECT_TRUE(open);
    EXPECT_FALSE(chooser->isEnabled(6)); // own spectrum
    EXPECT_FALSE(chooser->isEnabled(7)); // other length
    EXPECT_TRUE(chooser->isEnabled(5));
    EXPECT_EQ(chooser->colour(17), QColor(128, 0, 0));
    EXPECT_EQ(chooser->colour(15), QColor(166, 202, 240));
    chooser->setTicked(9, false);
    chooser->setTicked(2, true);
    chooser->setTicked(5, true);
    chooser->AcceptButtonClick();
    EXPECT_EQ(list, (std::vector<int>{2, 5}));
    EXPECT_EQ(display::readSpecForm(6, "OverlayedSpectra").value_or("?"), "2,5,");
    EXPECT_EQ(display::readSpecFormInt(5, "OverlayColor", -1), 0x800080); // purple, as Windows RGB
    chooser->ClearAllButtonClick();
    EXPECT_EQ(display::readSpecForm(6, "OverlayedSpectra").value_or("?"), "");
    EXPECT_EQ(list, (std::vector<int>{2, 5})); // kept until the next Accept
    chooser->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(open);

    // Escape closes the chooser like Cancel: what was ticked is not taken.
    chooser = new display::TOverlaySelectForm(form.get(), &open, 6, 6, &list);
    chooser->show();
    chooser->setTicked(4, true);
    QTest::keyClick(chooser->findChild<QListWidget *>(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(open);
    EXPECT_EQ(list, (std::vector<int>{2, 5}));
}

// A greyed entry of the overlay chooser says why it cannot be ticked, as the
// hint shown over it; an entry that can be ticked has none.
TEST(DisplaySpectrumWindow, OverlayChooserSaysWhyAnEntryIsGreyed)
{
    for (int n : {2, 6})
        SetSpectrumLength(0, n, 4096);
    SetSpectrumLength(0, 7, 2048);
    auto form = openWindow(6, 6);
    bool open = false;
    std::vector<int> list;
    auto *chooser = new display::TOverlaySelectForm(form.get(), &open, 6, 6, &list);
    chooser->show();
    auto *box = chooser->findChild<QListWidget *>();
    ASSERT_NE(box, nullptr);
    // The hint the list shows over entry n, asked as the mouse asks it.
    const auto hintOver = [&](int n) {
        // A hint shown before goes after a short delay.
        QToolTip::hideText();
        QElapsedTimer hiding;
        hiding.start();
        while (QToolTip::isVisible() && hiding.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(QToolTip::isVisible()) << "the hint before did not go within 5 s";
        box->scrollToItem(box->item(n - 1));
        const QPoint at = box->visualItemRect(box->item(n - 1)).center();
        QHelpEvent help(QEvent::ToolTip, at, box->viewport()->mapToGlobal(at));
        QApplication::sendEvent(box->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    struct Case {
        int n;
        bool enabled;
        QString hint;
    } cases[] = {
        {6, false, "Spectrum 6 is the spectrum this window shows."},
        {7, false,
         "Spectrum 7 has 2048 channels, the spectrum of this window 4096: only spectra of the "
         "same length can be laid over it."},
        {2, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(chooser->isEnabled(c.n), c.enabled);
        EXPECT_EQ(hintOver(c.n), c.hint);
    }
    // A spectrum without channels, where the installation has one.
    for (int n = 1; n <= limits::kSpectra; ++n)
        if (GetSpectrumLength(0, n) == 0) {
            SCOPED_TRACE(n);
            EXPECT_FALSE(chooser->isEnabled(n));
            EXPECT_EQ(hintOver(n), QString("Spectrum %1 has no channels.").arg(n));
            break;
        }
    QToolTip::hideText();
    chooser->close();
    QCoreApplication::processEvents();
}

TEST(DisplaySpectrumWindow, DroppedFileOnASpectrumWithDataAsksFirst)
{
    fill(10, 1);
    auto form = openWindow(10, 10);
    int asked = 0;
    display::host().ask = [&](QWidget *, const QString &) {
        ++asked;
        return false;
    };
    const std::string file = base::programDir() + "SPECTRUM/none.spc";
    form->dropFiles({QString::fromStdString(file), "/tmp/other.spc"});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(GetSubSpectraChannel(0, 10, 7, 0), 1); // untouched
    // Another extension is ignored without a question.
    form->dropFiles({"/tmp/x.txt"});
    EXPECT_EQ(asked, 1);
    display::host().ask = nullptr;
}

// The background is a Windows colour value as procedures, scripts and
// settings give it: a plain BGR value, or a system colour on its role of the
// application's palette. Taken as a plain value, the button face of a script
// (0x8000000F) was RGB(15, 0, 0) and hid the spectrum; on every background
// the peak stands out from it.
TEST(DisplaySpectrumWindow, BackgroundTakesPlainAndSystemColours)
{
    SetSpectrumLength(0, 11, 1024);
    ASSERT_EQ(GetSpectrumLength(0, 11), 1024);
    fill(11, 0);
    GetSubSpectrumAddress(11, 0)[500] = 5000;
    auto form = openWindow(11, 11);
    // The whole spectrum in view (the window keeps the range an earlier
    // test left it with, as an operator's window keeps its zoom).
    QTest::keyClick(form.get(), Qt::Key_Home);
    form->Refr();
    const QPalette saved = QApplication::palette();
    QPalette p = saved;
    p.setColor(QPalette::Button, QColor(0x12, 0x84, 0x56));
    p.setColor(QPalette::Base, QColor(0xF0, 0xE0, 0xD0));
    p.setColor(QPalette::Text, QColor(0, 0, 0));
    QApplication::setPalette(p);
    struct Case {
        uint32_t value;
        QColor shown;
    } cases[] = {
        {0x00FF00, QColor(0, 255, 0)},
        {0x0000FF, QColor(255, 0, 0)},
        {0x8000000F, QColor(0x12, 0x84, 0x56)}, // button face, as VBScript's "BtnFace"
        {0xFF00000F, QColor(0x12, 0x84, 0x56)},
        {0x80000005, QColor(0xF0, 0xE0, 0xD0)}, // window
        {0x80000008, QColor(0, 0, 0)},          // window text: black, the trace white
        {0x000000, QColor(0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        EXPECT_TRUE(
            form->handleMessage(QM_SET_BGCOLOR, 11, static_cast<int32_t>(c.value)));
        form->Refr();
        form->Refr();
        // The core keeps the value as given (a setting saves it so).
        EXPECT_EQ(static_cast<uint32_t>(GetWindowBGColor(11)), c.value);
        const QRect plot = form->plotRect();
        const int row = plot.top() + plot.height() / 4;
        EXPECT_EQ(QColor(pixel(*form, plot.left() + 3, row)), c.shown);
        const int x = form->channelColumn(500);
        ASSERT_GT(x, plot.left() + 3);
        ASSERT_LT(x, plot.right() - 1);
        bool peak = false;
        for (int dx = 0; dx <= 1; ++dx)
            peak = peak || QColor(pixel(*form, x + dx, row)) != c.shown;
        EXPECT_TRUE(peak) << "the peak is drawn in the background's colour";
    }
    QApplication::setPalette(saved);
    if (const char *dir = std::getenv("DISPLAY_PNG_DIR")) {
        form->handleMessage(QM_SET_BGCOLOR, 11, static_cast<int32_t>(0x8000000F));
        form->Refr();
        form->Refr();
        form->grab().toImage().save(QString(dir) + "/spectrum_window_btnface.png");
    }
    form->handleMessage(QM_SET_BGCOLOR, 11, 0);
}

// The Cs-137 line of the generator appears at its channel after an acquisition.
TEST(DisplaySpectrumWindow, AcquiredLineAppearsAtItsChannel)
{
    SetSpectrumLength(0, 1, 4096);
    ClearSpectrum(1, 0);
    SetEnergyCalibration(1, 0, 0, 0.4, 0);
    auto form = openWindow(1, 1, QSize(1000, 600));
    StartStopAcquisition(1, 0, 1);
    // The driver's timer runs on its own thread: wait (bounded) for a clear line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (GetSubSpectraChannel(0, 1, 1654, 0) < 150 &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        form->Refr();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    StartStopAcquisition(1, 0, 0);
    ASSERT_GE(GetSubSpectraChannel(0, 1, 1654, 0), 150);
    form->Refr();
    form->Refr();
    const QRect plot = form->plotRect();
    const int x = form->channelColumn(1654);
    const int row = plot.top() + plot.height() / 5;
    bool line = false;
    for (int dx = -1; dx <= 1; ++dx)
        line = line || pixel(*form, x + dx, row) == qRgb(255, 255, 255);
    EXPECT_TRUE(line);
    // Far from the line (channel 3000, above the Compton edge) the columns stay low.
    EXPECT_NE(pixel(*form, form->channelColumn(3000), row), qRgb(255, 255, 255));
    // The window as shown on the screen.
    const QImage shown = form->grab().toImage();
    EXPECT_EQ(shown.pixel(x, row) == qRgb(255, 255, 255) ||
                  shown.pixel(x - 1, row) == qRgb(255, 255, 255) ||
                  shown.pixel(x + 1, row) == qRgb(255, 255, 255),
              true);
    if (const char *dir = std::getenv("DISPLAY_PNG_DIR"))
        shown.save(QString(dir) + "/spectrum_window.png");
}

} // namespace

namespace {

// With the scales unchanged a pass redraws only the plot's inside: a peak
// that goes away leaves no pixels behind, and the axes stay.
TEST(DisplaySpectrumWindow, PassWithUnchangedScalesRedrawsThePlot)
{
    SetSpectrumLength(0, 13, 4096);
    fill(13, 0);
    auto form = openWindow(13, 13);
    form->handleMessage(QM_SET_YMIN, 13, 0);
    form->handleMessage(QM_SET_YMAX, 13, 1000);
    form->Refr();
    const QRect plot = form->plotRect();
    const int x = form->channelColumn(2000);
    const int row = plot.top() + plot.height() / 2;
    const QImage before = form->image().copy();
    GetSubSpectrumAddress(13, 0)[2000] = 900;
    form->Refr();
    EXPECT_EQ(pixel(*form, x, row), qRgb(255, 255, 255));
    GetSubSpectrumAddress(13, 0)[2000] = 0;
    form->Refr();
    EXPECT_EQ(pixel(*form, x, row), qRgb(0, 0, 0));
    EXPECT_EQ(form->image(), before); // axes, labels and frame as they were
}

} // namespace

namespace {

// The text window puts the MCS value into the operator's text as text: '%'
// signs in it stay as they are; before the first MCS step the value is "??".
TEST(DisplaySpectrumWindow, TextWindowValueIsPutInAsText)
{
    SetSpectrumLength(0, 14, 1024);
    SetSpecTextWindow(14, 3, "Dose %s%n%d: [mcsvalue] cps");
    auto form = openWindow(14, 14);
    auto *text = form->findChild<ui::FramePanel *>("TextWindow");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), "Dose %s%n%d: ?? cps");
    EXPECT_EQ(GetMCSChannelNumber(14), 0);
}

} // namespace

namespace {

// The nuclide label at the cursor comes from the nuclide table the core
// names; only selected lines count and only plain table names are opened.
TEST(DisplaySpectrumWindow, NuclideLabelFromTheNamedTable)
{
    {
        auto table = nucdb::NuclideTable::create("Gammas", base::nucdataDir());
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(table->insert({661.657, "Cs137", 9.49e8, 30.0, 85.1, 100, true, 0}));
        ASSERT_TRUE(table->insert({1460.82, "K40", 3.9e16, 1.25e9, 10.7, 100, false, 0}));
        ASSERT_TRUE(table->insert({1332.49, "Co60", 1.66e8, 5.27, 99.98, 100, true, 0}));
    }
    // The same table under a name that is no plain table name.
    std::filesystem::copy_file(base::nucdataDir() + "/Gammas.db",
                               base::nucdataDir() + "/Gam'mas.db",
                               std::filesystem::copy_options::overwrite_existing);
    struct Case {
        const char *table;
        int channel;
        const char *label; // "" hidden
    };
    const Case cases[] = {
        {"Gammas.db", 1654, "Cs137"}, {"gammas.DB", 3331, "Co60"}, // the file name in any case
        {"Gammas.db", 3652, ""},                                   // K40 is not selected
        {"Gammas.db", 2500, ""},                                   // no line near 1000 keV
        {"Gam'mas.db", 1654, ""},     {"Gammas.db; DROP TABLE Gammas", 1654, ""},
    };
    SetSpectrumLength(0, 15, 4096);
    SetEnergyCalibration(15, 0, 0, 0.4, 0);
    SetXUnit(15, "keV");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        SetNuclideDatabaseName(c.table);
        auto form = openWindow(15, 15, QSize(1000, 600));
        SetCursorPosition(15, c.channel);
        form->Refr();
        auto *label = form->findChild<QLabel *>("NuclideBevel");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->isVisible() ? label->text().toStdString() : "", c.label);
    }
    SetNuclideDatabaseName("Nuclide.db");
}

} // namespace

namespace {

bool grayNear(const TSpectrumForm &f, int x, int y, int reach = 2)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (f.image().valid(x + dx, y + dy) &&
                pixel(f, x + dx, y + dy) == QColor(Qt::gray).rgb())
                return true;
    return false;
}

// The fitted peak of an ROI as the fit library's model says: the Gauss curve
// over its background line, or the Pearson VII curve; the dotted half-height
// line and the residual trace (fit less data) above it.
TEST(DisplaySpectrumWindow, FittedPeakCurvesOfBothModels)
{
    auto fitModule = platform::Module::load("Qumafit32");
    ASSERT_NE(fitModule, nullptr);
    auto enableGauss = QUMA_ENTRY(*fitModule, EnableGaussFit);
    auto enablePearson = QUMA_ENTRY(*fitModule, EnablePearsonFit);
    ASSERT_TRUE(enableGauss && enablePearson);

    const int spec = 16;
    SetSpectrumLength(0, spec, 4096);
    fill(spec, 0); // no data: the residuals are the fit itself
    DeleteAllRois(spec);
    ASSERT_TRUE(DefineROI(spec, 1, 1900, 2100, 0x00FF00));

    display::PeakFit gauss;
    gauss.height = 800;
    gauss.centroid = 2000;
    gauss.sigma = 20;
    gauss.b = 50; // flat background: i * 0 + 50
    display::PeakFit pearson;
    pearson.pearson = true;
    const double p[5] = {800, 2000, 20, 2, 0};
    std::copy(p, p + 5, pearson.p);

    for (const display::PeakFit &fit : {gauss, pearson}) {
        SCOPED_TRACE(fit.pearson ? "Pearson" : "Gauss");
        enableGauss(!fit.pearson);
        enablePearson(fit.pearson);
        if (fit.pearson) {
            unsigned char block[50] = {};
            for (int i = 0; i < 5; ++i) {
                long double v = fit.p[i];
                std::memcpy(block + 10 * i, &v, 10);
            }
            SetRoiPearsonParameter(spec, 1, 0, block, 0, 0, 0);
        } else {
            SetRoiGaussParameter(spec, 1, 0, fit.height, fit.centroid, fit.sigma, fit.a, fit.b,
                                 fit.d);
        }
        auto form = openWindow(spec, spec, QSize(1000, 600));
        form->handleMessage(QM_SET_XMIN, spec, 1800);
        form->handleMessage(QM_SET_XMAX, spec, 2200);
        form->handleMessage(QM_SET_YMIN, spec, 0);
        form->handleMessage(QM_SET_YMAX, spec, 1000);
        form->Refr();
        form->Refr();
        const QRect plot = form->plotRect();
        const double vpp = 1000.0 / (plot.bottom() - plot.top());
        auto row = [&](double v) { return plot.bottom() - static_cast<int>(std::lround(v / vpp)); };
        auto col = [&](double c) { return form->channelColumn(c); };
        const double bg = fit.pearson ? 0 : 50;

        // The curve's top at the centroid, its flank one sigma out.
        EXPECT_TRUE(grayNear(*form, col(2000), row(800 + bg)));
        EXPECT_TRUE(grayNear(*form, col(2030), row(display::peakValue(fit, 30) + bg)));
        // Gauss: the background line; Pearson: none (the row stays black away from the curve).
        EXPECT_EQ(grayNear(*form, col(1985), row(50), 1), !fit.pearson);
        // The half-height line over the middle half, dotted: gray and black
        // pixels alternate where neither the curve nor the trace crosses.
        const int level = row(400);
        int gray = 0, black = 0;
        for (int x = col(1992); x <= col(2008); ++x) {
            gray += pixel(*form, x, level) == QColor(Qt::gray).rgb();
            black += pixel(*form, x, level) == qRgb(0, 0, 0);
        }
        EXPECT_GT(gray, 3);
        EXPECT_GT(black, 3);
        // The residual of the pair 1980/1981 stands at its column above the
        // line: the fit less the data, which is 0 less the background.
        const double residual =
            (display::peakValue(fit, -19.5) + display::peakValue(fit, -18.5)) / 2 + bg;
        EXPECT_TRUE(grayNear(*form, col(1900 + 40 + 50), row(400 + residual)));
        if (const char *dir = std::getenv("DISPLAY_PNG_DIR"))
            form->grab().save(QString(dir) + (fit.pearson ? "/fit_pearson.png" : "/fit_gauss.png"));
    }
    enablePearson(false);
    enableGauss(true);
    DeleteAllRois(spec);
}

} // namespace

namespace {

struct RecordingQueue : display::ProcedureQueue {
    void append(const std::string &line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// The window's count-rate meter over its ROI: rates 150, 150 and 50 against
// a threshold of 100 start the alarm-on procedure once and then the
// alarm-off procedure, with the window number and the rate as arguments,
// and switch the meter's LEDs.
TEST(DisplaySpectrumWindow, CountRateAlarmStartsItsProcedures)
{
    const int w = 18;
    for (const char *f : {"ON.KDB", "OFF.KDB"})
        std::ofstream(base::configDir() + f) << "x";
    RecordingQueue queue;
    display::host().procedures = &queue;
    SetSpectrumLength(0, w, 1024);
    fill(w, 0);
    SetLiveTime(0, w, 0);
    DeleteAllRois(w);
    ASSERT_TRUE(DefineROI(w, 1, 100, 199, 0x0000FF));
    ASSERT_TRUE(DefineROI(w, 2, 300, 399, 0x00FF00)); // every colour counts
    SetMeterMode(w, 1);
    unsigned char unit[256], wave[256], on[256], off[256];
    base::putShortString(unit, "CPS");
    base::putShortString(wave, "");
    base::putShortString(on, "ON.KDB");
    base::putShortString(off, "OFF.KDB");
    SetAlarmParameter(w, 1, 0, 100.0, unit, wave);
    SetAlarmBatchFiles(w, on, off);
    auto form = openWindow(w, w);
    auto *meter = form->findChild<display::MeterPanel *>();
    ASSERT_NE(meter, nullptr);
    EXPECT_TRUE(meter->isVisible());

    int32_t *counts = GetSubSpectrumAddress(w, 0);
    double live = 0;
    // One second of live time per update; the counts split over both ROIs.
    auto second = [&](int perSecond) {
        live += 1;
        counts[150] += perSecond - perSecond / 3;
        counts[350] += perSecond / 3;
        SetLiveTime(0, w, live);
        form->UpdatePanelMeter();
    };
    second(150);
    EXPECT_DOUBLE_EQ(form->meterRate(), 150);
    EXPECT_TRUE(meter->redLed());
    EXPECT_FALSE(meter->greenLed());
    second(150);
    ASSERT_EQ(queue.lines, std::vector<std::string>{"ON.KDB -p=63 18 1.500E+02"});
    second(50);
    EXPECT_EQ(queue.lines, (std::vector<std::string>{"ON.KDB -p=63 18 1.500E+02",
                                                     "OFF.KDB -p=63 18 5.000E+01"}));
    EXPECT_FALSE(meter->redLed());
    EXPECT_TRUE(meter->greenLed());
    // The meter shows the rate with the threshold as its middle mark.
    EXPECT_DOUBLE_EQ(meter->value(), 50);
    EXPECT_DOUBLE_EQ(meter->middleMark(), 100);
    form.reset();
    SetMeterMode(w, 0);
    display::host().procedures = nullptr;
}

} // namespace

namespace {

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// Refresh passes over an unchanged window neither draw nor repaint it;
// a changed count, a new ROI text or a moved cursor show at the next pass.
TEST(DisplaySpectrumWindow, IdlePassesNeitherDrawNorRepaint)
{
    const int w = 20;
    SetSpectrumLength(0, w, 4096);
    fill(w, 5);
    DeleteAllRois(w);
    auto form = openWindow(w, w);
    form->handleMessage(QM_SET_YMIN, w, 0);
    form->handleMessage(QM_SET_YMAX, w, 1000);
    form->Refr();
    form->Refr();
    QCoreApplication::processEvents();
    PaintCounter counter;
    form->installEventFilter(&counter);
    auto passes = [&](int n) {
        counter.paints = 0;
        for (int i = 0; i < n; ++i) {
            form->Refr();
            QCoreApplication::processEvents();
        }
        return counter.paints;
    };
    EXPECT_EQ(passes(5), 0);
    const QImage idle = form->image().copy();

    struct Change {
        const char *name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"a count", [&] { GetSubSpectrumAddress(w, 0)[2000] = 900; }},
        {"a count inside a column", [&] { GetSubSpectrumAddress(w, 0)[2001] = 950; }},
        {"an ROI", [&] { DefineROI(w, 1, 1000, 1100, 0x0000FF); }},
        {"an ROI text", [&] { SetROIText(w, 1, "Cs-137"); }},
        {"the cursor", [&] { SetCursorPosition(w, 3000); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        c.apply();
        EXPECT_GE(passes(1), 1);
        EXPECT_EQ(passes(3), 0);
    }
    EXPECT_NE(form->image(), idle);
    EXPECT_EQ(pixel(*form, form->channelColumn(2000),
                    form->plotRect().top() + form->plotRect().height() / 2),
              qRgb(255, 255, 255));
    form->removeEventFilter(&counter);
    DeleteAllRois(w);
}

} // namespace

namespace {

// The action at a path of captions ("ROI/Zoom ROI"), '&' marks ignored.
QAction *menuEntry(QMenu *menu, const QString &path)
{
    QAction *found = nullptr;
    for (const QString &part : path.split('/')) {
        found = nullptr;
        for (QAction *a : menu ? menu->actions() : QList<QAction *>{})
            if (QString(a->text()).remove('&') == part)
                found = a;
        if (!found)
            return nullptr;
        menu = found->menu();
    }
    return found;
}

// The popup menu's entries take their states from the window when it opens
// (the cursor in ROI 1, the only marker at the cursor, one sub-spectrum, no
// grid), and its ROI entries move the view: "Zoom ROI" keeps a first channel
// of 2, "Next ROI" goes on to ROI 2 with the cursor in its middle.
TEST(DisplaySpectrumWindow, PopupMenuEntriesFollowTheWindow)
{
    auto english = platform::Module::load("Qumalangenglish32");
    ASSERT_TRUE(english) << platform::Module::lastError();
    LoadLanguageDllFunctions(english.get());
    const int w = 22;
    SetSpectrumLength(0, w, 4096);
    DeleteAllRois(w);
    ASSERT_TRUE(DefineROI(w, 1, 2, 40, 0x0000FF));
    ASSERT_TRUE(DefineROI(w, 2, 100, 120, 0x00FF00));
    SetGrid(w, 0);
    auto form = openWindow(w, w);
    SetCursorPosition(w, 10);
    SetMarker(w, 0, 10);
    SetMarker(w, 1, -1);
    form->Refr();

    struct Case {
        const char *entry;
        bool enabled;
        int checked; // -1: not checkable
    };
    const Case cases[] = {
        {"ROI/Zoom ROI", true, -1},    {"ROI/Next ROI", true, -1},
        {"ROI/Set Marker", false, -1}, {"ROI/Clear Marker(s)", true, -1},
        {"3D", false, -1},             {"Grid/On", true, 0},
        {"Grid/Channel", false, 0},    {"Y-Axis/lin", true, 1},
        {"Y-Axis/log", true, 0},       {"Y-Cursor/Counts", true, 1},
    };
    QMenu *menu = form->SpectrumMenuPopup();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        QAction *a = menuEntry(menu, c.entry);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isEnabled(), c.enabled);
        EXPECT_EQ(a->isCheckable() ? int(a->isChecked()) : -1, c.checked);
    }
    menuEntry(menu, "ROI/Zoom ROI")->trigger();
    EXPECT_EQ(form->firstChannel(), 2);
    EXPECT_EQ(form->lastChannel(), 43);
    delete menu;

    menu = form->SpectrumMenuPopup();
    menuEntry(menu, "ROI/Next ROI")->trigger();
    EXPECT_EQ(form->firstChannel(), 97);
    EXPECT_EQ(form->lastChannel(), 123);
    EXPECT_EQ(GetCursorPosition(w), 110);
    delete menu;
    DeleteAllRois(w);
    LoadLanguageDllFunctions(nullptr);
}

} // namespace

namespace {

struct PaintRegions : QObject {
    std::vector<QRegion> regions;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent *>(e)->region());
        return false;
    }
};

// A pass over a grown spectrum paints the screen again only at the columns
// that changed, a moved cursor only at its old and new line; the screen then
// shows what a paint of the whole window shows.
TEST(DisplaySpectrumWindow, PassesPaintOnlyWhatChanged)
{
    const int w = 24;
    SetSpectrumLength(0, w, 4096);
    fill(w, 100);
    int32_t *c = GetSubSpectrumAddress(w, 0);
    c[3500] = 10000;
    auto form = openWindow(w, w, QSize(900, 500));
    form->handleMessage(QM_SET_YMIN, w, 0);
    form->handleMessage(QM_SET_YMAX, w, 12000);
    SetCursorPosition(w, 100);
    form->Refr();
    form->Refr();
    QCoreApplication::processEvents();
    PaintRegions paints;
    form->installEventFilter(&paints);

    struct Step {
        const char *name;
        std::function<void()> apply;
        int strips; // narrow strips of columns painted
    };
    const Step steps[] = {
        {"one channel", [&] { c[1000] = 5000; }, 1},
        {"two channels far apart", [&] { c[500] = 3000, c[2500] = 4000; }, 2},
        {"the cursor", [&] { SetCursorPosition(w, 2000); }, 2},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        paints.regions.clear();
        s.apply();
        form->Refr();
        QCoreApplication::processEvents();
        ASSERT_EQ(paints.regions.size(), 1u);
        // The painted columns, neighbours joined into strips.
        std::map<int, int> strips; // first column: last column
        for (const QRect &r : paints.regions.front()) {
            auto next = strips.upper_bound(r.right() + 1);
            int left = r.left(), right = r.right();
            while (next != strips.begin() && std::prev(next)->second >= left - 1) {
                --next;
                left = std::min(left, next->first);
                right = std::max(right, next->second);
                next = strips.erase(next);
            }
            strips[left] = right;
        }
        EXPECT_EQ(static_cast<int>(strips.size()), s.strips);
        for (const auto &[left, right] : strips)
            EXPECT_LE(right - left + 1, 3);
        const QImage shown = form->screen()
                                 ->grabWindow(form->winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage whole = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), whole.size());
        EXPECT_EQ(shown, whole);
    }
    form->removeEventFilter(&paints);
    if (const char *dir = std::getenv("DISPLAY_PNG_DIR"))
        form->screen()->grabWindow(form->winId()).save(QString(dir) + "/spectrum_window_passes.png");
}

} // namespace
