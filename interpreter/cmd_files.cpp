// File and string commands: GenerateSPCName, GetSpectrumExtension, SaveVar,
// ReadVar, FindFirst, CopyFile, ChangeFileAttribut, StrPos; and the process
// lookup by executable name.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/numtext.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "include/Qumaint32.h"
#include "interpreter/cmd_files.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/filesearch.h"
#include "interpreter/handler.h"
#include "interpreter/processes.h"
#include "interpreter/recordfile.h"
#include "interpreter/text.h"

namespace kordel {
namespace files {

namespace fs = std::filesystem;

// The file a procedure names in a folder (filepaths.h); error 31 with the
// name when the name is refused.
std::optional<std::string> fileIn(KordelTask &task, const std::string &folder,
                                  std::string_view name, FileUse use = FileUse::Read)
{
    std::optional<std::string> path = procedureFile(folder, name, use);
    if (!path)
        setTaskError(task, 31, refusedFileName(name));
    return path;
}

// Digits written as the letters 'A'..'J'.
std::string digitsToLetters(std::string s)
{
    for (char &c : s)
        if (c >= '0' && c <= '9')
            c = static_cast<char>(c + 17);
    return s;
}

// The number of an extension of decimal digits, or (when letters count) of
// the letters 'A'..'J' standing for digits; nullopt for any other text.
std::optional<long long> extensionNumber(std::string_view ext, bool letters)
{
    if (ext.empty() || ext.size() > 15)
        return std::nullopt;
    const bool digits =
        std::all_of(ext.begin(), ext.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool lettered = letters && std::all_of(ext.begin(), ext.end(), [](char c) {
                              const char u = text::upper(c);
                              return u >= 'A' && u <= 'J';
                          });
    if (!digits && !lettered)
        return std::nullopt;
    long long n = 0;
    for (char c : ext)
        n = n * 10 + (digits ? c - '0' : text::upper(c) - 'A');
    return n;
}

// GenerateSPCName name spectrum format part1 part2 [ASCII]
void doGenerateSPCName(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t spectrum = arg.checkInteger();
    const std::string format = arg.checkString();
    const std::string part1 = arg.checkString();
    const std::string part2 = arg.checkString();
    const std::string mode = arg.optString();
    // The format comes from the procedure: only our own formatter applies it.
    std::string formatError, base;
    if (part2 == "@")
        base = base::safeFormat(format.empty() ? "%s" : format, {part1}, &formatError);
    else
        base = base::safeFormat(format.empty() ? "%s%s" : format, {part1, part2}, &formatError);
    if (!formatError.empty() || base.empty()) {
        setTaskError(task, 21, format);
        return;
    }
    const bool letters = text::iequals(mode, "ASCII");
    const size_t dot = base.rfind('.');
    const bool hasExtension = dot != std::string::npos && base.find('/', dot) == std::string::npos;
    const std::string stem = hasExtension ? base.substr(0, dot) : base;
    const size_t digits = hasExtension ? base.size() - dot - 1 : 3;

    // The next number after the largest one among "stem.*" (without regard
    // to case); in the letter form lettered extensions count as well, so
    // that no existing file is handed out again.
    // The files are looked for where the name would lie.
    const std::optional<std::string> named = fileIn(task, spectrumDirectoryOf(spectrum), base);
    if (!named)
        return;
    long long next = 0;
    std::error_code ec;
    const std::string folder = fs::path(*named).parent_path().string();
    const std::string stemName = fs::path(stem).filename().string();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        const size_t d = file.rfind('.');
        if (d == std::string::npos || !text::iequals(std::string_view(file).substr(0, d), stemName))
            continue;
        if (const auto n = extensionNumber(std::string_view(file).substr(d + 1), letters))
            next = std::max(next, *n + 1);
    }
    std::string number = std::to_string(next);
    if (number.size() < digits)
        number.insert(0, digits - number.size(), '0');
    if (letters)
        number = digitsToLetters(number);
    if (!writeResult(task, name, stem + "." + number))
        return;
    nextLine(task);
}

// GetSpectrumExtension spectrum name [ASCII]
void doGetSpectrumExtension(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spectrum = arg.checkInteger();
    const std::string name = arg.checkString();
    const std::string mode = arg.optString();
    std::array<char, 256> file{};
    GetSpectrumName(spectrum, file.data());
    const std::string fileName = base::toSlashes(file.data());
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot + 1 == fileName.size()) {
        setTaskError(task, 31, file.data());
        return;
    }
    std::string ext = fileName.substr(dot);
    if (text::iequals(mode, "ASCII"))
        ext = digitsToLetters(ext);
    if (!writeResult(task, name, ext))
        return;
    nextLine(task);
}

// SaveVar list output: the records of the listed variables into a text file.
void doSaveVar(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string list = arg.checkString();
    const std::string output = arg.checkString();
    const std::optional<std::string> listFile = fileIn(task, configDirectory(), list);
    if (!listFile)
        return;
    const std::string &listPath = *listFile;
    std::optional<std::ifstream> in = records::openTextFile(listPath);
    if (!in) {
        setTaskError(task, 9, listPath);
        return;
    }
    const std::optional<std::string> outFile =
        fileIn(task, spectrumDirectoryOf(task.Port), output, FileUse::Save);
    if (!outFile)
        return;
    const std::string &outPath = *outFile;
    if (std::string why; !base::saveTarget(outPath, why)) {
        trace("File not written: " + why);
        setTaskError(task, 22, why);
        return;
    }
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        setTaskError(task, 22, outPath);
        return;
    }
    std::string line;
    while (records::readBoundedLine(*in, line, 65536)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string rest(text::trimmed(line)), first, variable;
        if (!getNextToken(rest, first) || !getNextToken(rest, variable))
            continue;
        const std::string var = insertDollar(variable);
        std::string record;
        if (task.Sink != VariableSink::File ||
            records::searchAndReadLine(task.InfHandle, var, record) == records::kNotFound) {
            setTaskError(task, 2, listPath + ": " + var);
            return;
        }
        out << record << "\r\n";
    }
    out.flush();
    if (!out) {
        setTaskError(task, 22, outPath);
        return;
    }
    nextLine(task);
}

// ReadVar file: sets the variables of a file written by SaveVar.
void doReadVar(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string file = arg.checkString();
    const std::optional<std::string> path = fileIn(task, spectrumDirectoryOf(task.Port), file);
    if (!path)
        return;
    // A regular file only (a FIFO would hold the task until a writer came).
    std::optional<std::ifstream> in = records::openTextFile(*path);
    if (!in) {
        setTaskError(task, 9, file);
        return;
    }
    {
        BlockingCall blocking(task);
        std::string line;
        while (records::readBoundedLine(*in, line, 65536)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line.front() != '$')
                continue;
            std::string rest = line, name, format, value;
            if (!getNextToken(rest, name) || !getNextToken(rest, format)) {
                setTaskError(task, 21, line);
                return;
            }
            getNextToken(rest, value);
            if (searchAndWriteValue(task, value, name) == records::kNotFound) {
                setTaskError(task, 21, name);
                return;
            }
        }
    }
    nextLine(task);
}

// FindFirst found file spectrum pattern [directory]: starts the task's
// directory search; 1 and the first match, or 0 and an empty name.
void doFindFirst(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string found = arg.checkString();
    const std::string file = arg.checkString();
    const int32_t spectrum = arg.checkInteger();
    const std::string pattern = arg.checkString();
    const std::string directory = arg.optString();
    // The directory (by the rule of every file name, in the spectrum's
    // folder), and a pattern that names a folder of its own.
    std::optional<std::string> folder = spectrumDirectoryOf(spectrum);
    if (!directory.empty() && !(folder = fileIn(task, *folder, directory)))
        return;
    const std::optional<std::string> where = fileIn(task, *folder, pattern);
    if (!where)
        return;
    std::optional<std::string> first;
    {
        BlockingCall blocking(task);
        first = startDirectorySearch(task, fs::path(*where).parent_path().string(),
                                     fs::path(base::toSlashes(pattern)).filename().string());
    }
    if (searchAndWriteValue(task, first ? "1" : "0", insertDollar(found)) == records::kNotFound) {
        setTaskError(task, 21, insertDollar(found));
        return;
    }
    if (searchAndWriteValue(task, first.value_or(""), insertDollar(file)) == records::kNotFound) {
        setTaskError(task, 21, insertDollar(file));
        return;
    }
    nextLine(task);
}

// CopyFile spectrum source destination [overwrite [move [source dir, destination dir]]]
void doCopyFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spectrum = arg.checkInteger();
    const std::string source = arg.checkString();
    const std::string destination = arg.checkString();
    const int32_t overwrite = arg.optInteger();
    const int32_t move = arg.optInteger();
    const std::string sourceDir = arg.optString();
    const std::string destinationDir = arg.optString();
    const int given = arg.given();
    // Both names in the spectrum's folder, or each in its own directory,
    // which lies in the spectrum's folder by the same rule.
    const std::string folder = spectrumDirectoryOf(spectrum);
    std::optional<std::string> fromDir = folder, toDir = folder;
    if (given >= 7 && (!(fromDir = fileIn(task, folder, sourceDir)) ||
                       !(toDir = fileIn(task, folder, destinationDir))))
        return;
    const std::optional<std::string> fromFile = fileIn(task, *fromDir, source);
    if (!fromFile)
        return;
    const std::optional<std::string> toFile = fileIn(task, *toDir, destination, FileUse::Save);
    if (!toFile)
        return;
    const std::string &from = *fromFile;
    // The copy replaces only a regular file its user may write (a link is
    // followed to its file): not a FIFO, a folder or a read-only file.
    std::string why;
    const std::optional<base::SaveTarget> target = base::saveTarget(*toFile, why);
    if (!target) {
        trace("File not written: " + why);
        setTaskError(task, 27, why);
        return;
    }
    const std::string &to = target->path;
    std::error_code ec;
    const auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    if (!fs::copy_file(from, to, options, ec) || ec) {
        setTaskError(task, 27, to);
        return;
    }
    if (move == 1 && !fs::remove(from, ec)) {
        setTaskError(task, 27, from);
        return;
    }
    nextLine(task);
}

// ChangeFileAttribut spectrum file word: ReadOnly takes every write
// permission away, ReadWrite gives the owner write permission; the file
// system here has no hidden or system files, so Hidden, SysFile and any
// other word are refused like an attribute the file system does not take.
void doChangeFileAttribut(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spectrum = arg.checkInteger();
    const std::string file = arg.checkString();
    const std::string word = arg.checkString();
    const std::optional<std::string> named = fileIn(task, spectrumDirectoryOf(spectrum), file);
    if (!named)
        return;
    const std::string &path = *named;
    struct stat st {};
    bool ok = ::stat(path.c_str(), &st) == 0;
    if (ok && text::iequals(word, "ReadOnly"))
        ok = ::chmod(path.c_str(), st.st_mode & 07777 & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    else if (ok && text::iequals(word, "ReadWrite"))
        ok = ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
    else
        ok = false;
    if (!ok) {
        setTaskError(task, 27, path);
        return;
    }
    nextLine(task);
}

// StrPos name part text
void doStrPos(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const std::string part = arg.checkString();
    const std::string textArg = arg.checkString();
    const size_t at = textArg.find(part);
    if (!writeResult(task, name, std::to_string(at == std::string::npos ? 0 : at + 1)))
        return;
    nextLine(task);
}

} // namespace files

namespace {

// A file name without directory and extension.
std::string bareName(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string_view n = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = n.rfind('.');
    return std::string(dot == std::string_view::npos ? n : n.substr(0, dot));
}

} // namespace

bool findProcessByName(std::string_view name)
{
    namespace fs = std::filesystem;
    const std::string wanted = bareName(name);
    writeLog("Kord", "Searchname=" + wanted);
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() ||
            !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // The executable's file; a process whose link cannot be read (another
        // user's, a kernel thread) is looked up by its command name.
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
        std::string candidate;
        if (!linkError) {
            candidate = exe.filename().string();
            const std::string deleted = " (deleted)";
            if (candidate.ends_with(deleted))
                candidate.resize(candidate.size() - deleted.size());
        } else {
            std::ifstream comm(it->path() / "comm");
            if (!std::getline(comm, candidate))
                continue;
        }
        if (!candidate.empty() && text::iequals(bareName(candidate), wanted))
            return true;
    }
    return false;
}

} // namespace kordel
