// Record files and plain text files: their bytes, and how the editor writes
// them to disk.
#include "programs/editor/filestore.h"
#include "programs/editor/recordfile.h"
#include "programs/editor/textfile.h"

#include "testsupport/instance.h"
#include "programs/editor/tests/files.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using editortest::bytesOf;
using editortest::configFile;
using editortest::putBytes;
using editortest::record;

using editor::kRecordBytes;

TEST(RecordFile, RecordsBecomeLines)
{
    const struct {
        const char *what;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {.what = "empty file", .bytes = {}, .lines = {}},
        {.what = "padded records and a blank one",
         .bytes = record("Wait 1") + record("") + record("  Goto :end"),
         .lines = {"Wait 1", "", "  Goto :end"}},
        {.what = "a partial record at the end is a last record",
         .bytes = record("A") + QByteArray(127, 'x'),
         .lines = {"A", QString(127, 'x')}},
        {.what = "a short last line of another writer",
         .bytes = record("Wait 1") + record("") + "VARIABLES\r\n",
         .lines = {"Wait 1", "", "VARIABLES"}},
        {.what = "an end of blanks and line breaks is no record",
         .bytes = record("A") + "  \r\n",
         .lines = {"A"}},
        {.what = "a record without blanks or line end keeps all 128 characters",
         .bytes = QByteArray(128, 'y'),
         .lines = {QString(128, 'y')}},
        {.what = "the text ends at a NUL",
         .bytes = record(QByteArray("abc\0def", 7)),
         .lines = {"abc"}},
        {.what = "Windows-1252 letters",
         .bytes = record("Message \"K\xe4lte \x80\""),
         .lines = {QString::fromUtf8("Message \"Kälte €\"")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(editor::recordLines(c.bytes), c.lines) << c.what;

    // A file of 1000 bytes holds seven records and 104 bytes behind them,
    // which are an eighth line.
    QByteArray thousand;
    for (int i = 0; i < 7; ++i)
        thousand += record("Line " + QByteArray::number(i + 1));
    thousand += QByteArray(104, 'z');
    ASSERT_EQ(thousand.size(), 1000);
    EXPECT_EQ(editor::recordLines(thousand).size(), 8);
}

// A procedure file another program wrote with a short last line (267 bytes:
// two records and "VARIABLES" with its line end) keeps that line when it is
// read and saved again: the save writes it as a whole third record.
TEST(FileStore, AShortLastRecordIsKeptBySave)
{
    const QString path = configFile("SHORTEND.KDB");
    const QByteArray before = record("Wait 1") + record("Goto :end") + "VARIABLES\r\n";
    ASSERT_EQ(before.size(), 267);
    ASSERT_TRUE(putBytes(path, before));
    QString error;
    const std::optional<QStringList> lines = editor::readRecordFile(path, error);
    ASSERT_TRUE(lines) << error.toStdString();
    EXPECT_EQ(*lines, (QStringList{"Wait 1", "Goto :end", "VARIABLES"}));
    ASSERT_TRUE(editor::writeRecordFile(path, *lines, error)) << error.toStdString();
    EXPECT_EQ(bytesOf(path), record("Wait 1") + record("Goto :end") + record("VARIABLES"));
}

TEST(RecordFile, LinesBecomeWholeRecordsAndNeverFewerThanBefore)
{
    const QByteArray five = editor::recordBytes({"a", "", "c", "d", "e"}, 7);
    ASSERT_EQ(five.size(), 896);
    EXPECT_EQ(five.mid(4 * kRecordBytes, kRecordBytes), record("e"));
    EXPECT_EQ(five.mid(5 * kRecordBytes), record("") + record(""));
    EXPECT_EQ(five.mid(kRecordBytes, kRecordBytes), record("")) << "an empty line is a blank record";

    EXPECT_EQ(editor::recordBytes({"x"}, 0), record("x"));
    EXPECT_EQ(editor::recordBytes({QString(130, 'q')}, 0), record(QByteArray(126, 'q')))
        << "a record holds the first 126 characters";
    EXPECT_EQ(editor::recordBytes({QString::fromUtf8("Kälte")}, 0), record("K\xe4lte"));

    EXPECT_EQ(editor::firstLongLine({"short", QString(126, 'a'), QString(127, 'b'), "c"}), 2);
    EXPECT_EQ(editor::firstLongLine({QString(126, 'a')}), -1);
}

TEST(TextFile, LineEndsOfEveryKind)
{
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {.bytes = "a\r\nb\r\n", .lines = {"a", "b"}},
        {.bytes = "a\nb", .lines = {"a", "b"}},
        {.bytes = "a\rb\r\n\r\nc", .lines = {"a", "b", "", "c"}},
        {.bytes = "", .lines = {}},
        {.bytes = "\r\n", .lines = {""}},
        {.bytes = "\xe4\r\n", .lines = {QString::fromUtf8("ä")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(editor::textLines(c.bytes), c.lines) << c.bytes.toStdString();
    EXPECT_EQ(editor::textBytes({"1 Acquisition_S", "", QString::fromUtf8("ä")}),
              QByteArray("1 Acquisition_S\r\n\r\n\xe4\r\n"));
}

// A text is read in the encoding it was written in and written back in it:
// Windows-1252 for the program's own files, UTF-8 for a script another
// editor saved so (with or without its byte-order mark). Bytes that are no
// UTF-8 are Windows-1252, also when a part of them would read as UTF-8.
TEST(TextFile, EncodingIsReadAndKept)
{
    using E = editor::TextEncoding;
    const struct {
        const char *what;
        QByteArray bytes;
        E encoding;
        QStringList lines;
    } cases[] = {
        {"ASCII", "MsgBox 1\r\n", E::Cp1252, {"MsgBox 1"}},
        {"Windows-1252", "' Gr\xfc\xdf" "e \x80\r\n", E::Cp1252,
         {QString::fromUtf8("' Grüße €")}},
        {"UTF-8", "' Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xce\xbc" "Sv\r\nx = 1", E::Utf8,
         {QString::fromUtf8("' Grüße € μSv"), "x = 1"}},
        {"UTF-8 with its mark", "\xef\xbb\xbf' \xc3\xa9t\xc3\xa9\r\n", E::Utf8WithMark,
         {QString::fromUtf8("' été")}},
        {"a mark alone", "\xef\xbb\xbf", E::Utf8WithMark, {}},
        {"UTF-8 then a Windows-1252 byte", "\xc3\xa9 \xe9\r\n", E::Cp1252,
         {QString::fromUtf8("Ã© é")}},
        {"a sequence cut at the end", "a \xc3", E::Cp1252, {QString::fromUtf8("a Ã")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(editor::encodingOf(c.bytes), c.encoding);
        EXPECT_EQ(editor::textLines(c.bytes), c.lines);
        // Written back, the text is the same bytes (lines ended by CR LF).
        QByteArray ended = c.bytes;
        if (!ended.isEmpty() && !ended.endsWith('\n') && ended != "\xef\xbb\xbf")
            ended.append("\r\n");
        EXPECT_EQ(editor::textBytes(c.lines, c.encoding), ended);
    }
}

TEST(FileStore, RecordFileIsReplacedWholeAndKeepsItsRecordCount)
{
    const QString path = configFile("REPLACE.KDB");
    QByteArray before;
    for (int i = 0; i < 7; ++i)
        before += record("Old " + QByteArray::number(i));
    ASSERT_TRUE(putBytes(path, before + "tail"));
    ::chmod(QFile::encodeName(path).constData(), 0640);

    // A reader that holds the file open (a running procedure) keeps the old
    // records whole while the editor saves.
    std::ifstream reader(path.toStdString(), std::ios::binary);
    QString error;
    ASSERT_TRUE(editor::writeRecordFile(path, {"New 1", "", "New 3"}, error)) << error.toStdString();
    const QByteArray after = bytesOf(path);
    EXPECT_EQ(after.size(), 7 * kRecordBytes) << "seven records, the partial one dropped";
    EXPECT_EQ(editor::recordLines(after), (QStringList{"New 1", "", "New 3", "", "", "", ""}));
    std::string old((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(QByteArray::fromStdString(old), before + "tail");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permissions";

    const std::optional<QStringList> read = editor::readRecordFile(path, error);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 7);
}

TEST(FileStore, FailuresLeaveTheFileAsItWasAndSayWhy)
{
    const QString locked = configFile("LOCKED.KDB");
    ASSERT_TRUE(putBytes(locked, record("keep")));
    ::chmod(QFile::encodeName(locked).constData(), 0444);
    EXPECT_TRUE(editor::isReadOnly(locked));
    QString error;
    EXPECT_FALSE(editor::writeRecordFile(locked, {"lost"}, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(bytesOf(locked), record("keep"));

    error.clear();
    EXPECT_FALSE(editor::writeFile(configFile("NOFOLDER/x.txt"), "x", error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(editor::readFile(configFile("MISSING.KDB"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(editor::modificationTime(configFile("MISSING.KDB")));
    EXPECT_FALSE(editor::isReadOnly(configFile("MISSING.KDB")));
    ::chmod(QFile::encodeName(locked).constData(), 0644);
    EXPECT_FALSE(editor::isReadOnly(locked));
}

} // namespace
