// The fit and calibration commands as procedure lines, on the real core library.
#include <gtest/gtest.h>

#include "include/Qumaint32.h"
#include "interpreter/tests/kordelrun.h"

namespace {

using kordeltest::logEvents;

class KordelFitCommands : public kordeltest::KordelRunTest {
protected:
    void SetUp() override
    {
        KordelRunTest::SetUp();
        SetSpectrumLength(-1, 1, 2048);
        for (int r = 1; r < 10; ++r)
            DefineROI(1, r, 0, 0, 0);
    }
    void run(const std::vector<std::string> &lines, std::vector<std::string> points)
    {
        for (const char *v : {"OK %s \"old\"", "C0 %s \"old\"", "C1 %s \"old\"", "C2 %s \"old\"",
                              "A %s", "B %s", "C %s", "D %s"})
            points.push_back(v);
        KordelRunTest::run(lines, points);
    }
};

TEST_F(KordelFitCommands, FitPolynomialWritesEveryCoefficient)
{
    run({"FitPolynomial OK 1 X Y DY C", "Print $OK $C0 $C1 $C2"},
        {"X1 %f 1", "X2 %f 2", "X3 %f 3", "Y1 %f 3", "Y2 %f 5", "Y3 %f 7"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(),
              std::vector<std::string>{"\"1\" \"1.0000000E+000\" \"2.0000000E+000\" \"old\""});

    // A fit that comes out 0 writes 0 over the old values and reports Ok 0.
    run({"FitPolynomial OK 1 X Y DY C", "Print $OK $C0 $C1"},
        {"X1 %f 1", "X2 %f 2", "X3 %f 3", "Y1 %f 0", "Y2 %f 0", "Y3 %f 0"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), std::vector<std::string>{"\"0\" \"0.0000000E+000\" \"0.0000000E+000\""});
}

TEST_F(KordelFitCommands, CalibrationFromPointLists)
{
    // Two points and degree 3: a straight line, the higher terms 0.
    run({"SetEnergyCalibrationEx OK 1 3 CH EN", "GetEnergyCalibrationCoefficients 1 A B C D",
         "Print $OK $A $B", "ChannelToEnergy C 1 500", "EnergyToChannel D 1 1000", "Print $C $D"},
        {"CH1 %f 100", "CH2 %f 1000", "EN1 %f 200", "EN2 %f 2000"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), (std::vector<std::string>{"\"1\" \"0.00000E+000\" \"0.00000E+000\"",
                                                   "\"1000.00\" \"500\""}));
    double a = 0, b = 0, c = 0, d = 0;
    GetEnergyCalibration(1, &a, &b, &c, &d);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_NEAR(c, 2.0, 1e-9);
    EXPECT_NEAR(d, 0.0, 1e-6);
}

TEST_F(KordelFitCommands, FailuresRaiseTheirErrors)
{
    struct Case {
        const char *line;
        std::vector<std::string> points;
        int error;
        const char *text;
    };
    const std::vector<std::string> three = {"X1 %f 1", "X2 %f 2", "X3 %f 3",
                                            "Y1 %f 3", "Y2 %f 5", "Y3 %f 7"};
    const Case cases[] = {
        {.line = "FitPolynomial OK 1 X Y DY C",
         .points = {"X1 %s \"\""},
         .error = 2,
         .text = "Keyword not found: X"},
        {.line = "FitPolynomial OK 1 X Y DY C",
         .points = {"X1 %f 1", "X2 %f 2", "Y1 %f 1"},
         .error = 21,
         .text = "Wrong parameter(s): Y2"},
        {.line = "FitPolynomial OK 1 X Y DY C",
         .points = {"X1 %f 1", "X2 %s \"a\"", "Y1 %f 1", "Y2 %f 2"},
         .error = 21,
         .text = "Wrong parameter(s): X2 Y2"},
        {.line = "FitPolynomial OK 3 X Y DY C",
         .points = three,
         .error = 21,
         .text = "Wrong parameter(s): OK 3"},
        {.line = "FitPolynomial OK -1 X Y DY C",
         .points = three,
         .error = 21,
         .text = "Wrong parameter(s): OK -1"},
        {.line = "FitPolynomial OK 1 X Y",
         .points = three,
         .error = 21,
         .text = "Wrong parameter(s): OK 1 X Y"},
        {.line = "FitPolynomial OK 1 X Y DY Q",
         .points = three,
         .error = 2,
         .text = "Keyword not found: $Q0"},
        {.line = "SetEnergyCalibrationEx OK 1 4 X Y",
         .points = three,
         .error = 21,
         .text = "Wrong parameter(s):"},
        {.line = "WriteZEMXParameter 1 5 100 AB",
         .points = {},
         .error = 21,
         .text = "Wrong parameter(s): AB"},
        {.line = "WriteZEMXParameter 70 5 100 A",
         .points = {},
         .error = 31,
         .text = "Illegal value: 70"},
        {.line = "GetNetLiveCps A 1 16 32", .points = {}, .error = 31, .text = "Illegal value: 16"},
        {.line = "GetNetLiveCps A 1 0X10 x", .points = {}, .error = 31, .text = "Illegal value: x"},
        {.line = "EnableHVShutdown 1", .points = {}, .error = 21, .text = "Wrong parameter(s): 1"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"}, c.points);
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
}

TEST_F(KordelFitCommands, MoreThanFiftyPointsAreRefused)
{
    std::vector<std::string> points;
    for (int k = 1; k <= 51; ++k) {
        points.push_back("X" + std::to_string(k) + " %f " + std::to_string(k));
        points.push_back("Y" + std::to_string(k) + " %f " + std::to_string(2 * k));
    }
    run({"FitPolynomial OK 1 X Y DY C", "Print never"}, points);
    EXPECT_EQ(endError(), 21);
    EXPECT_FALSE(logEvents("Wrong parameter(s): X51").empty());
}

} // namespace
