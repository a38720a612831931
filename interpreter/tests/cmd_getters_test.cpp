// The value getters and the handheld clock setters as procedure lines, on the
// real core library.
#include <filesystem>

#include <gtest/gtest.h>

#include "include/Qumaint32.h"
#include "interpreter/tests/kordelrun.h"

namespace {

using kordeltest::logEvents;

class KordelGetterCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines) { KordelRunTest::run(lines, {"V %s", "W %s"}); }
};

TEST_F(KordelGetterCommands, ValuesInTheirFormats)
{
    // A spectrum of its own, so that no other test sees its times.
    SetSpectrumLength(-1, 43, 1024);
    SetRealTime(0, 43, 12.5);
    SetLiveTime(0, 43, 10.25);
    SetDeadTime(0, 43, 2.25);
    SetSpectrumName(43, "SAMPLE");
    SetCursorPosition(43, 511.7);
    struct Case {
        const char *line;
        const char *value;
    };
    const Case cases[] = {
        {.line = "GetRealtime V 43", .value = "12.500"},
        {.line = "GetLivetime V 43", .value = "10.250"},
        {.line = "GetLifetime V 43", .value = "10.250"},
        {.line = "GetDeadTime V 43", .value = "2.250"},
        {.line = "GetSpectrumName V 43", .value = "SAMPLE"},
        {.line = "GetSpectrumLength V 43 ignored words", .value = "1024"},
        {.line = "GetCursorPosition V 43", .value = "511"},
        // Port 1 runs this procedure.
        {.line = "CheckBatchActive V 1", .value = "1"},
        {.line = "CheckBatchActive V 98", .value = "0"},
        {.line = "GetDeviceType V 60", .value = " "},
    };
    for (const auto &c : cases) {
        run({c.line, "Print $V"});
        EXPECT_EQ(endError(), -1) << c.line;
        ASSERT_EQ(printed().size(), 1u) << c.line;
        EXPECT_EQ(printed()[0], std::string("\"") + c.value + "\"") << c.line;
    }
}

TEST_F(KordelGetterCommands, FailuresRaiseTheirErrors)
{
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "GetFineGain V", .error = 21, .text = "Wrong parameter(s): V"},
        {.line = "GetFineGain NOPE 3", .error = 2, .text = "Keyword not found: $NOPE"},
        {.line = "CheckBatchActive V 99", .error = 31, .text = "Illegal value: 99"},
        {.line = "CheckBatchActive V -1", .error = 31, .text = "Illegal value: -1"},
        {.line = "GetRealtime V 65", .error = 31, .text = "Illegal value: 65"},
        {.line = "GetSpectrumName V 0", .error = 31, .text = "Illegal value: 0"},
        {.line = "GetHV V 70", .error = 31, .text = "Illegal value: 70"},
        {.line = "GetActualWindow", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "GetCOMError V", .error = 21, .text = "Wrong parameter(s): V"},
        {.line = "SetVelkrinSystemTime 2 1.3.2026 12:00:00",
         .error = 21,
         .text = "Wrong parameter(s): 1.3.2026"},
        {.line = "SetVelkrinSystemTime 2 01.03.2026 12:00",
         .error = 21,
         .text = "Wrong parameter(s): 12:00"},
        {.line = "SetVelkrinSystemTime 2 aa.bb.cccc 12:00:00",
         .error = 21,
         .text = "Wrong parameter(s):"},
        {.line = "SetVelkrinMeasurementStart 2 00.00.0000 00:00:00",
         .error = 21,
         .text = "Wrong parameter(s):"},
        {.line = "SetVelkrinDailyMeasurementStart 2 01.03.2026",
         .error = 21,
         .text = "Wrong parameter(s):"},
        {.line = "Remove ../outside.txt", .error = 31, .text = "Illegal value: ../outside.txt"},
        {.line = "Remove C:\\outside.txt", .error = 31, .text = "Illegal value: C:\\outside.txt"},
        {.line = "GetSerialNumber V 99", .error = 31, .text = "Illegal value: 99"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
}

TEST_F(KordelGetterCommands, RemoveDeletesOnlyInItsFolderAndClockSettersGoOn)
{
    const std::string config = kordeltest::configDir();
    kordeltest::writeFile(config + "/report.txt", "x");
    const std::string outside = std::filesystem::path(config).parent_path().string() + "/keep.txt";
    kordeltest::writeFile(outside, "x");
    run({"Remove report.txt", "Remove missing.txt", "SetVelkrinSystemTime 2 01.03.2026 12:00:00",
         "SetStopBatch STOPPER", "ShowDebugMessage hello", "GetWorkingDirectory V", "Print $V"});
    EXPECT_EQ(endError(), -1);
    EXPECT_FALSE(kordeltest::exists(config + "/report.txt"));
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_EQ(printed()[0], "\"" + config + "\"");
    run({"Remove ../keep.txt"});
    EXPECT_EQ(endError(), 31);
    EXPECT_TRUE(kordeltest::exists(outside));
}

} // namespace
