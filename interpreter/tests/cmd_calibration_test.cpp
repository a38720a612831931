// The calibration, ROI and channel commands as procedure lines, on the spectra
// of the real core library.
#include <gtest/gtest.h>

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
        KordelRunTest::run(lines, {"L %s", "R %s", "C %s", "D %s", "K %s", "A %s", "B %s", "E %s", "F %s",
                                   "G %s", "H %s", "I %s"});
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
        {.lines = {"MkNaiRoi 1 662 0 L R C", "Print $L $R $C"}, .printed = {"\"604\" \"720\" \"662\""}},
        {.lines = {"DefineEnergyROI 1 500 600 L R C", "Print $L $R $C"}, .printed = {"\"500\" \"600\" \"500\""}},
        {.lines = {"MkNaiRoi 1 662 0", "GetROIInfo D 1 1 L R C K", "Print $D $L $R $C $K"},
         .printed = {"\"1\" \"604\" \"720\" \"255\" \"0\""}},
        {.lines = {"GetROIInfo D 1 5 L R C", "Print $D $L $R"}, .printed = {"\"0\" \"0\" \"0\""}},
        // A peak check with a status name writes the status and goes on.
        {.lines = {"CHKPeak 1 C D 600 700 K", "Print $K"}, .printed = {"\"1\""}},
        {.lines = {"WriteMCSChannel 1 7 3", "WriteMCSChannel 1 7 0 M", "WriteMCSToEnergy 1 7 20"}, .printed = {}},
        {.lines = {"EnergyCalibration 1 100 149 1000 1499", "GetEnergyCalibration 1 A B C D E F G H",
                   "Print $A $B $C $D $E $F"},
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
        {.line = "GetEnergyCalibration 1 A B C D E F G", .error = 21, .text = "Wrong parameter(s):"},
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
