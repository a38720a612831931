// Procedures end to end through kordelhost on the default installation: an
// acquisition on a simulated port resumed through the completion chain, a
// nested procedure, an error inside Try, and the exit code of a failure.
#include <unistd.h>
#include <csignal>
#include <sys/wait.h>
#include <spawn.h>
#include <fcntl.h>
#include <functional>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/numtext.h"
#include "base/paths.h"
#include "include/Qumaint32.h"
#include "interpreter/tests/kordeltest.h"
#include "platform/process.h"
#include "testsupport/children.h"
#include "testsupport/folderfiles.h"
#include "testsupport/instance.h"
#include "testsupport/program.h"
#include "testsupport/savecases.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

using kordeltest::HostRun;
using kordeltest::kordelhost;

class KordelHost : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    static void SetUpTestSuite()
    {
        kordeltest::installDefault();
    }
    void SetUp() override { kordeltest::removeLogs(); }
};

// The value a procedure printed as "NAME=value".
double printedValue(const HostRun &r, const std::string &name)
{
    const std::string key = " " + name + "=";
    const size_t at = r.out.find(key);
    if (at == std::string::npos)
        return -1e9;
    const char *start = r.out.c_str() + at + key.size();
    if (*start == '"')
        ++start;
    char *end = nullptr;
    const double v = base::cStrtod(start, &end);
    return end == start ? -1e9 : v;
}

// On the simulated ISA card of port 1 and the simulated Zemx card of port 5
// (whose card keeps the preset itself): the host reads the port table as the
// main program does, so both report their preset's end.
TEST_F(KordelHost, AcquisitionResumedThroughTheCompletionChain)
{
    kordeltest::procedure("MEASURE", {
                                         "PresetRealtime $%2 1",
                                         "ClearSpectrum $%2",
                                         "StartAcquisition $%2 &",
                                         "SaveSpectrum $%2 $%1",
                                         "Print RESULT.TXT 2 2 $%1",
                                         "VARIABLES",
                                     });
    kordeltest::writeFile(kordeltest::configDir() + "/RESULT.TXT", "header\r\n%s measured\r\n");
    for (const char *port : {"1", "5"}) {
        SCOPED_TRACE(port);
        const std::string name = std::string("port") + port;
        const HostRun r = kordelhost({"MEASURE -p=1 " + name + " " + port});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::string preset = std::string("preset: port ") + port + ": KORDEL @ -p=1";
        EXPECT_TRUE(r.has(preset)) << r.out;
        EXPECT_TRUE(r.has("message: Port 1 MEASURE: " + name + " measured")) << r.out;
        EXPECT_TRUE(r.has("Task ended: MEASURE Port=1 Level=1 ID=")) << r.out;
        // The preset ended the acquisition before the task went on and saved it.
        EXPECT_LT(r.out.find(preset), r.out.find("message: Port 1 MEASURE"));
        const std::string saved = kordeltest::readFile(base::spectrumDir() + name);
        const size_t real = saved.find("RealTime");
        ASSERT_NE(real, std::string::npos) << "the spectrum file was written";
        EXPECT_GE(std::stod(saved.substr(saved.find(':', real) + 1)), 1.0)
            << "it ran until its preset of 1 s";
    }
}

// The digital cards' discriminators (the Zemx card of port 5, the USB
// instrument of port 8) read back what was set.
TEST_F(KordelHost, DigitalCardDiscriminatorsReadBack)
{
    kordeltest::procedure("DISC", {
                                      "SetLLD $%1 50",
                                      "SetULD $%1 900",
                                      "GetLLD L $%1",
                                      "GetULD U $%1",
                                      "Print x 0 2 LLD=$L",
                                      "Print x 0 2 ULD=$U",
                                      "VARIABLES",
                                      "L %s",
                                      "U %s",
                                  });
    for (const char *port : {"5", "8"}) {
        SCOPED_TRACE(port);
        const HostRun r = kordelhost({std::string("DISC -p=1 ") + port});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(printedValue(r, "LLD"), 50) << r.out;
        EXPECT_EQ(printedValue(r, "ULD"), 900) << r.out;
    }
}

TEST_F(KordelHost, NestedProcedureAndErrorInsideTry)
{
    kordeltest::procedure("OUTER", {
                                       "Print x 0 2 outer-start",
                                       "Kordel INNER -p=2 7",
                                       "Try",
                                       "NoSuchCommand 1",
                                       "Print x 0 2 not-reached",
                                       "Except",
                                       "Print x 0 2 $ExceptionMessage",
                                       "EndTry",
                                       "Print x 0 2 outer-end",
                                       "VARIABLES",
                                   });
    kordeltest::procedure("INNER", {"Print x 0 2 $%1", "VARIABLES"});
    const HostRun r = kordelhost({"OUTER -p=2"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> order = {
        "message: Port 2 OUTER:  outer-start",
        "Task added: INNER Port=2 Level=2",
        "message: Port 2 INNER:  7",
        "Task ended: INNER Port=2 Level=2 ID=",
        "message: Port 2 OUTER:   No valid command: NoSuchCommand",
        "message: Port 2 OUTER:  outer-end",
        "Task ended: OUTER Port=2 Level=1 ID=",
    };
    size_t at = 0;
    for (const std::string &o : order) {
        const size_t found = r.out.find(o, at);
        ASSERT_NE(found, std::string::npos) << o << "\n" << r.out;
        at = found;
    }
    EXPECT_FALSE(r.has("not-reached"));
}

TEST_F(KordelHost, AFailingProcedureGivesExitCodeOne)
{
    kordeltest::procedure("BAD", {"Gotox", "VARIABLES"});
    const HostRun r = kordelhost({"BAD -p=3"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(r.has("BAD:  No valid command: Gotox [Line: 1]")) << r.out;
    const HostRun missing = kordelhost({"NOSUCHFILE -p=3"});
    EXPECT_EQ(missing.exitCode, 1) << missing.out;
    EXPECT_TRUE(missing.has(" File not found:")) << missing.out;
}

// Procedures that save (a spectrum, a line appended to a text file, a copy
// of a file) onto a name that stands for no regular file its user may write
// (a FIFO, a read-only file, a link to a FIFO, a folder): the task ends with
// the error, which names the file and the reason; nothing there is
// replaced. Where the test runs as root (who may write a file of mode 0444)
// the read-only file is one marked immutable, which root may not write
// either; a file system without that mark leaves the case out.
TEST_F(KordelHost, SavesOntoWhatIsNoWritableFileEndWithTheReason)
{
    kordeltest::procedure("SAVEIT", {"SaveSpectrum 1 $%1", "VARIABLES"});
    kordeltest::procedure("APPENDIT", {"AppendFile 1 $%1 line", "VARIABLES"});
    const std::string source = quma::test::instance().root + "/kordelsource.txt";
    kordeltest::writeFile(source, "source\r\n");
    kordeltest::procedure("COPYIT", {"CopyFile 1 " + source + " $%1 1", "VARIABLES"});
    const std::string folder = quma::test::instance().root + "/kordelcases";
    for (const quma::test::SaveCase c : quma::test::kSaveCases)
        for (const char *procedure : {"SAVEIT", "APPENDIT", "COPYIT"}) {
            SCOPED_TRACE(std::string(quma::test::saveCaseName(c)) + " by " + procedure);
            fs::create_directories(folder);
            {
                const quma::test::SaveCaseNode node(c, folder + "/target.spc",
                                                    quma::test::ReadOnly::ForRoot);
                if (!node.made() && c == quma::test::SaveCase::ReadOnlyFile) {
                    std::cout << "(no immutable file here: the read-only case is left out)\n";
                    continue;
                }
                ASSERT_TRUE(node.made());
                const HostRun r = kordelhost({std::string(procedure) + " -p=1 " + node.path()});
                EXPECT_EQ(r.exitCode, 1) << r.out;
                EXPECT_TRUE(r.has(node.reason())) << r.out;
                EXPECT_EQ(node.changes(), "");
            }
            fs::remove_all(folder);
        }
    EXPECT_EQ(kordeltest::readFile(source), "source\r\n");
}

// A program of the suite run with its standard output and errors into one
// file, from the program folder: its exit code and what it printed.
HostRun runTool(const std::string &tool, const std::vector<std::string> &args)
{
    std::vector<std::string> all = {base::moduleDir() + tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = base::programDir() + tool + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    HostRun r;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return r;
    // Each run takes a few seconds; its own --timeout bounds a script.
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; (done = ::waitpid(pid, &status, WNOHANG)) == 0 && waited < 90000;
         waited += 20)
        ::usleep(20000);
    if (done != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << tool << " did not end within 90 s";
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = kordeltest::readFile(out);
    return r;
}

// A name with a letter beyond ASCII reaches the file system in UTF-8 from
// every source: a procedure file in code page 1252, a script in UTF-8 (with
// its byte-order mark or without it, as the editor reads such a text) and
// one in code page 1252, and the command-line
// harness (its argument in UTF-8). Each writes the one file "Müller.spc",
// which a procedure's LoadSpectrum (the core's load, as the main program's
// Load calls it with the name in code page 1252) finds. A name that code
// page 1252 cannot hold (Greek) is refused with that reason, not written
// under another name.
TEST_F(KordelHost, ANameBeyondAsciiIsOneUtf8FileForEveryProgram)
{
    const std::string folder = quma::test::instance().root + "/names";
    const std::string utf8 = "M\xC3\xBCller.spc", cp1252 = "M\xFCller.spc";
    kordeltest::procedure("SAVENAME", {"SaveSpectrum 1 " + folder + "/" + cp1252, "VARIABLES"});
    kordeltest::procedure("LOADNAME", {"LoadSpectrum 2 " + folder + "/" + cp1252, "VARIABLES"});
    auto script = [&](const std::string &name, const std::string &text) {
        const std::string file = base::programDir() + name;
        kordeltest::writeFile(file, text);
        return runTool("qumascript", {"--timeout", "60", file});
    };
    const std::string save = "winQUMA.Spectrum.Number = 1\r\nwinQUMA.Spectrum.Save \"" + folder;
    const struct {
        const char *source;
        std::function<HostRun()> write;
    } writers[] = {
        {"a procedure in code page 1252", [&] { return kordelhost({"SAVENAME -p=1"}); }},
        {"a script in UTF-8",
         [&] { return script("utf8.vbs", "\xEF\xBB\xBF" + save + "/" + utf8 + "\"\r\n"); }},
        {"a script in UTF-8 without its mark",
         [&] { return script("bare.vbs", save + "/" + utf8 + "\"\r\n"); }},
        {"a script in code page 1252",
         [&] { return script("cp1252.vbs", save + "/" + cp1252 + "\"\r\n"); }},
        {"the harness",
         [&] {
             return runTool("qumacli", {"run", "--port", "9", "--seconds", "1", "--out",
                                        folder + "/" + utf8});
         }},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.source);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const HostRun written = w.write();
        EXPECT_EQ(written.exitCode, 0) << written.out;
        EXPECT_EQ(quma::test::fileNames(folder), std::vector<std::string>{utf8});
        const HostRun loaded = kordelhost({"LOADNAME -p=1"});
        EXPECT_EQ(loaded.exitCode, 0) << loaded.out;
        EXPECT_FALSE(loaded.has("File not found")) << loaded.out;
    }

    const std::string greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1.spc";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const HostRun harness =
        runTool("qumacli", {"run", "--port", "9", "--seconds", "1", "--out", folder + "/" + greek});
    EXPECT_EQ(harness.exitCode, 1) << harness.out;
    EXPECT_TRUE(harness.has(folder + "/" + greek + ": the name holds characters that code page "
                                                   "1252 cannot hold"))
        << harness.out;
    const HostRun scripted = script("greek.vbs", "\xEF\xBB\xBF" + save + "/" + greek + "\"\r\n");
    EXPECT_EQ(scripted.exitCode, 1) << scripted.out;
    EXPECT_TRUE(scripted.has("the name holds characters that code page 1252 cannot hold"))
        << scripted.out;
    EXPECT_TRUE(quma::test::fileNames(folder).empty());
}

// Calibrates, marks ROIs, acquires on a simulated port, integrates and fits
// the lines of the default installation's generator (Cs137 and Co60 among
// them, at 0.4 keV per channel, 45 keV FWHM at 662 keV) and reads the
// results back.
TEST_F(KordelHost, CalibrateAcquireIntegrateAndReadBack)
{
    kordeltest::procedure("ANALYSE", {
                                         "PresetRealtime 1 4",
                                         "ClearSpectrum 1",
                                         "DeleteAllRois 1",
                                         "EnergyCalibration 1 1000 400 3000 1200",
                                         "MkNaiRoi 1 662 0 L R C",
                                         "MkNaiRoi 1 1332.5 0",
                                         "StartAcquisition 1 &",
                                         "GetRealtime RT 1",
                                         "Integrate 1 CEN FW NET GROSS BG 662",
                                         "Integrate 1 CEN2 FW2 NET2 GROSS2 BG2 1332.5",
                                         "Integrate 1 CEN3 FW3 NET3 GROSS3 BG3 1110 1235",
                                         "GetROIInfo D 1 1 RL RR RC",
                                         "GetMinMaxAverageValue 1 1500 1800 1 0 MIN MAX MEAN",
                                         "CheckCursorInROI 1 CL CR CG 1655",
                                         "Print x 0 2 RT=$RT",
                                         "Print x 0 2 CEN=$CEN",
                                         "Print x 0 2 FW=$FW",
                                         "Print x 0 2 NET=$NET",
                                         "Print x 0 2 GROSS=$GROSS",
                                         "Print x 0 2 BG=$BG",
                                         "Print x 0 2 CEN2=$CEN2",
                                         "Print x 0 2 CEN3=$CEN3",
                                         "Print x 0 2 RL=$RL",
                                         "Print x 0 2 RR=$RR",
                                         "Print x 0 2 MAX=$MAX",
                                         "Print x 0 2 CG=$CG",
                                         "VARIABLES",
                                         "RT %s",
                                         "CEN %s",
                                         "FW %s",
                                         "NET %s",
                                         "GROSS %s",
                                         "BG %s",
                                         "CEN2 %s",
                                         "FW2 %s",
                                         "NET2 %s",
                                         "GROSS2 %s",
                                         "BG2 %s",
                                         "CEN3 %s",
                                         "FW3 %s",
                                         "NET3 %s",
                                         "GROSS3 %s",
                                         "BG3 %s",
                                         "L %s",
                                         "R %s",
                                         "C %s",
                                         "D %s",
                                         "RL %s",
                                         "RR %s",
                                         "RC %s",
                                         "MIN %s",
                                         "MAX %s",
                                         "MEAN %s",
                                         "CL %s",
                                         "CR %s",
                                         "CG %s",
                                     });
    const HostRun r = kordelhost({"ANALYSE -p=1"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_GE(printedValue(r, "RT"), 4.0) << r.out;
    // The lines where the generator puts them, in keV of the calibration.
    EXPECT_NEAR(printedValue(r, "CEN"), 661.7, 4) << r.out;
    EXPECT_NEAR(printedValue(r, "CEN2"), 1332.5, 6) << r.out;
    EXPECT_NEAR(printedValue(r, "CEN3"), 1173.2, 6) << r.out;
    EXPECT_NEAR(printedValue(r, "FW"), 45, 8) << r.out;
    // A real peak: its area is most of the region's counts, and the
    // background is what is left of them.
    const double net = printedValue(r, "NET"), gross = printedValue(r, "GROSS");
    EXPECT_GT(net, 500) << r.out;
    EXPECT_GT(gross, net) << r.out;
    EXPECT_NEAR(printedValue(r, "BG"), gross - net, 0.02) << r.out;
    // The ROI of one NaI width to each side of 662 keV, in channels of 0.4 keV.
    EXPECT_NEAR(printedValue(r, "RL"), 1510, 2) << r.out;
    EXPECT_NEAR(printedValue(r, "RR"), 1800, 2) << r.out;
    EXPECT_GT(printedValue(r, "MAX"), 0) << r.out;
    EXPECT_EQ(printedValue(r, "CG"), 1) << r.out;
}

// A number list starts and stops the simulated port (the word that is no
// number passed over) and resumes the task at its preset; getters, the
// SIPPING protocol and text files run against the real core in the host
// process.
TEST_F(KordelHost, PortListsGettersAndFiles)
{
    kordeltest::procedure("PORTS", {
                                       "PresetRealtime 1 1",
                                       "ClearSpectrum 1 2 x 3",
                                       "StartAcquisition 1 x",
                                       "AcquisitionStatus S1 1",
                                       "StopAcquisition 1 x",
                                       "AcquisitionStatus Z1 1",
                                       "StartAcquisition 1 x &",
                                       "GetDeviceType T1 1",
                                       "GetRealtime R1 1",
                                       "GetRealtime R4 4",
                                       "GetSpectrumLength N1 1",
                                       "WriteSippingFile 1 PROT.TXT 7 10.4 20.6",
                                       "ReadFromFile LINE PROT.TXT 1 1",
                                       "AppendFile 0 NOTE.TXT first line",
                                       "FileExists 0 NOTE.TXT E",
                                       "AutoScale 1",
                                       "Print x 0 2 S1=$S1",
                                       "Print x 0 2 Z1=$Z1",
                                       "Print x 0 2 R1=$R1",
                                       "Print x 0 2 R4=$R4",
                                       "Print x 0 2 T1=$T1",
                                       "Print x 0 2 N1=$N1",
                                       "Print x 0 2 LINE=$LINE",
                                       "Print x 0 2 E=$E",
                                       "VARIABLES",
                                       "S1 %s",
                                       "Z1 %s",
                                       "R1 %s",
                                       "R4 %s",
                                       "T1 %s",
                                       "N1 %s",
                                       "LINE %s",
                                       "E %s",
                                   });
    const HostRun r = kordelhost({"PORTS -p=5"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.has("T1=\"I\"")) << r.out;
    // The ports of the list ran and were stopped; port 4 was not in it.
    EXPECT_NE(printedValue(r, "S1"), printedValue(r, "Z1")) << r.out;
    EXPECT_GE(printedValue(r, "R1"), 1.0) << r.out; // resumed at its preset
    EXPECT_EQ(printedValue(r, "R4"), 0) << r.out;
    EXPECT_GT(printedValue(r, "N1"), 0) << r.out;
    EXPECT_TRUE(r.has(",7,0,0,0,10,21,0\"")) << r.out; // shared floats 0 in a fresh installation
    EXPECT_TRUE(r.has("E=\"1\"")) << r.out;
}

// EnergyToChannel in a procedure on spectra whose length nobody has asked
// since the host started (port-I/O cards of 8192 and 2048 channels, a Zemx
// card, a card of type A): the channel of an energy on every shape of
// calibration from points, against the polynomial through the points worked
// out here. One host per shape, so that every spectrum's length is unasked
// when the shape is tried.
TEST_F(KordelHost, EnergyToChannelOnSpectraWhoseLengthNobodyAsked)
{
    struct Case {
        const char *name;
        std::vector<double> points; // channel, energy, ...
        double channel;             // where the energy asked for lies
    } cases[] = {
        {.name = "three points on a line", .points = {500, 251, 4000, 2001, 7500, 3751},
         .channel = 1347.7384},
        {.name = "two points", .points = {1000, 400, 3000, 1200}, .channel = 1250.25},
        {.name = "bent quadratic", .points = {100, 50, 1000, 520, 2000, 1100},
         .channel = 1530.25},
        {.name = "cubic", .points = {100, 40, 800, 330, 1600, 700, 2000, 905},
         .channel = 1777.25},
    };
    const int spectra[] = {1, 2, 5, 9};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The polynomial through the points (Lagrange form) at the channel.
        double energy = 0;
        for (size_t i = 0; i < c.points.size(); i += 2) {
            double term = c.points[i + 1];
            for (size_t j = 0; j < c.points.size(); j += 2)
                if (j != i)
                    term *= (c.channel - c.points[j]) / (c.points[i] - c.points[j]);
            energy += term;
        }
        std::string calibration;
        for (double v : c.points)
            calibration += " " + base::formatFixed(v, 0);
        std::vector<std::string> lines, variables = {"VARIABLES"};
        for (int spec : spectra) {
            const std::string n = "C" + std::to_string(spec);
            lines.push_back("EnergyCalibration " + std::to_string(spec) + calibration);
            lines.push_back("EnergyToChannel " + n + " " + std::to_string(spec) + " " +
                            base::formatFixed(energy, 6));
            lines.push_back("Print x 0 2 " + n + "=$" + n);
            variables.push_back(n + " %s");
        }
        lines.insert(lines.end(), variables.begin(), variables.end());
        kordeltest::procedure("TOCHANNEL", lines);
        const HostRun r = kordelhost({"TOCHANNEL -p=1"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        for (int spec : spectra) {
            // The command gives whole channels.
            EXPECT_NEAR(printedValue(r, "C" + std::to_string(spec)), c.channel, 0.5)
                << "spectrum " << spec << "\n"
                << r.out;
        }
    }
}

// A real-time or live-time preset of 0 is no preset, on every family of the
// default installation (the ISA and the second port-I/O card, the Velkrin,
// a Zemx card, the USB spectrometer, a card of type A): each port started
// after it runs until it is stopped, and holds its real time and counts.
TEST_F(KordelHost, PresetOfZeroIsNoPresetOnEveryFamily)
{
    const int ports[] = {1, 2, 3, 5, 8, 9};
    for (const char *preset : {"PresetRealtime", "PresetLivetime"}) {
        SCOPED_TRACE(preset);
        std::vector<std::string> lines, variables = {"VARIABLES"};
        for (int p : ports) {
            const std::string n = std::to_string(p);
            lines.push_back("ClearSpectrum " + n);
            lines.push_back(std::string(preset) + " " + n + " 0");
        }
        for (int p : ports)
            lines.push_back("StartAcquisition " + std::to_string(p));
        lines.push_back("Wait 3");
        for (int p : ports) {
            const std::string n = std::to_string(p);
            lines.push_back("AcquisitionStatus S" + n + " " + n);
        }
        lines.push_back("StopAcquisitionAll");
        for (int p : ports) {
            const std::string n = std::to_string(p);
            lines.push_back("GetRealtime R" + n + " " + n);
            lines.push_back("GetMinMaxAverageValue " + n + " 0 1000 1 0 MIN" + n + " MAX" + n +
                            " MEAN" + n);
            lines.push_back("Print x 0 2 S" + n + "=$S" + n);
            lines.push_back("Print x 0 2 R" + n + "=$R" + n);
            lines.push_back("Print x 0 2 MEAN" + n + "=$MEAN" + n);
            for (const char *v : {"S", "R", "MIN", "MAX", "MEAN"})
                variables.push_back(v + n + " %s");
        }
        lines.insert(lines.end(), variables.begin(), variables.end());
        kordeltest::procedure("NOPRESET", lines);
        const HostRun r = kordelhost({"NOPRESET -p=1"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        for (int p : ports) {
            const std::string n = std::to_string(p);
            SCOPED_TRACE("port " + n);
            EXPECT_EQ(printedValue(r, "S" + n), 1) << "running after 3 s\n" << r.out;
            EXPECT_GE(printedValue(r, "R" + n), 2.0) << r.out;
            EXPECT_GT(printedValue(r, "MEAN" + n), 0) << "counts\n" << r.out;
        }
    }
}

// The example ENERCAL, asked to go on, measures spectrum 1 for 3 s and
// calibrates it on the Cs-137 line between channels 1550 and 1760, whatever
// calibration the spectrum had (its window in energies then), or refuses
// and leaves the calibration as it was: when nothing significant lies there,
// and when the peak there is a line of Co-60, told by its other line beside
// it (0.88 of the channel of the 1332 keV line, 1.14 of that of the 1173
// keV line). The simulated sources put their lines at 0.4 keV a channel
// (0.8 and 0.709 for the gains that bring a Co-60 line into the window);
// Compton continua and other lines around the Cs-137 line are no reason to
// refuse.
TEST_F(KordelHost, EnerCalFindsItsLineOrLeavesTheCalibration)
{
    const std::string machine = kordeltest::configDir() + "/machine.ini";
    const std::string settings = kordeltest::readFile(machine);
    constexpr double kCs137 = 661.66 / 1654; // keV a channel on the Cs-137 line
    struct Case {
        const char *name;
        const char *nuclides, *keVPerChannel;
        const char *before; // the calibration points before (0 0: none)
        const char *told;   // what the example prints
        double slope;       // keV a channel afterwards (0.5 or 0: the one before)
    } cases[] = {
        {"Cs-137 alone, calibrated before", "Cs137", "0.4", "1000 500",
         "Cs-137 (661.66 keV) found at channel", kCs137},
        {"Cs-137 among other lines, not calibrated before", "Cs137,Co60,K40", "0.4", "0 0",
         "Cs-137 (661.66 keV) found at channel", kCs137},
        {"Cs-137 among other lines, calibrated before", "Cs137,Co60,K40", "0.4", "1000 500",
         "Cs-137 (661.66 keV) found at channel", kCs137},
        {"Co-60 only in the window", "Co60", "0.8", "1000 500", "is the 1332 keV line of Co-60",
         0.5},
        {"Co-60's 1332 keV line in the window among other lines", "Cs137,Co60,K40", "0.8", "0 0",
         "is the 1332 keV line of Co-60", 0},
        {"Co-60's 1173 keV line in the window", "Co60", "0.70933", "1000 500",
         "is the 1173 keV line of Co-60", 0.5},
        {"background only", "", "0.4", "1000 500", "No significant Cs-137 peak", 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = settings;
        const auto set = [&](const std::string &key, const std::string &value) {
            const size_t at = changed.find("\"" + key + "\"=\"");
            ASSERT_NE(at, std::string::npos) << key;
            const size_t from = at + key.size() + 4, to = changed.find('"', from);
            changed.replace(from, to - from, value);
        };
        set("Nuclides", c.nuclides);
        set("KeVPerChannel", c.keVPerChannel);
        kordeltest::writeFile(machine, changed);
        kordeltest::procedure("CALIBRATE", {
                                               std::string("EnergyCalibration 1 0 0 ") + c.before,
                                               "Kordel ENERCAL -p=1",
                                               "GetEnergyCalibrationCoefficients 1 A B C D",
                                               "Print x 0 2 SLOPE=$C",
                                               "VARIABLES",
                                               "A %s",
                                               "B %s",
                                               "C %s",
                                               "D %s",
                                           });
        const HostRun r = kordelhost({"CALIBRATE -p=1"});
        kordeltest::writeFile(machine, settings);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(r.has("Kordel Question: ENERCAL: Spectrum 1 is cleared")) << r.out;
        EXPECT_TRUE(r.has(c.told)) << r.out;
        const double slope = printedValue(r, "SLOPE");
        if (c.slope == kCs137)
            EXPECT_NEAR(slope, c.slope, 0.002) << r.out;
        else
            EXPECT_EQ(slope, c.slope) << "the calibration before\n" << r.out;
    }
}

// FilterDoseChannels on MCS spectra of the real core: the sub-spectrum
// number (from the driver) points past the latest channel; a spike there
// (above 60000 after a value below 58000) is replaced by the channel before
// it: the MCS channel is set to the latest channel and written (read back by
// copying the current sub-spectrum, 4, into spectrum 15), which moves the
// MCS channel on. Without a spike nothing is written: the MCS channel stays 0.
// One run of the host holds every case, each on a spectrum of its own. The
// spectra are above 11, the ports of the default installation: spectra 5 to
// 7 belong to its simulated Zemx cards, which refill them from the card on
// every tick of their port, so a value written there is lost whenever such a
// tick comes before the read-back.
TEST_F(KordelHost, FilterDoseChannelsReplacesASpike)
{
    struct Case {
        int spectrum;
        const char *before, *latest;
        bool written;
        double mcsChannel; // afterwards
    };
    const Case cases[] = {
        {12, "57000", "61000", true, 4},  // 57000 written into channel 3
        {14, "59000", "61000", false, 0}, // the channel before is high too: no spike
        {13, "57000", "60000", false, 0}, // not above 60000
    };
    std::vector<std::string> lines, variables = {"VARIABLES"};
    for (const Case &c : cases) {
        const std::string s = std::to_string(c.spectrum);
        for (const std::string &l : {
                 "SetSpectrumLength " + s + " 1024",
                 "SetNumberOfSubSpectra " + s + " 8",
                 "SetSubSpectrumNumber " + s + " 4",
                 "SetChannel " + s + " 4 3 123",
                 "SetChannel " + s + " 0 2 " + c.before + " " + c.latest,
                 "SetMCSChannelNumber " + s + " 0",
                 "FilterDoseChannels " + s,
                 "GetMCSChannelNumber M" + s + " " + s,
                 "AddSubSpectra " + s + " 15 4 4",
                 "GetChannel A" + s + " 15 3",
                 "Print x 0 2 M" + s + "=$M" + s,
                 "Print x 0 2 A" + s + "=$A" + s,
             })
            lines.push_back(l);
        variables.push_back("M" + s + " %s");
        variables.push_back("A" + s + " %s");
    }
    lines.insert(lines.end(), variables.begin(), variables.end());
    kordeltest::procedure("DOSE", lines);
    const HostRun r = kordelhost({"DOSE -p=5"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (const Case &c : cases) {
        const std::string s = std::to_string(c.spectrum);
        const double latest = printedValue(r, "A" + s);
        ASSERT_GE(latest, 0) << r.out;
        if (c.written) {
            EXPECT_EQ(latest, 57000) << r.out;
        } else {
            EXPECT_NE(latest, std::stod(c.before)) << r.out;
        }
        EXPECT_EQ(printedValue(r, "M" + s), c.mcsChannel) << c.before << " " << c.latest;
    }
}

// The handheld commands on a port without a handheld (port 1 of the default
// installation, a card without a serial link): every transfer fails without
// touching the spectrum, whose name and counts stay as they were.
TEST_F(KordelHost, HandheldCommandsOnAPortWithoutAHandheldLeaveTheSpectrum)
{
    kordeltest::procedure("HANDHELD", {
                                          "SetSpectrumName 1 KEEP1.SPC",
                                          "SetChannel 1 0 10 77",
                                          "LoadVelkrinActSpec 1",
                                          "LoadVelkrinTopSpec 1",
                                          "ClearVelkrinTopSpec 1",
                                          "ClearVelkrinActSpec 1",
                                          "SendVelkrinActualSpectrum 1",
                                          "GetSpectrumName N1 1",
                                          "GetChannel C1 1 10",
                                          "Print x 0 2 N1=$N1",
                                          "Print x 0 2 C1=$C1",
                                          "VARIABLES",
                                          "N1 %s",
                                          "C1 %s",
                                      });
    const HostRun r = kordelhost({"HANDHELD -p=5"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.has("N1=\"KEEP1.SPC\"")) << r.out;
    EXPECT_EQ(printedValue(r, "C1"), 77) << r.out;
}

// The handheld transfers of the core on the default installation with the
// driver's ports mapped, as the main program does at start: ports 1 and 2
// (cards) cannot reach a handheld, so each transfer answers 1 and leaves the
// spectrum alone; port 4, the simulated handheld, loads its spectra. The
// core starts in a child process of its own, so that no other test of this
// executable finds it running.
TEST_F(KordelHost, HandheldTransfersOfTheCoreByPort)
{
    if (std::getenv("QUMA_TEST_CHILD") == nullptr) {
        ::setenv("QUMA_TEST_CHILD", "1", 1);
        const int pid = platform::startProcess(
            "/proc/self/exe", {"--gtest_filter=KordelHost.HandheldTransfersOfTheCoreByPort"});
        ::unsetenv("QUMA_TEST_CHILD");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(platform::waitProcess(pid, 120000).value_or(-1), 0);
        return;
    }
    uint16_t ports = 0;
    GetPortPointer(1, 1, &ports);
    ASSERT_GE(ports, 4);
    ASSERT_EQ(GetCardType(4, 0), 'F');
    // The simulated handheld answers once its serial link is up.
    for (int i = 0; i < 200 && GetVelkrinNumberOfSpecs(4, 4) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(GetVelkrinNumberOfSpecs(4, 4), 0);

    struct Transfer {
        const char *name;
        int64_t (*call)(int32_t port);
    };
    const Transfer transfers[] = {
        {"LoadVelkrinActSpec", [](int32_t n) -> int64_t { return LoadVelkrinActSpec(n, n); }},
        {"LoadVelkrinTopSpec", [](int32_t n) -> int64_t { return LoadVelkrinTopSpec(n, n); }},
        {"RemoveVelkrinTopSpec", [](int32_t n) { return RemoveVelkrinTopSpec(n, n); }},
        {"RemoveVelkrinActSpec", [](int32_t n) { return RemoveVelkrinActSpec(n, n); }},
        {"SendVelkrinActualSpectrum",
         [](int32_t n) -> int64_t { return SendVelkrinActualSpectrum(n, n); }},
    };
    for (const int32_t port : {1, 2}) {
        const std::string kept = "KEEP" + std::to_string(port) + ".SPC";
        SetSpectrumName(port, kept.c_str());
        int32_t *counts = GetSubSpectrumAddress(port, 0);
        ASSERT_NE(counts, nullptr);
        counts[10] = 77;
        for (const Transfer &t : transfers) {
            SCOPED_TRACE(std::string(t.name) + " on port " + std::to_string(port));
            EXPECT_EQ(t.call(port), 1);
            char name[256] = {};
            GetSpectrumName(port, name);
            EXPECT_EQ(std::string(name), kept);
            EXPECT_EQ(counts[10], 77);
        }
    }
    SetSpectrumName(4, "KEEP4.SPC");
    EXPECT_EQ(LoadVelkrinTopSpec(4, 4), 0);
    char name[256] = {};
    GetSpectrumName(4, name);
    EXPECT_EQ(std::string(name).substr(0, 5), "FIELD") << name;
}

// An installation folder that does not exist is refused (exit code 2), and
// nothing of its path is made.
TEST_F(KordelHost, AnInstallationThatDoesNotExistIsRefused)
{
    const std::string missing = base::programDir() + "no/such/installation";
    const quma::test::ProgramRun r =
        quma::test::runProgram({base::moduleDir() + "kordelhost", "--home", missing, "x"},
                               base::programDir() + "kordelhost.out");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(fs::exists(base::programDir() + "no"));
}

} // namespace
