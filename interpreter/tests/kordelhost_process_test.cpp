// Procedures end to end through kordelhost on the default installation: an
// acquisition on a simulated port resumed through the completion chain, a
// nested procedure, an error inside Try, and the exit code of a failure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "interpreter/tests/kordeltest.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct HostRun {
    int exitCode = -1;
    std::string out;
    bool has(const std::string &part) const { return out.find(part) != std::string::npos; }
};

// Runs kordelhost with an argument array; its standard output goes to a file.
HostRun kordelhost(const std::vector<std::string> &lines)
{
    const std::string outFile = base::programDir() + "kordelhost.out";
    std::vector<std::string> args = {base::moduleDir() + "kordelhost", "--timeout", "60"};
    args.insert(args.end(), lines.begin(), lines.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    HostRun r;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return r;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = kordeltest::readFile(outFile);
    return r;
}

class KordelHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The default installation, copied into this test's program directory.
        const std::string home = base::programDir();
        fs::copy(QUMA_DEFAULT_INSTALLATION, home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove(home + "CMakeLists.txt");
    }
    void SetUp() override { kordeltest::removeLogs(); }
};

TEST_F(KordelHost, AcquisitionResumedThroughTheCompletionChain)
{
    kordeltest::procedure("MEASURE", {
        "PresetRealtime 1 1",
        "ClearSpectrum 1",
        "StartAcquisition 1 &",
        "SaveSpectrum 1 $%1",
        "Print RESULT.TXT 2 2 $%1",
        "VARIABLES",
    });
    kordeltest::writeFile(kordeltest::configDir() + "/RESULT.TXT", "header\r\n%s measured\r\n");
    const HostRun r = kordelhost({"MEASURE -p=1 port1"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(r.has("preset: port 1: KORDEL @ -p=1")) << r.out;
    EXPECT_TRUE(r.has("message: Port 1 MEASURE: port1 measured")) << r.out;
    EXPECT_TRUE(r.has("Task killed: MEASURE Port=1 Level=1 Error=1")) << r.out;
    // The preset ended the acquisition before the task went on and saved it.
    EXPECT_LT(r.out.find("preset: port 1"), r.out.find("message: Port 1 MEASURE"));
    const std::string saved = kordeltest::readFile(base::spectrumDir() + "port1");
    const size_t real = saved.find("RealTime");
    ASSERT_NE(real, std::string::npos) << "the spectrum file was written";
    EXPECT_GE(std::stod(saved.substr(saved.find(':', real) + 1)), 1.0) << "it ran until its preset of 1 s";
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
        "Task killed: INNER Port=2 Level=2 Error=1",
        "message: Port 2 OUTER:   No valid command: NoSuchCommand",
        "message: Port 2 OUTER:  outer-end",
        "Task killed: OUTER Port=2 Level=1 Error=1",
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

} // namespace
