// The spectrum plot on the printer (a PDF file) from the real core library
// with the driver's spectrum memory: frame, curve, ROI colours, axes, texts
// and overlays, read back with an independent PDF reader.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "include/Qumaprn32.h"
#include "platform/ui.h"
#include "print/preview.h"
#include "print/tests/prntest.h"
#include "testsupport/modals.h"
#include "testsupport/savecases.h"
#include "testsupport/traces.h"

namespace {

QUMA_TEST_ENVIRONMENT(prntest::Environment);

constexpr int kLength = 1024;

// Spectrum spec: flat background of `level` counts with a peak of `height`
// at channel `peak`, calibrated 0.5 keV per channel, shown by window spec.
void prepareSpectrum(int spec, int level, int peak, int height)
{
    SetSpectrumLength(-1, spec, kLength);
    ASSERT_EQ(GetSpectrumLength(0, spec), kLength);
    DeleteAllRois(spec);
    for (int ch = 0; ch < kLength; ++ch) {
        const double d = (ch - peak) / 6.0;
        SetChannel(0, spec, ch, level + static_cast<int>(height * std::exp(-d * d / 2)));
    }
    ASSERT_EQ(GetChannel(0, spec, peak), level + height);
    SetEnergyCalibration(spec, 0, 0, 0.5, 0);
    SetWindowSpectrumNumber(spec, spec);
    SetWindowMargins(spec, 0, kLength, 0, 0);
    SetYDisplay(spec, 0);
    SetWindowFunctionFlag(spec, 0);
}

std::string printToPdf(const char *name)
{
    const std::string pdf = prntest::tempFile(name);
    prn::PrintState::instance().printToPdf(QString::fromStdString(pdf));
    return pdf;
}

// x of channel ch in a rendered page of the default plot area (the plot
// runs from 17 % to 85 % of the page width).
int channelX(const QImage &img, double ch)
{
    return static_cast<int>(img.width() * (0.17 + 0.68 * ch / kLength));
}

// The box of the first word `label` on the first page, in fractions of the
// page; empty when there is none.
QRectF wordBox(const std::string &pdf, const QString &label)
{
    const QString html = prntest::run("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"});
    const auto page =
        QRegularExpression("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"").match(html);
    const double w = page.captured(1).toDouble(), h = page.captured(2).toDouble();
    const auto m = QRegularExpression("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" "
                                      "xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" +
                                      QRegularExpression::escape(label) + "</word>")
                       .match(html);
    if (!m.hasMatch() || !(w > 0) || !(h > 0))
        return {};
    return QRectF(QPointF(m.captured(1).toDouble() / w, m.captured(2).toDouble() / h),
                  QPointF(m.captured(3).toDouble() / w, m.captured(4).toDouble() / h));
}

TEST(PrnPlot, SpectrumPageHoldsCurveRoiAxesAndTexts)
{
    prepareSpectrum(1, 100, 500, 1000);
    ASSERT_TRUE(DefineROI(1, 1, 480, 520, 255)); // red
    SetROIText(1, 1, "Cs-137?");                 // as the integration names its peak
    // An ROI with a name but too near the plot's side for it: left out.
    ASSERT_TRUE(DefineROI(1, 2, 0, 2, 0xFF0000));
    SetROIText(1, 2, "edge");
    SetSpectrumName(1, "cs137.spc");
    SetSpectrumComment(1, "Check source");
    SetXUnit(1, "keV");
    SetYUnit(1, "Counts");
    const std::string pdf = printToPdf("plot.pdf");
    ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 0);

    const QString text = prntest::pdfText(pdf);
    for (const char *expected : {"CS137.SPC", "Check source", "keV", "Counts",
                                 // channel axis 0..1024: major step 200, thousands
                                 // set apart by a blank as on the screen
                                 "200", "1 000",
                                 // energy axis 0..512 keV: major step 100, two decimals
                                 "100.00", "400.00"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
    // The title line carries the date and time of printing (read as the
    // page lays it out: the upright ROI name makes a column of its own).
    const QString laidOut = prntest::pdfText(pdf, true);
    EXPECT_TRUE(laidOut.contains(
        QRegularExpression("CS137.SPC\\s+\\d\\d\\.\\d\\d\\.\\d{4}\\s+\\d\\d:\\d\\d:\\d\\d")))
        << laidOut.toStdString();
    EXPECT_EQ(prntest::pdfPages(pdf), 1);
    EXPECT_FALSE(text.contains("1,000")) << text.toStdString();
    // The ROI's name stands upwards by its peak (beside it: the peak reaches
    // up to the frame), below the plot's top edge (9.6 % of the height), as
    // the spectrum window shows it.
    const QRectF name = wordBox(pdf, "Cs-137?");
    EXPECT_NEAR(name.center().x(), 0.17 + 0.68 * 500 / kLength, 0.05);
    EXPECT_GT(name.height(), 2 * name.width()) << "not upwards";
    EXPECT_GT(name.top(), 0.096);
    EXPECT_LT(name.bottom(), 0.2);
    EXPECT_FALSE(text.contains("edge")) << text.toStdString();

    const QImage img = prntest::renderPage(pdf, 1, 100);
    ASSERT_FALSE(img.isNull());
    // Inside the frame (9.6 % .. 29 % of the height).
    const int top = img.height() * 0.10, bottom = img.height() * 0.285;
    // The ROI's channels are drawn red, down to the peak's top.
    const int roiX = channelX(img, 500);
    EXPECT_GT(prntest::countPixels(img, QRect(roiX - 2, top, 5, bottom - top), prntest::isRed), 10);
    EXPECT_EQ(prntest::countPixels(img, QRect(roiX - 2, top, 5, bottom - top), prntest::isDark), 0);
    // Outside the ROI the curve is black, and nothing is red.
    const int plainX = channelX(img, 200);
    EXPECT_GT(prntest::countPixels(img, QRect(plainX - 2, top, 5, bottom - top), prntest::isDark),
              0);
    EXPECT_EQ(prntest::countPixels(img, QRect(plainX - 2, top, 5, bottom - top), prntest::isRed),
              0);
    // The frame's left edge is a black line at 17 % of the width; the title
    // and the channel labels above the frame are blue.
    const int frameX = img.width() * 0.17;
    EXPECT_GT(
        prntest::countPixels(img, QRect(frameX - 3, img.height() * 0.15, 6, 20), prntest::isDark),
        15);
    EXPECT_GT(prntest::countPixels(
                  img, QRect(frameX, img.height() * 0.05, img.width() * 0.68, img.height() * 0.04),
                  prntest::isBlue),
              10);
    // Nothing below the plot area but the comment and the axis labels.
    EXPECT_EQ(prntest::countPixels(img,
                                   QRect(0, img.height() * 0.40, img.width(), img.height() * 0.55),
                                   prntest::isDark),
              0);
}

// An ROI's name never runs across the curve: over a peak that leaves it room
// it stands upright over the peak; a peak that reaches up into the text's
// place (the automatic range puts the highest peak just below the frame's
// top) has it beside its top, as near as the curve allows. Two named ROIs
// close together keep their names apart.
TEST(PrnPlot, RoiNamesStandOverOrBesideTheirPeaksAndNeverOnTheCurve)
{
    struct Case {
        const char *name;
        double yMax;     // the window's stored maximum (0: automatic)
        bool overPeak;   // centred over the peak (else beside it)
    } cases[] = {
        {.name = "peak with room above", .yMax = 6000, .overPeak = true},
        {.name = "peak up to the frame", .yMax = 0, .overPeak = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepareSpectrum(1, 100, 500, 1000);
        SetWindowMargins(1, 0, kLength, 0, c.yMax);
        ASSERT_TRUE(DefineROI(1, 1, 480, 520, 255)); // red
        SetROIText(1, 1, "Cs-137");
        SetSpectrumName(1, "");
        const std::string pdf = printToPdf("roiname.pdf");
        ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
        const QRectF name = wordBox(pdf, "Cs-137");
        ASSERT_FALSE(name.isEmpty()) << "no name drawn";
        EXPECT_GT(name.height(), 2 * name.width()) << "not upwards";
        EXPECT_GT(name.top(), 0.096) << "inside the frame";
        const double peak = 0.17 + 0.68 * 500 / kLength;
        if (c.overPeak) {
            EXPECT_NEAR(name.center().x(), peak, 0.005);
        } else {
            // Beside the peak's top: not over its column, but close to it.
            EXPECT_FALSE(name.left() < peak && peak < name.right());
            EXPECT_LT(std::min(std::abs(name.left() - peak), std::abs(name.right() - peak)),
                      3 * name.width());
        }
        // Nothing of the curve (black, or red in the ROI) inside the name's
        // box.
        const QImage img = prntest::renderPage(pdf, 1, 150);
        const QRect box(static_cast<int>(name.left() * img.width()),
                        static_cast<int>(name.top() * img.height()),
                        static_cast<int>(std::ceil(name.width() * img.width())),
                        static_cast<int>(std::ceil(name.height() * img.height())));
        prntest::keepImage(img, std::string("roiname_") + (c.overPeak ? "over" : "beside") +
                                    ".png");
        EXPECT_EQ(prntest::countPixels(img, box,
                                       [](QColor p) { return prntest::isRed(p) ||
                                                             prntest::isDark(p); }),
                  0)
            << "curve inside the name's box " << box.x() << "," << box.y() << " " << box.width()
            << "x" << box.height();
        // The peak itself is still drawn up to its top.
        EXPECT_GT(prntest::countPixels(img, QRect(channelX(img, 500) - 2, img.height() * 0.096, 5,
                                                  img.height() * 0.19),
                                       prntest::isRed),
                  10);
    }

    // Two names whose peaks lie close together: each stands clear of the
    // other and of the curve.
    prepareSpectrum(1, 100, 500, 1000);
    for (int ch = 520; ch < 560; ++ch) {
        const double d = (ch - 540) / 6.0;
        SetChannel(0, 1, ch, GetChannel(0, 1, ch) + static_cast<int>(900 * std::exp(-d * d / 2)));
    }
    ASSERT_TRUE(DefineROI(1, 1, 485, 515, 255));
    ASSERT_TRUE(DefineROI(1, 2, 525, 555, 255));
    SetROIText(1, 1, "Alpha");
    SetROIText(1, 2, "Beta");
    const std::string pdf = printToPdf("roinames.pdf");
    ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
    const QRectF a = wordBox(pdf, "Alpha"), b = wordBox(pdf, "Beta");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_FALSE(a.intersects(b));
    DeleteAllRois(1);
}

TEST(PrnPlot, OverlappingRoisMixTheirColours)
{
    prepareSpectrum(2, 50, 300, 400);
    ASSERT_TRUE(DefineROI(2, 1, 280, 310, 255));   // red
    ASSERT_TRUE(DefineROI(2, 2, 305, 330, 65280)); // green, overlapping
    const std::string pdf = printToPdf("mixed.pdf");
    ASSERT_EQ(PrintSpectrum(2, 0, 0, 0, 0, 0), QUMAPRN_OK);
    const QImage img = prntest::renderPage(pdf, 1, 100);
    const int top = img.height() * 0.10, bottom = img.height() * 0.285;
    // Channels 305..310 lie in both: their columns are yellow.
    bool yellow = false;
    for (int x = channelX(img, 305); x <= channelX(img, 310); ++x)
        yellow = yellow ||
                 prntest::countPixels(img, QRect(x, top, 1, bottom - top), prntest::isYellow) > 0;
    EXPECT_TRUE(yellow);
}

TEST(PrnPlot, PlacementGridAndLandscapeArea)
{
    prepareSpectrum(1, 100, 500, 1000);
    // A plot in the lower half of the page: 50 % wide and high at 40 %, 45 %.
    const std::string pdf = printToPdf("placed.pdf");
    ASSERT_EQ(PrintSpectrum(1, 50, 50, 40, 45, 1), QUMAPRN_OK);
    const QImage img = prntest::renderPage(pdf, 1, 100);
    // Nothing in the upper 40 % of the page.
    EXPECT_EQ(prntest::countPixels(img, QRect(0, 0, img.width(), img.height() * 0.44),
                                   [](QColor c) { return c != QColor(Qt::white); }),
              0);
    // The grid (mode 1) draws grey lines across the plot at the channel ticks.
    const QRect inside(img.width() * 0.55, img.height() * 0.60, img.width() * 0.3,
                       img.height() * 0.2);
    const int grey = prntest::countPixels(img, inside, [](QColor c) {
        return std::abs(c.red() - c.green()) < 10 && c.red() > 90 && c.red() < 220;
    });
    EXPECT_GT(grey, 0);
}

TEST(PrnPlot, AutomaticRangeAndLogarithmicLabels)
{
    // Counts from 25 to 150 on a logarithmic axis stored as 139.8 .. 217.6:
    // only 30.0 and 100.0 are labelled.
    prepareSpectrum(1, 25, 500, 125);
    SetYDisplay(1, 1);
    SetWindowMargins(1, 0, kLength, 100 * std::log10(25.0), 100 * std::log10(150.0));
    SetEnergyCalibration(1, 0, 0, 0, 0); // no energy axis
    SetXUnit(1, "");
    SetYUnit(1, "");
    SetSpectrumName(1, "");
    SetSpectrumComment(1, "");
    const std::string pdf = printToPdf("log.pdf");
    ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
    QString text = prntest::pdfText(pdf);
    EXPECT_TRUE(text.contains("30.0")) << text.toStdString();
    EXPECT_TRUE(text.contains("100.0")) << text.toStdString();
    EXPECT_FALSE(text.contains("20.0"));
    EXPECT_FALSE(text.contains("50.0")) << text.toStdString();

    // A stored maximum of 0 scales automatically, but the axis keeps the
    // stored (empty) range: no y labels, the curve still fills the height.
    SetYDisplay(1, 0);
    SetWindowMargins(1, 0, kLength, 0, 0);
    const std::string autoPdf = printToPdf("auto.pdf");
    ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
    const QImage img = prntest::renderPage(autoPdf, 1, 100);
    const int peakX = channelX(img, 500);
    // The peak's top reaches close below the frame's top edge (9.5 %).
    const int topBand = prntest::countPixels(
        img, QRect(peakX - 3, img.height() * 0.095, 7, img.height() * 0.02), prntest::isDark);
    EXPECT_GT(topBand, 0);
    text = prntest::pdfText(autoPdf);
    EXPECT_FALSE(text.contains("150")) << text.toStdString();
}

// Centre height (fraction of the page) of the y-axis label `label`, left of
// the frame; -1 when there is none.
double yLabelCentre(const std::string &pdf, const QString &label)
{
    const QString html = prntest::run("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"});
    const auto page =
        QRegularExpression("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"").match(html);
    const double w = page.captured(1).toDouble(), h = page.captured(2).toDouble();
    const QRegularExpression word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" +
        QRegularExpression::escape(label) + "</word>");
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(3).toDouble() < 0.17 * w)
            return (m.captured(2).toDouble() + m.captured(4).toDouble()) / 2 / h;
    }
    return -1;
}

TEST(PrnPlot, LinearAndSquareRootAxesPlaceTheirLabels)
{
    // 0 .. 1000 counts: linear, and as square roots (0 .. 100 * sqrt(1000)).
    // The frame runs from 29 % (bottom) up to 9.6 % of the page height.
    prepareSpectrum(1, 100, 500, 800);
    const struct {
        int mode;
        double max, fraction400; // where 400 counts lie between bottom and top
    } cases[] = {
        {.mode = 0, .max = 1000, .fraction400 = 0.4},
        {.mode = 2, .max = 100 * std::sqrt(1000.0), .fraction400 = std::sqrt(400.0 / 1000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        SetYDisplay(1, c.mode);
        SetWindowMargins(1, 0, kLength, 0, c.max);
        const std::string pdf = printToPdf("yaxis.pdf");
        ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
        EXPECT_NEAR(yLabelCentre(pdf, "400"), 0.29 - c.fraction400 * (0.29 - 0.096), 0.006);
        EXPECT_GT(yLabelCentre(pdf, "800"), 0);
        EXPECT_LT(yLabelCentre(pdf, "000"), 0); // the range's end ("1 000") is not labelled
    }
    SetYDisplay(1, 0);
}

TEST(PrnPlot, AppendedPlotsShareOneDocumentUntilClosed)
{
    prepareSpectrum(1, 100, 500, 1000);
    const std::string pdf = printToPdf("appended.pdf");
    ASSERT_EQ(PrintSpectrumAppended(1, 75, 30, 10, 5, 0), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 1);
    ASSERT_EQ(PrintText(10, 50, 20, 1, 0, "Between the plots"), QUMAPRN_OK);
    ASSERT_EQ(FormFeed(), QUMAPRN_OK);
    ASSERT_EQ(PrintSpectrumAppended(1, 75, 30, 10, 5, 0), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 1);
    CloseAppendedPrint();
    EXPECT_EQ(GetPrinterBusy(), 0);
    EXPECT_EQ(prntest::pdfPages(pdf), 2);
    const QString text = prntest::pdfText(pdf);
    EXPECT_TRUE(text.contains("Between the plots"));
    // No date in the title line of appended plots.
    EXPECT_FALSE(text.contains(QRegularExpression("\\d\\d\\.\\d\\d\\.\\d{4}")))
        << text.toStdString();

    // PrintSpectrum ends an open appended document first and prints its own.
    const std::string first = printToPdf("first.pdf");
    ASSERT_EQ(PrintSpectrumAppended(1, 75, 30, 10, 5, 0), QUMAPRN_OK);
    const std::string second = printToPdf("second.pdf");
    ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 0);
    EXPECT_EQ(prntest::pdfPages(first), 1);
    EXPECT_EQ(prntest::pdfPages(second), 1);
}

// A page of several plots carries the heading of a single print (the name,
// the date and the time) and the page text it is given; the plot of a
// spectrum without a name is headed by the date and the page.
TEST(PrnPlot, PagesOfSeveralPlotsCarryTheHeadingOfASinglePrint)
{
    prepareSpectrum(1, 100, 500, 1000);
    prepareSpectrum(2, 50, 300, 400);
    SetSpectrumName(1, "first.spc");
    SetSpectrumName(2, "");
    const std::string pdf = printToPdf("pages.pdf");
    ASSERT_EQ(PrintSpectrumPage(1, 0, 0, 0, 0, 0, "Page 1 of 2"), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 1) << "one document for both pages";
    ASSERT_EQ(FormFeed(), QUMAPRN_OK);
    ASSERT_EQ(PrintSpectrumPage(2, 0, 0, 0, 0, 0, "Page 2 of 2"), QUMAPRN_OK);
    CloseAppendedPrint();
    ASSERT_EQ(prntest::pdfPages(pdf), 2);
    const QString date = "\\d\\d\\.\\d\\d\\.\\d{4}\\s+\\d\\d:\\d\\d:\\d\\d";
    const struct {
        int page;
        QString heading;
    } pages[] = {
        {.page = 1, .heading = "FIRST\\.SPC\\s+" + date + "\\s+Page 1 of 2"},
        {.page = 2, .heading = "^\\s*" + date + "\\s+Page 2 of 2"},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.page);
        const QString text = prntest::run(
            "pdftotext", {"-layout", "-f", QString::number(p.page), "-l", QString::number(p.page),
                          QString::fromStdString(pdf), "-"});
        EXPECT_TRUE(text.contains(QRegularExpression(
            p.heading, QRegularExpression::MultilineOption)))
            << text.toStdString();
    }
    SetSpectrumName(1, "");
}

TEST(PrnPlot, OverlaysAndLegendFromTheWindowSettings)
{
    prepareSpectrum(1, 100, 500, 1000);
    prepareSpectrum(3, 100, 200, 1000);
    SetSpectrumName(1, "main.spc");
    SetSpectrumName(3, "other.spc");
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    const std::string key = "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
    user.writeString(key, "SpecForm\\Spec1OverlayedSpectra", "3,");
    user.writeString(key, "SpecForm\\Spec3OverlayColor", "16711680"); // blue
    const std::string pdf = printToPdf("overlay.pdf");
    ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
    user.deleteValue(key, "SpecForm\\Spec1OverlayedSpectra");

    const QString text = prntest::pdfText(pdf);
    EXPECT_TRUE(text.contains("3: other.spc")) << text.toStdString();
    const QImage img = prntest::renderPage(pdf, 1, 100);
    const int top = img.height() * 0.10, bottom = img.height() * 0.285;
    // Spectrum 3's peak at channel 200 is drawn in its overlay colour.
    const int x = channelX(img, 200);
    EXPECT_GT(prntest::countPixels(img, QRect(x - 2, top, 5, bottom - top), prntest::isBlue), 5);
}

TEST(PrnPlot, TemplatePlacesThePlotOfAWindow)
{
    prepareSpectrum(1, 100, 500, 1000);
    ASSERT_TRUE(DefineROI(1, 1, 480, 520, 255));
    SetSpectrumName(1, "page.spc");
    prntest::writeFile(prntest::configDir() + "plotpage.txt",
                       "TEXTOUT(10,5,20,1,0,,Plot below,)\r\n"
                       "DRAWSPECTRUM(1,10,50,80,30,0)\r\n"
                       "TEXTOUT(10,Y+2,20,0,0,,After the plot,)\r\n");
    const std::string pdf = printToPdf("plotpage.pdf");
    ASSERT_EQ(PrintFormattedPage("plotpage.txt", ""), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 0);
    const QString text = prntest::pdfText(pdf);
    EXPECT_TRUE(text.contains("PAGE.SPC")) << text.toStdString();
    EXPECT_FALSE(text.contains(QRegularExpression("\\d\\d:\\d\\d:\\d\\d"))); // no time in the title
    const QImage img = prntest::renderPage(pdf, 1, 100);
    // The plot lies in the box 10 % .. 90 % wide and 50 % .. 80 % high: its
    // red ROI in the lower half of the page, none in the upper half.
    EXPECT_GT(prntest::countPixels(img,
                                   QRect(0, img.height() * 0.5, img.width(), img.height() * 0.3),
                                   prntest::isRed),
              10);
    EXPECT_EQ(
        prntest::countPixels(img, QRect(0, 0, img.width(), img.height() * 0.5), prntest::isRed), 0);
}

TEST(PrnPlot, PreviewShowsThePlotOfATemplate)
{
    prepareSpectrum(1, 100, 500, 1000);
    ASSERT_TRUE(DefineROI(1, 1, 480, 520, 255));
    SetSpectrumName(1, "page.spc");
    prntest::writeFile(prntest::configDir() + "plotpage.txt",
                       "TEXTOUT(10,5,20,1,0,,Plot below,)\r\n"
                       "DRAWSPECTRUM(1,10,50,80,30,0)\r\n");
    ASSERT_EQ(ShowFormattedPage(60, 80, "Plot", "plotpage.txt", "", ""), QUMAPRN_OK);
    prn::ScreenForm *form = prn::screenForm();
    ASSERT_NE(form, nullptr);
    const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    prntest::keepImage(shot, "preview-plot.png");
    const int pageHeight = form->height() - 84;
    EXPECT_GT(prntest::countPixels(shot, QRect(0, pageHeight * 0.5, shot.width(), pageHeight * 0.3),
                                   prntest::isRed),
              10);
    EXPECT_EQ(
        prntest::countPixels(shot, QRect(0, 0, shot.width(), pageHeight * 0.5), prntest::isRed), 0);
    form->close();
    QApplication::processEvents();
    EXPECT_EQ(GetScreenBusy(), 0);
}

TEST(PrnPlot, PrinterSetUpDialogCanBeCancelled)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    // With file output chosen the dialog opens; Escape cancels it, and the
    // file stays the destination.
    const std::string pdf = printToPdf("aftersetup.pdf");
    bool shown = false;
    quma::test::ModalHand<QDialog> operatorHand("the printer set-up", [&](QDialog &dialog) {
        shown = true;
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    SetupPrinter();
    EXPECT_TRUE(shown);
    prepareSpectrum(1, 100, 500, 1000);
    ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
    EXPECT_EQ(prntest::pdfPages(pdf), 1);
}

// A FIFO as the output file is refused as a save target is, before anything
// opens it: the set-up's dialog says why and stays open (it would otherwise
// wait for a reader of the FIFO), and a print to a kept FIFO writes nothing
// and returns at once. A reader that opens the FIFO after 30 s frees a
// waiting writer, so that a fault fails the test instead of hanging it.
TEST(PrnPlot, AFifoAsTheOutputFileIsRefusedBeforeItIsOpened)
{
    if (std::getenv("QUMA_PRINT_PDF_DIR") || !QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    prn::PrintState &state = prn::PrintState::instance();
    const std::string fifo = prntest::tempFile("printer.fifo");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false}, freed{false};
    std::thread reader([&] {
        for (int i = 0; i < 300 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done)
            return;
        freed = true;
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    platform::HeadlessUi answers;
    platform::installUi(&answers);

    const QString before = QString::fromStdString(printToPdf("beforefifo.pdf"));
    bool stayedOpen = false;
    quma::test::ModalHand<QPrintDialog> hand("the printer set-up", [&](QPrintDialog &d) {
        QPrintDialog *dialog = &d;
        auto *file = dialog->findChild<QLineEdit *>("filename");
        ASSERT_NE(file, nullptr);
        file->setText(QString::fromStdString(fifo));
        dialog->accept();
        stayedOpen = dialog->isVisible();
        dialog->reject();
    });
    SetupPrinter();
    EXPECT_TRUE(stayedOpen) << "the dialog took the FIFO";
    EXPECT_EQ(state.pdfFile(), before) << "the FIFO became the output file";
    const std::vector<std::string> said = answers.log();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string &l) {
        return l.find("is a FIFO") != std::string::npos;
    })) << "the reason was not shown";

    // A set-up kept from before names the FIFO: the print refuses it.
    state.printToPdf(QString::fromStdString(fifo));
    prepareSpectrum(1, 100, 500, 1000);
    EXPECT_NE(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);

    done = true;
    reader.join();
    EXPECT_FALSE(freed.load()) << "something waited on the FIFO until its reader came";
    platform::installUi(nullptr);
    state.printToPdf({});
    ::unlink(fifo.c_str());
}

// A print into a PDF file whose name stands for no regular file its user may
// write (a FIFO, a read-only file, a link to a FIFO, a folder) is refused
// before anything opens it: the print answers an error, the trace names the
// file and the reason, and nothing there is replaced.
TEST(PrnPlot, APdfOntoWhatIsNoWritableFileIsRefusedWithTheReason)
{
    prn::PrintState &state = prn::PrintState::instance();
    prepareSpectrum(1, 100, 500, 1000);
    int n = 0;
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(quma::test::saveCaseName(c));
        const std::string folder = prntest::tempFile("pdfcases" + std::to_string(++n));
        std::filesystem::create_directories(folder);
        const quma::test::SaveCaseNode node(c, folder + "/plot.pdf");
        ASSERT_TRUE(node.made());
        state.printToPdf(QString::fromStdString(node.path()));
        quma::test::DebugTraces traces;
        int answer = QUMAPRN_OK;
        {
            const quma::test::OtherUser nobody;
            answer = PrintSpectrum(1, 0, 0, 0, 0, 0);
        }
        EXPECT_NE(answer, QUMAPRN_OK);
        platform::bus().processMessages();
        EXPECT_TRUE(std::any_of(traces.lines.begin(), traces.lines.end(),
                                [&](const std::string &l) {
                                    return l.find(node.reason()) != std::string::npos;
                                }))
            << "the reason was not traced";
        EXPECT_EQ(node.changes(), "");
    }
    state.printToPdf({});
}

// The operator's way through the set-up: the OK button. A file choice that
// is no regular file (a FIFO, a folder, a device) is refused with the reason
// before anything opens it and the dialog stays open; a new name is taken.
// A reader that opens the FIFO after 20 s frees a waiting writer, and any
// question of the dialog's own is closed, so that a fault fails the test
// instead of hanging it.
TEST(PrnPlot, TheSetUpsOkButtonRefusesAFileThatIsNoRegularFile)
{
    if (std::getenv("QUMA_PRINT_PDF_DIR") || !QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    prn::PrintState &state = prn::PrintState::instance();
    const std::string fifo = prntest::tempFile("button.fifo");
    const std::string folder = prntest::tempFile("button-folder");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder);
    const std::string chosen = prntest::tempFile("chosen-by-ok.pdf");
    const std::string before = printToPdf("before-button.pdf");
    platform::HeadlessUi answers;
    platform::installUi(&answers);

    struct Case {
        std::string path;
        const char *reason; // empty: the name is taken
    };
    const Case cases[] = {
        {fifo, "is a FIFO"}, {folder, "is a folder"}, {"/dev/null", "device"}, {chosen, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::atomic<bool> done{false}, freed{false};
        std::thread reader([&] {
            for (int i = 0; i < 200 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (done)
                return;
            freed = true;
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (fd >= 0)
                ::close(fd);
        });
        const size_t said = answers.log().size();
        bool stayedOpen = false;
        bool ownQuestion = false;
        quma::test::ModalHand<QPrintDialog> hand("the printer set-up", [&](QPrintDialog &d) {
            QPrintDialog *dialog = &d;
            auto *file = dialog->findChild<QLineEdit *>("filename");
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            ASSERT_TRUE(file && buttons);
            file->setText(QString::fromStdString(c.path));
            // A question of the dialog's own (it tried the file itself) is
            // closed; the timer ends with the dialog, its context.
            auto *closer = new QTimer(dialog);
            QObject::connect(closer, &QTimer::timeout, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    ownQuestion = true;
                    box->reject();
                }
            });
            closer->start(100);
            for (QAbstractButton *b : buttons->buttons())
                if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    QTest::mouseClick(b, Qt::LeftButton);
            stayedOpen = dialog->isVisible();
            if (stayedOpen)
                dialog->reject();
        });
        SetupPrinter();
        done = true;
        reader.join();
        EXPECT_FALSE(freed.load()) << "the OK button waited on the FIFO until its reader came";
        EXPECT_FALSE(ownQuestion) << "the dialog tried the file itself";
        const std::vector<std::string> log = answers.log();
        const bool told = std::any_of(log.begin() + long(said), log.end(), [&](const std::string &l) {
            return *c.reason && l.find(c.reason) != std::string::npos;
        });
        if (*c.reason) {
            EXPECT_TRUE(stayedOpen) << "the dialog took the file";
            EXPECT_TRUE(told) << "the reason was not shown";
            EXPECT_EQ(state.pdfFile().toStdString(), before);
        } else {
            EXPECT_FALSE(stayedOpen) << "the dialog did not take a new name";
            EXPECT_EQ(state.pdfFile().toStdString(), chosen);
        }
    }
    platform::installUi(nullptr);
    state.printToPdf({});
    ::unlink(fifo.c_str());
}

// What the set-up chose stays the printer over a restart, as an installed
// printer stays: the PDF file and the options of the dialog (here grey
// printing, which leaves no red ROI on the page); the next set-up proposes
// them again.
TEST(PrnPlot, TheSetUpsFileAndOptionsAreKeptOverARestart)
{
    if (std::getenv("QUMA_PRINT_PDF_DIR") || !QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    prn::PrintState &state = prn::PrintState::instance();
    state.printToPdf({});
    const QString pdf = QString::fromStdString(prntest::tempFile("kept.pdf"));
    // The set-up dialog, handled by work once it is the active window.
    using Hand = quma::test::ModalHand<QPrintDialog>;
    const auto inDialog = [](const std::function<void(QPrintDialog &)> &work) {
        return std::make_unique<Hand>("the printer set-up", work);
    };
    auto hand = inDialog([&](QPrintDialog &dialog) {
        auto *file = dialog.findChild<QLineEdit *>("filename");
        auto *grey = dialog.findChild<QRadioButton *>("grayscale");
        ASSERT_TRUE(file && grey);
        file->setText(pdf);
        grey->setChecked(true);
        dialog.accept();
    });
    SetupPrinter();

    // A new start of the module: nothing of this one but the kept set-up.
    state.reload();
    EXPECT_EQ(state.pdfFile(), pdf);
    prepareSpectrum(1, 100, 500, 1000);
    ASSERT_TRUE(DefineROI(1, 1, 480, 520, 255));
    ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
    ASSERT_EQ(prntest::pdfPages(pdf.toStdString()), 1);
    const QImage page = prntest::renderPage(pdf.toStdString(), 1, 100);
    EXPECT_GT(prntest::countPixels(page, page.rect(), prntest::isDark), 100);
    EXPECT_EQ(prntest::countPixels(page, page.rect(), prntest::isRed), 0);

    bool proposed = false;
    hand = inDialog([&](QPrintDialog &dialog) {
        auto *file = dialog.findChild<QLineEdit *>("filename");
        auto *grey = dialog.findChild<QRadioButton *>("grayscale");
        ASSERT_TRUE(file && grey);
        EXPECT_EQ(file->text(), pdf);
        EXPECT_TRUE(grey->isChecked());
        proposed = true;
        dialog.reject();
    });
    SetupPrinter();
    EXPECT_TRUE(proposed);
    // A cancelled set-up keeps what was kept.
    state.reload();
    EXPECT_EQ(state.pdfFile(), pdf);

    platform::Registry settings(platform::Registry::Hive::CurrentUser);
    const std::string key = "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
    for (const char *name : {"PrinterName", "PrinterFile", "PrinterOrientation", "PrinterPaper",
                             "PrinterCopies", "PrinterColor", "PrinterDuplex"})
        settings.deleteValue(key, name);
    state.reload();
    EXPECT_TRUE(state.pdfFile().isEmpty());
    DeleteAllRois(1);
}

TEST(PrnPlot, AFailedPageRunEndsTheAppendedDocument)
{
    prepareSpectrum(1, 100, 500, 1000);
    const std::string pdf = printToPdf("ended.pdf");
    ASSERT_EQ(PrintSpectrumAppended(1, 75, 30, 10, 5, 0), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 1);
    EXPECT_EQ(PrintFormattedPage("no-such-page.txt", ""), QUMAPRN_FILE_NOT_FOUND);
    EXPECT_EQ(GetPrinterBusy(), 0);
    EXPECT_EQ(prntest::pdfPages(pdf), 1);
}

TEST(PrnPlot, FunctionCurveAndPointsInsteadOfTheSpectrum)
{
    // Flag 1: the window's polynomial over energy (a level of 500) is drawn
    // instead of the spectrum; a point at 100 keV with 10 % error above it.
    prepareSpectrum(1, 100, 500, 1000);
    ASSERT_TRUE(DefineROI(1, 1, 480, 520, 255));
    SetWindowMargins(1, 0, kLength, 0, 1000);
    SetWindowFunctionFlag(1, 1);
    SetWindowFunctionCoeff(1, 500, 0, 0, 0, 0, 0);
    SetWindowFunctionPoints(1, 0, 100, 800, 0.1);
    const std::string pdf = printToPdf("function.pdf");
    ASSERT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
    SetWindowFunctionFlag(1, 0);
    SetWindowFunctionPoints(1, 0, 0, 0, 0);
    const QImage img = prntest::renderPage(pdf, 1, 100);
    const int h = img.height();
    // Frame 9.6 % .. 29 % of the height for 0 .. 1000: 500 lies at 19.3 %.
    const double level = 0.29 - 0.5 * (0.29 - 0.096);
    const int x = channelX(img, 800);
    EXPECT_GT(
        prntest::countPixels(img, QRect(x - 5, h * (level - 0.01), 10, h * 0.02), prntest::isDark),
        0);
    // No spectrum: nothing red at the ROI, nothing at the background level.
    EXPECT_EQ(prntest::countPixels(img,
                                   QRect(channelX(img, 480), h * 0.10,
                                         channelX(img, 520) - channelX(img, 480), h * 0.185),
                                   prntest::isRed),
              0);
    EXPECT_EQ(prntest::countPixels(img, QRect(x - 5, h * 0.26, 10, h * 0.025), prntest::isDark), 0);
    // The point: a filled circle at channel 200, 800 counts (13.5 %).
    const double pointY = 0.29 - 0.8 * (0.29 - 0.096);
    const int px = channelX(img, 200);
    EXPECT_GT(prntest::countPixels(img, QRect(px - 3, h * pointY - 3, 7, 7), prntest::isDark), 10);
}

TEST(PrnPlot, TimeAxesLabelTimesOfDayOrDates)
{
    // One minute per channel from noon of 14.12.2026 (46370.5 days).
    prepareSpectrum(1, 100, 500, 1000);
    SetEnergyCalibration(1, 0, 0, 1.0 / 1440, 46370.5);
    const struct {
        const char *unit;
        const char *label; // a label the axis must carry
        const char *absent;
    } cases[] = {
        {.unit = "h", .label = "\\b1[2-9]:\\d\\d:00\\b", .absent = "\\b\\d+\\.\\d\\d\\b(?!\\.)"},
        {.unit = "D", .label = "\\b1[45]\\.12\\.26\\b", .absent = "\\b\\d\\d\\.12\\.2026\\b"},
        {.unit = "keV", .label = "\\b46 370\\.\\d\\d\\b", .absent = "\\b\\d\\d:\\d\\d:00\\b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unit);
        SetXUnit(1, c.unit);
        const std::string pdf = printToPdf("time.pdf");
        ASSERT_EQ(PrintSpectrumAppended(1, 0, 0, 0, 0, 0), QUMAPRN_OK); // no date in the title line
        CloseAppendedPrint();
        const QString text = prntest::pdfText(pdf);
        EXPECT_TRUE(text.contains(QRegularExpression(c.label))) << text.toStdString();
        EXPECT_FALSE(text.contains(QRegularExpression(c.absent))) << text.toStdString();
    }
    SetEnergyCalibration(1, 0, 0, 0.5, 0);
}

// A PDF file is written only over a regular file: a FIFO as the printer's
// file is refused (no document begins) and stays a FIFO.
TEST(PrnPlot, APdfIsNeverWrittenIntoWhatIsNoFile)
{
    prepareSpectrum(1, 100, 500, 1000);
    const std::string fifo = prntest::tempFile("pipe.pdf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    prn::PrintState::instance().printToPdf(QString::fromStdString(fifo));
    EXPECT_NE(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ::unlink(fifo.c_str());
    prn::PrintState::instance().printToPdf({});
}

TEST(PrnPlot, NoPrinterIsAnErrorStatusWithoutEffect)
{
    prn::PrintState::instance().printToPdf({});
    if (std::getenv("QUMA_PRINT_PDF_DIR") || !QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    EXPECT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_NO_PRINTER);
    EXPECT_EQ(PrintSpectrumAppended(1, 0, 0, 0, 0, 0), QUMAPRN_NO_PRINTER);
    EXPECT_EQ(PrintText(1, 1, 10, 0, 0, "x"), QUMAPRN_NO_PRINTER);
    EXPECT_EQ(FormFeed(), QUMAPRN_NO_PRINTER);
    // The set-up dialog opens (it offers a file as the printer); cancelled,
    // there is still no printer.
    quma::test::ModalHand<QDialog> operatorHand("the printer set-up", [](QDialog &dialog) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(SetupPrinter(), 0);
    EXPECT_EQ(PrintSpectrum(1, 0, 0, 0, 0, 0), QUMAPRN_NO_PRINTER);
    EXPECT_EQ(GetPrinterBusy(), 0);
    CloseAppendedPrint();
}

} // namespace
