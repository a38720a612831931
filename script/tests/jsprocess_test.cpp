// JScript runs in a process of its own (qumajs): what a script does to its
// memory or its time ends that process, never the host, which reports it
// and runs the next script. Calls of the object model cross over to the host
// and keep the engine's conversions and the model's catchable errors.
#include "scripttest.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/paths.h"

#include "include/Qumaint32.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "processes.h"
#include "script/wire.h"

using namespace scripttest;

extern char **environ;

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

// The qumajs processes this test process started that still exist.
std::vector<Process> ownChildren() { return childrenOf(::getpid(), "qumajs"); }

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
bool running() { return commentBecomes(21, "running"); }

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
    EXPECT_TRUE(ownChildren().empty()) << "every process was reaped";
}

// Waits until the only script process has used a fifth of a second of
// processor time more than now: with no call of the host pending, it is past
// its last call and inside what follows.
bool computing()
{
    const auto children = ownChildren();
    if (children.size() != 1)
        return false;
    const pid_t pid = children[0].pid;
    const unsigned long long from = cpuTicks(pid);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    return pumpUntil([pid, from, perSecond] { return cpuTicks(pid) >= from + perSecond / 5; });
}

// The time-out and a stop of the host end a script inside a long built-in
// (its report names no line: the time-out came while no line of the script
// was being run).
TEST(JScriptProcess, TimeOutAndStopEndALongBuiltIn)
{
    {
        platform::ScopedFakeClock clock;
        SetSpectrumComment(21, "");
        auto end = start(kRunning + kEndlessBuiltIn);
        ASSERT_TRUE(running());
        ASSERT_TRUE(computing()) << "the script is inside the built-in";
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
    EXPECT_TRUE(ownChildren().empty());
}

// An endless script, started and running: its end report and its process
// (0 when there is not exactly one).
struct Endless {
    std::shared_ptr<std::optional<script::ScriptEnd>> end;
    pid_t pid = 0;
};

Endless startEndless(const std::string &body = "for (;;) {}\n")
{
    SetSpectrumComment(21, "");
    Endless e{start(kRunning + body)};
    EXPECT_TRUE(running());
    const auto children = ownChildren();
    if (children.size() == 1)
        e.pid = children[0].pid;
    return e;
}

// A process that ends without telling how the script went (killed from
// outside, also while the host serves a call of it) gives a report that says
// so; nothing is left behind.
TEST(JScriptProcess, AProcessKilledFromOutsideIsReported)
{
    for (const char *body : {"for (;;) {}\n", "winQUMA.Utils.Wait(2);\nfor (;;) {}\n"}) {
        const Endless e = startEndless(body);
        ASSERT_GT(e.pid, 0) << body;
        ::kill(e.pid, SIGKILL);
        const auto &end = e.end;
        ASSERT_TRUE(pumpUntil([&end] { return end->has_value(); })) << body;
        EXPECT_EQ((*end)->errorText.toStdString(),
                  "Error in script: The JScript process ended unexpectedly (signal 9)")
            << body;
        EXPECT_TRUE(ownChildren().empty()) << body;
    }
}

// When the machine runs out of memory (several scripts at once, a large
// budget), the kernel ends the script's process first, not the program that
// started it.
TEST(JScriptProcess, TheKernelEndsTheScriptsProcessFirstWhenMemoryRunsOut)
{
    const Endless e = startEndless();
    ASSERT_GT(e.pid, 0);
    std::ifstream adjustment("/proc/" + std::to_string(e.pid) + "/oom_score_adj");
    int score = 0;
    adjustment >> score;
    EXPECT_EQ(score, 1000);
    script::stopAllScripts();
    EXPECT_TRUE(ownChildren().empty());
}

// A script longer than the process takes is refused with the reason; one
// of the longest length runs.
TEST(JScriptProcess, AScriptTooLongForTheProcessIsRefusedWithTheReason)
{
    const size_t most = size_t(script::wire::kMaxScriptChars);
    const struct {
        size_t length;
        std::string report;
    } cases[] = {
        {most, ""},
        {most + 1, "Error in script: The script is longer than " + std::to_string(most) + " characters"},
        // more than a frame of the host holds
        {script::wire::kMaxHostFrame / 2 + 1,
         "Error in script: The script is longer than " + std::to_string(most) + " characters"},
    };
    for (const auto &c : cases) {
        std::string text = "//" + std::string(c.length - 2, 'x');
        EXPECT_EQ(failure(text, script::kJScript), c.report) << c.length;
    }
    EXPECT_TRUE(ownChildren().empty());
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
        // A text longer than a frame to the host may hold
        {"s.Comment = 'x'.repeat(1 << 23)", "RangeError: Out of memory"},
        {"MsgBox('x'.repeat(1 << 23))", "RangeError: Out of memory"},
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


// The host's side of the frames: a process that sends what qumajs never
// sends is killed and named in the report; the host runs on. Stand-ins for
// qumajs are shell scripts writing to the socket (descriptor 3).
TEST(JScriptProcess, TheHostRefusesFramesItCannotRead)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(quma::test::instance().root) / "standin";
    fs::create_directories(dir);
    const std::string unreadable =
        "Error in script: The JScript process sent a message that cannot be read";
    struct Case {
        const char *sends; // printf's text to descriptor 3, then it waits
        std::string report;
    } cases[] = {
        {"\\377\\377\\377\\377", unreadable},                           // 4 GiB long
        {"\\001\\000\\000\\001", unreadable},                           // 16 MiB + 1
        {"\\001\\000\\000\\000\\143", unreadable},                      // no such operation
        {"\\002\\000\\000\\000\\002\\001", unreadable},       // Ready with a byte more
        // Get of handle 0 with a name of 1000 characters in a 9-byte frame
        {"\\011\\000\\000\\000\\004\\000\\000\\000\\000\\350\\003\\000\\000", unreadable},
        // Get of an object the host never handed out
        {"\\013\\000\\000\\000\\004\\007\\000\\000\\000\\001\\000\\000\\000\\101\\000", unreadable},
    };
    const char *saved = std::getenv("QUMA_MODULE_DIR");
    const std::string modules = saved ? saved : "";
    ::setenv("QUMA_MODULE_DIR", dir.c_str(), 1);
    for (const Case &c : cases) {
        {
            std::ofstream script(dir / "qumajs");
            script << "#!/bin/sh\nprintf '" << c.sends << "' >&3\nexec sleep 30\n";
        }
        fs::permissions(dir / "qumajs", fs::perms::owner_all);
        EXPECT_EQ(failure("1;", script::kJScript), c.report) << c.sends;
    }
    {
        std::ofstream script(dir / "qumajs");
        script << "#!/bin/sh\nexit 7\n";
    }
    EXPECT_EQ(failure("1;", script::kJScript),
              "Error in script: The JScript process ended unexpectedly (exit code 7)");
    fs::remove(dir / "qumajs");
    EXPECT_EQ(failure("1;", script::kJScript).rfind("Error in script: JScript cannot run: the "
                                                   "program " + (dir / "qumajs").string() +
                                                   " cannot be started",
                                                   0),
              0u);
    ::setenv("QUMA_MODULE_DIR", modules.c_str(), 1);
    EXPECT_TRUE(ownChildren().empty());
    EXPECT_TRUE(childrenOf(::getpid(), "sleep").empty());
    EXPECT_EQ(failure("1;", script::kJScript), "");
}

// qumajs's side: a frame of the host it cannot read ends it at once (exit
// code 3), before or while the script runs; started by anything but its
// parent's id it does not start.
TEST(JScriptProcess, QumajsEndsOnAFrameItCannotRead)
{
    using namespace script::wire;
    struct Case {
        const char *name;
        std::vector<std::string> frames; // sent one after another
        int exitCode;
    };
    auto raw = [](uint32_t length, const std::string &bytes) {
        return std::string(reinterpret_cast<const char *>(&length), sizeof length) + bytes;
    };
    const std::string run = Writer(Op::Run).str("winQUMA.Device.Number;").u32(0).str("TwinQUMA").frame();
    const Case cases[] = {
        {"a frame longer than the host may send", {raw(kMaxHostFrame + 1, "")}, kExitBadFrame},
        {"a text longer than its frame", {raw(5, std::string("\x01\xff\xff\xff\x7f", 5))}, kExitBadFrame},
        {"not Run first", {Writer(Op::Reply).u8(0).frame()}, kExitBadFrame},
        {"Run with a byte too many", {raw(uint32_t(run.size() - 3), run.substr(4) + "x")}, kExitBadFrame},
        {"a reply with an unknown error kind", {run, Writer(Op::Reply).u8(9).str("x").frame()}, kExitBadFrame},
        {"a reply that is a request", {run, Writer(Op::Get).u32(0).str("x").frame()}, kExitBadFrame},
    };
    for (const Case &c : cases) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const std::string program = base::moduleDir() + "qumajs";
        const std::string parent = std::to_string(::getpid());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
        char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(parent.c_str()),
                        nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pair[1]);
        for (const std::string &f : c.frames)
            sendAll(pair[0], f);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name;
        ::close(pair[0]);
    }
    // Started with another parent's id, or without one.
    for (const std::string &parent : {std::string("1"), std::string()}) {
        const std::string program = base::moduleDir() + "qumajs";
        char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(parent.c_str()),
                        nullptr};
        if (parent.empty())
            argv[1] = nullptr;
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), kExitBadStart) << "parent '" << parent << "'";
    }
}

} // namespace
