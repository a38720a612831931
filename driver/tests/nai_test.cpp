// NaI nuclide identification through the command rows 110, 111 and 120.
#include "drvtest.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "driver/nai/nai.h"
#include "driver/sim/phagen.h"
#include "testsupport/savecases.h"

using namespace drvtest;
namespace nai = drv::nai;

namespace {

std::string readResult()
{
    std::ifstream in(configDir() + "/RESULT.TXT", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class NaiTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        nai::resetUserLibrary();
        nai::installLibsDialog(nullptr);
        startDriver("P=1,M\r\nT=1\r\n");
        call(word(27, 0), 1, 0, 1024, 1);
        spec = driver->port(1)->Spectrum;
        ASSERT_EQ(spec->Length, 1024);
    }
    void TearDown() override
    {
        nai::installLibsDialog(nullptr);
        DriverTest::TearDown();
    }

    // A measured spectrum from the pulse-height generator on the library's
    // calibration (1.5 keV per channel, 7 % resolution), with background.
    void measure(const std::string &nuclides, int events, double background = 0.15,
                 double keVPerChannel = 1.5)
    {
        drv::sim::GeneratorSettings g;
        g.channels = 1024;
        g.keVPerChannel = keVPerChannel;
        g.fwhmAt662KeV = 0.07 * 662;
        g.backgroundFraction = background;
        g.lines = drv::sim::parseNuclides(nuclides);
        g.seed = 7;
        drv::sim::PulseHeightGenerator gen(g);
        std::fill(spec->Data, spec->Data + 1024, 0u);
        for (int i = 0; i < events; ++i)
            ++spec->Data[gen.drawChannel()];
    }

    std::vector<std::string> lines(int n) { return nai::resultLines(n); }

    drv::DrvSpecRecord *spec = nullptr;
};

TEST_F(NaiTest, EveryReferenceIdentifiesItself)
{
    // Every library entry enabled, then the self-test row.
    for (int k = 0; k < nai::kEntries; ++k)
        nai::userLibrary().flags[k] = 1;
    nai::saveUserLibrary();
    Regs r = call(word(110, 1), 1, 0, 999, 1);
    ASSERT_EQ(r.dx, nai::kEntries);
    auto text = splitLines(readResult());
    int block = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == std::to_string(block + 1) + ": ") {
            ++block;
            ASSERT_LT(i + 1, text.size());
            const std::string &first = text[i + 1];
            std::string name = nai::entryNames()[block];
            EXPECT_EQ(first.substr(first.size() - name.size()), name) << block << ": " << first;
            EXPECT_EQ(first.rfind("(100.00) XTrovenik: 10.00 ", 0), 0u) << first;
        }
    }
    EXPECT_EQ(block, nai::kEntries - 1);
    // The spectrum holds the last reference afterwards.
    EXPECT_TRUE(std::equal(spec->Data, spec->Data + 1024, nai::reference(72).begin()));
}

TEST_F(NaiTest, DefaultSelectionSelfTestHeadsItsBlocks)
{
    Regs r = call(word(110, 1), 1, 0, 999, 1);
    ASSERT_EQ(r.dx, 41);
    auto text = splitLines(readResult());
    EXPECT_EQ(text.front(), "0: ");
    EXPECT_NE(std::find(text.begin(), text.end(), "40: "), text.end());
    EXPECT_EQ(std::find(text.begin(), text.end(), "41: "), text.end());
}

TEST_F(NaiTest, MeasuredSpectraNameTheirNuclides)
{
    measure("Cs-137", 200000);
    platform::headlessUi().clearLog();
    Regs r = call(word(110, 0), 1, 0, 0, 2);
    ASSERT_GE(r.dx, 1);
    auto l = lines(static_cast<int>(r.dx));
    EXPECT_NE(l[0].find("XTrovenik"), std::string::npos) << l[0];
    EXPECT_EQ(l[0].substr(l[0].size() - 11), "Ind. Cs-137");
    // The file holds the lines; the message box shows them joined.
    std::string joined;
    for (const auto &s : l)
        joined += s + "\n";
    EXPECT_EQ(readResult(), joined);
    auto log = platform::headlessUi().log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Nuclide identification"), std::string::npos);
    EXPECT_NE(log.back().find(l[0]), std::string::npos);

    // A mixture names both nuclides.
    measure("Co-60,Cs-137", 300000);
    r = call(word(110, 1), 1, 0, 0, 4);
    auto mixed = lines(static_cast<int>(r.dx));
    std::string all;
    for (const auto &s : mixed)
        all += s + "|";
    EXPECT_NE(all.find("Ind. Cs-137"), std::string::npos) << all;
    EXPECT_NE(all.find("Ind. Co-60 "), std::string::npos) << all;
}

// A spectrum sent with halved bins (kind 1) is read one channel a bin: its
// channels of 3 keV make the library's bins of 3 keV. The same counts taken
// as full bins would be compared at half their energies.
TEST_F(NaiTest, HalvedBinsAreReadOneChannelABin)
{
    struct Case {
        uint8_t kind;
        bool named;
    } cases[] = {{.kind = 1, .named = true}, {.kind = 0, .named = false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        measure("Cs-137", 200000, 0.15, 3.0);
        drv::keepSpecKind(*spec, c.kind);
        Regs r = call(word(110, 1), 1, 0, 0, 1);
        ASSERT_GE(r.dx, 1);
        const std::string first = lines(1)[0];
        EXPECT_EQ(first.size() > 11 && first.substr(first.size() - 11) == "Ind. Cs-137", c.named)
            << first;
    }
}

TEST_F(NaiTest, EdgeCases)
{
    // Mode 0 allows no named line; a spectrum of zeros matches nothing.
    measure("Cs-137", 100000);
    Regs r = call(word(110, 1), 1, 0, 0, 0);
    EXPECT_EQ(r.dx, 1);
    EXPECT_EQ(lines(1)[0], "Not in Libary!");
    EXPECT_EQ(lines(2)[1], "Low Activity!");
    std::fill(spec->Data, spec->Data + 1024, 0u);
    r = call(word(110, 1), 1, 0, 0, 1);
    EXPECT_EQ(r.dx, 1);
    EXPECT_EQ(lines(1)[0], "Not in Libary!");
    // Row n identifies the reference of the n-th enabled entry (entry 36 is
    // the 18th of the default selection 19..59).
    r = call(word(110, 1), 1, 0, 18, 1);
    ASSERT_EQ(r.dx, 1);
    EXPECT_EQ(lines(1)[0], "(100.00) XTrovenik: 10.00 Ind. Cs-137");
    // Result line addresses: 64-byte lines; none beyond the hundredth.
    r = call(word(110, 2), 1, 0, 0);
    EXPECT_EQ(std::strcmp(reinterpret_cast<const char *>(r.cx), lines(1)[0].c_str()), 0);
    EXPECT_EQ(call(word(110, 2), 1, 0, 1).cx - r.cx, 64);
    EXPECT_EQ(call(word(110, 2), 1, 0, 100).cx, 0);
    // A spectrum shorter than the library's channels yields no bins.
    call(word(27, 0), 1, 0, 512, 1);
    EXPECT_EQ(call(word(110, 1), 1, 0, 0, 1).dx, -2);
}

// A result file whose name stands for no regular file its user may write (a
// folder, a FIFO, which would hold the caller, a read-only file, a link to a
// FIFO) cannot be made, and stays as it was.
TEST_F(NaiTest, ResultFileNotCreatable)
{
    measure("Cs-137", 10000);
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(quma::test::saveCaseName(c));
        std::filesystem::remove(configDir() + "/RESULT.TXT");
        const quma::test::SaveCaseNode node(c, configDir() + "/RESULT.TXT",
                                            quma::test::ReadOnly::ForRoot);
        ASSERT_TRUE(node.made());
        EXPECT_EQ(call(word(110, 1), 1, 0, 0, 1).dx, 777);
        EXPECT_EQ(node.changes(), "");
    }
}

TEST_F(NaiTest, FlagsRoundTripThroughTheMachineSettings)
{
    // Before anything is saved the built-in default holds.
    EXPECT_FALSE(machine().readDword(key("Nuclides"), "present"));
    // The dialog answers with entry 36 only and a box without an entry.
    nai::installLibsDialog([](nai::LibsDialog &d) {
        EXPECT_EQ(d.caption, "User Nuclide Library");
        EXPECT_EQ(d.boxes[0].id, 4036);
        EXPECT_EQ(d.boxes[20].id, 4057);
        EXPECT_EQ(d.boxes[99].id, 4138);
        EXPECT_EQ(d.boxes[27].text, "Ag-110");
        EXPECT_EQ(d.boxes[55].text, "511keV");
        EXPECT_EQ(d.boxes[73].text, "Bgcal");
        EXPECT_FALSE(d.boxes[73].visible);
        EXPECT_TRUE(d.boxes[72].visible);
        EXPECT_TRUE(d.boxes[19].checked);
        for (auto &b : d.boxes)
            b.checked = false;
        d.boxes[36].checked = true;
        d.boxes[80].checked = true;
        return 1;
    });
    call(word(111, 0), 1, 0);
    EXPECT_EQ(machine().readDword(key("Nuclides"), "present"), 1u);
    EXPECT_EQ(machine().readDword(key("NUCLIDE001"), "N36"), 1u);
    EXPECT_EQ(machine().readDword(key("NUCLIDE001"), "N19"), 0u);
    EXPECT_EQ(machine().readDword(key("NUCLIDE001"), "N80"), 1u);

    // A fresh library state reads them back; flag 80 selects nothing.
    nai::resetUserLibrary();
    EXPECT_EQ(call(word(110, 1), 1, 0, 999, 1).dx, 1);
    EXPECT_EQ(nai::userLibrary().enabled, std::vector<int>{36});

    // Cancel keeps the saved flags.
    nai::installLibsDialog([](nai::LibsDialog &d) {
        for (auto &b : d.boxes)
            b.checked = true;
        return 2;
    });
    call(word(111, 0), 1, 0);
    nai::resetUserLibrary();
    nai::loadUserLibrary();
    EXPECT_EQ(nai::userLibrary().enabled, std::vector<int>{36});
}

TEST_F(NaiTest, SpectralFigure)
{
    measure("Cs-137", 100000);
    spec->RealTimeMs = 1000;
    Regs r = call(word(120, 0), 1, 0);
    double figure = nai::spectralFigure({spec->Data, 1024});
    EXPECT_GT(figure, 0);
    EXPECT_EQ(r.dx, static_cast<int64_t>(figure * 1000));
    // An empty spectrum has nothing to compare: no division by zero.
    std::fill(spec->Data, spec->Data + 1024, 0u);
    EXPECT_EQ(call(word(120, 0), 1, 0).dx, 0);
}

} // namespace
