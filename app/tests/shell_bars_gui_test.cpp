// The main window's cool bars, window-select buttons, window list and hot
// keys; the window requests, the refresh rotation and the rate meter; on
// the real core with the simulated instruments.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "ui/colorbutton.h"
#include "app/display/spectrumform.h"
#include "app/shell/menudef.h"
#include "app/shell/messages.h"
#include "app/shell/ratemeterbar.h"
#include "app/shell/settings.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

using namespace shelltest;
using shell::QumaWin;

namespace {

std::string picture(const std::string &name)
{
    return quma::test::instance().moduleDir + "/" + name + ".png";
}

void activateMain(QumaWin &w)
{
    QApplication::setActiveWindow(&w);
    w.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &w; }, 2000));
}

QColor textColour(QumaWin &w, int n)
{
    return w.specButton(n)->palette().color(QPalette::ButtonText);
}

} // namespace

TEST_F(ShellTest, CoolBarsTakeTheirDefaultPlacesWithoutSettings)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    w.timer3Timer(); // the first 0.25 s job shows the first block of window buttons
    pump(50);
    // Time, port, status, window select, rate meter | button bar, batch | window list.
    const bool shown[QumaWin::kCoolBars] = {true, true, true, true, true, true, true, false};
    for (int i = 0; i < QumaWin::kCoolBars; ++i)
        EXPECT_EQ(w.coolBar(i)->isVisible(), shown[i]) << QumaWin::coolBarName(i);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(w.coolBar(i)->y(), w.coolBar(0)->y()) << QumaWin::coolBarName(i);
        EXPECT_GT(w.coolBar(i)->x(), w.coolBar(i - 1)->x()) << QumaWin::coolBarName(i);
    }
    EXPECT_GT(w.coolBar(5)->y(), w.coolBar(0)->y());
    EXPECT_EQ(w.coolBar(6)->y(), w.coolBar(5)->y());
    EXPECT_GT(w.coolBar(6)->x(), w.coolBar(5)->x());
    // The View menu's entries follow the bars.
    auto *entry = w.findChild<QAction *>("WindowlistMenu");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isChecked());
    entry->trigger();
    EXPECT_TRUE(w.coolBar(7)->isVisible());
    // The message of the interpreter hides and shows a bar by its index.
    w.wndProc(platform::Message{QM_SHOW_TOOLBAR, 4, 0, {}, {}});
    EXPECT_FALSE(w.coolBar(4)->isVisible());
    w.wndProc(platform::Message{QM_SHOW_TOOLBAR, 4, 1, {}, {}});
    EXPECT_TRUE(w.coolBar(4)->isVisible());

    const QImage image = w.grab().toImage();
    image.save(QString::fromStdString(picture("shell_cool_bars")));
    // Window buttons 1..16 show; their captions are drawn in gray on the face.
    ASSERT_TRUE(w.specButton(1)->isVisible());
    EXPECT_TRUE(w.specButton(16)->isVisible());
    EXPECT_FALSE(w.specButton(17)->isVisible());
    const QRect r(w.specButton(1)->mapTo(&w, QPoint(0, 0)), w.specButton(1)->size());
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 170;
    EXPECT_GT(dark, 3);
}

TEST_F(ShellTest, StoredPlacesAndVisibilityAreKept)
{
    {
        shell::Settings s(platform::installationSection());
        s.writeInteger("PortMenuX", 0);
        s.writeInteger("PortMenuY", 0);
        s.writeBool("BatchMenu", false);
        s.writeBool("WindowlistMenu", true);
        s.writeInteger("WindowlistMenuX", 0);
        s.writeInteger("WindowlistMenuY", 100);
    }
    QumaWin &w = start();
    showStarted(w);
    EXPECT_LT(w.coolBar(1)->x(), w.coolBar(0)->x()); // the port box comes first
    EXPECT_EQ(w.coolBar(1)->y(), w.coolBar(0)->y());
    EXPECT_FALSE(w.coolBar(6)->isVisible());
    EXPECT_TRUE(w.coolBar(7)->isVisible());
    EXPECT_GT(w.coolBar(7)->y(), w.coolBar(5)->y()); // a row of its own below the button bar
    // The shutdown stores where the bars are.
    const int portX = w.coolBar(1)->x(), rateY = w.coolBar(4)->y();
    w.mutableState().confirmClose = false;
    w.close();
    pump();
    shell::Settings s(platform::installationSection());
    EXPECT_EQ(s.readInteger("PortMenuX", -1), portX);
    EXPECT_EQ(s.readInteger("RatemeterMenuY", -1), rateY);
    EXPECT_FALSE(s.readBool("BatchMenu", true));
    EXPECT_TRUE(s.readBool("WindowlistMenu", false));
}

TEST_F(ShellTest, WindowSelectButtonsAndDigitKeys)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    activateMain(w);
    // Before the first 0.25 s job the block starts at window 9.
    EXPECT_EQ(w.specButtonsFirst(), 9);
    QTest::keyClick(&w, Qt::Key_3);
    EXPECT_EQ(GetWindowRequest(11), 1);
    QTest::keyClick(&w, Qt::Key_3, Qt::ShiftModifier);
    EXPECT_EQ(GetWindowRequest(19), 1);
    w.timer3Timer();
    EXPECT_EQ(w.specButtonsFirst(), 1);
    // Scrolling moves by eight and stops at the last block.
    const int steps[][2] = {{1, 9}, {-1, 1}, {-1, 1}, {5, 41}, {1, 49}, {1, 49}, {-6, 1}};
    for (const auto &s : steps) {
        w.scrollWindowButtons(s[0]);
        EXPECT_EQ(w.specButtonsFirst(), s[1]);
    }
    EXPECT_TRUE(w.specButton(16)->isVisible());
    EXPECT_FALSE(w.specButton(17)->isVisible());
    w.findChild<QToolButton *>("SpecButtonsDownButton")->click();
    EXPECT_EQ(w.specButtonsFirst(), 9);
    EXPECT_FALSE(w.specButton(1)->isVisible());
    EXPECT_TRUE(w.specButton(24)->isVisible());
    w.findChild<QToolButton *>("SpecButtonsUpButton")->click();

    // A button opens its window; the active window's button shows red text,
    // another open one black, a closed one gray.
    QTest::mouseClick(w.specButton(5), Qt::LeftButton);
    ASSERT_NE(w.spectrumWindow(5), nullptr);
    EXPECT_EQ(programEvents().back(), "SHOWSPEC 5");
    QTest::mouseClick(w.specButton(2), Qt::LeftButton);
    w.mdiArea()->setActiveSubWindow(w.spectrumWindow(5));
    pump(20);
    w.timer1Timer();
    EXPECT_EQ(textColour(w, 5), QColor(Qt::red));
    EXPECT_EQ(textColour(w, 2), QColor(Qt::black));
    EXPECT_EQ(textColour(w, 3), QColor(Qt::gray));
    // The list names both windows.
    ASSERT_EQ(w.windowListBox()->count(), 2);
    EXPECT_TRUE(w.windowListBox()->itemText(0).startsWith("5 - "));
    // The inactive window's button only focuses it; the active one's closes it.
    QTest::mouseClick(w.specButton(2), Qt::LeftButton);
    EXPECT_EQ(w.mdiArea()->activeSubWindow(), w.spectrumWindow(2));
    EXPECT_NE(w.spectrumWindow(5), nullptr);
    QTest::mouseClick(w.specButton(2), Qt::LeftButton);
    pump(20);
    EXPECT_EQ(w.spectrumWindow(2), nullptr);
    EXPECT_EQ(programEvents().back(), "HIDESPEC 2");
    EXPECT_EQ(w.windowListBox()->count(), 1);

    // Digit 5 on the active window 5 asks to hide it, the request closes it.
    w.mdiArea()->setActiveSubWindow(w.spectrumWindow(5));
    pump(20);
    QTest::keyClick(&w, Qt::Key_5);
    w.timer1Timer();
    pump(20);
    EXPECT_EQ(w.spectrumWindow(5), nullptr);
    EXPECT_EQ(w.windowListBox()->count(), 0);
}

TEST_F(ShellTest, ShiftFunctionKeysClickTheButtonsOfTheBar)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    activateMain(w);
    QTest::keyClick(&w, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(programEvents().back(), "START 1");
    QTest::keyClick(&w, Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_EQ(programEvents().back(), "STOP 1");
    const size_t before = programEvents().size();
    QTest::keyClick(&w, Qt::Key_F8, Qt::ShiftModifier); // the bar has no button 8
    EXPECT_EQ(programEvents().size(), before);
}

TEST_F(ShellTest, WindowRequestsAndPendingFiles)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    // A request 1 for an open window only focuses it; a request -1 for a
    // closed one does nothing.
    w.openSpectrumWindow(3);
    w.openSpectrumWindow(4);
    QMdiSubWindow *three = w.spectrumWindow(3);
    SetWindowRequest(3, 1);
    SetWindowRequest(9, -1);
    w.timer1Timer();
    EXPECT_EQ(w.spectrumWindow(3), three);
    EXPECT_EQ(w.mdiArea()->activeSubWindow(), three);
    EXPECT_EQ(w.spectrumWindow(9), nullptr);
    EXPECT_EQ(GetWindowRequest(3), 0); // read and cleared

    // Three files handed over with window 63 actual go to 63, 64 and 1.
    const std::string dir = quma::test::instance().root + "/pending";
    fs::create_directories(dir);
    std::vector<std::string> files;
    for (int k = 0; k < 3; ++k) {
        ClearSpectrum(0, 2);
        SetChannel(0, 2, 20, 100 + k);
        files.push_back(dir + "/f" + std::to_string(k) + ".spc");
        ASSERT_EQ(SaveSpectrum(2, files.back().c_str(), 0, 0), 0);
    }
    w.mutableState().actualWindow = 63;
    for (const std::string &f : files)
        w.mutableState().pendingSpectrumFiles.push_back(f);
    w.timer1Timer();
    EXPECT_TRUE(w.state().pendingSpectrumFiles.empty());
    const int windowsOf[3] = {63, 64, 1};
    for (int k = 0; k < 3; ++k) {
        const int n = windowsOf[k];
        EXPECT_NE(w.spectrumWindow(n), nullptr) << n;
        EXPECT_EQ(GetChannel(0, GetWindowSpectrumNumber(n), 20), 100 + k) << n;
    }
}

TEST_F(ShellTest, RefreshRotationDrawsOneWindowPerTick)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    w.openSpectrumWindow(3);
    w.openSpectrumWindow(7);
    pump(20);
    w.mutableState().refreshPosition = 0;
    std::vector<int> drawn;
    for (int i = 0; i < 4; ++i) {
        w.refreshSpectra();
        drawn.push_back(w.state().refreshWindow);
    }
    EXPECT_EQ(drawn, (std::vector<int>{3, 7, 0, 3}));
    // A window that is still drawing is skipped in that pass.
    w.mutableState().refreshPosition = 0;
    SetWindowRefreshActive(3, true);
    w.refreshSpectra();
    EXPECT_EQ(w.state().refreshWindow, 7);
    SetWindowRefreshActive(3, false);
    // A window that is gone is never drawn, even while the core still
    // reports it visible.
    delete w.spectrumWindow(7);
    pump(20);
    SetWindowVisible(7, true);
    w.mutableState().refreshPosition = 3;
    w.refreshSpectra();
    EXPECT_EQ(w.state().refreshWindow, 0);
    SetWindowVisible(7, false);
    // Window 64 drawn: the next tick starts at window 1 again.
    w.openSpectrumWindow(64);
    w.mutableState().refreshPosition = 63;
    w.refreshSpectra();
    EXPECT_EQ(w.state().refreshWindow, 64);
    EXPECT_EQ(w.state().refreshPosition, 0);
}

TEST(RateMeter, RangesFollowTheRateHandedOverBefore)
{
    application();
    shell::RateMeterBar meter;
    double displayed = 0;
    struct Step {
        double rate;
        bool log;
        double value, end;
        const char *caption;
        int range;
    } steps[] = {
        {950, false, 0, 1000, "Count Rate [cps]", 0},   // shows the previous 0
        {950, false, 0.95, 10, "Count Rate [kcps]", 1}, // 950 cps: the 10 kcps range
        {400, false, 0.95, 10, "Count Rate [kcps]", 1},
        {400, false, 400, 1000, "Count Rate [cps]", 0}, // back to 0..1000
        {9500, false, 400, 1000, "Count Rate [cps]", 0},
        {9500, false, 9.5, 10, "Count Rate [kcps]", 1}, // one range per step
        {9500, false, 9.5, 100, "Count Rate [kcps]", 2},
        {4000, false, 9.5, 100, "Count Rate [kcps]", 2},
        {4000, false, 4, 10, "Count Rate [kcps]", 1},
        {200, true, 4, 100, "Count Rate [kcps]", 2}, // logarithmic: always kcps up to 100
        {200, true, 0.2, 100, "Count Rate [kcps]", 2},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.rate);
        meter.setLogarithmic(s.log);
        shell::showCountRate(meter, displayed, s.rate, "Count Rate");
        EXPECT_DOUBLE_EQ(meter.value(), s.value);
        EXPECT_DOUBLE_EQ(meter.scaleEnd(), s.end);
        EXPECT_EQ(meter.caption().toStdString(), s.caption);
        EXPECT_EQ(meter.range(), s.range);
        EXPECT_EQ(displayed, s.rate);
    }
}

TEST(RateMeter, CountRateInSixtyFourBitsAndItsLeds)
{
    application();
    shell::RateMeterBar meter;
    const int64_t total = shell::regionCountTotal(3);
    struct Case {
        int64_t prev;
        double elapsed, rate;
        bool led1;
    } cases[] = {
        {total - 5, 0, 0, false}, // no time passed: no rate
        {total - 1000, 2, 500, false},
        {total - 40000, 2, 20000, true}, // above 15000 cps: LED 1
        {total - (int64_t(1) << 33), 1, double(int64_t(1) << 33), true},
    };
    for (const Case &c : cases) {
        int64_t prev = c.prev;
        EXPECT_DOUBLE_EQ(shell::countRate(prev, 3, c.elapsed, &meter), c.rate);
        EXPECT_EQ(prev, total); // the new total is kept either way
        EXPECT_EQ(meter.led(1), c.led1);
        EXPECT_EQ(meter.led(2), !c.led1);
    }
    // The meter draws its bar: at 950 cps in the 10 kcps range a tenth is filled.
    meter.resize(170, 34);
    double displayed = 950;
    shell::showCountRate(meter, displayed, 950, "Count Rate");
    const QImage image = meter.grab().toImage();
    image.save(QString::fromStdString(quma::test::instance().moduleDir + "/shell_rate_meter.png"));
    int green = 0;
    for (int x = 0; x < image.width(); ++x)
        green += image.pixelColor(x, 20).green() > 100 && image.pixelColor(x, 20).red() < 60;
    EXPECT_GT(green, 8);
    EXPECT_LT(green, 30);
}

// The rate meter's caption, in each language and in both units, stands
// whole beside its two lamps: the meter widens for it, and the bar that
// holds it overlaps none of the bars beside it.
TEST_F(ShellTest, RateMeterCaptionStandsWholeBesideItsLampsInEveryLanguage)
{
    QumaWin &w = start();
    w.resize(1400, 700);
    w.show();
    pump(50);
    shell::RateMeterBar *meter = w.rateMeter();
    ASSERT_NE(meter, nullptr);
    struct Case {
        const char *language, *file, *caption;
    } cases[] = {
        {.language = "english", .file = "english", .caption = "Count Rate"},
        {.language = "deutsch", .file = "deutsch", .caption = "Z\u00e4hlrate"},
        {.language = "fran\u00e7ais", .file = "francais", .caption = "Taux de comptage"},
        {.language = "italiano", .file = "italiano", .caption = "Frequenza di conteggio"},
    };
    for (const Case &c : cases) {
        chooseLanguage(w, c.language);
        // The caption the language change gave, in the unit kept.
        const QString text = meter->caption().section(" [", 0, 0);
        EXPECT_EQ(text, QString::fromUtf8(c.caption)) << c.language;
        // The program's font, and the wider and larger DejaVu Sans a desktop
        // may give.
        for (const QFont &font : {QApplication::font(), QFont("DejaVu Sans", 14)}) {
            meter->setFont(font);
            for (const char *unit : {" [cps]", " [kcps]"}) {
                SCOPED_TRACE(std::string(c.language) + unit + " " + font.family().toStdString());
                meter->setCaption(text + unit);
                pump(20);
                const QFontMetrics fm(meter->captionFont());
                const QRect caption = meter->captionRect();
                EXPECT_LE(fm.horizontalAdvance(meter->caption()), caption.width())
                    << "caption " << caption.width() << " px wide in a meter of "
                    << meter->width();
                for (int led = 1; led <= 2; ++led) {
                    EXPECT_FALSE(caption.intersects(meter->ledRect(led))) << "lamp " << led;
                    EXPECT_TRUE(meter->rect().contains(meter->ledRect(led))) << "lamp " << led;
                }
                EXPECT_TRUE(meter->isVisible());
                EXPECT_LE(fm.height(), caption.height());
                EXPECT_GE(meter->width(), meter->sizeHint().width()) << "squeezed by its bar";
                EXPECT_GE(meter->height(), meter->sizeHint().height()) << "squeezed by its bar";
                // The bars of the first row stand side by side, none over another.
                for (int i = 0; i < QumaWin::kCoolBars; ++i) {
                    for (int j = i + 1; j < QumaWin::kCoolBars; ++j) {
                        if (w.coolBar(i)->isVisible() && w.coolBar(j)->isVisible()) {
                            EXPECT_FALSE(
                                w.coolBar(i)->geometry().intersects(w.coolBar(j)->geometry()))
                                << QumaWin::coolBarName(i) << " over " << QumaWin::coolBarName(j);
                        }
                    }
                }
            }
            shot(*meter->parentWidget(), ("rate_meter_" + std::string(c.file) + "_" +
                                          font.family().remove(' ').toStdString())
                                             .c_str());
        }
        meter->setFont(QApplication::font());
    }
    chooseLanguage(w, "english");
}

// A spectrum window whose spectrum is renamed rewrites its own entry of the
// window list (found by the window's number, also when the window shows
// another spectrum than its number); the other entries stay.
TEST_F(ShellTest, WindowListEntryFollowsTheSpectrumName)
{
    QumaWin &w = start();
    w.show();
    pump();
    SetSpectrumName(5, "FIRST.SPC");
    SetSpectrumName(8, "OTHER.SPC");
    SetSpectrumName(6, "SIX.SPC");
    SetWindowSpectrumNumber(6, 8);
    w.openSpectrumWindow(5);
    w.openSpectrumWindow(6);
    pump(20);
    QComboBox *list = w.windowListBox();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "5 - FIRST.SPC");
    EXPECT_EQ(list->itemText(1), "6 - OTHER.SPC");
    struct Case {
        int spectrum;
        const char *name;
        const char *first, *second;
    } cases[] = {
        {5, "RENAMED.SPC", "5 - RENAMED.SPC", "6 - OTHER.SPC"},
        {8, "A - B.SPC", "5 - RENAMED.SPC", "6 - A - B.SPC"},
        {6, "UNSHOWN.SPC", "5 - RENAMED.SPC", "6 - A - B.SPC"}, // no window shows it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetSpectrumName(c.spectrum, c.name);
        for (int n : {5, 6}) {
            ASSERT_NE(w.spectrumForm(n), nullptr);
            w.spectrumForm(n)->Refr();
        }
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->itemText(0), c.first);
        EXPECT_EQ(list->itemText(1), c.second);
    }
    SetWindowSpectrumNumber(6, 6);
}
