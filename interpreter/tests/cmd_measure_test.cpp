// Measurement results, the nuclide table and GPS tracks as procedure lines,
// on the real core library and the nuclide store.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "base/datetime.h"
#include "base/paths.h"
#include "include/Qumaint32.h"
#include "interpreter/tests/kordelrun.h"
#include "nucdb/nuclidetable.h"
#include "platform/clock.h"

namespace {

using kordeltest::logEvents;

std::vector<std::string> fileLines(const std::string &path)
{
    std::vector<std::string> out;
    std::istringstream in(kordeltest::readFile(path));
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
    }
    return out;
}

// The directory of a spectrum's files.
std::string spectrumDir(int spec)
{
    char path[512] = {};
    GetSpectrumPath(spec, path);
    std::string d = base::toSlashes(path);
    if (!d.empty() && d.back() == '/')
        d.pop_back();
    return d;
}

class KordelMeasureCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(lines, {"L %s", "R %s", "G %s", "V %s"});
    }
    // Spectra 10..12: 16 channels, E = channel, MCS channel 0.
    static void tracks()
    {
        for (int s = 10; s <= 12; ++s) {
            SetSpectrumLength(-1, s, 16);
            ClearSpectrum(0, s);
            SetCalibPoints(s, 100, 1000, 0, 0, 100, 1000, 0, 0);
            MakeEnergyCalibration(s);
            SetMCSChannelNumber(s, 0);
        }
    }
};

TEST_F(KordelMeasureCommands, SippingProtocolLines)
{
    platform::ScopedFakeClock clock;
    clock->setNow(base::encodeDateTime(2026, 3, 5, 10, 20, 30, 0));
    ClearChronometer(0);
    const double shared[] = {1.4, 2.6, 3.6, 99.9};
    for (int i = 0; i < 4; ++i)
        SetDllFloat(i + 1, shared[i]);
    const std::string config = kordeltest::configDir();
    kordeltest::writeFile(config + "/SIPPING.TXT", "HEADER\r\nsecond line\r\n");
    std::filesystem::remove(spectrumDir(1) + "/PROT.TXT");
    run({"WriteSippingFile 1 PROT.TXT 7 10.4 20.6", "WriteSippingFile 1 PROT.TXT 8 0 0"});
    EXPECT_EQ(endError(), -1);
    const std::vector<std::string> want = {"HEADER", "00:00:00,10:20:30,7,1,3,4,10,21,100",
                                           "00:00:00,10:20:30,8,1,3,4,0,0,100"};
    EXPECT_EQ(fileLines(spectrumDir(1) + "/PROT.TXT"), want);
    run({"WriteSippingFile 1 ../PROT.TXT 7 1 2"});
    EXPECT_EQ(endError(), 31);
}

TEST_F(KordelMeasureCommands, NuclideTestFlags)
{
    std::filesystem::create_directories(nucdb::dataDir());
    std::filesystem::remove(nucdb::dataDir() + "Flags.db");
    {
        auto t = nucdb::NuclideTable::create("Flags", nucdb::dataDir());
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->insert({.peakEnergy = 661.657, .nuclideName = "CS137"}));
        ASSERT_TRUE(t->insert({.peakEnergy = 1173.228, .nuclideName = "CO60"}));
        ASSERT_TRUE(t->insert({.peakEnergy = 1332.492, .nuclideName = "CO60"}));
    }
    const auto selected = [] {
        std::string s;
        for (const auto &l : nucdb::NuclideTable::open("Flags", nucdb::dataDir())->allLines())
            s += l.test ? '1' : '0';
        return s;
    };
    struct Case {
        const char *line;
        int error;
        const char *selected;
    };
    const Case cases[] = {
        {.line = "DBSetNuclideTestFlag Flags ALL 1", .error = -1, .selected = "111"},
        {.line = "DBSetNuclideTestFlag Flags.db co60 0", .error = -1, .selected = "100"},
        {.line = "DBSetNuclideTestFlag Flags ALL 0", .error = -1, .selected = "000"},
        // Only the line of exactly that energy.
        {.line = "DBSetNuclideTestFlag Flags CO60 1 1332.492", .error = -1, .selected = "001"},
        {.line = "DBSetNuclideTestFlag Flags ALL 1 1173.228", .error = -1, .selected = "011"},
        {.line = "DBSetNuclideTestFlag Flags AM241 1", .error = 31, .selected = "011"},
        {.line = "DBSetNuclideTestFlag Flags ALL 1 abc", .error = 31, .selected = "011"},
        {.line = "DBSetNuclideTestFlag ../NUCDATA/Flags ALL 0", .error = 27, .selected = "011"},
        {.line = "DBSetNuclideTestFlag \"Flags';DROP\" ALL 0", .error = 27, .selected = "011"},
        {.line = "DBSetNuclideTestFlag Missing ALL 0", .error = 27, .selected = "011"},
        {.line = "DBSetNuclideTestFlag Flags ALL", .error = 21, .selected = "011"},
    };
    for (const auto &c : cases) {
        run({c.line});
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_EQ(selected(), c.selected) << c.line;
    }
}

TEST_F(KordelMeasureCommands, CursorRegionsAndGpsTracks)
{
    SetSpectrumLength(-1, 1, 2048);
    DeleteAllRois(1);
    DefineROI(1, 1, 600, 720, 255);
    run({"CheckCursorInROI 1 L R G 650", "Print $L $R $G", "CheckCursorInROI 1 L R G 900",
         "Print $L $R $G"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), (std::vector<std::string>{"\"600\" \"720\" \"1\"", "\"0\" \"0\" \"-1\""}));

    tracks();
    // Southern and western coordinates keep their sign, beyond 24 bits too.
    run({"SaveDERGAGPSInfo 10 -33.8688 11 -151.2093 12 2500.25 4.5",
         "SaveGPSSpectrum GPS.TXT 12 10 11"});
    EXPECT_EQ(endError(), -1);
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(GetChannel(0, 10, ch), -338688);
        EXPECT_EQ(GetChannel(0, 11, ch), -1512093);
        EXPECT_EQ(GetChannel(0, 12, ch), 250025);
    }
    EXPECT_EQ(GetChannel(0, 10, 4), 0);
    const std::vector<std::string> lines = fileLines(spectrumDir(12) + "/GPS.TXT");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("  250025  "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("GPS: "), std::string::npos) << lines[0];

    // The next MCS channel 5 and the position's channel 9 fill 5..8; from 12
    // only channel 8 is written.
    tracks();
    SetMCSChannelNumber(10, 5);
    run({"SaveDERGAGPSInfo 10 1 11 1 12 1 9.5"});
    EXPECT_EQ(GetChannel(0, 10, 4), 0);
    EXPECT_EQ(GetChannel(0, 10, 5), 10000);
    EXPECT_EQ(GetChannel(0, 10, 8), 10000);
    EXPECT_EQ(GetChannel(0, 10, 9), 0);
    tracks();
    SetMCSChannelNumber(10, 12);
    run({"SaveDERGAGPSInfo 10 1 11 1 12 1 9.5"});
    EXPECT_EQ(GetChannel(0, 10, 7), 0);
    EXPECT_EQ(GetChannel(0, 10, 8), 10000);
}

TEST_F(KordelMeasureCommands, FailuresRaiseTheirErrors)
{
    tracks();
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "SaveDERGAGPSInfo 10 abc 11 1 12 1 4", .error = 31, .text = "Illegal value: abc"},
        {.line = "SaveDERGAGPSInfo 10 1 11 1 12 1 x", .error = 31, .text = "Illegal value: x"},
        {.line = "SaveDERGAGPSInfo 10 1 11 1 12 1e300 4",
         .error = 31,
         .text = "Illegal value: 1e300"},
        {.line = "SaveDERGAGPSInfo 10 1 11 1 12 1", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "SaveDERGAGPSInfo 10 1 11 1 99 1 4", .error = 31, .text = "Illegal value: 99"},
        {.line = "SaveGPSSpectrum ../GPS.TXT 10 11 12",
         .error = 31,
         .text = "Illegal value: ../GPS.TXT"},
        {.line = "SaveGPSSpectrum GPS.TXT 10 11", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "CheckCursorInROI 1 L R G", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "CheckCursorInROI 1 L R NOPE 5", .error = 2, .text = "Keyword not found: $NOPE"},
        {.line = "ReceiveAndSplitVelkrinString 1 P", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "GetTrovenikCentroid V 1 0 662 7", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "GetSIGStatus 1 L R G", .error = 21, .text = "Wrong parameter(s): 1 L R G"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
    // Nothing waiting on the handheld's line: the command goes on. A drive
    // port that sent no status answers 1 (not valid) with zeros.
    run({"ReceiveAndSplitVelkrinString 1 P ;", "GetTrovenikCentroid V 1 0 662 7 3 3",
         "GetSIGStatus 7 L R G V", "Print $L $R $G $V"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), std::vector<std::string>{"\"0\" \"0\" \"0\" \"1\""});
}

} // namespace
