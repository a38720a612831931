#pragma once
// Procedure files, variable files and FIFO files: fixed records addressed by
// record number. A procedure or variable file is a row of 128-byte records
// (126 characters padded with blanks, CR, LF; no header, no count); a FIFO
// file a row of 512-byte records (509 characters, NUL, CR, LF).
//
// Every function takes a POSIX file descriptor and positions by record
// number (pread/pwrite), so callers never depend on a file position. A
// record is always written whole with one pwrite; a text that does not fit a
// record is refused, never cut.
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kordel::records {

inline constexpr size_t kRecordBytes = 128;
inline constexpr size_t kRecordText = 126;
inline constexpr size_t kLineMax = 129; // lines are read with this maximum
inline constexpr int32_t kNotFound = -10;
inline constexpr size_t kFifoBytes = 512;
inline constexpr size_t kFifoText = 509;

// The variable file of a running task is kept in memory from keepInMemory
// until forget (called before its descriptor is closed): the file is written
// only through this library, whose writes reach the file at once and update
// the copy. Other descriptors are read at every lookup.
void keepInMemory(int fd);
void forget(int fd);

// The lines of a running procedure, kept in memory so that a step reads no
// file: read whole when a line is first asked for, and read again after
// refresh has found the file changed (its size or its modification time).
// The scheduler refreshes once per tick, before the task's step reads its
// line, so a procedure file changed while it runs is seen as before. A file
// of more than kMaxKeptLines records is read record by record.
inline constexpr int64_t kMaxKeptLines = 16384;
class ProcedureLines {
public:
    // Drops the kept lines when the file is no longer the one they were read from.
    void refresh(int fd);
    // Text of line `index` (0-based) as readRecord gives it; false when the
    // file holds no whole record there.
    bool line(int fd, int64_t index, std::string &dest);
    // searchAndReadLine over the lines.
    int32_t searchLine(int fd, std::string_view name, std::string &dest);

private:
    void load(int fd);

    bool loaded_ = false;
    int64_t size_ = -1;
    int64_t modifiedNs_ = 0;
    std::vector<std::string> texts_;
};

// Text of record `index` (0-based): trailing CR, LF and blanks removed, cut at
// a NUL, leading blanks removed, cut to maxLen. False when the file holds no
// whole record there.
bool readRecord(int fd, int64_t index, std::string &dest, size_t maxLen = kLineMax);
// Writes text as record `index`; false when the text is longer than 126
// characters or the write was short.
bool writeRecord(int fd, int64_t index, std::string_view text);
// Number of whole records in the file.
int64_t recordCount(int fd);

// The first record whose upper-cased text followed by a blank begins with the
// upper-cased name followed by a blank: its text and 1-based line number,
// kNotFound (dest empty) when none matches.
int32_t searchAndReadLine(int fd, std::string_view name, std::string &dest,
                          size_t maxLen = kLineMax);
// Value of variable `name` and its kind (1..6; negated when the record holds
// fewer than three words), kNotFound when missing. A name with "$$" is an
// indirect reference; indirections nest at most kMaxIndirection deep.
inline constexpr int kMaxIndirection = 8;
int32_t searchAndReadValue(int fd, std::string_view name, std::string &dest, size_t maxLen = 255);
// Writes an existing variable in place (string formats get their quotes);
// the line number, or kNotFound.
int32_t searchAndWriteValue(int fd, std::string_view value, std::string_view name);
// Writes the variable, appending a record behind the last used one when it
// does not exist yet; 1 or the line number on success, kNotFound on failure.
int32_t addSearchAndWriteValue(int fd, std::string_view value, std::string_view format,
                               std::string_view name);
// True when the record "name format value" for these texts fits a record.
bool fitsRecord(std::string_view name, std::string_view format, std::string_view value);

// Kind of a format word ("%F" 2, "%D" 3, "%S" 4, "%C" 5, "%B" 6, other 1).
int32_t formatKind(std::string_view format);

// Fills a new variable file from the VARIABLES section of the procedure file
// and the words of the start line's argument text ("$%1", "$%2", ...).
bool copyBatchVariables(int batchFd, int infFd, std::string_view arguments);

// The 1-based number of the first line below `fromLine` whose trimmed text
// equals `text` (case-insensitive), or kNotFound.
int32_t findLabelLine(int fd, int32_t fromLine, std::string_view text);
// The first line below `fromLine` whose upper-cased text is "NEXT " and the
// variable's name without '$' as a whole word, or kNotFound.
int32_t findNextLine(int fd, int32_t fromLine, std::string_view variable);

// Line n (1-based) of an ordinary text file, up to its first CR or LF.
bool readTextLine(const std::string &fileName, int n, std::string &dest);

// A text file opened for reading when it is a regular file (through its
// links): a FIFO would hold the reading until a writer came, a device such
// as /dev/zero would never end. Nothing when it is missing, unreadable or
// no regular file.
std::optional<std::ifstream> openTextFile(const std::string &path);

// The next line of in without its LF, of which at most keep characters are
// held: the rest of a longer line is read past, not kept. False at the end.
bool readBoundedLine(std::istream &in, std::string &line, size_t keep);

// FIFO files. Each operation holds an exclusive lock on the file (flock) for
// its whole read-modify-write, so processes that share the file never lose a
// record.
bool appendFifoRecord(int fd, std::string_view text);
bool popFifoRecord(int fd, std::string &dest);
int32_t countFifoRecords(int fd);

} // namespace kordel::records
