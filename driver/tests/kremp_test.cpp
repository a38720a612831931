// Batch services on several simulated Zemx standard cards, through the
// command entry: initialisation from the parameter file, start and stop of
// all ports, sub-spectrum progress and the integration file, the automatic
// fine gain and baseline length, the self-tests, their result table and the
// XML report.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/datetime.h"
#include "base/paths.h"
#include "driver/tests/zemxtest.h"
#include "driver/zemx/kremp.h"
#include "testsupport/savecases.h"

using namespace zemxtest;
using drvtest::readFile;
using drvtest::word;
using drvtest::writeFile;
namespace kremp = drv::kremp;

namespace {

// Pure rules of the batch services.

TEST(KrempRules, TestPattern)
{
    struct Case {
        int32_t n;
        std::vector<uint32_t> expected;
    };
    for (const Case &c :
         {Case{8, {0, 1, 2, 3, 4, 3, 2, 1}}, Case{3, {0, 2, 1}}, Case{1, {1}}, Case{0, {}}}) {
        std::vector<uint32_t> block(c.expected.size() + 1, 99);
        kremp::fillTestPattern(block.data(), c.n);
        EXPECT_EQ(std::vector<uint32_t>(block.begin(), block.begin() + c.n), c.expected) << c.n;
        EXPECT_EQ(block[static_cast<size_t>(c.n)], 99u) << "nothing written past the block";
        EXPECT_TRUE(kremp::matchesTestPattern(block.data(), c.n));
    }
    std::vector<uint32_t> wrong{0, 1, 2, 3, 4, 3, 2, 2};
    EXPECT_FALSE(kremp::matchesTestPattern(wrong.data(), 8));
}

TEST(KrempRules, NextFineGainCodeStaysInTheCardRange)
{
    struct Case {
        int64_t code, aim, peak, expected;
    };
    for (const Case &c : {
             Case{0x8000, 380, 760, 0x4000}, // peak at twice the aim halves the code
             Case{0x4000, 380, 380, 0x4000}, // on the aim: unchanged
             Case{0x8000, 380, 0, 0x8000},   // empty spectrum: no division, unchanged
             Case{0x8000, 380, 1, 65536},    // far too low a peak: the card's highest code
             Case{2048, 1, 1000, 2048},      // far too high: the card's lowest code
             Case{0x8000, -5, 100, 2048},    // a negative aim never gives a negative code
             Case{0x8000, int64_t{1} << 62, 1, 65536},
         })
        EXPECT_EQ(kremp::nextFineGainCode(c.code, c.aim, c.peak), c.expected)
            << c.code << " " << c.aim << " " << c.peak;
}

TEST(KrempRules, HighestChannelAndBaselineValue)
{
    std::vector<uint32_t> counts{0, 5, 9, 9, 0x80000000u, 3};
    EXPECT_EQ(kremp::highestChannel(counts.data(), 4), 2) << "the first of equal highest counts";
    EXPECT_EQ(kremp::highestChannel(counts.data(), 6), 4) << "counts compare unsigned";
    std::vector<uint32_t> zeros(16, 0);
    EXPECT_EQ(kremp::highestChannel(zeros.data(), 16), 0);

    EXPECT_DOUBLE_EQ(kremp::baselineValue(zeros.data(), 16), 50000.0)
        << "empty: centred, no division by zero";
    std::vector<uint32_t> low(10, 0), high(10, 0), middle(10, 0);
    low[0] = 100;
    high[9] = 100;
    middle[3] = 100;
    EXPECT_DOUBLE_EQ(kremp::baselineValue(low.data(), 10), 100000.0);
    EXPECT_DOUBLE_EQ(kremp::baselineValue(high.data(), 10), 20000.0) << "limited to 20";
    EXPECT_DOUBLE_EQ(kremp::baselineValue(middle.data(), 10), 70000.0);
    EXPECT_DOUBLE_EQ(kremp::baselineValue(middle.data(), 0), 50000.0);
}

TEST(KrempRules, ReportFileName)
{
    const kremp::UtcTime t{
        .year = 2011, .month = 3, .day = 5, .hour = 14, .minute = 25, .second = 30};
    EXPECT_EQ(kremp::reportFileName(std::nullopt, t), "res05032011_142530.xml");
    EXPECT_EQ(kremp::reportFileName(std::string(), t), "res05032011_142530.xml");
    const std::string dir = base::programDir() + "Reports";
    std::filesystem::create_directories(dir);
    EXPECT_EQ(kremp::reportFileName(dir, t), dir + "/res05032011_142530.xml");
    EXPECT_EQ(kremp::reportFileName(dir + "\\", t), dir + "/res05032011_142530.xml");
    EXPECT_EQ(kremp::reportFileName(dir + "/", t), dir + "/res05032011_142530.xml");
}

class Kremp : public ZemxTest {
protected:
    void SetUp() override
    {
        ZemxTest::SetUp();
        kremp::clearResultTable();
        std::filesystem::remove(paramFile);
    }

    // Two standard cards (ports 1-3) and a Zemx-pro card (port 4).
    drv::Driver &startBatch()
    {
        return startCards({card('S', {0, 2}, {0x123456789ABCull, 0x000001000002ull}),
                           card('S', {1}, {0x00ABCDEF0042ull}), card('P', {0})});
    }

    drvtest::Regs callFile(int64_t ax, const std::string &file, int64_t cx = 0, int64_t dx = 0,
                           const char **folder = nullptr)
    {
        drvtest::Regs r;
        r.ax = ax;
        r.P = 1;
        r.data = 1;
        r.bx = file.empty() ? 0 : reinterpret_cast<intptr_t>(file.c_str());
        r.cx = cx;
        r.dx = dx;
        r.buffer = folder ? reinterpret_cast<intptr_t>(*folder) : 0;
        driver->swi(r.block());
        return r;
    }

    int64_t initialize(int32_t n, int32_t s) { return callFile(word(95, 3), paramFile, n, s).data; }

    std::vector<drv::DrvPortRecord *> standardPorts()
    {
        std::vector<drv::DrvPortRecord *> out;
        for (int n = 1; n <= driver->portCount(); ++n)
            if (kremp::isZemxStandard(port(n)))
                out.push_back(&port(n));
        return out;
    }

    kremp::ResultTable table()
    {
        kremp::ResultTable t{};
        drvtest::Regs r;
        r.ax = word(94, 12);
        r.P = 1;
        r.data = static_cast<int64_t>(t.size());
        std::vector<uint32_t> buffer(t.size() + 4, 0xEEEEEEEEu);
        drv::SwiRegs regs = r.block();
        regs.CX = reinterpret_cast<int64_t *>(buffer.data());
        driver->swi(regs);
        EXPECT_EQ(buffer[t.size()], 0xEEEEEEEEu);
        std::memcpy(t.data(), buffer.data(), sizeof t);
        return t;
    }

    static int32_t at(const kremp::ResultTable &t, int row, kremp::RowWord w)
    {
        return t[static_cast<size_t>(row * kremp::kRowWords + w)];
    }

    std::string paramFile = base::programDir() + "batch hwpara.xml";
};

TEST_F(Kremp, InitializeGivesEveryStandardPortItsLayout)
{
    startBatch();
    ASSERT_EQ(standardPorts().size(), 3u);
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    EXPECT_EQ(initialize(1024, 64), 0);
    for (drv::DrvPortRecord *p : standardPorts()) {
        const drv::DrvSpecRecord &s = *p->Spectrum;
        EXPECT_EQ(s.SubMode, 1);
        EXPECT_EQ(s.SubCount, 64);
        EXPECT_EQ(s.SubLength, 1024);
        EXPECT_EQ(s.Length, 1024);
        EXPECT_GE(s.countWords(), 64 * 1024);
        EXPECT_EQ(s.AcqMode, 5);
        EXPECT_EQ(drv::zemx::zemxPort(*p)->HwImage[34], 1024u);
    }
    EXPECT_EQ(simCard(0).peek('P', 0xE40 + 34), 1024u);
    EXPECT_EQ(simCard(1).peek('P', 0xE00 + 34), 1024u);
    EXPECT_EQ(simCard(0).peek('P', 3538), 1023u);
    EXPECT_EQ(port(4).Spectrum->SubMode, 0) << "the Zemx-pro port keeps its layout";
    EXPECT_EQ(call(word(24, 0), 4, 0).cx, 1) << "its preamplifier is switched on";
    EXPECT_FALSE(drv::zemx::ZemxRestartBlocked.load());

    // One spectrum, then no layout change at all.
    EXPECT_EQ(initialize(2048, 0), 0);
    for (drv::DrvPortRecord *p : standardPorts()) {
        EXPECT_EQ(p->Spectrum->SubMode, 0);
        EXPECT_EQ(p->Spectrum->Length, 2048);
        EXPECT_EQ(p->Spectrum->SubCount, 1);
        EXPECT_EQ(p->Spectrum->AcqMode, 1);
    }
    port(1).Spectrum->Data[5] = 77;
    EXPECT_EQ(initialize(0, 0), 0);
    EXPECT_EQ(port(1).Spectrum->Length, 2048);
    EXPECT_EQ(port(1).Spectrum->Data[5], 77u) << "n = 0 and s = 0 leave every spectrum alone";
}

TEST_F(Kremp, InitializeWithoutFileReportsTheImportError)
{
    startBatch();
    const int32_t length = port(1).Spectrum->Length;
    EXPECT_EQ(initialize(1024, 64), 5);
    EXPECT_EQ(port(1).Spectrum->Length, length);
    EXPECT_EQ(port(1).Spectrum->SubMode, 0);
    EXPECT_FALSE(drv::zemx::ZemxRestartBlocked.load());
}

TEST_F(Kremp, StartAndStopAllStandardPortsTogether)
{
    startBatch();
    EXPECT_EQ(call(word(9, 2), 1, 0, 1).cx, 1);
    for (drv::DrvPortRecord *p : standardPorts())
        EXPECT_EQ(p->Running, 1);
    EXPECT_EQ(a(0, 4, 0), 0u);
    EXPECT_EQ(a(2, 4, 0), 0u);
    EXPECT_EQ(a(1, 4, 1), 0u);
    EXPECT_EQ(port(4).Running, 0) << "a Zemx-pro port is not one of them";
    EXPECT_EQ(call(word(9, 2), 1, 0, 0).cx, 0);
    for (drv::DrvPortRecord *p : standardPorts())
        EXPECT_EQ(p->Running, 0);
    EXPECT_EQ(a(1, 4, 1), 1u);
}

TEST_F(Kremp, StartAllWithoutStandardPortsAnswersZero)
{
    startCards({card('P', {0})});
    EXPECT_EQ(call(word(9, 2), 1, 0, 1).cx, 0);
    EXPECT_EQ(call(word(47, 2), 1, 0).cx, kremp::kNoSubSpectrum);
}

// A stop reads what the card filled since the host's cursor into the host
// sub-spectra and moves the cursor to the card's sub-spectrum.
TEST_F(Kremp, StopReadsTheFilledSubSpectra)
{
    startBatch();
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    ASSERT_EQ(initialize(1024, 4), 0);
    ASSERT_EQ(call(word(9, 2), 1, 0, 1).cx, 1);
    drv::zemx::ZemxPort &z = zport(1);
    const uint32_t base = static_cast<uint32_t>(z.SpecBase + z.SpecPitch * z.SubBoard);
    for (uint32_t e = 0; e < 3; ++e)
        simCard(0).poke('X', base + 1024 * e + 10, 100 + e);
    simCard(0).poke('X', 2, b(0, 0) + 2 * 1024); // A2 of sub-board 0: filling sub-spectrum 2
    EXPECT_EQ(call(word(47, 2), 1, 0).cx, 0);

    EXPECT_EQ(call(word(9, 2), 1, 0, 0).cx, 0);
    drv::DrvSpecRecord &s = *port(1).Spectrum;
    EXPECT_EQ(s.block(0)[10], 100u);
    EXPECT_EQ(s.block(1)[10], 101u);
    EXPECT_EQ(s.block(2)[10], 102u);
    EXPECT_EQ(s.CurrentSub, 2);
    EXPECT_EQ(port(2).Spectrum->CurrentSub, 0) << "a port whose card did not move reads nothing";
    EXPECT_EQ(port(2).Spectrum->block(0)[10], 0u);
    EXPECT_EQ(call(word(47, 2), 1, 0).cx, 0);
    port(2).Spectrum->CurrentSub = 3;
    port(3).Spectrum->CurrentSub = 5;
    EXPECT_EQ(call(word(47, 2), 1, 0).cx, 2) << "the least progress of the standard ports";
}

TEST_F(Kremp, IntegrationFileOfEverySubSpectrum)
{
    startBatch();
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    ASSERT_EQ(initialize(16, 3), 0);
    drv::DrvSpecRecord &s = *port(3).Spectrum;
    s.block(0)[0] = 5;
    s.block(0)[15] = 6;
    s.block(2)[7] = 0xFFFFFF;
    s.block(2)[8] = 0xFFFFFF;
    const std::string file = kremp::integrationFileName(3);
    EXPECT_EQ(std::filesystem::path(file).filename(), "IntegrateSubSpectraP03.cvs");
    EXPECT_TRUE(
        std::filesystem::equivalent(std::filesystem::path(file).parent_path(), base::configDir()));
    writeFile(file, "old contents that are longer than the new ones\r\n");
    drvtest::Regs r = call(word(25, 25), 3, 0);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(readFile(file), "0,11\r\n1,0\r\n2,33554430\r\n");

    // A port that is not a Zemx standard port writes nothing.
    std::filesystem::remove(kremp::integrationFileName(4));
    EXPECT_EQ(call(word(25, 25), 4, 0).cx, 0);
    EXPECT_FALSE(std::filesystem::exists(kremp::integrationFileName(4)));

    // A name that stands for no regular file its user may write (a folder,
    // a FIFO, which would hold the port, a read-only file, a link to a FIFO)
    // is skipped and stays as it was.
    for (const quma::test::SaveCase c : quma::test::kSaveCases) {
        SCOPED_TRACE(quma::test::saveCaseName(c));
        const quma::test::SaveCaseNode node(c, kremp::integrationFileName(1),
                                            quma::test::ReadOnly::ForRoot);
        ASSERT_TRUE(node.made());
        EXPECT_EQ(call(word(25, 25), 1, 0).cx, 0);
        EXPECT_EQ(node.changes(), "");
    }
}

class KrempFineGain : public Kremp {
protected:
    void SetUp() override
    {
        Kremp::SetUp();
        // A narrow Cs-137 line whose channel follows the fine gain: at code
        // 0x8000 (gain 0.5) it lies at channel 760 of 1,024.
        const std::string section = drvtest::key("Simulation");
        drvtest::machine().writeString(section, "Nuclides", "Cs137");
        drvtest::machine().writeString(section, "KeVPerChannel", "0.43553");
        drvtest::machine().writeString(section, "Resolution", "2");
        drvtest::machine().writeString(section, "Background", "0.02");
    }

    drvtest::Regs adjust(int port, int64_t aim, int64_t pulser)
    {
        drvtest::Regs r;
        r.ax = word(15, 12);
        r.P = port;
        r.bx = aim;
        r.cx = pulser;
        r.dx = -9;
        r.data = -9;
        driver->swi(r.block());
        return r;
    }
};

TEST_F(KrempFineGain, AdjustBringsThePeakToTheAim)
{
    startBatch();
    drv::zemx::ZemxPort &z = zport(2);
    // The peak at 760 for the aim 380 halves the code in the first pass.
    drvtest::Regs r = adjust(2, 0, 0);
    EXPECT_EQ(r.data, 0);
    EXPECT_NEAR(static_cast<double>(r.dx), 0x4000, 0x4000 * 0.01);
    EXPECT_EQ(drv::zemx::fineGainCode(*driver, port(2)), r.dx);
    EXPECT_EQ(simCard(0).peek('P', 0xE80 + 31), static_cast<uint32_t>(r.dx))
        << "1,024 channels: the card word is the code";
    EXPECT_EQ(z.HwImage[32], 0u) << "offset 0";
    EXPECT_EQ(port(2).Spectrum->Length, 1024);
    EXPECT_EQ(port(2).Running, 0);

    // Measured again at the code found, the peak lies on the aim.
    drv::DrvSpecRecord &s = *port(2).Spectrum;
    call(word(30, 0), 2, 0);
    call(word(9, 0), 2, 0, 1);
    clock->advanceMs(10000);
    call(word(9, 0), 2, 0, 0);
    drv::zemx::ReadSpectrumContent(*driver, port(2), s.Data, 0, s.Length);
    EXPECT_NEAR(static_cast<double>(kremp::highestChannel(s.Data, s.Length)), 380, 2);
}

TEST_F(KrempFineGain, AdjustStopsOnlyThePortItAdjusts)
{
    startBatch();
    call(word(9, 0), 1, 0, 1);
    call(word(9, 0), 3, 0, 1);
    ASSERT_EQ(port(1).Running, 1);
    ASSERT_EQ(port(3).Running, 1);
    EXPECT_EQ(adjust(2, 380, 0).data, 0);
    EXPECT_EQ(port(3).Running, 1) << "a port of another card keeps acquiring";
    EXPECT_EQ(a(1, 4, 1), 0u);
    EXPECT_EQ(call(word(10, 0), 1, 0).cx, 1) << "so does the other port of the same card";
}

TEST_F(KrempFineGain, AdjustClampsAndReportsAMissedAim)
{
    startBatch();
    // An aim beyond reach drives the code to the card's highest code, never past it.
    drvtest::Regs r = adjust(1, 100000, 0);
    EXPECT_EQ(r.data, 4);
    EXPECT_EQ(r.dx, kremp::kMaxFineGainCode);
    EXPECT_EQ(simCard(0).peek('P', 0xE40 + 31), 65536u);
    r = adjust(1, 1, 0);
    EXPECT_EQ(r.data, 4);
    EXPECT_EQ(r.dx, kremp::kMinFineGainCode);
}

TEST_F(KrempFineGain, PulserSettingsComeBack)
{
    startBatch();
    drv::zemx::ZemxPort &z = zport(1);
    drv::zemx::TransferHWPara(*driver, port(1), true);
    z.HwImage[21] = 4321;
    z.HwImage[8] = 0;
    drv::zemx::TransferHWPara(*driver, port(1), false);
    EXPECT_EQ(adjust(1, 380, 1).data, 0);
    EXPECT_EQ(simCard(0).peek('P', 0xE40 + 21), 4321u);
    EXPECT_EQ(simCard(0).peek('P', 0xE40 + 8), 0u);
}

TEST_F(KrempFineGain, NotAStandardPort)
{
    startBatch();
    const uint32_t word31 = simCard(2).peek('P', 0xE40 + 31);
    drvtest::Regs r = adjust(4, 380, 0);
    EXPECT_EQ(r.data, 1);
    EXPECT_EQ(r.dx, -9);
    EXPECT_EQ(simCard(2).peek('P', 0xE40 + 31), word31);
}

TEST_F(Kremp, AutomaticBaselineLength)
{
    startBatch();
    drvtest::Regs r = call(word(201, 1), 1, 0);
    const uint32_t hw58 = simCard(0).peek('P', 0xE40 + 58);
    EXPECT_EQ(r.cx, static_cast<int64_t>(hw58) * 800);
    EXPECT_GE(hw58, 25u);
    EXPECT_LE(hw58, 125u);
    EXPECT_EQ(port(1).Running, 0);
    EXPECT_EQ(port(1).Spectrum->RealTimeMs, 0);

    // Without a time base the parameter stays as it is.
    zport(1).TimeBase = 0;
    simCard(0).poke('P', 0xE40 + 58, 40);
    EXPECT_EQ(call(word(201, 1), 1, 0).cx, 0);
    EXPECT_EQ(simCard(0).peek('P', 0xE40 + 58), 40u);
}

TEST_F(Kremp, ShortTestFillsTheRowsOfTheStandardPorts)
{
    startBatch();
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    ASSERT_EQ(initialize(1024, 0), 0);
    // The file of the cards as they are set up now.
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    ASSERT_EQ(initialize(0, 0), 0);
    EXPECT_EQ(callFile(word(94, 11), paramFile).cx, 0);
    const kremp::ResultTable t = table();
    struct Row {
        int row, port;
        uint64_t serial;
    };
    for (Row e : {Row{0, 1, 0x123456789ABCull}, Row{1, 2, 0x000001000002ull},
                  Row{2, 3, 0x00ABCDEF0042ull}}) {
        EXPECT_EQ(at(t, e.row, kremp::SerialLow), static_cast<int32_t>(e.serial & 0xFFFFFF))
            << e.row;
        EXPECT_EQ(at(t, e.row, kremp::SerialHigh), static_cast<int32_t>(e.serial >> 24)) << e.row;
        EXPECT_EQ(at(t, e.row, kremp::Port), e.port);
        EXPECT_EQ(at(t, e.row, kremp::Reset), 0);
        EXPECT_EQ(at(t, e.row, kremp::Parameter), 0) << e.row;
        EXPECT_EQ(at(t, e.row, kremp::Spectra), 0) << e.row;
        EXPECT_EQ(at(t, e.row, kremp::Detailed), 0);
    }
    for (int w = 0; w < kremp::kRowWords; ++w)
        EXPECT_EQ(at(t, 3, static_cast<kremp::RowWord>(w)), 0) << "the Zemx-pro port has no result";
    std::vector<uint32_t> pattern(1024);
    kremp::fillTestPattern(pattern.data(), 1024);
    EXPECT_TRUE(kremp::matchesTestPattern(port(1).Spectrum->Data, 1024));

    // A value of the file that the card does not hold fails the parameter
    // check of that port only; a card that takes no transfer fails its spectra.
    std::string text = readFile(paramFile);
    const std::string marker = "<Port ID=\"2\">";
    const size_t at62 = text.find("<Parameter ID=\"62\">", text.find(marker));
    text.replace(text.find("0x", at62), 8, "0x00abcd");
    writeFile(paramFile, text);
    simCard(1).setCommandStuck(true);
    EXPECT_EQ(callFile(word(94, 11), paramFile).cx, 0);
    simCard(1).setCommandStuck(false);
    const kremp::ResultTable u = table();
    EXPECT_EQ(at(u, 0, kremp::Parameter), 0);
    EXPECT_EQ(at(u, 1, kremp::Parameter), 1);
    EXPECT_EQ(at(u, 1, kremp::Spectra), 0);
    EXPECT_EQ(at(u, 2, kremp::Spectra), 1);
}

TEST_F(Kremp, ShortTestWithoutFileLeavesTheTable)
{
    startBatch();
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    ASSERT_EQ(callFile(word(94, 10), paramFile).cx, 0);
    const kremp::ResultTable before = table();
    EXPECT_EQ(at(before, 0, kremp::Detailed), 1);
    EXPECT_EQ(callFile(word(94, 11), base::programDir() + "no such file.xml").cx, 5);
    EXPECT_EQ(table(), before);
}

// The table lives as long as the library: a later short test on fewer ports
// overwrites only their rows.
TEST_F(Kremp, ShortTestKeepsTheOtherRows)
{
    startCards({card('S', {0, 1, 2})});
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    ASSERT_EQ(callFile(word(94, 10), paramFile).cx, 0);
    TearDown();
    drvtest::DriverTest::SetUp();
    std::filesystem::remove(paramFile);
    startCards({card('S', {0, 1})});
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    ASSERT_EQ(callFile(word(94, 11), paramFile).cx, 0);
    const kremp::ResultTable t = table();
    EXPECT_EQ(at(t, 0, kremp::Detailed), 0);
    EXPECT_EQ(at(t, 1, kremp::Detailed), 0);
    EXPECT_EQ(at(t, 2, kremp::Detailed), 1);
    EXPECT_EQ(at(t, 2, kremp::Port), 3);
}

TEST_F(Kremp, DetailTestChecksEverySubSpectrum)
{
    startBatch();
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    EXPECT_EQ(callFile(word(94, 10), paramFile).cx, 0);
    const kremp::ResultTable t = table();
    for (int row : {0, 1, 2}) {
        EXPECT_EQ(at(t, row, kremp::Detailed), 1);
        EXPECT_EQ(at(t, row, kremp::Reset), 0);
        EXPECT_EQ(at(t, row, kremp::Parameter), 0) << row;
        EXPECT_EQ(at(t, row, kremp::Spectra), 0) << row;
    }
    EXPECT_GE(simCard(0).resets(), 1);
    drv::DrvSpecRecord &s = *port(2).Spectrum;
    ASSERT_EQ(s.SubCount, 64);
    EXPECT_TRUE(kremp::matchesTestPattern(s.block(63), 1024));
    drv::zemx::ZemxPort &z = zport(2);
    std::vector<uint32_t> onCard(1024);
    for (uint32_t k = 0; k < 1024; ++k)
        onCard[k] = simCard(0).peek(
            'X', static_cast<uint32_t>(z.SpecBase + z.SpecPitch * z.SubBoard) + 63 * 1024 + k);
    EXPECT_TRUE(kremp::matchesTestPattern(onCard.data(), 1024))
        << "each sub-spectrum goes to its own place on the card";
}

TEST_F(Kremp, DetailTestWithoutFileReturnsTheInitialisationError)
{
    startBatch();
    const std::string folder = base::programDir() + "detail reports";
    std::filesystem::create_directories(folder);
    const char *f = folder.c_str();
    EXPECT_EQ(callFile(word(94, 10), paramFile, 0, 1, &f).cx, 5);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no report";
    const kremp::ResultTable t = table();
    EXPECT_EQ(at(t, 0, kremp::Reset), 0);
    EXPECT_EQ(at(t, 0, kremp::Parameter), 1);
    EXPECT_EQ(at(t, 0, kremp::Spectra), 1);
}

TEST_F(Kremp, ResultTableCopyKeepsToTheCallersRoom)
{
    startBatch();
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    ASSERT_EQ(callFile(word(94, 11), paramFile).cx, 0);
    for (int64_t room : {int64_t{0}, int64_t{-3}, int64_t{2}, int64_t{10}}) {
        std::vector<uint32_t> buffer(16, 0xEEEEEEEEu);
        drvtest::Regs r;
        r.ax = word(94, 12);
        r.P = 1;
        r.data = room;
        drv::SwiRegs regs = r.block();
        regs.CX = reinterpret_cast<int64_t *>(buffer.data());
        driver->swi(regs);
        const size_t copied = static_cast<size_t>(std::max<int64_t>(0, room));
        for (size_t i = 0; i < buffer.size(); ++i) {
            if (i < copied)
                EXPECT_EQ(buffer[i], static_cast<uint32_t>(kremp::resultTable()[i]))
                    << room << " " << i;
            else
                EXPECT_EQ(buffer[i], 0xEEEEEEEEu) << room << " " << i;
        }
    }
}

// Cards chosen by the machine settings; the report lists all 28 rows in the
// system's XML form, byte for byte.
TEST_F(Kremp, ReportOfCardsFromTheMachineSettings)
{
    drv::zemx::setBus(nullptr);
    const std::string section = drvtest::key("Simulation");
    drvtest::machine().writeDword(section, "zemx", 1);
    drvtest::machine().writeString(section, "ZemxCards", "S:0,1;S:3");
    startDriver("");
    ASSERT_EQ(standardPorts().size(), 3u);
    ASSERT_EQ(callFile(word(94, 5), paramFile).cx, 0);
    ASSERT_EQ(initialize(0, 0), 0);
    const std::string folder = base::programDir() + "reports";
    std::filesystem::create_directories(folder);
    clock->setNow(base::encodeDateTime(2011, 3, 5, 14, 25, 30, 0));
    const std::string withSlash = folder + "\\";
    const char *f = withSlash.c_str();
    ASSERT_EQ(callFile(word(94, 11), paramFile, 0, 1, &f).cx, 0);
    const kremp::UtcTime when = kremp::utcNow();
    EXPECT_EQ(when.second, 30);
    const std::string path = kremp::reportFileName(folder, when);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;

    std::string expected = "<?xml version=\"1.0\" standalone =\"yes\"?>\r\n<TestResults>\r\n";
    for (int r = 0; r < 28; ++r) {
        char serial[64] = " 0x000000 - 0x000000";
        int portNo = 0;
        if (r < 3) {
            const uint64_t s = port(r + 1).SerialNumber;
            std::snprintf(serial, sizeof serial, " 0x%06x - 0x%06x",
                          static_cast<unsigned>((s >> 24) & 0xFFFFFF),
                          static_cast<unsigned>(s & 0xFFFFFF));
            portNo = r + 1;
        }
        expected += "<Entry ID=\"" + std::to_string(r) + "\">\r\n";
        expected += std::string("<SerialNo>") + serial + "</SerialNo>\r\n";
        expected += "<PortNo>" + std::to_string(portNo) + "</PortNo>\r\n";
        expected += "<TestType>SHORT</TestType>\r\n<Reset>PASSED</Reset>\r\n<Parameter>PASSED</"
                    "Parameter>\r\n<Spectra>PASSED</Spectra>\r\n";
        expected += "</Entry>\r\n";
    }
    expected += "</TestResults>\r\n";
    EXPECT_EQ(readFile(path), expected);
    EXPECT_NE(port(1).SerialNumber, 0u);

    // A report that cannot be created is a failure.
    const std::string missing = base::programDir() + "no such folder";
    const char *m = missing.c_str();
    EXPECT_EQ(callFile(word(94, 11), paramFile, 0, 1, &m).cx, 5);
    drv::zemx::setBus(nullptr);
}

} // namespace
