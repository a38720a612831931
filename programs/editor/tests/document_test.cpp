// The editor's document without a window: the kinds of file and the mode
// each gets, the names of new files and of files saved through a filter, and
// loading, saving and the watch for changes made by other programs.
#include "programs/editor/document.h"

#include "programs/editor/recordfile.h"
#include "programs/editor/tests/files.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

using editor::Document;
using editor::Mode;
using editor::Reach;
using editortest::bytesOf;
using editortest::configFile;
using editortest::putBytes;
using editortest::record;

void setTime(const QString &path, time_t when)
{
    struct utimbuf times {};
    times.actime = times.modtime = when;
    ::utime(QFile::encodeName(path).constData(), &times);
}

TEST(FileKinds, ModeFollowsTheExtensionAndHowTheFileIsReached)
{
    const struct {
        const char *name;
        Mode dialog;
        Mode commandLine;
        bool records;
        int filter; // the dialogs' filter of the extension, -1 for none
    } cases[] = {
        {"a.kdb", Mode::Batch, Mode::Batch, true, 0},
        {"/x/B.INF", Mode::Batch, Mode::Batch, true, 1},
        {"Menu.Def", Mode::Menu, Mode::Menu, false, 2},
        {"gain.gtb", Mode::Text, Mode::Text, false, 3},
        {"cs.SPC", Mode::Text, Mode::Text, false, 4},
        {"notes.txt", Mode::Text, Mode::Text, false, 5},
        {"run.vbs", Mode::VBScript, Mode::Text, false, 6},
        {"run.JS", Mode::JScript, Mode::Text, false, 7},
        // Text files of the text filter without a filter of their own, and
        // every other name.
        {"values.var", Mode::Text, Mode::Text, false, -1},
        {"values.dat", Mode::Text, Mode::Text, false, -1},
        {"a.kdb.bak", Mode::Text, Mode::Text, false, -1},
        {"kdb", Mode::Text, Mode::Text, false, -1},
        {"folder.kdb/name", Mode::Text, Mode::Text, false, -1},
        {"", Mode::Text, Mode::Text, false, -1},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(editor::modeOf(name, Reach::Dialog), c.dialog) << c.name;
        EXPECT_EQ(editor::modeOf(name, Reach::CommandLine), c.commandLine) << c.name;
        EXPECT_EQ(editor::isRecordName(name), c.records) << c.name;
        EXPECT_EQ(editor::filterIndexOf(name), c.filter) << c.name;
    }
    // The filters in the dialogs' order, each led by its extension's pattern.
    ASSERT_EQ(editor::fileKinds().size(), 8u);
    EXPECT_EQ(editor::fileKinds()[5].patterns, "*.txt *.var *.dat *.TXT *.VAR *.DAT");
}

TEST(FileKinds, NamesOfNewFilesAndOfFilesSavedThroughAFilter)
{
    const struct {
        Mode mode;
        const char *name;
    } fresh[] = {{Mode::Batch, "*.KDB"},
                 {Mode::Menu, "*.DEF"},
                 {Mode::Text, "*.TXT"},
                 {Mode::VBScript, "*.VBS"},
                 {Mode::JScript, "*.JS"}};
    for (const auto &c : fresh)
        EXPECT_EQ(editor::newFileName(c.mode), c.name) << int(c.mode);

    const struct {
        const char *typed;
        int filter;
        const char *saved;
    } typed[] = {
        {"/c/NEWPROC", 0, "/c/NEWPROC.KDB"}, {"/c/vars.", 1, "/c/vars.INF"},
        {"/c/m", 2, "/c/m.DEF"},             {"/c/data", 5, "/c/data.TXT"},
        {"/c/s", 7, "/c/s.JS"},              {"/c/kept.var", 0, "/c/kept.var"},
        {"/c/none", -1, "/c/none"},          {"/c/none", 8, "/c/none"},
        {"/c.d/name", 6, "/c.d/name.VBS"},
    };
    for (const auto &c : typed)
        EXPECT_EQ(editor::nameToSave(QString::fromLatin1(c.typed), c.filter), c.saved) << c.typed;
}

TEST(Document, LoadsSavesAndStartsNewFiles)
{
    const QString procedure = configFile("DOC.KDB");
    ASSERT_TRUE(putBytes(procedure, record("WAIT 1") + record("") + record("STOP 1") + "part"));
    const QString script = configFile("doc.vbs");
    ASSERT_TRUE(putBytes(script, "MsgBox 1\r\nMsgBox 2"));

    Document document;
    EXPECT_TRUE(document.unnamed());
    QString error;
    std::optional<QStringList> lines = document.load(procedure, Reach::CommandLine, error);
    ASSERT_TRUE(lines) << error.toStdString();
    // (the part of a record at the end is a last line)
    EXPECT_EQ(*lines, (QStringList{"WAIT 1", "", "STOP 1", "part"}));
    EXPECT_EQ(document.mode(), Mode::Batch);
    EXPECT_EQ(document.name(), procedure);
    EXPECT_EQ(document.directory(), configFile("").chopped(1));
    EXPECT_FALSE(document.unnamed());
    EXPECT_FALSE(document.readOnly());

    lines = document.load(script, Reach::Dialog, error);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (QStringList{"MsgBox 1", "MsgBox 2"}));
    EXPECT_EQ(document.mode(), Mode::VBScript);

    // Saved under a record name: records, and the mode stays.
    const QString saved = configFile("FROMSCRIPT.INF");
    ASSERT_TRUE(document.save(saved, {"A", "B"}, error)) << error.toStdString();
    EXPECT_EQ(bytesOf(saved), record("A") + record("B"));
    EXPECT_EQ(document.name(), saved);
    EXPECT_EQ(document.mode(), Mode::VBScript);
    // Saved as text.
    ASSERT_TRUE(document.save(configFile("plain.txt"), {"A", "B"}, error));
    EXPECT_EQ(bytesOf(configFile("plain.txt")), "A\r\nB\r\n");

    document.startNew(Mode::JScript);
    EXPECT_EQ(document.name(), "*.JS");
    EXPECT_EQ(document.mode(), Mode::JScript);
    EXPECT_TRUE(document.unnamed());
    EXPECT_EQ(document.directory(), configFile("").chopped(1)) << "the folder stays";

    // A file that cannot be read: its name is taken, nothing is read, and a
    // record file is a procedure file all the same.
    EXPECT_FALSE(document.load(configFile("MISSING.KDB"), Reach::Dialog, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(document.name(), configFile("MISSING.KDB"));
    EXPECT_FALSE(document.changedOnDisk());

    // A read-only file is read as such; a new file is writable again.
    const QString locked = configFile("LOCKED.DEF");
    ASSERT_TRUE(putBytes(locked, "1 Start_S START\r\n"));
    ::chmod(QFile::encodeName(locked).constData(), 0444);
    ASSERT_TRUE(document.load(locked, Reach::CommandLine, error));
    EXPECT_TRUE(document.readOnly());
    EXPECT_EQ(document.mode(), Mode::Menu);
    document.startNew(Mode::Batch);
    EXPECT_FALSE(document.readOnly());
    ::chmod(QFile::encodeName(locked).constData(), 0644);
}

TEST(Document, WatchSeesChangesByOthersOnceAndNotAfterASave)
{
    const QString path = configFile("WATCHED.KDB");
    ASSERT_TRUE(putBytes(path, record("WAIT 1")));
    const time_t start = ::time(nullptr) - 600;
    setTime(path, start);
    Document document;
    QString error;
    ASSERT_TRUE(document.load(path, Reach::Dialog, error));
    EXPECT_FALSE(document.changedOnDisk()) << "unchanged";

    setTime(path, start + 60);
    const std::optional<QDateTime> changed = document.changedOnDisk();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->toSecsSinceEpoch(), start + 60);
    // Declined: that change is not announced again, a later one is.
    document.keepTime(*changed);
    EXPECT_FALSE(document.changedOnDisk());
    setTime(path, start + 120);
    EXPECT_TRUE(document.changedOnDisk());

    // After a save the watch is off, until a file is loaded again.
    ASSERT_TRUE(document.save(path, {"WAIT 2"}, error));
    setTime(path, start + 180);
    EXPECT_FALSE(document.changedOnDisk());
    ASSERT_TRUE(document.load(path, Reach::Dialog, error));
    setTime(path, start + 240);
    EXPECT_TRUE(document.changedOnDisk());
    // A file that disappears is no change to announce.
    QFile::remove(path);
    EXPECT_FALSE(document.changedOnDisk());
    // A new file is not watched.
    document.startNew(Mode::Batch);
    EXPECT_FALSE(document.changedOnDisk());
}

} // namespace
