// The string, conversion, file and variable commands as procedure lines.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "base/paths.h"
#include "include/Qumaint32.h"
#include "interpreter/recordfile.h"
#include "interpreter/strformat.h"
#include "interpreter/tests/kordelrun.h"
#include "platform/module.h"

namespace {

using kordeltest::configDir;
using kordeltest::logEvents;
using kordeltest::readFile;
using kordeltest::writeFile;

class KordelStringCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(lines, {"R %s \"old\"", "N %d 7"});
    }
};

TEST_F(KordelStringCommands, ResultsReachTheirVariables)
{
    struct Case {
        std::vector<std::string> lines;
        std::string printed;
    };
    const Case cases[] = {
        {.lines = {"SetPar R \"a b\""}, .printed = "\"a b\""},
        {.lines = {"StrLength R \"abc def\""}, .printed = "\"7\""},
        {.lines = {"StrCat R a \"b c\" d"}, .printed = "\"ab cd\""},
        {.lines = {"Sprintf R %5.2f 3.14159"}, .printed = "\" 3.14\""},
        {.lines = {"Sprintf R <%d> 42"}, .printed = "\"<42>\""},
        {.lines = {"Sprintf R %-4s| ab"}, .printed = "\"ab  |\""},
        {.lines = {"Sprintf R 100%%_%D 5"}, .printed = "\"100%_5\""},
        {.lines = {"HexToInt R \\$1F"}, .printed = "\"31\""},
        {.lines = {"HexToInt R 0x1F"}, .printed = "\"31\""},
        {.lines = {"HexToInt R 1F"}, .printed = "\"0\""},
        {.lines = {"HexToInt R -12"}, .printed = "\"-12\""},
        {.lines = {"StrCopy R abcdef 2 3"}, .printed = "\"bcd\""},
        {.lines = {"StrCopy R abcdef 5 9"}, .printed = "\"ef\""},
        {.lines = {"StrCopy R abcdef 0 2"}, .printed = "\"ab\""},
        {.lines = {"StrCopy R abcdef 7 2"}, .printed = "\"\""},
        {.lines = {"StrDelete R abcdef 2 3"}, .printed = "\"aef\""},
        {.lines = {"StrDelete R abcdef 0 3"}, .printed = "\"abcdef\""},
        {.lines = {"StrDelete R abcdef 5 9"}, .printed = "\"abcd\""},
        {.lines = {"ReplaceCharacter R a.b.c . ,"}, .printed = "\"a,b,c\""},
        {.lines = {"ReplaceCharacter R a.b.c . ."}, .printed = "\"a.b.c\""},
        {.lines = {"ConvertDate R 03.03.2026"}, .printed = "\"46084\""},
        {.lines = {"ConvertTime R 18:00"}, .printed = "\"0.75\""},
        {.lines = {"ConvertDateTime R \"03.03.2026 06:00\""}, .printed = "\"46084.25\""},
        {.lines = {"ConvertDate R tomorrow"}, .printed = "\"0.0\""},
        {.lines = {"InitIO R x"}, .printed = "\"\""},
        {.lines = {"GetNumberOfSubspectra R x"}, .printed = "\"0\""},
        {.lines = {"FormatDateTime R yyyy-mm-dd 46084.5"}, .printed = "\"2026-03-03\""},
        {.lines = {"FormatDateTime R hh:nn \"03.03.2026 06:30\""}, .printed = "\"06:30\""},
        {.lines = {"EncryptString R Secret", "DecryptString R $R"}, .printed = "\"Secret\""},
        // A customer library's function gets the buffer and the number.
        {.lines = {"GetString R KordelTextLib NumberText 42"}, .printed = "\"Nr 42\""},
        {.lines = {"GetString R libKordelTextLib.so NumberText -7"}, .printed = "\"Nr -7\""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines = c.lines;
        lines.push_back("Print $R");
        run(lines);
        EXPECT_EQ(printed(), std::vector<std::string>{c.printed}) << c.lines.front();
        EXPECT_EQ(endError(), -1) << c.lines.front();
    }
}

TEST_F(KordelStringCommands, FailuresRaiseTheirErrors)
{
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "Sprintf R %x 10", .error = 34, .text = "Wrong file type: %x"},
        {.line = "Sprintf R %.3e 10", .error = 34, .text = "Wrong file type: %e"},
        {.line = "Sprintf R %s%s ab", .error = 34, .text = "Wrong file type: %s%s"},
        {.line = "Sprintf R abc 10", .error = 34, .text = "Wrong file type: abc"},
        {.line = "Sprintf R %n 10", .error = 34, .text = "Wrong file type: %n"},
        {.line = "Sprintf R %d 1.5", .error = 21, .text = "Wrong parameter(s): R %d 1.5"},
        {.line = "Sprintf R %f abc", .error = 21, .text = "Wrong parameter(s): R %f abc"},
        {.line = "Sprintf R %d", .error = 21, .text = "Wrong parameter(s): R %d"},
        {.line = "SetPar R", .error = 21, .text = "Wrong parameter(s): R"},
        {.line = "SetPar NOPE x", .error = 2, .text = "Keyword not found: $NOPE"},
        {.line = "StrCopy R abc 1", .error = 21, .text = "Wrong parameter(s): R abc 1"},
        {.line = "ReplaceCharacter R abc ab c", .error = 21, .text = "Wrong parameter(s): ab"},
        {.line = "ReplaceCharacter R abc a cd", .error = 21, .text = "Wrong parameter(s): cd"},
        {.line = "FormatDateTime R yyyy never", .error = 21, .text = "Wrong parameter(s): R"},
        {.line = "FindNext R S", .error = 4, .text = "Find"},
        {.line = "InsertInFile list.txt x line",
         .error = 21,
         .text = "Wrong parameter(s): list.txt x line"},
        {.line = "EnableMenuBar PortMenu x", .error = 21, .text = "Wrong parameter(s): x"},
        {.line = "EnableMenuBar NoMenu 1", .error = 21, .text = "Wrong parameter(s): NoMenu"},
        {.line = "PeakSearch x 1", .error = 31, .text = "Illegal value: x"},
        {.line = "AddVariable NOSUCH 1 %d V", .error = 27, .text = "Error file access:"},
        {.line = "GetString R ../evil F 1", .error = 27, .text = "Error file access: ../evil"},
        {.line = "GetString R NoSuchLibrary F 1",
         .error = 27,
         .text = "Error file access: NoSuchLibrary"},
        {.line = "GetString R KordelTextLib F 1", .error = 2, .text = "Keyword not found: F"},
        {.line = "GetString R KordelTextLib NumberText x",
         .error = 21,
         .text = "Wrong parameter(s): x"},
        {.line = "LoadZEMXSetup x card.set", .error = 31, .text = "Illegal value: x"},
        {.line = "SaveZEMXSetup 65 card.set", .error = 31, .text = "Illegal value: 65"},
        {.line = "SaveZEMXSetup 1 ../card.set", .error = 31, .text = "Illegal value: ../card.set"},
        {.line = "LoadZEMXSetup 1 C:\\card.set",
         .error = 31,
         .text = "Illegal value: C:\\card.set"},
        {.line = "SetTextFileFont Arial x", .error = 31, .text = "Illegal value: x"},
        {.line = "SetTextFileFont Arial", .error = 21, .text = "Wrong parameter(s): Arial"},
        {.line = "SPSSetAllOutPortsLow R 1 2 A 5", .error = 21, .text = "Wrong parameter(s):"},
        {.line = "SPSSetDACPort R 1 2 A", .error = 21, .text = "Wrong parameter(s):"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
}

// While the card-setup library lacks its load/save entry, the setup
// commands fail instead of passing as done.
TEST_F(KordelStringCommands, CardSetupWithoutTheLibraryEntryIsAnError)
{
    const auto library = platform::Module::load("zemxbox32");
    if (library && library->symbol("winQUMA_SaveLoadFile"))
        GTEST_SKIP() << "the card-setup library has its entry";
    for (const char *line : {"LoadZEMXSetup 1 card.set", "SaveZEMXSetup 2 card.set"}) {
        run({line, "Print never"});
        EXPECT_TRUE(printed().empty()) << line;
        EXPECT_EQ(endError(), 27) << line;
        EXPECT_FALSE(logEvents("Error file access: zemxbox32").empty()) << line;
    }
}

// With the card-setup library in place the setup commands pass on: a save
// writes the port's parameter file below the setup folder, and loading it
// back ends without an error.
TEST_F(KordelStringCommands, CardSetupCommandsGoThroughTheLibrary)
{
    const auto library = platform::Module::load("zemxbox32");
    if (!library || !library->symbol("winQUMA_SaveLoadFile"))
        GTEST_SKIP() << "the card-setup library is not built";
    std::array<char, 256> dir{};
    GetSETUPDirectory(dir.data());
    const std::string saved = base::joinPath(dir.data(), "card.p02");
    std::filesystem::create_directories(dir.data());
    std::filesystem::remove(saved);
    run({"SaveZEMXSetup 2 card.p02", "LoadZEMXSetup 2 card.p02", "Print done"});
    EXPECT_EQ(endError(), -1);
    ASSERT_EQ(printed().size(), 1u);
    const std::string text = readFile(saved);
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 64u) << text;
}

TEST_F(KordelStringCommands, InsertInFileAndRenameFile)
{
    const std::string list = configDir() + "/list.txt";
    writeFile(list, "a\r\nb\r\n");
    run({"InsertInFile list.txt 0 first", "InsertInFile list.txt 3 last",
         "InsertInFile list.txt 9 never", "Print done"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(readFile(list), "first\r\na\r\nb\r\nlast\r\n");

    run({"RenameFile R list.txt moved.txt", "Print $R", "RenameFile R gone.txt other.txt",
         "Print $R", "RenameFile R moved.txt ../outside.txt"});
    EXPECT_EQ(printed(), (std::vector<std::string>{"\"1\"", "\"0\""}));
    EXPECT_EQ(endError(), 31);
    EXPECT_TRUE(kordeltest::exists(configDir() + "/moved.txt"));
    EXPECT_FALSE(kordeltest::exists(configDir() + "/../outside.txt"));
}

TEST_F(KordelStringCommands, AddVariableWritesProcedureAndVariableFile)
{
    kordeltest::procedure("OTHER", {"Print x", "VARIABLES", "A %d 1"});
    run({"AddVariable OTHER.KDB 5 %d B", "AddVariable X 9 %d Z", "Print $Z"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), std::vector<std::string>{"9"});
    const std::string other = readFile(configDir() + "/OTHER.KDB");
    EXPECT_NE(other.find("B %d 5"), std::string::npos);
    const std::string self = readFile(configDir() + "/X.KDB");
    EXPECT_NE(self.find("Z %d 9"), std::string::npos);
}

TEST(KordelSprintfFormat, OneAllowedConversion)
{
    struct Case {
        const char *format;
        const char *value;
        kordel::FormatOutcome outcome;
        const char *text;
    };
    using kordel::FormatOutcome;
    const Case cases[] = {
        {"%5.2f", "3.14159", FormatOutcome::Done, " 3.14"},
        {"%05d", "42", FormatOutcome::Done, "00042"},
        {"%ld", "$10", FormatOutcome::Done, "16"},
        {"[%.2s]", "abc", FormatOutcome::Done, "[ab]"},
        {"%S", "x", FormatOutcome::Done, "x"},
        {"%x", "10", FormatOutcome::NotAllowed, ""},
        {"%d %d", "1", FormatOutcome::NotAllowed, ""},
        {"%*d", "1", FormatOutcome::NotAllowed, ""},
        {"%99999d", "1", FormatOutcome::NotAllowed, ""},
        {"%", "1", FormatOutcome::NotAllowed, ""},
        {"%d", "x", FormatOutcome::BadValue, ""},
    };
    for (const auto &c : cases) {
        std::string text;
        EXPECT_EQ(kordel::formatOneValue(c.format, c.value, text), c.outcome) << c.format;
        if (c.outcome == FormatOutcome::Done) {
            EXPECT_EQ(text, c.text) << c.format;
        }
    }
    EXPECT_EQ(kordel::formatWithoutPrecision("a%.12fb"), "a%fb");
}

} // namespace
