// qumascript runs one script file on the installation without the main
// program: message boxes and the end report on standard output, exit code 1
// when the script failed.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "platform/registry.h"
#include "processes.h"
#include "testsupport/folderfiles.h"
#include "testsupport/instance.h"
#include "testsupport/program.h"
#include "testsupport/specialfiles.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using quma::test::NodeKind;

// A script file in the test's program folder, on the default installation's
// configuration; its path.
std::string scriptFile(const std::string &name, const std::string &text)
{
    const fs::path config = fs::path(quma::test::instance().home) / "CONFIG";
    for (const auto &e : fs::directory_iterator(fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG"))
        fs::copy_file(e.path(), config / e.path().filename(), fs::copy_options::overwrite_existing);
    const std::string file = base::programDir() + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

// Runs qumascript on a script file.
quma::test::ProgramRun qumascript(const std::string &name, const std::string &text)
{
    const std::string file = scriptFile(name, text);
    return quma::test::runProgram({base::moduleDir() + "qumascript", "--timeout", "60", file},
                                  file + ".out");
}

TEST(QumascriptTool, VBScriptBoxesAndTheErrorReport)
{
    const quma::test::ProgramRun r =
        qumascript("boxes.vbs", "MsgBox \"ports \" & winQUMA.Utils.NumberOfPorts\r\n"
                                "MsgBox \"second\"\r\n"
                                "x = 1 / 0\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "MsgBox: ports 11\nMsgBox: second\n"
                     "Error in script: Line 3: x = 1 / 0: Division by zero\n");
}

TEST(QumascriptTool, JScriptEndsWithScriptDone)
{
    const quma::test::ProgramRun r =
        qumascript("done.js", "winQUMA.Spectrum.Number = 12;\n"
                              "winQUMA.Spectrum.Comment = 'from the tool';\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Script done\n");
}

// A save that writes nothing ends the script with an error naming the file:
// onto a FIFO, a socket or a device (which a save never replaces nor writes
// into) the script stops at that line, and the node stays as it was; a save
// into a regular file goes on.
TEST(QumascriptTool, ASaveThatWritesNothingEndsTheScriptWithItsError)
{
    // Short, for a socket's name.
    const std::string folder = "/tmp/qscr" + std::to_string(::getpid());
    fs::create_directories(folder);
    const std::string saved = base::programDir() + "saved.spc";
    for (const NodeKind kind : {NodeKind::Fifo, NodeKind::Socket, NodeKind::Device}) {
        SCOPED_TRACE(quma::test::kindName(kind));
        const std::string target = folder + "/node.spc";
        const quma::test::SpecialFile node(kind, target);
        if (!node.made()) {
            EXPECT_TRUE(kind == NodeKind::Device && ::geteuid() != 0); // needs root
            continue;
        }
        const quma::test::Node before = quma::test::nodeAt(target);
        fs::remove(saved);
        const quma::test::ProgramRun r =
            qumascript("save.vbs", "winQUMA.Spectrum.Number = 1\r\n"
                                   "winQUMA.Spectrum.Save \"" +
                                       saved +
                                       "\"\r\n"
                                       "MsgBox \"first saved\"\r\n"
                                       "winQUMA.Spectrum.Save \"" +
                                       target +
                                       "\"\r\n"
                                       "MsgBox \"after the node\"\r\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "MsgBox: first saved\nError in script: Line 4: winQUMA.Spectrum.Save \"" +
                             target + "\": The spectrum could not be saved: " + target + "\n");
        EXPECT_EQ(quma::test::nodeAt(target), before);
        EXPECT_TRUE(fs::is_regular_file(saved));
        fs::remove(target);
    }
    EXPECT_EQ(quma::test::fileNames(folder), std::vector<std::string>{});
    fs::remove_all(folder);
}

std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Scripts of extreme shape end with an error of the language, and the tool
// lives to report it: VBScript with "Out of stack space", JScript with the
// engine's own errors.
TEST(QumascriptTool, ExtremeScriptsEndWithAnErrorReport)
{
    struct Case {
        const char *name;
        std::string text;
        const char *report; // the end of the report's line
    } cases[] = {
        {"terms.vbs", "x = 1" + repeat(" + 1", 300000) + "\r\n", ": Out of stack space\n"},
        {"ifs.vbs", repeat("If 1 Then\r\n", 200000) + "x = 1\r\n" + repeat("End If\r\n", 200000),
         "If 1 Then: Out of stack space\n"},
        {"recursion.vbs", "Function F(n)\r\nF = F(n + 1)\r\nEnd Function\r\nx = F(1)\r\n",
         "F = F(n + 1): Out of stack space\n"},
        // A million nested Ifs (19 MB): what reading them takes counts
        // against the budget, which refuses them.
        {"millionifs.vbs",
         repeat("If 1 Then\r\n", 1000000) + "x = 1\r\n" + repeat("End If\r\n", 1000000),
         "Error in script: Out of memory\n"},
        {"memory.vbs", "s = \"a\"\r\nDo\r\ns = s & s\r\nLoop\r\n", "s = s & s: Out of memory\n"},
        {"terms.js", "var x = 1" + repeat(" + 1", 300000) + ";\n",
         "SyntaxError: Maximum statement or expression depth exceeded\n"},
        {"ifs.js", repeat("if (1) {\n", 200000) + "x = 1;\n" + repeat("}\n", 200000),
         "SyntaxError: Maximum statement or expression depth exceeded\n"},
        {"recursion.js", "function f(n) { return f(n + 1); }\nf(1);\n",
         "RangeError: Maximum call stack size exceeded.\n"},
    };
    for (const Case &c : cases) {
        const std::string file = scriptFile(c.name, c.text);
        // VBScript with a smaller budget for the strings and arrays of a
        // script than the default 512 MB, through the machine-wide setting
        // (written after the configuration is in place); JScript with the
        // default, inside which the engine's own bounds come first.
        platform::Registry machine(platform::Registry::Hive::LocalMachine);
        const char *key = "Software\\Vandrel\\winQUMA32\\Script";
        if (std::string(c.name).ends_with(".vbs"))
            ASSERT_TRUE(machine.writeDword(key, "MemoryLimitMB", 64));
        else
            machine.deleteValue(key, "MemoryLimitMB");
        const quma::test::ProgramRun r = quma::test::runProgram(
            {base::moduleDir() + "qumascript", "--timeout", "60", file}, file + ".out");
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.out.rfind("Error in script: ", 0), 0u)
            << c.name << ": " << r.out.substr(0, 200);
        const std::string end = c.report;
        EXPECT_TRUE(r.out.size() >= end.size() &&
                    r.out.compare(r.out.size() - end.size(), end.size(), end) == 0)
            << c.name << ": " << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
    }
}

// A time-out ends a VBScript also inside a Class_Terminate, wherever the
// object goes, and is reported as the stop it is: the statements after the
// release do not run, and the tool exits with 1.
TEST(QumascriptTool, ATimeOutInsideClassTerminateIsReportedAsAStop)
{
    const std::string looping = "Class C\r\nPrivate Sub Class_Terminate\r\nOn Error Resume Next\r\n"
                                "Do\r\nLoop\r\nEnd Sub\r\nEnd Class\r\nOn Error Resume Next\r\n"
                                "Set o = New C\r\nMsgBox \"made\"\r\n";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"release.vbs", looping + "Set o = Nothing\r\nMsgBox \"after\"\r\n"},
        {"end.vbs", looping},
    };
    for (const auto &c : cases) {
        const std::string file = scriptFile(c.name, c.text);
        const quma::test::ProgramRun r = quma::test::runProgram(
            {base::moduleDir() + "qumascript", "--timeout", "0.5", file}, file + ".out");
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.out, "MsgBox: made\nError in script: Line 4: Do: "
                         "The script was stopped after its time-out of 0.5 s\n")
            << c.name;
    }
}

// The process of a JScript ends with the program that started it, even
// when that program is killed while the script runs.
TEST(QumascriptTool, AJScriptsProcessEndsWithTheProgramThatStartedIt)
{
    const std::string file = scriptFile("endless.js", "for (;;) {}\n");
    const std::string program = base::moduleDir() + "qumascript";
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(file.c_str()), nullptr};
    pid_t tool = 0;
    ASSERT_EQ(::posix_spawn(&tool, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // Polls in short steps until cond holds or 20 s passed.
    auto within = [](auto cond) {
        for (int i = 0; i < 1000; ++i) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    std::vector<scripttest::Process> js;
    EXPECT_TRUE(within([&] { return !(js = scripttest::childrenOf(tool, "qumajs")).empty(); }));
    ::kill(tool, SIGKILL);
    int status = 0;
    ::waitpid(tool, &status, 0);
    ASSERT_EQ(js.size(), 1u);
    EXPECT_TRUE(within([&] { return scripttest::ended(js[0].pid); }));
}

} // namespace
