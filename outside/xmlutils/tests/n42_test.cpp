// N42 documents: well-formed XML with the spectrum, its times and
// calibration, the background when valid and escaped device texts.
#include "outside/xmlutils/n42.h"

#include <QString>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include "base/datetime.h"
#include "base/shortstring.h"
#include "outside/xmlutils/tests/schemacheck.h"

namespace {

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
    EXPECT_EQ(all("StartDateTime")[0], "2009-03-15T10:20:30");
    EXPECT_EQ(all("CoefficientValues")[0], "0 3 0 0");
    EXPECT_EQ(all("NuclideName"), std::vector<std::string>{"Cs-137"});
    EXPECT_EQ(all("Remark")[0], "FIELD<1>&\xC3\xA9"); // escaped, CP1252 e-acute as UTF-8
    const auto values = all("CharacteristicValue");
    EXPECT_NE(std::find(values.begin(), values.end(), "host\"a'<b>"), values.end());

    info->BackgroundValid = 0;
    EXPECT_EQ(elements(xmlu::formatN42(s, *info)).count("ChannelData"), 1u);
}

TEST(N42, FailedWriteReportsAndLeavesNothing)
{
    xmlu::Spectrum s;
    auto info = std::make_unique<xmlu::HandheldInfo>();
    std::memset(info.get(), 0, sizeof *info);
    EXPECT_FALSE(xmlu::writeN42("/nonexistent-folder/x.N42", s, *info));
    // Without the core library the export has no spectrum to read.
    EXPECT_EQ(WriteN4242DataFile("x.N42", 1, info.get()), 1);
}

// Validation against the rules of the data model the documents must keep
// (tests/n42_rules.xsd, named by the build). Answers the validator's messages; empty when valid.
std::string schemaErrors(const std::string &xml)
{
    return xmlcheck::schemaErrors(N42_RULES_XSD, xml);
}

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
            EXPECT_NE(xml.find("<StartDateTime>2026-12-14T09:00:00</StartDateTime>"),
                      std::string::npos)
                << c.what;
        }
        EXPECT_NE(xml.find("radMeasurementReferences=\"RadMeasurement-1\""), std::string::npos);
    }
}

// The rules are really checked: each fault the writer once had is refused.
TEST(N42, TheRulesRefuseBlankTextsMissingStartsAndBareNuclides)
{
    xmlu::Spectrum s;
    s.startDateTime = base::encodeDateTime(2020, 5, 6, 7, 8, 9);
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
        {"<StartDateTime>2020-05-06T07:08:09</StartDateTime>", ""},
        {"<NuclideIDConfidenceDescription>Identified, confidence not "
         "stated</NuclideIDConfidenceDescription>",
         ""},
        {"radMeasurementReferences=", "radMeasurementGroupReferences="},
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

// The calibration keeps its cubic term: channel 4095 of a curve with a cubic
// term of 3e-10 lies about 20 keV above the quadratic curve.
TEST(N42, EnergyCalibrationKeepsFourCoefficients)
{
    xmlu::Spectrum s;
    s.energyCoeff[0] = 1.5;
    s.energyCoeff[1] = 0.5;
    s.energyCoeff[2] = 2e-7;
    s.energyCoeff[3] = 3e-10;
    const auto e = elements(xmlu::formatN42(s, *emptyInfo()));
    const auto it = e.find("CoefficientValues");
    ASSERT_NE(it, e.end());
    EXPECT_EQ(it->second, "1.5 0.5 2e-07 3e-10");
}

} // namespace
