// Scripts in the real main program on the default installation: an
// operator's measuring script in each language through a menu command, and
// the script editor's mailslot messages (scripts and completion lists).
#include "shellfixture.h"

#include "app/shell/menudef.h"
#include "app/shell/messages.h"
#include "boxanswerer.h"
#include "include/Qumaint32.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/registry.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

using namespace shelltest;
using shell::QumaWin;

namespace {

namespace fs = std::filesystem;

QAction *scriptMenuEntry(QumaWin &w, const QString &caption)
{
    for (QAction *a : w.menuBar()->findChildren<QAction *>())
        if (a->text().remove('&') == caption)
            return a;
    return nullptr;
}

long boxCount(const std::vector<std::string> &texts, const std::string &text)
{
    return std::count(texts.begin(), texts.end(), text);
}

// The comment line of a saved spectrum file.
std::string savedSpectrumComment(const std::string &file)
{
    std::ifstream in(fs::path(quma::test::instance().home) / "SPECTRUM" / file, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Comment", 0) == 0) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line.substr(line.find(':') + 2);
        }
    return {};
}

class ScriptShellTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        for (const char *file : {"Measure.vbs", "Measure.js"})
            fs::copy_file(fs::path(QUMA_SOURCE_DIR) / "app/tests/scripts" / file,
                          fs::path(configDir()) / file, fs::copy_options::overwrite_existing);
        std::ofstream(configDir() + "Menu.def", std::ios::app)
            << "8 Scripts\r\n"
               "8.1 \"Measure (VBScript)\" \"EXECUTEVBSCRIPT Measure.vbs\"\r\n"
               "8.2 \"Measure (JScript)\" \"executejscript Measure.js\"\r\n"
               "8.3 \"Missing\" \"EXECUTEVBSCRIPT Missing.vbs\"\r\n"
               "8.4 \"No program\" \"NoSuchProgram -x\"\r\n";
    }
    QumaWin &shown()
    {
        QumaWin &w = start();
        w.show();
        pump(50);
        return w;
    }
};

// The same measuring script in both languages from the menu: each acquires
// three seconds on simulated port 5, integrates the 662 keV line of the
// counts, handles a bad port number and saves the result.
TEST_F(ScriptShellTest, OperatorScriptsFromTheMenuAgreeInBothLanguages)
{
    QumaWin &w = shown();
    BoxTexts boxes;
    QAction *vb = scriptMenuEntry(w, "Measure (VBScript)");
    QAction *js = scriptMenuEntry(w, "Measure (JScript)");
    ASSERT_TRUE(vb && js);
    vb->trigger();
    ASSERT_TRUE(pumpUntil([&] { return boxCount(boxes.texts, "Script done") == 1; }, 60000))
        << (boxes.texts.empty() ? "" : boxes.texts.back());
    js->trigger();
    ASSERT_TRUE(pumpUntil([&] { return boxCount(boxes.texts, "Script done") == 2; }, 60000))
        << (boxes.texts.empty() ? "" : boxes.texts.back());

    const std::string fromVb = savedSpectrumComment("MeasureVB.spc"),
                      fromJs = savedSpectrumComment("MeasureJS.spc");
    const std::regex form("ROI (\\d+)-(\\d+) C (\\d+) N (\\d+) (.*)");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(fromVb, a, form)) << fromVb;
    ASSERT_TRUE(std::regex_match(fromJs, b, form)) << fromJs;
    // The ROI follows from the calibration alone; the peak (its place, and
    // an area that differs by the counting statistics) from the counts.
    EXPECT_EQ(a[1], "1365");
    EXPECT_EQ(a[2], "1945");
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(a[2], b[2]);
    for (const std::smatch *m : {&a, &b}) {
        EXPECT_NEAR(std::stoi((*m)[3]), 662, 4);
        EXPECT_GT(std::stoi((*m)[4]), 100);
    }
    EXPECT_EQ(a[5], "Port number 99 is outside 1..64");
    EXPECT_EQ(a[5], b[5]);
    // The VBScript's message box, and both commands in the daily log.
    EXPECT_TRUE(boxes.has("Ports acquiring before: "));
    const auto events = programEvents();
    EXPECT_TRUE(
        std::count(events.begin(), events.end(), "MENUCOMMAND " + configDir() + "Measure.vbs"));
    EXPECT_TRUE(
        std::count(events.begin(), events.end(), "MENUCOMMAND " + configDir() + "Measure.js"));
}

TEST_F(ScriptShellTest, FailingScriptShowsItsLineInTheEndReport)
{
    QumaWin &w = shown();
    // The end report's box, kept for the eye before it is answered.
    std::string shownText;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&shownText] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shot(*box, "script_error_report");
            shownText = box->text().toStdString();
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            box->done(0);
        }
    });
    answer.start();
    std::ofstream(configDir() + "Broken.vbs") << "x = 1\r\ny = x / 0\r\n";
    w.menuDefinitions()->executeMenuCommand("EXECUTEVBSCRIPT Broken.vbs");
    EXPECT_TRUE(pumpUntil([&] { return !shownText.empty(); }, 20000));
    EXPECT_EQ(shownText, "Error in script: Line 2: y = x / 0: Division by zero");
}

// A JScript shows its message boxes as a VBScript does, through the menu.
TEST_F(ScriptShellTest, JScriptShowsMessageBoxesFromTheMenu)
{
    QumaWin &w = shown();
    std::ofstream(configDir() + "Talk.js")
        << "var answer = MsgBox('Save the spectrum?', 4, 'Question');\r\n"
           "MsgBox('The answer was ' + answer);\r\n";
    // Each box answered with Yes (6) where it has that button, else OK (1).
    std::vector<std::string> asked;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        asked.push_back(box->text().toStdString());
        if (asked.size() == 1)
            shot(*box, "script_jscript_msgbox");
        auto *b = box->findChild<QAbstractButton *>("Button6");
        if (!b)
            b = box->findChild<QAbstractButton *>("Button1");
        if (b)
            b->click();
    });
    answer.start();
    w.menuDefinitions()->executeMenuCommand("EXECUTEJSCRIPT Talk.js");
    ASSERT_TRUE(pumpUntil([&] { return asked.size() == 3; }, 20000));
    EXPECT_EQ(asked[0], "Save the spectrum?");
    EXPECT_EQ(asked[1], "The answer was 6");
    EXPECT_EQ(asked[2], "Script done");
}

// Scripts of extreme shape end with "Out of stack space" in their end report
// while a port acquires; the main program lives on and saves the spectrum.
TEST_F(ScriptShellTest, ExtremeScriptsEndWithOutOfStackSpaceWhileAPortAcquires)
{
    QumaWin &w = shown();
    BoxTexts boxes;
    const int port = 5;
    StartStopAcquisition(port, port, 1);
    auto repeat = [](const std::string &s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    };
    const std::string scripts[] = {
        "x = 1" + repeat(" + 1", 300000) + "\r\n",
        repeat("If 1 Then\r\n", 200000) + "x = 1\r\n" + repeat("End If\r\n", 200000),
        "x = True" + repeat(" And True", 100000) + "\r\n",
        "x = \"\"" + repeat(" & \"a\"", 100000) + "\r\n",
        "x = Err" + repeat(".Number", 100000) + "\r\n",
        "Function F(n)\r\nF = F(n + 1)\r\nEnd Function\r\nx = F(1)\r\n",
    };
    for (size_t i = 0; i < std::size(scripts); ++i) {
        const std::string name = "Deep" + std::to_string(i) + ".vbs";
        std::ofstream(configDir() + name, std::ios::binary) << scripts[i];
        w.menuDefinitions()->executeMenuCommand("EXECUTEVBSCRIPT " + name);
        ASSERT_TRUE(pumpUntil([&] { return boxes.texts.size() == i + 1; }, 60000)) << name;
        const std::string &report = boxes.texts.back();
        EXPECT_EQ(report.rfind("Error in script: Line ", 0), 0u) << name;
        EXPECT_EQ(report.substr(report.size() - 20), ": Out of stack space") << name;
    }
    ASSERT_EQ(AcquisitionStatus(port, port), 1) << "the port still acquires";
    StartStopAcquisition(port, port, 0);
    const std::string file = quma::test::instance().home + "/AfterDeep.spc";
    ASSERT_EQ(SaveSpectrum(port, file.c_str(), 0, 0), 0);
    EXPECT_GT(fs::file_size(file), 1000u);
}

// The counts of a port's spectrum, all channels together.
long long portCounts(int port)
{
    long long sum = 0;
    for (int c = 0, n = GetSpectrumLength(port, port); c < n; ++c)
        sum += GetChannel(port, port, c);
    return sum;
}

// Runs a script text in the main program as the editor's Run sends it.
void runFromTheEditor(QumaWin &w, const std::string &text, bool vbscript = false)
{
    ASSERT_TRUE(platform::Mailslot::write(shell::kScriptInputMailslot,
                                          (vbscript ? "EXECUTEVBSCRIPT " : "EXECUTEJSCRIPT ") + text));
    w.readScriptEditorMailslot();
}

// Scripts that fill the memory end with "Out of memory" in their end report
// while ports acquire, from the menu and as the editor's Run sends them: a
// JScript's process ends, a VBScript stops inside its budget, not the main
// program, whose ports acquire on and keep their counts, and the next script
// runs as before.
TEST_F(ScriptShellTest, ScriptsFillingTheMemoryEndWithOutOfMemoryWhilePortsAcquire)
{
    QumaWin &w = shown();
    BoxTexts boxes;
    boxes.picture = "script_out_of_memory";
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const char *key = "Software\\Vandrel\\winQUMA32\\Script";
    ASSERT_TRUE(machine.writeDword(key, "MemoryLimitMB", 64));
    const int ports[] = {1, 2, 5};
    std::map<int, long long> counts;
    for (int port : ports) {
        StartStopAcquisition(port, port, 1);
        counts[port] = 0;
    }
    const std::string js = "Error in script: Out of memory";
    const struct {
        bool menu; // else the editor's Run
        bool vbscript;
        const char *script;
        std::string report;
    } cases[] = {
        {true, false, "var a = new Array(1e9).fill(1);\r\n", js},
        {false, false, "var a = new Array(1e9).fill(1);", js},
        {false, false, "var s = 'ab';\r\nfor (;;) { s = s + s; s.charCodeAt(s.length - 1); }", js},
        {false, false, "var a = [];\r\nfor (var i = 0; ; i++) a.push({ n: i });", js},
        {true, true, "s = String(1000000000, \"a\")\r\n",
         "Error in script: Line 1: s = String(1000000000, \"a\"): Out of memory"},
        {false, true, "s = \"ab\"\r\nDo\r\ns = s & s\r\nLoop",
         "Error in script: Line 3: s = s & s: Out of memory"},
        {false, true, "ReDim a(100000000)", "Error in script: Line 1: ReDim a(100000000): Out of memory"},
        {false, true, "Set d = CreateObject(\"Scripting.Dictionary\")\r\nDo\r\nd(d.Count) = d.Count\r\nLoop",
         "Error in script: Line 3: d(d.Count) = d.Count: Out of memory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const size_t reports = boxes.texts.size();
        if (c.menu) {
            const std::string file = c.vbscript ? "Hog.vbs" : "Hog.js";
            std::ofstream(configDir() + file, std::ios::binary) << c.script;
            w.menuDefinitions()->executeMenuCommand((c.vbscript ? "EXECUTEVBSCRIPT " : "EXECUTEJSCRIPT ") +
                                                   file);
        } else {
            runFromTheEditor(w, c.script, c.vbscript);
        }
        ASSERT_TRUE(pumpUntil([&] { return boxes.texts.size() == reports + 1; }, 60000));
        EXPECT_EQ(boxes.texts.back(), c.report);
        for (int port : ports) {
            EXPECT_EQ(AcquisitionStatus(port, port), 1) << "port " << port << " still acquires";
            // What the port counted so far is kept, and it counts on.
            const long long now = portCounts(port);
            EXPECT_GE(now, counts[port]) << "port " << port;
            EXPECT_TRUE(pumpUntilBetweenReadings([&] { return portCounts(port) > now; }, 20000))
                << "port " << port;
            counts[port] = portCounts(port);
        }
    }
    std::ofstream(configDir() + "After.js", std::ios::binary)
        << "winQUMA.Device.Number = 5;\r\nif (winQUMA.Device.Acquisition != 1) throw new Error('idle');\r\n";
    w.menuDefinitions()->executeMenuCommand("EXECUTEJSCRIPT After.js");
    ASSERT_TRUE(pumpUntil([&] { return boxes.texts.size() == std::size(cases) + 1; }, 60000));
    EXPECT_EQ(boxes.texts.back(), "Script done");
    machine.deleteValue(key, "MemoryLimitMB");
    for (int port : ports) {
        EXPECT_EQ(AcquisitionStatus(port, port), 1) << "port " << port << " still acquires";
        StartStopAcquisition(port, port, 0);
    }
}

// An endless JScript, sent as the editor's Run sends it, ends at its time-out
// while ports acquire; the ports acquire on with their counts.
TEST_F(ScriptShellTest, EndlessJScriptEndsAtItsTimeOutWhileAPortAcquires)
{
    platform::ScopedFakeClock clock;
    QumaWin &w = shown();
    BoxTexts boxes;
    const int ports[] = {1, 2, 5};
    for (int port : ports)
        StartStopAcquisition(port, port, 1);
    SetSpectrumComment(21, "");
    runFromTheEditor(w, "winQUMA.Spectrum.Number = 21; winQUMA.Spectrum.Comment = 'running';\r\n"
                        "for (;;) {}");
    ASSERT_TRUE(pumpUntil([] {
        char comment[256] = {};
        GetSpectrumComment(21, comment);
        return std::string(comment) == "running";
    }, 20000));
    clock->advanceMs(10000);
    std::map<int, long long> counts;
    for (int port : ports) {
        ASSERT_TRUE(pumpUntilBetweenReadings([&] { return portCounts(port) > 0; }, 20000))
            << "port " << port;
        counts[port] = portCounts(port);
    }
    clock->advanceMs(100000); // the time-out of the main program's scripts
    ASSERT_TRUE(pumpUntil([&] { return boxes.texts.size() == 1; }, 20000));
    EXPECT_EQ(boxes.texts[0], "Error in script: Line 2: for (;;) {}: The script was stopped after "
                              "its time-out of 100 s");
    for (int port : ports) {
        EXPECT_EQ(AcquisitionStatus(port, port), 1) << "port " << port << " still acquires";
        EXPECT_GE(portCounts(port), counts[port]) << "port " << port;
        StartStopAcquisition(port, port, 0);
    }
}

// A VBScript whose Class_Terminate loops, sent as the editor's Run sends it,
// ends at its time-out and is reported as stopped, never as "Script done":
// the statements after the release do not run.
TEST_F(ScriptShellTest, AClassTerminateThatLoopsIsStoppedAtTheTimeOut)
{
    platform::ScopedFakeClock clock;
    QumaWin &w = shown();
    BoxTexts boxes;
    boxes.picture = "script_terminate_timeout_";
    runFromTheEditor(w,
                     "Class C\r\nPrivate Sub Class_Terminate\r\nMsgBox \"terminating\"\r\n"
                     "Do\r\nLoop\r\nEnd Sub\r\nEnd Class\r\nOn Error Resume Next\r\n"
                     "Set o = New C\r\nSet o = Nothing\r\nMsgBox \"after\"\r\n",
                     true);
    ASSERT_TRUE(pumpUntil([&] { return boxes.texts.size() == 1; }, 20000));
    EXPECT_EQ(boxes.texts[0], "terminating");
    clock->advanceMs(100001); // the time-out of the main program's scripts
    ASSERT_TRUE(pumpUntil([&] { return boxes.texts.size() == 2; }, 20000));
    EXPECT_EQ(boxes.texts[1],
              "Error in script: Line 4: Do: The script was stopped after its time-out of 100 s");
    pump(50);
    EXPECT_EQ(boxes.texts.size(), 2u) << boxes.texts.back();
}

// The end report of a script is a short text under a long caption: the box
// is as wide as its title bar needs to show the caption whole, in each
// language of the main program.
TEST_F(ScriptShellTest, EndReportShowsItsWholeCaption)
{
    QumaWin &w = shown();
    std::ofstream(configDir() + "Tiny.vbs") << "x = 1\r\n";
    for (const char *language : {"english", "deutsch"}) {
        SCOPED_TRACE(language);
        w.chooseValue = [language](const QString &, const QStringList &labels,
                                   int) -> std::optional<int> {
            return static_cast<int>(labels.indexOf(QString::fromUtf8(language)));
        };
        w.selectLanguageMenuClick();
        ASSERT_EQ(w.state().languageModuleName,
                  std::string("QUMALANG") + QString(language).toUpper().toStdString() + "32.DLL");
        QString title, text;
        int width = 0;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                width = box->width();
                shot(*box, (std::string("script_end_report_") + language).c_str());
                box->done(0);
            }
        });
        answer.start();
        w.menuDefinitions()->executeMenuCommand("EXECUTEVBSCRIPT Tiny.vbs");
        ASSERT_TRUE(pumpUntil([&] { return !text.isEmpty(); }, 20000));
        EXPECT_EQ(text, "Script done");
        ASSERT_FALSE(title.isEmpty());
        QFont bold = QApplication::font();
        bold.setBold(true);
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(title) + 80) << title.toStdString();
    }
}

// A menu entry whose script file or program is missing says so, with the
// file or the command, instead of leaving only a log line.
TEST_F(ScriptShellTest, MenuEntryOfAMissingScriptOrProgramSaysSo)
{
    QumaWin &w = shown();
    QMenu *scripts = nullptr;
    for (QAction *top : w.menuBar()->actions())
        if (top->text().remove('&') == "Scripts")
            scripts = top->menu();
    ASSERT_NE(scripts, nullptr);
    const struct {
        const char *entry;
        std::string told;
    } cases[] = {
        {"Missing", "File not found: " + configDir() + "Missing.vbs"},
        {"No program", "process not executable NoSuchProgram -x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        BoxTexts boxes;
        for (QAction *a : scripts->actions())
            if (a->text().remove('&') == c.entry)
                a->trigger();
        pump(20);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{c.told});
    }
}

// The editor's messages: scripts in either language (keywords in any case)
// and a completion request answered on the editor's mailslot.
TEST_F(ScriptShellTest, EditorMessagesRunScriptsAndAnswerCompletionRequests)
{
    QumaWin &w = shown();
    BoxTexts boxes;
    auto output = platform::Mailslot::create(shell::kScriptOutputMailslot);
    ASSERT_TRUE(output);
    auto send = [&w](const std::string &message) {
        ASSERT_TRUE(platform::Mailslot::write(shell::kScriptInputMailslot, message));
        w.readScriptEditorMailslot();
    };

    send("GETOBJECTPROPERTIES Device");
    const std::optional<std::string> answer = output->readText(2000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("OBJECTITEMS=procedure \\column{}TaskSwitch", 0), 0u) << *answer;
    EXPECT_NE(answer->find(" OBJECTINSERT=TaskSwitch\r\n"), std::string::npos);
    EXPECT_EQ(output->count(), 0u) << "one answer";
    send("GETOBJECTPROPERTIES NoSuchObject");
    EXPECT_FALSE(output->readText(100)) << "no answer for an unknown object";

    const int spec = 21;
    SetSpectrumComment(spec, "");
    char comment[256] = {};
    send("executevbscript winQUMA.Spectrum.Number = 21\r\nwinQUMA.Spectrum.Comment = \"from VB\"");
    ASSERT_TRUE(pumpUntil([&] { return boxCount(boxes.texts, "Script done") == 1; }, 20000));
    GetSpectrumComment(spec, comment);
    EXPECT_EQ(std::string(comment), "from VB");
    send("EXECUTEJSCRIPT winQUMA.Spectrum.Number = 21;\r\nwinQUMA.Spectrum.Comment = 'from JS';");
    ASSERT_TRUE(pumpUntil([&] { return boxCount(boxes.texts, "Script done") == 2; }, 20000));
    GetSpectrumComment(spec, comment);
    EXPECT_EQ(std::string(comment), "from JS");
}

} // namespace
