// The file and string commands run in procedures, and the process lookup.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "include/Qumaint32.h"
#include "interpreter/filesearch.h"
#include "interpreter/processes.h"
#include "interpreter/tests/kordelrun.h"
#include "testsupport/folderfiles.h"

namespace {

using kordeltest::configDir;
using kordeltest::logEvents;
using kordeltest::readFile;
using kordeltest::writeFile;
namespace fs = std::filesystem;

class KordelFileCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(lines, {"N %d 5", "S %s \"abc\"", "V %s \"\""});
    }
    std::vector<std::string> values()
    {
        std::vector<std::string> out;
        for (std::string v : printed()) {
            if (v.size() >= 2 && v.front() == '"')
                v = v.substr(1, v.size() - 2);
            out.push_back(v);
        }
        return out;
    }
    static void removeSamples()
    {
        for (const auto &e : fs::directory_iterator(configDir())) {
            std::string n = e.path().filename().string();
            for (char &c : n)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (n.rfind("SAMPLE.", 0) == 0 || n.rfind("RUN.", 0) == 0)
                fs::remove(e.path());
        }
    }
};

TEST_F(KordelFileCommands, GenerateSPCNameGivesTheNextFreeNumber)
{
    struct Case {
        std::vector<std::string> files;
        const char *args;
        const char *name;
    };
    const Case cases[] = {
        {{"SAMPLE.001", "SAMPLE.007"}, "%s SAMPLE.000 @", "SAMPLE.008"},
        {{"SAMPLE.001", "SAMPLE.007"}, "%s SAMPLE.000 @ ascii", "SAMPLE.AAI"},
        // an existing lettered name is never handed out again
        {{"SAMPLE.AAH", "sample.003"}, "%s SAMPLE.000 @ ASCII", "SAMPLE.AAI"},
        {{"SAMPLE.AAH", "SAMPLE.TXT"}, "%s SAMPLE.000 @", "SAMPLE.000"},
        {{}, "%s SAMPLE.000 @", "SAMPLE.000"},
        {{}, "%s SAMPLE.000 @ ASCII", "SAMPLE.AAA"},
        {{}, "%s RUN @", "RUN.000"},
        {{"RUN.0099"}, "%s RUN.0 @", "RUN.100"},
        {{"SAMPLE.001"}, "%s%s SAM PLE", "SAMPLE.002"},
        {{"SAMPLE.001"}, "\"\" SAM PLE.00000", "SAMPLE.00002"},
    };
    for (const auto &c : cases) {
        removeSamples();
        for (const auto &f : c.files)
            writeFile(configDir() + "/" + f, "x");
        run({std::string("GenerateSPCName V 0 ") + c.args, "Print $V"});
        EXPECT_EQ(values(), std::vector<std::string>({c.name})) << c.args;
        EXPECT_EQ(endError(), -1) << c.args;
    }
    removeSamples();
}

TEST_F(KordelFileCommands, FilesCopiedMovedAndMadeReadOnly)
{
    const std::string dir = configDir() + "/";
    writeFile(dir + "A.TXT", "a");
    writeFile(dir + "B.TXT", "b");
    run({"CopyFile 0 A.TXT B.TXT 1", "CopyFile 0 A.TXT C.TXT 0 1",
         "ChangeFileAttribut 0 C.TXT ReadOnly", "Print done"});
    EXPECT_EQ(values(), std::vector<std::string>({"done"}));
    EXPECT_EQ(readFile(dir + "B.TXT"), "a");
    EXPECT_EQ(readFile(dir + "C.TXT"), "a");
    EXPECT_FALSE(fs::exists(dir + "A.TXT"));
    struct stat st {};
    ASSERT_EQ(::stat((dir + "C.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);

    run({"ChangeFileAttribut 0 c.txt readwrite", "Print done"});
    ASSERT_EQ(::stat((dir + "C.TXT").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST_F(KordelFileCommands, StrPosAndSavedVariableSets)
{
    writeFile(configDir() + "/LIST.TXT", "1 N\r\n\r\nonly\r\n2 S\r\n");
    run({"StrPos N B ABC", "Print $N", "StrPos N X ABC", "Print $N", "Incpar N 7",
         "SaveVar LIST.TXT SET.TXT"});
    EXPECT_EQ(values(), std::vector<std::string>({"2", "0"}));
    run({"Incpar N 1", "ReadVar SET.TXT", "Print $N", "Print $S"});
    EXPECT_EQ(values(), std::vector<std::string>({"7", "abc"}));
    EXPECT_EQ(endError(), -1);
}

TEST_F(KordelFileCommands, FindFirstGivesTheFirstMatchInNameOrder)
{
    const std::string dir = configDir() + "/FIND";
    fs::create_directories(dir);
    for (const char *f : {"b_two.dat", "A_ONE.DAT", "c.txt", "DATA"})
        writeFile(dir + "/" + f, "x");
    struct Case {
        const char *pattern;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {"*.DAT", {"1", "A_ONE.DAT"}},
        {"B?TWO.*", {"1", "b_two.dat"}},
        {"data.*", {"1", "DATA"}},
        {"*.spc", {"0", ""}},
    };
    for (const auto &c : cases) {
        run({std::string("FindFirst N V 0 ") + c.pattern + " " + dir, "Print $N", "Print $V"});
        EXPECT_EQ(values(), c.printed) << c.pattern;
        EXPECT_EQ(endError(), -1) << c.pattern;
    }
    // Without a directory the spectrum's directory (here the configuration directory) is searched.
    run({"FindFirst N V 0 FIND", "Print $V"});
    EXPECT_EQ(values(), std::vector<std::string>({"FIND"}));
    run({"FindFirst N Missing 0 *.DAT " + dir, "Print never"});
    EXPECT_EQ(endError(), 21);
    EXPECT_FALSE(logEvents("Wrong parameter(s): $Missing").empty());
    fs::remove_all(dir);
}

TEST_F(KordelFileCommands, FindNextContinuesTheSearchOfFindFirst)
{
    const std::string dir = configDir() + "/FINDNEXT";
    fs::create_directories(dir);
    for (const char *f : {"c3.dat", "A1.DAT", "b2.dat", "skip.txt"})
        writeFile(dir + "/" + f, "x");
    run({"FindFirst N V 0 *.DAT " + dir, "Print $N", "Print $V", "FindNext N V", "Print $N",
         "Print $V", "FindNext N V", "Print $N", "Print $V", "FindNext N V", "Print $N",
         "Print $V"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(values(),
              (std::vector<std::string>{"1", "A1.DAT", "1", "b2.dat", "1", "c3.dat", "0", ""}));
    // The used-up search is closed: one more FindNext is error 4; an
    // undeclared name variable is error 2.
    run({"FindFirst N V 0 *.DAT " + dir, "FindNext N V", "FindNext N V", "FindNext N V",
         "FindNext N V", "Print never"});
    EXPECT_EQ(endError(), 4);
    EXPECT_TRUE(printed().empty());
    run({"FindFirst N V 0 *.DAT " + dir, "FindNext N Missing", "Print never"});
    EXPECT_EQ(endError(), 2);
    EXPECT_FALSE(logEvents("Keyword not found: $Missing").empty());
    fs::remove_all(dir);
}

TEST(KordelFileSearch, PatternsAndASecondSearchReplacingTheFirst)
{
    struct Case {
        const char *pattern, *name;
        bool match;
    };
    const Case cases[] = {
        {"*", "a.b", true},
        {"*.*", "NOEXT", true},
        {"S*.0?1", "sample.001", true},
        {"S*.0?1", "sample.0011", false},
        {"?", "", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"DATA.*", "data", true},
        {"DATA.*", "database", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kordel::wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;

    const std::string dir = configDir() + "/SEARCH";
    fs::create_directories(dir);
    for (const char *f : {"A1.X", "A2.X", "B1.Y", "B2.Y"})
        writeFile(dir + "/" + f, "x");
    kordel::KordelTask task;
    EXPECT_EQ(kordel::startDirectorySearch(task, dir, "*.X"), "A1.X");
    EXPECT_EQ(kordel::startDirectorySearch(task, dir, "*.Y"), "B1.Y");
    EXPECT_EQ(kordel::continueDirectorySearch(task), "B2.Y");
    EXPECT_EQ(kordel::continueDirectorySearch(task), std::nullopt);
    EXPECT_FALSE(task.SearchActive);
    EXPECT_EQ(kordel::startDirectorySearch(task, dir, "*.Z"), std::nullopt);
    EXPECT_FALSE(task.SearchActive);
    fs::remove_all(dir);
}

TEST_F(KordelFileCommands, Failures)
{
    const std::string dir = configDir() + "/";
    writeFile(dir + "A.TXT", "a");
    writeFile(dir + "B.TXT", "b");
    writeFile(dir + "BADLIST.TXT", "1 N\r\n2 Missing\r\n");
    // Named on the file system in UTF-8, by procedures in code page 1252:
    // the messages name the files in theirs.
    writeFile(dir + "\xC3\x84nderung.TXT", "c");
    struct Case {
        const char *line;
        int error;
        std::string text;
    };
    const Case cases[] = {
        {"CopyFile 0 A.TXT B.TXT", 27, "Error file access: " + dir + "B.TXT"},
        {"CopyFile 0 NONE.TXT D.TXT", 27, "Error file access: " + dir + "D.TXT"},
        {"CopyFile 0 A.TXT", 21, "Wrong parameter(s):"},
        {"ChangeFileAttribut 0 A.TXT Hidden", 27, "Error file access: " + dir + "A.TXT"},
        {"ChangeFileAttribut 0 A.TXT SysFile", 27, "Error file access: " + dir + "A.TXT"},
        {"ChangeFileAttribut 0 NONE.TXT ReadOnly", 27, "Error file access: " + dir + "NONE.TXT"},
        {"GenerateSPCName V 0 %d SAMPLE.000 @", 21, "Wrong parameter(s): %d"},
        {"GenerateSPCName V 0 %s%s%s A B", 21, "Wrong parameter(s): %s%s%s"},
        {"GenerateSPCName V 0 %s A", 21, "Wrong parameter(s):"},
        {"GenerateSPCName Nope 0 %s A @", 2, "Keyword not found: $Nope"},
        {"StrPos N B", 21, "Wrong parameter(s):"},
        {"SaveVar NOLIST.TXT OUT.TXT", 9, "File not found: " + dir + "NOLIST.TXT"},
        {"SaveVar M\xFCller.TXT OUT.TXT", 9, "File not found: " + dir + "M\xFCller.TXT"},
        {"CopyFile 0 A.TXT \xC4nderung.TXT", 27, "Error file access: " + dir + "\xC4nderung.TXT"},
        {"SaveVar BADLIST.TXT OUT.TXT", 2, "BADLIST.TXT: $Missing"},
        {"ReadVar NOSET.TXT", 9, "File not found: NOSET.TXT"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line;
    }
    EXPECT_EQ(readFile(dir + "B.TXT"), "b");
    EXPECT_EQ(readFile(dir + "\xC3\x84nderung.TXT"), "c");
    EXPECT_TRUE(fs::exists(dir + "A.TXT"));
}

// A line whose variables expand past the 255 characters of a procedure line
// is refused with error 31 and runs nothing: cut short, a file name would
// name another file (here the one a cut at 255 characters would give, which
// each case puts there first).
TEST_F(KordelFileCommands, LinesExpandedPastTheLineLengthAreRefused)
{
    const std::string dir = configDir();
    const std::string a(110, 'a'), b(110, 'b'), c(110, 'c');
    const std::vector<std::string> variables = {"D %f " + dir,
                                                "A %f " + a,
                                                "B %f " + b,
                                                "C %f " + c,
                                                "E %f " + std::string(27, 'e'),
                                                "G %f " + std::string(28, 'g')};
    writeFile(dir + "/SRC.TXT", "source");
    struct Case {
        const char *line;
        std::string expandedArgs; // the arguments as the line would run them
        std::string cutTarget;    // the file a cut line would have written
    };
    const std::string appendArgs = "0 OUT.TXT " + a + "-" + b + "-" + a;
    const Case cases[] = {
        {"SaveSpectrum 1 $D/$A-$B-new.spc", "1 " + dir + "/" + a + "-" + b + "-new.spc", ""},
        {"CopyFile 0 SRC.TXT $A-$B-$C", "0 SRC.TXT " + a + "-" + b + "-" + c, ""},
        {"AppendFile 0 OUT.TXT $A-$B-$A", appendArgs, dir + "/OUT.TXT"},
    };
    for (const Case &k : cases) {
        std::string target = k.cutTarget;
        if (target.empty()) {
            // The name the argument text cut at 255 characters gives.
            const std::string cut = k.expandedArgs.substr(0, 255);
            target = cut.substr(cut.rfind(' ') + 1);
            if (target.front() != '/')
                target = dir + "/" + target;
        }
        writeFile(target, "kept");
        auto files = [&dir] {
            std::vector<std::string> names = quma::test::fileNames(dir);
            std::erase_if(names, [](const std::string &n) {
                return n.rfind("LOG_", 0) == 0 || n == "X.KDB";
            });
            return names;
        };
        const std::vector<std::string> before = files();
        KordelRunTest::run({k.line, "Print never"}, variables);
        EXPECT_TRUE(printed().empty()) << k.line;
        EXPECT_EQ(endError(), 31) << k.line;
        EXPECT_FALSE(logEvents("line longer than 255 characters after expansion [Line: 1]").empty())
            << k.line;
        EXPECT_EQ(readFile(target), "kept") << k.line;
        EXPECT_EQ(files(), before) << k.line;
        fs::remove(target);
    }
    // A line of exactly 255 characters runs; one more is refused.
    KordelRunTest::run({"Print $A-$B-$E", "Print $A-$B-$G"}, variables);
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_EQ(printed()[0].size(), 255u - 6u);
    EXPECT_EQ(endError(), 31);
}

TEST(KordelProcesses, FoundByExecutableNameWithoutExtensionOrCase)
{
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    std::string upper = self;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string name;
        bool found;
    };
    const Case cases[] = {
        {self, true},
        {upper, true},
        {self + ".exe", true},
        {"/some/dir/" + self + ".EXE", true},
        {"no_such_program_at_all", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kordel::findProcessByName(c.name), c.found) << c.name;
}

} // namespace
