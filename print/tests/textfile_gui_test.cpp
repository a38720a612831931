// Text files and single texts on the printer (a PDF file), read back with
// an independent PDF reader.
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "include/Qumaprn32.h"
#include "print/tests/prntest.h"
#include "print/textprint.h"

namespace {

QUMA_TEST_ENVIRONMENT(prntest::Environment);

std::string printTextToPdf(const char *name)
{
    const std::string pdf = prntest::tempFile(name);
    prn::PrintState::instance().printToPdf(QString::fromStdString(pdf));
    return pdf;
}

// Height of the first word `word` on the page (from the reader's boxes).
double wordHeight(const std::string &pdf, const QString &word)
{
    const QString html = prntest::run("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"});
    const QRegularExpression re(
        "<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">" +
        QRegularExpression::escape(word) + "</word>");
    const auto m = re.match(html);
    return m.hasMatch() ? m.captured(2).toDouble() - m.captured(1).toDouble() : -1;
}

QString fonts(const std::string &pdf)
{
    return prntest::run("pdffonts", {QString::fromStdString(pdf)});
}

TEST(PrnTextFile, TitleSubtitleAndLinesWithTheChosenFontOnce)
{
    // CP1252 bytes: "Grüße" with u-umlaut and sharp s, and a box line (0xB3
    // and 0xC4 are box-drawing characters in the line-drawing font's table).
    const std::string file = prntest::tempFile("Result.txt");
    prntest::writeFile(file, "Line one\r\nGr\xFC\xDF"
                             "e aus K\xF6ln\r\n\xB3 Peak \xB3\r\n");
    const std::string pdf = printTextToPdf("textfile.pdf");
    SetTextFileFont("MS LineDraw", 1.5);
    ASSERT_EQ(PrintTextFile(file.c_str(), "Integration", "Port 1"), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 0);
    const QString text = prntest::pdfText(pdf);
    for (const QString &expected :
         {QString("Integration"), QString("Port 1"), QString("Line one"),
          QString::fromUtf8("Grüße aus Köln"), QString::fromUtf8("│ Peak │")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n"
                                             << text.toStdString();
    EXPECT_TRUE(fonts(pdf).contains("DejaVuSansMono")) << fonts(pdf).toStdString();
    const double big = wordHeight(pdf, "one");

    // The font and factor were used up: the next file prints in the plain
    // font at factor 1.
    const std::string plain = printTextToPdf("plain.pdf");
    ASSERT_EQ(PrintTextFile(file.c_str(), "", ""), QUMAPRN_OK);
    EXPECT_FALSE(fonts(plain).contains("DejaVuSansMono"));
    EXPECT_TRUE(fonts(plain).contains("LiberationSans")) << fonts(plain).toStdString();
    const double normal = wordHeight(plain, "one");
    ASSERT_GT(normal, 0);
    EXPECT_NEAR(big / normal, 1.5, 0.1);
    EXPECT_FALSE(prntest::pdfText(plain).contains("Integration"));
}

TEST(PrnTextFile, LongFilesRunOverSeveralPages)
{
    std::string lines;
    for (int i = 1; i <= 300; ++i)
        lines += "Row " + std::to_string(i) + "\r\n";
    const std::string file = prntest::tempFile("long.txt");
    prntest::writeFile(file, lines);
    const std::string pdf = printTextToPdf("long.pdf");
    ASSERT_EQ(PrintTextFile(file.c_str(), "", ""), QUMAPRN_OK);
    EXPECT_GE(prntest::pdfPages(pdf), 2);
    const QString text = prntest::pdfText(pdf);
    EXPECT_TRUE(text.contains("Row 1\n"));
    EXPECT_TRUE(text.contains("Row 300"));
}

TEST(PrnTextFile, MissingFileIsAnErrorStatusAndNothingIsPrinted)
{
    const std::string pdf = printTextToPdf("missing.pdf");
    EXPECT_EQ(PrintTextFile(prntest::tempFile("nothere.txt").c_str(), "T", "S"),
              QUMAPRN_FILE_NOT_FOUND);
    EXPECT_EQ(PrintTextFile(nullptr, nullptr, nullptr), QUMAPRN_FILE_NOT_FOUND);
    EXPECT_EQ(GetPrinterBusy(), 0);
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST(PrnTextFile, LineDrawMapping)
{
    // The table's letters keep their look; other bytes show the DOS glyph.
    EXPECT_EQ(prn::lineDrawText("\xE4\xFC\xF6\xC4\xDC\xD6\xDF\xF4\xF2\xE8\xE9\xF3"),
              QString::fromUtf8("äüöÄÜÖßôòèéó"));
    EXPECT_EQ(prn::lineDrawText("\xDA\xC4\xBF"), QString::fromUtf8("┌Ä┐"));
    EXPECT_EQ(prn::lineDrawText("plain 123"), QString("plain 123"));
}

TEST(PrnTextFile, PrintTextPlacesTextsByPercentOfThePage)
{
    const std::string pdf = printTextToPdf("texts.pdf");
    SetTextFileFont("Arial", 0);
    ASSERT_EQ(PrintText(10, 10, 20, 1, 1, "Report"), QUMAPRN_OK);
    ASSERT_EQ(PrintText(1, 80, 5, 0, 0, std::string(250, 'x').c_str()), QUMAPRN_OK);
    EXPECT_EQ(GetPrinterBusy(), 1);
    CloseAppendedPrint();
    EXPECT_EQ(GetPrinterBusy(), 0);
    const QString html = prntest::run("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"});
    const QRegularExpression page("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"");
    const auto pm = page.match(html);
    ASSERT_TRUE(pm.hasMatch());
    const double w = pm.captured(1).toDouble(), h = pm.captured(2).toDouble();
    const QRegularExpression word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">Report");
    const auto m = word.match(html);
    ASSERT_TRUE(m.hasMatch()) << html.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble() / w, 0.10, 0.005);
    EXPECT_NEAR(m.captured(2).toDouble() / h, 0.10, 0.01);
    // 20 thousandths of the page height.
    EXPECT_NEAR((m.captured(3).toDouble() - m.captured(2).toDouble()) / h, 0.020, 0.004);
    // Texts are cut to 200 characters.
    EXPECT_TRUE(html.contains(QString(200, 'x')));
    EXPECT_FALSE(html.contains(QString(201, 'x')));
}

} // namespace
