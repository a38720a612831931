// The XML spectrum document: the whole document of a small spectrum,
// escaping and encoding of texts, the calibration terms, and a missing folder.
#include "core/xmlspectrum.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

#include "base/datetime.h"
#include "fake_spectra.h"
#include "testsupport/instance.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

TEST(Xml, WholeDocument)
{
    const std::vector<int32_t> counts{1, 22, 333};
    core::xml::XmlInput in;
    in.instrument = true;
    const auto inst = core::xml::instrumentOf('P', 'P');
    in.type = inst.type;
    in.maker = inst.maker;
    in.model = inst.model;
    in.serial = "S<1>";
    in.startDateTime = base::encodeDateTime(2024, 3, 5, 6, 7, 8);
    in.comment = "R&D \xB0"
                 "C";
    in.liveTime = 9.875;
    in.realTime = 10;
    in.counts = counts;
    in.energyCoeff[0] = 10;
    in.energyCoeff[1] = 2.5;
    EXPECT_EQ(core::xml::xmlDocument(in),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<InstrumentData>\r\n"
              "\t<Measurement>\r\n"
              "\t\t<InstrumentInformation>\r\n"
              "\t\t\t<InstrumentType>Spectrometer</InstrumentType>\r\n"
              "\t\t\t<Manufacturer>Vandrel Systems</Manufacturer>\r\n"
              "\t\t\t<Model>Zemx-pro</Model>\r\n"
              "\t\t\t<ID>S&lt;1&gt;</ID>\r\n"
              "\t\t</InstrumentInformation>\r\n"
              "\t\t<MeasuredItemInformation>\r\n"
              "\t\t\t<ReferenceDate>2024-03-05T06:07:08</ReferenceDate>\r\n"
              "\t\t</MeasuredItemInformation>\r\n"
              "\t\t<Spectrum>\r\n"
              "\t\t\t<Type>Measurement</Type>\r\n"
              "\t\t\t<Remark>R&amp;D \xC2\xB0"
              "C</Remark>\r\n"
              "\t\t\t<LiveTime>P9.88S</LiveTime>\r\n"
              "\t\t\t<RealTime>P10.00S</RealTime>\r\n"
              "\t\t\t<ChannelData Start=\"0\" Channels=\"3\">1 22 333</ChannelData>\r\n"
              "\t\t\t<Calibration Type=\"Energy\">\r\n"
              "\t\t\t\t<Equation Model=\"Polynomial\" Form=\"E = Term0 + Term1*Ch\">\r\n"
              "\t\t\t\t\t<Coefficients>10 2.5</Coefficients>\r\n"
              "\t\t\t\t</Equation>\r\n"
              "\t\t\t</Calibration>\r\n"
              "\t\t</Spectrum>\r\n"
              "\t</Measurement>\r\n"
              "</InstrumentData>");
}

TEST(Xml, CalibrationTermsAndInstruments)
{
    core::xml::XmlInput in;
    const std::string plain = core::xml::xmlDocument(in);
    EXPECT_NE(plain.find("Form=\"E = Term0\">\r\n\t\t\t\t\t<Coefficients>0</Coefficients>"),
              std::string::npos);
    EXPECT_EQ(plain.find("InstrumentInformation"), std::string::npos);
    in.energyCoeff[3] = 1e-9;
    EXPECT_NE(core::xml::xmlDocument(in).find(
                  "E = Term0 + Term1*Ch + Term2*Ch*Ch + Term3*Ch*Ch*Ch\">\r\n\t\t\t\t\t"
                  "<Coefficients>0 0 0 1E-9</Coefficients>"),
              std::string::npos);
    EXPECT_EQ(core::xml::instrumentOf('e', ' ').model, "");
    EXPECT_EQ(core::xml::instrumentOf('p', 'x').model, "Zemx");
    EXPECT_EQ(core::xml::xmlFileName("run.spc"), "run.XML");
    EXPECT_EQ(core::xml::xmlFileName("run.xml"), "run.xml");
}

TEST(Xml, ExportToAMissingFolderAnswers10AndCreatesNothing)
{
    coretest::FakeSpectra fake;
    fake.set(1, {4, 5});
    const std::string root = quma::test::instance().root + "/xml";
    std::filesystem::create_directories(root);
    char dest[256] = "";
    EXPECT_EQ(SaveXMLSpectrum(1, (root + "/missing/out").c_str(), 1, dest), 10);
    EXPECT_EQ(std::string(dest), root + "/missing");
    EXPECT_FALSE(std::filesystem::exists(root + "/missing"));
    EXPECT_EQ(SaveXMLSpectrum(1, (root + "/out").c_str(), 1, dest), 0);
    EXPECT_TRUE(std::filesystem::exists(root + "/out.XML"));
}

} // namespace
