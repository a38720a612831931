#include "core/spcfile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUMA_SPC_WIDE 1
#endif

#include "base/datetime.h"
#include "base/keptbuffer.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/acquisition.h"
#include "core/calibration.h"
#include "core/deltacode.h"
#include "core/deviceparams.h"
#include "core/gate.h"
#include "core/internal.h"
#include "core/log.h"
#include "core/roi.h"
#include "core/startup.h"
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
    if (ShowDllError && ReturnMsgResult) {
        unsigned char shortText[256];
        base::putShortString(shortText, text);
        ShowDllError(shortText);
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

void reportFailure(int32_t report, int msg, const std::string &name, char *dest, size_t capacity)
{
    if (report == 0)
        showLibraryError(procMessage(msg) + " " + name);
    else if (dest)
        base::copyZ(dest, capacity, name);
}

std::string baseName(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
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
    if (path.find('/') == std::string::npos) {
        char folder[256] = {};
        cal::spectrumPath(spec, folder, sizeof folder);
        path = base::joinPath(base::toSlashes(folder), path);
    }
    return path;
}

std::string placeInSpectrumFolder(int spec, std::string_view name)
{
    return base::resolvePath(inSpectrumFolder(spec, name));
}

std::string withFolderSpelling(std::string path, bool &folderFound)
{
    const std::string folder = folderName(path);
    struct stat st {};
    folderFound = ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (folderFound)
        return path;
    path = base::resolvePath(path);
    const std::string found = folderName(path);
    folderFound = ::stat(found.empty() ? "." : found.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return path;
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

namespace {

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Saves on this thread that hold their folder's lock: a save started while
// another one pumps messages must not wait for its own lock.
thread_local int tSavesHeld = 0;

// The open folder of a save, locked exclusively for the whole of the save so
// that two processes writing files there (appending to the same file above
// all) take turns: each copy and rename sees the file the one before left.
// The file's name, its temporary file and the rename are all taken relative
// to it.
class FolderLock {
public:
    explicit FolderLock(const std::string &folder) : fd(openFolder(folder))
    {
        if (tSavesHeld++ > 0 || fd < 0)
            return;
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock()
    {
        --tSavesHeld;
        if (fd >= 0)
            ::close(fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    const int fd;

private:
    // A folder that may be written but not read is still written to, without
    // the lock and without the look at its entries.
    static int openFolder(const std::string &folder)
    {
        const int f = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (f >= 0 || errno != EACCES)
            return f;
        return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
};

// A temporary file's name: ".<name>." and six letters or digits.
constexpr size_t kTempSuffix = 6;

bool isTemporaryOf(std::string_view entry, std::string_view name)
{
    return entry.size() == name.size() + 2 + kTempSuffix && entry[0] == '.' &&
           entry.substr(1, name.size()) == name && entry[name.size() + 1] == '.';
}

// Reads the entries of the open folder dir (positioned at its start) once and
//  - when the target does not exist as spelled, takes the spelling an entry
//    has in another letter case (the first in sorted order), so that the
//    save replaces that file instead of adding a second one;
//  - when sweep, removes the temporary files that earlier saves of the
//    target left when they were killed (called under the folder's lock, so
//    no other save of the folder is under way).
void lookThroughFolder(int dir, std::string &name, bool exists, bool sweep)
{
    alignas(8) char buffer[32768];
    std::vector<std::string> spellings, temporaries;
    for (;;) {
        const ssize_t n = ::getdents64(dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
            at += e->d_reclen;
            const std::string_view entry = e->d_name;
            if (entry == "." || entry == "..")
                continue;
            if (!exists && base::sameNameIgnoringCase(entry, name))
                spellings.emplace_back(entry);
            if (sweep && entry[0] == '.' && (e->d_type == DT_REG || e->d_type == DT_UNKNOWN))
                temporaries.emplace_back(entry);
        }
    }
    if (!spellings.empty())
        name = *std::min_element(spellings.begin(), spellings.end());
    for (const std::string &entry : temporaries) {
        struct stat st {};
        if (isTemporaryOf(entry, name) &&
            ::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dir, entry.c_str(), 0);
    }
}

// The process's file creation mask, read at the first save (nothing in the
// suite changes it while running) and again in a child after a fork; every
// bit when it cannot be read, so that a file's mode is then always set after
// its creation.
std::atomic<int> g_creationMask{-1};

mode_t readCreationMask()
{
    constexpr mode_t unknown = 07777;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unknown;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0)
        return unknown;
    const std::string_view status(text, static_cast<size_t>(n));
    constexpr std::string_view key = "\nUmask:\t";
    const size_t at = status.find(key);
    if (at == std::string_view::npos)
        return unknown;
    unsigned value = 0;
    const char *first = status.data() + at + key.size();
    const auto [end, error] = std::from_chars(first, status.data() + status.size(), value, 8);
    return error == std::errc() && end != first && value <= 0777 ? static_cast<mode_t>(value)
                                                                 : unknown;
}

mode_t creationMask()
{
    static const bool forgottenInChildren =
        ::pthread_atfork(nullptr, nullptr, [] { g_creationMask.store(-1); }) == 0;
    int mask = g_creationMask.load(std::memory_order_relaxed);
    if (mask < 0 || !forgottenInChildren) {
        mask = static_cast<int>(readCreationMask());
        g_creationMask.store(mask, std::memory_order_relaxed);
    }
    return static_cast<mode_t>(mask);
}

// Creates a new temporary file for name in the open folder dir with the
// permission bits of mode, as far as the creation mask lets them through;
// its name is left in temp.
int createTemporary(int dir, const std::string &name, mode_t mode, std::string &temp)
{
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand random = [] {
        std::random_device device;
        return std::minstd_rand(device() ^ static_cast<unsigned>(::getpid()));
    }();
    temp = "." + name + ".";
    const size_t at = temp.size();
    temp.resize(at + kTempSuffix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t k = 0; k < kTempSuffix; ++k)
            temp[at + k] = kLetters[random() % (sizeof kLetters - 1)];
        const int fd =
            ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool SaveOutput::write(std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

bool SaveOutput::write(std::string_view first, std::string_view second)
{
    iovec parts[2] = {{const_cast<char *>(first.data()), first.size()},
                      {const_cast<char *>(second.data()), second.size()}};
    size_t at = 0;
    while (at < 2) {
        if (parts[at].iov_len == 0) {
            ++at;
            continue;
        }
        const ssize_t n = ::writev(fd, parts + at, static_cast<int>(2 - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        auto done = static_cast<size_t>(n);
        while (at < 2 && done >= parts[at].iov_len)
            done -= parts[at++].iov_len;
        if (at < 2) {
            parts[at].iov_base = static_cast<char *>(parts[at].iov_base) + done;
            parts[at].iov_len -= done;
        }
    }
    return true;
}

bool writeAtomically(const std::string &path, bool append,
                     const std::function<bool(SaveOutput &, std::string_view before)> &body)
{
    std::string folder = folderName(path);
    if (folder.empty())
        folder = ".";
    std::string name = baseName(path);
    const FolderLock lock(folder);
    if (lock.fd < 0 || name.empty())
        return false;
    const int dir = lock.fd;
    // The target as spelled (a link counts as there, as it is replaced), else
    // its spelling in another letter case; the mode of the file it replaces.
    struct stat st {};
    const bool exists = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool sweep = tSavesHeld == 1;
    const std::string spelled = name;
    if (!exists || sweep)
        lookThroughFolder(dir, name, exists, sweep);
    mode_t mode = 0644;
    if (exists && !S_ISLNK(st.st_mode))
        mode = st.st_mode & 07777;
    else if ((exists || name != spelled) && ::fstatat(dir, name.c_str(), &st, 0) == 0)
        mode = st.st_mode & 07777;
    std::string temp;
    const int fd = createTemporary(dir, name, mode, temp);
    if (fd < 0)
        return false;
    bool ok = true;
    std::string before;
    if (append) {
        const int old = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (old >= 0) {
            char chunk[65536];
            ssize_t n;
            while ((n = ::read(old, chunk, sizeof chunk)) != 0) {
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    ok = false;
                    break;
                }
                ok = ok && writeAll(fd, chunk, static_cast<size_t>(n));
                before = (before + std::string(chunk, static_cast<size_t>(n)));
                if (before.size() > 2)
                    before.erase(0, before.size() - 2);
            }
            ::close(old);
        } else if (errno != ENOENT) {
            ok = false;
        }
    }
    if (ok) {
        SaveOutput out(fd);
        ok = body(out, before);
    }
    // The mode is set again only where the creation mask took bits away or
    // it has more than permission bits.
    if ((mode & 0777 & ~creationMask()) != mode)
        ok = ::fchmod(fd, mode) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
    if (!ok)
        ::unlinkat(dir, temp.c_str(), 0);
    return ok;
}

bool FileReadBuf::open(const std::string &path)
{
    close();
    const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0)
        return false;
    struct stat st {};
    if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(f);
        return false;
    }
    fd = f;
    fileSize = static_cast<uint64_t>(st.st_size);
    position = 0;
    setg(one, one, one);
    return true;
}

FileReadBuf::~FileReadBuf() { close(); }

void FileReadBuf::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    fileSize = position = 0;
    setg(one, one, one);
}

std::streamsize FileReadBuf::readSome(char *dest, std::streamsize n)
{
    std::streamsize got = 0;
    while (fd >= 0 && got < n && position < fileSize) {
        const size_t want = static_cast<size_t>(
            std::min<uint64_t>(static_cast<uint64_t>(n - got), fileSize - position));
        const ssize_t r = ::read(fd, dest + got, want);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += r;
        position += static_cast<uint64_t>(r);
    }
    return got;
}

std::streamsize FileReadBuf::xsgetn(char *dest, std::streamsize n)
{
    // What a single-character read left in the get area first.
    const std::streamsize held = std::min<std::streamsize>(egptr() - gptr(), n);
    if (held > 0) {
        std::memcpy(dest, gptr(), static_cast<size_t>(held));
        gbump(static_cast<int>(held));
    }
    return held + readSome(dest + held, n - held);
}

FileReadBuf::int_type FileReadBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const std::streamsize n = readSome(one, sizeof one);
    setg(one, one, one + n);
    return n > 0 ? traits_type::to_int_type(one[0]) : traits_type::eof();
}

FileReadBuf::pos_type FileReadBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                           std::ios_base::openmode which)
{
    if (dir == std::ios_base::cur)
        return seekpos(pos_type(off_type(position) - (egptr() - gptr()) + off), which);
    if (dir == std::ios_base::beg)
        return seekpos(pos_type(off), which);
    return seekpos(pos_type(off_type(fileSize) + off), which);
}

FileReadBuf::pos_type FileReadBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    const off_type to = off_type(pos);
    if (fd < 0 || !(which & std::ios_base::in) || to < 0 ||
        ::lseek(fd, static_cast<off_t>(to), SEEK_SET) < 0)
        return pos_type(off_type(-1));
    position = static_cast<uint64_t>(to);
    setg(one, one, one);
    return pos;
}

} // namespace core::files

namespace core::spc {

namespace {

const std::string kEol = "\r\n";

// Appends "Key" left-justified in 22 columns and ": ".
void putKey(std::string &out, std::string_view name)
{
    out += name;
    if (name.size() < 22)
        out.append(22 - name.size(), ' ');
    out += ": ";
}

// A header line: the key padded to 22 columns, ": ", the value and CR LF.
void putLine(std::string &out, std::string_view name, std::string_view value)
{
    putKey(out, name);
    out += value;
    out += kEol;
}

std::string dateTimeText(double dt) { return base::formatDateTime("dd.mm.yyyy hh:nn:ss", dt); }

std::string coefficients(const double c[6])
{
    return "a=" + base::formatExp(c[3], 10) + " b=" + base::formatExp(c[2], 10) +
           " c=" + base::formatExp(c[1], 10) + " d=" + base::formatExp(c[0], 10);
}

std::string padLeft(std::string text, size_t width)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

std::string shortText(const unsigned char *s) { return base::getShortString(s); }

void pointLines(std::string &out, std::string_view name, const double *channels,
                const double *values)
{
    for (int n = 1; n <= 50; ++n) {
        if (channels[n - 1] == 0 || values[n - 1] == 0)
            continue;
        out += std::string(name) + std::to_string(n) + "           : " +
               base::formatFixed(channels[n - 1], 4) + " " + base::formatFixed(values[n - 1], 4) +
               kEol;
    }
}

} // namespace

std::string formatHandheldLines(const THandheldInfoRecord &info)
{
    static const char *const kKeys[] = {"Firmware",
                                        "Hardware",
                                        "DetectorType",
                                        "DetectorLength",
                                        "DetectorDiameter",
                                        "BuiltInSrcType",
                                        "BuiltInSrcActivity",
                                        "HousingType",
                                        "GMType",
                                        "He3Pressure",
                                        "He3Length",
                                        "He3Diameter",
                                        "ModMaterial",
                                        "ModVolume",
                                        "ModThickness",
                                        "LastSourceStabTime",
                                        nullptr,
                                        "LastSourceStabFG",
                                        "LastCalibTime",
                                        nullptr,
                                        "LastCalibSource",
                                        "LastCalibFG",
                                        "LastCalibFWHM",
                                        "LastCalibTemp",
                                        "StabilType",
                                        "StartupStatus",
                                        "TemperatureBoard",
                                        "TemperatureBoardRange",
                                        "BatteryVoltage",
                                        "Uptime",
                                        "DoseRate",
                                        "DoseRateMax20min"};
    static_assert(std::size(kKeys) == 32);
    std::string out;
    if (info.InfoValid != 0) {
        for (int k = 0; k < 32; ++k) {
            if (!kKeys[k])
                continue; // the time half of a date and time pair
            std::string value = shortText(info.InfoText[k]);
            if (k == 15 || k == 18)
                value += " " + shortText(info.InfoText[k + 1]);
            putLine(out, kKeys[k], value);
        }
        putLine(out, "BackgroundSubtraction", "No");
    }
    if (info.NeutronValid != 0)
        putLine(out, "NeutronCounts", shortText(info.NeutronCounts));
    for (int k = 0; k < 4; ++k) {
        const std::string id = shortText(info.NuclideID[k]);
        if (!id.empty())
            putLine(out, "NuclideID" + std::to_string(k + 1), id);
    }
    const std::string library = shortText(info.IDLibrary);
    if (!library.empty() && library != "0")
        putLine(out, "IDLibrary", library);
    return out;
}

std::string formatHeader(const SpcBlock &b)
{
    const TSpectrumRecord &r = *b.rec;
    std::string out;
    out.reserve(4096);
    putLine(out, "SpectrumName", shortText(r.SpectrumName));
    putLine(out, "XUnit", shortText(r.XUnit));
    putLine(out, "YUnit", shortText(r.YUnit));
    putLine(out, "Length", std::to_string(b.length));
    putLine(out, "SubSpcNum", std::to_string(b.subSpectra));
    putLine(out, "StartSubSpc", std::to_string(b.first));
    putLine(out, "StopSubSpc", std::to_string(b.last));
    putLine(out, "Comment", shortText(r.Comment));
    putLine(out, "RealTime", base::formatFixed(r.RealTime, 3));
    putLine(out, "LiveTime", base::formatFixed(r.LiveTime, 3));
    putLine(out, "DeadTime", base::formatFixed(r.DeadTime, 3));
    if (b.fastChannel > 0)
        putLine(out, "FastChannel", base::formatFixed(b.fastChannel, 0));
    putLine(out, "StartTime", dateTimeText(r.StartDateTime != 0 ? r.StartDateTime : b.now));
    putLine(out, "StopTime", dateTimeText(r.StopDateTime != 0 ? r.StopDateTime : b.now));
    pointLines(out, "CalibPoint", r.CalibChannel, r.CalibEnergy);
    putLine(out, "CalibCoeff", coefficients(r.EnergyCoeff));
    pointLines(out, "FWHMCPoint", r.FWHMChannel, r.FWHMValue);
    putLine(out, "FWHMCCoeff", coefficients(r.FWHMCoeff));
    if (std::any_of(std::begin(r.EfficiencyEnergy), std::end(r.EfficiencyEnergy),
                    [](double v) { return v != 0; })) {
        out += "EffCoeff               :";
        for (int k = 0; k < 6 && r.EfficiencyEnergy[k] != 0; ++k)
            out += " " + base::formatExp(r.EfficiencyEnergy[k], 10) + " " +
                   base::formatExp(r.EfficiencyValue[k], 10);
        out += kEol;
    }
    putLine(out, "SpectrumText", std::to_string(r.SpecTextWindow) + " " + shortText(r.SpecText));
    // Every defined ROI, also those behind a deleted one.
    for (int i = 1; i <= roi::kMaxRoi; ++i) {
        const TROIEntry &e = r.ROI[i];
        if (e.Left == e.Right)
            continue;
        char number[16];
        std::snprintf(number, sizeof number, "ROI %.2d", i);
        putKey(out, number);
        out += " " + padLeft(std::to_string(e.Left), 5) + " " +
               padLeft(std::to_string(e.Right), 5) + "  " +
               padLeft(base::hexUpper(static_cast<uint32_t>(e.Colour)), 8) + " " +
               (e.Marked ? "H" : " ") + "  " + shortText(e.Text) + kEol;
    }
    if (!b.serialText.empty())
        putLine(out, "SerialNumber", b.serialText);
    if (b.info)
        out += formatHandheldLines(*b.info);
    return out;
}

void formatCounts(const SpcBlock &b, char *room, const std::function<void(std::string_view)> &put)
{
    // A line of eight values is at most 98 bytes.
    char *const full = room + kCountsRoomSize - 128;
    char *p = room;
    auto hand = [&] {
        put({room, static_cast<size_t>(p - room)});
        p = room;
    };
    int written = 0;
    for (int32_t sub = b.first; sub <= b.last; ++sub) {
        const int32_t *counts = b.counts ? b.counts(sub) : nullptr;
        int32_t c = 0;
        // Whole lines of eight straight from the counts (a sub-spectrum can
        // begin inside a line when the one before ends inside it).
        if (counts && written == 0) {
            const auto lines = static_cast<size_t>(b.length / 8);
            for (size_t l = 0; l < lines;) {
                // As many lines as the room takes (97 bytes a line at most
                // and 64 of slack).
                const auto fit = static_cast<size_t>(room + kCountsRoomSize - 64 - p) / 97;
                if (fit == 0) {
                    hand();
                    continue;
                }
                const size_t take = std::min(fit, lines - l);
                p = base::putDecimalLinesThen<','>(p, counts + 8 * l, take);
                l += take;
            }
            c = static_cast<int32_t>(8 * lines);
            if (p >= full)
                hand();
        }
        for (; c < b.length; ++c) {
            p = base::putDecimalThen<','>(p, counts ? counts[c] : 0);
            if (++written == 8) {
                written = 0;
                p[-1] = '\r';
                *p++ = '\n';
                if (p >= full)
                    hand();
            }
        }
    }
    if (b.countsRead)
        b.countsRead();
    hand();
}

void formatCounts(const SpcBlock &b, std::string &out)
{
    const auto room = std::make_unique_for_overwrite<char[]>(kCountsRoomSize);
    formatCounts(b, room.get(), [&](std::string_view piece) { out += piece; });
}

std::string formatBlock(const SpcBlock &b)
{
    std::string out = formatHeader(b);
    formatCounts(b, out);
    return out;
}

// --- Reading ------------------------------------------------------------------

namespace {

// Longest line kept from a file; the rest of a longer line is skipped.
constexpr size_t kMaxLine = 1 << 20;
// Header lines are read as the 255-character lines of the stored format.
constexpr size_t kMaxHeaderLine = 255;
// Most channels (length x sub-spectra) a file may ask the spectrum to take.
constexpr int64_t kMaxTotalChannels = int64_t(1) << 26;

using base::upper;

// Header values lose the blanks and tabs around them.
std::string_view trim(std::string_view s) { return base::trimmed(s, " \t"); }

int64_t intOr(std::string_view text, int64_t fallback)
{
    int64_t v = 0;
    return base::parseInt(trim(text), v) ? v : fallback;
}

double doubleOr(std::string_view text, double fallback)
{
    double v = 0;
    return base::parseDouble(trim(text), v) ? v : fallback;
}

int32_t int32Or(std::string_view text, int32_t fallback)
{
    const int64_t v = intOr(text, fallback);
    return v < INT32_MIN || v > INT32_MAX ? fallback : static_cast<int32_t>(v);
}

bool isCountStart(std::string_view line)
{
    if (line.empty())
        return false;
    const char c = line[0];
    if (c == ',' || (c >= '0' && c <= '9'))
        return true;
    // The writer writes signed counts: a negative first count is a count too.
    return c == '-' && line.size() > 1 && line[1] >= '0' && line[1] <= '9';
}

bool startsWithLetter(std::string_view s)
{
    s = trim(s);
    return !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Value of "X=" in an upper-case coefficient text, up to the next blank.
double coefficientAfter(std::string_view text, std::string_view tag)
{
    const size_t at = text.find(tag);
    if (at == std::string_view::npos)
        return 0;
    std::string_view rest = text.substr(at + tag.size());
    return doubleOr(rest.substr(0, rest.find(' ')), 0);
}

// Lines of a stream read in large chunks into one buffer: a line is a view
// into the buffer, valid until the next call. Lines longer than kMaxLine keep
// their first kMaxLine characters.
class LineReader {
public:
    // sizeHint: the stream's expected size; a file of up to about a megabyte
    // is read with one call.
    LineReader(std::istream &in, uint64_t sizeHint)
        : in(in), file(dynamic_cast<std::filebuf *>(in.rdbuf()) != nullptr ||
                       dynamic_cast<files::FileReadBuf *>(in.rdbuf()) != nullptr)
    {
        const size_t want =
            static_cast<size_t>(std::clamp<uint64_t>(sizeHint + 1, kChunk, kChunk + kMaxLine));
        Spare &kept = spare();
        if (kept.buffer && kept.capacity >= want) {
            buffer = std::move(kept.buffer);
            capacity = kept.capacity;
        } else {
            buffer = std::make_unique_for_overwrite<char[]>(want);
            capacity = want;
        }
    }
    ~LineReader()
    {
        Spare &kept = spare();
        if (!kept.buffer || kept.capacity <= capacity) {
            kept.buffer = std::move(buffer);
            kept.capacity = capacity;
        }
    }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The next line without its line end; false at the end of the stream.
    bool next(std::string_view &text, uint64_t &position)
    {
        for (;;) {
            const char *from = buffer.get() + begin;
            const size_t size = end - begin;
            if (const void *nl = size ? std::memchr(from, '\n', size) : nullptr) {
                const size_t n = static_cast<size_t>(static_cast<const char *>(nl) - from);
                text = cut(std::string_view(from, n));
                begin += n + 1;
                position += n + 1;
                return true;
            }
            if (size == capacity && capacity < kChunk + kMaxLine) {
                // A line longer than the buffer: the buffer grows (up to the
                // longest line kept and a chunk).
                const size_t grown = std::min(capacity * 2, kChunk + kMaxLine);
                auto bigger = std::make_unique_for_overwrite<char[]>(grown);
                std::memcpy(bigger.get(), buffer.get() + begin, size);
                buffer = std::move(bigger);
                capacity = grown;
                begin = 0;
                end = size;
            }
            if (size >= kMaxLine) {
                // An over-long line: keep its start, skip the rest.
                longLine.assign(from, kMaxLine);
                position += size;
                begin = end = 0;
                for (;;) {
                    if (!fill()) {
                        text = cut(longLine);
                        return true;
                    }
                    const void *nl2 = std::memchr(buffer.get(), '\n', end);
                    if (nl2) {
                        const size_t n =
                            static_cast<size_t>(static_cast<const char *>(nl2) - buffer.get());
                        begin = n + 1;
                        position += n + 1;
                        text = cut(longLine);
                        return true;
                    }
                    position += end;
                    begin = end = 0;
                }
            }
            if (!fill()) {
                if (begin == end)
                    return false;
                text = cut(std::string_view(buffer.get() + begin, end - begin));
                position += end - begin;
                begin = end;
                return true;
            }
        }
    }

    // Nothing left to read.
    bool done() const { return atEnd && begin == end; }

    // The bytes read ahead and not yet taken as lines.
    std::string_view buffered() const { return {buffer.get() + begin, end - begin}; }
    // Takes the first n bytes of buffered() (whole lines) as read.
    void take(size_t n, uint64_t &position)
    {
        begin += n;
        position += n;
    }
    // Reads more behind buffered(); false when nothing could be added (the
    // end of the stream, or a buffer full of one line).
    bool more()
    {
        if (begin == 0 && end == capacity)
            return false;
        return fill();
    }

private:
    static constexpr size_t kChunk = 1 << 16;

    // The largest buffer of the readers of this thread (at most
    // kChunk + kMaxLine bytes), kept for the next one, so that a load
    // allocates little more than its results (loads of large files otherwise
    // grow and trim the heap every time).
    struct Spare {
        std::unique_ptr<char[]> buffer;
        size_t capacity = 0;
    };
    static Spare &spare()
    {
        static thread_local Spare kept;
        return kept;
    }

    static std::string_view cut(std::string_view s)
    {
        if (!s.empty() && s.back() == '\r')
            s.remove_suffix(1);
        return s;
    }

    // Moves what is left to the front and reads more behind it.
    bool fill()
    {
        if (atEnd)
            return false;
        if (begin > 0) {
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        const std::streamsize want = static_cast<std::streamsize>(capacity - end);
        const std::streamsize n = in.rdbuf()->sgetn(buffer.get() + end, want);
        if (n <= 0) {
            atEnd = true;
            in.setstate(std::ios::eofbit);
            return false;
        }
        end += static_cast<size_t>(n);
        if (file && n < want) {
            // A file answers less than was asked only at its end (it reads
            // until the system reports the end): no further call is needed.
            atEnd = true;
            in.setstate(std::ios::eofbit);
        }
        return true;
    }

    std::istream &in;
    const bool file;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t begin = 0, end = 0;
    bool atEnd = false;
    std::string longLine;
};

// Plain count lines read straight from the reader's buffer, eight bytes at a
// time: the digits of a word are found and converted without a branch per
// character.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kPow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The eight bytes at p, the first one lowest.
inline uint64_t word8(const char *p)
{
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    return x;
}

// How many bytes of x, from the first, are decimal digits (0..8).
inline int leadingDigits(uint64_t x)
{
    const uint64_t highNibble = (x & (0xF0 * kOnes)) ^ (0x30 * kOnes);
    const uint64_t above9 = ((x & (0x0F * kOnes)) + 0x06 * kOnes) & (0xF0 * kOnes);
    const uint64_t other = highNibble | above9; // non-zero in every byte that is no digit
    const uint64_t mark = (((other & (0x7F * kOnes)) + 0x7F * kOnes) | other) & (0x80 * kOnes);
    return mark ? __builtin_ctzll(mark) >> 3 : 8;
}

// The value of the first n (1..8) bytes of x, all digits.
inline uint64_t digitsValue(uint64_t x, int n)
{
    x = (x & (0x0F * kOnes)) << (8 * (8 - n));
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
    return (x * 10000 + (x >> 32)) & 0xFFFFFFFFull;
}

// Reads the decimal digits at p (up to end) into v and answers where they
// end; digits receives their number, stopping above 18 (v is then unused).
inline const char *readDigits(const char *p, const char *end, uint64_t &v, int &digits)
{
    v = 0;
    digits = 0;
    while (end - p >= 8) {
        const uint64_t x = word8(p);
        const int n = leadingDigits(x);
        digits += n;
        if (digits > 18)
            return p + n;
        if (n > 0)
            v = v * kPow10[n] + digitsValue(x, n);
        p += n;
        if (n < 8)
            return p;
    }
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p) {
        if (++digits > 18)
            return p + 1;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    return p;
}

#if defined(__SSE2__)
// A count line of at most 64 bytes read whole: one pass of vector compares
// finds its line end and its commas, and the values between them are
// converted independently of one another. Answers the values the line
// holds (stored at values[k..], nowhere when values is nullptr) and sets
// next behind its line end; 0 when the line is not of the plain form with
// values of at most 8 digits, or is longer (the caller then reads it value
// by value). The 72 bytes at line must be readable.
inline int shortLine(const char *line, int32_t *values, int32_t k, const char *&next)
{
    uint64_t other = 0, comma = 0, newline = 0;
    const __m128i below = _mm_set1_epi8('0'), above = _mm_set1_epi8('9');
    const __m128i commaChar = _mm_set1_epi8(','), newlineChar = _mm_set1_epi8('\n');
    for (int i = 0; i < 4; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 16 * i));
        const __m128i nonDigit = _mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpgt_epi8(x, above));
        const int shift = 16 * i;
        other |= uint64_t(uint32_t(_mm_movemask_epi8(nonDigit))) << shift;
        comma |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, commaChar)))) << shift;
        newline |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, newlineChar)))) << shift;
    }
    if (newline == 0)
        return 0;
    const int nl = __builtin_ctzll(newline);
    const int lineEnd = nl > 0 && line[nl - 1] == '\r' ? nl - 1 : nl;
    if (lineEnd == 0)
        return 0;
    const uint64_t inside = (uint64_t(1) << lineEnd) - 1;
    other &= inside;
    comma &= inside;
    // Only commas between the digits, never two in a row nor one first.
    if (other != comma || (comma & ((comma << 1) | 1)) != 0)
        return 0;
    int n = 0;
    int from = 0;
    uint64_t rest = comma;
    int32_t *out = values ? values + k : nullptr;
    int32_t scratch[32];
    if (!out)
        out = scratch;
    while (rest) {
        const int at = __builtin_ctzll(rest);
        rest &= rest - 1;
        const int digits = at - from;
        if (digits > 8)
            return 0;
        out[n++] = static_cast<int32_t>(digitsValue(word8(line + from), digits));
        from = at + 1;
    }
    if (from < lineEnd) {
        const int digits = lineEnd - from;
        if (digits > 8)
            return 0;
        out[n++] = static_cast<int32_t>(digitsValue(word8(line + from), digits));
    }
    next = line + nl + 1;
    return n;
}
#endif

#if defined(QUMA_SPC_WIDE)
// The same line read with 256-bit vectors, on processors that have them
// (chosen at run time: the build assumes no more than the base instruction
// set). The values' positions come from the comma mask; their digits are
// loaded eight bytes each, moved to the top of their word by the digit count
// and converted four at a time. Lines of up to eight values; anything else
// answers 0 like shortLine. The 80 bytes at line must be readable, and eight
// values at out writable.
// The values of four words of up to eight digits each, the first digit
// lowest, moved up by `by` bits so that the last digit is the top byte.
__attribute__((target("avx2"))) inline __m256i wideValues(__m256i words, __m256i by)
{
    __m256i x = _mm256_and_si256(_mm256_sllv_epi64(words, by), _mm256_set1_epi8(0x0F));
    // first digit x 10 + second, then pair x 100 + pair, then x 10000 + quad
    x = _mm256_maddubs_epi16(x, _mm256_set1_epi16(0x010A));
    x = _mm256_madd_epi16(x, _mm256_set1_epi32(0x00010064));
    return _mm256_add_epi64(_mm256_mul_epu32(x, _mm256_set1_epi64x(10000)),
                            _mm256_srli_epi64(x, 32));
}

__attribute__((target("avx2,bmi,bmi2"))) inline int wideLine(const char *line, int32_t *out,
                                                             const char *&next)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line + 32));
    const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
    const __m256i commaChar = _mm256_set1_epi8(','), newlineChar = _mm256_set1_epi8('\n');
    const __m256i da = _mm256_sub_epi8(a, zero), db = _mm256_sub_epi8(b, zero);
    const uint64_t digit =
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(da, nine), da)))) |
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(db, nine), db))))
            << 32;
    const uint64_t newline =
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, newlineChar)))) |
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, newlineChar)))) << 32;
    if (newline == 0)
        return 0;
    uint64_t comma = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, commaChar)))) |
                     uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, commaChar))))
                         << 32;
    const int nl = static_cast<int>(_tzcnt_u64(newline));
    const int lineEnd = nl > 0 && line[nl - 1] == '\r' ? nl - 1 : nl;
    if (lineEnd == 0)
        return 0;
    const uint64_t inside = _bzhi_u64(~uint64_t(0), static_cast<unsigned>(lineEnd));
    comma &= inside;
    // Only commas between the digits, never two in a row nor one first.
    if ((~digit & inside) != comma || (comma & ((comma << 1) | 1)) != 0)
        return 0;
    // Where each value ends: at its comma, and the last one at the line end
    // unless the line ends in a comma.
    uint64_t ends = comma | (comma >> (lineEnd - 1) & 1 ? 0 : uint64_t(1) << lineEnd);
    const int n = static_cast<int>(_mm_popcnt_u64(ends));
    if (n > 8)
        return 0;
    // Eight lanes whatever n is: a lane behind the last value sees no end
    // (64) and its word is shifted out whole below. The value ends are kept
    // as bytes of one word and the words go straight into vector halves: a
    // vector load of what was just stored piecewise stalls.
    uint64_t last = 0;
    __m128i word[8];
    uint64_t from = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const uint64_t at = _tzcnt_u64(ends);
        ends = _blsr_u64(ends);
        word[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + from));
        last |= at << (8 * i);
        from = at + 1;
    }
    const __m256i starts =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>((last + kOnes) << 8)));
    const __m256i behind =
        _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(n - 1));
    const __m256i digits = _mm256_andnot_si256(
        behind, _mm256_sub_epi32(
                    _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(last))), starts));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(digits, _mm256_set1_epi32(8)))))
        return 0;
    // The digits moved to the top of their word; a lane without digits is
    // shifted out whole.
    const __m256i shift =
        _mm256_or_si256(_mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(8), digits), 3),
                        _mm256_and_si256(behind, _mm256_set1_epi32(64)));
    const __m256i low = _mm256_setr_m128i(_mm_unpacklo_epi64(word[0], word[1]),
                                          _mm_unpacklo_epi64(word[2], word[3]));
    const __m256i high = _mm256_setr_m128i(_mm_unpacklo_epi64(word[4], word[5]),
                                           _mm_unpacklo_epi64(word[6], word[7]));
    const __m256i lowShift = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(shift));
    const __m256i highShift = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(shift, 1));
    const __m256i mixed = _mm256_blend_epi32(
        wideValues(low, lowShift), _mm256_slli_epi64(wideValues(high, highShift), 32), 0xAA);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(out),
        _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
    next = line + nl + 1;
    return n;
}

bool haveWideVectors()
{
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("bmi2");
    return have;
}

bool haveWidestVectors()
{
    static const bool have =
        haveWideVectors() && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("popcnt"); // (lzcnt came with the earlier of these)
    return have;
}

// Runs of plain count lines read 64 bytes at a time with 512-bit vectors.
// The blocks follow one another at a fixed stride, whatever the lines hold:
// what a block needs of the one before (the class of its last byte, how many
// digits it ended with, its bytes) is carried over, so that no load waits
// for the reading of the block before it.
//
// Each byte is checked against the byte before it: a digit may follow a
// digit, a comma or a line feed (not a CR); a comma only a digit; a CR a
// digit or a comma; a line feed a digit, a comma or a CR; nothing else may
// appear, and no value has more than eight digits. A value is taken at the
// byte that ends it (its comma, CR or line feed): the eight bytes before that
// byte are gathered from this block and the one before into a 64-bit lane,
// the bytes before the value's first digit are shifted out and sixteen lanes
// are converted together.
//
// Starts at line, a line start, and takes whole lines only: answers the start
// of the first line not taken (line itself when none was) and moves c over
// the values of the lines taken. Stops before the block that holds anything
// else (a sign, a blank, an empty line, a longer value, a header line), at
// the last whole block of the buffer, and before 32 values could pass
// length; the lines from there on are left to the line-by-line readers.
// values[c..] receives up to 32 values more than the lines taken hold.
constexpr uint8_t kByteIndex[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// The class of each byte (bit 0 a digit, 1 a comma, 2 a CR, 3 a line feed,
// none for any other byte), and the classes the byte before each may have.
constexpr uint8_t kDigit = 1, kComma = 2, kCr = 4, kLf = 8;
constexpr uint8_t byteClass(int b, bool before)
{
    if (b >= '0' && b <= '9')
        return before ? kDigit | kComma | kLf : kDigit;
    switch (b) {
    case ',':
        return before ? kDigit : kComma;
    case '\r':
        return before ? kDigit | kComma : kCr;
    case '\n':
        return before ? kDigit | kComma | kCr : kLf;
    default:
        return 0;
    }
}
constexpr std::array<uint8_t, 128> classTable(bool before)
{
    std::array<uint8_t, 128> table{};
    for (int b = 0; b < 128; ++b)
        table[size_t(b)] = byteClass(b, before);
    return table;
}
constexpr std::array<uint8_t, 128> kClass = classTable(false);
constexpr std::array<uint8_t, 128> kClassBefore = classTable(true);

// The byte before each: the last of the block before, then the block's own.
constexpr std::array<uint8_t, 64> byteBeforeIndex()
{
    std::array<uint8_t, 64> index{};
    index[0] = 63;
    for (int b = 1; b < 64; ++b)
        index[size_t(b)] = static_cast<uint8_t>(64 + b - 1);
    return index;
}
constexpr std::array<uint8_t, 64> kByteBefore = byteBeforeIndex();

// Which value each lane of a half takes (eight bytes each): the first half
// values 0, 1, 4, 5, 8, 9, 12 and 13, the second the others, so that the
// final pack leaves the sixteen values in their order.
constexpr std::array<uint8_t, 64> laneValues(int first)
{
    constexpr int kOrder[8] = {0, 1, 4, 5, 8, 9, 12, 13};
    std::array<uint8_t, 64> index{};
    for (int lane = 0; lane < 8; ++lane)
        for (int b = 0; b < 8; ++b)
            index[size_t(8 * lane + b)] = static_cast<uint8_t>(first + kOrder[lane]);
    return index;
}
constexpr std::array<uint8_t, 64> kLanes[4] = {laneValues(0), laneValues(2), laneValues(16),
                                               laneValues(18)};

#define QUMA_SPC_WIDEST                                                                            \
    __attribute__((target("avx512f,avx512bw,avx512cd,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,"       \
                          "popcnt")))

// Eight values whose ending bytes are at the positions of ends that lanes
// names, as two four-digit halves each; block (read behind before) holds
// each digit as 0..9 and 0x80 for any other byte.
QUMA_SPC_WIDEST inline __m512i eightValues(__m512i before, __m512i block, __m512i ends,
                                           const uint8_t *lanes)
{
    // Byte b of a lane: 56 + end + b, i.e. the eight bytes before the end in
    // the 128 bytes of both blocks.
    // (The masked forms with every lane set: the plain ones make GCC 12 warn
    // of an undefined source it never reads.)
    constexpr __mmask64 all = ~__mmask64(0);
    const __m512i at =
        _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(all, _mm512_loadu_si512(lanes), ends),
                        _mm512_set1_epi64(0x3F3E3D3C3B3A3938ll));
    const __m512i bytes = _mm512_permutex2var_epi8(before, at, block);
    // The last byte that is no digit and all below it are shifted out.
    const __m512i shift =
        _mm512_sub_epi64(_mm512_set1_epi64(64),
                         _mm512_lzcnt_epi64(_mm512_and_si512(bytes, _mm512_set1_epi8(char(0x80)))));
    const __m512i digits =
        _mm512_maskz_sllv_epi64(0xFF, _mm512_maskz_srlv_epi64(0xFF, bytes, shift), shift);
    // Pairs of digits, then pairs of pairs.
    return _mm512_madd_epi16(_mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A)),
                             _mm512_set1_epi32(0x00010064));
}

// Sixteen values in their order (see kLanes).
QUMA_SPC_WIDEST inline __m512i sixteenValues(__m512i before, __m512i block, __m512i ends,
                                             const uint8_t *lanesA, const uint8_t *lanesB)
{
    return _mm512_madd_epi16(_mm512_packus_epi32(eightValues(before, block, ends, lanesA),
                                                 eightValues(before, block, ends, lanesB)),
                             _mm512_set1_epi32(0x00012710));
}

QUMA_SPC_WIDEST const char *blockLines(const char *line, const char *end, int32_t *values,
                                       int32_t &c, int32_t length)
{
    __m512i index = _mm512_loadu_si512(kByteIndex);
    __m512i zeroChar = _mm512_set1_epi8('0'), nine = _mm512_set1_epi8(9);
    __m512i newlineChar = _mm512_set1_epi8('\n'), other = _mm512_set1_epi8(char(0x80));
    __m512i classLow = _mm512_loadu_si512(kClass.data());
    __m512i classHigh = _mm512_loadu_si512(kClass.data() + 64);
    __m512i beforeLow = _mm512_loadu_si512(kClassBefore.data());
    __m512i beforeHigh = _mm512_loadu_si512(kClassBefore.data() + 64);
    __m512i byteBefore = _mm512_loadu_si512(kByteBefore.data());
    // Kept in registers: GCC otherwise builds the constants anew in every
    // pass.
    asm(""
        : "+v"(zeroChar), "+v"(nine), "+v"(newlineChar), "+v"(other), "+v"(index), "+v"(classLow),
          "+v"(classHigh), "+v"(beforeLow), "+v"(beforeHigh), "+v"(byteBefore));
    __m512i before = other;                      // the line starts behind a line end
    __m512i classBefore = _mm512_set1_epi8(kLf); // likewise
    uint64_t digitBefore = 0, trailingDigits = 0;
    const char *q = line;
    const char *const last = end - 64; // the last block that can be loaded whole
    const char *taken = line;
    int32_t k = c, takenValues = c;
    const int32_t lastK = length - 32; // room for 32 values more
    while (q <= last && k <= lastK) {
        const __m512i x = _mm512_loadu_si512(q);
        const __m512i v = _mm512_sub_epi8(x, zeroChar);
        uint64_t digit = _mm512_cmple_epu8_mask(v, nine);
        uint64_t lf = _mm512_cmpeq_epi8_mask(x, newlineChar);
        // Each byte's class against the classes allowed before it; bytes
        // above 127 (which the tables would take as their low seven bits)
        // are never allowed.
        const __m512i cls = _mm512_permutex2var_epi8(classLow, x, classHigh);
        const __m512i allowed = _mm512_permutex2var_epi8(beforeLow, x, beforeHigh);
        const __m512i previous = _mm512_permutex2var_epi8(classBefore, byteBefore, cls);
        uint64_t wrong = _mm512_testn_epi8_mask(previous, allowed) | _mm512_movepi8_mask(x);
        asm("" : "+r"(digit), "+r"(lf), "+r"(wrong));
        const uint64_t afterDigit = digit << 1 | digitBefore;
        // Runs of nine digits: from each bit on (r), and across the start of
        // the block.
        uint64_t run = digit & (digit >> 1);
        run &= run >> 2;
        run &= run >> 4;
        run &= digit >> 8;
        const uint64_t leading = _tzcnt_u64(~digit);
        if (wrong | run | uint64_t(trailingDigits + leading >= 9))
            break;
        const uint64_t ends = ~digit & afterDigit;
        const __m512i at = _mm512_maskz_compress_epi8(ends, index);
        const __m512i block = _mm512_mask_blend_epi8(digit, other, v);
        _mm512_storeu_si512(values + k,
                            sixteenValues(before, block, at, kLanes[0].data(), kLanes[1].data()));
        const int n = static_cast<int>(_mm_popcnt_u64(ends));
        if (n > 16)
            _mm512_storeu_si512(values + k + 16, sixteenValues(before, block, at, kLanes[2].data(),
                                                               kLanes[3].data()));
        if (lf) {
            // Lines end in this block: the last one's values are taken.
            const unsigned through = 64 - static_cast<unsigned>(_lzcnt_u64(lf));
            taken = q + through;
            takenValues = k + static_cast<int32_t>(_mm_popcnt_u64(_bzhi_u64(ends, through)));
        } else if (static_cast<size_t>(q - taken) > kMaxLine - 128) {
            // The line-by-line reading leaves a line beyond kMaxLine to the
            // general reader; such a line is not taken here either.
            break;
        }
        k += n;
        digitBefore = digit >> 63;
        trailingDigits = _lzcnt_u64(~digit);
        before = block;
        classBefore = cls;
        q += 64;
    }
    c = takenValues;
    return taken;
}
#endif

std::atomic<int> vectorLimit{512};

struct PlainLines {
    size_t used = 0;          // bytes of whole lines taken
    bool atBufferEnd = false; // stopped because the buffer ended inside a line
};

// Takes whole count lines in the form the writer writes them ("-12,345,"
// values, each line ended by CR LF or LF) from the start of buffer, storing
// their values at values[c..] (nowhere when values is nullptr) and moving c
// on. Stops before the first line of any other form (an empty or header
// line, a value that is no plain decimal, an over-long line), before a line
// in which length would be reached, and before a line the buffer cuts; those
// are left to the line-by-line reading.
// Whether the line at line (before end) starts a plain value: a digit, or
// '-' and a digit.
inline bool nextLineIsPlain(const char *line, const char *end)
{
    if (line == end)
        return false;
    if (static_cast<unsigned>(*line - '0') < 10)
        return true;
    return *line == '-' && line + 1 < end && static_cast<unsigned>(line[1] - '0') < 10;
}

template <int Bits>
[[gnu::always_inline]] inline PlainLines plainLinesOf(std::string_view buffer, int32_t *values,
                                                      int32_t &c, int32_t length, bool &clamped)
{
    const char *const base = buffer.data();
    const char *const end = base + buffer.size();
    const char *line = base;
    auto stop = [&](bool atEnd) { return PlainLines{static_cast<size_t>(line - base), atEnd}; };
    for (;;) {
        if (c >= length)
            return stop(false);
        if (line == end)
            return stop(true);
        const char *p = line;
        int32_t k = c;
        bool lineClamped = false;
#if defined(QUMA_SPC_WIDE)
        if constexpr (Bits >= 512) {
            if (values && end - line >= 128 && length - k >= 64) {
                const char *next = blockLines(line, end, values, c, length);
                if (next != line) {
                    line = next;
                    continue;
                }
            }
        }
        if constexpr (Bits >= 256) {
            if (end - line >= 80 && length - k >= 32) {
                int32_t scratch[8];
                if (const int n = wideLine(line, values ? values + k : scratch, p)) {
                    c = k + n;
                    line = p;
                    if (!nextLineIsPlain(line, end))
                        return stop(line == end || (*line == '-' && line + 1 == end));
                    continue;
                }
            }
        }
#endif
#if defined(__SSE2__)
        if (end - line >= 72 && length - k >= 32) {
            if (const int n = shortLine(line, values, k, p)) {
                c = k + n;
                line = p;
                if (!nextLineIsPlain(line, end))
                    return stop(line == end || (*line == '-' && line + 1 == end));
                continue;
            }
        }
#endif
        for (;;) {
            const bool negative = *p == '-';
            p += negative ? 1 : 0;
            uint64_t v = 0;
            int digits = 0;
            p = readDigits(p, end, v, digits);
            if (p >= end)
                return stop(true);
            if (digits == 0 || digits > 18 || k >= length)
                return stop(false);
            int64_t value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
            if (value > INT32_MAX || value < INT32_MIN) {
                value = std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
                lineClamped = true;
            }
            if (values)
                values[k] = static_cast<int32_t>(value);
            ++k;
            if (*p == ',') {
                if (++p == end)
                    return stop(true);
                if (*p != '\r' && *p != '\n')
                    continue;
            }
            if (*p == '\r') {
                if (++p == end)
                    return stop(true);
                if (*p != '\n')
                    return stop(false);
            }
            if (*p != '\n')
                return stop(false);
            ++p;
            break;
        }
        // The line-by-line reading cuts a line beyond kMaxLine: leave such a
        // line to it.
        if (static_cast<size_t>(p - line) > kMaxLine)
            return stop(false);
        c = k;
        clamped = clamped || lineClamped;
        line = p;
        if (!nextLineIsPlain(line, end))
            return stop(line == end || (*line == '-' && line + 1 == end));
    }
}

#if defined(QUMA_SPC_WIDE)
__attribute__((target("avx2,bmi,bmi2"))) PlainLines
plainLinesWide(std::string_view buffer, int32_t *values, int32_t &c, int32_t length, bool &clamped)
{
    return plainLinesOf<256>(buffer, values, c, length, clamped);
}

QUMA_SPC_WIDEST PlainLines plainLinesWidest(std::string_view buffer, int32_t *values, int32_t &c,
                                            int32_t length, bool &clamped)
{
    return plainLinesOf<512>(buffer, values, c, length, clamped);
}
#endif

PlainLines plainLines(std::string_view buffer, int32_t *values, int32_t &c, int32_t length,
                      bool &clamped)
{
#if defined(QUMA_SPC_WIDE)
    const int limit = vectorLimit.load(std::memory_order_relaxed);
    if (limit >= 512 && haveWidestVectors())
        return plainLinesWidest(buffer, values, c, length, clamped);
    if (limit >= 256 && haveWideVectors())
        return plainLinesWide(buffer, values, c, length, clamped);
#endif
    return plainLinesOf<128>(buffer, values, c, length, clamped);
}

class Parser {
public:
    Parser(std::istream &in, const SpcContext &context, SpcContent &out)
        : in(in), reader(in, context.fileSize), ctx(context), out(out)
    {
    }

    // Applies the headers to rec after clearing it as a load clears it.
    void run(TSpectrumRecord &rec);

private:
    struct Header {
        bool any = false;     // at least one line read
        bool keyword = false; // at least one line of the format's keywords
        bool lengthSeen = false;
        int64_t length = 0;
        bool countLine = false; // the header ended at a count line
        bool compressed = false;
        int64_t compressedLength = 0;
        uint64_t compressedPos = 0;
    };

    bool readLine(std::string_view &line);
    Header readHeader(TSpectrumRecord &rec);
    void applyLine(TSpectrumRecord &rec, std::string_view line, Header &h);
    void roiLine(TSpectrumRecord &rec, std::string_view up);
    void readCounts(int32_t length, int32_t subSpectra);
    void readPlainLines(int32_t *values, int32_t &c, int32_t length);
    bool nextValue(int64_t &value, bool &lineEnd);

    std::istream &in;
    LineReader reader;
    const SpcContext &ctx;
    SpcContent &out;
    uint64_t position = 0;              // byte position behind the last line read
    std::optional<std::string> pending; // a header line met while reading counts
    std::string held;                   // the pending line while it is the current one
    std::string_view line;              // the current count line
    size_t offset = 0;                  // next value in it
    bool haveLine = false;
    int32_t first = 0, last = 0; // sub-spectra of the block
};

bool Parser::readLine(std::string_view &text) { return reader.next(text, position); }

Parser::Header Parser::readHeader(TSpectrumRecord &rec)
{
    Header h;
    std::string_view text;
    for (;;) {
        if (pending) {
            held = std::move(*pending);
            pending.reset();
            text = held;
        } else if (!readLine(text)) {
            break;
        }
        h.any = true;
        if (isCountStart(text)) {
            h.countLine = true;
            line = text;
            offset = 0;
            haveLine = true;
            break;
        }
        applyLine(rec, text.substr(0, kMaxHeaderLine), h);
        if (h.compressed)
            break;
    }
    return h;
}

void Parser::applyLine(TSpectrumRecord &rec, std::string_view text, Header &h)
{
    // The line in upper case (header lines are at most kMaxHeaderLine long).
    char upperLine[kMaxHeaderLine];
    const size_t n = std::min(text.size(), kMaxHeaderLine);
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        upperLine[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view up(upperLine, n);
    text = text.substr(0, n);
    const size_t colon = up.find(':');
    // Texts as written, numbers from the upper-case line: both start behind
    // the first ':' and the character after it.
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : text.substr(std::min(colon + 2, n));
    const std::string_view number =
        colon == std::string_view::npos ? std::string_view() : up.substr(std::min(colon + 2, n));
    // A line that begins with a keyword of the format shows a header of it.
    auto is = [&](std::string_view keyword) {
        const bool match = !up.empty() && up[0] == keyword[0] && up.starts_with(keyword);
        h.keyword = h.keyword || match;
        return match;
    };
    auto time = [&](double &field) {
        char t[kMaxHeaderLine];
        std::memcpy(t, number.data(), number.size());
        if (const size_t comma = number.find(','); comma != std::string_view::npos)
            t[comma] = '.';
        field = doubleOr(std::string_view(t, number.size()), 0);
    };

    if (is("SPECTRUM NAME") || is("SPECTRUMNAME")) {
        base::putShortString(rec.SpectrumName, value);
        out.name = true;
    } else if (is("XUNIT")) {
        base::putShortString(rec.XUnit, value);
        out.xUnit = true;
    } else if (is("YUNIT")) {
        base::putShortString(rec.YUnit, value);
        out.yUnit = true;
    } else if (is("LENGTH")) {
        int64_t v = 0;
        h.length = base::parseInt(trim(number), v) ? v : 0;
        h.lengthSeen = true;
    } else if (is("SUBSPCNUM")) {
        rec.SubSpectra = int32Or(number, 1);
    } else if (is("STARTSUBSPC")) {
        first = int32Or(number, 0);
    } else if (is("STOPSUBSPC")) {
        last = int32Or(number, 0);
    } else if (is("COMMENT")) {
        base::putShortString(rec.Comment, std::string(trim(value)).substr(0, cal::kCommentMax));
        out.comment = true;
    } else if (is("REALTIME")) {
        time(rec.RealTime);
        out.realTime = true;
    } else if (is("LIVETIME") || is("LIFETIME")) {
        time(rec.LiveTime);
        out.liveTime = true;
    } else if (is("DEADTIME")) {
        time(rec.DeadTime);
        out.deadTime = true;
    } else if (is("STARTTIME") || is("STOPTIME")) {
        const size_t blank = number.find(' ');
        if (blank == std::string_view::npos)
            return;
        double date = 0, clockTime = 0, stamp = ctx.now;
        if (base::parseDate(number.substr(0, blank), date) &&
            base::parseTime(number.substr(blank + 1), clockTime))
            stamp = date + clockTime;
        if (is("STARTTIME")) {
            rec.StartDateTime = stamp;
            out.startTime = true;
        } else {
            rec.StopDateTime = stamp;
            out.stopTime = true;
        }
    } else if (is("CALIBPOINT") || is("FWHMCPOINT")) {
        if (colon == std::string_view::npos)
            return;
        const int64_t point = intOr(up.substr(10, colon - std::min<size_t>(colon, 10)), 0);
        if (point < 1 || point > 50)
            return;
        const std::string_view v = trim(number);
        const size_t blank = v.find(' ');
        double channel = 0, energy = 0;
        if (blank == std::string_view::npos || !base::parseDouble(v.substr(0, blank), channel) ||
            !base::parseDouble(trim(v.substr(blank + 1)), energy))
            return;
        if (is("CALIBPOINT")) {
            rec.CalibChannel[point - 1] = channel;
            rec.CalibEnergy[point - 1] = energy;
        } else {
            rec.FWHMChannel[point - 1] = channel;
            rec.FWHMValue[point - 1] = energy;
        }
    } else if (is("CALIBCOEFF")) {
        double *c = rec.EnergyCoeff;
        if (number.find("D=") == std::string_view::npos) {
            // The older three-term form: quadratic, linear, constant.
            c[3] = 0;
            c[2] = coefficientAfter(number, "A=");
            c[1] = coefficientAfter(number, "B=");
            c[0] = coefficientAfter(number, "C=");
        } else {
            c[3] = coefficientAfter(number, "A=");
            c[2] = coefficientAfter(number, "B=");
            c[1] = coefficientAfter(number, "C=");
            c[0] = coefficientAfter(number, "D=");
        }
        out.energyCalibration = true;
    } else if (is("FWHMCCOEFF")) {
        double *c = rec.FWHMCoeff;
        c[3] = coefficientAfter(number, "A=");
        c[2] = coefficientAfter(number, "B=");
        c[1] = coefficientAfter(number, "C=");
        c[0] = coefficientAfter(number, "D=");
    } else if (is("EFFCOEFF")) {
        if (colon == std::string_view::npos)
            return;
        std::string_view rest = trim(up.substr(colon + 1));
        for (int k = 0; k < 12 && !rest.empty(); ++k) {
            const size_t blank = rest.find(' ');
            double v = 0;
            if (!base::parseDouble(rest.substr(0, blank), v)) {
                writeLog("QUMAINT32", "Error reading efficiency values");
                out.efficiencyError = true;
                break;
            }
            (k % 2 == 0 ? rec.EfficiencyEnergy : rec.EfficiencyValue)[k / 2] = v;
            rest = blank == std::string_view::npos ? std::string_view() : trim(rest.substr(blank));
        }
    } else if (is("ROI")) {
        roiLine(rec, up);
    } else if (is("SPECTRUMTEXT")) {
        const size_t blank = value.find(' ');
        const int32_t window = int32Or(value.substr(0, blank), 0);
        const std::string_view specText =
            blank == std::string_view::npos ? std::string_view() : value.substr(blank + 1);
        if (window != rec.SpecTextWindow || specText != base::getShortString(rec.SpecText))
            rec.SpecTextChanged = 1;
        rec.SpecTextWindow = window;
        base::putShortString(rec.SpecText, specText);
    } else if (is("COMPRESSEDLENGTH")) {
        h.compressed = true;
        h.compressedLength = intOr(number, -1);
        h.compressedPos = position;
    }
}

void Parser::roiLine(TSpectrumRecord &rec, std::string_view up)
{
    std::string_view s = up;
    s.remove_prefix(3);
    int64_t entry = 0;
    const size_t colon = s.find(':');
    if (colon != std::string_view::npos) {
        entry = intOr(s.substr(0, colon), 1);
        s.remove_prefix(colon + 1);
    }
    auto skipBlanks = [&] {
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
    };
    auto field = [&]() -> std::string_view {
        skipBlanks();
        const size_t blank = s.find(' ');
        std::string_view f = s.substr(0, blank);
        s.remove_prefix(blank == std::string_view::npos ? s.size() : blank);
        return f;
    };
    const int32_t left = int32Or(field(), 0);
    const int32_t right = int32Or(field(), 0);
    const std::string_view colourText = field();
    uint64_t colourValue = 0;
    uint32_t colour =
        base::parseHex(colourText, colourValue) ? static_cast<uint32_t>(colourValue) : 0;
    std::string_view roiText;
    bool hasText = false;
    if (!s.empty()) {
        // s starts at the blank behind the colour; the character after it is
        // the marker.
        s.remove_prefix(1);
        if (!s.empty()) {
            if (s.front() == 'H')
                colour |= 0x80000000u;
            s.remove_prefix(1);
            skipBlanks();
            roiText = s;
            hasText = !roiText.empty();
        }
    }
    if (entry < 0 || entry > roi::kMaxRoi)
        return;
    TROIEntry &e = rec.ROI[entry];
    e.Left = left;
    e.Right = right;
    e.Colour = static_cast<int32_t>(colour & 0x7FFFFFFFu);
    e.Marked = (colour & 0x80000000u) ? 1 : 0;
    if (hasText)
        base::putShortString(e.Text, roiText);
    out.roiLines.push_back(static_cast<int>(entry));
}

// The next value of the count lines. False at the end of the file or at a
// line that is no count line (a following header, kept as pending).
bool Parser::nextValue(int64_t &value, bool &lineEnd)
{
    for (;;) {
        if (haveLine && offset < line.size())
            break;
        haveLine = false;
        std::string_view text;
        if (!readLine(text))
            return false;
        if (text.empty())
            continue;
        if (!isCountStart(text) && startsWithLetter(text)) {
            pending = std::string(text);
            return false;
        }
        line = text;
        offset = 0;
        haveLine = true;
    }
    const size_t comma = line.find(',', offset);
    const std::string_view token = line.substr(
        offset, comma == std::string_view::npos ? std::string_view::npos : comma - offset);
    // Plain decimal counts (what the writer writes) directly; anything else
    // through the general number reader.
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size()) {
        if (startsWithLetter(token)) {
            // A block appended behind a last line that ended in ",": its first
            // header line continues that line.
            pending = std::string(line.substr(offset));
            haveLine = false;
            return false;
        }
        value = intOr(token, 0);
    }
    offset = comma == std::string_view::npos ? line.size() : comma + 1;
    lineEnd = offset >= line.size();
    return true;
}

// Takes as many whole plain count lines as the reader holds or can read.
void Parser::readPlainLines(int32_t *values, int32_t &c, int32_t length)
{
    while (c < length) {
        const PlainLines taken = plainLines(reader.buffered(), values, c, length, out.clamped);
        reader.take(taken.used, position);
        if (!taken.atBufferEnd || c >= length || !reader.more())
            return;
    }
}

void Parser::readCounts(int32_t length, int32_t subSpectra)
{
    for (int64_t sub = first; sub <= last; ++sub) {
        SpcRun *run = nullptr;
        int32_t *values = nullptr;
        if (sub >= 0 && sub < subSpectra) {
            out.runs.push_back({static_cast<int32_t>(sub), 0, {}});
            run = &out.runs.back();
            if (ctx.countsTo) {
                values = ctx.countsTo(static_cast<int32_t>(sub));
            } else {
                run->values.resize(static_cast<size_t>(length));
                values = run->values.data();
            }
        }
        auto keep = [&](int32_t c, int64_t v) {
            if (v > INT32_MAX || v < INT32_MIN) {
                v = std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
                out.clamped = true;
            }
            if (values)
                values[c] = static_cast<int32_t>(v);
        };
        int32_t c = 0;
        bool ended = false;
        while (c < length && !ended) {
            if (!haveLine || offset >= line.size()) {
                haveLine = false;
                readPlainLines(values, c, length);
                if (c >= length)
                    break;
                // The next count line (as nextValue takes it).
                std::string_view text;
                if (!readLine(text))
                    break;
                if (text.empty())
                    continue;
                if (!isCountStart(text) && startsWithLetter(text)) {
                    pending = std::string(text);
                    break;
                }
                line = text;
                offset = 0;
                haveLine = true;
            }
            // Plain counts as the writer writes them ("-12,345,"), straight
            // from the line; any other value goes through nextValue.
            const char *p = line.data() + offset;
            const char *const end = line.data() + line.size();
            while (c < length && p < end) {
                const char *q = p;
                const bool negative = *q == '-';
                if (negative)
                    ++q;
                const char *const digits = q;
                uint64_t v = 0;
                while (q < end && static_cast<unsigned>(*q - '0') < 10) {
                    v = v * 10 + static_cast<uint64_t>(*q - '0');
                    ++q;
                }
                if (q == digits || q - digits > 18 || (q < end && *q != ','))
                    break;
                keep(c++, negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
                p = q < end ? q + 1 : q;
            }
            offset = static_cast<size_t>(p - line.data());
            if (c < length && offset < line.size()) {
                int64_t v = 0;
                bool lineEnd = false;
                if (!nextValue(v, lineEnd))
                    ended = true;
                else
                    keep(c++, v);
            }
        }
        if (c < length) {
            // The file ended early: the rest of this sub-spectrum and the
            // sub-spectra still due are emptied, never keeping the previous
            // spectrum's counts (runs without values tell the loader so).
            if (run && !ctx.countsTo)
                run->values.resize(static_cast<size_t>(c));
            else if (values)
                std::fill(values + c, values + length, 0);
            // (Only those the spectrum has: a damaged header may name
            // billions.)
            const int64_t upTo = std::min<int64_t>(last, int64_t(subSpectra) - 1);
            for (int64_t rest = std::max<int64_t>(sub + 1, 0); rest <= upTo; ++rest) {
                out.runs.push_back({static_cast<int32_t>(rest), 0, {}});
                if (ctx.countsTo)
                    if (int32_t *empty = ctx.countsTo(static_cast<int32_t>(rest)))
                        std::fill(empty, empty + length, 0);
            }
            return;
        }
    }
    // Whatever is left of the last count line: a header that continues it
    // (the older form of an appended block) or surplus values.
    if (haveLine && offset < line.size()) {
        const std::string_view rest(line.substr(offset));
        if (startsWithLetter(rest))
            pending = std::string(trim(rest));
    }
    haveLine = false;
}

void clearFields(TSpectrumRecord &r)
{
    r.SpectrumName[0] = r.XUnit[0] = r.YUnit[0] = r.Comment[0] = 0;
    r.Length = r.SubSpectra = 0;
    r.RealTime = r.LiveTime = r.DeadTime = 0;
    r.StartDateTime = r.StopDateTime = 0;
    std::fill(std::begin(r.EnergyCoeff), std::end(r.EnergyCoeff), 0.0);
    std::fill(std::begin(r.FWHMCoeff), std::end(r.FWHMCoeff), 0.0);
    std::fill(std::begin(r.Services), std::end(r.Services), 0);
    std::fill(std::begin(r.EfficiencyEnergy), std::end(r.EfficiencyEnergy), 0.0);
    std::fill(std::begin(r.EfficiencyValue), std::end(r.EfficiencyValue), 0.0);
    for (TROIEntry &e : r.ROI) {
        e.Left = e.Right = e.Colour = 0;
        e.Marked = 0;
        std::fill(std::begin(e.GaussParams), std::end(e.GaussParams), 0.0);
        e.Text[0] = 0;
    }
    std::fill(std::begin(r.CalibChannel), std::end(r.CalibChannel), 0.0);
    std::fill(std::begin(r.CalibEnergy), std::end(r.CalibEnergy), 0.0);
    std::fill(std::begin(r.FWHMChannel), std::end(r.FWHMChannel), 0.0);
    std::fill(std::begin(r.FWHMValue), std::end(r.FWHMValue), 0.0);
}

void Parser::run(TSpectrumRecord &rec)
{
    clearFields(rec);
    const Header h = readHeader(rec);
    // A file whose first header has no line of the format (another format's
    // header, a text) is refused before the spectrum is touched: its lines
    // that begin with a digit are no counts of a spectrum.
    if (!h.keyword) {
        out.result = 2;
        out.reason = "no header line of the format: not a spectrum file of this kind";
        return;
    }
    if (rec.SpectrumName[0] == 0)
        base::putShortString(rec.SpectrumName, ctx.fileBaseName);
    const int64_t length = h.lengthSeen ? h.length : ctx.currentLength;
    const int64_t subSpectra = std::max<int32_t>(rec.SubSpectra, 1);
    rec.SubSpectra = static_cast<int32_t>(subSpectra);
    if (length < 1 || length > ctx.maxLength || length * subSpectra > kMaxTotalChannels) {
        out.result = 1;
        out.reason = "length " + std::to_string(length) + " x " + std::to_string(subSpectra) +
                     " sub-spectra does not fit the spectrum";
        return;
    }
    out.length = static_cast<int32_t>(length);
    out.subSpectra = static_cast<int32_t>(subSpectra);
    rec.Length = out.length;
    if (ctx.accept && !ctx.accept(out.length, out.subSpectra)) {
        out.result = 1;
        out.reason = "the spectrum did not take length " + std::to_string(length) + " x " +
                     std::to_string(subSpectra) + " sub-spectra";
        return;
    }

    if (h.compressed) {
        out.isCompressed = true;
        const uint64_t available =
            ctx.fileSize > h.compressedPos ? ctx.fileSize - h.compressedPos : 0;
        if (h.compressedLength <= 0 || uint64_t(h.compressedLength) > available) {
            out.result = -1;
            out.reason = "compressed block of " + std::to_string(h.compressedLength) +
                         " bytes at byte " + std::to_string(h.compressedPos) + " exceeds the file";
            return;
        }
        // One value takes at most an escape and three bytes: a longer block
        // holds nothing the spectrum can use.
        const int64_t need = int64_t(length) * (1 + 3);
        out.compressed.resize(static_cast<size_t>(std::min(h.compressedLength, need)));
        in.clear();
        in.seekg(static_cast<std::streamoff>(h.compressedPos));
        in.read(reinterpret_cast<char *>(out.compressed.data()),
                static_cast<std::streamsize>(out.compressed.size()));
        if (!in || in.gcount() != static_cast<std::streamsize>(out.compressed.size())) {
            out.compressed.clear();
            out.result = -1;
            out.reason = "compressed block cut short";
            return;
        }
        out.result = 0;
        return;
    }
    if (!h.countLine) {
        out.result = 2;
        out.reason = "no count line";
        return;
    }
    readCounts(out.length, out.subSpectra);
    out.result = 0;
    // Further blocks of the same size add their sub-spectra.
    for (;;) {
        if (!pending && reader.done())
            break;
        const Header next = readHeader(rec);
        if (!next.any || !next.countLine)
            break;
        const int64_t nextLength = next.lengthSeen ? next.length : out.length;
        if (nextLength != out.length || std::max<int32_t>(rec.SubSpectra, 1) != out.subSpectra)
            break;
        readCounts(out.length, out.subSpectra);
    }
    rec.Length = out.length;
    rec.SubSpectra = out.subSpectra;
}

} // namespace

int limitVectorBits(int bits) { return vectorLimit.exchange(bits); }

SpcContent parseSpc(std::istream &in, const TSpectrumRecord &start, const SpcContext &context)
{
    SpcContent out;
    out.record = std::make_unique<TSpectrumRecord>(start);
    Parser(in, context, out).run(*out.record);
    return out;
}

namespace {

// As parseSpc, into scratch: a record of which only the fields a load sets
// are read and written (clearFields' fields and the spectrum text, which
// the caller copies in); content.record stays empty.
SpcContent parseSpcInto(std::istream &in, TSpectrumRecord &scratch, const SpcContext &context)
{
    SpcContent out;
    Parser(in, context, out).run(scratch);
    return out;
}

} // namespace

// --- Numbered names and dialog folders --------------------------------------------

std::string incrementName(std::string_view name)
{
    std::string n = name.empty() ? std::string("Noname.spc") : std::string(name);
    auto extensionAt = [](const std::string &s) -> size_t {
        const size_t dot = s.find_last_of('.');
        const size_t slash = s.find_last_of("/\\");
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return std::string::npos;
        return dot;
    };
    std::string spc;
    if (size_t dot = extensionAt(n); dot != std::string::npos && upper(n.substr(dot)) == ".SPC") {
        spc = n.substr(dot);
        n.erase(dot);
    }
    int64_t counter = 0;
    if (size_t dot = extensionAt(n); dot != std::string::npos) {
        int64_t v = 0;
        if (base::parseInt(n.substr(dot + 1), v) && v < INT64_MAX)
            counter = v + 1;
        n.erase(dot);
    }
    char text[32];
    if (counter < 1000)
        std::snprintf(text, sizeof text, ".%.3lld", static_cast<long long>(counter));
    else
        std::snprintf(text, sizeof text, ".%.4lld", static_cast<long long>(counter % 10000));
    return n + text + spc;
}

std::string selectInitialDir(int spec, std::string_view destDir, std::string_view spectrumPath,
                             std::string_view programDir)
{
    if (destDir.empty())
        return std::string(spec != 0 ? spectrumPath : programDir);
    const std::string u = upper(destDir);
    if (u == "NUCDATA" || u == "SPECTRUM" || u == "CONFIG")
        return base::resolvePath(base::joinPath(programDir, destDir));
    return base::toSlashes(destDir);
}

std::string saveInitialDir(std::string_view destDir, std::string_view programDir)
{
    if (destDir.empty())
        return base::resolvePath(base::joinPath(programDir, "config"));
    return base::toSlashes(destDir);
}

// --- Saving --------------------------------------------------------------------------

namespace {

struct SaveText {
    std::string header;
    std::vector<int32_t> snapshot;
    std::unique_ptr<char[]> room;
};
constinit base::KeptBuffer<SaveText>::Store keptSaveText;

} // namespace

int32_t saveSpectrum(int32_t spec, std::string_view fileName, int32_t first, int32_t last,
                     int32_t report, bool append, char *dest, size_t destCapacity,
                     const THandheldInfoRecord *info)
{
    TSpectrumRecord *rec = validRecord(spec) ? spectrumRecord(spec) : nullptr;
    if (!rec)
        return files::kNotCreatable;

    const int32_t subSpectra = std::max(GetNumberOfSubSpectra(0, spec), 1);
    if (first == 0 && last == 0)
        first = last = static_cast<int32_t>(GetSubSpectrumNumber(0, spec));
    if (first == -1)
        first = 0;
    if (last == -1)
        last = subSpectra - 1;
    if (last >= subSpectra)
        last = std::max(subSpectra - 1, 0);
    if (last < first)
        first = last;
    first = std::max(first, 0);

    if (acq::netDevicePort(spec)) {
        cal::FetchNetworkTimes(spec, true);
        cal::FetchNetworkTimes(spec, false);
    } else {
        files::stampStopIfRunning(spec);
    }
    UpdateSpectrumInfo(spec);

    const std::string name = files::saveName(*rec, fileName);
    bool folderFound = false;
    const std::string path =
        files::withFolderSpelling(files::inSpectrumFolder(spec, name), folderFound);
    if (path.size() > files::kMaxFileName || files::hasDriveLetter(name)) {
        files::reportFailure(report, files::kMsgNotCreatable, path, dest, destCapacity);
        return files::kNotCreatable;
    }
    const std::string folder = files::folderName(path);
    if (!folderFound) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (!std::filesystem::is_directory(folder, ec)) {
            files::reportFailure(report, files::kMsgFolderMissing, folder, dest, destCapacity);
            return files::kFolderMissing;
        }
    }

    const int32_t length = std::max(GetSpectrumLength(0, spec), 0);
    SpcBlock block;
    block.rec = rec;
    block.length = length;
    block.subSpectra = subSpectra;
    block.first = first;
    block.last = last;
    block.fastChannel = GetFastChannelCounts(0, spec);
    block.now = platform::clock().now();
    if (TPortRecord *port = portRecord(spec))
        block.serialText = base::getShortString(port->SerialText);
    block.info = info;
    // The file's text and the counts go through buffers kept for the next
    // save.
    base::KeptBuffer<SaveText> kept(keptSaveText);
    SaveText &text = kept.get();
    if (!text.room)
        text.room = std::make_unique_for_overwrite<char[]>(kCountsRoomSize);
    // Each sub-spectrum is written from one snapshot of its counts: a save
    // during acquisition never reads counts while they are being added.
    // Where the counts lock keeps them still (no driver copies them) and the
    // whole text fits the room (13 bytes a count at most), the counts are
    // formatted in place under that lock, which is let go before anything is
    // written to the file.
    const bool fitsRoom =
        uint64_t(last - first + 1) * uint64_t(length) * 13 + 512 <= kCountsRoomSize - 128;
    std::unique_lock<std::mutex> inPlace;
    block.counts = [&](int32_t sub) -> const int32_t * {
        inPlace = {};
        if (fitsRoom)
            if (const int32_t *memory = acq::lockCountsInPlace(spec, sub, inPlace))
                return memory;
        return acq::snapshotCounts(spec, sub, length, text.snapshot);
    };
    block.countsRead = [&] { inPlace = {}; };
    const bool ok =
        files::writeAtomically(path, append, [&](files::SaveOutput &f, std::string_view before) {
            std::string &header = text.header;
            header.clear();
            // An appended block starts on a line of its own.
            if (!before.empty() &&
                !(before.size() >= 2 && before.substr(before.size() - 2) == "\r\n") &&
                before.back() != '\n')
                header += kEol;
            header += formatHeader(block);
            // The header goes out with the first piece of the counts.
            bool good = true, first = true;
            formatCounts(block, text.room.get(), [&](std::string_view piece) {
                good = good && (first ? f.write(header, piece) : f.write(piece));
                first = false;
            });
            return good;
        });
    if (!ok) {
        files::reportFailure(report, files::kMsgNotCreatable, path, dest, destCapacity);
        return files::kNotCreatable;
    }
    return files::kWritten;
}

// --- Loading -----------------------------------------------------------------------

namespace {

// A ShortString's length byte and characters (the bytes behind them mean
// nothing).
void copyShort(unsigned char *to, const unsigned char *from)
{
    std::memcpy(to, from, size_t(from[0]) + 1);
}

// The scratch record of a load: parsed into before anything reaches the
// spectrum record. Some 50 KB, so each thread keeps one for its loads instead
// of allocating and copying a whole record each time; a load started while
// another one of the thread waits (from a message it processes) gets its own.
class LoadScratch {
public:
    LoadScratch()
    {
        if (inUse()) {
            own = std::make_unique<TSpectrumRecord>();
            rec = own.get();
            return;
        }
        std::unique_ptr<TSpectrumRecord> &k = kept();
        if (!k)
            k = std::make_unique<TSpectrumRecord>();
        rec = k.get();
        inUse() = true;
    }
    ~LoadScratch()
    {
        if (!own)
            inUse() = false;
    }
    LoadScratch(const LoadScratch &) = delete;
    LoadScratch &operator=(const LoadScratch &) = delete;

    TSpectrumRecord &record() { return *rec; }

private:
    static std::unique_ptr<TSpectrumRecord> &kept()
    {
        static thread_local std::unique_ptr<TSpectrumRecord> record;
        return record;
    }
    static bool &inUse()
    {
        static thread_local bool used = false;
        return used;
    }
    std::unique_ptr<TSpectrumRecord> own;
    TSpectrumRecord *rec = nullptr;
};

// Copies what a load sets from the scratch record into the spectrum record:
// the fields clearFields empties and the spectrum text. The fields a load
// leaves (sizes, MCS state, linearisation, simulation, folder, flags, the
// fit results of the ROIs) stay as they are.
void commitRecord(TSpectrumRecord &live, const TSpectrumRecord &scratch)
{
    copyShort(live.SpectrumName, scratch.SpectrumName);
    copyShort(live.XUnit, scratch.XUnit);
    copyShort(live.YUnit, scratch.YUnit);
    copyShort(live.Comment, scratch.Comment);
    copyShort(live.SpecText, scratch.SpecText);
    live.SpecTextWindow = scratch.SpecTextWindow;
    live.SpecTextChanged = scratch.SpecTextChanged;
    live.RealTime = scratch.RealTime;
    live.LiveTime = scratch.LiveTime;
    live.DeadTime = scratch.DeadTime;
    live.StartDateTime = scratch.StartDateTime;
    live.StopDateTime = scratch.StopDateTime;
    auto copyArray = [](auto &to, const auto &from) { std::memcpy(to, from, sizeof to); };
    copyArray(live.EnergyCoeff, scratch.EnergyCoeff);
    copyArray(live.FWHMCoeff, scratch.FWHMCoeff);
    copyArray(live.Services, scratch.Services);
    copyArray(live.EfficiencyEnergy, scratch.EfficiencyEnergy);
    copyArray(live.EfficiencyValue, scratch.EfficiencyValue);
    copyArray(live.CalibChannel, scratch.CalibChannel);
    copyArray(live.CalibEnergy, scratch.CalibEnergy);
    copyArray(live.FWHMChannel, scratch.FWHMChannel);
    copyArray(live.FWHMValue, scratch.FWHMValue);
    for (int i = 0; i < kRoiSlots; ++i) {
        TROIEntry &to = live.ROI[i];
        const TROIEntry &from = scratch.ROI[i];
        to.Left = from.Left;
        to.Right = from.Right;
        to.Colour = from.Colour;
        to.Marked = from.Marked;
        copyArray(to.GaussParams, from.GaussParams);
        copyShort(to.Text, from.Text);
    }
    live.Changed = 1;
}

// Sets the spectrum's length and number of sub-spectra; false when it did
// not take them.
bool resize(int32_t spec, int32_t length, int32_t subSpectra)
{
    int32_t now = GetSpectrumLength(0, spec);
    if (now != length) {
        SetSpectrumLength(-1, spec, length);
        processHostMessages();
        now = GetSpectrumLength(0, spec);
    }
    if (now != length)
        return false;
    now = GetNumberOfSubSpectra(0, spec);
    if (now != subSpectra) {
        SetNumberOfSubSpectra(-1, spec, subSpectra);
        processHostMessages();
        now = GetNumberOfSubSpectra(0, spec);
    }
    return now >= subSpectra;
}

} // namespace

int32_t loadSpectrum(int32_t spec, std::string_view fileName)
{
    TSpectrumRecord *rec = validRecord(spec) ? spectrumRecord(spec) : nullptr;
    if (!rec)
        return -1;
    // The name as spelled when it opens; otherwise the spelling found on
    // disk (another letter case of the name or its folders).
    std::string path = base::toSlashes(fileName);
    if (path.find('/') == std::string::npos && path.find(':') == std::string::npos)
        path = files::inSpectrumFolder(spec, path);
    files::FileReadBuf file;
    if (!file.open(path)) {
        path = base::resolvePath(path);
        if (!file.open(path)) {
            files::showLibraryError(files::procMessage(files::kMsgFileNotFound) + " " +
                                    std::string(fileName));
            return -1;
        }
    }
    std::istream in(&file);
    const uint64_t size = file.size();

    SpcContext ctx;
    const int32_t oldLength = GetSpectrumLength(0, spec);
    ctx.currentLength = oldLength;
    ctx.maxLength = GetMaximumSpectrumLength(0, spec);
    ctx.fileSize = size;
    ctx.now = platform::clock().now();
    ctx.fileBaseName = files::baseName(path);
    // The spectrum is sized from the first header, before any count is read:
    // a file the spectrum cannot take is refused at once.
    TPortRecord *port = portRecord(spec);
    const int32_t oldSubSpectra = GetNumberOfSubSpectra(0, spec);
    bool resized = false;
    // Counts are read straight into the channel memory of the sized
    // spectrum (waiting for it while processing messages).
    ctx.countsTo = [spec](int32_t sub) {
        int32_t *memory = nullptr;
        acq::pumpWhile([&] { return (memory = GetSubSpectrumAddress(spec, sub)) != nullptr; }, 10,
                       5000);
        return memory;
    };
    ctx.accept = [&](int32_t length, int32_t subSpectra) {
        if (port && port->PhysicalPort >= 0 && AcquisitionStatus(0, spec) == 1)
            StartStopAcquisition(0, spec, 0);
        rec->Loading = 1;
        resized = true;
        if (resize(spec, length, subSpectra))
            return true;
        resize(spec, oldLength, std::max(oldSubSpectra, 1));
        rec->Loading = 0;
        return false;
    };
    // The scratch starts with the spectrum text (a load tells whether it
    // changed); clearFields sets every other field the parser reads.
    LoadScratch scratchRecord;
    TSpectrumRecord &scratch = scratchRecord.record();
    copyShort(scratch.SpecText, rec->SpecText);
    scratch.SpecTextWindow = rec->SpecTextWindow;
    scratch.SpecTextChanged = rec->SpecTextChanged;
    const SpcContent content = parseSpcInto(in, scratch, ctx);
    file.close();
    if (content.result != 0) {
        acq::trace("LoadSpectrum " + path + ": " + content.reason);
        if (resized)
            rec->Loading = 0;
        return content.result;
    }
    if (content.clamped)
        writeLog("QUMAINT32", "Counts beyond 32 bits clamped in " + path);

    commitRecord(*rec, scratch);
    rec->Length = content.length;
    rec->SubSpectra = GetNumberOfSubSpectra(0, spec);

    // What devices and network instruments must hear of the header.
    // (The configuration window hears of the new name with the notice at
    // the end of the load.)
    if (content.name)
        cal::setSpectrumName(spec, base::getShortString(scratch.SpectrumName).c_str());
    if (acq::networkPort(spec)) {
        if (content.xUnit)
            SetXUnit(spec, base::getShortString(scratch.XUnit).c_str());
        if (content.yUnit)
            SetYUnit(spec, base::getShortString(scratch.YUnit).c_str());
        if (content.comment)
            SetSpectrumComment(spec, base::getShortString(scratch.Comment).c_str());
        if (content.startTime)
            cal::SendNetworkTime(spec, true, scratch.StartDateTime);
        if (content.stopTime)
            cal::SendNetworkTime(spec, false, scratch.StopDateTime);
        for (const int entry : content.roiLines) {
            const TROIEntry &e = scratch.ROI[entry];
            const uint32_t colour = uint32_t(e.Colour) | (e.Marked ? 0x80000000u : 0);
            acq::send({.ax = 0x800E,
                       .bx = int64_t(uint64_t(uint32_t(entry)) | uint64_t(colour) << 32),
                       .cx = e.Left,
                       .dx = e.Right,
                       .s = spec,
                       .p = spec});
        }
    }
    if (content.realTime)
        SetRealTime(0, spec, scratch.RealTime);
    if (content.liveTime)
        SetLiveTime(0, spec, scratch.LiveTime);
    if (content.deadTime)
        SetDeadTime(0, spec, scratch.DeadTime);
    if (content.energyCalibration) {
        const double *c = scratch.EnergyCoeff;
        SetEnergyCalibration(spec, c[3], c[2], c[1], c[0]);
        acq::setValue(c[1] == 3.0 ? 1 : 0, 67, spec, spec);
    }

    // The counts (plain counts are already in the spectrum's memory).
    if (content.isCompressed)
        DecompressSpectrum(spec, content.compressed.data(), GetSpectrumLength(0, spec), 1, 0,
                           static_cast<int32_t>(content.compressed.size()), 3);

    RestoreSpectrum(0, spec);
    ClearROI(0, spec);
    // Every ROI is defined again (its overlap colour rule, a network
    // instrument hears of it); the overlay is painted once behind the last.
    // A network instrument answers for its ROIs; otherwise the record holds
    // them (as GetRoiInfo would answer, without a call per entry).
    const bool askInstrument = acq::networkPort(spec);
    bool repaint = false;
    for (int32_t i = 0; i <= roi::kMaxRoi; ++i) {
        int32_t left = 0, right = 0, colour = 0;
        bool marked = false;
        if (askInstrument) {
            marked = GetRoiInfo(spec, i, &left, &right, &colour);
        } else {
            const TROIEntry &e = rec->ROI[i];
            left = e.Left;
            right = e.Right;
            colour = e.Colour;
            marked = e.Marked != 0;
        }
        if ((colour != 0 || marked) &&
            roi::define(spec, i, left, right,
                        static_cast<int32_t>(uint32_t(colour) | (marked ? 0x80000000u : 0))))
            repaint = repaint || i != 0;
    }
    if (repaint && !askInstrument)
        RedrawRois(spec);
    rec->Changed = 1;
    rec->Loading = 0;
    NotifyConfigWindow();
    return 0;
}

} // namespace core::spc

// --- Exports --------------------------------------------------------------------------

using namespace core;

QUMA_EXPORT int32_t SaveWinQUMASpectrum(int32_t Spec, const char *FileName, int32_t First,
                                        int32_t Last, int32_t Report, int32_t Append, char *Dest,
                                        const THandheldInfoRecord *Info)
{
    return acq::guarded<int32_t>(files::kNotCreatable, [&] {
        return spc::saveSpectrum(Spec, FileName ? FileName : "", First, Last, Report, Append != 0,
                                 Dest, 256, Info);
    });
}

QUMA_EXPORT int32_t SaveSpectrum(int32_t Spec, const char *FileName, int32_t First, int32_t Last)
{
    return acq::guarded<int32_t>(files::kNotCreatable, [&] {
        return spc::saveSpectrum(Spec, FileName ? FileName : "", First, Last, 0, false, nullptr, 0,
                                 nullptr);
    });
}

QUMA_EXPORT int32_t LoadSpectrum(int32_t Spec, const char *FileName)
{
    return acq::guarded<int32_t>(-1, [&] {
        TSpectrumRecord *rec = validRecord(Spec) ? spectrumRecord(Spec) : nullptr;
        const int32_t result = spc::loadSpectrum(Spec, FileName ? FileName : "");
        if (rec)
            rec->Loading = 0;
        return result;
    });
}

QUMA_EXPORT void IncrementSpectrumName(int32_t Spec)
{
    acq::guarded<int>(0, [&] {
        TSpectrumRecord *rec = validRecord(Spec) ? spectrumRecord(Spec) : nullptr;
        if (!rec)
            return 0;
        const std::string name = spc::incrementName(base::getShortString(rec->SpectrumName));
        base::putShortString(rec->SpectrumName, name);
        rec->Changed = 1;
        if (acq::networkPort(Spec))
            SetSpectrumName(Spec, name.c_str());
        return 0;
    });
}

namespace {

std::string filterText(const char *filterName, const char *filter)
{
    return std::string(filterName ? filterName : "") + "|" + (filter ? filter : "");
}

// Splits a chosen file into name and folder (with its trailing '/').
int32_t takeChoice(const std::optional<std::string> &chosen, char *destName, char *destDir)
{
    if (!chosen || chosen->empty())
        return 0;
    base::copyZ(destName, 256, files::baseName(*chosen));
    base::copyZ(destDir, 256, files::folderName(*chosen) + "/");
    return 1;
}

} // namespace

QUMA_EXPORT int32_t SelectSpectrumFile(int32_t Spec, const char *Title, const char *FilterName,
                                       const char *Filter, char *DestName, char *DestDir,
                                       bool MultiSelect)
{
    (void)MultiSelect; // several files may be marked; the first one is returned
    return acq::guarded<int32_t>(0, [&] {
        if (!DestName || !DestDir)
            return 0;
        DestName[0] = 0;
        std::string spectrumPath;
        if (validRecord(Spec) && Spec != 0) {
            char folder[256] = {};
            cal::spectrumPath(Spec, folder, sizeof folder);
            spectrumPath = base::toSlashes(folder);
        }
        platform::FileDialog dialog;
        dialog.title = Title ? Title : "";
        dialog.filter = filterText(FilterName, Filter);
        dialog.initialDir = spc::selectInitialDir(Spec, DestDir, spectrumPath, core::programDir());
        return takeChoice(platform::ui().openFileName(dialog), DestName, DestDir);
    });
}

QUMA_EXPORT int32_t SaveFileAs(const char *Title, const char *FilterName, const char *Filter,
                               char *DestName, char *DestDir)
{
    return acq::guarded<int32_t>(0, [&] {
        if (!DestName || !DestDir)
            return 0;
        DestName[0] = 0;
        platform::FileDialog dialog;
        dialog.title = Title ? Title : "";
        dialog.filter = filterText(FilterName, Filter);
        dialog.initialDir = spc::saveInitialDir(DestDir, core::programDir());
        return takeChoice(platform::ui().saveFileName(dialog), DestName, DestDir);
    });
}
