// qumascript runs one script file on the installation without the main
// program: message boxes and the end report on standard output, exit code 1
// when the script failed.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "testsupport/instance.h"
#include "testsupport/program.h"

namespace {

namespace fs = std::filesystem;

// Runs qumascript on a script file in the test's program folder, on the
// default installation's configuration.
quma::test::ProgramRun qumascript(const std::string &name, const std::string &text)
{
    const fs::path config = fs::path(quma::test::instance().home) / "CONFIG";
    for (const auto &e : fs::directory_iterator(fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG"))
        fs::copy_file(e.path(), config / e.path().filename(), fs::copy_options::overwrite_existing);
    const std::string file = base::programDir() + name;
    std::ofstream(file, std::ios::binary) << text;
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

} // namespace
