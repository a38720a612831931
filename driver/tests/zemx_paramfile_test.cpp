// The parameter file "hwpara.xml": byte layout, one-port replacement, the
// round trip over all ports, and the blocks an import refuses.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/paths.h"
#include "driver/tests/zemxtest.h"

using namespace zemxtest;
using drvtest::readFile;
using drvtest::word;
using drvtest::writeFile;

namespace {

std::string block(const std::string &text, int id)
{
    const std::string marker = "<Port ID=\"" + std::to_string(id) + "\">\n";
    size_t begin = text.find(marker);
    if (begin == std::string::npos)
        return {};
    size_t end = text.find("</Port>\n", begin);
    return text.substr(begin, end + 8 - begin);
}

class ZemxParamFile : public ZemxTest {
protected:
    std::string path = base::programDir() + "hwpara test.xml";

    int64_t fileCall(int sub, int port)
    {
        drvtest::Regs r;
        r.ax = word(94, sub);
        r.P = port;
        r.data = 1;
        r.bx = reinterpret_cast<intptr_t>(path.c_str());
        r.cx = -7;
        driver->swi(r.block());
        return r.cx;
    }
};

TEST_F(ZemxParamFile, ExportWritesTheDocumentedLayout)
{
    startCards({card('S', {0, 2})});
    ASSERT_EQ(fileCall(5, 1), 0);
    const std::string text = readFile(path);
    const std::string head =
        "<?xml version=\"1.0\" standalone =\"yes\"?>\n<Zemx>\n<Port ID=\"1\">\n<Type>Zemx "
        "Standard</Type>\n"
        "<Parameter "
        "ID=\"0\"><Description>DAC_CML</Description><Value>0x00a7ff</Value></Parameter>\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(
        text.find(
            "<Parameter "
            "ID=\"6\"><Description>POLARITY</Description><Value>0xff800000</Value></Parameter>\n"),
        std::string::npos);
    EXPECT_NE(text.find("<Parameter "
                        "ID=\"35\"><Description>FIN_GAIN_CPY</Description><Value>0x010000</Value></"
                        "Parameter>\n"),
              std::string::npos);
    EXPECT_NE(text.find("<Parameter ID=\"63\"><Description>SUB_ID_LONG</Description>"),
              std::string::npos);
    EXPECT_NE(text.find("</Parameter>\n</Port>\n<Port ID=\"2\">\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 15), "</Port>\n</Zemx>");
    // The file lies alone in its folder: no temporary file is left behind.
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(base::programDir()))
        files +=
            e.is_regular_file() && e.path().filename().string().find("hwpara") != std::string::npos;
    EXPECT_EQ(files, 1);
}

TEST_F(ZemxParamFile, OnePortExportReplacesOnlyItsBlock)
{
    startCards({card('S', {0, 2})});
    const std::string one =
        "<Port ID=\"1\">\n<Type>Zemx Standard</Type>\n<Parameter "
        "ID=\"0\"><Description>X</Description><Value>0x1</Value></Parameter>\n</Port>\n";
    const std::string two = "<Port ID=\"2\">\n<Type>Zemx Standard</Type>\n</Port>\n";
    const std::string three = "<Port ID=\"3\">\n<Type>Zemx-Pro</Type>\n</Port>\n";
    const std::string headText = "<?xml version=\"1.0\" standalone =\"yes\"?>\n<Zemx>\n";
    writeFile(path, headText + one + two + three + "</Zemx>");
    ASSERT_EQ(fileCall(8, 2), 0);
    const std::string text = readFile(path);
    const std::string fresh = block(text, 2);
    EXPECT_NE(
        fresh.find("<Parameter ID=\"62\"><Description>SUB_ID</Description><Value>0x000002</Value>"),
        std::string::npos);
    EXPECT_EQ(text, headText + one + fresh + three + "</Zemx>");
}

TEST_F(ZemxParamFile, ExportThenImportRestoresEveryPortOnItsOwnPort)
{
    startCards({card('S', {0, 2})}, "P=1,M,0\r\n");
    ASSERT_EQ(port(2).CardType, 'P');
    ASSERT_EQ(port(3).CardType, 'P');
    simCard().poke('P', 0xE40 + 59, 33);
    simCard().poke('P', 0xE80 + 59, 44);
    ASSERT_EQ(fileCall(5, 2), 0);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("<Port ID=\"2\">"), std::string::npos);
    EXPECT_NE(text.find("<Port ID=\"3\">"), std::string::npos);
    simCard().poke('P', 0xE40 + 59, 1);
    simCard().poke('P', 0xE80 + 59, 2);
    ASSERT_EQ(fileCall(6, 2), 0);
    EXPECT_EQ(simCard().peek('P', 0xE40 + 59), 33u);
    EXPECT_EQ(simCard().peek('P', 0xE80 + 59), 44u);
}

TEST_F(ZemxParamFile, BlockWithoutAValueIsNotApplied)
{
    startCards({card('S', {0, 2})});
    ASSERT_EQ(fileCall(5, 1), 0);
    std::string text = readFile(path);
    simCard().poke('P', 0xE40 + 59, 5);
    simCard().poke('P', 0xE80 + 59, 6);
    // Port 2 loses its LLD line; port 1 keeps a complete block.
    const std::string two = block(text, 2);
    size_t at = text.find(two);
    std::string cut = two;
    size_t line = cut.find("<Parameter ID=\"59\">");
    cut.erase(line, cut.find('\n', line) + 1 - line);
    text.replace(at, two.size(), cut);
    writeFile(path, text);
    ASSERT_EQ(fileCall(6, 1), 0);
    EXPECT_EQ(simCard().peek('P', 0xE40 + 59), 20u);
    EXPECT_EQ(simCard().peek('P', 0xE80 + 59), 6u);
}

std::string proBlock(int id, bool withLimit)
{
    std::string s = "<Port ID=\"" + std::to_string(id) + "\">\n<Type>Zemx-Pro</Type>\n";
    const uint32_t values[12] = {0, 1800, 5000, 0, 2500000, 1, 1517500, 1, 0, 1, 1545700, 7};
    for (int i = 0; i < 12; ++i) {
        if (i == 1 && !withLimit)
            continue;
        s += "<Parameter ID=\"" + std::to_string(i) + "\"><Description>D</Description><Value>" +
             std::to_string(values[i]) + "</Value></Parameter>\n";
    }
    return s + "</Port>\n";
}

TEST_F(ZemxParamFile, ProImportNeedsItsHighVoltageLimits)
{
    startCards({card('P', {0})});
    drv::zemx::ZemxPort &z = zport(1);
    const double offset = z.HvDacOffset;
    writeFile(path, "<Zemx>\n" + proBlock(1, false) + "</Zemx>");
    EXPECT_EQ(fileCall(9, 1), 0);
    EXPECT_EQ(z.HvDacOffset, offset);
    writeFile(path, "<Zemx>\n" + proBlock(1, true) + "</Zemx>");
    EXPECT_EQ(fileCall(9, 1), 0);
    EXPECT_DOUBLE_EQ(z.HvDacOffset, -2.5);
    EXPECT_DOUBLE_EQ(z.HvDacMult, 1.5175);
    EXPECT_EQ(port(1).HvLimit, 1800);
    EXPECT_EQ(z.HvDelay, 7);
}

TEST_F(ZemxParamFile, ImportAnswers)
{
    startCards({card('S', {0})});
    std::filesystem::remove(path);
    EXPECT_EQ(fileCall(9, 1), 5);
    EXPECT_EQ(fileCall(6, 1), 5);
    writeFile(path, "<Zemx>\n<Port ID=\"4\">\n</Port>\n</Zemx>");
    EXPECT_EQ(fileCall(9, 1), 501);
}

TEST(ZemxValueText, AutomaticBaseWithoutOctal)
{
    struct Case {
        const char *text;
        uint32_t value;
    } cases[] = {{"4660", 4660},
                 {"0x1234", 4660},
                 {"0100", 100},
                 {"0x00a7ff", 0xA7FF},
                 {"12z", 12},
                 {"z", 0},
                 {"0xff800000", 0xFF800000u}};
    for (const Case &c : cases)
        EXPECT_EQ(drv::zemx::parseValueText(c.text).value_or(999), c.value) << c.text;
}

TEST(ZemxValueText, ReaderFindsTheWantedPortOnly)
{
    const std::string doc =
        "<?xml version=\"1.0\" standalone =\"yes\"?>\n<Zemx>\n<Port ID=\"1\">\n<Type>Zemx "
        "Standard</Type>\n"
        "<Parameter "
        "ID=\"5\"><Description>GAIN</Description><Value>0x1e</Value></Parameter>\n</Port>\n"
        "<Port ID=\"2\">\n<Type>Zemx-Pro</Type>\n<Parameter "
        "ID=\"1\"><Description>HV_LIM</Description><Value>1500</Value></Parameter>\n</Port>\n</"
        "Zemx>";
    drv::zemx::XmlPort one = drv::zemx::ReadZemxPortFromXML(1, doc);
    ASSERT_TRUE(one.found);
    EXPECT_EQ(one.type, "Zemx Standard");
    EXPECT_EQ(one.value[5].value_or(0), 30u);
    EXPECT_FALSE(one.value[1]);
    drv::zemx::XmlPort two = drv::zemx::ReadZemxPortFromXML(2, doc);
    EXPECT_EQ(two.type, "Zemx-Pro");
    EXPECT_EQ(two.value[1].value_or(0), 1500u);
    EXPECT_FALSE(two.value[5]);
    EXPECT_FALSE(drv::zemx::ReadZemxPortFromXML(3, doc).found);
}

} // namespace
