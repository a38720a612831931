// The NaI activity calculation on the real core: the command line, the
// NAJCALC macro of the main window, and the result file of a normal run
// over a spectrum written for the test.
#include "naifixture.h"

#include "app/analysis/naicalc.h"
#include "app/analysis/naiefficiency.h"
#include "app/analysis/naiform.h"
#include "app/analysis/naipeaks.h"
#include "app/analysis/naisettings.h"
#include "app/analysis/naisources.h"
#include "app/analysis/naitrace.h"
#include "base/numtext.h"
#include "include/Qumaint32.h"
#include "nucdb/nuclidetable.h"
#include "platform/dde.h"

#include <QtCore/QDate>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

using namespace shelltest;
using analysis::NaiMode;
using analysis::NaiParse;

using namespace naitest;

namespace {
// A number of the results file, read as the file writes it (with a point)
// whatever the locale the window test runs in.
double number(const std::string &text) { return base::cStrtod(text.c_str(), nullptr); }
} // namespace

TEST(NaiCommandLine, OptionsIntoSettings)
{
    struct Case {
        const char *line;
        NaiParse::Outcome outcome;
        const char *option;
        NaiMode mode;
        int spectrum;
        const char *table;
        double divisor, tolerance, coverage;
        int background;
        bool dates, minTime, convolution;
        int convolutionSpectrum;
        const char *parameterFile;
    };
    using O = NaiParse::Outcome;
    const Case cases[] = {
        {"-s=12 -d=NAI", O::Complete, "", NaiMode::Normal, 12, "NAI", 1, 3, 3, 0, false, false,
         false, 0, ""},
        {"-s=12 -d=NAI -f=2 -w=5.5 -e=2 -b=14 -a -t -g=20", O::Complete, "", NaiMode::Normal, 12,
         "NAI", 2, 5.5, 2, 14, true, true, true, 20, ""},
        // -q is read after -c and wins; the normal-run flags do nothing there.
        {"-c -q -s=3 -d=T -p=T.PAR -a -t -g", O::Complete, "", NaiMode::QualityCheck, 3, "T", 1, 3,
         3, 0, false, false, false, 0, "T.PAR"},
        {"-c -s=3", O::Complete, "", NaiMode::Calibration, 3, "", 1, 3, 3, 0, false, false, false,
         0, ""},
        {"-c -s=3 -d=NAI -f=4", O::Complete, "", NaiMode::Calibration, 3, "NAI", 1, 3, 3, 0, false,
         false, false, 0, ""},
        // A word that merely contains an option counts.
        {"-s=12 -d=NAI-a", O::Complete, "", NaiMode::Normal, 12, "NAI-a", 1, 3, 3, 0, true, false,
         false, 0, ""},
        // Quotes around a value are removed; repeated blanks give empty words.
        {"-s=12   -d=\"NAI\"  -g", O::Complete, "", NaiMode::Normal, 12, "NAI", 1, 3, 3, 0, false,
         false, true, 0, ""},
        // A divisor of 0 or one that is not a number gives 1.
        {"-s=12 -d=NAI -f=0", O::Complete, "", NaiMode::Normal, 12, "NAI", 1, 3, 3, 0, false, false,
         false, 0, ""},
        {"-s=12 -d=NAI -f=x", O::Complete, "", NaiMode::Normal, 12, "NAI", 1, 3, 3, 0, false, false,
         false, 0, ""},
        {"-d=NAI", O::MissingOption, "-s", NaiMode::Normal, 0, "", 1, 3, 3, 0, false, false, false,
         0, ""},
        {"-s=12", O::MissingOption, "-d", NaiMode::Normal, 12, "", 1, 3, 3, 0, false, false, false,
         0, ""},
        {"-q -s=12 -d=NAI", O::MissingOption, "-p", NaiMode::QualityCheck, 12, "NAI", 1, 3, 3, 0,
         false, false, false, 0, ""},
        {"-s=twelve -d=NAI", O::ConversionError, "-s", NaiMode::Normal, 0, "", 1, 3, 3, 0, false,
         false, false, 0, ""},
        {"-s=12 -d=NAI -w=3,5", O::ConversionError, "-w", NaiMode::Normal, 0, "", 1, 3, 3, 0, false,
         false, false, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const NaiParse p = analysis::parseNajcalcLine(c.line);
        EXPECT_EQ(p.outcome, c.outcome);
        EXPECT_EQ(p.option, c.option);
        if (p.outcome == O::ConversionError)
            continue;
        const analysis::NaiSettings &s = p.settings;
        EXPECT_EQ(s.runMode, c.mode);
        EXPECT_EQ(s.spectrumNumber, c.spectrum);
        EXPECT_EQ(s.tableName, c.table);
        EXPECT_DOUBLE_EQ(s.activityDivisor, c.divisor);
        EXPECT_DOUBLE_EQ(s.energyTolerance, c.tolerance);
        EXPECT_DOUBLE_EQ(s.coverageFactor, c.coverage);
        EXPECT_EQ(s.backgroundSpectrum, c.background);
        EXPECT_EQ(s.writeDecayDates, c.dates);
        EXPECT_EQ(s.minAcquisitionTime, c.minTime);
        EXPECT_EQ(s.useConvolution, c.convolution);
        EXPECT_EQ(s.convolutionSpectrum, c.convolutionSpectrum);
        EXPECT_EQ(s.parameterFile, c.parameterFile);
    }
}

TEST(NaiCommandLine, WordTableAndValueLengths)
{
    // The table holds 22 words; a 23rd is not looked at.
    std::string line = "-s=12 -d=NAI";
    for (int i = 2; i < 22; ++i)
        line += " x";
    EXPECT_EQ(analysis::najcalcWords(line + " -a").size(), 22u);
    EXPECT_FALSE(analysis::parseNajcalcLine(line + " -a").settings.writeDecayDates);
    EXPECT_TRUE(analysis::parseNajcalcLine("-a " + line).settings.writeDecayDates);
    // Table names keep at most 120 characters.
    const std::string longName(200, 'N');
    EXPECT_EQ(analysis::parseNajcalcLine("-s=1 -d=" + longName).settings.tableName,
              std::string(120, 'N'));
}

TEST_F(NaiRunTest, NormalRunWritesActivitiesAndLimits)
{
    shell::QumaWin &w = start();
    w.show();
    pump();
    // Cs-137 is in the spectrum, Co-60 is not; K-40's only line is not selected.
    writeSpectrum(kSpec, {{661.66, 50000}}, 20, stopDay);
    writeTable("NAITEST",
               {line("CS137", 661.66, 85.1, 10, true), line("CO60", 1173.2, 99.85, 5, true, 1.66e8),
                line("CO60", 1332.5, 99.98, 5, true, 1.66e8),
                line("K40", 1460.8, 10.66, 4, false)});
    ASSERT_TRUE(najcalc("-s=12 -d=NAITEST"));
    const std::vector<std::string> lines = results();
    ASSERT_FALSE(lines.empty());
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    SCOPED_TRACE(all);
    // Table order: CO60 first (name index), then CS137; K40 has no selected line.
    const std::vector<std::string> expectedKeys = {
        "NUCLID=CO60 NET=<", "HLT=",         "EFFICIENCY=", "NUCLID=CS137 CENTROID=",
        "NUCLID=CS137 NET=", "HLT=",         "EFFICIENCY=", "NETSUM=",
        "TOTALBQ=",          "TOTALBQError="};
    ASSERT_EQ(lines.size(), expectedKeys.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(expectedKeys[i], 0), 0u) << lines[i];

    // Activity = net / (live time * emission probability * efficiency).
    const double expected = 50000 / (kLiveTime * 0.851 * 0.10);
    auto cs = pairs(*findLine(lines, "NUCLID=CS137 NET="));
    EXPECT_NEAR(number(cs["NET"]), expected, expected * 0.02);
    EXPECT_NEAR(number(cs["NETCOUNTS"]), 50000, 1000);
    EXPECT_GT(number(cs["ERROR"]), 0);
    EXPECT_LT(number(cs["NWG"]), number(cs["NET"]));
    EXPECT_NEAR(number(cs["ERRORREL"]), 100 * number(cs["ERROR"]) / number(cs["NET"]),
                0.05);
    auto centroid = pairs(*findLine(lines, "NUCLID=CS137 CENTROID="));
    EXPECT_NEAR(number(centroid["CENTROID"]), 661.66, 1.5);
    EXPECT_NEAR(number(centroid["FWHM"]), detectorFwhm(661.66), 3.0);
    EXPECT_EQ(lines[6], "EFFICIENCY=0.100000");
    EXPECT_EQ(lines[5], "HLT=949000000");
    // Not detected: the limit stands as "<" value and the error is 0.
    auto co = pairs(lines[0]);
    EXPECT_EQ(co["NET"].substr(0, 1), "<");
    EXPECT_EQ(co["NET"].substr(1), co["NWG"]);
    EXPECT_GT(number(co["NWG"]), 0);
    EXPECT_EQ(co["ERROR"], "0.00");
    // The sum holds the detected nuclide only; without an efficiency curve the
    // total activity is 0.
    auto sum = pairs(*findLine(lines, "NETSUM="));
    EXPECT_EQ(sum["NETSUM"], cs["NET"]);
    EXPECT_EQ(lines[8], "TOTALBQ=0.00");
    EXPECT_EQ(lines[9], "TOTALBQError=0.00");
}

TEST_F(NaiRunTest, QualityCheckComparesMeasuredWithReferenceActivities)
{
    shell::QumaWin &w = start();
    w.show();
    pump();
    const double halfLife = 9.49e8;
    const double age = 30; // days between reference and end of measurement
    const double reference = 1000;
    const double decayed = reference * std::exp(-0.693147181 * age * 86400 / halfLife);
    // The peak holds what the reference activity gives with the table's
    // efficiency of 10 %; the 59.5 keV line is below the calibration range
    // but is still compared.
    const double area = decayed * kLiveTime * 0.851 * 0.10;
    writeTable("NAIQ", {line("CS137", 661.66, 85.1, 10, true, halfLife),
                        line("AM241", 59.54, 35.9, 20, true, 1.36e10)});
    ASSERT_TRUE(analysis::writeParameterFile(
        nucdb::dataDir() + "NAIQ.PAR",
        {{.name = "CS137", .activity = reference, .uncertainty = 5, .reference = stopDay - age},
         // A reference date after the measurement: skipped.
         {.name = "AM241", .activity = 500, .uncertainty = 5, .reference = stopDay + 1}}));
    struct Case {
        const char *name;
        std::vector<Peak> peaks;
        size_t lines;
    } cases[] = {
        {"peak present", {{661.66, area}}, 2},
        {"no peak", {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSpectrum(kSpec, c.peaks, 20, stopDay);
        ASSERT_TRUE(najcalc("-q -s=12 -d=NAIQ -p=naiq.par"));
        const std::vector<std::string> lines = fileLines(configDir() + "NAJQRES.TXT");
        ASSERT_EQ(lines.size(), c.lines);
        if (c.peaks.empty()) {
            EXPECT_EQ(lines.back(), "AVRDELTAACTIVITY=100");
            continue;
        }
        auto v = pairs(lines[0]);
        EXPECT_EQ(v["NUCLID"], "CS137");
        EXPECT_EQ(v["CENTROID"], "661.66");
        EXPECT_NEAR(number(v["CENTROID(C)"]), 661.66, 1.5);
        EXPECT_EQ(v["ACT"], analysis::naiFormat("%.2f", decayed));
        EXPECT_NEAR(number(v["ACT(C)"]), decayed, decayed * 0.02);
        EXPECT_LT(number(v["DELTAACT"]), 1.0);
        ASSERT_EQ(lines[1].rfind("AVRDELTAACTIVITY=", 0), 0u);
        EXPECT_NEAR(number(lines[1].substr(17)), number(v["DELTAACT"]), 0.051);
    }
}

TEST_F(NaiRunTest, MissingTableOrSourceFileWritesNoResult)
{
    shell::QumaWin &w = start();
    w.show();
    pump();
    writeSpectrum(kSpec, {{661.66, 50000}}, 20, stopDay);
    writeTable("NAIQ", {line("CS137", 661.66, 85.1, 10, true)});
    std::filesystem::remove(nucdb::dataDir() + "NOSUCH.PAR");
    struct Case {
        const char *line;
        const char *file;
        const char *message;
    } cases[] = {
        {"-s=12 -d=NOSUCH", "NAJCRES.TXT", "NOSUCH"},
        {"-q -s=12 -d=NOSUCH -p=NAIQ.PAR", "NAJQRES.TXT", "NOSUCH"},
        {"-q -s=12 -d=NAIQ -p=NOSUCH.PAR", "NAJQRES.TXT", "NOSUCH.PAR"},
        {"-d=NAIQ", "NAJCRES.TXT", "-s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // A result of an earlier run is gone when the macro has been read.
        std::ofstream(configDir() + c.file) << "NETSUM=1\r\n";
        std::string shown;
        // The core's message window is answered as the operator would.
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (ReturnMsgResult() == -1 && shown.empty()) {
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *label = top->findChild<QLabel *>("MsgPanel");
                        label && label->isVisible()) {
                        shown = label->text().toStdString();
                        if (auto *ok = top->findChild<QPushButton *>("OKButton"))
                            ok->click();
                    }
            }
        });
        answer.start();
        najcalc(c.line);
        answer.stop();
        EXPECT_FALSE(std::filesystem::exists(configDir() + c.file));
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        EXPECT_EQ(analysis::NaiForm::instance(), nullptr);
    }
}

TEST_F(NaiRunTest, DivisorDecayDatesAndAcquisitionTime)
{
    shell::QumaWin &w = start();
    w.show();
    pump();
    writeSpectrum(kSpec, {{661.66, 50000}}, 20, stopDay);
    const double halfLife = 9.49e8, limit = 100;
    writeTable("NAITEST", {line("CS137", 661.66, 85.1, 10, true, halfLife, limit),
                           line("CO60", 1173.2, 99.85, 5, true, 1.66e8, 50)});
    ASSERT_TRUE(najcalc("-s=12 -d=NAITEST"));
    const std::vector<std::string> plain = results();
    ASSERT_TRUE(najcalc("-s=12 -d=NAITEST -f=2 -a -t"));
    const std::vector<std::string> divided = results();
    // Every value shown divided by f is halved; the counts are not.
    auto a = pairs(*findLine(plain, "NUCLID=CS137 NET=")),
         b = pairs(*findLine(divided, "NUCLID=CS137 NET="));
    for (const char *key : {"NET", "GROS", "ERROR", "NWG", "BACK"})
        EXPECT_NEAR(number(b[key]), number(a[key]) / 2, 0.006) << key;
    EXPECT_EQ(b["NETCOUNTS"], a["NETCOUNTS"]);
    EXPECT_EQ(b["ERRORREL"], a["ERRORREL"]);
    EXPECT_EQ(findLine(plain, "NUCLIDDATE="), nullptr);
    EXPECT_EQ(findLine(plain, "MINACQTIME="), nullptr);

    // The date on which the activity has decayed to its limit, after the
    // nuclide's summary; the undetected Co-60 gets today.
    const auto at =
        std::find(divided.begin(), divided.end(), *findLine(divided, "NUCLID=CS137 NET="));
    ASSERT_LT(at + 4, divided.end());
    EXPECT_EQ(at[1].rfind("NUCLIDDATE=", 0), 0u);
    EXPECT_EQ(at[2], "LIMIT=100.00");
    EXPECT_EQ(at[3], "HLT=949000000");
    const double seconds = halfLife * std::log(number(b["NET"]) / limit) / 0.693147181;
    const QDate expected = QDate::fromString(
        QString::fromStdString(analysis::formatDate(stopDay + seconds / 86400)), "dd.MM.yyyy");
    const QDate written = QDate::fromString(QString::fromStdString(at[1].substr(11)), "dd.MM.yyyy");
    EXPECT_LE(std::abs(written.daysTo(expected)), 1) << at[1];
    const auto co =
        std::find(divided.begin(), divided.end(), *findLine(divided, "NUCLID=CO60 NET="));
    EXPECT_EQ(co[1], "NUCLIDDATE=" + QDate::currentDate().toString("dd.MM.yyyy").toStdString());
    // One decaying nuclide: the sample's date is that nuclide's date.
    const std::string *sample = findLine(divided, "MAXNUCLIDDATE=");
    ASSERT_NE(sample, nullptr);
    const QDate sampleDate =
        QDate::fromString(QString::fromStdString(sample->substr(14)), "dd.MM.yyyy");
    EXPECT_LE(std::abs(sampleDate.daysTo(written)), 1) << *sample;
    // The peak would have reached its limit in a fraction of the live time.
    ASSERT_EQ(divided.back().rfind("MINACQTIME=", 0), 0u);
    const int minimum = std::stoi(divided.back().substr(11));
    EXPECT_GT(minimum, 0);
    EXPECT_LT(minimum, kLiveTime);
}

TEST(NaiEfficiencyModel, FitFilesAndSpectrumParameters)
{
    const std::string dir = nucdb::dataDir();
    struct Case {
        const char *name;
        const char *text;
        bool complete;
        int model, degree;
        double a2;
    } cases[] = {
        {"line", "1.0E-005\r\n2.0E-007\r\n3.0E-002\r\n4.0E-004\r\n", true, 1, 1, 0},
        // A lone a[2] is kept, but the curve stays a straight line.
        {"lone a2", "1.0E-005\r\n2.0E-007\r\n3.0E-002\r\n4.0E-004\r\n5.0E+000\r\n", true, 1, 1, 5},
        {"degree 2", "1.0E+002\r\n2.0E+000\r\n-1.5E+000\r\n1.0E-002\r\n-2.0E+004\r\n1.0E+002\r\n",
         true, 2, 2, -2e4},
        {"unreadable", "1.0E-005\r\nabc\r\n", false, 1, 1, 0},
        {"too short", "1.0E-005\r\n", false, 1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir + "MODEL.FIT", std::ios::binary) << c.text;
        const analysis::FitFileRead r = analysis::readFitFile(dir + "MODEL.FIT");
        EXPECT_TRUE(r.opened);
        EXPECT_EQ(r.complete, c.complete);
        EXPECT_EQ(r.model.model, c.model);
        EXPECT_EQ(r.model.degree, c.degree);
        EXPECT_DOUBLE_EQ(r.model.a[2], c.a2);
    }
    EXPECT_FALSE(analysis::readFitFile(dir + "NONE.FIT").opened);
    EXPECT_EQ(analysis::fitFilePath("/x/NUCDATA/Nuclide.db"), "/x/NUCDATA/Nuclide.FIT");
    EXPECT_EQ(analysis::formatExponent(0.0123456, 6), "1.23456E-002");
    EXPECT_EQ(analysis::formatExponent(-1234.5, 6), "-1.23450E+003");

    // The spectrum's own parameters: a = (1, 2, 0, 3, 0, 0) is the
    // logarithmic polynomial of degree 2 (a[3] is not used).
    analysis::EfficiencyModel m;
    EXPECT_FALSE(analysis::modelFromSpectrum({0, 0, 0, 0, 0, 0}, {}, m));
    ASSERT_TRUE(analysis::modelFromSpectrum({1, 2, 0, 3, 0, 0}, {}, m));
    EXPECT_EQ(m.model, 2);
    EXPECT_EQ(m.degree, 2);
    EXPECT_DOUBLE_EQ(m.efficiency(100), std::pow(10.0, 1 + 2 / 100.0));
    ASSERT_TRUE(analysis::modelFromSpectrum({0.5, 0.001, 0, 0, 0, 0}, {0.01, 0.0001}, m));
    EXPECT_EQ(m.model, 1);
    EXPECT_DOUBLE_EQ(m.efficiency(100), 0.6);
    EXPECT_DOUBLE_EQ(m.efficiencyError(100, 0.6), std::sqrt(0.01 * 0.01 + 0.01 * 0.01));
}

// The efficiency's uncertainty is the spread that the coefficients'
// uncertainties give it (s holds three standard deviations, so the error is
// three standard deviations of the efficiency too): coefficients drawn from
// their Gaussian laws, the efficiency's spread measured at each energy.
TEST(NaiEfficiencyModel, ErrorIsTheSpreadTheCoefficientsGiveTheEfficiency)
{
    struct Case {
        const char *what;
        int model, degree;
        std::array<double, 6> a, s;
    } cases[] = {
        {"straight line", 1, 1, {0.05, -1e-5}, {0.003, 3e-6}},
        {"log polynomial of degree 2", 2, 2, {-2.0, 300.0, -30000.0}, {0.006, 6.0, 600.0}},
        {"log polynomial of degree 4",
         2,
         4,
         {-1.8, 250.0, -20000.0, 1e5, 0},
         {0.003, 3.0, 300.0, 3e4, 0}},
    };
    std::mt19937_64 rng(3);
    for (const Case &c : cases) {
        analysis::EfficiencyModel m;
        m.model = c.model;
        m.degree = c.degree;
        m.a = c.a;
        m.s = c.s;
        for (const double energy : {100.0, 300.0, 661.657, 1460.82}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(energy) + " keV");
            const int draws = 20000;
            double sum = 0, sum2 = 0;
            for (int k = 0; k < draws; ++k) {
                analysis::EfficiencyModel d = m;
                for (int i = 0; i <= c.degree; ++i)
                    d.a[i] = std::normal_distribution<double>(m.a[i], m.s[i] / 3)(rng);
                const double e = d.efficiency(energy);
                sum += e;
                sum2 += e * e;
            }
            const double mean = sum / draws;
            const double spread = 3 * std::sqrt(sum2 / draws - mean * mean);
            EXPECT_NEAR(m.efficiencyError(energy, m.efficiency(energy)), spread, 0.05 * spread);
        }
    }
}

TEST_F(NaiRunTest, TotalActivityFromTheFitFileAndShortLiveTimes)
{
    shell::QumaWin &w = start();
    w.show();
    pump();
    writeTable("NAITOTAL", {line("CS137", 661.66, 85.1, 10, true)});
    // A flat efficiency of 10 %: the total is every count / (0.1 * live time).
    std::ofstream(nucdb::dataDir() + "NAITOTAL.FIT", std::ios::binary)
        << "0.0E+000\r\n0.0E+000\r\n1.0E-001\r\n0.0E+000\r\n";
    struct Case {
        double liveTime, usedLiveTime;
    } cases[] = {{1000, 1000}, {0.5, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.liveTime);
        writeSpectrum(kSpec, {{661.66, 50000}}, 20, stopDay);
        SetLifeTime(0, kSpec, c.liveTime);
        double counts = 0;
        for (int ch = 0; ch < GetSpectrumLength(0, kSpec); ++ch)
            counts += GetChannel(0, kSpec, ch);
        ASSERT_TRUE(najcalc("-s=12 -d=NAITOTAL"));
        const std::vector<std::string> lines = results();
        const std::string *total = findLine(lines, "TOTALBQ=");
        ASSERT_NE(total, nullptr);
        const double expected = counts / (0.1 * c.usedLiveTime);
        EXPECT_NEAR(number(total->substr(8)), expected, expected * 1e-6 + 0.01);
        const std::string *error = findLine(lines, "TOTALBQError=");
        ASSERT_NE(error, nullptr);
        EXPECT_NEAR(number(error->substr(13)), 100 / std::sqrt(counts), 0.01);
        auto cs = pairs(*findLine(lines, "NUCLID=CS137 NET="));
        const double activity = 50000 / (c.usedLiveTime * 0.851 * 0.10);
        EXPECT_NEAR(number(cs["NET"]), activity, activity * 0.02);
    }
}

TEST_F(NaiRunTest, ConvolutionSearchFindsThePeakAndFillsItsSpectra)
{
    shell::QumaWin &w = start();
    w.show();
    pump();
    const int convolution = 14; // and 15 for the threshold
    for (int s : {convolution, convolution + 1}) {
        SetSpectrumLength(0, s, 2048);
        SetChannel(0, s, 0, 7);
    }
    struct Case {
        const char *name;
        std::vector<Peak> peaks;
        double background;
    } cases[] = {
        {"empty spectrum", {}, 0},
        {"one peak", {{661.66, 200000}}, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSpectrum(kSpec, c.peaks, c.background, stopDay);
        const std::vector<analysis::ConvolutionPeak> peaks =
            analysis::startGaussConvolution(kSpec, convolution);
        // Besides the peak, the cut-off end of a flat background dips as well.
        ASSERT_EQ(peaks.empty(), c.peaks.empty());
        // Channel 0 of the threshold spectrum is never written.
        EXPECT_EQ(GetChannel(0, convolution + 1, 0), 7);
        if (c.peaks.empty()) {
            for (int ch = 0; ch < 2046; ch += 97)
                EXPECT_EQ(GetChannel(0, convolution, ch), 0) << ch;
            continue;
        }
        const double centre = 661.66 / kKeVPerChannel;
        EXPECT_NEAR(peaks[0].pos, centre, 3);
        EXPECT_LT(peaks[0].left, centre);
        EXPECT_GT(peaks[0].right, centre);
        // The convolution's depth scaled to the peak's area.
        EXPECT_NEAR(peaks[0].area, 200000, 200000 * 0.05);
        // The convolution's dip at the peak lies below the threshold there.
        EXPECT_LT(GetChannel(0, convolution, peaks[0].pos),
                  GetChannel(0, convolution + 1, peaks[0].pos));
    }
}

TEST(NaiConvolution, PeakEdgesAndThreshold)
{
    const std::vector<double> dip = {1, -1, -3, -2, 1, 2};
    struct Case {
        const char *name;
        std::vector<double> c;
        double threshold;
        bool found;
        int pos;
        double left, right;
    } cases[] = {
        {"dip between crossings", dip, 0, true, 2, 0.5, 3 + 2.0 / 3},
        {"shallower than the threshold", dip, -4, false, 0, 0, 0},
        {"deeper than the threshold", dip, -2, true, 2, 0.5, 3 + 2.0 / 3},
        {"still falling at the end", {1, -1, -2, -3}, 0, false, 0, 0, 0},
        // Without a crossing on the left the previous edge stays.
        // The right edge at the last channel is the last channel.
        {"no left crossing", {0, -1, -3, -2, 1}, 0, true, 2, -9, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> t(c.c.size(), c.threshold);
        int pos = 0;
        double value = 0, left = -9, right = -9;
        const bool found =
            analysis::findConvolutionPeak(1, int(c.c.size()) - 1, c.c, t, pos, value, left, right);
        EXPECT_EQ(found, c.found);
        if (!found)
            continue;
        EXPECT_EQ(pos, c.pos);
        EXPECT_DOUBLE_EQ(value, -c.c[size_t(c.pos)]);
        EXPECT_NEAR(left, c.left, 1e-12);
        EXPECT_NEAR(right, c.right, 1e-12);
    }
}
