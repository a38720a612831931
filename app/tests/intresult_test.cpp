// The integration result window's pure parts: the report's file name, the
// choice of the nuclide line and the report block.
#include "app/analysis/intresult.h"
#include "nucdb/nuclidetable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using analysis::ReportContent;

TEST(IntresReport, FileNameIsThePartBeforeTheFirstDot)
{
    struct Case {
        std::string spectrum, file;
    } cases[] = {
        {"PEAK.SPC", "PEAK.INT"},
        {"peak.test.spc", "peak.INT"},
        {"NODOT", "NODOT.INT"},
        {".SPC", ".INT"},
        // The name is cut to 100 before the dot is looked for, and the result
        // is cut to 100 again, extension or not.
        {std::string(95, 'A') + ".SPC", std::string(95, 'A') + ".INT"},
        {std::string(98, 'A') + ".SPC", std::string(98, 'A') + ".I"},
        {std::string(120, 'B') + ".SPC", std::string(100, 'B')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(analysis::reportFileName(c.spectrum), c.file) << c.spectrum;
}

TEST(IntresReport, TheBestScoringSelectedLineNamesThePeak)
{
    const auto line = [](double e, const char *name, double p, bool test = true) {
        return nucdb::NuclideLine{e, name, 1, 1, p, 100, test, 0};
    };
    struct Case {
        const char *what;
        std::vector<nucdb::NuclideLine> lines;
        const char *wins; // nullptr: none
    } cases[] = {
        {"nearest by probability", {line(655, "Far", 90), line(661, "Near", 10)}, "Near"},
        {"a strong line outweighs a near one",
         {line(659, "Strong", 100), line(661, "Weak", 1)},
         "Strong"},
        {"unselected lines do not count", {line(661, "Off", 100, false), line(665, "On", 1)}, "On"},
        {"equal scores: the first stays",
         {line(660, "First", 10), line(662, "Second", 10)},
         "First"},
        {"no probability, no nuclide", {line(661, "Zero", 0)}, nullptr},
        {"empty range", {}, nullptr},
    };
    for (const Case &c : cases) {
        const nucdb::NuclideLine *best = analysis::likelyNuclide(c.lines, 661.0);
        if (!c.wins) {
            EXPECT_EQ(best, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(best, nullptr) << c.what;
        EXPECT_EQ(best->nuclideName, c.wins) << c.what;
    }
}

namespace {

ReportContent intresContent(bool withUnit)
{
    ReportContent c;
    c.spectrumText = "Spectrum";
    c.dateText = "Date";
    c.spectrumName = "peak.spc";
    c.dateTime = "14.12.2026 23:59:01";
    c.withUnit = withUnit;
    c.unitCaption = " keV ";
    c.centroid = {"Centroid", "1323.30", "661.65"};
    c.fwhm = {"FWHM", "9.42(0.7%)", "4.71(0.7%)"};
    c.fwtm = {"FWTM", "17.20(1.3%)", "8.60(1.3%)"};
    c.region = {"Region", "1290-1360", "645-680"};
    c.net = {"Net", "50133", ""};
    c.background = {"Background", "12345", ""};
    c.gross = {"Gros", "62478", ""};
    c.countsText = "Counts";
    c.countRateText = "Count Rate";
    c.countRate = "250.66";
    c.cpsText = "CPS";
    c.nuclideLabel = "Nuclide";
    c.nuclide = "Cs-137?";
    c.activityText = "Activity";
    c.activity = "1177.92";
    c.bqText = "Bq";
    return c;
}

} // namespace

TEST(IntresReport, BlockWithAndWithoutUnit)
{
    const std::string head =
        "Spectrum: PEAK.SPC  Date: 14.12.2026 23:59:01\r\n" + std::string(46, '_') + "\r\n\r\n";
    const std::string counts = "Net           : 50133            Counts\r\n"
                               "Background    : 12345            Counts\r\n"
                               "Gros          : 62478            Counts\r\n"
                               "Count Rate    : 250.66           CPS\r\n";
    EXPECT_EQ(analysis::reportBlock(intresContent(true)),
              head +
                  "Centroid      : 1323.30          [661.65  keV ]\r\n"
                  "FWHM          : 9.42(0.7%)       [4.71(0.7%)  keV ]\r\n"
                  "FWTM          : 17.20(1.3%)      [8.60(1.3%)  keV ]\r\n"
                  "Region        : 1290-1360        [645-680  keV ]\r\n" +
                  counts +
                  "Nuclide       : Cs-137?         \r\n"
                  "Activity      : 1177.92          Bq\r\n"
                  "\r\n\r\n");
    EXPECT_EQ(analysis::reportBlock(intresContent(false)),
              head +
                  "Centroid      : 1323.30         \r\n"
                  "FWHM          : 9.42(0.7%)      \r\n"
                  "FWTM          : 17.20(1.3%)     \r\n"
                  "Region        : 1290-1360       \r\n" +
                  counts + "\r\n\r\n");
}

// Every text is cut to 50 characters, the first line to 255; the underline
// is one longer than the first line.
TEST(IntresReport, LongTextsAreCut)
{
    ReportContent c = intresContent(true);
    c.spectrumName = std::string(80, 'n');
    c.centroid.label = std::string(60, 'L');
    c.nuclide = std::string(70, 'x');
    const std::string block = analysis::reportBlock(c);
    const std::string first = block.substr(0, block.find("\r\n"));
    EXPECT_EQ(first, "Spectrum: " + std::string(50, 'N') + "  Date: 14.12.2026 23:59:01");
    EXPECT_NE(block.find("\r\n" + std::string(first.size() + 1, '_') + "\r\n"), std::string::npos);
    EXPECT_NE(block.find("\r\n" + std::string(50, 'L') + ": 1323.30"), std::string::npos);
    EXPECT_NE(block.find("Nuclide       : " + std::string(50, 'x') + "\r\n"), std::string::npos);
}
