// The trace, loop-task, file, dialog and statistics commands as procedure
// lines, on the real core library and files of the test's installation.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "interpreter/tests/kordelrun.h"
#include "platform/ui.h"
#include "testsupport/folderfiles.h"

namespace {

using kordeltest::logEvents;
namespace fs = std::filesystem;

class KordelGeneralCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(lines, {"A %s", "B %s", "C %s", "V %s"});
    }
    // Runs until the task ends (FindFile waits over several ticks).
    void runToEnd(const std::vector<std::string> &lines)
    {
        run(lines);
        for (int i = 0; i < 2000 && kordel::innermostTask(1); ++i) {
            const kordel::KordelTask *t = kordel::innermostTask(1);
            if (t->LineNumber >= static_cast<int>(lines.size()) + 1) // on the final Wait
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the search's thread
            kordel::schedulerTick();
        }
    }
};

TEST_F(KordelGeneralCommands, StatisticsOfChannels)
{
    SetSpectrumLength(-1, 2, 16);
    std::vector<double> v(16, 0.0);
    v[1] = 10;
    v[2] = 30;
    v[3] = 20;
    v[5] = 16777216.0 + 4; // a whole count beyond 24 bits
    CopyArrayToSpectrum(2, v.data(), 15);
    struct Case {
        const char *line;
        const char *printed;
    };
    const Case cases[] = {
        // Minimum and maximum start from the first channel's value.
        {"GetMinMaxAverageValue 2 1 3 1 0 A B C", "\"10.00\" \"30.00\" \"20.00\""},
        {"GetMinMaxAverageValue 2 1 3 2 5 A B C", "\"15.00\" \"55.00\" \"35.00\""},
        {"GetMinMaxAverageValue 2 2 2 1 0 A B C", "\"30.00\" \"30.00\" \"0.00\""},
        {"GetMinMaxAverageValue 2 3 1 1 0 A B C", "\"1000000.00\" \"0.00\" \"0.00\""},
        {"GetMinMaxAverageValue 2 5 5 1 0 A B C", "\"16777220.00\" \"16777220.00\" \"0.00\""},
    };
    for (const auto &c : cases) {
        run({c.line, "Print $A $B $C"});
        EXPECT_EQ(endError(), -1) << c.line;
        EXPECT_EQ(printed(), std::vector<std::string>{c.printed}) << c.line;
    }
}

// A count reads the same in every command and file: a signed 32-bit number
// whose top is 2^31 - 1. The statistics and GetChannel agree with what a
// save and a load of the spectrum keep, at the top and for the count -2
// (which an unsigned reading took for 2^32 - 2).
TEST_F(KordelGeneralCommands, CountsReadTheSameInCommandsAndFiles)
{
    SetSpectrumLength(-1, 2, 16);
    ClearSpectrum(0, 2);
    SetChannel(0, 2, 5, INT32_MAX);
    SetChannel(0, 2, 6, INT32_MAX - 1);
    SetChannel(0, 2, 7, -2);
    const std::string file = kordeltest::configDir() + "/TOP.SPC";
    for (int pass = 0; pass < 2; ++pass) {
        run({"GetChannel A 2 5", "GetChannel B 2 6", "GetChannel C 2 7", "Print $A $B $C",
             "GetMinMaxAverageValue 2 5 7 1 0 A B C", "Print $A $B $C"});
        EXPECT_EQ(endError(), -1) << pass;
        // The statistics read -2 (their results never go below 0), so the
        // maximum is the top and the mean (2^31 - 1 + 2^31 - 2 - 2) / 3.
        EXPECT_EQ(printed(),
                  (std::vector<std::string>{"\"2147483647\" \"2147483646\" \"-2\"",
                                            "\"0.00\" \"2147483647.00\" \"1431655763.67\""}))
            << pass;
        if (pass == 0) {
            ASSERT_EQ(SaveSpectrum(2, file.c_str(), 0, 0), 0);
            ClearSpectrum(0, 2);
            ASSERT_EQ(GetChannel(0, 2, 5), 0);
            ASSERT_EQ(LoadSpectrum(2, file.c_str()), 0);
        }
    }
    EXPECT_EQ(GetChannel(0, 2, 5), INT32_MAX);
    EXPECT_EQ(GetChannel(0, 2, 7), -2);
}

TEST_F(KordelGeneralCommands, TextFilesInTheirFolders)
{
    const std::string config = kordeltest::configDir();
    fs::remove(config + "/OUT.TXT");
    kordeltest::writeFile(config + "/TWO.TXT", "first\r\nsecond\r\n");
    kordeltest::writeFile(config + "/CUT.TXT", "a\r\nb\r\nc\r\n");
    run({"AppendFile 0 OUT.TXT hello world", "AppendFile 0 OUT.TXT again", "FileExists 0 OUT.TXT A",
         "FileExists 0 NONE.TXT B", "ReadFromFile C OUT.TXT 2", "Print $A $B $C",
         "ReadLineFromFile A B TWO.TXT 2", "Print $A $B", "ReadLineFromFile A B TWO.TXT 3",
         "Print $A $B", "ReadLineFromFile A B NONE.TXT 1", "Print $A $B",
         "DeleteLineFromFile A CUT.TXT 1", "Print $A"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(kordeltest::readFile(config + "/OUT.TXT"), "hello world\r\nagain\r\n");
    EXPECT_EQ(printed(), (std::vector<std::string>{"\"1\" \"0\" \"again\"", "\"1\" \"second\"",
                                                   "\"0\" \"\"", "\"-1\" \"\"", "\"1\""}));
    EXPECT_EQ(kordeltest::readFile(config + "/CUT.TXT"), "a\r\n");
    // A name leading out of the folder is refused.
    kordeltest::writeFile(fs::path(config).parent_path().string() + "/OUTSIDE.TXT", "x");
    run({"DeleteLineFromFile A CUT.TXT 0", "Print $A", "FileExists 0 ../OUTSIDE.TXT B"});
    EXPECT_EQ(kordeltest::readFile(config + "/CUT.TXT"), "");
    EXPECT_EQ(printed(), std::vector<std::string>{"\"1\""});
    EXPECT_EQ(endError(), 31);
}

// DeleteLineFromFile keeps the first lines of a file byte for byte, with the
// line ends they had, whatever their length; a file with no more lines than
// that is not written at all.
TEST_F(KordelGeneralCommands, DeleteLineFromFileKeepsTheLinesWhole)
{
    const std::string file = kordeltest::configDir() + "/CUT.TXT";
    const std::string longLine(300, 'x');
    struct Case {
        std::string before;
        int count;
        std::string after;
    };
    const Case cases[] = {
        {"a\nb\nc\n", 2, "a\nb\n"},
        {"a\r\nb\nc", 1, "a\r\n"},
        {longLine + "\r\n" + longLine + "y\r\nz\r\n", 2, longLine + "\r\n" + longLine + "y\r\n"},
        {longLine + "\n" + "last without end", 5, longLine + "\n" + "last without end"},
        {"a\nb\n", 2, "a\nb\n"},
        {"a\nb", 1, "a\n"},
        {"a\nb\n", 0, ""},
        {"", 3, ""},
    };
    for (const Case &c : cases) {
        kordeltest::writeFile(file, c.before);
        // A file that is not cut keeps even its time.
        const auto before = fs::last_write_time(file);
        fs::last_write_time(file, before - std::chrono::hours(1));
        run({"DeleteLineFromFile A CUT.TXT " + std::to_string(c.count), "Print $A"});
        EXPECT_EQ(endError(), -1) << c.count;
        EXPECT_EQ(printed(), std::vector<std::string>{"\"1\""}) << c.count;
        EXPECT_EQ(kordeltest::readFile(file), c.after) << c.before.substr(0, 20) << c.count;
        EXPECT_EQ(fs::last_write_time(file) == before - std::chrono::hours(1), c.after == c.before)
            << c.count;
    }
    // A negative count, a missing file and a folder leave everything as it
    // was and answer -1.
    kordeltest::writeFile(file, "a\nb\n");
    fs::create_directories(kordeltest::configDir() + "/DIR.TXT");
    for (const char *line : {"DeleteLineFromFile A CUT.TXT -1", "DeleteLineFromFile A NONE.TXT 1",
                             "DeleteLineFromFile A DIR.TXT 0"}) {
        run({line, "Print $A"});
        EXPECT_EQ(printed(), std::vector<std::string>{"\"-1\""}) << line;
        EXPECT_EQ(kordeltest::readFile(file), "a\nb\n") << line;
    }
    EXPECT_FALSE(fs::exists(kordeltest::configDir() + "/NONE.TXT"));
    EXPECT_TRUE(fs::is_directory(kordeltest::configDir() + "/DIR.TXT"));
}

// A cut whose new file cannot be written (here larger than the process may
// write) leaves the file whole and answers -1.
TEST_F(KordelGeneralCommands, DeleteLineFromFileLeavesAFileItCannotReplace)
{
    const std::string file = kordeltest::configDir() + "/CUT.TXT";
    const std::string content = std::string(20000, 'a') + "\n" + std::string(20000, 'b') + "\n";
    kordeltest::writeFile(file, content);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    run({"DeleteLineFromFile A CUT.TXT 1", "Print $A"});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(printed(), std::vector<std::string>{"\"-1\""});
    EXPECT_EQ(kordeltest::readFile(file), content);
    std::vector<std::string> left = quma::test::fileNames(kordeltest::configDir());
    std::erase_if(left,
                  [](const std::string &n) { return n.find("CUT.TXT") == std::string::npos; });
    EXPECT_EQ(left, std::vector<std::string>{"CUT.TXT"}) << "no temporary file is left";
}

TEST_F(KordelGeneralCommands, TraceLoopTasksAndDialogs)
{
    run({"SetKordelDebug 2 TEST", "AddLoopTask LOOPER 3 10", "DeleteLoopTask NOSUCH 3 1"});
    EXPECT_EQ(endError(), -1);
    kordel::KordelTask t;
    t.BatchName = "TEST";
    t.Port = 17;
    EXPECT_TRUE(kordel::traced(t));
    t.BatchName = "OTHER";
    EXPECT_FALSE(kordel::traced(t));
    ASSERT_EQ(kordel::loopTasks().size(), 1u);
    EXPECT_EQ(kordel::loopTasks()[0].LoopPort, 68);
    run({"SetKordelDebug 0"});
    t.BatchName = "TEST";
    EXPECT_FALSE(kordel::traced(t));

    platform::headlessUi().queueFileName(kordeltest::configDir() + "/CHOSEN.SPC");
    run({"SelectFile A B C Title Spectra *.spc /tmp", "Print $A $B",
         "SaveFileAs A B C Title Spectra *.spc /tmp", "Print $A $B"});
    EXPECT_EQ(endError(), -1);
    ASSERT_EQ(printed().size(), 2u);
    EXPECT_EQ(printed()[0], "\"1\" \"CHOSEN.SPC\"");
    EXPECT_EQ(printed()[1], "\"0\" \"\""); // cancelled
}

TEST_F(KordelGeneralCommands, FindFileSearchesTheTreeOnce)
{
    const std::string root = kordeltest::configDir() + "/tree";
    fs::create_directories(root + "/a/deep");
    kordeltest::writeFile(root + "/a/deep/target.dat", "x");
    runToEnd({"FindFile V " + root + "/start TARGET.DAT", "Print $V"});
    EXPECT_EQ(endError(), -1);
    std::string want = root + "/a/deep/";
    for (char &c : want)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(printed(), std::vector<std::string>{"\"" + want + "\""});
    runToEnd({"FindFile V " + root + "/ NOTHERE.DAT", "Print $V"});
    EXPECT_EQ(printed(), std::vector<std::string>{"\"\""});
}

TEST_F(KordelGeneralCommands, FailuresRaiseTheirErrors)
{
    SetSpectrumLength(-1, 2, 16);
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "SetKordelDebug 2", .error = 21, .text = "Wrong parameter(s): 2"},
        {.line = "SetKordelDebug", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "DeleteLoopTask NOSUCH 3", .error = 2, .text = "Keyword not found: NOSUCH"},
        {.line = "AddLoopTask L 34 10", .error = 31, .text = "Illegal value: 34"},
        {.line = "AddLoopTask L 3 -5", .error = 31, .text = "Illegal value: cycle -5.0"},
        {.line = "AddLoopTask \"\" 3 5", .error = 31, .text = "Illegal value: empty procedure"},
        {.line = "AppendFile 0 ../../OUT.TXT x",
         .error = 31,
         .text = "Illegal value: ../../OUT.TXT leads out of its folder"},
        {.line = "AppendFile 0 C:OUT.TXT x",
         .error = 31,
         .text = "Illegal value: C:OUT.TXT names a drive"},
        {.line = "ReadLineFromFile A B . 1",
         .error = 31,
         .text = "Illegal value: . names its folder, not a file"},
        {.line = "ReadFromFile A NONE.TXT 1", .error = 22, .text = "File cannot be created:"},
        {.line = "GetMinMaxAverageValue 2 0 16 1 0 A B C", .error = 31, .text = "Illegal value:"},
        {.line = "GetMinMaxAverageValue 2 0 15 1 0 A B",
         .error = 21,
         .text = "Wrong parameter(s):"},
        {.line = "GetMinMaxAverageValue 2 0 15 1 0 A B NOPE",
         .error = 2,
         .text = "Keyword not found: $NOPE"},
        {.line = "SelectFile A B C T N F", .error = 21, .text = "Wrong parameter(s):"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
    run({"AddLoopTask LOOPER 3 10", "AddLoopTask LOOPER 3 10"});
    EXPECT_EQ(endError(), 42);
}

} // namespace
