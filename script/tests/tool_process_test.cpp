// qumascript runs one script file on the installation without the main
// program: message boxes and the end report on standard output, exit code 1
// when the script failed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "testsupport/instance.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode = -1;
    std::string out;
};

ToolRun qumascript(const std::string &name, const std::string &text)
{
    const fs::path config = fs::path(quma::test::instance().home) / "CONFIG";
    for (const auto &e : fs::directory_iterator(fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG"))
        fs::copy_file(e.path(), config / e.path().filename(), fs::copy_options::overwrite_existing);
    const std::string file = base::programDir() + name;
    std::ofstream(file, std::ios::binary) << text;
    const std::string outFile = file + ".out";
    std::vector<std::string> args = {base::moduleDir() + "qumascript", "--timeout", "60", file};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    ToolRun r;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream s;
    s << std::ifstream(outFile, std::ios::binary).rdbuf();
    r.out = s.str();
    return r;
}

TEST(QumascriptTool, VBScriptBoxesAndTheErrorReport)
{
    const ToolRun r = qumascript("boxes.vbs", "MsgBox \"ports \" & winQUMA.Utils.NumberOfPorts\r\n"
                                              "MsgBox \"second\"\r\n"
                                              "x = 1 / 0\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "MsgBox: ports 11\nMsgBox: second\n"
                     "Error in script: Line 3: x = 1 / 0: Division by zero\n");
}

TEST(QumascriptTool, JScriptEndsWithScriptDone)
{
    const ToolRun r = qumascript("done.js", "winQUMA.Spectrum.Number = 12;\n"
                                            "winQUMA.Spectrum.Comment = 'from the tool';\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Script done\n");
}

} // namespace
