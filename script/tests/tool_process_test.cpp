// qumascript runs one script file on the installation without the main
// program: message boxes and the end report on standard output, exit code 1
// when the script failed.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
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

// A save that writes nothing ends the script with an error naming the file
// and why: onto a FIFO, a socket or a device (which a save never replaces
// nor writes into) the script stops at that line, and the node stays as it
// was; a save into a regular file goes on.
TEST(QumascriptTool, ASaveThatWritesNothingEndsTheScriptWithItsError)
{
    // Short, for a socket's name.
    const std::string folder = "/tmp/qscr" + std::to_string(::getpid());
    fs::create_directories(folder);
    const std::string saved = base::programDir() + "saved.spc";
    const struct {
        NodeKind kind;
        const char *is;
    } nodes[] = {{NodeKind::Fifo, "a FIFO"},
                 {NodeKind::Socket, "a socket"},
                 {NodeKind::Device, "a character device"}};
    for (const auto &[kind, is] : nodes) {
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
                             target + "\": The spectrum could not be saved: " + target + " is " +
                             is + ", not a regular file\n");
        EXPECT_EQ(quma::test::nodeAt(target), before);
        EXPECT_TRUE(fs::is_regular_file(saved));
        fs::remove(target);
    }
    EXPECT_EQ(quma::test::fileNames(folder), std::vector<std::string>{});
    fs::remove_all(folder);
}

// A name is limited by its UTF-8 bytes on the file system: a script saves
// a name of 123 umlauts (250 bytes) twice over, and one of 126 (256 bytes,
// 130 in code page 1252) ends the script with that reason, naming the file
// readably; nothing is written under it or a cut name.
TEST(QumascriptTool, ANameIsLimitedByItsUtf8Bytes)
{
    const std::string folder = base::programDir() + "long";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string fits, tooLong;
    for (int i = 0; i < 123; ++i)
        fits += "\xC3\xBC";
    tooLong = fits + "\xC3\xBC\xC3\xBC\xC3\xBC";
    fits = folder + "/" + fits + ".spc";
    tooLong = folder + "/" + tooLong + ".spc";
    const quma::test::ProgramRun r =
        qumascript("long.vbs", "\xEF\xBB\xBFwinQUMA.Spectrum.Number = 1\r\n"
                               "winQUMA.Spectrum.Save \"" +
                                   fits + "\"\r\nwinQUMA.Spectrum.Save \"" + fits +
                                   "\"\r\nMsgBox \"saved twice\"\r\nwinQUMA.Spectrum.Save \"" +
                                   tooLong + "\"\r\n");
    EXPECT_EQ(r.exitCode, 1);
    // The script line in the report is cut when the test's folder has a
    // long name (a long TMPDIR); the reason names the whole file.
    EXPECT_EQ(
        r.out.rfind("MsgBox: saved twice\nError in script: Line 5: winQUMA.Spectrum.Save \"", 0),
        0u)
        << r.out;
    EXPECT_TRUE(r.out.ends_with(": The spectrum could not be saved: " + tooLong +
                                " holds a name of 256 bytes in UTF-8, longer than the 255 bytes a "
                                "file system name may have\n"))
        << r.out;
    EXPECT_EQ(quma::test::fileNames(folder),
              std::vector<std::string>{fits.substr(folder.size() + 1)});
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
#ifdef QUMA_SANITIZED
        // The JScript process's budget is taken on its resident memory, which
        // the address sanitizer's allocator swells past the budget (about
        // 570 MB against 240 MB for the nested ifs) before the engine's own
        // depth bound answers.
        if (std::string(c.name).ends_with(".js") && r.out.ends_with(": Out of memory\n"))
            continue;
#endif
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

// A time-out of a JScript names the line that ran (the engine's own report
// of a stopped script names none): a loop's body, or the function that the
// loop calls.
TEST(QumascriptTool, ATimeOutOfAJScriptNamesTheLineThatRan)
{
    const struct {
        const char *name;
        const char *text;
        const char *line;
    } cases[] = {
        {"loop.js", "var n = 0;\r\nwhile (true) {\r\n  n++;\r\n}\r\n", "Line 3: n++;"},
        {"called.js",
         "function next(x) {\r\n  return x + 1;\r\n}\r\nfor (var i = 0; ; i = next(i)) {}\r\n",
         "Line 2: return x + 1;"},
        {"nobraces.js", "var n = 0;\r\nMsgBox('made');\r\nwhile (true) n++;\r\n",
         "Line 3: while (true) n++;"},
    };
    for (const auto &c : cases) {
        const std::string file = scriptFile(c.name, c.text);
        // (Long enough for the JScript process to start on a loaded machine.)
        const quma::test::ProgramRun r = quma::test::runProgram(
            {base::moduleDir() + "qumascript", "--timeout", "5", file}, file + ".out");
        EXPECT_EQ(r.exitCode, 1) << c.name;
        const std::string end = std::string("Error in script: ") + c.line +
                                ": The script was stopped after its time-out of 5 s\n";
        EXPECT_TRUE(r.out.size() >= end.size() &&
                    r.out.compare(r.out.size() - end.size(), end.size(), end) == 0)
            << c.name << ": " << r.out;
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

namespace {

// A script file as a Windows editor saves it: each mark and its encoding of
// the same text ("grün €" and a line end).
std::string encoded(const std::string &mark, const std::u16string &text, bool bigEndian)
{
    std::string out = mark;
    for (const char16_t c : text) {
        const char lo = char(c & 0xFF), hi = char(c >> 8);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

} // namespace

// Scripts are read by their byte-order mark (UTF-8, UTF-16 LE and BE);
// without one as UTF-8 when all they hold beyond ASCII reads so (as the
// editor reads them), else as code page 1252; the mark itself is no part of
// the script.
TEST(QumascriptTool, ScriptsAreReadByTheirByteOrderMark)
{
    const std::u16string text = u"MsgBox \"gr\u00fcn \u20ac\" & Len(\"\u00fc\u20ac\")\r\n";
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"utf16le.vbs", encoded("\xFF\xFE", text, false)},
        {"utf16be.vbs", encoded("\xFE\xFF", text, true)},
        {"utf8.vbs",
         "\xEF\xBB\xBFMsgBox \"gr\xC3\xBCn \xE2\x82\xAC\" & Len(\"\xC3\xBC\xE2\x82\xAC\")\r\n"},
        {"utf8bare.vbs", "MsgBox \"gr\xC3\xBCn \xE2\x82\xAC\" & Len(\"\xC3\xBC\xE2\x82\xAC\")\r\n"},
        {"cp1252.vbs", "MsgBox \"gr\xFCn \x80\" & Len(\"\xFC\x80\")\r\n"},
    };
    for (const auto &c : cases) {
        const quma::test::ProgramRun r = qumascript(c.name, c.bytes);
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.out;
        EXPECT_EQ(r.out, "MsgBox: gr\xC3\xBCn \xE2\x82\xAC" "2\nScript done\n") << c.name;
    }
}

namespace {

// Runs qumascript on a file and reports its peak resident memory (KiB) and
// its standard output.
struct PeakRun {
    int exitCode = -1;
    long peakKb = 0;
    std::string out;
};

PeakRun peakOf(const std::string &name, const std::string &text)
{
    const std::string file = scriptFile(name, text);
    // A budget of 64 MB, written after the configuration is in place.
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const char *key = "Software\\Vandrel\\winQUMA32\\Script";
    if (!machine.writeDword(key, "MemoryLimitMB", 64))
        return {};
    const std::string outFile = file + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = base::moduleDir() + "qumascript";
    std::vector<std::string> args = {program, "--timeout", "60", file};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    PeakRun run;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return run;
    int status = 0;
    struct rusage usage = {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKb = usage.ru_maxrss;
    machine.deleteValue(key, "MemoryLimitMB");
    std::ifstream in(outFile);
    run.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

} // namespace

// A built-in reads a long text where it is, and what it would make beyond
// the scripts' memory budget ends "Out of memory" before it is made: the
// process's peak stays within the budget over what the same process takes
// for a script of no size (a copy of the text per call would take it to
// 96 MB). Measured against a script that only makes the text, the built-ins
// add less than half of what the text itself took; that holds in every
// build, also under the thread sanitizer, whose shadow of each page the
// program touches makes the text take several times its size there.
TEST(QumascriptTool, BuiltInsStayInsideTheMemoryBudget)
{
    const PeakRun small = peakOf("small.vbs", "s = Space(10)\r\nMsgBox Len(s)\r\n");
    const PeakRun text = peakOf("text.vbs", "s = Space(24000000)\r\nMsgBox Len(s)\r\n");
    const PeakRun big =
        peakOf("big.vbs", "s = Space(24000000)\r\n"
                          "MsgBox Len(s) & \" \" & InStr(s, \"x\") & \" \" & Len(Mid(s, 5, 3))\r\n"
                          "x = UCase(s)\r\n");
    EXPECT_EQ(small.exitCode, 0) << small.out;
    EXPECT_EQ(text.exitCode, 0) << text.out;
    EXPECT_EQ(big.exitCode, 1);
    EXPECT_EQ(big.out,
              "MsgBox: 24000000 0 3\nError in script: Line 3: x = UCase(s): Out of memory\n");
    const long textKb = text.peakKb - small.peakKb;
    const long builtInsKb = big.peakKb - text.peakKb;
    EXPECT_GT(textKb, 40 * 1024) << "the 48 MB text took " << textKb << " KiB";
    EXPECT_LT(builtInsKb, textKb / 2)
        << "the built-ins took " << builtInsKb << " KiB beside the text's " << textKb << " KiB";
#ifndef __SANITIZE_THREAD__
    // 48 MB of text under a budget of 64 MB; 16 MB of room for the rest.
    EXPECT_LT(big.peakKb - small.peakKb, 64 * 1024 + 16 * 1024)
        << "peak " << big.peakKb << " KiB against " << small.peakKb << " KiB";
#endif
}
