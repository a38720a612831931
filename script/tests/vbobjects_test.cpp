// The runtime objects of CreateObject: "Scripting.Dictionary" and
// "Scripting.FileSystemObject" with its TextStream, File and Folder objects,
// each case a small script with what the language shows and raises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>

#include "script/tests/vbrun.h"
#include "script/vbscript/memory.h"
#include "testsupport/instance.h"
#include "testsupport/savecases.h"

namespace {

namespace fs = std::filesystem;

const std::string kDict = "Set d = CreateObject(\"Scripting.Dictionary\")\n";

TEST(VbDictionary, MembersResultsAndErrors)
{
    vbtest::check({
        // Add, Count, Item (the default member), Exists
        {"Set d = CreateObject(\"scripting.dictionary\")\nMsgBox TypeName(d) & d.Count",
         "Dictionary0"},
        {(kDict + "d.Add \"a\", 1 : d.Add \"b\", 2\nMsgBox d.Count & d(\"b\") & d.Item(\"a\")").c_str(),
         "221"},
        {(kDict + "d.Add \"a\", 1 : d.Add \"a\", 2").c_str(), "error 457"},
        {(kDict + "d.Add \"a\", 1\nMsgBox d.Exists(\"a\") & d.Exists(\"A\")").c_str(), "TrueFalse"},
        // Numbers are one key whatever their subtype; a string is another
        {(kDict + "d.Add 1, \"x\"\nMsgBox d.Exists(CLng(1)) & d.Exists(1.0) & d.Exists(\"1\")").c_str(),
         "TrueTrueFalse"},
        // Reading a key that is not there adds it (Empty)
        {(kDict + "v = d(\"new\")\nMsgBox d.Count & IsEmpty(v) & d.Exists(\"new\")").c_str(),
         "1TrueTrue"},
        // Assigning through Item adds or replaces
        {(kDict + "d(\"k\") = 5 : d.Item(\"k\") = d(\"k\") + 1\nMsgBox d.Count & d(\"k\")").c_str(),
         "16"},
        // Keys and Items in the order of insertion, also after a removal
        {(kDict + "d.Add \"z\", 1 : d.Add \"a\", 2 : d.Add \"m\", 3 : d.Remove \"a\"\n"
                  "MsgBox Join(d.Keys, \",\") & \"/\" & Join(d.Items, \",\") & \"/\" & UBound(d.Keys)")
             .c_str(),
         "z,m/1,3/1"},
        {(kDict + "MsgBox UBound(d.Keys)").c_str(), "-1"},
        {(kDict + "d.Remove \"none\"").c_str(), "error 32811"},
        {(kDict + "d.Add 1, 1 : d.Add 2, 2 : d.RemoveAll\nMsgBox d.Count : d.Add 1, 3\nMsgBox d(1)")
             .c_str(),
         "0|3"},
        // CompareMode: text mode makes keys case-blind; only while empty
        {(kDict + "d.CompareMode = 1 : d.Add \"Ab\", 1\nMsgBox d.Exists(\"aB\") & d.CompareMode").c_str(),
         "True1"},
        {(kDict + "d.Add \"a\", 1 : d.CompareMode = 1").c_str(), "error 5"},
        // Key renames a key; the new key must be free, the old one present
        {(kDict + "d.Add \"a\", 1 : d.Key(\"a\") = \"b\"\nMsgBox d.Exists(\"a\") & d(\"b\")").c_str(),
         "False1"},
        {(kDict + "d.Add \"a\", 1 : d.Add \"b\", 2 : d.Key(\"a\") = \"b\"").c_str(), "error 457"},
        {(kDict + "d.Key(\"x\") = \"y\"").c_str(), "error 32811"},
        // For Each visits the keys; objects are items and keys by identity
        {(kDict + "d.Add \"p\", 1 : d.Add \"q\", 2\nFor Each k In d : s = s & k & d(k) : Next\nMsgBox s")
             .c_str(),
         "p1q2"},
        {(kDict + "Set e = CreateObject(\"Scripting.Dictionary\")\nSet d(\"e\") = e : d.Add e, \"obj\"\n"
                  "MsgBox (d(\"e\") Is e) & d(e)")
             .c_str(),
         "Trueobj"},
        {(kDict + "d.Add Array(1), 1").c_str(), "error 13"},
        {(kDict + "d.Add \"a\"").c_str(), "error 450"},
        {(kDict + "d.Nope").c_str(), "error 438"},
    });
}

// Dictionaries that hold each other (or themselves) are freed when the run
// ends: the memory of the strings they held comes back.
TEST(VbDictionary, CyclesAreFreedAtTheEndOfARun)
{
    const vb::MemoryLimit limit(64 << 20);
    const std::string big = "s = String(100000, \"x\")\n";
    vbtest::check({
        {(kDict + big + "d.Add \"me\", d : d.Add \"s\", s\nMsgBox d(\"me\")(\"me\").Count").c_str(),
         "2"},
        {(kDict + big + "Set e = CreateObject(\"Scripting.Dictionary\")\n"
                        "d.Add \"e\", e : e.Add \"d\", d : e.Add \"s\", s : d.Add e, s\n"
                        "Set f = CreateObject(\"Scripting.Dictionary\") : f.Add 1, Array(d, f, s)\n"
                        "Set d = Nothing : Set e = Nothing : Set f = Nothing : s = Empty")
             .c_str(),
         ""},
        // A cycle through an object of the script's classes
        {(kDict + big + "Class Node : Public Peer, Text : End Class\n"
                        "Set n = New Node : n.Text = s : Set n.Peer = d : d.Add \"n\", n")
             .c_str(),
         ""},
        // The run that ends with an error frees them too
        {(kDict + big + "d.Add \"me\", d : d.Add \"s\", s\nx = 1 / 0").c_str(), "error 11"},
    });
    EXPECT_EQ(vb::memoryBudget().used, 0);
}

// The arrays of a Dictionary's Keys and Items count against the budget of
// strings and arrays as every other array does.
TEST(VbDictionary, ArraysOfKeysAndItemsCountAgainstTheBudget)
{
    const vb::MemoryLimit limit(16 << 20);
    const std::string filled = kDict + "For i = 1 To 100000 : d.Add i, i : Next\nDim a(99)\n";
    vbtest::check({
        {(filled + "For i = 0 To 99 : a(i) = d.Keys : Next").c_str(), "error 7"},
        {(filled + "On Error Resume Next\nFor i = 0 To 99 : a(i) = d.Items : Next\n"
                   "MsgBox Err.Number & \" \" & UBound(a(0)) & \" \" & IsEmpty(a(99))")
             .c_str(),
         "7 99999 True"},
        {(filled + "For i = 0 To 99 : a(i) = d.Keys : a(i) = Empty : Next\nMsgBox \"ok\"").c_str(),
         "ok"},
    });
    EXPECT_EQ(vb::memoryBudget().used, 0);
}

// A Dictionary's entries count against the budget of strings and arrays: a
// dictionary filled in an endless loop stops with "Out of memory" as an
// array would; what is removed counts no more.
TEST(VbDictionary, EntriesCountAgainstTheBudget)
{
    const vb::MemoryLimit limit(16 << 20);
    vbtest::check({
        {(kDict + "For i = 1 To 1000000 : d(i) = i : Next").c_str(), "error 7"},
        {(kDict + "On Error Resume Next\nDo : i = i + 1 : d.Add i, Empty\n"
                  "Loop Until Err.Number Or i = 2000000\n"
                  "n = Err.Number : c = d.Count : Set d = Nothing\n"
                  "MsgBox n & \" \" & (c = i - 1) & \" \" & (i > 10000)")
             .c_str(),
         "7 True True"},
        {(kDict + "For j = 1 To 20\nFor i = 1 To 20000 : d.Add i, i : Next\nd.RemoveAll\n"
                  "For i = 1 To 20000 : d.Add i, i : Next\nFor i = 1 To 20000 : d.Remove i : Next\n"
                  "Next\nMsgBox \"ok \" & d.Count")
             .c_str(),
         "ok 0"},
        {(kDict + "d.Add \"a\", 1\n"
                  "For i = 1 To 100000 : d.Key(d.Keys()(0)) = String(100, \"k\") & i : Next\n"
                  "MsgBox d.Count")
             .c_str(),
         "1"},
    });
    EXPECT_EQ(vb::memoryBudget().used, 0);
}

TEST(VbCreateObject, OtherProgIdsCannotBeCreated)
{
    vbtest::check({
        {"Set x = CreateObject(\"Excel.Application\")", "error 429"},
        {"On Error Resume Next\nSet x = CreateObject(\"WScript.Shell\")\nMsgBox Err.Number & \" \" & "
         "Err.Description",
         "429 Cannot create object"},
        {"Set x = GetObject(\"Scripting.Dictionary\")", "error 429"},
    });
}

// A fresh folder for one test; the scripts name it through "@".
class VbFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Inside this process's own folder: test runs of other builds on the
        // same machine use the same test names.
        dir = fs::path(quma::test::instance().root) /
              ("vbfiles_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The script with every "@" replaced by the folder.
    std::string run(const std::string &script) const
    {
        std::string s;
        for (char c : script)
            s += c == '@' ? dir.string() : std::string(1, c);
        return vbtest::run("Set fso = CreateObject(\"Scripting.FileSystemObject\")\n" + s);
    }
    std::string bytes(const std::string &name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::string &name, const std::string &content) const
    {
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    template <size_t N>
    void check(const vbtest::Case (&cases)[N]) const
    {
        for (const vbtest::Case &c : cases)
            EXPECT_EQ(run(c.script), c.expected) << c.script;
    }
    fs::path dir;
};

TEST_F(VbFiles, PathNamesAreTakenApartWithoutTheDisk)
{
    const vbtest::Case cases[] = {
        {"MsgBox fso.BuildPath(\"a\", \"b.txt\") & \" \" & fso.BuildPath(\"a/\", \"b\")", "a/b.txt a/b"},
        {"MsgBox fso.GetBaseName(\"x/y/report.csv\") & \" \" & fso.GetExtensionName(\"x/y/report.csv\")",
         "report csv"},
        {"MsgBox fso.GetBaseName(\"C:\\data\\a.b.txt\") & \"|\" & fso.GetExtensionName(\"noext\") & \"|\"",
         "a.b||"},
        {"MsgBox fso.GetParentFolderName(\"x/y/report.csv\") & \"|\" & "
         "fso.GetParentFolderName(\"x\\y\\\") & \"|\" & fso.GetParentFolderName(\"file\") & \"|\"",
         "x/y|x||"},
        {"MsgBox fso.GetFileName(\"x/y/report.csv\") & fso.GetBaseName(\".hidden\")", "report.csv"},
    };
    check(cases);
}

TEST_F(VbFiles, TextStreamsWriteReadAndAppend)
{
    // Writing, appending, then reading line by line with Line and AtEndOfStream
    EXPECT_EQ(run("Set t = fso.CreateTextFile(\"@/a.txt\")\n"
                  "t.WriteLine \"one\" : t.Write \"tw\" : t.Write \"o\" : t.WriteBlankLines 1 : t.Close\n"
                  "Set t = fso.OpenTextFile(\"@/a.txt\", 8)\nt.WriteLine \"three\" : t.Close\n"
                  "Set t = fso.OpenTextFile(\"@/a.txt\", 1)\n"
                  "Do Until t.AtEndOfStream : s = s & t.Line & \"=\" & t.ReadLine & \";\" : Loop\n"
                  "MsgBox s : t.Close"),
              "1=one;2=two;3=three;");
    EXPECT_EQ(bytes("a.txt"), "one\r\ntwo\r\nthree\r\n");

    // Read, Skip, SkipLine, ReadAll, Column; lines may end in LF alone
    write("b.txt", "abcdef\nxyz\nlast");
    EXPECT_EQ(run("Set t = fso.OpenTextFile(\"@/b.txt\")\n"
                  "a = t.Read(2) : t.Skip 1 : c = t.Column : t.SkipLine\n"
                  "MsgBox a & c & t.ReadAll : MsgBox t.AtEndOfStream\nx = t.ReadLine"),
              "ab4xyz\nlast|True|error 62");

    // Unicode by the tristate: a BOM and UTF-16LE; the ASCII side is CP1252
    EXPECT_EQ(run("Set t = fso.CreateTextFile(\"@/u.txt\", True, True)\nt.Write \"\xC3\xA4\" : t.Close\n"
                  "Set t = fso.OpenTextFile(\"@/u.txt\", 1, False, -1)\nMsgBox AscW(t.ReadAll)\n"
                  "Set t = fso.OpenTextFile(\"@/c.txt\", 2, True, 0)\nt.Write \"\xC3\xA4\" : t.Close"),
              "228");
    EXPECT_EQ(bytes("u.txt"), std::string("\xFF\xFE\xE4\x00", 4));
    EXPECT_EQ(bytes("c.txt"), "\xE4");
}

// A stream in the system's code page writes what the code page holds and
// raises "Invalid procedure call or argument" for any other character,
// writing nothing of that text; a Unicode stream writes every character.
TEST_F(VbFiles, CharactersOutsideTheCodePageAreRefusedByAnAsciiStream)
{
    const struct {
        const char *script;
        const char *shown;
        std::string bytes;
    } cases[] = {
        {"t.Write \"a\" & ChrW(&H20AC) & Chr(233)", "", "a\x80\xE9"},
        {"t.Write \"a\" : t.Write \"b\" & ChrW(&H3A9)", "error 5", "a"},
        {"t.WriteLine ChrW(&H4E2D)", "error 5", ""},
        {"t.Write ChrW(&HD800)", "error 5", ""},
        {"On Error Resume Next\nt.Write ChrW(&H3A9) : e = Err.Number : t.Write \"ok\"\nMsgBox e",
         "5", "ok"},
        {"Set u = fso.CreateTextFile(\"@/u.txt\", True, True)\nu.Write ChrW(&H3A9) : u.Close\n"
         "MsgBox AscW(fso.OpenTextFile(\"@/u.txt\", 1, False, -1).ReadAll)",
         "937", ""},
        {"t.Close\nSet t = fso.OpenTextFile(\"@/t.txt\", 8, False, 0)\nt.Write \"x\" & ChrW(&H3A9)",
         "error 5", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run(std::string("Set t = fso.CreateTextFile(\"@/t.txt\", True)\n") + c.script +
                      "\nt.Close"),
                  c.shown);
        EXPECT_EQ(bytes("t.txt"), c.bytes);
    }
}

TEST_F(VbFiles, ModesAndMissingFilesRaiseTheLanguagesErrors)
{
    write("r.txt", "x");
    const vbtest::Case cases[] = {
        {"Set t = fso.OpenTextFile(\"@/none.txt\")", "error 53"},
        {"Set t = fso.OpenTextFile(\"@/nodir/x.txt\", 2, True)", "error 76"},
        {"Set t = fso.OpenTextFile(\"@/r.txt\", 3)", "error 5"},
        {"Set t = fso.OpenTextFile(\"@/r.txt\")\nt.Write \"y\"", "error 54"},
        {"Set t = fso.OpenTextFile(\"@/r.txt\", 2)\nx = t.ReadLine", "error 54"},
        {"Set t = fso.OpenTextFile(\"@/r.txt\")\nt.Close\nx = t.ReadLine", "error 54"},
        {"Set t = fso.CreateTextFile(\"@/r.txt\", False)", "error 58"},
        {"Set t = fso.OpenTextFile(\"@/new.txt\", 1, True)\nMsgBox t.AtEndOfStream & "
         "fso.FileExists(\"@/new.txt\")",
         "TrueTrue"},
        {"Set f = fso.GetFile(\"@/none.txt\")", "error 53"},
        {"Set f = fso.GetFolder(\"@/none\")", "error 76"},
        {"fso.DeleteFile \"@/none*.txt\"", "error 53"},
        {"fso.CreateFolder \"@\"", "error 58"},
    };
    check(cases);
}

TEST_F(VbFiles, FilesAndFoldersAreMadeCopiedMovedAndDeleted)
{
    EXPECT_EQ(run("Set f = fso.CreateFolder(\"@/sub\")\nMsgBox TypeName(f) & \" \" & f.Name & \" \" & "
                  "fso.FolderExists(\"@\\sub\") & fso.FileExists(\"@/sub\")\n"
                  "Set t = f.Files : MsgBox t.Count"),
              "Folder sub TrueFalse|0");
    write("a.csv", "12345");
    write("b.csv", "1");
    write("c.txt", "1");
    // GetFile and its members; the Path is the File's default value
    EXPECT_EQ(run("Set f = fso.GetFile(\"@/a.csv\")\n"
                  "MsgBox f.Name & \" \" & f.Size & \" \" & TypeName(f.DateLastModified) & \" \" & "
                  "(f = \"@/a.csv\") & \" \" & f.ParentFolder.Name"),
              "a.csv 5 Date True " + dir.filename().string());
    // Wildcards copy into a folder; overwrite False keeps the target
    EXPECT_EQ(run("fso.CopyFile \"@/*.csv\", \"@/sub/\"\nSet g = fso.GetFolder(\"@/sub\")\n"
                  "For Each x In g.Files : s = s & x.Name & \",\" : Next\nMsgBox s & g.Files.Count\n"
                  "fso.CopyFile \"@/c.txt\", \"@/sub/a.csv\", False"),
              "a.csv,b.csv,2|error 58");
    EXPECT_EQ(run("fso.MoveFile \"@/c.txt\", \"@/d.txt\"\nMsgBox fso.FileExists(\"@/c.txt\") & "
                  "fso.FileExists(\"@/d.txt\")\nfso.MoveFile \"@/d.txt\", \"@/a.csv\""),
              "FalseTrue|error 58");
    EXPECT_EQ(run("fso.DeleteFile \"@/sub/*.csv\"\nMsgBox fso.GetFolder(\"@/sub\").Files.Count\n"
                  "For Each sf In fso.GetFolder(\"@\").SubFolders : MsgBox sf.Name : Next"),
              "0|sub");
    EXPECT_TRUE(fs::exists(dir / "a.csv"));
    EXPECT_FALSE(fs::exists(dir / "sub" / "a.csv"));
}

// What a script writes (a text stream, the target of CopyFile or MoveFile)
// onto a name that stands for no regular file its user may write (a FIFO,
// a read-only file, a link to a FIFO, a folder) raises "Permission denied"
// with the name and the reason, and nothing there is replaced. (A folder as
// the target of a copy or a move is the folder the file goes into.)
TEST_F(VbFiles, WritingOntoWhatIsNoWritableFileIsRefusedWithTheReason)
{
    const char *writes[] = {
        "Set t = fso.CreateTextFile(\"%\", True)\nt.Write \"x\"",
        "Set t = fso.OpenTextFile(\"%\", 2, True)\nt.Write \"x\"",
        "Set t = fso.OpenTextFile(\"%\", 8, True)\nt.Write \"x\"",
        "fso.CopyFile \"@/source.txt\", \"%\", True",
        "fso.MoveFile \"@/source.txt\", \"%\"",
    };
    write("source.txt", "source");
    for (const quma::test::SaveCase c : quma::test::kSaveCases)
        for (const char *w : writes) {
            const bool copies = std::string(w).starts_with("fso.");
            if (copies && c == quma::test::SaveCase::Folder)
                continue;
            SCOPED_TRACE(std::string(quma::test::saveCaseName(c)) + ": " + w);
            fs::create_directories(dir / "cases");
            const quma::test::SaveCaseNode node(c, (dir / "cases" / "target.txt").string());
            ASSERT_TRUE(node.made());
            std::string script = "Set fso = CreateObject(\"Scripting.FileSystemObject\")\n";
            for (const char ch : std::string(w))
                script += ch == '%' ? node.path() : ch == '@' ? dir.string() : std::string(1, ch);
            vbtest::Boxes host;
            vb::Outcome o;
            {
                const quma::test::OtherUser nobody;
                vb::Interpreter in(host, {});
                o = in.run(vb::fromUtf8(script));
            }
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(o.number, 70);
            const std::string said = vb::toUtf8(o.description);
            EXPECT_TRUE(said.starts_with("Permission denied: '")) << said;
            EXPECT_NE(said.find(node.reason()), std::string::npos) << said;
            EXPECT_EQ(node.changes(), "");
            EXPECT_EQ(bytes("source.txt"), "source");
        }
}

// The Files and SubFolders of a folder take an argument through their
// collection's Item, as the property of any collection does: by name, with
// the language's errors for a name that is not there.
TEST_F(VbFiles, FilesAndSubFoldersTakeANameThroughTheirItem)
{
    fs::create_directories(dir / "sub" / "inner");
    write("sub/a.csv", "12345");
    const vbtest::Case cases[] = {
        {"Set g = fso.GetFolder(\"@/sub\")\n"
         "MsgBox g.Files(\"a.csv\").Size & \" \" & TypeName(g.Files(\"a.csv\")) & \" \" & "
         "g.SubFolders(\"inner\").Name & \" \" & TypeName(g.SubFolders(\"inner\"))",
         "5 File inner Folder"},
        {"MsgBox fso.GetFolder(\"@/sub\").Files.Item(\"a.csv\").Name & "
         "fso.GetFolder(\"@\").SubFolders(\"sub\").Files(\"a.csv\").Name",
         "a.csva.csv"},
        {"x = fso.GetFolder(\"@/sub\").Files(\"none.csv\")", "error 53"},
        {"x = fso.GetFolder(\"@/sub\").SubFolders(\"none\")", "error 76"},
        {"x = fso.GetFolder(\"@/sub\").Files(\"a.csv\", 1)", "error 450"},
    };
    check(cases);
}

// A TextStream and a copy read regular files only: a device never ends and
// a pipe blocks the script's thread for ever; both raise "Permission
// denied" instead.
TEST_F(VbFiles, DevicesAndPipesAreNotReadAsFiles)
{
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "withpipe");
    write("withpipe/a.txt", "a");
    ASSERT_EQ(::mkfifo((dir / "withpipe" / "pipe").c_str(), 0600), 0);
    const vbtest::Case cases[] = {
        {"Set t = fso.OpenTextFile(\"/dev/zero\")", "error 70"},
        {"Set t = fso.OpenTextFile(\"@/pipe\")", "error 70"},
        {"Set t = fso.OpenTextFile(\"@/pipe\", 2)", "error 70"},
        {"Set t = fso.OpenTextFile(\"@/pipe\", 8)", "error 70"},
        {"fso.CopyFile \"/dev/zero\", \"@/zero.txt\"", "error 70"},
        {"fso.CopyFile \"@/pipe\", \"@/copy.txt\"", "error 70"},
        {"fso.GetFolder(\"@/withpipe\").Copy \"@/copied\"", "error 70"},
        // a pipe is moved as it is
        {"fso.MoveFile \"@/pipe\", \"@/moved\"\nMsgBox fso.FileExists(\"@/pipe\")", "False"},
    };
    check(cases);
    EXPECT_FALSE(fs::exists(dir / "zero.txt") && fs::file_size(dir / "zero.txt") > 0);
}

// What a folder holds, looked at without following links: each name with
// its kind and bytes, or its link's text.
std::map<std::string, std::string> snapshot(const fs::path &root)
{
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path rel = it->path().lexically_relative(root);
        if (it->is_symlink())
            out[rel.string()] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel.string()] = "folder";
        else
            out[rel.string()] = quma::test::bytesOf(it->path().string());
    }
    return out;
}

// What changed between two snapshots: "-name" gone, "+name" made, "~name"
// changed, in the order of the names.
std::string changes(const std::map<std::string, std::string> &before,
                    const std::map<std::string, std::string> &after)
{
    std::string out;
    const auto add = [&out](char c, const std::string &name) {
        out += (out.empty() ? "" : " ") + std::string(1, c) + name;
    };
    for (const auto &[name, what] : before) {
        const auto it = after.find(name);
        if (it == after.end())
            add('-', name);
        else if (it->second != what)
            add('~', name);
    }
    for (const auto &[name, what] : after)
        if (!before.count(name))
            add('+', name);
    return out;
}

// A copy never removes its source, and replaces its target only once the
// new content is complete; a copy of a file onto itself (by any spelling,
// a link or a hard link to it) is refused with "Permission denied" before
// anything changes, as is a copy of a folder into itself. A move never
// replaces an existing name. Links are removed as links: what they lead to
// stays. Each case runs on a fresh folder; the changes are everything that
// differs in it afterwards.
TEST_F(VbFiles, CopiesMovesAndDeletesChangeOnlyWhatTheyAreAskedTo)
{
    const struct {
        const char *script;
        const char *shown;
        const char *changed;
    } cases[] = {
        // Onto itself
        {"fso.CopyFile \"@/a.txt\", \"@/a.txt\"", "error 70", ""},
        {"fso.CopyFile \"@/a.txt\", \"@/\"", "error 70", ""},
        {"fso.CopyFile \"@/a.txt\", \"@\"", "error 70", ""},
        {"fso.CopyFile \"@/*.txt\", \"@/\"", "error 70", ""},
        {"fso.CopyFile \"@/a.txt\", \"@/./a.txt\"", "error 70", ""},
        {"fso.CopyFile \"@/a.txt\", \"@/sub/../a.txt\"", "error 70", ""},
        {"fso.CopyFile \"@/a.txt\", \"@//a.txt\"", "error 70", ""},
        {"fso.CopyFile \"@\\a.txt\", \"@\\\\a.txt\"", "error 70", ""},
        {"fso.CopyFile \"@/a.txt\", \"@/la\"", "error 70", ""},
        {"fso.CopyFile \"@/la\", \"@/a.txt\"", "error 70", ""},
        {"fso.CopyFile \"@/a.txt\", \"@/ha\"", "error 70", ""},
        {"fso.CopyFile \"@/a.txt\", \"@/a.txt\", False", "error 70", ""},
        {"fso.GetFile(\"@/a.txt\").Copy \"@/a.txt\"", "error 70", ""},
        {"fso.GetFile(\"@/a.txt\").Copy \"@/\"", "error 70", ""},
        {"On Error Resume Next\nfso.CopyFile \"@/a.txt\", \"@/./a.txt\"\n"
         "MsgBox Err.Number & \" \" & fso.GetFile(\"@/a.txt\").Size",
         "70 6", ""},
        // A move never replaces a name, also not its own
        {"fso.MoveFile \"@/a.txt\", \"@/a.txt\"", "error 58", ""},
        {"fso.MoveFile \"@/a.txt\", \"@/\"", "error 58", ""},
        {"fso.MoveFile \"@/a.txt\", \"@/la\"", "error 58", ""},
        {"fso.MoveFile \"@/a.txt\", \"@/b.txt\"", "error 58", ""},
        {"fso.GetFile(\"@/a.txt\").Move \"@/./a.txt\"", "error 58", ""},
        {"fso.GetFolder(\"@/real\").Move \"@/sub\"", "", "-real -real/inner -real/inner/deep.txt "
                                                         "-real/keep.txt +sub/real +sub/real/inner "
                                                         "+sub/real/inner/deep.txt +sub/real/keep.txt"},
        {"fso.GetFolder(\"@/real\").Move \"@/real/inner/moved\"", "error 70", ""},
        // A folder into itself
        {"fso.GetFolder(\"@/real\").Copy \"@/real/inner/copy\"", "error 70", ""},
        {"fso.GetFolder(\"@/lreal\").Copy \"@/real/copy\"", "error 70", ""},
        {"fso.GetFolder(\"@/real\").Copy \"@/real\"", "error 70", ""},
        // Copies that go ahead: a link inside a folder stays a link
        {"fso.CopyFile \"@/a.txt\", \"@/b.txt\"", "", "~b.txt"},
        {"fso.CopyFile \"@/la\", \"@/sub/\"", "", "+sub/la"},
        {"fso.GetFolder(\"@/tree\").Copy \"@/sub/tree\"", "",
         "+sub/tree +sub/tree/lf +sub/tree/lr +sub/tree/own.txt"},
        // Links removed as links
        {"fso.DeleteFolder \"@/lreal\"", "", "-lreal"},
        {"fso.DeleteFolder \"@/lreal/\"", "", "-lreal"},
        {"fso.DeleteFolder \"@\\lreal\\.\"", "", "-lreal"},
        {"fso.DeleteFolder \"@/lr*\"", "", "-lreal"},
        {"fso.GetFolder(\"@/lreal\").Delete", "", "-lreal"},
        {"fso.DeleteFile \"@/la\"", "", "-la"},
        {"fso.DeleteFile \"@/l*\"", "", "-la"},
        {"fso.GetFile(\"@/la\").Delete", "", "-la"},
        {"fso.DeleteFolder \"@/tree\"", "", "-tree -tree/lf -tree/lr -tree/own.txt"},
        {"fso.DeleteFile \"@/lreal\"", "error 53", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        fs::create_directories(dir / "real" / "inner");
        fs::create_directories(dir / "tree");
        write("a.txt", "source");
        write("b.txt", "old target");
        write("real/keep.txt", "keep");
        write("real/inner/deep.txt", "deep");
        write("tree/own.txt", "own");
        fs::create_symlink("a.txt", dir / "la");
        fs::create_symlink("real", dir / "lreal");
        fs::create_symlink("../real", dir / "tree" / "lr");
        fs::create_symlink("../a.txt", dir / "tree" / "lf");
        fs::create_hard_link(dir / "a.txt", dir / "ha");
        const auto before = snapshot(dir);
        EXPECT_EQ(run(c.script), c.shown);
        EXPECT_EQ(changes(before, snapshot(dir)), c.changed);
    }
}

// A source that cannot be read leaves the target as it was: the copy is
// written to a temporary file first, which is removed again.
TEST_F(VbFiles, AnUnreadableSourceLeavesTheTargetAsItWas)
{
    // Opened to another user, who then copies (root would read anything).
    fs::permissions(dir, fs::perms::all);
    fs::create_directories(dir / "sub");
    fs::permissions(dir / "sub", fs::perms::all);
    write("a.txt", "source");
    write("b.txt", "old target");
    fs::permissions(dir / "a.txt", fs::perms::none);
    fs::permissions(dir / "b.txt", fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::others_read | fs::perms::others_write);
    const auto before = snapshot(dir);
    const char *scripts[] = {
        "fso.CopyFile \"@/a.txt\", \"@/b.txt\"",
        "fso.CopyFile \"@/a.txt\", \"@/b.txt\", True",
        "fso.GetFile(\"@/a.txt\").Copy \"@/b.txt\"",
        "fso.CopyFile \"@/*.txt\", \"@/sub/\"",
    };
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        std::string shown;
        {
            const quma::test::OtherUser nobody;
            shown = run(script);
        }
        EXPECT_EQ(shown, "error 70");
        EXPECT_EQ(changes(before, snapshot(dir)), "");
    }
}

// What a TextStream holds counts against the budget of strings as well: the
// text of a file open for reading, which it keeps until it is closed, and
// the lines WriteBlankLines makes. Past the budget they raise "Out of
// memory" before they are made; On Error handles it.
TEST_F(VbFiles, TextStreamsKeepTheirTextInsideTheBudget)
{
    const vb::MemoryLimit limit(16 << 20);
    write("part.txt", std::string(size_t(3) << 20, 'x')); // 6 MB as a string
    const vbtest::Case cases[] = {
        {"Dim t(9)\nFor i = 0 To 9\nSet t(i) = fso.OpenTextFile(\"@/part.txt\")\nNext", "error 7"},
        {"For i = 0 To 9\nSet t = fso.OpenTextFile(\"@/part.txt\")\nNext\nMsgBox Len(t.ReadAll)",
         "3145728"},
        {"Dim t(9)\nFor i = 0 To 9\nSet t(i) = fso.OpenTextFile(\"@/part.txt\")\nt(i).Close\nNext\n"
         "MsgBox \"closed\"",
         "closed"},
        {"On Error Resume Next\nSet a = fso.OpenTextFile(\"@/part.txt\")\n"
         "Set b = fso.OpenTextFile(\"@/part.txt\")\nx = a.ReadAll\nMsgBox Err.Number & IsEmpty(x)",
         "7True"},
        {"Set t = fso.CreateTextFile(\"@/blank.txt\")\nt.WriteBlankLines 10000000", "error 7"},
        {"Set t = fso.CreateTextFile(\"@/blank.txt\")\nt.WriteBlankLines 3 : t.Close\n"
         "MsgBox fso.GetFile(\"@/blank.txt\").Size",
         "6"},
    };
    check(cases);
    EXPECT_EQ(vb::memoryBudget().used, 0);
}

} // namespace
