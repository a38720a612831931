#pragma once
// The system's own spectrum file ".spc": a text file of header lines
// ("Key" padded to 22 columns, ": ", value), optional handheld lines and the
// channel counts, eight to a line. Several blocks may follow one another (the
// writer can append), each naming the sub-spectra it holds. Lines end in
// CR LF, texts are CP1252 as the records keep them, numbers use '.'.
//
// The formatter and the parser work on bytes and streams only; the exports
// (SaveWinQUMASpectrum, SaveSpectrum, LoadSpectrum, IncrementSpectrumName,
// SelectSpectrumFile, SaveFileAs) are thin wrappers over them and the
// records. The file helpers below are shared by the other file writers of
// this library (CHN, XML).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/export.h"
#include "core/records.h"
#include "include/Qumaint32.h"

namespace core {

// What a handheld identifier reported about a spectrum; the record is
// published with the library's entries, since it crosses library boundaries.
using ::THandheldInfoRecord;

} // namespace core

namespace core::files {

// Result codes of the file writers.
inline constexpr int32_t kWritten = 0;
inline constexpr int32_t kFolderMissing = 10;
inline constexpr int32_t kNotCreatable = 22;
// Procedure messages used by the file exports.
inline constexpr int kMsgFileNotFound = 9;
inline constexpr int kMsgFolderMissing = 10;
inline constexpr int kMsgNotCreatable = 22;
// Longest file name (with folder) the writers accept.
inline constexpr size_t kMaxFileName = 255;

// Procedure message n from the language module; the English text when no
// module is bound (" File not found:", " Directory not found",
// " File cannot be created:").
std::string procMessage(int n);

// Shows text in the library's error window and waits (processing messages)
// until the operator has closed it.
void showLibraryError(const std::string &text);

// Reports a failed save: Report 0 shows procedure message msg, a blank and
// name in the error window; otherwise name is copied into dest (capacity
// bytes, when dest is given).
void reportFailure(int32_t report, int msg, const std::string &name, char *dest, size_t capacity);

// The last component of a path ('/' or '\' separated) and the folder before it
// (empty when there is none).
std::string baseName(std::string_view path);
std::string folderName(std::string_view path);

// A name that starts with a drive letter ("C:\temp\x.spc", "d:x.spc"): there
// are no drives here, and the writers refuse such a name as not creatable
// instead of making a folder named "C:".
bool hasDriveLetter(std::string_view name);

// A name without folder placed in the spectrum's folder (SpectrumPath, which
// GetSpectrumPath fills with the default); '\' becomes '/', and an existing
// spelling of the path in another letter case is used.
std::string placeInSpectrumFolder(int spec, std::string_view name);
// The same without the look-up of other spellings.
std::string inSpectrumFolder(int spec, std::string_view name);
// path ('/' separated) with its folder in the spelling it has on disk; the
// name is left as given (writeAtomically looks its spelling up under the
// folder's lock). folderFound tells whether that folder exists.
std::string withFolderSpelling(std::string path, bool &folderFound);

// Stamps the stop date-time of a spectrum that is still acquiring.
void stampStopIfRunning(int spec);
// The name a spectrum is saved under: the one given, else the spectrum's own,
// else "Noname.spc" (and the spectrum is then named "Noname.Spc").
std::string saveName(TSpectrumRecord &rec, std::string_view fileName);

// Where a save's bytes go: straight into the temporary file, each block
// handed over in one system call.
class SaveOutput {
public:
    explicit SaveOutput(int fd) : fd(fd) {}
    // False on a write error.
    bool write(std::string_view bytes);
    // first and then second, in one system call.
    bool write(std::string_view first, std::string_view second);

private:
    int fd;
};

// Writes a file through a temporary file in the same folder and a rename, so
// that a failed write leaves the old file as it was; the folder is locked
// against other saves meanwhile. A name that exists in the folder in another
// letter case only is written under that spelling, and the file keeps the
// mode of the one it replaces. With append, the old content is copied first
// and `before` receives its last two bytes (empty when there is none). body
// writes the new bytes; false or any write error removes the temporary file
// and answers false.
bool writeAtomically(const std::string &path, bool append,
                     const std::function<bool(SaveOutput &, std::string_view before)> &body);

// An open regular file read straight into the caller's buffer: a bulk read
// costs one system call, and reading stops at the size the file had when it
// was opened (so the end of a file costs no further call). Seeks are
// absolute or relative to the current position.
class FileReadBuf : public std::streambuf {
public:
    // Opens path; false (and nothing open) when it cannot be opened or is no
    // regular file.
    bool open(const std::string &path);
    ~FileReadBuf() override;
    FileReadBuf() = default;
    FileReadBuf(const FileReadBuf &) = delete;
    FileReadBuf &operator=(const FileReadBuf &) = delete;

    bool isOpen() const { return fd >= 0; }
    uint64_t size() const { return fileSize; }
    void close();

protected:
    std::streamsize xsgetn(char *dest, std::streamsize n) override;
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    // Reads up to n bytes at the current position, never past the size.
    std::streamsize readSome(char *dest, std::streamsize n);

    int fd = -1;
    uint64_t fileSize = 0;
    uint64_t position = 0; // of the byte behind what was read
    char one[256];         // the get area for single characters
};

} // namespace core::files

namespace core::spc {

// One block of a ".spc" file as the writer sees it.
struct SpcBlock {
    const TSpectrumRecord *rec = nullptr; // texts, times, calibrations, ROIs
    int32_t length = 0;                   // channels of each sub-spectrum
    int32_t subSpectra = 1;
    int32_t first = 0; // sub-spectra written
    int32_t last = 0;
    double fastChannel = 0; // "FastChannel" line when > 0
    double now = 0;         // stands in for a start or stop time of 0
    std::string serialText; // "SerialNumber" line when non-empty
    const THandheldInfoRecord *info = nullptr;
    // Channel memory of a sub-spectrum (length counts); nullptr writes zeros.
    std::function<const int32_t *(int32_t sub)> counts;
    // Called (when set) once the last count has been read, before the text
    // is handed on for the last time.
    std::function<void()> countsRead;
};

// The header lines of a block, each with its CR LF.
std::string formatHeader(const SpcBlock &block);
// The handheld lines of an information record (empty when it says nothing).
std::string formatHandheldLines(const THandheldInfoRecord &info);
// Room the counts are formatted in: a megabyte and the slack of a line.
inline constexpr size_t kCountsRoomSize = (size_t(1) << 20) + 128;
// The counts of sub-spectra first..last as text: values separated by ",", a
// CR LF instead after every eighth; the block ends behind the last value (","
// unless it was an eighth). The text is formatted in room (kCountsRoomSize
// bytes) and handed to put whenever room is nearly full and once at the end,
// so that a spectrum of ordinary size is one piece.
void formatCounts(const SpcBlock &block, char *room,
                  const std::function<void(std::string_view)> &put);
// The same appended to out.
void formatCounts(const SpcBlock &block, std::string &out);
std::string formatBlock(const SpcBlock &block);

// Reading. The parser applies every header line to a scratch record and
// keeps the counts it read; nothing reaches the spectrum until the caller
// commits the result.
struct SpcContext {
    int32_t currentLength = 0; // taken by a header without "Length"
    int64_t maxLength = 0;     // longest spectrum the port can take
    uint64_t fileSize = 0;     // bound of a compressed block; sizes the reads
    double now = 0;            // stands in for unreadable start or stop times
    std::string fileBaseName;  // name of a file whose header names none
    // Asked once the first header has passed the size check and before any
    // count is read (the loader sizes the spectrum here); false refuses the
    // file with result 1.
    std::function<bool(int32_t length, int32_t subSpectra)> accept;
    // Where the counts of a sub-spectrum go: asked for each sub-spectrum of
    // each block, answers room for the accepted length (null: those counts
    // are dropped). The parser then writes them there, zeros included where
    // the file ends early, and the runs hold no values. Without it the runs
    // keep the counts.
    std::function<int32_t *(int32_t sub)> countsTo;
};

// Allocates as std::allocator does, but leaves new elements of a vector
// unset when no value is given: the reader sizes a run to its length and then
// writes every value it keeps, so zeroing it first would only cost time.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    using value_type = T;
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U> &) noexcept
    {
    }
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    template <class U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

using Counts = std::vector<int32_t, UnsetAllocator<int32_t>>;

inline bool operator==(const Counts &a, const std::vector<int32_t> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Counts read for one sub-spectrum, from channel `offset` on.
struct SpcRun {
    int32_t sub = 0;
    int32_t offset = 0;
    Counts values;
};

struct SpcContent {
    // 0 counts read; 1 the spectrum cannot take the file's size; 2 no counts
    // (also a file without a header line of the format);
    // -1 a compressed block that cannot be read whole.
    int32_t result = 2;
    std::string reason;                      // why the result is not 0
    std::unique_ptr<TSpectrumRecord> record; // every header applied
    int32_t length = 0;                      // of the first block
    int32_t subSpectra = 1;
    std::vector<SpcRun> runs;
    std::vector<uint8_t> compressed; // a delta-coded block (3-byte escapes), at
                                     // most what one sub-spectrum can need
    bool isCompressed = false;
    // Which lines appeared (the loader passes them on to devices and
    // network instruments).
    bool realTime = false, liveTime = false, deadTime = false;
    bool startTime = false, stopTime = false, energyCalibration = false;
    bool name = false, xUnit = false, yUnit = false, comment = false;
    std::vector<int> roiLines;    // ROI entries read
    bool clamped = false;         // a count beyond 32 bits was clamped
    bool efficiencyError = false; // an unreadable "EffCoeff" value
};

// Parses a ".spc" stream. start is the spectrum record before the load: the
// scratch starts as its copy, cleared as a load clears it.
SpcContent parseSpc(std::istream &in, const TSpectrumRecord &start, const SpcContext &context);

// The count lines are read with the widest vectors the processor has (512,
// 256 or the base 128 bits); a lower limit keeps the reader to narrower ones,
// so that the readings can be compared. Answers the previous limit.
int limitVectorBits(int bits);

// The next numbered name: "Sample.spc" -> "Sample.000.spc" -> "Sample.001.spc",
// "Run.999" -> "Run.1000", "Data.txt" -> "Data.000"; "" counts as "Noname.spc".
std::string incrementName(std::string_view name);

// Initial folder of SelectSpectrumFile: the spectrum folder (destDir empty,
// spec non-zero), the program directory (destDir empty, spec 0), the program
// directory's NUCDATA, SPECTRUM or CONFIG (destDir one of these, any case),
// else destDir itself.
std::string selectInitialDir(int spec, std::string_view destDir, std::string_view spectrumPath,
                             std::string_view programDir);
// Initial folder of SaveFileAs: destDir, or the program directory's "config".
std::string saveInitialDir(std::string_view destDir, std::string_view programDir);

// Writes a block of spectrum spec to path (see SaveWinQUMASpectrum).
int32_t saveSpectrum(int32_t spec, std::string_view fileName, int32_t first, int32_t last,
                     int32_t report, bool append, char *dest, size_t destCapacity,
                     const THandheldInfoRecord *info);
// Loads a ".spc" file into spectrum spec (see LoadSpectrum).
int32_t loadSpectrum(int32_t spec, std::string_view fileName);

} // namespace core::spc
