// Goto, Incpar, FloatingMeanValue, Wpbt, Rpbt, AddSecondsToDate and
// GetWeekNumber, run in procedures.
#include <gtest/gtest.h>

#include "base/datetime.h"
#include "interpreter/tests/kordelrun.h"
#include "platform/clock.h"

namespace {

using kordeltest::logEvents;

class KordelCounterCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(lines, {"N %d 5", "F %f 1.25", "S %s \"abc\"", "V %s \"\"", "M %f 0",
                                   "W %f " + std::string(100, '9')});
    }
    // The printed texts without the quotes of text values.
    std::vector<std::string> values()
    {
        std::vector<std::string> out;
        for (std::string v : printed()) {
            if (v.size() >= 2 && v.front() == '"')
                v = v.substr(1, v.size() - 2);
            out.push_back(v);
        }
        return out;
    }
};

struct Failure {
    std::vector<std::string> lines;
    int error;
    const char *text;
};

TEST_F(KordelCounterCommands, GotoContinuesAfterTheWholeLabelWord)
{
    run({"Goto Start", "Print skipped", ":Started", "Print wrong", ":start here", "Print ok"});
    EXPECT_EQ(values(), std::vector<std::string>({"ok"}));
    EXPECT_EQ(endError(), -1);
}

TEST_F(KordelCounterCommands, IncparAddsAndWritesTheGeneralForm)
{
    struct Case {
        const char *line;
        const char *value;
    };
    const Case cases[] = {
        {.line = "Incpar N 0.5", .value = "5.5"},
        {.line = "Incpar N 1", .value = "6"},
        {.line = "Incpar N -7", .value = "-2"},
        {.line = "Incpar F 0.25", .value = "1.5"},
    };
    for (const auto &c : cases) {
        const std::string var = std::string(c.line).substr(7, 1);
        run({c.line, "Print $" + var});
        EXPECT_EQ(values(), std::vector<std::string>({c.value})) << c.line;
        EXPECT_EQ(endError(), -1) << c.line;
    }
}

TEST_F(KordelCounterCommands, FloatingMeanValueOverItsLastValues)
{
    run({"FloatingMeanValue M 1 10 3", "Print $M", "FloatingMeanValue M 1 13", "Print $M",
         "FloatingMeanValue M 1 16", "Print $M", "FloatingMeanValue M 1 19", "Print $M"});
    EXPECT_EQ(values(), std::vector<std::string>({"10", "11", "13", "16"}));
    EXPECT_EQ(endError(), -1);
}

TEST_F(KordelCounterCommands, GetWeekNumberIsTheIsoWeekAtAnyTimeOfDay)
{
    platform::ScopedFakeClock clock;
    struct Case {
        int y, m, d, hour;
        const char *week;
    };
    const Case cases[] = {
        {2015, 1, 1, 0, "1"},   {2015, 1, 4, 23, "1"},   {2016, 1, 1, 12, "53"},
        {2016, 1, 10, 23, "1"}, {2020, 12, 31, 6, "53"}, {2019, 12, 30, 1, "1"},
    };
    for (const auto &c : cases) {
        clock->setNow(base::encodeDateTime(c.y, c.m, c.d, c.hour, 59, 59));
        run({"GetWeekNumber N", "Print $N"});
        EXPECT_EQ(values(), std::vector<std::string>({c.week})) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST_F(KordelCounterCommands, AddSecondsToDateCrossesTheYear)
{
    run({"AddSecondsToDate V \"31.12.2015 23:59:30\" 45", "Print $V",
         "AddSecondsToDate V \"01.03.2016 00:00:00\" -1", "Print $V"});
    EXPECT_EQ(values(), std::vector<std::string>({"01.01.2016 00:00:15", "29.02.2016 23:59:59"}));
    EXPECT_EQ(endError(), -1);
}

TEST_F(KordelCounterCommands, WpbtWritesOnlyVariableRecordsAndRpbtReadsThem)
{
    kordeltest::procedure("OTHER",
                          {"Limit = 1", "Print Limit", "VARIABLES", "Limit %d 3", "Name %s \"a\""});
    run({"Wpbt OTHER Limit 7", "Wpbt other.kdb Name \"b c\"", "Rpbt OTHER Limit N", "Print $N",
         "Rpbt OTHER Name V", "Print $V",
         // the running procedure's own file, named with its extension
         "Wpbt X.KDB F 2.5", "Rpbt X.KDB F N", "Print $N"});
    EXPECT_EQ(values(), std::vector<std::string>({"7", "b c", "2.5"}));
    EXPECT_EQ(endError(), -1);
    const std::string other = kordeltest::readFile(kordeltest::configDir() + "/OTHER.KDB");
    EXPECT_EQ(other, kordeltest::records({"Limit = 1", "Print Limit", "VARIABLES", "Limit %d 7",
                                          "Name %s \"b c\""}));
}

TEST_F(KordelCounterCommands, Failures)
{
    kordeltest::procedure("OTHER", {"Print Limit", "VARIABLES", "Limit %d 3"});
    const Failure cases[] = {
        {.lines = {"Goto Nowhere"}, .error = 30, .text = "Label not found: :Nowhere"},
        {.lines = {"Incpar S 1"}, .error = 23, .text = "$S"},
        {.lines = {"Incpar Count 1"}, .error = 2, .text = "Keyword not found: $Count"},
        {.lines = {"Incpar N"}, .error = 21, .text = "Wrong parameter(s):"},
        {.lines = {"FloatingMeanValue M 2 10"},
         .error = 31,
         .text = "FloatingMeanValue: Buffer=0!"},
        {.lines = {"FloatingMeanValue M 11 10 3"}, .error = 31, .text = "ArrayNumber: 11"},
        {.lines = {"FloatingMeanValue M 3 10 2"}, .error = 31, .text = "Init: 2"},
        {.lines = {"FloatingMeanValue M 3 10 21"}, .error = 31, .text = "Init: 21"},
        {.lines = {"FloatingMeanValue M 3"}, .error = 21, .text = "Wrong parameter(s):"},
        // a code line that begins with the key is no variable
        {.lines = {"Wpbt OTHER Print 1"}, .error = 2, .text = "Keyword not found: Print"},
        {.lines = {"Rpbt OTHER Print N"}, .error = 2, .text = "Keyword not found: Print"},
        {.lines = {"Rpbt NOPE Limit N"}, .error = 27, .text = "NOPE.KDB"},
        {.lines = {"Rpbt ../.. Limit N"},
         .error = 27,
         .text = "Error file access: ../.. leads out of its folder"},
        {.lines = {"Wpbt OTHER Limit $W-$W"},
         .error = 31,
         .text = "Illegal value: Limit: value longer than a record"},
        {.lines = {"Rpbt OTHER Limit Missing"}, .error = 2, .text = "$Missing"},
        {.lines = {"Wpbt OTHER Limit"}, .error = 21, .text = "Wrong parameter(s):"},
        {.lines = {"AddSecondsToDate V \"01.01.2016 00:00:00\""},
         .error = 21,
         .text = "Wrong parameter(s):"},
        {.lines = {"GetWeekNumber"}, .error = 21, .text = "Wrong parameter(s):"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines = c.lines;
        lines.push_back("Print never");
        run(lines);
        EXPECT_TRUE(printed().empty()) << c.lines[0];
        EXPECT_EQ(endError(), c.error) << c.lines[0];
        EXPECT_FALSE(logEvents(c.text).empty()) << c.lines[0];
    }
    EXPECT_EQ(kordeltest::readFile(kordeltest::configDir() + "/OTHER.KDB"),
              kordeltest::records({"Print Limit", "VARIABLES", "Limit %d 3"}));
}

} // namespace
