// Page templates on the printer (a PDF file) and in the preview window
// (offscreen): texts, a barcode and a gauge, paging, the double-clicked line
// and the busy flags.
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <iterator>

#include "include/Qumaprn32.h"
#include "platform/module.h"
#include "print/preview.h"
#include "print/tests/prntest.h"

namespace {

QUMA_TEST_ENVIRONMENT(prntest::Environment);

// A title, a selectable line, a Code 128 barcode, a gauge half full of
// green, a frame, and a second page.
const char *const kPage = "TEXTOUT(10,5,30,1,0,,Monthly check,)\r\n"
                          "TEXTOUT(10,12,30,0,0,S,Pick this line,)\r\n"
                          "DRAWBARCODE(10,20,80,8,6,QUMA-4711,)\r\n"
                          "DRAWGAUGE(10,35,60,40,2,2,50,)\r\n"
                          "DRAWFRAME(5,3,95,45,1)\r\n"
                          "NEWPAGE\r\n"
                          "TEXTOUT(10,5,20,0,0,S,Second page,)\r\n";

void writeTemplate(const std::string &name, const std::string &text)
{
    prntest::writeFile(prntest::configDir() + name, text);
}

bool isGreen(QColor c) { return c.green() > 100 && c.red() < 60 && c.blue() < 60; }

// Dark-light changes along a row: many for barcode bars.
int transitions(const QImage &img, int y, int x0, int x1)
{
    int n = 0;
    bool dark = false;
    for (int x = x0; x < x1; ++x) {
        const bool d = prntest::isDark(QColor(img.pixel(x, y)));
        n += d != dark;
        dark = d;
    }
    return n;
}

void processEvents()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

TEST(PrnPages, TemplateOnThePrinter)
{
    writeTemplate("page.txt", kPage);
    const std::string pdf = prntest::tempFile("page.pdf");
    prn::PrintState::instance().printToPdf(QString::fromStdString(pdf));
    ASSERT_EQ(PrintFormattedPage("page.txt", ""), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 0);
    EXPECT_EQ(prntest::pdfPages(pdf), 2);
    const QString text = prntest::pdfText(pdf);
    for (const char *expected : {"Monthly check", "Pick this line", "QUMA-4711", "Second page"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();

    const QImage img = prntest::renderPage(pdf, 1, 100);
    const int w = img.width(), h = img.height();
    // The bars: many changes along a row through the upper part of the code.
    EXPECT_GT(transitions(img, h * 0.22, w * 0.09, w * 0.91), 40);
    // The gauge: green from the inner box's left edge to half its width.
    const int gaugeY = h * 0.375;
    EXPECT_TRUE(isGreen(QColor(img.pixel(w * 0.15, gaugeY))));
    EXPECT_TRUE(isGreen(QColor(img.pixel(w * 0.33, gaugeY))));
    EXPECT_FALSE(isGreen(QColor(img.pixel(w * 0.37, gaugeY))));
    EXPECT_FALSE(isGreen(QColor(img.pixel(w * 0.55, gaugeY))));
}

TEST(PrnPages, BitmapsOfTheConfigurationDirectoryOnly)
{
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(prntest::configDir() + "Logo.bmp"), "BMP"));
    ASSERT_TRUE(red.save(QString::fromStdString(prntest::tempFile("outside.bmp")), "BMP"));
    writeTemplate("bitmap.txt",
                  "DRAWBITMAP(60,10,logo.bmp,20,10)\r\n"       // any letter case
                  "DRAWBITMAP(10,10,../outside.bmp,20,10)\r\n" // not outside the folder
                  "DRAWBITMAP(10,30,missing.bmp,20,10)\r\n"
                  "DRAWBARCODE(10,50,30,5,14,not digits,)\r\n" // cannot be encoded
                  "TEXTOUT(X+1,Y,10,0,0,,still running,)\r\n");
    const std::string pdf = prntest::tempFile("bitmap.pdf");
    prn::PrintState::instance().printToPdf(QString::fromStdString(pdf));
    ASSERT_EQ(PrintFormattedPage("bitmap.txt", ""), QUMAPRN_OK);
    const QImage img = prntest::renderPage(pdf, 1, 100);
    const int w = img.width(), h = img.height();
    // Stretched into 60 % .. 80 % of the width and 10 % .. 20 % of the height.
    EXPECT_TRUE(prntest::isRed(QColor(img.pixel(w * 0.61, h * 0.11))));
    EXPECT_TRUE(prntest::isRed(QColor(img.pixel(w * 0.79, h * 0.19))));
    EXPECT_FALSE(prntest::isRed(QColor(img.pixel(w * 0.81, h * 0.15))));
    EXPECT_EQ(prntest::countPixels(img, QRect(0, 0, w * 0.5, h), prntest::isRed), 0);
    EXPECT_TRUE(prntest::pdfText(pdf).contains("still running"));
}

// A variable file of the interpreter: 128-byte records of name, format and
// value, padded with blanks, ending in CR LF.
void writeVariables(const std::string &name, const std::vector<std::string> &records)
{
    std::string bytes;
    for (const std::string &r : records)
        bytes += r + std::string(126 - r.size(), ' ') + "\r\n";
    prntest::writeFile(prntest::configDir() + name, bytes);
}

TEST(PrnPages, ValuesFromTheVariableFile)
{
    writeVariables("report.inf",
                   {"$DOSE %F <0.5", "$LEVEL %F 75", "$ID %S \"AB-123\"", "$NUC1 %S \"Cs-137\"",
                    "$NUC2 %S \"Co-60\"", "$ACT1 %F 12.5", "$ACT2 %F 3.25", "$LAST %D 2"});
    writeTemplate("values.txt", "TEXTOUT(10,5,20,0,0,,Dose,)\r\n"
                                "TEXTOUT(X+2,Y,10,1,0,S,$DOSE,%8.2f)\r\n"
                                "DRAWGAUGE(10,20,60,25,1,9,$LEVEL,%.0f)\r\n"
                                "DRAWBARCODE(10,30,60,8,3,$ID,)\r\n"
                                "TEXTOUT(10,45,10,0,0,,Sample $MISSING,)\r\n"
                                "BEGINTABLE\r\n"
                                "TABLETEXTOUT(10,50,3,10,0,0,,1,$LAST,1,$NUC,)\r\n"
                                "TABLETEXTOUT(40,50,3,10,0,0,R,1,$LAST,1,$ACT,%6.1f)\r\n"
                                "ENDTABLE\r\n");
    const std::string pdf = prntest::tempFile("values.pdf");
    prn::PrintState::instance().printToPdf(QString::fromStdString(pdf));
    ASSERT_EQ(PrintFormattedPage("values.txt", "report.inf"), QUMAPRN_OK);
    const QString text = prntest::pdfText(pdf, true);
    // The reader gives blanks only approximately: "<    0.50" as "<", blanks, "0.50".
    EXPECT_TRUE(text.contains(QRegularExpression("<\\s+0\\.50"))) << text.toStdString();
    for (const char *expected : {"AB-123", "Sample $MISSING", "Cs-137", "Co-60", "12.5", "3.3"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
    const QImage img = prntest::renderPage(pdf, 1, 100);
    // The gauge 75 % red.
    EXPECT_TRUE(prntest::isRed(QColor(img.pixel(img.width() * 0.45, img.height() * 0.225))));
    EXPECT_FALSE(prntest::isRed(QColor(img.pixel(img.width() * 0.52, img.height() * 0.225))));
    // A value that is not found goes to the daily log, once.
    int logged = 0;
    for (const auto &entry : std::filesystem::directory_iterator(prntest::configDir())) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        for (size_t p = content.find("Value not found: $MISSING"); p != std::string::npos;
             p = content.find("Value not found: $MISSING", p + 1))
            ++logged;
    }
    EXPECT_EQ(logged, 1);
}

TEST(PrnPages, MissingFilesAreErrorStatusesWithoutOutput)
{
    writeTemplate("page.txt", kPage);
    const std::string pdf = prntest::tempFile("none.pdf");
    prn::PrintState::instance().printToPdf(QString::fromStdString(pdf));
    EXPECT_EQ(PrintFormattedPage("nothere.txt", ""), QUMAPRN_FILE_NOT_FOUND);
    EXPECT_EQ(PrintFormattedPage("../page.txt", ""), QUMAPRN_FILE_NOT_FOUND);
    while (GetProcMessage(nullptr) != 0) {
    }
    EXPECT_EQ(PrintFormattedPage("page.txt", "novalues.inf"), QUMAPRN_FILE_NOT_FOUND);
    char message[300] = {};
    EXPECT_EQ(GetProcMessage(message), 3);
    EXPECT_TRUE(std::string(message).find("novalues.inf") != std::string::npos) << message;
    EXPECT_EQ(GetPrinterBusy(), 0);
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_EQ(ShowFormattedPage(0, 0, "x", "nothere.txt", "", ""), QUMAPRN_FILE_NOT_FOUND);
    EXPECT_EQ(GetScreenBusy(), 0);
}

TEST(PrnPages, PreviewPagesAndTheDoubleClickedLine)
{
    writeTemplate("page.txt", kPage);
    writeTemplate("print.txt", "TEXTOUT(10,10,10,0,0,,Printed from the preview,)\r\n");
    ASSERT_EQ(ShowFormattedPage(50, 60, "Check report", "page.txt", "", "print.txt"), QUMAPRN_OK);
    EXPECT_EQ(GetScreenBusy(), 1);
    prn::ScreenForm *form = prn::screenForm();
    ASSERT_NE(form, nullptr);
    // 50 % of the screen's width; 60 % of its height plus the panel.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(form->width(), qRound(screen.width() * 0.5));
    EXPECT_EQ(form->height(), qRound(screen.height() * 0.6) + 54);
    EXPECT_EQ(form->pos(), QPoint(0, 0));
    EXPECT_EQ(form->windowTitle(), "Check report");
    EXPECT_TRUE(form->printButton->isVisibleTo(form));
    // A second call while the preview is open is ignored.
    EXPECT_EQ(ShowFormattedPage(10, 10, "other", "page.txt", "", ""), QUMAPRN_OK);
    EXPECT_EQ(prn::screenForm(), form);

    QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    prntest::keepImage(shot, "preview-page1.png");
    EXPECT_EQ(form->pageCount(), 2);
    EXPECT_TRUE(form->pageUpButton->isEnabled());
    EXPECT_FALSE(form->pageDownButton->isEnabled());
    const int pageHeight = form->height() - 84;
    // Barcode bars at 22 % of the page height, the gauge's green half.
    EXPECT_GT(transitions(shot, pageHeight * 0.22, form->width() * 0.09, form->width() * 0.91), 30);
    EXPECT_TRUE(isGreen(QColor(shot.pixel(form->width() * 0.2, pageHeight * 0.375))));
    EXPECT_FALSE(isGreen(QColor(shot.pixel(form->width() * 0.45, pageHeight * 0.375))));

    // Page Down shows the second page; the first one's texts are gone.
    QTest::keyClick(form, Qt::Key_PageDown);
    EXPECT_EQ(form->pageShown(), 2);
    EXPECT_FALSE(form->pageUpButton->isEnabled());
    EXPECT_TRUE(form->pageDownButton->isEnabled());
    shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(transitions(shot, pageHeight * 0.22, form->width() * 0.09, form->width() * 0.91), 0);
    QTest::mouseClick(form->pageDownButton, Qt::LeftButton);
    EXPECT_EQ(form->pageShown(), 1);

    // The mouse over the selectable line draws it white on black.
    const int lineY = static_cast<int>(pageHeight * 0.12 + pageHeight * 0.01);
    QMouseEvent move(QEvent::MouseMove, QPointF(form->width() / 4, lineY), QPointF(), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form, &move);
    shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    prntest::keepImage(shot, "preview-hover.png");
    EXPECT_GT(prntest::countPixels(shot, QRect(form->width() * 0.1 + 2, lineY - 2, 30, 4),
                                   prntest::isDark),
              60);

    // A double-click on a line that is not selectable keeps the window.
    QTest::mouseDClick(form, Qt::LeftButton, Qt::NoModifier,
                       QPoint(form->width() / 4, pageHeight * 0.07));
    processEvents();
    EXPECT_EQ(GetScreenBusy(), 1);
    char text[256] = "unchanged";
    EXPECT_EQ(GetDBLClickString(text), 0);
    EXPECT_STREQ(text, "");

    // A double-click on the selectable line closes it and hands the line back.
    QTest::mouseDClick(form, Qt::LeftButton, Qt::NoModifier, QPoint(form->width() / 4, lineY));
    processEvents();
    EXPECT_EQ(GetScreenBusy(), 0);
    EXPECT_EQ(prn::screenForm(), nullptr);
    EXPECT_EQ(GetDBLClickString(text), 1);
    EXPECT_STREQ(text, "Pick this line");
    // It stays readable until the next preview.
    EXPECT_EQ(GetDBLClickString(text), 1);
    ASSERT_EQ(ShowFormattedPage(0, 0, "", "page.txt", "", ""), QUMAPRN_OK);
    EXPECT_EQ(GetDBLClickString(text), 0);
    QTest::keyClick(prn::screenForm(), Qt::Key_Escape);
    processEvents();
    EXPECT_EQ(GetScreenBusy(), 0);
}

TEST(PrnPages, PreviewTellsAValueFileThatCannotBeOpened)
{
    writeTemplate("page.txt", kPage);
    // The message comes from the language module.
    auto english = platform::Module::load("Qumalangenglish32");
    ASSERT_TRUE(english) << platform::Module::lastError();
    LoadLanguageDllFunctions(english.get());
    ASSERT_EQ(ShowFormattedPage(50, 60, "Report", "page.txt", "gone.inf", ""), QUMAPRN_OK);
    prn::ScreenForm *form = prn::screenForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->exitButton->text(), "&Exit");
    const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    LoadLanguageDllFunctions(nullptr);
    prntest::keepImage(shot, "preview-novalues.png");
    const int pageHeight = form->height() - 84;
    // The message at the top left, and no page: no barcode, no gauge.
    EXPECT_GT(prntest::countPixels(shot, QRect(0, 0, form->width() / 2, pageHeight * 0.04),
                                   prntest::isDark),
              10);
    EXPECT_EQ(transitions(shot, pageHeight * 0.22, form->width() * 0.09, form->width() * 0.91), 0);
    EXPECT_FALSE(isGreen(QColor(shot.pixel(form->width() * 0.2, pageHeight * 0.375))));
    QTest::keyClick(form, Qt::Key_Escape);
    processEvents();
    EXPECT_EQ(GetScreenBusy(), 0);
}

TEST(PrnPages, SmallestPreviewAndItsPrintButton)
{
    writeTemplate("page.txt", kPage);
    writeTemplate("print.txt", "TEXTOUT(10,10,10,0,0,,Printed from the preview,)\r\n");
    // Sizes of 0 keep the last ones; below the minimum the window is 320 by
    // 360 plus its panel.
    ASSERT_EQ(ShowFormattedPage(1, 1, "small", "page.txt", "", "print.txt"), QUMAPRN_OK);
    prn::ScreenForm *form = prn::screenForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->size(), QSize(320, 414));
    form->grab();
    prntest::keepImage(form->grab().toImage(), "preview-small.png");

    const std::string pdf = prntest::tempFile("frompreview.pdf");
    prn::PrintState::instance().printToPdf(QString::fromStdString(pdf));
    QTest::mouseClick(form->printButton, Qt::LeftButton);
    EXPECT_TRUE(form->exitButton->isEnabled());
    EXPECT_TRUE(prntest::pdfText(pdf).contains("Printed from the preview"));
    QTest::mouseClick(form->exitButton, Qt::LeftButton);
    processEvents();
    EXPECT_EQ(GetScreenBusy(), 0);
}

} // namespace
