// The acquisition, window and task control commands as procedure lines, on
// the real core library, with a recording main window on the message bus.
#include <cstring>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/datetime.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "interpreter/tests/kordelrun.h"
#include "platform/bus.h"

namespace {

using kordeltest::logEvents;

class KordelControlCommands : public kordeltest::KordelRunTest {
protected:
    void SetUp() override
    {
        KordelRunTest::SetUp();
        // Spectra of their own, so that no other test sees their times.
        for (int s = 1; s <= 8; ++s)
            SetSpectrumLength(-1, s, 16);
        for (int s = 41; s <= 45; ++s)
            SetSpectrumLength(-1, s, 16);
    }
    void run(const std::vector<std::string> &lines) { KordelRunTest::run(lines, {"V %s"}); }

    static void fill(int spec, double value, double real, double live)
    {
        std::vector<double> v(16, value);
        CopyArrayToSpectrum(spec, v.data(), 15);
        SetRealTime(0, spec, real);
        SetLiveTime(0, spec, live);
    }
    static double channel(int spec, int ch)
    {
        return static_cast<uint32_t>(GetChannel(0, spec, ch));
    }
};

TEST_F(KordelControlCommands, NumberListsAndTheCompletionCallback)
{
    for (int s = 3; s <= 6; ++s)
        fill(s, 7, 0, 0);
    run({"ClearSpectrum 3 4 x 5"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(channel(3, 0) + channel(4, 1) + channel(5, 2), 0);
    EXPECT_EQ(channel(6, 0), 7);

    // The core notes the start time of a spectrum that has no real time yet.
    const auto startYear = [](int spec) {
        uint16_t d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0;
        GetStartDateTime(spec, &d, &mo, &y, &h, &mi, &s);
        return y;
    };
    for (int s = 3; s <= 6; ++s) {
        SetRealTime(0, s, 0);
        SpecifyStartDateTime(s, base::encodeDateTime(1990, 1, 1, 0, 0, 0));
    }
    run({"StartAcquisition 3 4 x 5", "StopAcquisition 3 4 x 5"});
    EXPECT_EQ(endError(), -1);
    for (int s = 3; s <= 5; ++s)
        EXPECT_GT(startYear(s), 2000) << s;
    EXPECT_EQ(startYear(6), 1990);

    SetProgramName(3, "");
    SetService(3, 5, 0);
    run({"StartAcquisition 3 &"});
    char name[256] = {};
    GetProgramName(3, name);
    EXPECT_STREQ(name, "KORDEL @ -p=1");
    EXPECT_EQ(GetService(3, 5), 1);
    ASSERT_NE(kordel::innermostTask(1), nullptr);
    EXPECT_TRUE(kordel::innermostTask(1)->test(kordel::FlagS)); // suspended after the line
    StartStopAcquisition(3, 0, 0);
}

TEST_F(KordelControlCommands, MergedSpectra)
{
    fill(41, 10, 100, 80);
    fill(42, 5, 100, 90);
    fill(43, 1, 100, 70);
    fill(45, 0, 0, 0);
    run({"MergeSpectra 45 41 42"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(channel(45, 7), 15);
    EXPECT_EQ(channel(45, 15), 15); // the last channel is merged too
    EXPECT_DOUBLE_EQ(GetRealTime(0, 45), 100);
    EXPECT_DOUBLE_EQ(GetLiveTime(0, 45), 85);
    EXPECT_DOUBLE_EQ(GetDeadTime(0, 45), 15);
    // The times are those of the sources merged, whatever their number.
    run({"MergeSpectra 45 41 42 43"});
    EXPECT_EQ(channel(45, 7), 16);
    EXPECT_DOUBLE_EQ(GetRealTime(0, 45), 100);
    EXPECT_DOUBLE_EQ(GetLiveTime(0, 45), 80);
    run({"MergeSpectra 45"});
    EXPECT_EQ(channel(45, 7), 16);
}

TEST_F(KordelControlCommands, HostMessagesReachTheMainWindow)
{
    std::vector<std::tuple<uint32_t, int64_t, int64_t>> got;
    platform::Bus &bus = platform::bus();
    const platform::TargetId main =
        bus.registerTarget("TQUMAWin", "winQUMA32", [&](const platform::Message &m) {
            got.emplace_back(m.msg, m.wParam, m.lParam);
            return int64_t{0};
        });
    ASSERT_NE(main, 0);
    run({"ShowUserDialog", "CloseWinQUMA", "EnableSpectrumSelection", "DisableSpectrumSelection",
         "SetScreenState 2", "EnableScrollbar -1", "DisableScrollbar 3", "MinimizeSpecTextWindow 4",
         "MaximizeSpecTextWIndow 5", "SetXLabelChannel 6", "SetXLabelEnergy 7", "AutoScale 8"});
    bus.unregisterTarget(main);
    EXPECT_EQ(endError(), -1);
    const std::vector<std::tuple<uint32_t, int64_t, int64_t>> want = {
        {0xF022, 0, 0}, {0xF024, 0, 0},  {0xF025, 1, 0}, {0xF025, 0, 0},
        {0xF006, 2, 0}, {0xF003, -1, 0}, {0xF004, 3, 0}, {0xF002, 4, 0},
        {0xF001, 5, 0}, {0xF026, 6, 0},  {0xF027, 7, 0}, {0xF009, 8, 0},
    };
    EXPECT_EQ(got, want);
    // Without a main window the line goes on.
    run({"AutoScale 1", "Print done"});
    EXPECT_EQ(printed(), std::vector<std::string>{"done"});
}

TEST_F(KordelControlCommands, CancelRequestsFitSwitchesAndNuclideTable)
{
    // Waiting tasks on ports 5 and 7; port 1 asks them to end.
    const auto cancel = [](const std::string &line) {
        kordel::resetForTests();
        kordeltest::procedure("Y", {"Wait 100", "VARIABLES"});
        kordeltest::procedure("X", {line, "Wait 100", "VARIABLES"});
        kordel::appendCommandLine("Y -p=5");
        kordel::appendCommandLine("Y -p=7");
        for (int i = 0; i < 5; ++i)
            kordel::schedulerTick();
        EXPECT_NE(kordel::innermostTask(5), nullptr);
        kordel::appendCommandLine("X -p=1");
        for (int i = 0; i < 10; ++i)
            kordel::schedulerTick();
    };
    cancel("SetKordelCancelRequest 5");
    EXPECT_EQ(kordel::innermostTask(5), nullptr);
    EXPECT_NE(kordel::innermostTask(7), nullptr);
    cancel("SetKordelCancelRequest -1");
    EXPECT_EQ(kordel::innermostTask(5), nullptr);
    EXPECT_EQ(kordel::innermostTask(7), nullptr);
    EXPECT_NE(kordel::innermostTask(1), nullptr); // the caller's own port

    run({"EnablePearsonFit 1", "EnableGaussFit 0"});
    EXPECT_TRUE(CheckPearsonFitFlag());
    run({"EnableGaussFit 1"});
    EXPECT_TRUE(CheckGaussFitFlag());
    EXPECT_FALSE(CheckPearsonFitFlag());

    run({"SetNuclideDatabaseName \"Common lines\""});
    char name[256] = {};
    GetNuclideDatabaseName(name);
    EXPECT_STREQ(name, "Common lines");
}

TEST_F(KordelControlCommands, FailuresRaiseTheirErrors)
{
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "StartAcquisition x", .error = 21, .text = "Wrong parameter(s): x"},
        {.line = "SetPulser 2", .error = 21, .text = "Wrong parameter(s): 2"},
        {.line = "EnableAutoTransfer 2", .error = 21, .text = "Wrong parameter(s): 2"},
        {.line = "ConnectMCSAuxSpectrum 2", .error = 21, .text = "Wrong parameter(s): 2"},
        {.line = "LinearizeSpectrum 2", .error = 21, .text = "Wrong parameter(s): 2"},
        {.line = "ClearSpectrum 3 70", .error = 31, .text = "Illegal value: 70"},
        {.line = "StopAcquisition 0 65", .error = 31, .text = "Illegal value: 65"},
        {.line = "ShowWindow 65", .error = 31, .text = "Illegal value: 65"},
        {.line = "MergeSpectra 5 1 99", .error = 31, .text = "Illegal value: 99"},
        {.line = "SetKordelCancelRequest 99", .error = 31, .text = "Illegal value: 99"},
        // The links are not connected.
        {.line = "DDEExecuteMacro \"[Open(x)]\"",
         .error = 45,
         .text = "No DDE connection [Open(x)]"},
        {.line = "DDECloseConnection", .error = 45, .text = "No DDE connection"},
        {.line = "CloseIPCConnection", .error = 45, .text = "No DDE connection"},
        {.line = "SetNuclideDatabaseName \"\"", .error = 21, .text = "Wrong parameter(s):"},
    };
    fill(3, 7, 0, 0);
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
    EXPECT_EQ(channel(3, 0), 7); // the list was refused as a whole
}

} // namespace
