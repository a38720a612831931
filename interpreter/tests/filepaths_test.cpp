// The one rule of the file commands: a relative name (with '\' or '/'
// between folders) lies in the command's folder, an absolute name stands as
// it is, and a name that leads out of the folder is refused with error 31.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/tests/kordelrun.h"
#include "testsupport/folderfiles.h"
#include "testsupport/specialfiles.h"

namespace {

using kordeltest::logEvents;
namespace fs = std::filesystem;

// What a command did with the file it named.
enum class After {
    Exists,  // the file is there (made, or kept)
    Gone,    // the file is no longer there
    Changed, // the file is there and no longer holds what it held
};

struct FileCommand {
    const char *lines;  // the procedure, NAME standing for the file's name ('|' between lines)
    const char *folder; // where a relative name lies: config, program, nucdata, spectrum,
                        // port (the spectrum folder of the task's port 1), spectrum12
    bool made;          // the file exists before the procedure runs
    After after;
    const char *printed;           // what "Print $R" shows after the lines, or nullptr
    int error = -1;                // the error the procedure ends with (-1: none)
    const char *suffix = "";       // the command adds it to the name
    const char *content = nullptr; // the file's own content, else the common one
};

std::string folderOf(const std::string &key)
{
    if (key == "config")
        return kordeltest::configDir();
    if (key == "program")
        return kordel::programDirectory();
    if (key == "nucdata")
        return base::nucdataDir();
    if (key == "port")
        return kordel::spectrumDirectoryOf(1);
    if (key == "spectrum12")
        return kordel::spectrumDirectoryOf(12);
    return base::spectrumDir();
}

std::vector<std::string> linesOf(std::string text, const std::string &name)
{
    std::vector<std::string> lines;
    for (size_t at; (at = text.find("NAME")) != std::string::npos;)
        text.replace(at, 4, name);
    size_t start = 0;
    for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
        lines.push_back(text.substr(start, bar - start));
    lines.push_back(text.substr(start));
    return lines;
}

class KordelFilePaths : public kordeltest::KordelRunTest {
protected:
    // Runs the lines to their end: a command that waits (the data-input
    // form) gets the ticks it needs.
    void runLines(const std::vector<std::string> &lines)
    {
        run(lines, {"R %s \"old\"", "L %s", "F %s"});
        for (int i = 0; i < 20; ++i) {
            const kordel::KordelTask *t = kordel::innermostTask(1);
            if (!t || t->LineNumber > static_cast<int>(lines.size()))
                break;
            kordel::schedulerTick();
        }
    }
};

TEST_F(KordelFilePaths, EveryFileCommandTakesItsNamesByOneRule)
{
    // The file's content: a variable record, a name-value line, four numbers.
    const std::string content = "$R %s \"kept\"\r\nA 1\r\n1\r\n2\r\n3\r\n4\r\n";
    kordeltest::writeFile(kordeltest::configDir() + "/LIST.TXT", "1 R\r\n");
    const FileCommand commands[] = {
        {"AppendFile 0 NAME x", "config", false, After::Exists, nullptr},
        {"FileExists 0 NAME R", "config", true, After::Exists, "\"1\""},
        {"ReadFromFile R NAME 2", "config", true, After::Exists, "\"A 1\""},
        {"ReadLineFromFile R L NAME 2", "config", true, After::Exists, "\"1\""},
        {"DeleteLineFromFile R NAME 0", "config", true, After::Changed, "\"1\""},
        {"InsertInFile NAME 0 first", "config", true, After::Changed, nullptr},
        {"Remove NAME", "config", true, After::Gone, nullptr},
        {"RenameFile R NAME MOVED.TXT", "config", true, After::Gone, "\"1\""},
        {"CopyFile 0 NAME COPY.TXT 1", "config", true, After::Exists, nullptr},
        {"CopyFile 0 NAME COPY.TXT 1 1", "config", true, After::Gone, nullptr},
        {"ChangeFileAttribut 0 NAME ReadWrite", "config", true, After::Exists, nullptr},
        {"SaveVar LIST.TXT NAME", "port", false, After::Exists, nullptr},
        {"ReadVar NAME", "port", true, After::Exists, "\"kept\""},
        {"FindFirst F R 0 NAME", "config", true, After::Exists, nullptr},
        {"GenerateSPCName R 0 %s NAME @", "config", true, After::Exists, nullptr},
        {"ReadSampleResults NAME", "config", true, After::Exists, nullptr},
        {"WriteSippingFile 12 NAME 7 1 2", "spectrum12", false, After::Exists, nullptr},
        {"SaveGPSSpectrum NAME 12 12 12", "spectrum12", false, After::Exists, nullptr},
        {"ReadEfficiencyFile 12 NAME", "nucdata", true, After::Exists, nullptr, -1, ".FIT",
         "1\r\n2\r\n3\r\n4\r\n"},
        {"OpenExcelWorksheet NAME S 0|CloseExcelWorksheet", "program", false, After::Exists,
         nullptr},
        {"OpenExcelWorksheet B.XLSX S 0|ImportInExcelWorksheet NAME|CloseExcelWorksheet", "program",
         true, After::Exists, nullptr},
        {"PlayWaveFile NAME", "program", true, After::Exists, nullptr},
        // Without a window the form ends with error 4 once it has its field list.
        {"DataInput Title NAME", "config", true, After::Exists, nullptr, 4},
    };
    struct Name {
        const char *what;
        std::string given;    // as the procedure writes it
        std::string relative; // where it lies from the folder, "" for the absolute one
    };
    const std::string elsewhere = base::programDir() + "ELSEWHERE/F.TXT";
    const Name names[] = {
        {.what = "in the folder", .given = "F.TXT", .relative = "F.TXT"},
        {.what = "in a sub-folder", .given = "SUB\\F.TXT", .relative = "SUB/F.TXT"},
        {.what = "climbing within it", .given = "SUB/../F.TXT", .relative = "F.TXT"},
        {.what = "absolute", .given = elsewhere, .relative = ""},
    };
    for (const FileCommand &c : commands) {
        const std::string folder = folderOf(c.folder);
        for (const Name &n : names) {
            const std::string path =
                (n.relative.empty() ? elsewhere : base::joinPath(folder, n.relative)) + c.suffix;
            std::error_code ec;
            // In any letter case: an existing name is found in any case.
            for (const char *left : {"COPY.TXT", "MOVED.TXT"})
                if (const auto found = base::findCaseInsensitive(base::joinPath(folder, left)))
                    fs::remove(*found, ec);
            fs::remove(path, ec);
            fs::create_directories(fs::path(path).parent_path());
            if (c.made)
                kordeltest::writeFile(path, c.content ? c.content : content);
            std::vector<std::string> lines = linesOf(c.lines, n.given);
            if (c.printed)
                lines.push_back("Print $R");
            runLines(lines);
            const std::string what = std::string(c.lines) + " / " + n.what;
            EXPECT_EQ(endError(), c.error) << what;
            if (c.printed) {
                EXPECT_EQ(printed(), std::vector<std::string>{c.printed}) << what;
            }
            switch (c.after) {
            case After::Exists:
                EXPECT_TRUE(fs::exists(path, ec)) << what;
                break;
            case After::Gone:
                EXPECT_FALSE(fs::exists(path, ec)) << what;
                break;
            case After::Changed:
                EXPECT_NE(kordeltest::readFile(path), c.content ? c.content : content) << what;
                break;
            }
            fs::remove(path, ec);
        }
        // A name leading out of the folder: error 31 with the name, and a
        // file beside the folder (inside the test's installation) is not touched.
        const std::string outside =
            ((fs::path(folder) / "..").lexically_normal() / ("OUT.TXT" + std::string(c.suffix)))
                .string();
        const bool mine = outside.starts_with(base::programDir());
        if (mine)
            kordeltest::writeFile(outside, content);
        for (const char *name : {"../OUT.TXT", "SUB\\..\\..\\OUT.TXT", "C:\\OUT.TXT"}) {
            runLines(linesOf(c.lines, name));
            const std::string what = std::string(c.lines) + " / " + name;
            EXPECT_EQ(endError(), 31) << what;
            EXPECT_FALSE(logEvents(std::string("Illegal value: ") + name).empty()) << what;
            if (mine) {
                EXPECT_EQ(kordeltest::readFile(outside), content) << what;
            }
        }
        if (mine)
            fs::remove(outside);
    }
}

// Names that differ in letter case are different files: a command that
// writes "T.SPC" beside "t.spc" writes the name it was given and leaves the
// other file as it was (a read still finds a name in any letter case).
TEST_F(KordelFilePaths, WritersWriteTheExactNameBesideAnotherSpelling)
{
    kordeltest::writeFile(kordeltest::configDir() + "/LIST.TXT", "1 R\r\n");
    kordeltest::writeFile(kordeltest::configDir() + "/SRC.TXT", "source\r\n");
    const struct {
        const char *lines;
        const char *folder;
        const char *written; // the name the command writes
        const char *other;   // the file of another spelling beside it
    } commands[] = {
        {"AppendFile 0 NAME x", "config", "T.TXT", "t.txt"},
        {"CopyFile 0 SRC.TXT NAME 1", "config", "T.TXT", "t.txt"},
        {"SaveVar LIST.TXT NAME", "port", "T.TXT", "t.txt"},
        {"WriteSippingFile 12 NAME 7 1 2", "spectrum12", "T.TXT", "t.txt"},
        {"SaveGPSSpectrum NAME 12 12 12", "spectrum12", "T.TXT", "t.txt"},
        {"SaveSpectrum 12 NAME", "spectrum12", "T.SPC", "t.spc"},
        {"SaveSpectrumAppended 12 NAME", "spectrum12", "T.SPC", "t.spc"},
        {"SaveXMLSpectrum 12 NAME", "spectrum12", "T.XML", "t.xml"},
        {"SaveDRAVIKSpectrum 12 NAME", "spectrum12", "T.CHN", "t.CHN"},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.lines);
        const std::string folder = folderOf(c.folder);
        fs::create_directories(folder);
        std::error_code ec;
        fs::remove(base::joinPath(folder, c.written), ec);
        kordeltest::writeFile(base::joinPath(folder, c.other), "old");
        runLines(linesOf(c.lines, c.written));
        EXPECT_EQ(endError(), -1);
        EXPECT_TRUE(fs::is_regular_file(base::joinPath(folder, c.written)));
        EXPECT_EQ(kordeltest::readFile(base::joinPath(folder, c.other)), "old");
        fs::remove(base::joinPath(folder, c.written), ec);
        fs::remove(base::joinPath(folder, c.other), ec);
    }
}

// No command writes into, cuts or replaces what is no regular file: a FIFO
// named by any command that writes a file stays the same FIFO, nothing is
// left beside it, and the command ends as it does when its file cannot be
// written (the core's own spectrum writers included).
TEST_F(KordelFilePaths, NoCommandWritesIntoWhatIsNoRegularFile)
{
    kordeltest::writeFile(kordeltest::configDir() + "/LIST.TXT", "1 R\r\n");
    const std::string folder = base::programDir() + "NODES";
    fs::create_directories(folder);
    const struct {
        const char *lines;
        int error;                     // the error the procedure ends with (-1: none)
        const char *printed = "";      // what "Print $R" shows after the lines, "" for none
        const char *name = "PIPE.TXT"; // the writers of fixed extensions write this name
    } commands[] = {
        {"AppendFile 0 NAME x", 22},
        {"DeleteLineFromFile R NAME 0", -1, "\"-1\""},
        {"InsertInFile NAME 0 first", 21},
        {"SaveVar LIST.TXT NAME", 22},
        {"WriteSippingFile 12 NAME 7 1 2", 22},
        {"SaveGPSSpectrum NAME 12 12 12", 22},
        {"OpenExcelWorksheet NAME S 0", 27},
        {"SaveSpectrum 12 NAME", 22},
        {"SaveSpectrumAppended 12 NAME", 22},
        {"SaveXMLSpectrum 12 NAME", 22, "", "PIPE.XML"},
        {"SaveDRAVIKSpectrum 12 NAME", -1, "", "PIPE.CHN"},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.lines);
        const std::string fifo = folder + "/" + c.name;
        const quma::test::SpecialFile node(quma::test::NodeKind::Fifo, fifo);
        ASSERT_TRUE(node.made());
        const quma::test::Node before = quma::test::nodeAt(fifo);
        std::vector<std::string> lines = linesOf(c.lines, folder + "/PIPE.TXT");
        if (*c.printed)
            lines.push_back("Print $R");
        runLines(lines);
        EXPECT_EQ(endError(), c.error);
        if (*c.printed) {
            EXPECT_EQ(printed(), std::vector<std::string>{c.printed});
        }
        EXPECT_EQ(quma::test::nodeAt(fifo), before);
        EXPECT_EQ(quma::test::fileNames(folder), std::vector<std::string>{c.name});
        fs::remove(fifo);
    }
    fs::remove_all(folder);
}

} // namespace

namespace {

// No command reads from what is no regular file: a FIFO (which would hold
// the procedure until a writer came) and a device without an end (the "full"
// device reads as zeros for ever) are refused as a file that cannot be read.
TEST_F(KordelFilePaths, NoCommandReadsFromWhatIsNoRegularFile)
{
    const struct {
        const char *lines;
        const char *folder;
        int error;                // the error the procedure ends with (-1: none)
        const char *printed = ""; // what "Print $R" shows after the lines, "" for none
        const char *suffix = "";
    } commands[] = {
        {"ReadFromFile R NAME 2", "config", 22},
        {"ReadLineFromFile R L NAME 2", "config", -1, "\"-1\""},
        {"DeleteLineFromFile R NAME 0", "config", -1, "\"-1\""},
        {"InsertInFile NAME 0 first", "config", 21},
        {"CopyFile 0 NAME COPY.TXT 1", "config", 27},
        {"ReadVar NAME", "port", 9},
        {"ReadSampleResults NAME", "config", 22},
        {"ReadEfficiencyFile 12 NAME", "nucdata", 9, "", ".FIT"},
        {"OpenExcelWorksheet B.XLSX S 0|ImportInExcelWorksheet NAME|CloseExcelWorksheet", "program",
         9},
        {"DataInput Title NAME", "config", 9},
        {"SaveVar NAME LIST.TXT", "config", 9},
    };
    for (const auto &c : commands) {
        for (const bool device : {false, true}) {
            const std::string what = std::string(c.lines) + (device ? " / device" : " / FIFO");
            SCOPED_TRACE(what);
            const std::string path = folderOf(c.folder) + "/PIPE.TXT" + c.suffix;
            fs::create_directories(fs::path(path).parent_path());
            std::error_code ec;
            fs::remove(path, ec);
            const quma::test::SpecialFile node(
                device ? quma::test::NodeKind::Device : quma::test::NodeKind::Fifo, path);
            if (!node.made()) // making a device takes the right to
                continue;
            std::vector<std::string> lines = linesOf(c.lines, "PIPE.TXT");
            if (*c.printed)
                lines.push_back("Print $R");
            runLines(lines);
            EXPECT_EQ(endError(), c.error);
            if (*c.printed) {
                EXPECT_EQ(printed(), std::vector<std::string>{c.printed});
            }
            fs::remove(path, ec);
        }
    }
}

} // namespace
