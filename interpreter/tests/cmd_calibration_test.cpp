// The calibration, ROI and channel commands as procedure lines, on the spectra
// of the real core library.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "base/numtext.h"
#include "include/Qumaint32.h"
#include "interpreter/tests/kordelrun.h"

namespace {

using kordeltest::logEvents;

class KordelCalibrationCommands : public kordeltest::KordelRunTest {
protected:
    void SetUp() override
    {
        KordelRunTest::SetUp();
        SetSpectrumLength(-1, 1, 2048);
        ASSERT_EQ(GetSpectrumLength(0, 1), 2048);
        // E = channel, from two points.
        SetCalibPoints(1, 100, 1000, 0, 0, 100, 1000, 0, 0);
        ASSERT_EQ(MakeEnergyCalibration(1), MakeEnergyCalibration(1));
        for (int r = 1; r < 10; ++r)
            DefineROI(1, r, 0, 0, 0);
    }
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(lines, {"L %s", "R %s", "C %s", "D %s", "K %s", "A %s", "B %s", "E %s",
                                   "F %s", "G %s", "H %s", "I %s"});
    }
};

TEST_F(KordelCalibrationCommands, ResultsReachTheirVariables)
{
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        // One NaI peak width to each side of 662 keV.
        {.lines = {"MkNaiRoi 1 662 0 L R C", "Print $L $R $C"},
         .printed = {"\"604\" \"720\" \"662\""}},
        {.lines = {"DefineEnergyROI 1 500 600 L R C", "Print $L $R $C"},
         .printed = {"\"500\" \"600\" \"500\""}},
        {.lines = {"MkNaiRoi 1 662 0", "GetROIInfo D 1 1 L R C K", "Print $D $L $R $C $K"},
         .printed = {"\"1\" \"604\" \"720\" \"255\" \"0\""}},
        {.lines = {"GetROIInfo D 1 5 L R C", "Print $D $L $R"}, .printed = {"\"0\" \"0\" \"0\""}},
        // A peak check with a status name writes the status and goes on.
        {.lines = {"CHKPeak 1 C D 600 700 K", "Print $K"}, .printed = {"\"1\""}},
        {.lines = {"WriteMCSChannel 1 7 3", "WriteMCSChannel 1 7 0 M", "WriteMCSToEnergy 1 7 20"},
         .printed = {}},
        {.lines = {"EnergyCalibration 1 100 149 1000 1499",
                   "GetEnergyCalibration 1 A B C D E F G H", "Print $A $B $C $D $E $F"},
         // The core keeps its points in its own order.
         .printed = {"\"1000\" \"1499.000\" \"100\" \"149.000\" \"0\" \"0.000\""}},
    };
    for (const auto &c : cases) {
        run(c.lines);
        if (c.printed.empty()) {
            EXPECT_EQ(endError(), -1) << c.lines.front();
            continue;
        }
        EXPECT_EQ(printed(), c.printed) << c.lines.front();
        EXPECT_EQ(endError(), -1) << c.lines.front();
    }
}

TEST_F(KordelCalibrationCommands, FailuresRaiseTheirErrors)
{
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "MkNaiRoi 1 662", .error = 21, .text = "Wrong parameter(s): 1 662"},
        {.line = "MkNaiRoi 2 662 0", .error = 35, .text = "No energy calibration"},
        {.line = "MkNaiRoi 65 662 0", .error = 31, .text = "Illegal value: 65"},
        {.line = "MkNaiRoi 0 662 0", .error = 31, .text = "Illegal value: 0"},
        {.line = "MkNaiRoi 1 662 0 NOPE R C", .error = 2, .text = "Keyword not found: $NOPE"},
        {.line = "GetChannel K 1", .error = 21, .text = "Wrong parameter(s): K 1"},
        {.line = "GetChannel K 1 -1", .error = 31, .text = "Illegal value: -1"},
        {.line = "GetChannel K 99 5", .error = 31, .text = "Illegal value: 99"},
        {.line = "GetEnergyCalibration 1 A B C D E F G",
         .error = 21,
         .text = "Wrong parameter(s):"},
        {.line = "GetROIInfo D 1 1 L R", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "ClearSubSpectrum 1", .error = 21, .text = "Wrong parameter(s): 1"},
        {.line = "SetPZAuto 99 0 1", .error = 31, .text = "Illegal value: 99"},
        {.line = "CHKPeak 1 C D 600", .error = 21, .text = "Wrong parameter(s): 1 C D 600"},
        // Spectrum 1 is not in stabilisation mode: status 1 without a status name.
        {.line = "CHKPeak 1 C D 600 700", .error = 41, .text = "Not in STABIL mode"},
        {.line = "WriteMCSChannel 1", .error = 21, .text = "Wrong parameter(s): 1"},
        {.line = "WriteMCSToEnergy 1 7", .error = 21, .text = "Wrong parameter(s): 1 7"},
        {.line = "WriteMCSChannel 1 7 1e12", .error = 31, .text = "Illegal value: 1 7 1e12"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
}

// A Gaussian line at channel 662 (sigma 10, 10000 counts in all) on a flat
// background of 5 counts per channel.
void writePeak(int spec)
{
    std::vector<double> v(2048, 5.0);
    for (int i = 0; i < 2048; ++i)
        v[i] += std::round(10000.0 / (10.0 * std::sqrt(2 * M_PI)) *
                           std::exp(-0.5 * std::pow((i - 662) / 10.0, 2)));
    CopyArrayToSpectrum(spec, v.data(), 2047);
}

TEST_F(KordelCalibrationCommands, IntegrateFitsTheLineAndWritesItsValues)
{
    SetSpectrumLength(-1, 2, 2048);
    writePeak(1);
    writePeak(2);
    DeleteAllRois(1);
    DefineROI(1, 1, 600, 720, 255);
    struct Case {
        std::vector<std::string> lines;
        double centroid, fwhm, net;
    };
    // FWHM of sigma 10: 23.55 channels (keV on E = channel); net near 10000.
    // The fit takes a channel's content at its middle (662.5).
    const Case cases[] = {
        // Inside the ROI: its bounds are the region.
        {.lines = {"Integrate 1 A B C D E 650"}, .centroid = 662.5, .fwhm = 23.55, .net = 10000},
        {.lines = {"Integrate 1 A B C D E 610 715"},
         .centroid = 662.5,
         .fwhm = 23.55,
         .net = 10000},
        // Spectrum 2 has no calibration: the positions are channels, rounded.
        {.lines = {"Integrate 2 A B C D E 610.4 714.6"},
         .centroid = 662.5,
         .fwhm = 23.55,
         .net = 10000},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines = c.lines;
        lines.push_back("Print $A $B $C $D $E");
        run(lines);
        ASSERT_EQ(endError(), -1) << c.lines.front();
        ASSERT_EQ(printed().size(), 1u);
        std::vector<double> v;
        std::string rest = printed()[0];
        for (size_t q = rest.find('"'); q != std::string::npos;
             q = rest.find('"', rest.find('"', q + 1) + 1))
            v.push_back(base::cStrtod(rest.c_str() + q + 1, nullptr));
        ASSERT_EQ(v.size(), 5u) << printed()[0];
        EXPECT_NEAR(v[0], c.centroid, 0.2) << printed()[0];
        EXPECT_NEAR(v[1], c.fwhm, 1.0) << printed()[0];
        EXPECT_NEAR(v[2], c.net, 300) << printed()[0];
        EXPECT_NEAR(v[4], v[3] - v[2], 0.02) << printed()[0]; // background = gross - net
        EXPECT_GT(v[4], 0) << printed()[0];
    }
}

// A procedure that integrates energies beyond its spectrum, once the
// spectrum was made shorter than they reach, finds nothing there: not the
// line that an earlier run integrated in the same spectrum window.
TEST_F(KordelCalibrationCommands, AnIntegrationBeyondAShortenedSpectrumFindsNothingOfTheLastOne)
{
    writePeak(1);
    run({"Integrate 1 A B C D E 610 715", "Print $C"});
    ASSERT_EQ(endError(), -1);
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_NE(printed()[0], "\"0.00\"") << "the line's net area";
    SetSpectrumLength(-1, 1, 512);
    ASSERT_EQ(GetSpectrumLength(0, 1), 512);
    run({"Integrate 1 A B C D E 1550 1760", "Print $A $B $C $D $E"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(),
              std::vector<std::string>{"\"0.00\" \"0.00\" \"0.00\" \"0.00\" \"0.00\""});
}

TEST_F(KordelCalibrationCommands, RoiColourAndIntegrationFailures)
{
    struct Case {
        const char *line;
        int error;      // -1: none
        int32_t colour; // of ROI 1 afterwards
    };
    const Case cases[] = {
        {.line = "SetROIColor 1 662 Blue", .error = -1, .colour = 0xFF0000},
        {.line = "SetROIColor 1 700 0X00FF00", .error = -1, .colour = 0x00FF00},
        {.line = "SetROIColor 1 662 Pink", .error = 31, .colour = 255},
        {.line = "SetROIColor 1 900 Red", .error = 32, .colour = 255},
        {.line = "SetROIColor 1 662", .error = 21, .colour = 255},
        {.line = "Integrate 1 A B C D E 900", .error = 32, .colour = 255},
        {.line = "Integrate 1 A B C D", .error = 21, .colour = 255},
        {.line = "Integrate 70 A B C D E 1 2", .error = 31, .colour = 255},
        {.line = "Integrate 1 A B C D NOPE 610 700", .error = 2, .colour = 255},
    };
    for (const auto &c : cases) {
        DeleteAllRois(1);
        DefineROI(1, 1, 600, 720, 255);
        run({c.line});
        EXPECT_EQ(endError(), c.error) << c.line;
        int32_t l = 0, r = 0, colour = 0;
        GetRoiInfo(1, 1, &l, &r, &colour);
        EXPECT_EQ(colour, c.colour) << c.line;
        EXPECT_EQ(l, 600) << c.line;
        EXPECT_EQ(r, 720) << c.line;
    }
}

TEST_F(KordelCalibrationCommands, NoFreeRoiIsAnErrorNotAWriteToRoiMinusOne)
{
    int made = 0;
    for (int r = 1; r < 200 && GetFreeROI(1) > 0; ++r, ++made)
        DefineROI(1, GetFreeROI(1), r, r + 1, 255);
    ASSERT_EQ(GetFreeROI(1), -1);
    run({"MkNaiRoi 1 662 0", "Print never"});
    EXPECT_EQ(endError(), 32);
    EXPECT_TRUE(printed().empty());
}

} // namespace
