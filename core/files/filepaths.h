#pragma once
// Where the file writers of this library put their files and how they report
// a failure: the result codes and procedure messages they share, the spectrum
// folder a bare name goes to, the spelling a path has on disk, the name a
// spectrum is saved under, and the library's error window. The .spc, CHN,
// XML and older-format exports all go through these, so that a name is
// placed and a failure reported the same way whichever format is written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/records.h"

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
// Why a save was refused whose spectrum took another layout at every try.
inline constexpr std::string_view kResizedAllTheWhile = "the spectrum was resized all the while";

// Procedure message n from the language module; the English text when no
// module is bound (" File not found:", " Directory not found",
// " File cannot be created:").
std::string procMessage(int n);

// Shows text in the library's error window and waits (processing messages)
// until the operator has closed it.
void showLibraryError(const std::string &text);

// Reports a failed save: Report 0 shows procedure message msg, a blank and
// name in the error window, and the reason on a line of its own when there
// is one (a target that is no regular file); otherwise name is copied into
// dest (capacity bytes, when dest is given).
void reportFailure(int32_t report, int msg, const std::string &name, char *dest, size_t capacity,
                   std::string_view reason = {});

// What a loader that could not open path (the system's name) says: the
// reason the file may not be read where it exists and is no regular file
// ("<path> is a FIFO, not a regular file"), else " File not found" and
// the name as given.
std::string unreadable(const std::string &path, std::string_view given);

// A save of spectrum spec's counts in a process beside the one that holds
// them (countsHeldHere() is false): reported as reportFailure does, with
// the reason, and true; false (nothing done) where the counts are here.
bool saveRefusedBeside(int spec, int32_t report, const std::string &name, char *dest,
                       size_t capacity);
// A load into spectrum spec there: the reason shown in the error window,
// and true; the spectrum stays as it was.
bool loadRefusedBeside(int spec, std::string_view name);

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
// name is left as given (a save writes it exactly so: another spelling is
// another file). folderFound tells whether that folder exists.
std::string withFolderSpelling(std::string path, bool &folderFound);
// path ('/' separated) with its name in the spelling it has on disk when
// there is no entry of that name as spelled: the first other spelling in
// sorted order, from the folder's index (folderindex.h) where it has one. A
// folder that is not there as spelled is looked up as base::resolvePath does.
std::string withNameSpelling(const std::string &path);

// Stamps the stop date-time of a spectrum that is still acquiring.
void stampStopIfRunning(int spec);
// The name a spectrum is saved under: the one given, else the spectrum's own,
// else "Noname.spc" (and the spectrum is then named "Noname.Spc").
std::string saveName(TSpectrumRecord &rec, std::string_view fileName);

} // namespace core::files
