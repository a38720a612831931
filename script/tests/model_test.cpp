// The object model through real scripts of both languages, on the core with
// the default installation's simulated instruments: each edge case runs as
// a VBScript and as a JScript that raise an error when the model answers
// wrongly.
#include "scripttest.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "include/Qumaint32.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "script/context.h"

using namespace scripttest;

QUMA_TEST_ENVIRONMENT(scripttest::Environment);

namespace {

constexpr int kZemxPort = 5; // a simulated Zemx card of the default installation

// A spectrum of 2048 channels, calibrated to 1 keV per channel when asked.
void prepareSpectrum(int spec, bool calibrated)
{
    SetSpectrumLength(0, spec, 2048);
    ClearSpectrum(0, spec);
    DeleteAllRois(spec);
    SetEnergyCalibration(spec, 0, 0, calibrated ? 1 : 0, 0);
}

// Every message that reaches the main program's place on the bus.
struct MainWindowMessages {
    MainWindowMessages()
    {
        id = platform::bus().registerTarget(
            "TQUMAWin", "scripttest",
            platform::Handler([this](const platform::Message &m) -> int64_t {
                std::lock_guard lock(mutex);
                seen.push_back({m.msg, m.wParam, m.lParam});
                return 0;
            }),
            platform::Affinity::AnyThread);
    }
    ~MainWindowMessages() { platform::bus().unregisterTarget(id); }
    struct Seen {
        uint32_t msg;
        int64_t w, l;
        bool operator==(const Seen &) const = default;
    };
    std::vector<Seen> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(seen, {});
    }
    std::mutex mutex;
    std::vector<Seen> seen;
    platform::TargetId id = 0;
};

TEST(ScriptModel, LanguageNumberChoosesTheEngine)
{
    const std::string js = "var x = 1; x++;";
    const std::string vb = "Dim x : x = 1";
    EXPECT_EQ(failure(js, 2), "");
    EXPECT_EQ(failure(vb, 1), "");
    EXPECT_EQ(failure(vb, 0), "");
    EXPECT_NE(failure(js, 1), "");
    EXPECT_NE(failure(js, 0), "");
    EXPECT_NE(failure(vb, 2), "");
}

TEST(ScriptModel, FineGainIsTheRegisterOver32768)
{
    expectBothSucceed({"winQUMA.Device.Number = 5 : winQUMA.Device.FineGain = 1.5",
                       "winQUMA.Device.Number = 5; winQUMA.Device.FineGain = 1.5;"});
    EXPECT_EQ(GetFineGain(kZemxPort, 0), 49152);
    SetFineGain(kZemxPort, 0, 32768);
    expectBothSucceed(
        {"winQUMA.Device.Number = 5\nIf winQUMA.Device.FineGain <> 1 Then Err.Raise 5, , "
         "\"read \" & winQUMA.Device.FineGain",
         "winQUMA.Device.Number = 5;\nif (winQUMA.Device.FineGain !== 1) throw new Error('read ' + "
         "winQUMA.Device.FineGain);"});
}

TEST(ScriptModel, ScriptThatSetsTheHighVoltageShowsScriptDone)
{
    for (const auto &[text, language] :
         {std::pair<std::string, int>{"winQUMA.Device.HV = 500", 1},
          std::pair<std::string, int>{"winQUMA.Device.HV = 500;", 2}}) {
        platform::headlessUi().clearLog();
        script::startScript(QString::fromStdString(text), language);
        const std::string done = "messageBox|scripttest|Script done|" +
                                 std::to_string(platform::MB_ICONINFORMATION) + " -> 1";
        EXPECT_TRUE(pumpUntil([&done] {
            for (const std::string &l : platform::headlessUi().log())
                if (l == done)
                    return true;
            return false;
        })) << languageName(language);
    }
}

TEST(ScriptModel, SpectrumNumberCarriesToRoiAndIntegration)
{
    const int spec = 13;
    prepareSpectrum(spec, true);
    // A peak at 662 keV over a flat background.
    for (int ch = 560; ch <= 760; ++ch)
        SetChannel(0, spec, ch, int32_t(20 + 2000 * std::exp(-0.5 * std::pow((ch - 662) / 12.0, 2))));
    const long left = std::lround(EnergyToChannel(spec, 662 - 115.85));
    const long right = std::lround(EnergyToChannel(spec, 662 + 115.85));
    expectBothSucceed(
        {"Set s = winQUMA.Spectrum : s.Number = 13\n"
         "s.Roi.MakeRoi 662, 2\n"
         "If s.Roi.LeftMargin <> " + std::to_string(left) + " Or s.Roi.RightMargin <> " +
             std::to_string(right) + " Then Err.Raise 5, , s.Roi.LeftMargin & \"-\" & s.Roi.RightMargin\n"
         "s.Integrate.Calculate 600, 720\n"
         "If Abs(s.Integrate.Centroid - 662) > 1 Or s.Integrate.Net < 1000 Then Err.Raise 5, , "
         "s.Integrate.Centroid & \" \" & s.Integrate.Net\n"
         "s.DeleteAllRois",
         "var s = winQUMA.Spectrum; s.Number = 13;\n"
         "s.Roi.MakeRoi(662, 2);\n"
         "if (s.Roi.LeftMargin != " + std::to_string(left) + " || s.Roi.RightMargin != " +
             std::to_string(right) + ") throw new Error(s.Roi.LeftMargin + '-' + s.Roi.RightMargin);\n"
         "s.Integrate.Calculate(600, 720);\n"
         "if (Math.abs(s.Integrate.Centroid - 662) > 1 || s.Integrate.Net < 1000) throw new "
         "Error(s.Integrate.Centroid + ' ' + s.Integrate.Net);\n"
         "s.DeleteAllRois();"});
    // The ROI went to spectrum 13, not to spectrum 1.
    int32_t l = 0, r = 0, roi = 0;
    EXPECT_FALSE(CursorInROI(1, &l, &r, &roi, 662) && roi);
}

TEST(ScriptModel, MakeRoiWithAnUpperEnergyOrWithoutCalibration)
{
    prepareSpectrum(14, true);
    prepareSpectrum(15, false);
    const long from = std::lround(EnergyToChannel(14, 600));
    const long to = std::lround(EnergyToChannel(14, 700));
    for (int language : {1, 2}) {
        DeleteAllRois(14);
        const std::string text = language == 1
                                      ? "winQUMA.Spectrum.Number = 14 : winQUMA.Spectrum.Roi.MakeRoi 600, 700\n"
                                        "winQUMA.Spectrum.Number = 15 : winQUMA.Spectrum.Roi.MakeRoi 662, 2"
                                      : "winQUMA.Spectrum.Number = 14; winQUMA.Spectrum.Roi.MakeRoi(600, 700);\n"
                                        "winQUMA.Spectrum.Number = 15; winQUMA.Spectrum.Roi.MakeRoi(662, 2);";
        EXPECT_EQ(failure(text, language), "");
        int32_t l = 0, r = 0, roi = 0;
        EXPECT_TRUE(CursorInROI(14, &l, &r, &roi, 650)) << languageName(language);
        EXPECT_EQ(l, from);
        EXPECT_EQ(r, to);
        for (int ch : {300, 662, 1000})
            EXPECT_FALSE(CursorInROI(15, &l, &r, &roi, ch)) << "uncalibrated: nothing happens";
    }
}

TEST(ScriptModel, CursorOutsideEveryRoi)
{
    prepareSpectrum(16, false);
    DefineROI(16, 1, 100, 120, 255);
    expectBothSucceed(
        {"Set r = winQUMA.Spectrum.Roi : winQUMA.Spectrum.Number = 16\n"
         "If r.CheckCursorInRoi(110) <> 1 Or r.LeftMargin <> 100 Then Err.Raise 5, , \"inside\"\n"
         "If r.CheckCursorInRoi(500) <> 0 Or r.LeftMargin <> 0 Or r.RightMargin <> 0 Then Err.Raise 5",
         "var r = winQUMA.Spectrum.Roi; winQUMA.Spectrum.Number = 16;\n"
         "if (r.CheckCursorInRoi(110) != 1 || r.LeftMargin != 100) throw new Error('inside');\n"
         "if (r.CheckCursorInRoi(500) != 0 || r.LeftMargin != 0 || r.RightMargin != 0) throw new "
         "Error('outside');"});
}

TEST(ScriptModel, MenuBarsAndBackgroundColoursAreBroadcast)
{
    MainWindowMessages main;
    using Seen = MainWindowMessages::Seen;
    const std::vector<Seen> expected = {
        {0xF037, 1, 1},        // PortMenu
        {0xF005, 1, 65280},    // 0x00FF00
        {0xF005, 1, 0xFF0000}, // Blue
        {0xF005, 1, -1},       // no colour
        {0xF005, 1, int32_t(0x8000000F)}, // BtnFace: a system colour
    };
    EXPECT_EQ(failure("winQUMA.Utils.EnableMenuBar \"portmenu\", 1\n"
                      "winQUMA.Utils.EnableMenuBar \"NoSuchMenu\", 1\n"
                      "Set w = winQUMA.SpectrumWindow\n"
                      "w.SetBGColor \"0x00FF00\" : w.SetBGColor \"Blue\" : w.SetBGColor \"Nocolour\"\n"
                      "w.SetBGColor \"btnface\"",
                      1),
              "");
    EXPECT_EQ(main.take(), expected);
    EXPECT_EQ(failure("winQUMA.Utils.EnableMenuBar('PORTMENU', 1);\n"
                      "winQUMA.Utils.EnableMenuBar('NoSuchMenu', 1);\n"
                      "var w = winQUMA.SpectrumWindow;\n"
                      "w.SetBGColor('0x00FF00'); w.SetBGColor('Blue'); w.SetBGColor('Nocolour');\n"
                      "w.SetBGColor('BtnFace');",
                      2),
              "");
    EXPECT_EQ(main.take(), expected);
}

TEST(ScriptModel, MarkersAreCheckedAgainstTheSpectrumTheWindowShows)
{
    // Window 3 shows spectrum 18 (2,048 channels); spectrum 3 has 512.
    prepareSpectrum(18, false);
    SetSpectrumLength(0, 3, 512);
    SetWindowSpectrumNumber(3, 18);
    for (int language : {1, 2}) {
        SetMarker(3, 0, -1);
        EXPECT_EQ(failure(language == 1 ? "Set w = winQUMA.SpectrumWindow : w.Number = 3\n"
                                          "w.SetMarker 0, 1500"
                                        : "var w = winQUMA.SpectrumWindow; w.Number = 3;\n"
                                          "w.SetMarker(0, 1500);",
                          language),
                  "")
            << languageName(language);
        EXPECT_EQ(GetMarker(3, 0), 1500) << languageName(language);
        const std::string f = failure(language == 1 ? "Set w = winQUMA.SpectrumWindow : w.Number = 3\n"
                                                      "w.SetMarker 0, 2048"
                                                    : "var w = winQUMA.SpectrumWindow; w.Number = 3;\n"
                                                      "w.SetMarker(0, 2048);",
                                      language);
        EXPECT_NE(f.find("Channel 2048 is outside 0..2047"), std::string::npos)
            << languageName(language) << ": " << f;
    }
    SetWindowSpectrumNumber(3, 3);
}

TEST(ScriptModel, InputFormWithoutItsLibrary)
{
    expectBothSucceed({"If winQUMA.Input.ShowForm() <> -1 Then Err.Raise 5",
                       "if (winQUMA.Input.ShowForm() !== -1) throw new Error('shown');"});
}

TEST(ScriptModel, NumbersAreCheckedBeforeTheCore)
{
    struct Case {
        const char *vb;
        const char *js;
        const char *error;
    };
    const Case cases[] = {
        {"winQUMA.Device.Number = 65\nx = winQUMA.Device.HV",
         "winQUMA.Device.Number = 65;\nvar x = winQUMA.Device.HV;",
         "Port number 65 is outside 1..64"},
        {"winQUMA.Spectrum.Number = 0\nwinQUMA.Spectrum.Clear",
         "winQUMA.Spectrum.Number = 0;\nwinQUMA.Spectrum.Clear();",
         "Spectrum number 0 is outside 1..64"},
        {"winQUMA.SpectrumWindow.Number = 99\nwinQUMA.SpectrumWindow.Show",
         "winQUMA.SpectrumWindow.Number = 99;\nwinQUMA.SpectrumWindow.Show();",
         "Window number 99 is outside 1..64"},
        {"winQUMA.Spectrum.Number = 17\nx = winQUMA.Spectrum.NetLiveCPS(0, 5000)",
         "winQUMA.Spectrum.Number = 17;\nvar x = winQUMA.Spectrum.NetLiveCPS(0, 5000);",
         "Channel 5000 is outside 0..2047"},
        {"winQUMA.Spectrum.Number = 17\nwinQUMA.Spectrum.DeleteRoi 129",
         "winQUMA.Spectrum.Number = 17;\nwinQUMA.Spectrum.DeleteRoi(129);",
         "ROI number 129 is outside 0..128"},
        {"winQUMA.Spectrum.Number = 17\nwinQUMA.Spectrum.Path = \"/\" & String(300, \"p\")",
         "winQUMA.Spectrum.Number = 17;\nwinQUMA.Spectrum.Path = '/' + 'p'.repeat(300);",
         "characters a spectrum's folder may have"},
    };
    prepareSpectrum(17, false);
    for (const Case &c : cases) {
        for (int language : {1, 2}) {
            const std::string f = failure(language == 1 ? c.vb : c.js, language);
            EXPECT_NE(f.find(std::string("Line 2: ")), std::string::npos) << f;
            EXPECT_NE(f.find(c.error), std::string::npos) << languageName(language) << ": " << f;
        }
    }
    // The script goes on after a checked error it handles itself.
    EXPECT_EQ(failure("On Error Resume Next\nwinQUMA.Device.Number = 0\nx = winQUMA.Device.HV\n"
                      "If Err.Number <> 5 Then Err.Raise 6",
                      1),
              "");
}

TEST(ScriptModel, MembersMatchWithoutRegardToCaseAndByArgumentCount)
{
    expectBothSucceed({"WINQUMA.device.NUMBER = 5 : If winquma.Device.number <> 5 Then Err.Raise 5",
                       "winQUMA.device.NUMBER = 5; if (winQUMA.Device.number !== 5) throw new Error('x');"});
    for (int language : {1, 2}) {
        const std::string f = failure(language == 1 ? "winQUMA.Spectrum.Clear 1" : "winQUMA.Spectrum.Clear(1);",
                                      language);
        EXPECT_NE(f.find("Wrong number of arguments"), std::string::npos) << f;
    }
}

TEST(ScriptModel, EndReportNamesTheLineAndTheDescription)
{
    EXPECT_EQ(failure("x = 1\nx = x / 0", 1), "Error in script: Line 2: x = x / 0: Division by zero");
    EXPECT_EQ(failure("var x = 1;\nvar y = noSuchThing;", 2),
              "Error in script: Line 2: var y = noSuchThing;: ReferenceError: noSuchThing is not "
              "defined");
    EXPECT_EQ(failure("x = 1\nIf x Then", 1).rfind("Error in script: Line 2: If x Then: ", 0), 0u);
}

// The time-out counts by the platform's clock: a script that never ends
// stops once the clock has passed 100 s, in either language; Wait ends with
// it.
TEST(ScriptModel, EndlessScriptsStopAtTheTimeOut)
{
    platform::ScopedFakeClock clock;
    const int spec = 18;
    for (const auto &[text, language] :
         {std::pair<std::string, int>{"winQUMA.Spectrum.Number = 18\nwinQUMA.Spectrum.Comment = \"running\"\nDo\nLoop", 1},
          std::pair<std::string, int>{"winQUMA.Spectrum.Number = 18;\nwinQUMA.Spectrum.Comment = 'running';\nfor (;;) {}", 2}}) {
        SetSpectrumComment(spec, "");
        auto end = std::make_shared<std::optional<script::ScriptEnd>>();
        script::startScript(QString::fromStdString(text), language, script::kDefaultTimeoutMs,
                            [end](const script::ScriptEnd &e) { *end = e; });
        ASSERT_TRUE(commentBecomes(spec, "running"));
        clock->advanceMs(99000);
        pumpUntil([] { return false; }, 50);
        EXPECT_FALSE(end->has_value()) << "stopped before its time";
        clock->advanceMs(1001);
        ASSERT_TRUE(pumpUntil([&end] { return end->has_value(); })) << languageName(language);
        EXPECT_EQ((*end)->result, 1);
        EXPECT_NE((*end)->errorText.toStdString().find("stopped after its time-out of 100 s"),
                  std::string::npos)
            << (*end)->errorText.toStdString();
    }
    // Utils.Wait sleeps by the same clock: 5 s pass at once, 200 s reach the time-out.
    expectBothSucceed({"winQUMA.Utils.Wait 5", "winQUMA.Utils.Wait(5);"});
    EXPECT_NE(failure("winQUMA.Utils.Wait 200", 1).find("time-out"), std::string::npos);
    EXPECT_NE(failure("winQUMA.Utils.Wait(200);", 2).find("time-out"), std::string::npos);
}

// The time-out reaches a VBScript where it runs inside one step or inside a
// Class_Terminate: a Class_Terminate that loops (on Set Nothing, and at the
// end of the script), and a RegExp whose backtracking takes longer than any
// time-out (2^40 steps) end there with the time-out's report; the
// statements after them do not run.
TEST(ScriptModel, TheTimeOutReachesIntoClassTerminateAndRegExp)
{
    platform::ScopedFakeClock clock;
    const int spec = 18;
    const std::string running =
        "winQUMA.Spectrum.Number = 18\nwinQUMA.Spectrum.Comment = \"running\"\n";
    const std::string looping = "Class C\nPrivate Sub Class_Terminate\n" + running +
                                "On Error Resume Next\nDo\nLoop\nEnd Sub\nEnd Class\n"
                                "On Error Resume Next\nSet o = New C\n";
    const std::string after = "winQUMA.Spectrum.Comment = \"after\"\n";
    const std::string cases[] = {
        looping + "Set o = Nothing\n" + after,
        looping,
        running + "Set re = New RegExp : re.Pattern = \"(a+)+b\"\nOn Error Resume Next\n" +
            "x = re.Test(String(40, \"a\") & \"Xab\")\n" + after,
    };
    for (const std::string &text : cases) {
        SetSpectrumComment(spec, "");
        auto end = std::make_shared<std::optional<script::ScriptEnd>>();
        script::startScript(QString::fromStdString(text), 1, script::kDefaultTimeoutMs,
                            [end](const script::ScriptEnd &e) { *end = e; });
        ASSERT_TRUE(commentBecomes(spec, "running")) << text;
        pumpUntil([] { return false; }, 50);
        EXPECT_FALSE(end->has_value()) << "stopped before its time: " << text;
        clock->advanceMs(100001);
        ASSERT_TRUE(pumpUntil([&end] { return end->has_value(); })) << text;
        EXPECT_EQ((*end)->result, 1);
        EXPECT_NE((*end)->errorText.toStdString().find("stopped after its time-out of 100 s"),
                  std::string::npos)
            << (*end)->errorText.toStdString();
        char comment[256] = {};
        {
            auto held = script::lockCore();
            GetSpectrumComment(spec, comment);
        }
        EXPECT_EQ(std::string(comment), "running") << text;
    }
}

// The core calls of scripts are serialised: while another thread holds the
// script host's core lock, a script's core call waits for it.
TEST(ScriptModel, CoreCallsOfScriptsWaitForEachOther)
{
    const int spec = 20;
    for (const auto &[text, language] :
         {std::pair<std::string, int>{"winQUMA.Spectrum.Number = 20 : winQUMA.Spectrum.Comment = \"set\"", 1},
          std::pair<std::string, int>{"winQUMA.Spectrum.Number = 20; winQUMA.Spectrum.Comment = 'set';", 2}}) {
        SetSpectrumComment(spec, "");
        auto end = std::make_shared<std::optional<script::ScriptEnd>>();
        char comment[256] = {};
        {
            auto held = script::lockCore();
            script::startScript(QString::fromStdString(text), language, script::kDefaultTimeoutMs,
                                [end](const script::ScriptEnd &e) { *end = e; });
            pumpUntil([] { return false; }, 80);
            GetSpectrumComment(spec, comment);
            EXPECT_EQ(std::string(comment), "") << languageName(language);
            EXPECT_FALSE(end->has_value());
        }
        ASSERT_TRUE(pumpUntil([&end] { return end->has_value(); }));
        GetSpectrumComment(spec, comment);
        EXPECT_EQ(std::string(comment), "set") << languageName(language);
    }
}

} // namespace

// A box shows at most 1024 characters of its prompt and of its caption, as
// the language's MsgBox does, and an end report at most 1024 of the error's
// description: a box laid out for a text of megabytes holds the main
// program's main thread for minutes.
TEST(ScriptModel, BoxesAndEndReportsShowLongTextsCut)
{
    const std::string a(1024, 'a'), t(1024, 't'), d(1024, 'd');
    const struct {
        int language;
        const char *script;
        std::string logged; // the box as the headless interface logs it; else the end report's end
    } cases[] = {
        {1, "MsgBox String(5000, \"a\"), 0, String(5000, \"t\")",
         "messageBox|" + t + "|" + a + "|0 -> 1"},
        {2, "MsgBox('a'.repeat(5000), 0, 't'.repeat(5000));", "messageBox|" + t + "|" + a + "|0 -> 1"},
        {1, "x = InputBox(String(5000, \"a\"), String(5000, \"t\"), \"v\")",
         "question|" + t + "|" + a + "|v -> cancel"},
        {2, "InputBox('a'.repeat(5000), 't'.repeat(5000), 'v');", "question|" + t + "|" + a + "|v -> cancel"},
        {1, "Err.Raise 5, , String(5000, \"d\")", ": " + d + "..."},
        {2, "throw new Error('d'.repeat(5000));", "Error: " + d.substr(7) + "..."},
    };
    for (const auto &c : cases) {
        platform::headlessUi().clearLog();
        const std::string failed = failure(c.script, c.language);
        const std::vector<std::string> log = platform::headlessUi().log();
        if (c.logged.rfind("messageBox|", 0) == 0 || c.logged.rfind("question|", 0) == 0) {
            EXPECT_EQ(failed, "") << c.script;
            ASSERT_EQ(log.size(), 1u) << c.script;
            EXPECT_EQ(log[0], c.logged) << c.script;
        } else {
            ASSERT_GE(failed.size(), c.logged.size()) << c.script;
            EXPECT_EQ(failed.substr(failed.size() - c.logged.size()), c.logged) << c.script;
        }
    }
}
