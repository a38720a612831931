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
            if (name == "ChannelData" || name == "CharacteristicValue" || name == "NuclideName"
                || name == "RealTimeDuration" || name == "LiveTimeDuration"
                || name == "StartDateTime" || name == "CoefficientValues"
                || name == "MeasurementClassCode" || name == "Remark")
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
    EXPECT_EQ(all("MeasurementClassCode"),
              (std::vector<std::string>{"Foreground", "Background"}));
    EXPECT_EQ(all("RealTimeDuration"), (std::vector<std::string>{"PT100.000S", "PT30.000S"}));
    EXPECT_EQ(all("LiveTimeDuration")[0], "PT80.500S");
    EXPECT_EQ(all("StartDateTime")[0], "2009-03-15T10:20:30");
    EXPECT_EQ(all("CoefficientValues")[0], "0 3 0");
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

} // namespace
