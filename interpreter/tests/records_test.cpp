// Procedure, variable and FIFO files: records byte for byte, value kinds,
// indirection, quoting, appending, declarations and arguments, FIFO order.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "interpreter/recordfile.h"
#include "interpreter/tests/kordeltest.h"
#include "testsupport/children.h"

namespace {

using namespace kordel::records;
using kordeltest::readFile;
using kordeltest::records;
using kordeltest::writeFile;

class RecordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = kordeltest::configDir() + "/records.inf";
        std::filesystem::create_directories(kordeltest::configDir());
    }
    void TearDown() override
    {
        if (fd >= 0)
            ::close(fd);
        std::filesystem::remove(path);
    }
    int open(const std::string &bytes)
    {
        writeFile(path, bytes);
        fd = ::open(path.c_str(), O_RDWR);
        return fd;
    }
    std::string path;
    int fd = -1;
};

TEST_F(RecordFile, WrittenRecordIsTheTextPaddedTo126ThenCrLf)
{
    open("");
    ASSERT_TRUE(writeRecord(fd, 0, "$A %d 5"));
    ASSERT_TRUE(writeRecord(fd, 2, std::string(126, 'x')));
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 3u * 128);
    EXPECT_EQ(bytes.substr(0, 128), "$A %d 5" + std::string(119, ' ') + "\r\n");
    EXPECT_EQ(bytes.substr(256, 128), std::string(126, 'x') + "\r\n");
    // A text that does not fit is refused, and the file stays as it was.
    EXPECT_FALSE(writeRecord(fd, 0, std::string(127, 'y')));
    EXPECT_EQ(readFile(path), bytes);
}

TEST_F(RecordFile, ReadTrimsBlanksLineEndsAndStopsAtNul)
{
    std::string nul = "ab";
    nul += '\0';
    nul += "cd";
    open(records({"   leading and trailing   ", nul, ""}) + "short");
    std::string t;
    ASSERT_TRUE(readRecord(fd, 0, t));
    EXPECT_EQ(t, "leading and trailing");
    ASSERT_TRUE(readRecord(fd, 1, t));
    EXPECT_EQ(t, "ab");
    ASSERT_TRUE(readRecord(fd, 2, t));
    EXPECT_EQ(t, "");
    EXPECT_FALSE(readRecord(fd, 3, t)) << "a partial record is no record";
    ASSERT_TRUE(readRecord(fd, 0, t, 7));
    EXPECT_EQ(t, "leading");
}

TEST_F(RecordFile, ValueKindsByFormat)
{
    open(records({"$F %f 1.5", "$D %D 3", "$S %s \"a b\"", "$C %c x", "$B %b 1", "$O %x 7",
                  "$EMPTY %s", "$NAMEONLY"}));
    struct Case {
        const char *name;
        int32_t kind;
        const char *value;
    } cases[] = {
        {.name = "$F", .kind = 2, .value = "1.5"},
        {.name = "$d", .kind = 3, .value = "3"},
        {.name = "$S", .kind = 4, .value = "a b"},
        {.name = "$C", .kind = 5, .value = "x"},
        {.name = "$B", .kind = 6, .value = "1"},
        {.name = "$O", .kind = 1, .value = "7"},
        {.name = "$EMPTY", .kind = -4, .value = ""},
        {.name = "$NAMEONLY", .kind = -1, .value = ""},
        {.name = "$MISSING", .kind = -10, .value = ""},
        {.name = "$", .kind = -10, .value = ""},
    };
    for (const Case &c : cases) {
        std::string v = "junk";
        EXPECT_EQ(searchAndReadValue(fd, c.name, v), c.kind) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
}

TEST_F(RecordFile, IndirectReferenceReadsTheVariableNamedByTheValue)
{
    open(records({"$P %s \"Q\"", "$Q %d 42", "$LOOP %s \"$LOOP\"", "$SELF %s \"$SELF\""}));
    std::string v;
    EXPECT_EQ(searchAndReadValue(fd, "$$P", v), 3);
    EXPECT_EQ(v, "42");
    EXPECT_EQ(searchAndReadValue(fd, "$$MISSING", v), -10);
    // "$$SELF" names "$$SELF" again: the indirection ends after a bound.
    EXPECT_EQ(searchAndReadValue(fd, "$$SELF", v), -10);
}

TEST_F(RecordFile, WritesQuoteStringsAndKeepTheNameAsFound)
{
    open(records({"$Name %s \"old\"", "$N %f 1", "$ONLY"}));
    EXPECT_EQ(searchAndWriteValue(fd, "new text", "$NAME"), 1);
    EXPECT_EQ(searchAndWriteValue(fd, "", "$name"), 1);
    std::string t;
    readRecord(fd, 0, t);
    EXPECT_EQ(t, "$Name %s \"\"");
    EXPECT_EQ(searchAndWriteValue(fd, "2.5", "$N"), 2);
    readRecord(fd, 1, t);
    EXPECT_EQ(t, "$N %f 2.5");
    // A record without format is passed over; with no other record of the
    // name the write fails, and the add appends behind the last used record.
    EXPECT_EQ(searchAndWriteValue(fd, "v", "$ONLY"), -10);
    EXPECT_EQ(addSearchAndWriteValue(fd, "v", "", "$ONLY"), 1);
    readRecord(fd, 3, t);
    EXPECT_EQ(t, "$ONLY %s \"v\"");
    std::string v;
    EXPECT_EQ(searchAndReadValue(fd, "$ONLY", v), -1) << "the first record of the name still wins";
}

TEST_F(RecordFile, AddChoosesTheFormatAndOverwritesTrailingBlankRecords)
{
    open(records({"$A %d 1", "", ""}));
    EXPECT_EQ(addSearchAndWriteValue(fd, "<3.5", "", "$LIMIT"), 1);
    EXPECT_EQ(addSearchAndWriteValue(fd, "word", "", "$W"), 1);
    EXPECT_EQ(addSearchAndWriteValue(fd, "\"quoted\"", "%S", "$Q"), 1);
    std::string t;
    readRecord(fd, 1, t);
    EXPECT_EQ(t, "$LIMIT %f <3.5");
    readRecord(fd, 2, t);
    EXPECT_EQ(t, "$W %s \"word\"");
    readRecord(fd, 3, t);
    EXPECT_EQ(t, "$Q %S \"quoted\"");
    EXPECT_EQ(recordCount(fd), 4);
    // A value that does not fit the record is refused, never cut.
    EXPECT_EQ(addSearchAndWriteValue(fd, std::string(120, 'z'), "%s", "$LONG"), -10);
    EXPECT_EQ(searchAndWriteValue(fd, std::string(120, 'z'), "$W"), -10);
    readRecord(fd, 2, t);
    EXPECT_EQ(t, "$W %s \"word\"");
    EXPECT_EQ(recordCount(fd), 4);
}

TEST_F(RecordFile, CopyBatchVariablesFromDeclarationsAndArguments)
{
    const std::string batch = kordeltest::configDir() + "/decl.kdb";
    writeFile(batch, records({"Print x", "VARIABLES", "A %d 1", "", "ARR[3] %f 1.5,2.5",
                              "BAD[x] %f 1", "NONE[0] %f 1", "OPEN[2 %f 1", "TAIL[2]"}));
    const int bfd = ::open(batch.c_str(), O_RDONLY);
    open("");
    ASSERT_TRUE(copyBatchVariables(bfd, fd, "12.5 word \"two words\""));
    ::close(bfd);
    const std::vector<std::string> expected = {
        "$A %d 1",     "$ARR1 %f 1.5",    "$ARR2 %f 2.5",         "$ARR3 %f",
        "$%1 %f 12.5", "$%2 %s \"word\"", "$%3 %s \"two words\"",
    };
    ASSERT_EQ(recordCount(fd), static_cast<int64_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string t;
        readRecord(fd, static_cast<int64_t>(i), t);
        EXPECT_EQ(t, expected[i]) << i;
    }
    std::filesystem::remove(batch);
}

TEST_F(RecordFile, LabelAndNextLines)
{
    open(records({"Try", "  except  ", "Next IX", "NEXT i", "EndTry"}));
    EXPECT_EQ(findLabelLine(fd, 1, "Except"), 2);
    EXPECT_EQ(findLabelLine(fd, 2, "Except"), -10) << "only lines below the given one";
    EXPECT_EQ(findLabelLine(fd, 0, "ENDTRY"), 5);
    EXPECT_EQ(findNextLine(fd, 0, "$I"), 4) << "NEXT IX is no Next of I";
    EXPECT_EQ(findNextLine(fd, 0, "IX"), 3);
}

TEST_F(RecordFile, FifoPopReturnsTheOldestAndMovesTheRestForward)
{
    open("");
    for (const char *m : {"first", "second", "third"})
        ASSERT_TRUE(appendFifoRecord(fd, m));
    EXPECT_EQ(countFifoRecords(fd), 3);
    std::string m;
    ASSERT_TRUE(popFifoRecord(fd, m));
    EXPECT_EQ(m, "first" + std::string(504, ' '));
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 3u * 512);
    EXPECT_EQ(bytes.substr(0, 6), "second");
    EXPECT_EQ(bytes.substr(512, 5), "third");
    EXPECT_EQ(bytes.substr(1024, 512), std::string(509, ' ') + std::string("\0\r\n", 3));
    EXPECT_EQ(countFifoRecords(fd), 2);
    // The next message takes the free record; a message too long is refused.
    ASSERT_TRUE(appendFifoRecord(fd, "fourth"));
    EXPECT_EQ(readFile(path).substr(1024, 6), "fourth");
    EXPECT_FALSE(appendFifoRecord(fd, std::string(510, 'x')));
    EXPECT_EQ(countFifoRecords(fd), 3);
}

TEST_F(RecordFile, FifoKeepsEveryRecordWhenTwoWritersAppendAtOnce)
{
    quma::test::ChildProcesses children;
    open("");
    const int other = ::open(path.c_str(), O_RDWR);
    const pid_t child = ::fork();
    if (child == 0) {
        for (int i = 0; i < 100; ++i)
            appendFifoRecord(other, "child " + std::to_string(i));
        ::_exit(0);
    }
    for (int i = 0; i < 100; ++i)
        appendFifoRecord(fd, "parent " + std::to_string(i));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(other);
    EXPECT_EQ(countFifoRecords(fd), 200);
}

} // namespace

namespace {

TEST_F(RecordFile, AKeptFileFollowsItsWritesAndAForgottenOneIsReadAgain)
{
    open(records({"$A %d 1"}));
    kordel::records::keepInMemory(fd);
    std::string v;
    EXPECT_EQ(searchAndWriteValue(fd, "2", "$A"), 1);
    EXPECT_EQ(addSearchAndWriteValue(fd, "x", "%s", "$B"), 1);
    EXPECT_EQ(searchAndReadValue(fd, "$A", v), 3);
    EXPECT_EQ(v, "2");
    EXPECT_EQ(searchAndReadValue(fd, "$B", v), 4);
    EXPECT_EQ(v, "x");
    EXPECT_EQ(readFile(path), records({"$A %d 2", "$B %s \"x\""}))
        << "writes reach the file at once";
    kordel::records::forget(fd);
    writeFile(path, records({"$A %d 9"}));
    EXPECT_EQ(searchAndReadValue(fd, "$A", v), 3);
    EXPECT_EQ(v, "9");
}

// The kept lines of a procedure give what readRecord gives, line for line,
// until refresh finds the file changed; a file of more lines than are kept is
// read at every line, so a change is seen without refresh.
TEST_F(RecordFile, ProcedureLinesAreTheRecordsUntilTheFileChanges)
{
    std::string nul = "ab";
    nul += '\0';
    nul += "cd";
    open(records({"   leading and trailing   ", nul, "", "Goto :L1"}) + "short");
    // Times of their own: two writes within the file system's clock step
    // would carry the same time.
    auto setTime = [&](time_t second) {
        const timespec times[2] = {{second, 0}, {second, 0}};
        ASSERT_EQ(::futimens(fd, times), 0);
    };
    setTime(1000);
    ProcedureLines lines;
    std::string kept, read;
    for (int64_t i = 0; i < 5; ++i) {
        const bool inFile = readRecord(fd, i, read);
        EXPECT_EQ(lines.line(fd, i, kept), inFile) << i;
        if (inFile) {
            EXPECT_EQ(kept, read) << i;
        }
    }
    EXPECT_FALSE(lines.line(fd, -1, kept));
    EXPECT_EQ(lines.searchLine(fd, "Goto", kept), 4);
    EXPECT_EQ(kept, "Goto :L1");

    // Written behind the kept copy's back: seen only after refresh.
    ASSERT_TRUE(writeRecord(fd, 0, "changed"));
    setTime(2000);
    ASSERT_TRUE(lines.line(fd, 0, kept));
    EXPECT_EQ(kept, "leading and trailing");
    lines.refresh(fd);
    ASSERT_TRUE(lines.line(fd, 0, kept));
    EXPECT_EQ(kept, "changed");

    std::vector<std::string> many(size_t(kMaxKeptLines) + 1, "Wait 0");
    many.back() = "last";
    ::close(fd);
    open(records(many));
    ProcedureLines large;
    ASSERT_TRUE(large.line(fd, kMaxKeptLines, kept));
    EXPECT_EQ(kept, "last");
    ASSERT_TRUE(writeRecord(fd, kMaxKeptLines, "edited"));
    ASSERT_TRUE(large.line(fd, kMaxKeptLines, kept));
    EXPECT_EQ(kept, "edited");
}

} // namespace
