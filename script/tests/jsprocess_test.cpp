// JScript runs in a process of its own (qumajs): what a script does to its
// memory or its time ends that process, never the host, which reports it
// and runs the next script. Calls of the object model cross over to the host
// and keep the engine's conversions and the model's catchable errors.
#include "scripttest.h"

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "include/Qumaint32.h"
#include "platform/clock.h"
#include "platform/registry.h"

using namespace scripttest;

QUMA_TEST_ENVIRONMENT(scripttest::Environment);

namespace {

constexpr const char *kScriptKey = "Software\\Vandrel\\winQUMA32\\Script";

// A smaller memory budget of scripts for a test than the default 512 MB,
// through the machine-wide setting; taken back at the end.
class MemoryBudget {
public:
    explicit MemoryBudget(uint32_t mb) { machine.writeDword(kScriptKey, "MemoryLimitMB", mb); }
    ~MemoryBudget() { machine.deleteValue(kScriptKey, "MemoryLimitMB"); }

private:
    platform::Registry machine{platform::Registry::Hive::LocalMachine};
};

// The processes this test process started that still exist (zombies too),
// with their state letter.
std::vector<std::pair<pid_t, char>> ownChildren(const std::string &name)
{
    std::vector<std::pair<pid_t, char>> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent *e = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == name)
            found.emplace_back(pid, state);
    }
    ::closedir(proc);
    return found;
}

// Starts a script in its own thread; its end report lands in the result.
std::shared_ptr<std::optional<script::ScriptEnd>> start(const std::string &text)
{
    auto end = std::make_shared<std::optional<script::ScriptEnd>>();
    script::startScript(QString::fromStdString(text), script::kJScript, script::kDefaultTimeoutMs,
                        [end](const script::ScriptEnd &e) { *end = e; });
    return end;
}

// Waits until the script has set the comment of spectrum 21 to "running":
// it has passed that line and runs what follows.
bool running()
{
    return pumpUntil([] {
        char comment[256] = {};
        GetSpectrumComment(21, comment);
        return std::string(comment) == "running";
    });
}

const std::string kRunning = "winQUMA.Spectrum.Number = 21; winQUMA.Spectrum.Comment = 'running';\n";

// A built-in that never returns and takes no memory: the engine's own loop
// over 2^53 - 1 indexes of an object without elements, where a stop inside
// the engine is never looked at.
const std::string kEndlessBuiltIn = "Array.prototype.includes.call({ length: 9007199254740991 }, 1);\n";

// Each way of filling the memory ends with "Out of memory" in the end
// report, and the host runs the next script as before.
TEST(JScriptProcess, FillingTheMemoryEndsTheScriptNotTheHost)
{
    const MemoryBudget budget(64);
    const char *scripts[] = {
        "new Array(1e9).fill(1);\n",
        "var s = 'ab';\nfor (;;) { s = s + s; s.charCodeAt(s.length - 1); }\n",
        "var a = [];\nfor (var i = 0; ; i++) a.push({ n: i });\n",
        "var a = [];\nfor (;;) a.push('x'.repeat(1 << 20) + a.length);\n",
    };
    for (const char *text : scripts) {
        SetSpectrumComment(21, "");
        EXPECT_EQ(failure(text, script::kJScript), "Error in script: Out of memory") << text;
        EXPECT_EQ(failure("winQUMA.Spectrum.Number = 21; winQUMA.Spectrum.Comment = 'after';",
                          script::kJScript),
                  "");
        char comment[256] = {};
        GetSpectrumComment(21, comment);
        EXPECT_EQ(std::string(comment), "after");
    }
    EXPECT_TRUE(ownChildren("qumajs").empty()) << "every process was reaped";
}

// The time-out and a stop of the host end a script inside a long built-in.
TEST(JScriptProcess, TimeOutAndStopEndALongBuiltIn)
{
    {
        platform::ScopedFakeClock clock;
        SetSpectrumComment(21, "");
        auto end = start(kRunning + kEndlessBuiltIn);
        ASSERT_TRUE(running());
        clock->advanceMs(script::kDefaultTimeoutMs + 1);
        ASSERT_TRUE(pumpUntil([&end] { return end->has_value(); }));
        EXPECT_EQ((*end)->errorText.toStdString(),
                  "Error in script: The script was stopped after its time-out of 100 s");
    }
    SetSpectrumComment(21, "");
    auto end = start(kRunning + kEndlessBuiltIn);
    ASSERT_TRUE(running());
    script::stopAllScripts(); // returns once every script thread has ended
    EXPECT_FALSE(end->has_value()) << "a host that stops shows no report";
    EXPECT_TRUE(ownChildren("qumajs").empty());
}

// A process that ends without telling how the script went (killed from
// outside) gives a report that says so; nothing is left behind.
TEST(JScriptProcess, AProcessKilledFromOutsideIsReported)
{
    SetSpectrumComment(21, "");
    auto end = start(kRunning + "for (;;) {}\n");
    ASSERT_TRUE(running());
    const auto children = ownChildren("qumajs");
    ASSERT_EQ(children.size(), 1u);
    ::kill(children[0].first, SIGKILL);
    ASSERT_TRUE(pumpUntil([&end] { return end->has_value(); }));
    EXPECT_EQ((*end)->errorText.toStdString(),
              "Error in script: The JScript process ended unexpectedly (signal 9)");
    EXPECT_TRUE(ownChildren("qumajs").empty());
}

// Values crossing to the model are converted as the engine converts them
// for a parameter or property of that type; the model's errors and those of
// values that do not fit are exceptions the script can catch.
TEST(JScriptProcess, ModelCallsKeepTheEnginesConversionsAndErrors)
{
    SetSpectrumLength(0, 22, 2048);
    struct Case {
        const char *script;   // its last expression is compared
        const char *expected; // as text: String(value), or the caught error
    } cases[] = {
        {"d.Number = 5.9; d.Number", "5"},
        {"d.Number = -5.9; d.Number", "-5"},
        {"d.Number = '7'; d.Number", "7"},
        {"d.Number = true; d.Number", "1"},
        {"d.Number = 'seven'", "Error: Cannot assign QString to int"},
        {"d.Number = undefined", "Error: Cannot assign [undefined] to int"},
        {"s.Comment = 12.5; s.Comment", "12.5"},
        {"s.Comment = 'ä€'; s.Comment", "ä€"},
        {"w.SetMarker(0, '1500'); 0", "0"},
        {"w.SetMarker(0, 4294968796); 0", "0"}, // 2^32 + 1500: the engine's ToInt32
        {"s.Roi.CheckCursorInRoi(true)", "0"},
        {"typeof s.Roi", "object"},
        {"s.Roi === s.roi", "true"},
        {"'number' in d", "true"},
        {"d.NoSuchMember", "TypeError: Object doesn't support this property or method: "
                           "'NoSuchMember'"},
        {"s.Clear(1)", "TypeError: Wrong number of arguments or invalid property assignment: "
                       "'Clear'"},
        {"d.Number = 65; d.HV", "RangeError: Port number 65 is outside 1..64"},
        {"s.NetLiveCPS(0, 5000)", "RangeError: Channel 5000 is outside 0..2047"},
    };
    for (const Case &c : cases) {
        const std::string text =
            std::string("var d = winQUMA.Device, s = winQUMA.Spectrum, w = winQUMA.SpectrumWindow;\n"
                        "s.Number = 22; w.Number = 22;\n"
                        "var got;\ntry { got = String(eval(\"") +
            c.script +
            "\")); } catch (e) { got = String(e); }\n"
            "if (got !== \"" + c.expected + "\") throw new Error('got ' + got);\n";
        EXPECT_EQ(failure(text, script::kJScript), "") << c.script;
    }
}

} // namespace
