// General commands: the trace switch, loop tasks, the file search, the file
// dialogs, appending to and reading from text files, and channel statistics
// (SetKordelDebug, AddLoopTask, DeleteLoopTask, FindFile, SelectSpectrumFile,
// SelectFile, SaveFileAs, AppendFile, FileExists, ReadFromFile,
// ReadLineFromFile, DeleteLineFromFile, GetMinMaxAverageValue). A file name
// never leads out of the directory it is given for.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "interpreter/cmd_general.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/text.h"
#include "interpreter/textops.h"
#include "platform/clock.h"

namespace kordel {
namespace general {

namespace fs = std::filesystem;

constexpr size_t kSearchTextMax = 127;
constexpr double kFindFileSeconds = 5 * 60;

// --- Trace and loop tasks -------------------------------------------------------------

// SetKordelDebug mode [procedure] [port]
void doSetKordelDebug(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t mode = arg.checkInteger();
    const std::string name = mode == 2 ? arg.checkString() : arg.optString();
    const int32_t port = arg.optInteger(-1);
    const int n = arg.given();
    if (mode == 0)
        setTrace(0, "", -1);
    else
        setTrace(mode, n >= 2 ? name : std::string(), n >= 3 ? port : -1);
    nextLine(task);
}

// AddLoopTask procedure port cycle [start] [arguments]
void doAddLoopTask(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t port = arg.checkInteger();
    const double cycle = arg.checkNumber();
    const std::string start = arg.optString();
    const std::string arguments = arg.optString();
    const int n = arg.given();
    if (port < 1 || port > kLastLoopPort - kFirstLoopPort + 1)
        return setTaskError(task, 31, std::to_string(port));
    base::DateTime first = platform::clock().now();
    if (n >= 4)
        base::parseDateTime(start, first); // a start that does not convert: now
    if (name.empty())
        return setTaskError(task, 31, "empty procedure name");
    if (!(cycle >= 0))
        return setTaskError(task, 31, "cycle " + base::formatFixed(cycle, 1));
    if (!addLoopTask(name, port, n >= 5 ? arguments : std::string(), cycle, first))
        return setTaskError(task, 42, name);
    nextLine(task);
}

// DeleteLoopTask procedure port [ignore]
void doDeleteLoopTask(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t port = arg.checkInteger();
    const int32_t ignore = arg.optInteger();
    if (!deleteLoopTask(name, port) && ignore == 0)
        return setTaskError(task, 2, name);
    nextLine(task);
}

// --- FindFile ---------------------------------------------------------------------

// One file search at a time, run on its own thread; the waiting line polls it.
struct Search {
    std::mutex lock;
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    bool finished = false;
    std::string found; // full path, empty when nothing was found

    ~Search()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
    }
};

Search &search()
{
    static Search s;
    return s;
}

void runSearch(std::string dir, std::string name)
{
    Search &s = search();
    std::string found;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
        end;
    for (; !ec && it != end && !s.stop; it.increment(ec)) {
        if (text::iequals(it->path().filename().string(), name) && it->is_regular_file(ec)) {
            found = it->path().string();
            break;
        }
    }
    const std::lock_guard g(s.lock);
    s.found = found;
    s.finished = true;
    s.running = false;
}

// FindFile variable start-path file-name
void doFindFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const std::string start = arg.checkString();
    std::string file = arg.checkString();
    Search &s = search();
    if (!task.test(FlagW)) {
        // A second search while one runs would take the first one's result.
        if (s.running)
            return setTaskError(task, 42, file);
        // The folder part of the start path, which lies in the configuration
        // folder by the rule of every file name (none: that folder itself).
        std::string dir = base::toSlashes(start);
        const size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
        dir.resize(std::min(dir.size(), kSearchTextMax));
        const std::optional<std::string> folder =
            dir.empty() ? configDirectory() : procedureFile(configDirectory(), dir);
        if (!folder)
            return setTaskError(task, 31, refusedFileName(start));
        dir = *folder;
        if (dir.empty() || dir.back() != '/')
            dir += '/';
        file.resize(std::min(file.size(), kSearchTextMax));
        if (s.worker.joinable())
            s.worker.join();
        {
            const std::lock_guard g(s.lock);
            s.finished = false;
            s.found.clear();
        }
        s.stop = false;
        s.running = true;
        s.worker = std::thread(runSearch, base::resolvePath(dir), file);
        beginWait(task, kFindFileSeconds);
        return;
    }
    if (waitExpired(task)) {
        s.stop = true;
        return setTaskError(task, 9, file);
    }
    std::string found;
    {
        const std::lock_guard g(s.lock);
        if (!s.finished)
            return;
        s.finished = false;
        found = s.found;
    }
    if (s.worker.joinable())
        s.worker.join();
    std::string dir;
    if (!found.empty())
        dir = text::upper(found.substr(0, found.rfind('/') + 1));
    if (!writeResult(task, name, dir))
        return;
    endWait(task);
}

// --- File dialogs -----------------------------------------------------------------

void writeDialogResult(KordelTask &task, int32_t r, const std::string &resultName,
                       const std::string &nameName, const std::string &dirName, const char *file,
                       const char *dir)
{
    task.Flags = task.SavedFlags;
    if (!writeResult(task, resultName, std::to_string(r)) || !writeResult(task, nameName, file) ||
        !writeResult(task, dirName, dir))
        return;
    nextLine(task);
}

// SelectSpectrumFile result name dir spectrum title [filter-name] [filter]
// SelectFile result name dir title filter-name filter initial-dir [multiple]
void doSelectSpectrumFileGroup(KordelTask &task, const std::string &args, bool &handled,
                               int modeNumber, int)
{
    handled = true;
    const auto mode = SelectSpectrumFileMode(modeNumber);
    if (task.test(FlagM))
        return;
    if (mode != SelectSpectrumFileMode::SelectSpectrumFile &&
        mode != SelectSpectrumFileMode::SelectFile)
        return raiseNotBuilt(task);
    const bool selectFile = mode == SelectSpectrumFileMode::SelectFile;
    ArgumentReader arg(args);
    const std::string result = arg.checkString();
    const std::string nameVar = arg.checkString();
    const std::string dirVar = arg.checkString();
    const int32_t spec = selectFile ? 0 : arg.checkInteger();
    const std::string title = arg.checkString();
    const std::string filterName = selectFile ? arg.checkString() : arg.optString();
    const std::string filter = selectFile ? arg.checkString() : arg.optString();
    const std::string initial = selectFile ? arg.checkString() : std::string();
    const int32_t multiple = selectFile ? arg.optInteger(1) : 1;
    std::array<char, 256> file{}, dir{};
    if (!selectFile && !limits::isSlot(spec))
        return setTaskError(task, 31, std::to_string(spec));
    std::strncpy(dir.data(), initial.c_str(), dir.size() - 1);
    task.SavedFlags = task.Flags;
    task.set(FlagM);
    const int32_t r =
        SelectSpectrumFile(spec, title.c_str(), filterName.c_str(), filter.c_str(), file.data(),
                           dir.data(), mode == SelectSpectrumFileMode::SelectFile && multiple == 1);
    file.back() = dir.back() = 0;
    writeDialogResult(task, r, result, nameVar, dirVar, file.data(), dir.data());
}

// SaveFileAs result name dir title filter-name filter initial-dir
void doSaveFileAs(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    if (task.test(FlagM))
        return;
    ArgumentReader arg(args);
    const std::string result = arg.checkString();
    const std::string nameVar = arg.checkString();
    const std::string dirVar = arg.checkString();
    const std::string title = arg.checkString();
    const std::string filterName = arg.checkString();
    const std::string filter = arg.checkString();
    const std::string initial = arg.checkString();
    std::array<char, 256> file{}, dir{};
    std::strncpy(dir.data(), initial.c_str(), dir.size() - 1);
    task.SavedFlags = task.Flags;
    task.set(FlagM);
    const int32_t r =
        SaveFileAs(title.c_str(), filterName.c_str(), filter.c_str(), file.data(), dir.data());
    file.back() = dir.back() = 0;
    writeDialogResult(task, r, result, nameVar, dirVar, file.data(), dir.data());
}

// --- Text files -------------------------------------------------------------------

// The file of AppendFile and FileExists: below spectrum's directory, or the
// configuration directory for spectrum 0.
std::string baseDirectory(int32_t spec)
{
    return spec != 0 ? spectrumDirectoryOf(spec) : configDirectory();
}

// AppendFile spectrum file text [second text]
void doAppendFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    const std::string name = arg.checkString();
    std::string line = arg.checkString();
    const std::string second = arg.optString();
    const int n = arg.given();
    if (!limits::isSlot(spec))
        return setTaskError(task, 31, std::to_string(spec));
    if (n >= 4 && !second.empty())
        line += ' ' + second;
    const std::optional<std::string> path = procedureFile(baseDirectory(spec), name, FileUse::Save);
    if (!path)
        return setTaskError(task, 31, refusedFileName(name));
    if (std::string why; !base::saveTarget(*path, why)) {
        trace("File not written: " + why);
        return setTaskError(task, 22, why);
    }
    std::ofstream out(*path, std::ios::binary | std::ios::app);
    if (!out) {
        writeLog("KORD", "IOError=" + std::to_string(errno));
        return setTaskError(task, 22, *path);
    }
    {
        const BlockingCall blocking(task);
        out << line << "\r\n";
        out.close();
    }
    if (out.fail())
        return setTaskError(task, 22, *path);
    nextLine(task);
}

// FileExists spectrum file variable
void doFileExists(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    const std::string name = arg.checkString();
    const std::string var = arg.checkString();
    if (!limits::isSlot(spec))
        return setTaskError(task, 31, std::to_string(spec));
    const std::optional<std::string> path = procedureFile(baseDirectory(spec), name);
    if (!path)
        return setTaskError(task, 31, refusedFileName(name));
    std::error_code ec;
    if (!writeResult(task, var, fs::exists(*path, ec) ? "1" : "0"))
        return;
    nextLine(task);
}

// ReadFromFile variable file line [spectrum] [directory]
void doReadFromFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string var = arg.checkString();
    const std::string name = arg.checkString();
    const int32_t lineNumber = arg.checkInteger();
    const int32_t spec = arg.optInteger();
    const std::string directory = arg.optString();
    const int n = arg.given();
    if (!limits::isSlot(spec))
        return setTaskError(task, 31, std::to_string(spec));
    // A directory given lies in the spectrum's (or the configuration)
    // folder by the same rule as the file.
    std::optional<std::string> dir = baseDirectory(spec);
    if (n >= 5 && !(dir = procedureFile(*dir, directory)))
        return setTaskError(task, 31, refusedFileName(directory));
    const std::optional<std::string> path = procedureFile(*dir, name);
    if (!path)
        return setTaskError(task, 31, refusedFileName(name));
    std::string line;
    bool ok = false;
    {
        const BlockingCall blocking(task);
        ok = records::readTextLine(*path, lineNumber, line);
    }
    if (!ok)
        return setTaskError(task, 22, *path);
    if (!writeResult(task, var, line))
        return;
    nextLine(task);
}

// The first lines of a text file (at most limit of them) without their line
// ends, each cut to 255 characters; nothing when it cannot be read or is no
// regular file.
std::optional<std::vector<std::string>> readLines(const std::string &path, size_t limit)
{
    std::optional<std::ifstream> in = records::openTextFile(path);
    if (!in)
        return std::nullopt;
    std::vector<std::string> lines;
    for (std::string l; lines.size() < limit && records::readBoundedLine(*in, l, 256);) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l.substr(0, 255));
    }
    if (in->bad())
        return std::nullopt;
    return lines;
}

// ReadLineFromFile result line-variable file n: "1" read, "0" the file
// ended first, "-1" it could not be read.
void doReadLineFromFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string result = arg.checkString();
    const std::string lineVar = arg.checkString();
    const std::string name = arg.checkString();
    const int32_t n = arg.checkInteger();
    const std::optional<std::string> path = procedureFile(configDirectory(), name);
    if (!path)
        return setTaskError(task, 31, refusedFileName(name));
    const std::optional<std::vector<std::string>> lines =
        readLines(*path, n >= 1 ? static_cast<size_t>(n) : 0);
    std::string r = "-1", line;
    if (lines) {
        if (n >= 1 && static_cast<size_t>(n) <= lines->size()) {
            r = "1";
            line = (*lines)[n - 1];
        } else if (n < 1) {
            r = "1"; // nothing to read
        } else {
            r = "0";
        }
    }
    if (!writeResult(task, result, r) || !writeResult(task, lineVar, line))
        return;
    nextLine(task);
}

// The most a file cut by DeleteLineFromFile keeps: a procedure's text file,
// never a disk image.
constexpr size_t kKeptBytesMax = 64u << 20;

// The bytes of the file's first count lines, each whole with its own line
// end (LF or CR LF, as the file has them); more tells whether the file goes on
// after them. Nothing when the file cannot be read or the lines kept would
// exceed kKeptBytesMax; why then says so.
std::optional<std::string> firstLines(const std::string &path, size_t count, bool &more,
                                      std::string &why)
{
    more = false;
    std::optional<std::ifstream> in = records::openTextFile(path);
    if (!in) {
        why = path + " cannot be read";
        return std::nullopt;
    }
    std::string kept;
    size_t lines = 0;
    std::array<char, 65536> block{};
    while (lines < count) {
        in->read(block.data(), block.size());
        const std::streamsize got = in->gcount();
        if (got <= 0)
            break;
        const std::string_view part(block.data(), static_cast<size_t>(got));
        size_t used = part.size();
        for (size_t at = part.find('\n'); at != std::string_view::npos;
             at = part.find('\n', at + 1))
            if (++lines == count) {
                used = at + 1;
                more = used < part.size();
                break;
            }
        if (kept.size() + used > kKeptBytesMax) {
            why = path + " holds more than " + std::to_string(kKeptBytesMax) +
                  " bytes in the lines to keep";
            return std::nullopt;
        }
        kept.append(part.substr(0, used));
    }
    if (lines == count && !more)
        more = in->peek() != std::ifstream::traits_type::eof();
    if (in->bad()) {
        why = path + " cannot be read";
        return std::nullopt;
    }
    return kept;
}

// DeleteLineFromFile result file count: keeps the first count lines of the
// file, each whole with its line end, and removes the rest. The file is
// replaced through a temporary file, so that a failed write leaves it as it
// was; a file with no more lines than count is left untouched. "1" done,
// "-1" the file was left as it was (the reason is traced).
void doDeleteLineFromFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string result = arg.checkString();
    const std::string name = arg.checkString();
    const int32_t count = arg.checkInteger();
    const std::optional<std::string> path = procedureFile(configDirectory(), name);
    if (!path)
        return setTaskError(task, 31, refusedFileName(name));
    std::string why;
    bool ok = false;
    if (count < 0) {
        why = "negative line count " + std::to_string(count);
    } else if (base::saveTarget(*path, why)) {
        // Only a regular file is read and cut (a FIFO would wait for a writer).
        const BlockingCall blocking(task);
        bool more = false;
        const std::optional<std::string> kept =
            firstLines(*path, static_cast<size_t>(count), more, why);
        ok = kept && (!more || base::replaceSaveTarget(*path, *kept, why));
    }
    if (!ok)
        trace("except: " + why);
    if (!writeResult(task, result, ok ? "1" : "-1"))
        return;
    nextLine(task);
}

// --- Channel statistics -----------------------------------------------------------

// GetMinMaxAverageValue spectrum first last factor offset min max mean [threshold] [slope]
void doGetMinMaxAverageValue(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    const int32_t first = arg.checkInteger();
    const int32_t last = arg.checkInteger();
    const float factor = arg.checkFloat();
    const float offset = arg.checkFloat();
    const std::string minName = arg.checkString();
    const std::string maxName = arg.checkString();
    const std::string meanName = arg.checkString();
    const float threshold = arg.optFloat();
    const float slope = arg.optFloat();
    if (!limits::isSpectrum(spec))
        return setTaskError(task, 31, std::to_string(spec));
    const int32_t length = GetSpectrumLength(0, spec);
    if (last >= first && (first < 0 || last >= length))
        return setTaskError(task, 31, args);
    // Whole counts as every reader takes them (a count beyond 24 bits is not
    // cut): signed 32-bit numbers, as the spectrum files hold them.
    const ChannelStatistics st =
        channelStatistics(first, last, factor, offset, threshold, slope,
                          [spec](int ch) { return static_cast<double>(GetChannel(0, spec, ch)); });
    const auto f = [](double v) { return base::formatFixed(v, 2); };
    if (!writeResult(task, minName, f(st.minimum)) || !writeResult(task, maxName, f(st.maximum)) ||
        !writeResult(task, meanName, f(st.mean)))
        return;
    nextLine(task);
}

} // namespace general

} // namespace kordel
