// The spectrum arithmetic and X-axis rescaling dialog on the real core with
// the main window and the default installation's simulated instruments:
// each menu command opens its page and the execution changes the actual
// spectrum's channels as expected; the rescaling moves a peak to the
// expected channel from coefficients or from channel pairs, keeps a
// singular channel system from changing anything, previews the map over
// the spectrum and takes channels from double-clicked peaks.
#include "shellfixture.h"

#include "app/analysis/compform.h"
#include "app/display/spectrumform.h"
#include "app/shell/commands.h"
#include "app/shell/settings.h"
#include "app/tests/boxanswerer.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"
#include "platform/ui.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <cstdlib>
#include <functional>

using namespace shelltest;
using analysis::TCompForm;
using shell::QumaWin;

namespace {

void compFill(int spec, const std::function<int(int)> &counts)
{
    const int length = GetSpectrumLength(0, spec);
    for (int ch = 0; ch < length; ++ch)
        SetChannel(0, spec, ch, counts(ch));
}

void compSavePicture(QWidget *w, const std::string &name)
{
    if (const char *dir = std::getenv("QUMA_SHOTS")) {
        pump(); // the pages' layouts settle first
        fs::create_directories(dir);
        w->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }
}

class CompFormTest : public ShellTest {
protected:
    // Spectra 12-15 of 1,024 channels, spectrum window n active.
    QumaWin &startOnShortWindow(int n)
    {
        for (int spec = 12; spec <= 15; ++spec)
            SetSpectrumLength(0, spec, 1024);
        return startOnWindow(n);
    }
    // The dialog that the menu command opens (the newest one).
    TCompForm *command(QumaWin &w, const std::string &keyword)
    {
        const std::vector<TCompForm *> before = forms(w);
        shell::MainCommands(&w).handler(keyword)();
        for (TCompForm *f : forms(w))
            if (std::find(before.begin(), before.end(), f) == before.end())
                return f;
        return nullptr;
    }
    static std::vector<TCompForm *> forms(QumaWin &w)
    {
        std::vector<TCompForm *> out;
        for (QDialog *d : w.findChildren<QDialog *>())
            if (auto *f = dynamic_cast<TCompForm *>(d); f && f->isVisible())
                out.push_back(f);
        return out;
    }
    template <typename T>
    static T *part(TCompForm *f, const char *name)
    {
        return f->findChild<T *>(name);
    }
    static double edit(TCompForm *f, const char *name)
    {
        return part<QDoubleSpinBox>(f, name)->value();
    }
    static void setEdit(TCompForm *f, const char *name, double v)
    {
        part<QDoubleSpinBox>(f, name)->setValue(v);
    }
    static QString page(TCompForm *f)
    {
        return part<QTabWidget>(f, "PageControl")->currentWidget()->objectName();
    }
    // Channel mode on, destination spectrum dest, every pair cleared.
    static void channelMode(TCompForm *f, int dest)
    {
        part<QCheckBox>(f, "RescaleByChannelsBox")->setChecked(true);
        part<QComboBox>(f, "RescaleSpecSelect")->setCurrentIndex(dest - 1);
        for (const char *name : {"K1Edit", "K2Edit", "K3Edit", "K1NEdit", "K2NEdit", "K3NEdit"})
            setEdit(f, name, 0);
    }
    void TearDown() override
    {
        if (window)
            for (TCompForm *f : forms(*window))
                f->close();
        pump();
        ShellTest::TearDown();
    }
};

// Each arithmetic command opens its page; Execute changes the actual
// spectrum (12) channel by channel with spectrum 13 or the factor.
TEST_F(CompFormTest, ArithmeticCommandsChangeTheActualSpectrum)
{
    QumaWin &w = startOnShortWindow(12);
    ASSERT_EQ(GetSpectrumLength(0, 12), GetSpectrumLength(0, 13));
    struct Case {
        const char *keyword, *logWord, *page;
        std::function<int(int)> actual, other;
        std::function<void(TCompForm *)> choose;
        std::function<int(int)> expected;
    };
    const Case cases[] = {
        {.keyword = "ADDSPECTRUM",
         .logWord = "ADDSPEC",
         .page = "AddTabSheet",
         .actual = [](int ch) { return 2 * ch; },
         .other = [](int) { return 10; },
         .choose = [](TCompForm *f) { part<QComboBox>(f, "AddSpecSelect")->setCurrentIndex(12); },
         .expected = [](int ch) { return 2 * ch + 10; }},
        {.keyword = "SUBSPECTRUM",
         .logWord = "SUBSPEC",
         .page = "SubtractTabSheet",
         .actual = [](int ch) { return 100 + ch; },
         .other = [](int ch) { return ch; },
         .choose =
             [](TCompForm *f) { part<QComboBox>(f, "SubtractSpecSelect")->setCurrentIndex(12); },
         .expected = [](int) { return 100; }},
        {.keyword = "MULSPECTRUM",
         .logWord = "MULSPEC",
         .page = "MultiplyTabSheet",
         .actual = [](int ch) { return ch % 7; },
         .other = [](int) { return 0; },
         .choose = [](TCompForm *f) { setEdit(f, "MultiplyEdit", 1.2); },
         .expected = [](int ch) { return static_cast<int>(std::lround(1.2 * (ch % 7))); }},
        // Result factor x actual / chosen; 0 where the chosen spectrum is 0.
        {.keyword = "DIVSPECTRUM",
         .logWord = "DIVSPEC",
         .page = "DivideTabSheet",
         .actual = [](int) { return 100; },
         .other = [](int ch) { return ch % 2 ? 50 : 0; },
         .choose =
             [](TCompForm *f) {
                 part<QComboBox>(f, "DivideSpecSelect")->setCurrentIndex(12);
                 setEdit(f, "DivideEdit", 3);
             },
         .expected = [](int ch) { return ch % 2 ? 6 : 0; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.keyword);
        compFill(12, k.actual);
        compFill(13, k.other);
        TCompForm *form = command(w, k.keyword);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(programEvents().back(), k.logWord);
        EXPECT_EQ(page(form), k.page);
        EXPECT_EQ(form->windowTitle(), "Spectrum Manipulation");
        EXPECT_EQ(form->actualSpectrum(), 12);
        k.choose(form);
        QTest::mouseClick(part<QPushButton>(form, "CompExecute"), Qt::LeftButton);
        for (int ch : {0, 1, 5, 100, 513})
            EXPECT_EQ(GetChannel(0, 12, ch), k.expected(ch)) << "channel " << ch;
        EXPECT_TRUE(form->isVisible()) << "the dialog stays open";
        form->close();
        pump();
    }

    // With spectrum 1 active the add page offers spectrum 2 to add.
    SetActualWindow(1);
    TCompForm *form = command(w, "ADDSPECTRUM");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(part<QComboBox>(form, "AddSpecSelect")->currentText(), "2");
    EXPECT_EQ(part<QGroupBox>(form, "DivideGroupBox")->title(), " Spectrum 1 by ");
}

// Rescaling into spectrum 14 from channel pairs and from coefficients: a
// single-channel peak of spectrum 12 lands where the map says.
TEST_F(CompFormTest, RescaleMovesAPeakToTheExpectedChannel)
{
    QumaWin &w = startOnShortWindow(12);
    const std::string folder = quma::test::instance().home + "/SPECTRUM/";
    SetSpectrumPath(14, folder.c_str());
    auto peakAt = [](int channel) {
        compFill(12, [channel](int ch) { return ch == channel ? 1000 : 0; });
        compFill(14, [](int) { return 7; });
    };
    TCompForm *form = command(w, "RESCALESPECTRUM");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(programEvents().back(), "RESCALESPEC");
    EXPECT_EQ(page(form), "RescaleTabSheet");
    channelMode(form, 14);
    EXPECT_TRUE(part<QGroupBox>(form, "RescaleChannelGroupBox")->isVisible());
    EXPECT_FALSE(part<QGroupBox>(form, "RescaleGroupBox")->isVisible());

    // Only K1 = 100, K1' = 110: C = -10, B = 1, A = 0 in the inverse form.
    peakAt(100);
    setEdit(form, "K1Edit", 100);
    setEdit(form, "K1NEdit", 110);
    form->OkClick();
    EXPECT_EQ(GetChannel(0, 14, 110), 1000);
    EXPECT_EQ(GetChannel(0, 14, 100), 0);
    EXPECT_EQ(edit(form, "RescaleCEdit"), -10);
    EXPECT_EQ(edit(form, "RescaleBEdit"), 1);
    EXPECT_EQ(edit(form, "RescaleAEdit"), 0);
    EXPECT_TRUE(part<QCheckBox>(form, "InverseCheckBox")->isChecked());

    // Only pair 2 = (200, 100): pair 3 becomes (400, 200) and K = 2 K'.
    peakAt(200);
    channelMode(form, 14);
    setEdit(form, "K2Edit", 200);
    setEdit(form, "K2NEdit", 100);
    form->OkClick();
    EXPECT_EQ(edit(form, "K3Edit"), 400);
    EXPECT_EQ(edit(form, "K3NEdit"), 200);
    EXPECT_NEAR(edit(form, "RescaleBEdit"), 2, 1e-9);
    EXPECT_NEAR(edit(form, "RescaleCEdit"), 0, 1e-9);
    EXPECT_EQ(GetChannel(0, 14, 100), 1000);
    std::ifstream var(folder + "Rescale.var", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(var)), {});
    EXPECT_EQ(text, "$A %f 0.00000000\r\n$B %f 2.00000000\r\n$C %f 0.00000000\r\n");

    // Switching to the coefficients and executing repeats the same rescale.
    compFill(14, [](int) { return 7; });
    part<QCheckBox>(form, "RescaleByChannelsBox")->setChecked(false);
    form->OkClick();
    EXPECT_EQ(GetChannel(0, 14, 100), 1000);

    // Three pairs on K = 0.001 K'^2 + 0.5 K' + 20.
    auto oldOf = [](double k) { return 0.001 * k * k + 0.5 * k + 20; };
    peakAt(static_cast<int>(oldOf(300)));
    channelMode(form, 14);
    setEdit(form, "K1Edit", oldOf(100));
    setEdit(form, "K1NEdit", 100);
    setEdit(form, "K2Edit", oldOf(200));
    setEdit(form, "K2NEdit", 200);
    setEdit(form, "K3Edit", oldOf(400));
    setEdit(form, "K3NEdit", 400);
    form->OkClick();
    EXPECT_NEAR(edit(form, "RescaleAEdit"), 0.001, 1e-6);
    EXPECT_NEAR(edit(form, "RescaleBEdit"), 0.5, 1e-6);
    EXPECT_NEAR(edit(form, "RescaleCEdit"), 20, 1e-6);
    EXPECT_EQ(GetChannel(0, 14, 300), 1000) << "old channel 260 lands in new channel 300";

    // Two pairs with the same new channel: singular, nothing changes.
    compFill(14, [](int) { return 7; });
    channelMode(form, 14);
    setEdit(form, "K1Edit", 100);
    setEdit(form, "K1NEdit", 50);
    setEdit(form, "K2Edit", 300);
    setEdit(form, "K2NEdit", 50);
    const double b = edit(form, "RescaleBEdit");
    EXPECT_FALSE(form->CalcRescaleParameter(false));
    EXPECT_EQ(GetChannel(0, 14, 50), 7);
    EXPECT_EQ(edit(form, "RescaleBEdit"), b);

    // No pair at all: nothing to map, the destination stays.
    channelMode(form, 14);
    EXPECT_FALSE(form->CalcRescaleParameter(false));
    EXPECT_EQ(GetChannel(0, 14, 10), 7);

    // Coefficients in the direct form: K' = K + 10 spreads old channel 100
    // into new channel 110.
    peakAt(100);
    part<QCheckBox>(form, "RescaleByChannelsBox")->setChecked(false);
    part<QCheckBox>(form, "InverseCheckBox")->setChecked(false);
    EXPECT_EQ(part<QLabel>(form, "FunctionLabel")->text(),
              QString::fromUtf8("K\u00b4 = A * K\u00b2 + B * K + C"));
    setEdit(form, "RescaleAEdit", 0);
    setEdit(form, "RescaleBEdit", 1);
    setEdit(form, "RescaleCEdit", 10);
    QTest::mouseClick(part<QPushButton>(form, "CompExecute"), Qt::LeftButton);
    EXPECT_EQ(GetChannel(0, 14, 110), 1000);
}

// The preview draws the map over the spectrum and leaves the spectra; a
// rescale edit entered takes the curve away again. A double click on a
// peak fills the focused channel edit with its centroid.
TEST_F(CompFormTest, PreviewAndPickedChannels)
{
    QumaWin &w = startOnShortWindow(12);
    compFill(12, [](int ch) {
        return static_cast<int>(20 + 3000 * std::exp(-0.5 * (ch - 300.0) * (ch - 300.0) / 16));
    });
    DefineROI(12, 1, 285, 315, 0x00FF00);
    auto *spectrum = dynamic_cast<display::TSpectrumForm *>(w.spectrumWindow(12)->widget());
    ASSERT_NE(spectrum, nullptr);
    spectrum->Refr();
    TCompForm *form = command(w, "RESCALESPECTRUM");
    ASSERT_NE(form, nullptr);
    channelMode(form, 15);
    auto *k1 = part<QDoubleSpinBox>(form, "K1Edit");
    auto *k1n = part<QDoubleSpinBox>(form, "K1NEdit");

    // A real double click on the peak: its centroid enters K1, the focus
    // moves on to K1'.
    QApplication::setActiveWindow(form);
    k1->setFocus();
    const QPoint at(spectrum->channelColumn(300), spectrum->plotRect().center().y());
    QTest::mouseClick(spectrum, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(spectrum, Qt::LeftButton, Qt::NoModifier, at);
    form->Timer1Timer();
    EXPECT_NEAR(k1->value(), 300.5, 0.05);
    // Without an ROI the cursor's whole channel is taken.
    SetCursorPosition(12, 150.7);
    SetDBLClickInfo(12);
    form->Timer1Timer();
    EXPECT_EQ(k1n->value(), 150);

    // Typed pairs and the preview: the curve is drawn, no channel changes.
    k1->selectAll();
    QTest::keyClicks(k1, "300");
    setEdit(form, "K2Edit", 600);
    setEdit(form, "K2NEdit", 450);
    const int before = GetChannel(0, 12, 300);
    QTest::mouseClick(part<QPushButton>(form, "PreviewButton"), Qt::LeftButton);
    EXPECT_EQ(GetWindowFunctionFlag(12), 3);
    double c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0;
    GetWindowFunctionCoeff(12, &c0, &c1, &c2, &c3, &c4, &c5);
    EXPECT_NEAR(c1, 1, 1e-9); // K = K' + 150
    EXPECT_NEAR(c0, 150, 1e-9);
    EXPECT_EQ(GetChannel(0, 12, 300), before);
    spectrum->Refr();
    compSavePicture(form, "compform_rescale");
    compSavePicture(spectrum, "compform_preview");
    // Pixel probe: the preview line rises through the plot (no spectrum).
    const QImage picture = spectrum->image();
    const QRect plot = spectrum->plotRect();
    auto lineRow = [&](double channel) {
        const int x = spectrum->channelColumn(channel);
        for (int y = plot.top() + 2; y < plot.bottom() - 1; ++y)
            if (qGray(picture.pixel(x, y)) < 100)
                return y;
        return -1;
    };
    EXPECT_GT(lineRow(100), lineRow(700));
    // Entering a rescale edit removes the curve.
    part<QDoubleSpinBox>(form, "K2Edit")->setFocus();
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(part<QDoubleSpinBox>(form, "K2Edit"), &in);
    EXPECT_EQ(GetWindowFunctionFlag(12), 0);
}

// The coefficients, the mode switches and the destination are kept in the
// settings between dialogs; the direct X-axis command only logs around the
// core's call.
// Every page's tab is in sight and whole in each language, the longer
// German and French captions too, also after a switch while the dialog is
// open: none hides behind the tab bar's scroll arrows.
TEST_F(CompFormTest, EveryPageTabIsWholeInEveryLanguage)
{
    QumaWin &w = startOnShortWindow(12);
    const auto choose = [&](const char *label) { chooseLanguage(w, label); };
    const auto expectWholeTabs = [](TCompForm *f, const std::string &what) {
        pump(20);
        const QTabBar *bar = part<QTabWidget>(f, "PageControl")->tabBar();
        ASSERT_EQ(bar->count(), 5);
        for (int i = 0; i < bar->count(); ++i) {
            const QRect r = bar->tabRect(i);
            EXPECT_TRUE(r.left() >= 0 && r.right() < bar->width())
                << what << ": tab '" << bar->tabText(i).toStdString() << "' at " << r.left()
                << ".." << r.right() << " outside the bar of " << bar->width();
            EXPECT_GE(r.width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i)))
                << what << ": tab '" << bar->tabText(i).toStdString() << "' cut";
        }
        for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
            EXPECT_FALSE(arrow->isVisible()) << what << ": the tab bar scrolls";
    };
    const char *languages[] = {"english", "deutsch", "fran\u00e7ais", "italiano"};
    for (const char *language : languages) {
        choose(language);
        TCompForm *form = command(w, "ADDSPECTRUM");
        ASSERT_NE(form, nullptr) << language;
        expectWholeTabs(form, language);
        compSavePicture(form, std::string("compform_tabs_") + (language[0] == 'f' ? "francais" : language));
        form->close();
        pump();
    }
    // Opened in English, switched to German while open.
    choose("english");
    TCompForm *form = command(w, "ADDSPECTRUM");
    ASSERT_NE(form, nullptr);
    choose("deutsch");
    expectWholeTabs(form, "switched to deutsch while open");
    form->close();
    choose("english");
}

TEST_F(CompFormTest, SettingsAreKeptBetweenDialogs)
{
    QumaWin &w = startOnShortWindow(12);
    TCompForm *form = command(w, "MULSPECTRUM");
    ASSERT_NE(form, nullptr);
    setEdit(form, "RescaleAEdit", 0.25);
    setEdit(form, "RescaleBEdit", 1.5);
    setEdit(form, "RescaleCEdit", -3);
    part<QCheckBox>(form, "InverseCheckBox")->setChecked(true);
    part<QCheckBox>(form, "RescaleByChannelsBox")->setChecked(true);
    part<QComboBox>(form, "RescaleSpecSelect")->setCurrentIndex(19);
    form->move(40, 50);
    QTest::mouseClick(part<QPushButton>(form, "CompQuit"), Qt::LeftButton);
    pump();
    const shell::Settings settings(platform::installationSection());
    EXPECT_EQ(settings.readString("CompSpecScaleA", ""), "0.25");
    EXPECT_EQ(settings.readString("CompSpecScaleC", ""), "-3");
    EXPECT_EQ(settings.readInteger("RescaleSpec", 0), 19);

    TCompForm *again = command(w, "RESCALESPECTRUM");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(edit(again, "RescaleAEdit"), 0.25);
    EXPECT_EQ(edit(again, "RescaleBEdit"), 1.5);
    EXPECT_TRUE(part<QCheckBox>(again, "InverseCheckBox")->isChecked());
    EXPECT_TRUE(part<QCheckBox>(again, "RescaleByChannelsBox")->isChecked());
    EXPECT_TRUE(part<QPushButton>(again, "PreviewButton")->isVisible());
    EXPECT_EQ(part<QComboBox>(again, "RescaleSpecSelect")->currentText(), "20");
    EXPECT_EQ(again->pos(), QPoint(40, 50));
    EXPECT_EQ(part<QLabel>(again, "FunctionLabel")->text(),
              QString::fromUtf8("A * K\u00b4\u00b2 + B * K\u00b4 + C = K"));

    compFill(12, [](int ch) { return ch < 10 ? 5 : 0; });
    {
        // Spectrum 12 holds counts: the operator is asked first.
        BoxButton answer(platform::IDOK);
        shell::MainCommands(&w).handler("RESCALESPECTRUMXAXIS")();
        ASSERT_EQ(answer.asked.size(), 1u);
    }
    EXPECT_EQ(programEvents().back(), "RESCALESPECXAXIS");
}

} // namespace
