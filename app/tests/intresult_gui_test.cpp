// The integration result window on the real core and peak-fit library: opened
// by the INTEGRATE command of the main window for the active spectrum window,
// it integrates and fits a known Gaussian peak on a sloped background, names
// the nuclide from the nuclide table, keeps the fit with the ROI entry so the
// spectrum window draws it, writes its report files and clears the fits when
// it closes.
#include "shellfixture.h"

#include "boxanswerer.h"

#include "app/analysis/intresult.h"
#include "app/display/fitlibrary.h"
#include "app/display/spectrumform.h"
#include "app/shell/menudef.h"
#include "app/shell/settings.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "include/Qumaint32.h"
#include "nucdb/nuclidetable.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "testsupport/savecases.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

using namespace shelltest;
using analysis::TIntResult;
using shell::QumaWin;

namespace {

// The peak every test integrates: channels, keV at 0.5 keV a channel.
struct IntresPeak {
    int length = 4096;
    double centroid = 1323.3, sigma = 4.0, height = 5000.0;
    double bg0 = 150.0, bg1 = 0.02; // background bg0 + bg1 * channel
    int left = 1290, right = 1360;  // the ROI around it
    double live = 200.0;            // seconds
    double keVPerChannel = 0.5;
};

double intresCounts(const IntresPeak &p, int i)
{
    // Channel i spans i .. i + 1: its counts are those at its middle.
    const double x = (i + 0.5 - p.centroid) / p.sigma;
    return std::nearbyint(p.bg0 + p.bg1 * i + p.height * std::exp(-0.5 * x * x));
}

// Spectrum spec holds the peak (and nothing else), calibrated in keV.
void writeIntresPeak(int spec, const IntresPeak &p, const char *unit = "keV")
{
    SetSpectrumLength(0, spec, p.length);
    int32_t *c = GetSubSpectrumAddress(spec, 0);
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < p.length; ++i)
        c[i] = static_cast<int32_t>(intresCounts(p, i));
    SetEnergyCalibration(spec, 0, 0, p.keVPerChannel, 0);
    SetXUnit(spec, unit);
    SetLiveTime(0, spec, p.live);
    SetSpectrumName(spec, "PEAK.TEST.SPC");
    DeleteAllRois(spec);
}

double intresGross(const IntresPeak &p)
{
    double sum = 0;
    for (int i = p.left; i <= p.right; ++i)
        sum += intresCounts(p, i);
    return sum;
}

double intresNet(const IntresPeak &p) { return p.height * p.sigma * std::sqrt(2 * M_PI); }

// A nuclide table of the test's own in the nuclide folder, chosen in the core.
void useIntresTable(const std::vector<nucdb::NuclideLine> &lines)
{
    const std::string folder = base::nucdataDir();
    fs::create_directories(folder);
    fs::remove(fs::path(folder) / "IntLines.db");
    auto t = nucdb::NuclideTable::create("IntLines", folder);
    ASSERT_NE(t, nullptr);
    for (const nucdb::NuclideLine &l : lines)
        ASSERT_TRUE(t->insert(l));
    SetNuclideDatabaseName("IntLines.db");
}

nucdb::NuclideLine intresLine(double energy, const char *name, double probability,
                              double efficiency, bool test = true)
{
    return {energy, name, 9.49e8, 30.0, probability, efficiency, test, 0};
}

QAction *integrateAction(QumaWin &w)
{
    for (QObject *e : w.menuDefinitions()->entriesOf("INTEGRATE"))
        if (auto *a = qobject_cast<QAction *>(e))
            return a;
    return nullptr;
}

QString intresField(QWidget *w, const char *name)
{
    auto *e = w->findChild<QLineEdit *>(name);
    return e ? e->text() : QString("<no %1>").arg(name);
}

double intresNumber(QWidget *w, const char *name) { return intresField(w, name).toDouble(); }

// Pixels of the fitted curve (drawn in gray) inside the plot of a window.
int intresFitPixels(display::TSpectrumForm &form)
{
    for (int i = 0; i < 3; ++i)
        form.Refr();
    const QImage &image = form.image();
    const QRect plot = form.plotRect().intersected(image.rect());
    int n = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            n += image.pixel(x, y) == QColor(Qt::gray).rgb();
    return n;
}

std::string intresRead(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void intresShot(QWidget *w, const char *name)
{
    if (const char *dir = std::getenv("QUMA_SHOTS"))
        w->grab().save(QString(dir) + "/" + name + ".png");
}

class IntresTest : public ShellTest {
protected:
    // The main window with spectrum window n active, its spectrum holding
    // the peak in ROI 1 and the cursor on the peak.
    QumaWin &startOn(int n, const IntresPeak &peak = {},
                     const std::vector<nucdb::NuclideLine> &lines = {})
    {
        QumaWin &w = start();
        w.show();
        pump();
        if (!lines.empty())
            useIntresTable(lines);
        writeIntresPeak(n, peak);
        DefineROI(n, 1, peak.left, peak.right, 0x00FF00);
        activate(w, n);
        SetCursorPosition(n, std::round(peak.centroid));
        return w;
    }
    TIntResult *integrate(QumaWin &w)
    {
        QAction *a = integrateAction(w);
        EXPECT_NE(a, nullptr);
        if (a)
            a->trigger();
        pump(20);
        return analysis::integrationWindow(w.state().actualWindow);
    }
    void TearDown() override
    {
        display::fitLibrary().enablePearson(false);
        display::fitLibrary().enableGauss(true);
        SetNuclideDatabaseName("Nuclide.db");
        ShellTest::TearDown();
    }
};

} // namespace

// INTEGRATE on a window whose cursor lies in an ROI shows the known peak:
// centroid, widths and areas from the fit within its tolerance, region and
// energies, count rate, the nuclide of the table (only selected lines count)
// and its activity; the fit is kept with the ROI, whose text names the
// nuclide, and the spectrum window draws the fitted curve until the window
// closes.
TEST_F(IntresTest, IntegrateShowsTheFittedPeakOfTheCursorRoi)
{
    const IntresPeak peak;
    QumaWin &w = startOn(12, peak,
                         {intresLine(657.76, "Ag-110m", 95.61, 3.0),
                          intresLine(661.5, "Xx-unsel", 1000.0, 3.0, false),
                          intresLine(661.657, "Cs-137", 85.1, 2.5)});
    display::TSpectrumForm *form = w.spectrumForm(12);
    ASSERT_NE(form, nullptr);
    const int pixelsBefore = intresFitPixels(*form);

    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isVisible());
    EXPECT_EQ(r->parentWidget(), &w);
    EXPECT_EQ(r->windowTitle(), "Integration Result Window:12");
    // Wide enough for the title bar to show the caption whole, in a bold
    // font, beside its buttons.
    QFont bold = r->font();
    bold.setBold(true);
    EXPECT_GE(r->width(), QFontMetrics(bold).horizontalAdvance(r->windowTitle()) + 80);
    EXPECT_EQ(programEvents().back(), "INTEGRATE");
    EXPECT_EQ(r->findChild<QLabel *>("FitStatusText")->text(), "Fit: Gauss");

    EXPECT_NEAR(intresNumber(r, "CentroidC"), peak.centroid, 0.05);
    EXPECT_NEAR(intresNumber(r, "CentroidEn"), peak.centroid * 0.5, 0.03);
    const QString fwhm = intresField(r, "FWHMC");
    EXPECT_NEAR(fwhm.left(fwhm.indexOf('(')).toDouble(), 2.355 * peak.sigma, 0.05)
        << fwhm.toStdString();
    EXPECT_TRUE(fwhm.endsWith("(0.7%)")) << fwhm.toStdString();
    const QString fwhmEn = intresField(r, "FWHMEn");
    EXPECT_NEAR(fwhmEn.left(fwhmEn.indexOf('(')).toDouble(), 0.5 * 2.355 * peak.sigma, 0.03);
    EXPECT_EQ(intresField(r, "RegionC"), "1290-1360");
    EXPECT_EQ(intresField(r, "RegionEn"), "645-680");

    const double gross = intresGross(peak);
    const double net = intresNumber(r, "NetCounts");
    EXPECT_NEAR(net, intresNet(peak), 0.01 * intresNet(peak));
    EXPECT_EQ(intresField(r, "GrosCounts").toStdString(),
              base::floatToStrF(gross, base::FloatFormat::Fixed, 10, 0));
    EXPECT_NEAR(intresNumber(r, "BackCounts"), gross - net, 1.0);
    EXPECT_NEAR(intresNumber(r, "CPSBevel"), net / peak.live, 0.01);
    EXPECT_EQ(intresField(r, "NuclidBevel"), "Cs-137?");
    const double activity = net * 10000 / (2.5 * 85.1 * peak.live);
    EXPECT_NEAR(intresNumber(r, "BqBevel"), activity, 1e-4 * activity); // net shown rounded
    EXPECT_EQ(intresField(r, "NuclideDBLabel"), "INTLINES.DB");

    // The fit stays with ROI 1; ROI 0 marks the integrated region.
    EXPECT_EQ(r->roiInUse(), 1);
    int32_t kind = 0;
    double g[6] = {};
    GetRoiGaussParameter(12, 1, &kind, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
    EXPECT_NEAR(g[0], peak.height, 0.01 * peak.height);
    EXPECT_NEAR(g[1], peak.centroid, 0.05);
    EXPECT_NEAR(g[2], peak.sigma, 0.05);
    EXPECT_NEAR(g[5], gross, 0.5);
    char text[256] = {};
    GetROIText(12, 1, text);
    EXPECT_STREQ(text, "Cs-137?");
    int32_t l = 0, rr = 0, colour = -1;
    GetRoiInfo(12, 0, &l, &rr, &colour);
    EXPECT_EQ(l, peak.left);
    EXPECT_EQ(rr, peak.right);

    // The labels sit on the white of the value displays, the group around
    // them keeps the window's colour.
    const QImage face = r->grab().toImage();
    auto *centroidLabel = r->findChild<QLabel *>("CentroidLabel");
    EXPECT_EQ(centroidLabel->text(), "Centroid");
    const QPoint inLabel = centroidLabel->mapTo(r, QPoint(centroidLabel->width() - 2, 2));
    EXPECT_EQ(face.pixel(inLabel), qRgb(255, 255, 255));
    auto *channels = r->findChild<QGroupBox *>("ChannelGroupBox");
    EXPECT_EQ(channels->title(), " Channel ");
    const QPoint inGroup = channels->mapTo(r, QPoint(3, channels->height() - 3));
    EXPECT_NE(face.pixel(inGroup), qRgb(255, 255, 255));

    const int pixelsWithFit = intresFitPixels(*form);
    EXPECT_GT(pixelsWithFit, pixelsBefore + 50);
    intresShot(r, "intres_peak");
    r->findChild<QTabWidget *>("IntresPageControl")->setCurrentIndex(1);
    intresShot(r, "intres_countrate");
    if (const char *dir = std::getenv("QUMA_SHOTS"))
        form->image().save(QString(dir) + "/intres_spectrum_fit.png");

    // OK closes: the slot is free, the fits of every entry are gone (the
    // centroid stays) and the spectrum window no longer draws the curve.
    QTest::mouseClick(r->findChild<QToolButton *>("OKButton"), Qt::LeftButton);
    pump(20);
    EXPECT_EQ(analysis::integrationWindow(12), nullptr);
    GetRoiGaussParameter(12, 1, &kind, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_NEAR(g[1], peak.centroid, 0.05);
    EXPECT_EQ(g[5], 0.0);
    EXPECT_EQ(intresFitPixels(*form), pixelsBefore);
}

// The window opens only on borders: the cursor in an ROI or both markers
// set. Each try logs the command; an open window is brought back instead of
// a second one (and without a second log line).
// A region narrower than its peak: the fitted Gaussian's area reaches beyond
// the region's counts, so the window keeps the region's own areas (no
// negative background, net never above gross); both widths come from the
// fitted Gaussian, FWTM = sqrt(ln 10 / ln 2) x FWHM.
TEST_F(IntresTest, ARegionThatCutsItsPeakShowsNoNegativeBackground)
{
    struct Case {
        const char *name;
        int left, right;
    } cases[] = {
        {"cut on both sides", 1313, 1334},
        {"cut on the left", 1316, 1380},
        {"whole peak", 1270, 1380},
    };
    IntresPeak peak;
    peak.sigma = 8.0;
    QumaWin &w = startOn(17, peak);
    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteAllRois(17);
        DefineROI(17, 1, c.left, c.right, 0x00FF00);
        SetCursorPosition(17, std::round(peak.centroid));
        QTest::mouseClick(r->findChild<QToolButton *>("RepeatButton"), Qt::LeftButton);
        pump(20);
        EXPECT_EQ(intresField(r, "RegionC"), QString("%1-%2").arg(c.left).arg(c.right));
        ASSERT_EQ(r->findChild<QLabel *>("FitStatusText")->text(), "Fit: Gauss");
        const double net = intresNumber(r, "NetCounts");
        const double gross = intresNumber(r, "GrosCounts");
        const double background = intresNumber(r, "BackCounts");
        EXPECT_GE(background, 0);
        EXPECT_LE(net, gross);
        EXPECT_NEAR(net + background, gross, 1.0);
        const QString fwhm = intresField(r, "FWHMC"), fwtm = intresField(r, "FWTMC");
        const double half = fwhm.left(fwhm.indexOf('(')).toDouble();
        const double tenth = fwtm.left(fwtm.indexOf('(')).toDouble();
        EXPECT_NEAR(half, 2.355 * peak.sigma, 0.2) << fwhm.toStdString();
        EXPECT_NEAR(tenth, std::sqrt(std::log(10.0) / std::log(2.0)) * half, 0.02)
            << fwtm.toStdString();
    }
}

TEST_F(IntresTest, IntegrateOpensOnlyWithBordersAndOncePerWindow)
{
    const IntresPeak peak;
    QumaWin &w = startOn(13, peak);
    SetCursorPosition(13, 100); // outside ROI 1
    struct Case {
        const char *what;
        int marker0, marker1;
        bool opens;
    } cases[] = {
        {"no marker", -1, -1, false},
        {"one marker", peak.left, -1, false},
        {"both markers", peak.left, peak.right, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetMarker(13, 0, c.marker0);
        SetMarker(13, 1, c.marker1);
        const size_t before = programEvents().size();
        w.showStatusMessage(QString(), 0);
        TIntResult *r = integrate(w);
        EXPECT_EQ(r != nullptr, c.opens);
        // Nothing to integrate is said on the status line.
        EXPECT_EQ(w.statusText(0).toStdString(),
                  c.opens ? "" : "Integrate: no ROI under the cursor and no markers set");
        if (!c.opens)
            shot(w, "integrate_nothing_status");
        const auto events = programEvents();
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back(), "INTEGRATE");
    }
    TIntResult *r = analysis::integrationWindow(13);
    ASSERT_NE(r, nullptr);
    // Marker integration: the fit lies in ROI 1 all the same and is kept there.
    EXPECT_EQ(intresField(r, "RegionC"), "1290-1360");
    EXPECT_EQ(r->roiInUse(), 1);
    const size_t before = programEvents().size();
    r->lower();
    EXPECT_EQ(integrate(w), r);
    EXPECT_EQ(programEvents().size(), before);
    r->close();
    pump(20);
    EXPECT_EQ(analysis::integrationWindow(13), nullptr);
}

// Equal borders show the zero display and disable saving and printing; a
// marker region that holds no ROI integrates without keeping a fit, and the
// nuclide found names the marker region (entry 0). The table's search window
// is 10 keV up to 2,048 channels and 4 keV above, and a centroid at or below
// it is not looked up; without a live time there is no count rate and no
// activity.
TEST_F(IntresTest, MarkerRegionsZeroDisplayAndSearchWindow)
{
    struct Case {
        int length;
        double keVPerChannel, live;
        const char *nuclide; // "": none
        bool activity;       // an activity is shown
    } cases[] = {
        {.length = 2048, .keVPerChannel = 0.5, .live = 200, .nuclide = "Far-6?", .activity = true},
        {.length = 2049, .keVPerChannel = 0.5, .live = 200, .nuclide = "", .activity = false},
        {.length = 4096, .keVPerChannel = 0.0075, .live = 200, .nuclide = "Low?", .activity = true},
        {.length = 2048, .keVPerChannel = 0.0075, .live = 200, .nuclide = "", .activity = false},
        {.length = 2048, .keVPerChannel = 0.5, .live = 0, .nuclide = "Far-6?", .activity = false},
    };
    QumaWin &w = start();
    w.show();
    pump();
    // Far-6 lies 6 keV above the peak at 0.5 keV a channel; Low at the peak's
    // 9.925 keV with 0.0075 keV a channel.
    useIntresTable({intresLine(9.925, "Low", 50.0, 2.0), intresLine(667.657, "Far-6", 50.0, 2.0)});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " channels, " + std::to_string(c.keVPerChannel) +
                     " keV/ch, live " + std::to_string(c.live));
        IntresPeak peak;
        peak.length = c.length;
        peak.keVPerChannel = c.keVPerChannel;
        peak.live = c.live;
        writeIntresPeak(14, peak);
        activate(w, 14);
        SetCursorPosition(14, 100);
        SetMarker(14, 0, peak.left);
        SetMarker(14, 1, peak.right);
        TIntResult *r = integrate(w);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->roiInUse(), 0);
        EXPECT_EQ(intresField(r, "NuclidBevel").toStdString(), c.nuclide);
        EXPECT_EQ(intresField(r, "CPSBevel").isEmpty(), c.live == 0);
        EXPECT_EQ(intresField(r, "BqBevel").isEmpty(), !c.activity);
        char text[256] = {};
        GetROIText(14, 0, text);
        EXPECT_STREQ(text, c.nuclide);
        for (int roi = 1; roi < 128; ++roi) {
            int32_t kind = 0;
            double g[6] = {};
            GetRoiGaussParameter(14, roi, &kind, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
            ASSERT_EQ(g[0], 0.0) << roi;
        }
        EXPECT_TRUE(r->findChild<QToolButton *>("SaveButton")->isEnabled());

        // Equal markers: nothing to integrate.
        SetMarker(14, 1, peak.left);
        QTest::mouseClick(r->findChild<QToolButton *>("RepeatButton"), Qt::LeftButton);
        for (const char *name : {"CentroidC", "FWHMC", "FWTMC", "CentroidEn", "FWHMEn", "FWTMEn",
                                 "BqBevel", "CPSBevel", "NetCounts", "BackCounts", "GrosCounts"})
            EXPECT_EQ(intresField(r, name), "0") << name;
        for (const char *name : {"RegionC", "RegionEn", "NuclidBevel"})
            EXPECT_EQ(intresField(r, name), "") << name;
        EXPECT_FALSE(r->findChild<QToolButton *>("SaveButton")->isEnabled());
        EXPECT_FALSE(r->findChild<QToolButton *>("PrintButton")->isEnabled());
        r->close();
        pump(20);
        SetROIText(14, 0, "");
    }
}

// Save appends one block a press to "<name before the first dot>.INT" in the
// configuration folder, with the texts the window shows; Print writes
// "TEMP.INT" afresh each time and prints it.
TEST_F(IntresTest, SaveAppendsAndPrintStartsAfresh)
{
    QumaWin &w = startOn(15, {}, {intresLine(661.657, "Cs-137", 85.1, 2.5)});
    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    const std::string report = configDir() + "PEAK.INT";
    fs::remove(report);
    auto *save = r->findChild<QToolButton *>("SaveButton");
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::mouseClick(save, Qt::LeftButton);
    const std::string text = intresRead(report);
    const std::string centroid =
        "Centroid      : " + intresField(r, "CentroidC").leftJustified(16).toStdString() + " [" +
        intresField(r, "CentroidEn").toStdString() + "  keV ]\r\n";
    // Two blocks of one length; they differ at most in the time of day.
    const std::string block = text.substr(0, text.size() / 2);
    const size_t firstLine = block.find("\r\n");
    EXPECT_EQ(text.substr(block.size() + firstLine), block.substr(firstLine));
    ASSERT_EQ(block.rfind("Spectrum: PEAK.TEST.SPC  Date: ", 0), 0u) << block;
    EXPECT_NE(block.find("\r\n\r\n" + centroid), std::string::npos) << block;
    EXPECT_NE(block.find("Nuclide       : Cs-137?         \r\nActivity      : " +
                         intresField(r, "BqBevel").leftJustified(16).toStdString() +
                         " Bq\r\n\r\n\r\n"),
              std::string::npos)
        << block;
    EXPECT_EQ(text.substr(block.size(), 31), block.substr(0, 31));
    size_t blocks = 0;
    for (size_t at = text.find("Spectrum: "); at != std::string::npos;
         at = text.find("Spectrum: ", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 2u);

    const fs::path pdf = fs::path(quma::test::instance().root) / "intres_pdf";
    fs::create_directories(pdf);
    qputenv("QUMA_PRINT_PDF_DIR", QByteArray::fromStdString(pdf.string()));
    auto *print = r->findChild<QToolButton *>("PrintButton");
    QTest::mouseClick(print, Qt::LeftButton);
    QTest::mouseClick(print, Qt::LeftButton);
    qunsetenv("QUMA_PRINT_PDF_DIR");
    EXPECT_EQ(fs::path(r->reportPath()).lexically_normal(),
              fs::path(configDir() + "TEMP.INT").lexically_normal());
    EXPECT_EQ(intresRead(configDir() + "TEMP.INT").substr(firstLine), block.substr(firstLine));
    EXPECT_TRUE(fs::is_regular_file(pdf / "print-001.pdf"));
    EXPECT_TRUE(fs::is_regular_file(pdf / "print-002.pdf"));
}

// With the Pearson VII model enabled the fit's parameter block is kept with
// the ROI instead of the Gauss values, and the count fields stay empty.
TEST_F(IntresTest, PearsonFitIsKeptWithTheRoi)
{
    display::fitLibrary().enableGauss(false);
    display::fitLibrary().enablePearson(true);
    const IntresPeak peak;
    QumaWin &w = startOn(16, peak);
    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->findChild<QLabel *>("FitStatusText")->text(), "Fit: Pearson");
    EXPECT_NEAR(intresNumber(r, "CentroidC"), peak.centroid, 0.1);
    for (const char *name : {"NetCounts", "BackCounts", "GrosCounts", "CPSBevel"})
        EXPECT_EQ(intresField(r, name), "") << name;
    unsigned char block[50] = {};
    int32_t kind = 0;
    double f[3] = {};
    GetRoiPearsonParameter(16, 1, &kind, block, &f[0], &f[1], &f[2]);
    const display::PearsonBlock last = display::fitLibrary().pearsonParameters();
    EXPECT_EQ(std::vector<unsigned char>(block, block + 50),
              std::vector<unsigned char>(last.begin(), last.end()));
    long double centroid = 0;
    std::memcpy(&centroid, block + 10, 10);
    EXPECT_NEAR(static_cast<double>(centroid), peak.centroid, 0.1);
    EXPECT_NEAR(f[2], intresGross(peak), 0.5);
    double g[6] = {};
    GetRoiGaussParameter(16, 1, &kind, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
    EXPECT_EQ(g[0], 0.0);
    intresShot(r, "intres_pearson");
    r->close();
    pump(20);
    GetRoiPearsonParameter(16, 1, &kind, block, &f[0], &f[1], &f[2]);
    EXPECT_EQ(std::vector<unsigned char>(block, block + 50), std::vector<unsigned char>(50, 0));
}

// Automatic mode: the button toggles it, the repeat button is off meanwhile
// and each timer tick evaluates the spectrum anew. The keyboard reaches the
// buttons, Escape closes, and the window comes back where it was left.
TEST_F(IntresTest, AutomaticModeKeyboardAndPlace)
{
    IntresPeak peak;
    QumaWin &w = startOn(17, peak);
    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    auto *autoButton = r->findChild<QToolButton *>("AutoButton");
    auto *repeat = r->findChild<QToolButton *>("RepeatButton");
    EXPECT_EQ(autoButton->text(), "Auto");
    EXPECT_EQ(autoButton->toolTip(), "Automatic");
    QTest::mouseClick(autoButton, Qt::LeftButton);
    EXPECT_TRUE(r->automatic());
    EXPECT_FALSE(repeat->isEnabled());
    EXPECT_EQ(autoButton->toolTip(), "Stop");

    peak.height = 2 * peak.height;
    writeIntresPeak(17, peak);
    DefineROI(17, 1, peak.left, peak.right, 0x00FF00);
    r->timer1Timer();
    EXPECT_NEAR(intresNumber(r, "NetCounts"), intresNet(peak), 0.01 * intresNet(peak));
    EXPECT_TRUE(r->automatic());

    QTest::mouseClick(autoButton, Qt::LeftButton);
    EXPECT_FALSE(r->automatic());
    EXPECT_TRUE(repeat->isEnabled());
    EXPECT_EQ(autoButton->toolTip(), "Auto");

    // Space on the focused repeat button evaluates again.
    peak.height = peak.height / 4;
    writeIntresPeak(17, peak);
    DefineROI(17, 1, peak.left, peak.right, 0x00FF00);
    r->activateWindow();
    repeat->setFocus();
    QTest::keyClick(repeat, Qt::Key_Space);
    EXPECT_NEAR(intresNumber(r, "NetCounts"), intresNet(peak), 0.01 * intresNet(peak));

    // F1 asks the main window for the window's help page.
    std::vector<int> helpContexts;
    w.showHelp = [&](const std::string &, int context) { helpContexts.push_back(context); };
    QTest::keyClick(r, Qt::Key_F1);
    EXPECT_EQ(helpContexts, std::vector<int>{860});

    r->move(321, 234);
    const QPoint place = r->pos();
    QTest::keyClick(r, Qt::Key_Escape);
    pump(20);
    EXPECT_EQ(analysis::integrationWindow(17), nullptr);
    TIntResult *again = integrate(w);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pos(), place);
    EXPECT_FALSE(again->automatic());
    again->close();
}

// Without an X unit the unit group is hidden, no nuclide is looked up and
// the report carries channel values only, without nuclide and activity.
TEST_F(IntresTest, WithoutUnitOnlyChannels)
{
    const IntresPeak peak;
    QumaWin &w = start();
    w.show();
    pump();
    useIntresTable({intresLine(661.657, "Cs-137", 85.1, 2.5)});
    writeIntresPeak(18, peak, "");
    DefineROI(18, 1, peak.left, peak.right, 0x00FF00);
    activate(w, 18);
    SetCursorPosition(18, 1323);
    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->findChild<QGroupBox *>("UnitGroupBox")->isVisibleTo(r));
    EXPECT_EQ(intresField(r, "NuclidBevel"), "");
    EXPECT_EQ(intresField(r, "CentroidEn"), "");
    fs::remove(configDir() + "PEAK.INT");
    QTest::mouseClick(r->findChild<QToolButton *>("SaveButton"), Qt::LeftButton);
    const std::string text = intresRead(configDir() + "PEAK.INT");
    EXPECT_NE(text.find("\r\nCentroid      : " +
                        intresField(r, "CentroidC").leftJustified(16).toStdString() + "\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('['), std::string::npos);
    EXPECT_EQ(text.find("Nuclide"), std::string::npos);
    EXPECT_EQ(text.find("Activity"), std::string::npos);
    intresShot(r, "intres_nounit");
    r->close();
}

// Fields that stay empty until something is set first say what: a
// calibrated spectrum without a unit, a unit other than keV, no calibration,
// a nuclide table that does not open. Repeat takes a unit set meanwhile (as
// the energy calibration sets it).
TEST_F(IntresTest, EmptyFieldsSayWhatIsNeededFirst)
{
    const IntresPeak peak;
    QumaWin &w = start();
    w.show();
    pump();
    useIntresTable({intresLine(661.657, "Cs-137", 85.1, 2.5)});
    writeIntresPeak(18, peak, "");
    DefineROI(18, 1, peak.left, peak.right, 0x00FF00);
    activate(w, 18);
    SetCursorPosition(18, 1323);
    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    auto *peakNote = r->findChild<QLabel *>("PeakNote");
    auto *rateNote = r->findChild<QLabel *>("CountRateNote");
    ASSERT_TRUE(peakNote && rateNote);
    const auto repeat = [&] {
        QTest::mouseClick(r->findChild<QToolButton *>("RepeatButton"), Qt::LeftButton);
    };
    const QString noUnit = "No X unit: the energies, the nuclide and its activity are shown once "
                           "the unit keV is set in the energy calibration.";
    EXPECT_FALSE(peakNote->isHidden());
    EXPECT_EQ(peakNote->text(), noUnit);
    EXPECT_FALSE(rateNote->isHidden());
    EXPECT_EQ(rateNote->text(), noUnit);
    intresShot(r, "intres_note_peak");
    r->findChild<QTabWidget *>("IntresPageControl")->setCurrentIndex(1);
    intresShot(r, "intres_note_rate");

    SetXUnit(18, "MeV");
    repeat();
    EXPECT_FALSE(r->findChild<QGroupBox *>("UnitGroupBox")->isHidden());
    EXPECT_TRUE(peakNote->isHidden());
    EXPECT_EQ(rateNote->text(),
              "The nuclide and its activity are looked up for the X unit keV only.");
    EXPECT_EQ(intresField(r, "NuclidBevel"), "");

    SetXUnit(18, "keV");
    repeat();
    EXPECT_TRUE(peakNote->isHidden());
    EXPECT_TRUE(rateNote->isHidden());
    EXPECT_EQ(intresField(r, "NuclidBevel"), "Cs-137?");
    EXPECT_FALSE(intresField(r, "BqBevel").isEmpty());
    EXPECT_FALSE(intresField(r, "CentroidEn").isEmpty());
    r->close();
    pump(20);

    struct Case {
        double keVPerChannel;
        const char *unit, *table, *peakNote, *rateNote;
    };
    const Case cases[] = {
        {.keVPerChannel = 0,
         .unit = "",
         .table = "IntLines.db",
         .peakNote = "No energy calibration!",
         .rateNote = "No energy calibration!"},
        {.keVPerChannel = peak.keVPerChannel,
         .unit = "keV",
         .table = "Missing.db",
         .peakNote = "",
         .rateNote = "Nuclide data base MISSING.DB cannot be opened."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rateNote);
        SetEnergyCalibration(18, 0, 0, c.keVPerChannel, 0);
        SetXUnit(18, c.unit);
        SetNuclideDatabaseName(c.table);
        TIntResult *again = integrate(w);
        ASSERT_NE(again, nullptr);
        auto *p = again->findChild<QLabel *>("PeakNote");
        auto *n = again->findChild<QLabel *>("CountRateNote");
        EXPECT_EQ(p->isHidden() ? QString() : p->text(), c.peakNote);
        EXPECT_EQ(n->isHidden() ? QString() : n->text(), c.rateNote);
        again->close();
        pump(20);
    }
}

// A report goes only into a regular file its user may write: a folder, a
// FIFO, a read-only file or a link to a FIFO or a device in its place is
// refused with a message naming it, nothing is written or printed, and the
// link stays. One whose writing fails after the opening tells the operator
// too.
TEST_F(IntresTest, ReportFilesThatFail)
{
    QumaWin &w = startOn(19);
    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    const fs::path temp = configDir() + "TEMP.INT";
    fs::remove_all(temp);
    fs::create_directory(temp);
    const fs::path pdf = fs::path(quma::test::instance().root) / "intres_failed_pdf";
    fs::create_directories(pdf);
    {
        BoxTexts boxes;
        boxes.picture = "intres_refused_report";
        qputenv("QUMA_PRINT_PDF_DIR", QByteArray::fromStdString(pdf.string()));
        QTest::mouseClick(r->findChild<QToolButton *>("PrintButton"), Qt::LeftButton);
        qunsetenv("QUMA_PRINT_PDF_DIR");
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"I/O error: " + temp.string() +
                                                        " is a folder, not a regular file"});
    }
    EXPECT_TRUE(fs::is_empty(pdf));
    EXPECT_TRUE(fs::is_empty(temp));
    fs::remove_all(temp);

    const fs::path full = configDir() + "PEAK.INT";
    fs::remove(full);
    fs::create_symlink("/dev/full", full);
    {
        BoxTexts boxes;
        QTest::mouseClick(r->findChild<QToolButton *>("SaveButton"), Qt::LeftButton);
        EXPECT_EQ(boxes.texts,
                  std::vector<std::string>{"I/O error: " + full.string() +
                                           " leads to /dev/full, which is a character device, "
                                           "not a regular file"});
    }
    EXPECT_TRUE(fs::is_symlink(full));
    EXPECT_EQ(fs::read_symlink(full), "/dev/full");
    fs::remove(full);

    // Save onto each name that stands for no regular file its user may
    // write (the read-only file is one root may not write either): refused
    // at once with the name and the reason, nothing there replaced.
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(quma::test::saveCaseName(c));
        const quma::test::SaveCaseNode node(c, full.string(), quma::test::ReadOnly::ForRoot);
        ASSERT_TRUE(node.made());
        BoxTexts boxes;
        QTest::mouseClick(r->findChild<QToolButton *>("SaveButton"), Qt::LeftButton);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0].rfind("I/O error: " + full.string() + " ", 0), 0u)
            << boxes.texts[0];
        EXPECT_NE(boxes.texts[0].find(node.reason()), std::string::npos) << boxes.texts[0];
        EXPECT_EQ(node.changes(), "");
    }

    // The process may write no more than 16 bytes into a file while the
    // report is saved: the file opens, its writing fails.
    {
        BoxTexts boxes;
        struct sigaction ignore = {};
        struct sigaction kept = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &kept);
        rlimit limit{}, was{};
        ::getrlimit(RLIMIT_FSIZE, &was);
        limit = {16, was.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        QTest::mouseClick(r->findChild<QToolButton *>("SaveButton"), Qt::LeftButton);
        ::setrlimit(RLIMIT_FSIZE, &was);
        ::sigaction(SIGXFSZ, &kept, nullptr);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"I/O error: " + full.string()});
    }
    EXPECT_TRUE(fs::is_regular_file(full));
    fs::remove(full);
    r->close();
}

// The peak-fit library's own peak search, reached through the same binding,
// marks the peak as an ROI around its centroid.
TEST_F(IntresTest, PeakSearchThroughTheFitLibraryMarksThePeak)
{
    const IntresPeak peak;
    start();
    writeIntresPeak(20, peak);
    ASSERT_TRUE(display::fitLibrary().available());
    EXPECT_GE(display::fitLibrary().peakSearch(20, 3.0), 1);
    bool marked = false;
    for (int roi = 1; roi < 128; ++roi) {
        int32_t l = 0, r = 0, colour = 0;
        GetRoiInfo(20, roi, &l, &r, &colour);
        marked = marked || (l != r && l < peak.centroid && peak.centroid < r);
    }
    EXPECT_TRUE(marked);
}

// An evaluation in automatic mode changes what the spectrum window draws:
// the main window's timers, slowed down while all was quiet, come back to
// their full pace.
TEST_F(IntresTest, AnAutomaticEvaluationWakesTheSlowedTimers)
{
    platform::ScopedFakeClock clock;
    QumaWin &w = start();
    w.formShow();
    w.show();
    pump();
    writeIntresPeak(21, IntresPeak{});
    DefineROI(21, 1, IntresPeak{}.left, IntresPeak{}.right, 0x00FF00);
    activate(w, 21);
    SetCursorPosition(21, 1323);
    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    QTest::mouseClick(r->findChild<QToolButton *>("AutoButton"), Qt::LeftButton);
    for (int i = 0; i < 4 * QumaWin::kQuietTicksBeforeSlow && !w.timersSlowedDown(); ++i) {
        clock->advanceMs(100);
        for (int k = 0; k < 3; ++k)
            w.refreshSpectra();
        w.globalTimerTimer();
        pump();
    }
    ASSERT_TRUE(w.timersSlowedDown());
    r->timer1Timer();
    EXPECT_FALSE(w.timersSlowedDown());
    r->close();
}

// A fit that fails (a region too narrow for the peak model) shows the
// integration's values with "Fit: ---" and resets the fit the ROI entry kept
// from before, to its centroid alone.
TEST_F(IntresTest, AFailedFitShowsTheIntegrationAndResetsTheEntry)
{
    const IntresPeak peak;
    QumaWin &w = startOn(22, peak);
    DeleteAllRois(22);
    DefineROI(22, 1, 1322, 1324, 0x00FF00);
    const display::PearsonBlock kept{1, 2, 3};
    SetRoiGaussParameter(22, 1, 5, 4000, 1323, 4, 1, 2, 3);
    SetRoiPearsonParameter(22, 1, 5, kept.data(), 1, 2, 3);
    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->findChild<QLabel *>("FitStatusText")->text(), "Fit: ---");
    EXPECT_EQ(intresField(r, "RegionC"), "1322-1324");
    EXPECT_EQ(intresField(r, "CentroidC").toStdString(),
              base::floatToStrF(r->values().centroid, base::FloatFormat::Fixed, 8, 2));
    EXPECT_EQ(intresField(r, "NetCounts").toStdString(),
              base::floatToStrF(r->values().net, base::FloatFormat::Fixed, 10, 0));
    int32_t kind = -1;
    double g[6] = {};
    GetRoiGaussParameter(22, 1, &kind, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(std::vector<double>(g, g + 6),
              (std::vector<double>{0, r->values().centroid, 0, 0, 0, 0}));
    unsigned char block[50] = {1};
    double f[3] = {};
    GetRoiPearsonParameter(22, 1, &kind, block, &f[0], &f[1], &f[2]);
    EXPECT_EQ(std::vector<unsigned char>(block, block + 50), std::vector<unsigned char>(50, 0));
    r->close();
}

// The integration names a peak of a handheld spectrum in its ROI's text, and
// the spectrum window writes the name over the peak. The next spectrum
// transferred from the handheld keeps the ROI (the operator's region) but
// not the name, which the counts before gave: the default installation's
// handheld measured K-40 in its top spectrum and Co-60 in the one below.
TEST_F(IntresTest, TheNameOfAPeakDoesNotStayOnTheNextHandheldSpectrum)
{
    if (!onAFirstCore())
        return;
    QumaWin &w = start();
    w.show();
    pump();
    useIntresTable({intresLine(1460.8, "K-40", 10.66, 3.0)});
    activate(w, 4);
    display::TSpectrumForm *form = w.spectrumForm(4);
    ASSERT_NE(form, nullptr);
    w.spectrumWindow(4)->resize(800, 500);
    pump(20);
    const auto loadTop = [&w](const char *expected) {
        BoxTexts boxes;
        for (QObject *e : w.menuDefinitions()->entriesOf("LOADVELKRINTOP"))
            if (auto *a = qobject_cast<QAction *>(e)) {
                a->trigger();
                break;
            }
        pump(20);
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
        char name[256] = {0};
        GetSpectrumName(4, name);
        EXPECT_STREQ(name, expected);
    };
    // Blue ink in the picture over the upper half of the ROI's columns: the
    // name written upwards from the plot's top edge (nothing else there is
    // blue: the curve is black, the ROI green, the fit gray).
    const auto bluish = [](QRgb c) {
        return qBlue(c) > 150 && qRed(c) < 120 && qGreen(c) < 120;
    };
    const auto nameInk = [&] {
        for (int i = 0; i < 3; ++i)
            form->Refr();
        const QRect plot = form->plotRect();
        const int x0 = form->channelColumn(960), x1 = form->channelColumn(990);
        int n = 0;
        for (int y = plot.top(); y < plot.center().y(); ++y)
            for (int x = x0 - 8; x <= x1 + 8; ++x)
                n += bluish(form->image().pixel(x, y));
        return n;
    };
    loadTop("FIELD002.SPC");
    DefineROI(4, 1, 960, 990, 0x00FF00);
    SetCursorPosition(4, 974);
    TIntResult *r = integrate(w);
    ASSERT_NE(r, nullptr);
    r->close();
    pump(20);
    char text[256] = {0};
    GetROIText(4, 1, text);
    ASSERT_STREQ(text, "K-40?");
    EXPECT_GT(nameInk(), 20) << "the name is not drawn";
    // The nuclide label at the cursor names the table's line there.
    auto *label = form->findChild<QLabel *>("NuclideBevel");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "K-40");
    intresShot(form, "handheld_named_k40");

    loadTop("SURVEY01.SPC");
    GetROIText(4, 1, text);
    EXPECT_STREQ(text, "");
    int32_t left = 0, right = 0, colour = 0;
    GetRoiInfo(4, 1, &left, &right, &colour);
    EXPECT_EQ(left, 960);
    EXPECT_EQ(right, 990);
    EXPECT_EQ(nameInk(), 0) << "the name of the spectrum before is drawn";
    // Nor does the nuclide label that answered the cursor on the spectrum
    // before stay over the new one, until the cursor is placed on it.
    EXPECT_FALSE(label->isVisible()) << label->text().toStdString();
    intresShot(form, "handheld_next_co60");
    QTest::keyClick(form, Qt::Key_Right);
    for (int i = 0; i < 3; ++i)
        form->Refr();
    EXPECT_NE(GetCursorPosition(4), 974.0);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "K-40");
}
