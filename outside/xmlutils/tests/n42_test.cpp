// N42 documents: well-formed XML with the spectrum, its times and
// calibration, the background when valid and escaped device texts.
#include "outside/xmlutils/n42.h"

#include <QString>
#include <QXmlStreamReader>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <algorithm>
#include <memory>

#include "base/datetime.h"
#include "base/shortstring.h"
#include "outside/xmlutils/tests/n42check.h"
#include "testsupport/instance.h"
#include "testsupport/savecases.h"
#include "testsupport/timezone.h"

namespace {

double evaluate(const double c[4], double x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); }

// Element texts of a document by element name (last one wins), or an empty
// map when the document is not well-formed.
std::multimap<std::string, std::string> elements(const std::string &xml)
{
    std::multimap<std::string, std::string> out;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            const std::string name = reader.name().toString().toStdString();
            if (name == "ChannelData" || name == "CharacteristicValue" || name == "NuclideName" ||
                name == "RealTimeDuration" || name == "LiveTimeDuration" ||
                name == "StartDateTime" || name == "CoefficientValues" ||
                name == "MeasurementClassCode" || name == "Remark")
                out.emplace(name, reader.readElementText().toStdString());
        }
    }
    if (reader.hasError())
        return {};
    return out;
}

TEST(N42, DocumentHoldsSpectrumBackgroundAndResults)
{
    quma::test::ScopedTimeZone utc("UTC");
    xmlu::Spectrum s;
    s.name = "FIELD<1>&\xE9";
    s.realTime = 100;
    s.liveTime = 80.5;
    s.startDateTime = base::encodeDateTime(2009, 3, 15, 10, 20, 30);
    s.energyCoeff[1] = 3.0;
    s.counts = {0, 5, 17};
    auto info = std::make_unique<xmlu::HandheldInfo>();
    std::memset(info.get(), 0, sizeof *info);
    base::putShortString(info->NuclideID[0], "Cs-137");
    base::putShortString(info->ReachbackAddress, "host\"a'<b>");
    info->BackgroundValid = 1;
    info->BackgroundRealTime = info->BackgroundTime2 = 30;
    info->BackgroundLength = 2;
    info->BackgroundChannels[0] = 4;
    info->BackgroundChannels[1] = 9;

    const auto e = elements(xmlu::formatN42(s, *info));
    ASSERT_FALSE(e.empty());
    auto all = [&](const std::string &name) {
        std::vector<std::string> v;
        auto [a, b] = e.equal_range(name);
        for (; a != b; ++a)
            v.push_back(a->second);
        return v;
    };
    EXPECT_EQ(all("ChannelData"), (std::vector<std::string>{"0 5 17", "4 9"}));
    EXPECT_EQ(all("MeasurementClassCode"), (std::vector<std::string>{"Foreground", "Background"}));
    EXPECT_EQ(all("RealTimeDuration"), (std::vector<std::string>{"PT100.000S", "PT30.000S"}));
    EXPECT_EQ(all("LiveTimeDuration")[0], "PT80.500S");
    EXPECT_EQ(all("StartDateTime")[0], "2009-03-15T10:20:30Z");
    EXPECT_EQ(all("CoefficientValues")[0], "0 3 0");
    EXPECT_EQ(all("NuclideName"), std::vector<std::string>{"Cs-137"});
    EXPECT_EQ(all("Remark")[0], "FIELD<1>&\xC3\xA9"); // escaped, CP1252 e-acute as UTF-8
    const auto values = all("CharacteristicValue");
    EXPECT_NE(std::find(values.begin(), values.end(), "host\"a'<b>"), values.end());

    info->BackgroundValid = 0;
    EXPECT_EQ(elements(xmlu::formatN42(s, *info)).count("ChannelData"), 1u);
}

// A save into a missing folder, or onto a name that stands for no regular
// file its user may write, is refused and replaces nothing; a link leads the
// save to its file and stays a link.
TEST(N42, FailedWriteReportsAndLeavesNothing)
{
    namespace qt = quma::test;
    xmlu::Spectrum s;
    s.realTime = 1;
    auto info = std::make_unique<xmlu::HandheldInfo>();
    std::memset(info.get(), 0, sizeof *info);
    EXPECT_EQ(xmlu::writeN42("/nonexistent-folder/x.N42", s, *info), xmlu::kNotWritten);
    // Without the core library the export has no spectrum to read.
    EXPECT_EQ(WriteN4242DataFile("x.N42", 1, info.get()), 1);

    const std::string folder = quma::test::instance().root + "/n42cases";
    std::filesystem::create_directories(folder);
    for (const qt::SaveCase c : qt::kSaveCases) {
        SCOPED_TRACE(qt::saveCaseName(c));
        const qt::SaveCaseNode node(c, folder + "/x.N42");
        ASSERT_TRUE(node.made());
        int32_t result = 0;
        {
            const qt::OtherUser nobody; // (root would write a read-only file)
            result = xmlu::writeN42(node.path(), s, *info);
        }
        EXPECT_EQ(result, xmlu::kNotWritten);
        EXPECT_EQ(node.changes(), "");
    }
    std::filesystem::create_directories(folder + "/real");
    std::filesystem::create_symlink("real/y.N42", folder + "/y.N42");
    ASSERT_EQ(xmlu::writeN42(folder + "/y.N42", s, *info), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/y.N42"));
    EXPECT_EQ(qt::bytesOf(folder + "/real/y.N42"), xmlu::formatN42(s, *info));
    EXPECT_EQ(qt::fileNames(folder + "/real"), std::vector<std::string>{"y.N42"});
    std::filesystem::remove_all(folder);
}

// A spectrum with a negative count (loaded or set so) is refused by the
// writer, which says so, and nothing is written: no reader of the format,
// this suite's included, takes such a value for a count.
TEST(N42, NegativeCountsAreRefusedAndNothingIsWritten)
{
    xmlu::Spectrum s;
    s.realTime = 1;
    s.counts = {5, -1, 7};
    auto info = std::make_unique<xmlu::HandheldInfo>();
    std::memset(info.get(), 0, sizeof *info);
    const std::string folder = quma::test::instance().root + "/n42negative";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(xmlu::writeN42(folder + "/x.N42", s, *info), xmlu::kNegativeCount);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    s.counts[1] = 0;
    ASSERT_EQ(xmlu::writeN42(folder + "/x.N42", s, *info), 0);
    xmlu::ReadError error;
    const auto read = xmlu::readN42(folder + "/x.N42", error);
    ASSERT_TRUE(read) << error.reason;
    EXPECT_EQ(read->counts, (std::vector<int32_t>{5, 0, 7}));
    std::filesystem::remove_all(folder);
}

// Validation against the published N42.42-2011 schema. Answers the
// validator's messages; empty when valid.
std::string schemaErrors(const std::string &xml) { return xmlcheck::n42Errors(xml); }

std::unique_ptr<xmlu::HandheldInfo> emptyInfo()
{
    auto info = std::make_unique<xmlu::HandheldInfo>();
    std::memset(info.get(), 0, sizeof *info);
    return info;
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every document validates: with everything a handheld tells, with nothing
// at all, with blank texts, with and without dates and background.
TEST(N42, EveryDocumentKeepsTheDataModelsRules)
{
    quma::test::ScopedTimeZone utc("UTC");
    struct Case {
        const char *what;
        bool infoValid, blankTexts, dated, background;
        std::vector<std::string> nuclides;
    };
    const Case cases[] = {
        {"full",
         true,
         false,
         true,
         true,
         {"5 Ind. Cs-137", "Ind.Ag-110m", "Cs-137 Industrial", "9 K-40 NORM"}},
        {"nothing known", false, false, false, false, {}},
        {"background, no start", false, false, false, true, {"Annih. Rad."}},
        {"blank texts", true, true, true, true, {"   "}},
    };
    for (const Case &c : cases) {
        xmlu::Spectrum s;
        s.realTime = 12.5;
        s.liveTime = 12;
        s.startDateTime = c.dated ? base::encodeDateTime(2000, 1, 1, 0, 0, 1) : 0;
        s.writtenDateTime = base::encodeDateTime(2026, 12, 14, 9, 0, 0);
        s.name = c.blankTexts ? " " : "Sample";
        s.counts = {0, 3, 7, 1};
        auto info = emptyInfo();
        info->InfoValid = c.infoValid ? 1 : 0;
        info->NeutronValid = c.infoValid ? 1 : 0;
        const std::string text = c.blankTexts ? " " : "v1.2";
        for (auto &t : info->InfoText)
            base::putShortString(t, text);
        base::putShortString(info->NeutronCounts, text);
        base::putShortString(info->SerialText, c.blankTexts ? " " : (c.infoValid ? "SN-1" : ""));
        base::putShortString(info->IDLibrary, c.blankTexts ? " " : "");
        for (size_t k = 0; k < c.nuclides.size() && k < 4; ++k)
            base::putShortString(info->NuclideID[k], c.nuclides[k]);
        info->BackgroundValid = c.background ? 1 : 0;
        info->BackgroundLength = 3;
        info->BackgroundRealTime = info->BackgroundTime2 = 5;
        const std::string xml = xmlu::formatN42(s, *info);
        EXPECT_EQ(schemaErrors(xml), "") << c.what << "\n" << xml;
        EXPECT_EQ(occurrences(xml, "<StartDateTime>"), c.background ? 2u : 1u) << c.what;
        if (!c.dated) {
            EXPECT_NE(xml.find("<StartDateTime>2026-12-14T09:00:00Z</StartDateTime>"),
                      std::string::npos)
                << c.what;
        }
        EXPECT_NE(xml.find("radMeasurementReferences=\"RadMeasurement-1\""), std::string::npos);
        // The standard wants a start: an unknown one is the time of writing,
        // said in a remark, and reads back as unknown.
        EXPECT_EQ(occurrences(xml, xmlu::kUnknownStart), (c.dated ? 0u : 1u) + (c.background ? 1u : 0u));
        xmlu::ReadError error;
        const auto back = xmlu::parseN42(xml, error);
        ASSERT_TRUE(back) << error.reason;
        EXPECT_EQ(back->startDateTime, s.startDateTime) << c.what;
    }
}

// The published schema really checks: each fault the writer once had is
// refused.
TEST(N42, TheRulesRefuseBlankTextsMissingStartsAndBareNuclides)
{
    quma::test::ScopedTimeZone utc("UTC");
    xmlu::Spectrum s;
    s.startDateTime = base::encodeDateTime(2020, 5, 6, 7, 8, 9);
    s.realTime = 10;
    s.counts = {1, 2};
    auto info = emptyInfo();
    base::putShortString(info->SerialText, "SN-1");
    base::putShortString(info->NuclideID[0], "Cs-137");
    const std::string good = xmlu::formatN42(s, *info);
    ASSERT_EQ(schemaErrors(good), "");
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string bad = good;
        const size_t at = bad.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? good : bad.replace(at, from.size(), to);
    };
    const std::pair<std::string, std::string> faults[] = {
        {"<RadInstrumentIdentifier>SN-1<", "<RadInstrumentIdentifier><"},
        {"<StartDateTime>2020-05-06T07:08:09Z</StartDateTime>", ""},
        {"<NuclideIDConfidenceDescription>Identified, confidence not "
         "stated</NuclideIDConfidenceDescription>",
         ""},
        {"<RealTimeDuration>PT10.000S<", "<RealTimeDuration>PT0.000S<"},
        {"NuclideIDConfidenceDescription>Identified, confidence not stated</"
         "NuclideIDConfidenceDescription",
         "NuclideIDConfidenceIndication>5</NuclideIDConfidenceIndication"},
        {"<CoefficientValues>0 0 0<", "<CoefficientValues>0 0 0 0<"},
        {"<NuclideName>Cs-137<", "<NuclideName>Annih. Rad.<"},
    };
    for (const auto &[from, to] : faults)
        EXPECT_NE(schemaErrors(replaced(from, to)), "") << from;
}

// A handheld's identification line splits into name, category and confidence.
TEST(N42, HandheldNuclideTextsSplitIntoNameCategoryAndConfidence)
{
    const struct {
        const char *line, *name, *category, *confidence;
    } cases[] = {
        {"5 Ind. Cs-137", "Cs-137", "Ind.", "5"},
        {"Ind.Ag-110m", "Ag-110m", "Ind.", ""},
        {"OSI.Xe-131m", "Xe-131m", "OSI.", ""},
        {"Cs-137 Industrial", "Cs-137", "Industrial", ""},
        {"  72% Med. Tc-99m ", "Tc-99m", "Med.", "72%"},
        {"3 Nuc. U-235", "U-235", "Nuc.", "3"},
        {"Annih. Rad.", "Annih. Rad.", "", ""},
        {"1 Annih. Rad.", "Annih. Rad.", "", "1"},
        {"K-40", "K-40", "", ""},
        {"137", "137", "", ""},
    };
    for (const auto &c : cases) {
        const xmlu::NuclideText n = xmlu::splitNuclideText(c.line);
        EXPECT_EQ(n.name, c.name) << c.line;
        EXPECT_EQ(n.category, c.category) << c.line;
        EXPECT_EQ(n.confidence, c.confidence) << c.line;
    }
}

// The calibration goes out as the standard allows it and comes back as the
// same cubic: three coefficients without a cubic term, the channel edges
// for a cubic curve that starts at or above 0 keV, deviation pairs for one
// that starts below. Every document validates.
TEST(N42, CalibrationIsWrittenAsTheStandardAllowsAndReadsBack)
{
    using Kind = xmlu::CalibrationForm::Kind;
    const struct {
        const char *what;
        double c[4];
        size_t channels;
        Kind kind;
        bool cubicKept;
    } cases[] = {
        {"none", {0, 0, 0, 0}, 1024, Kind::Coefficients, true},
        {"linear", {0, 0.5, 0, 0}, 2048, Kind::Coefficients, true},
        {"quadratic below 0 keV", {-2.25, 0.5, 1e-6, 0}, 4096, Kind::Coefficients, true},
        {"cubic", {1.5, 0.5, 2e-7, 3e-10}, 4096, Kind::Boundaries, true},
        {"cubic of 65536 channels", {0.25, 0.045, 1e-9, 2e-15}, 65536, Kind::Boundaries, true},
        {"cubic below 0 keV", {-3, 0.5, 2e-7, 3e-10}, 8192, Kind::Deviations, true},
        {"cubic that turns down", {0, 1, 0, -1e-9}, 65536, Kind::Deviations, true},
        // No rising energy scale from either base: the nearest quadratic
        // alone.
        {"cubic term only, below 0 keV", {-5, 0, 0, 1e-6}, 1024, Kind::Coefficients, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xmlu::calibrationForm(c.c, c.channels).kind, c.kind);
        xmlu::Spectrum s;
        s.realTime = 60;
        s.liveTime = 59.5;
        s.counts.assign(c.channels, 1);
        std::copy(c.c, c.c + 4, s.energyCoeff);
        const std::string xml = xmlu::formatN42(s, *emptyInfo());
        EXPECT_EQ(schemaErrors(xml), "");
        xmlu::ReadError error;
        const auto back = xmlu::parseN42(xml, error);
        ASSERT_TRUE(back) << error.reason;
        EXPECT_EQ(back->counts.size(), c.channels);
        // To rounding: each term's share of the energy at the last channel
        // edge agrees to 1e-9 of the energy scale.
        const double n = double(c.channels);
        double scale = 1;
        for (int k = 0; k < 4; ++k)
            scale += std::abs(c.c[k]) * std::pow(n, k);
        if (c.cubicKept) {
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(back->energyCoeff[k], c.c[k], 1e-9 * scale / std::pow(n, k))
                    << "term " << k;
            // A file of this writer is kept as it states its calibration:
            // the load has nothing to tell.
            EXPECT_LT(back->residualChannels, 1e-6);
            continue;
        }
        // Without a usable energy scale the nearest quadratic stands alone,
        // no further from the cubic than |c3| N^3 / 32 anywhere.
        EXPECT_EQ(back->energyCoeff[3], 0);
        double worst = 0;
        for (size_t k = 0; k <= c.channels; ++k)
            worst = std::max(worst, std::abs(evaluate(back->energyCoeff, double(k)) -
                                             evaluate(c.c, double(k))));
        EXPECT_LE(worst, std::abs(c.c[3]) * n * n * n / 32 * (1 + 1e-9));
    }
}

// The values of a list element of a document, or nothing.
std::vector<double> listOf(const std::string &xml, const std::string &name)
{
    const size_t open = xml.find("<" + name);
    if (open == std::string::npos)
        return {};
    const size_t from = xml.find('>', open) + 1;
    std::istringstream in(xml.substr(from, xml.find("</" + name, from) - from));
    std::vector<double> out;
    for (double v; in >> v;)
        out.push_back(v);
    return out;
}

// The deviation at energy e of pairs read as the standard reads them:
// straight between pairs, the end values beyond them.
double deviationAt(const std::vector<double> &energies, const std::vector<double> &deviations,
                   double e)
{
    if (e <= energies.front())
        return deviations.front();
    if (e >= energies.back())
        return deviations.back();
    const size_t k = size_t(std::upper_bound(energies.begin(), energies.end(), e) - energies.begin());
    const double f = (e - energies[k - 1]) / (energies[k] - energies[k - 1]);
    return deviations[k - 1] + f * (deviations[k] - deviations[k - 1]);
}

// A natural cubic spline through the pairs (no bend at either end; the end
// values beyond them), as another common reader interpolates deviation
// pairs: the second derivatives from the tridiagonal system of the spline's
// continuity, then the cubic of the interval that holds an energy.
struct NaturalSpline {
    NaturalSpline(const std::vector<double> &x, const std::vector<double> &y)
        : x(x), y(y), m(x.size())
    {
        const size_t n = x.size();
        std::vector<double> sub(n), diag(n, 1.0), sup(n), rhs(n);
        for (size_t i = 1; i + 1 < n; ++i) {
            sub[i] = x[i] - x[i - 1];
            sup[i] = x[i + 1] - x[i];
            diag[i] = 2 * (sub[i] + sup[i]);
            rhs[i] = 6 * ((y[i + 1] - y[i]) / sup[i] - (y[i] - y[i - 1]) / sub[i]);
        }
        // Thomas algorithm over rows 0 .. n-1 (rows 0 and n-1 say m = 0).
        for (size_t i = 1; i < n; ++i) {
            const double w = sub[i] / diag[i - 1];
            diag[i] -= w * sup[i - 1];
            rhs[i] -= w * rhs[i - 1];
        }
        m[n - 1] = rhs[n - 1] / diag[n - 1];
        for (size_t i = n - 1; i-- > 0;)
            m[i] = (rhs[i] - sup[i] * m[i + 1]) / diag[i];
    }
    double at(double e) const
    {
        if (e <= x.front())
            return y.front();
        if (e >= x.back())
            return y.back();
        const size_t k = size_t(std::upper_bound(x.begin(), x.end(), e) - x.begin());
        const double h = x[k] - x[k - 1], a = (x[k] - e) / h, b = (e - x[k - 1]) / h;
        return a * y[k - 1] + b * y[k] +
               ((a * a * a - a) * m[k - 1] + (b * b * b - b) * m[k]) * h * h / 6;
    }
    const std::vector<double> &x, &y;
    std::vector<double> m;
};

// A cubic that starts below 0 keV goes out as the nearest quadratic and
// deviation pairs: a plain evaluation of the coefficients and pairs gives
// the cubic within 0.01 keV at every channel edge above 0 keV whether the
// pairs are read straight between them as a function of the predicted
// energy (the standard), or through a natural cubic spline, and, where the
// deviations are small (the cubic terms of real detectors, a few tenths of
// a keV of deviation), straight between them as a function of the corrected
// energy too; without the pairs the quadratic is within |c3| N^3 / 32; this
// system's reader gives the cubic back. (With deviations of several keV
// the two straight readings differ by about the deviation times its slope,
// wherever the pairs stand.)
TEST(N42, ACubicBelowZeroReadsAlikeWithEveryReadingOfItsPairs)
{
    const struct {
        const char *what;
        double c[4];
        size_t channels;
        bool smallDeviations;
    } cases[] = {
        {"4096 channels", {-3, 0.5, 2e-7, 3e-10}, 4096, true},
        {"8192 channels, a small cubic term", {-1.2, 0.36, 5e-8, 1e-11}, 8192, true},
        {"1024 channels", {-20, 3, 1e-5, 5e-9}, 1024, true},
        {"65536 channels", {-0.8, 0.045, 1e-9, 2e-14}, 65536, true},
        {"8192 channels, deviations of 5 keV", {-3, 0.5, 2e-7, 3e-10}, 8192, false},
        {"4096 channels, deviations of 6 keV", {-3, 0.5, 2e-7, 3e-9}, 4096, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        xmlu::Spectrum s;
        s.realTime = 60;
        s.counts.assign(c.channels, 1);
        std::copy(c.c, c.c + 4, s.energyCoeff);
        const std::string xml = xmlu::formatN42(s, *emptyInfo());
        ASSERT_EQ(schemaErrors(xml), "");
        const std::vector<double> q = listOf(xml, "CoefficientValues");
        const std::vector<double> energies = listOf(xml, "EnergyValues");
        const std::vector<double> deviations = listOf(xml, "EnergyDeviationValues");
        ASSERT_EQ(q.size(), 3u);
        ASSERT_GE(energies.size(), 4u);
        ASSERT_EQ(energies.size(), deviations.size());
        const NaturalSpline spline(energies, deviations);
        double worstPredicted = 0, worstCorrected = 0, worstSpline = 0, worstBare = 0;
        size_t looked = 0;
        for (size_t k = 0; k <= c.channels; ++k) {
            const double x = double(k), cubic = evaluate(c.c, x);
            const double predicted = q[0] + x * (q[1] + x * q[2]);
            worstBare = std::max(worstBare, std::abs(predicted - cubic));
            // Below the first pair the energies are below 0 keV: no line
            // lies there.
            if (predicted < energies.front() || (c.smallDeviations && cubic < energies.front()))
                continue;
            ++looked;
            const double a = predicted + deviationAt(energies, deviations, predicted);
            double b = predicted;
            for (int i = 0; i < 50; ++i)
                b = predicted + deviationAt(energies, deviations, b);
            const double d = predicted + spline.at(predicted);
            worstPredicted = std::max(worstPredicted, std::abs(a - cubic));
            worstCorrected = std::max(worstCorrected, std::abs(b - cubic));
            worstSpline = std::max(worstSpline, std::abs(d - cubic));
        }
        // The edges below 0 keV are few.
        EXPECT_GE(looked, c.channels - c.channels / 64);
        EXPECT_LE(worstPredicted, 0.01);
        EXPECT_LE(worstSpline, 0.01);
        if (c.smallDeviations) {
            EXPECT_LE(worstCorrected, 0.01);
        }
        const double n = double(c.channels);
        EXPECT_LE(worstBare, std::abs(c.c[3]) * n * n * n / 32 * (1 + 1e-9));

        xmlu::ReadError error;
        const auto back = xmlu::parseN42(xml, error);
        ASSERT_TRUE(back) << error.reason;
        for (size_t k = 0; k <= c.channels; k += c.channels / 8)
            EXPECT_NEAR(evaluate(back->energyCoeff, double(k)), evaluate(c.c, double(k)), 1e-6)
                << "channel " << k;
    }
}

// A start is written with its offset from UTC, so that every reader takes
// the instant meant; one with a zone is read as that instant in local time,
// one without as the local time it states, also where the clocks skipped it
// (written then with the offset before the change: the instant the clocks
// would have shown it). Each case reads a start, writes it, and reads and
// writes that again.
TEST(N42, StartsKeepTheirInstantInEveryTimeZone)
{
    const struct {
        const char *tz, *read;
        int y, mo, d, h, mi, sec; // local
        const char *written, *rewritten;
    } cases[] = {
        {"UTC", "2024-07-01T12:00:00Z", 2024, 7, 1, 12, 0, 0, "2024-07-01T12:00:00Z", nullptr},
        {"UTC", "2024-07-01T14:00:00+02:00", 2024, 7, 1, 12, 0, 0, "2024-07-01T12:00:00Z", nullptr},
        {"America/New_York", "2024-07-01T12:00:00Z", 2024, 7, 1, 8, 0, 0,
         "2024-07-01T08:00:00-04:00", nullptr},
        {"America/New_York", "2024-01-15T12:00:00", 2024, 1, 15, 12, 0, 0,
         "2024-01-15T12:00:00-05:00", nullptr},
        // The spring gap: 02:00 became 03:00.
        {"America/New_York", "2024-03-10T02:30:00", 2024, 3, 10, 2, 30, 0,
         "2024-03-10T02:30:00-05:00", "2024-03-10T03:30:00-04:00"},
        {"America/New_York", "2024-03-10T07:30:00Z", 2024, 3, 10, 3, 30, 0,
         "2024-03-10T03:30:00-04:00", nullptr},
        // The autumn hour shown twice: its first instant.
        {"America/New_York", "2024-11-03T01:30:00", 2024, 11, 3, 1, 30, 0,
         "2024-11-03T01:30:00-04:00", nullptr},
        {"Asia/Kolkata", "2024-01-15T23:45:30Z", 2024, 1, 16, 5, 15, 30,
         "2024-01-16T05:15:30+05:30", nullptr},
        {"Asia/Kolkata", "2024-01-16T05:15:30", 2024, 1, 16, 5, 15, 30, "2024-01-16T05:15:30+05:30",
         nullptr},
        {"Pacific/Chatham", "2024-01-15T00:00:00+00:00", 2024, 1, 15, 13, 45, 0,
         "2024-01-15T13:45:00+13:45", nullptr},
        {"Pacific/Chatham", "2024-07-15T12:00:00-03:00", 2024, 7, 16, 3, 45, 0,
         "2024-07-16T03:45:00+12:45", nullptr},
        // Chatham's spring gap: 02:45 became 03:45.
        {"Pacific/Chatham", "2024-09-29T03:00:00", 2024, 9, 29, 3, 0, 0,
         "2024-09-29T03:00:00+12:45", "2024-09-29T04:00:00+13:45"},
    };
    auto info = emptyInfo();
    auto startOf = [](const std::string &xml) {
        const size_t at = xml.find("<StartDateTime>") + 15;
        return xml.substr(at, xml.find('<', at) - at);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + c.read);
        quma::test::ScopedTimeZone zone(c.tz);
        xmlu::Spectrum s;
        s.realTime = 10;
        s.counts = {1, 2, 3};
        s.startDateTime = base::encodeDateTime(2000, 1, 1, 0, 0, 0);
        const std::string model = xmlu::formatN42(s, *info);
        std::string doc = model;
        doc.replace(doc.find(startOf(model)), startOf(model).size(), c.read);
        xmlu::ReadError error;
        const auto read = xmlu::parseN42(doc, error);
        ASSERT_TRUE(read) << error.reason;
        EXPECT_EQ(base::formatDateTime("yyyy-mm-dd hh:nn:ss", read->startDateTime),
                  base::formatDateTime("yyyy-mm-dd hh:nn:ss",
                                       base::encodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.sec)));
        s.startDateTime = read->startDateTime;
        const std::string written = xmlu::formatN42(s, *info);
        EXPECT_EQ(startOf(written), c.written);
        EXPECT_EQ(schemaErrors(written), "");
        const auto again = xmlu::parseN42(written, error);
        ASSERT_TRUE(again) << error.reason;
        s.startDateTime = again->startDateTime;
        EXPECT_EQ(startOf(xmlu::formatN42(s, *info)), c.rewritten ? c.rewritten : c.written);
    }
}

// The standard wants a positive real duration: a spectrum without real time
// takes the span between its start and stop, or is not written at all; a
// background without real time is left out; a live time of 0 stands.
TEST(N42, MeasurementDurationsAreNeverInvented)
{
    auto info = emptyInfo();
    info->BackgroundValid = 1;
    info->BackgroundLength = 2;
    xmlu::Spectrum s;
    s.counts = {4, 5};
    s.startDateTime = base::encodeDateTime(2021, 2, 3, 4, 5, 6);
    s.stopDateTime = base::encodeDateTime(2021, 2, 3, 4, 7, 6);
    const std::string spanned = xmlu::formatN42(s, *info);
    EXPECT_EQ(schemaErrors(spanned), "");
    EXPECT_NE(spanned.find("<RealTimeDuration>PT120.000S</RealTimeDuration>"), std::string::npos);
    EXPECT_NE(spanned.find("<LiveTimeDuration>PT0.000S</LiveTimeDuration>"), std::string::npos);
    EXPECT_EQ(spanned.find("Background"), std::string::npos);
    EXPECT_EQ(occurrences(spanned, "<RealTimeDuration>"), 1u);

    s.stopDateTime = 0;
    EXPECT_EQ(xmlu::formatN42(s, *info), "");
    const std::string file = quma::test::instance().root + "/timeless.n42";
    EXPECT_EQ(xmlu::writeN42(file, s, *info), xmlu::kNoDuration);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A confidence in per cent is the standard's value; a bare index of the
// instrument's own scale or any other text is a description.
TEST(N42, ConfidenceIsAValueOnlyInPerCent)
{
    const struct {
        const char *line, *element;
    } cases[] = {
        {"72% Med. Tc-99m", "<NuclideIDConfidenceValue>72</NuclideIDConfidenceValue>"},
        {"99,5% Cs-137", "<NuclideIDConfidenceValue>99.5</NuclideIDConfidenceValue>"},
        {"5 Ind. Cs-137", "<NuclideIDConfidenceDescription>5</NuclideIDConfidenceDescription>"},
        {"150% Cs-137", "<NuclideIDConfidenceDescription>150%</NuclideIDConfidenceDescription>"},
        {"Cs-137", "<NuclideIDConfidenceDescription>Identified, confidence not "
                   "stated</NuclideIDConfidenceDescription>"},
    };
    for (const auto &c : cases) {
        xmlu::Spectrum s;
        s.realTime = 1;
        auto info = emptyInfo();
        base::putShortString(info->NuclideID[0], c.line);
        const std::string xml = xmlu::formatN42(s, *info);
        EXPECT_EQ(schemaErrors(xml), "") << c.line;
        EXPECT_NE(xml.find(c.element), std::string::npos) << c.line << "\n" << xml;
        EXPECT_EQ(xml.find("NuclideIDConfidenceIndication"), std::string::npos);
    }
}

// Texts that the standard's non-blank pattern refuses (punctuation in two
// places between blanks, tabs) keep their words, the blanks written as
// no-break spaces; texts it takes stay as they are.
TEST(N42, TextsTheStandardsPatternRefusesKeepTheirWords)
{
    const struct {
        const char *text, *written;
    } cases[] = {
        {"Annih. Rad.", "Annih.\xA0Rad."},
        {"K-40 / La-138", "K-40\xA0/\xA0La-138"},
        {"HV Error, PWS Error, LED Error", "HV\xA0"
                                           "Error,\xA0PWS\xA0"
                                           "Error,\xA0LED\xA0"
                                           "Error"},
        {"a\tb.", "a\xA0"
                  "b."},
        {"Standard with aluminum cap", "Standard with aluminum cap"},
        {"HV Error, PWS Error", "HV Error, PWS Error"},
        {"-273.0 \xB0"
         "C",
         "-273.0 \xB0"
         "C"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xmlu::nonBlankText(c.text), c.written) << c.text;
        xmlu::Spectrum s;
        s.realTime = 1;
        auto info = emptyInfo();
        info->InfoValid = 1;
        base::putShortString(info->InfoText[20], c.text);
        base::putShortString(info->NuclideID[0], c.text);
        EXPECT_EQ(schemaErrors(xmlu::formatN42(s, *info)), "") << c.text;
    }
}

} // namespace

namespace n42digest {

// FNV-1a, 64 bits: a compact fingerprint of a whole document.
uint64_t fingerprint(const std::string &bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Documents are byte for byte what this writer has always written: a table
// of spectra (every digit count and sign of a count, long spectra, each form
// of calibration, a background) against fingerprints of the earlier
// writer's output, both formatted and written to a file.
TEST(N42, DocumentsKeepTheirBytes)
{
    quma::test::ScopedTimeZone utc("UTC");
    const std::vector<int32_t> edges = {0,    9,    10,    99,     100,       999,
                                        1000, 9999, 10000, 99999,  100000,    123456789,
                                        -1,   -10,  -9999, -10000, INT32_MAX, INT32_MIN};
    std::vector<int32_t> longCounts(65536);
    for (size_t i = 0; i < longCounts.size(); ++i)
        longCounts[i] =
            static_cast<int32_t>(((i * 2654435761u) >> 20) % 5000) + (i % 4096 == 7 ? 1234567 : 0);
    const struct Case {
        const char *name;
        std::vector<int32_t> counts;
        double coeff[4];
        bool background;
        uint64_t fingerprint;
        size_t size;
    } cases[] = {
        {"edges", edges, {1, 0.5, 0, 0}, false, 0x227204ed16f7bd7ull, 2039},
        {"empty", {}, {0, 0, 0, 0}, false, 0xca4ee527be35f3f5ull, 1938},
        {"long", longCounts, {-2.5, 0.25, 1e-7, 0}, false, 0x603300acdcee1ef5ull, 315139},
        {"rising cubic",
         std::vector<int32_t>(1024, 3),
         {0, 1.5, 1e-4, 1e-9},
         false,
         0xa7c65cc3e05edf25ull,
         19367},
        {"falling cubic",
         std::vector<int32_t>(1000, 1),
         {10, 3, 0.01, -1e-6},
         false,
         0xd6b4871e022f11b7ull,
         17737},
        {"background", edges, {0, 3, 0, 0}, true, 0xde4e735ab3d181faull, 10598},
    };
    const std::string folder = quma::test::instance().root;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xmlu::Spectrum s;
        s.name = "Sample <1>";
        s.realTime = 100.25;
        s.liveTime = 99.5;
        s.startDateTime = base::encodeDateTime(2024, 3, 5, 10, 20, 30);
        s.writtenDateTime = base::encodeDateTime(2024, 3, 6, 11, 0, 0);
        std::copy(c.coeff, c.coeff + 4, s.energyCoeff);
        s.counts = c.counts;
        auto info = emptyInfo();
        base::putShortString(info->NuclideID[0], "72% Cs-137");
        base::putShortString(info->SerialText, "SN 42");
        if (c.background) {
            info->BackgroundValid = 1;
            info->BackgroundRealTime = info->BackgroundTime2 = 30;
            info->BackgroundLength = 2048;
            for (int i = 0; i < 2048; ++i)
                info->BackgroundChannels[i] = i * 37 % 1001;
        }
        const std::string text = xmlu::formatN42(s, *info);
        const std::string path = folder + "/digest.n42";
        // (A file of negative counts is refused by the writer: no reader
        // takes them for counts.)
        const bool negative =
            std::any_of(c.counts.begin(), c.counts.end(), [](int32_t n) { return n < 0; });
        std::filesystem::remove(path);
        ASSERT_EQ(xmlu::writeN42(path, s, *info), negative ? xmlu::kNegativeCount : 0);
        EXPECT_EQ(readWhole(path), negative ? std::string() : text);
        EXPECT_EQ(fingerprint(text), c.fingerprint);
        EXPECT_EQ(text.size(), c.size);
    }
}

// A document longer than the room the writer formats it in goes out in
// pieces that join to the same bytes.
TEST(N42, DocumentsLongerThanTheWritersRoomKeepTheirBytes)
{
    xmlu::Spectrum s;
    s.realTime = 1;
    s.counts.assign(300000, INT32_MAX); // 11 bytes each: 3.3 MB
    for (size_t i = 0; i < s.counts.size(); i += 977)
        s.counts[i] = static_cast<int32_t>(i);
    auto info = std::make_unique<xmlu::HandheldInfo>();
    std::memset(info.get(), 0, sizeof *info);
    const std::string path = quma::test::instance().root + "/long.n42";
    ASSERT_EQ(xmlu::writeN42(path, s, *info), 0);
    const std::string text = xmlu::formatN42(s, *info);
    EXPECT_GT(text.size(), 3u << 20);
    EXPECT_TRUE(readWhole(path) == text);
}

} // namespace n42digest
