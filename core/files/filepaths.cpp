// Placing a save's file and reporting a failed one (see filepaths.h): the
// procedure messages with their English fall-backs, the error window of the
// host or of this library, the spectrum folder and the spellings on disk.
#include "core/files/filepaths.h"

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/cp1252.h"
#include "base/paths.h"
#include "base/readtarget.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/acquisition.h"
#include "core/calibration.h"
#include "core/files/folderindex.h"
#include "core/gate.h"
#include "core/internal.h"
#include "core/log.h"
#include "core/msgwindow.h"
#include "include/Qumaint32.h"
#include "include/Qumalang32.h"
#include "platform/clock.h"
#include "platform/ui.h"

// Parts of this library that are built separately; each caller checks for
// nullptr and falls back as its comment says.
#pragma weak SetProcString
#pragma weak ShowDllError
#pragma weak ReturnMsgResult
#pragma weak SetStopDateTime

namespace core::files {

std::string procMessage(int n)
{
    if (SetProcString) {
        char buffer[1024] = {};
        SetProcString(n, buffer);
        buffer[sizeof buffer - 1] = 0;
        if (buffer[0])
            return buffer;
    }
    switch (n) {
    case kMsgFileNotFound:
        return " File not found:";
    case kMsgFolderMissing:
        return " Directory not found";
    case kMsgNotCreatable:
        return " File cannot be created:";
    default:
        return {};
    }
}

void showLibraryError(const std::string &text)
{
    debugTrace("Error window: " + text);
    if (ShowDllError && ReturnMsgResult) {
        // The whole text: a path of more than 255 characters is not cut.
        msgwin::showLibraryError(text);
        // The host's window is answered by its operator: the host's events
        // run while the library waits (a modal wait, as a message box has).
        while (ReturnMsgResult() == -1 && !closeRequested()) {
            processHostMessages();
            platform::clock().sleepMs(10);
        }
        return;
    }
    platform::ui().messageBox(text, "QUMAINT Error", platform::MB_OK | platform::MB_ICONERROR);
}

void reportFailure(int32_t report, int msg, const std::string &name, char *dest, size_t capacity,
                   std::string_view reason)
{
    if (report == 0)
        showLibraryError(procMessage(msg) + " " + name +
                         (reason.empty() ? std::string() : "\r\n" + std::string(reason)));
    else if (dest)
        base::copyZ(dest, capacity, name);
}

bool saveRefusedBeside(int spec, int32_t report, const std::string &name, char *dest,
                       size_t capacity)
{
    if (countsHeldHere())
        return false;
    reportFailure(report, kMsgNotCreatable, name, dest, capacity, countsRefusal(spec));
    return true;
}

bool loadRefusedBeside(int spec, std::string_view name)
{
    if (countsHeldHere())
        return false;
    showLibraryError(std::string(name) + ": " + countsRefusal(spec));
    return true;
}

std::string baseName(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string unreadable(const std::string &path, std::string_view given)
{
    const std::string onDisk = base::fileSystemName(path);
    struct stat st {};
    std::string why;
    if (::lstat(onDisk.c_str(), &st) == 0 && !base::isReadTarget(onDisk, why))
        return base::systemName(why);
    return procMessage(kMsgFileNotFound) + " " + std::string(given);
}

std::string folderName(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool hasDriveLetter(std::string_view name)
{
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::string inSpectrumFolder(int spec, std::string_view name)
{
    std::string path = base::toSlashes(name);
    if (path.find('/') == std::string::npos)
        path = base::joinPath(base::toSlashes(cal::spectrumFolder(spec)), path);
    return path;
}

// The names here are the system's (code page 1252); the file system is
// asked in its own names (UTF-8), and a spelling found there comes back in
// the system's.
std::string placeInSpectrumFolder(int spec, std::string_view name)
{
    return base::systemName(base::resolvePath(base::fileSystemName(inSpectrumFolder(spec, name))));
}

std::string withFolderSpelling(std::string path, bool &folderFound)
{
    const std::string disk = base::fileSystemName(path);
    const std::string folder = folderName(disk);
    struct stat st {};
    folderFound = ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (folderFound)
        return path;
    const std::string spelled = base::resolvePath(disk);
    const std::string found = folderName(spelled);
    folderFound = ::stat(found.empty() ? "." : found.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return base::systemName(spelled);
}

std::string withNameSpelling(const std::string &systemPath)
{
    const std::string path = base::fileSystemName(systemPath);
    const std::string folder = folderName(path);
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        const std::string spelled = baseName(path);
        std::string name = spelled;
        struct stat st {};
        std::vector<std::string> none;
        const bool found = name.empty() || name == "." || name == ".." ||
                           ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
                           lookUpIndexed(dir, name, true, false, none);
        ::close(dir);
        if (found)
            return name == spelled ? systemPath
                                   : base::systemName(folder.empty() ? name : folder + "/" + name);
    }
    return base::systemName(base::resolvePath(path));
}

void stampStopIfRunning(int spec)
{
    if (AcquisitionStatus(0, spec) != 1)
        return;
    if (SetStopDateTime)
        SetStopDateTime(spec);
    else if (TSpectrumRecord *rec = validRecord(spec) ? spectrumRecord(spec) : nullptr)
        rec->StopDateTime = platform::clock().now();
}

std::string saveName(TSpectrumRecord &rec, std::string_view fileName)
{
    std::string name(fileName);
    if (name.empty())
        name = base::getShortString(rec.SpectrumName);
    if (name.empty()) {
        name = "Noname.spc";
        base::putShortString(rec.SpectrumName, "Noname.Spc");
    }
    return name;
}

} // namespace core::files
