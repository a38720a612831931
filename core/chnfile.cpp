#include "core/chnfile.h"

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <unistd.h>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/keptbuffer.h"
#include "base/paths.h"
#include "base/readtarget.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/acquisition.h"
#include "core/calibration.h"
#include "core/files/atomicsave.h"
#include "core/files/filepaths.h"
#include "core/files/loadsize.h"
#include "core/records.h"
#include "include/cardtraits.h"

namespace core::chn {

namespace {

// Little-endian fields written in place.
class Out {
public:
    explicit Out(uint8_t *at) : p(at) {}
    void i16(int16_t v) { u(uint16_t(v), 2); }
    void i32(int32_t v) { u(uint32_t(v), 4); }
    void f32(float v)
    {
        uint32_t raw;
        std::memcpy(&raw, &v, 4);
        u(raw, 4);
    }
    // text cut to width bytes, the rest zero
    void text(std::string_view t, size_t width)
    {
        const size_t n = std::min(t.size(), width);
        std::memcpy(p, t.data(), n);
        std::memset(p + n, 0, width - n);
        p += width;
    }
    // length byte and text, cut to fit width bytes
    void counted(std::string_view t, size_t width)
    {
        const size_t n = std::min(t.size(), width - 1);
        *p++ = static_cast<uint8_t>(n);
        text(t.substr(0, n), width - 1);
    }
    void zeros(size_t n)
    {
        std::memset(p, 0, n);
        p += n;
    }
    uint8_t *end() const { return p; }

private:
    void u(uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            *p++ = static_cast<uint8_t>(v >> (8 * i));
    }
    uint8_t *p;
};

// The counts as the file stores them, each as four bytes least significant
// first: on a little-endian machine the values' own bytes.
void putCounts(std::span<const int32_t> values, uint8_t *p)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (!values.empty())
            std::memcpy(p, values.data(), 4 * values.size());
    } else {
        for (const int32_t v : values)
            for (int i = 0; i < 4; ++i)
                *p++ = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    }
}

int32_t twentyMs(double seconds)
{
    const double v = seconds * 50.0;
    if (!(v == v))
        return 0;
    const double c = std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                                double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(base::roundHalfEven(c));
}

// The image of the file a save keeps for the next one: header, counts and
// trailer in 32-bit words, so that the snapshot of the counts is taken
// straight into the file's bytes.
struct SaveBuffers {
    std::vector<int32_t> image;
};
constinit base::KeptBuffer<SaveBuffers>::Store keptSaveBuffers;
static_assert(kHeaderBytes % 4 == 0 && kTrailerBytes % 4 == 0);

} // namespace

std::vector<uint8_t> chnBytes(const ChnInput &in)
{
    std::vector<uint8_t> bytes;
    appendChnBytes(in, bytes);
    return bytes;
}

namespace {

// The 32 bytes before the counts: the file's kind, the times, the start
// and the channel count.
void putHeader(const ChnInput &in, uint8_t *at)
{
    Out o(at);
    o.i16(-1);
    o.i16(1);
    o.i16(1);
    const bool dated = in.startDateTime > 0;
    const base::TimeParts t = base::decodeTime(dated ? in.startDateTime : 0);
    char two[8];
    std::snprintf(two, sizeof two, "%02d", t.second % 100);
    o.text(two, 2);
    o.i32(twentyMs(in.realTime));
    o.i32(twentyMs(in.liveTime));
    if (dated) {
        static const char *const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
        const base::DateParts d = base::decodeDate(in.startDateTime);
        char date[32];
        std::snprintf(date, sizeof date, "%02d%s%02d%c", d.day % 100, kMonths[(d.month + 11) % 12],
                      d.year % 100, d.year >= 2000 ? '1' : '*');
        o.text(date, 8);
        char hhnn[16];
        std::snprintf(hhnn, sizeof hhnn, "%02d%02d", t.hour % 100, t.minute % 100);
        o.text(hhnn, 4);
    } else {
        o.zeros(12);
    }
    o.i16(0);
    o.i16(static_cast<int16_t>(static_cast<uint16_t>(in.counts.size())));
}

// The 512 bytes after the counts: the energy calibration and the texts.
void putTrailer(const ChnInput &in, uint8_t *at)
{
    Out o(at);
    o.i16(-102);
    o.i16(0);
    o.f32(static_cast<float>(in.energyCoeff[0]));
    o.f32(static_cast<float>(in.energyCoeff[1]));
    o.f32(static_cast<float>(in.energyCoeff[2]));
    o.f32(1.0f);
    o.f32(0.0f);
    o.f32(0.0f);
    o.text(in.xUnit, 228);
    o.counted(in.detector.empty() ? in.xUnit : in.detector, 64);
    o.counted(in.comment, 64);
    o.zeros(128);
}

} // namespace

bool appendChnBytes(const ChnInput &in, std::vector<uint8_t> &bytes)
{
    if (in.counts.size() > size_t(kMaxChannels))
        return false;
    const size_t at = bytes.size();
    bytes.resize(at + kHeaderBytes + 4 * in.counts.size() + kTrailerBytes);
    uint8_t *p = bytes.data() + at;
    putHeader(in, p);
    putCounts(in.counts, p + kHeaderBytes);
    putTrailer(in, p + kHeaderBytes + 4 * in.counts.size());
    return true;
}

std::string detectorText(char c)
{
    const char *text = cards::name(c, cards::ChnDetector);
    return text ? text : std::string();
}

std::string chnFileName(std::string_view name)
{
    std::string n(name);
    const size_t dot = n.find_last_of('.');
    const size_t slash = n.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        n.erase(dot);
    return n + ".CHN";
}

int32_t saveChn(int32_t spec, std::string_view fileName)
{
    TSpectrumRecord *rec = validRecord(spec) ? spectrumRecord(spec) : nullptr;
    if (!rec || files::saveRefusedBeside(spec, 0, std::string(fileName), nullptr, 0))
        return files::kNotCreatable;
    files::stampStopIfRunning(spec);
    UpdateSpectrumInfo(spec);
    const std::string name = chnFileName(files::saveName(*rec, fileName));
    std::string path = base::toSlashes(name);
    if (path.find('/') == std::string::npos && path.find(':') == std::string::npos)
        path = files::inSpectrumFolder(spec, path);
    bool folderFound = false;
    path = files::withFolderSpelling(std::move(path), folderFound);

    const int32_t length = std::max(GetSpectrumLength(0, spec), 0);
    if (length > kMaxChannels || path.size() > files::kMaxFileName) {
        files::showLibraryError(files::procMessage(files::kMsgNotCreatable) + " " + path);
        return files::kNotCreatable;
    }
    // One snapshot of the counts, taken into the file's image: a save during
    // acquisition never reads channels while they are being added to.
    base::KeptBuffer<SaveBuffers> kept(keptSaveBuffers);
    std::vector<int32_t> &image = kept.get().image;
    size_t n = static_cast<size_t>(length);
    constexpr size_t kHeaderWords = kHeaderBytes / 4;
    image.resize(kHeaderWords + n + kTrailerBytes / 4);
    int32_t *counts = image.data() + kHeaderWords;
    int32_t inLayout = length;
    if (!acq::snapshotCurrentCountsInto(spec, length, counts, &inLayout))
        std::fill_n(counts, n, 0);
    if (inLayout < 0) {
        files::reportFailure(0, files::kMsgNotCreatable, path, nullptr, 0,
                             files::kResizedAllTheWhile);
        return files::kNotCreatable;
    }
    // A spectrum that became shorter meanwhile is saved with the channels
    // its layout holds (the counts stay where they are).
    if (static_cast<size_t>(inLayout) < n) {
        n = static_cast<size_t>(inLayout);
        image.resize(kHeaderWords + n + kTrailerBytes / 4);
    }
    // Each value's bytes in the file's order, in place (a copy-free no-op on a
    // little-endian machine).
    if constexpr (std::endian::native != std::endian::little)
        putCounts({counts, n}, reinterpret_cast<uint8_t *>(counts));
    ChnInput in;
    in.counts = {counts, n};
    in.realTime = rec->RealTime;
    in.liveTime = rec->LiveTime;
    in.startDateTime = rec->StartDateTime;
    std::copy(rec->EnergyCoeff, rec->EnergyCoeff + 3, in.energyCoeff);
    in.xUnit = base::getShortString(rec->XUnit);
    in.detector = detectorText(GetCardType(0, spec));
    in.comment = base::getShortString(rec->Comment);
    auto *bytes = reinterpret_cast<uint8_t *>(image.data());
    putHeader(in, bytes);
    putTrailer(in, bytes + kHeaderBytes + 4 * n);
    const bool ok =
        files::writeAtomically(path, false, [&](files::SaveOutput &f, std::string_view) {
            return f.write({reinterpret_cast<const char *>(bytes), 4 * image.size()});
        });
    if (!ok) {
        files::reportFailure(0, files::kMsgNotCreatable, path, nullptr, 0, files::lastRefusal());
        return files::kNotCreatable;
    }
    return files::kWritten;
}

namespace {

// Little-endian fields read in place.
int32_t le(std::span<const uint8_t> b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(b[at + i]) << (8 * i);
    if (bytes == 2)
        return static_cast<int16_t>(v);
    return static_cast<int32_t>(v);
}

float leFloat(std::span<const uint8_t> b, size_t at)
{
    const uint32_t raw = static_cast<uint32_t>(le(b, at, 4));
    float f;
    std::memcpy(&f, &raw, 4);
    return f;
}

// "DDMMMYYc" (c '1' for the years from 2000; the month's name in any
// letter case, as writers spell it "MAR" or "Mar"), "HHMM" and the seconds
// "SS" of the header; 0 when they do not make a date.
double startOf(std::span<const uint8_t> b)
{
    const std::string date(reinterpret_cast<const char *>(b.data()) + 16, 8);
    const std::string hhmm(reinterpret_cast<const char *>(b.data()) + 24, 4);
    const std::string ss(reinterpret_cast<const char *>(b.data()) + 6, 2);
    static const char *const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const auto number = [](const std::string &t, size_t at, size_t n, int &out) {
        out = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, month = 0;
    for (int m = 0; m < 12; ++m)
        if (base::equalsNoCase(std::string_view(date).substr(2, 3), kMonths[m]))
            month = m + 1;
    if (!month || !number(date, 0, 2, day) || !number(date, 5, 2, year) ||
        !number(hhmm, 0, 2, hour) || !number(hhmm, 2, 2, minute) || !number(ss, 0, 2, second))
        return 0;
    year += date[7] == '1' ? 2000 : 1900;
    base::DateTime d = 0, t = 0;
    if (!base::tryEncodeDate(year, month, day, d) ||
        !base::tryEncodeTime(hour, minute, second, 0, t))
        return 0;
    return d + t;
}

} // namespace

ChnFile parseChn(std::span<const uint8_t> b)
{
    ChnFile f;
    const auto bytes = [](size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); };
    const std::string has =
        b.size() > kMaxFileBytes ? "more than " + bytes(kMaxFileBytes) : bytes(b.size());
    if (b.size() >= 2 && le(b, 0, 2) == -1 && b.size() < kHeaderBytes) {
        f.reason = "the file ends inside its " + bytes(kHeaderBytes) + " header (it has " + has +
                   "): it is cut short";
        return f;
    }
    if (b.size() < kHeaderBytes || le(b, 0, 2) != -1) {
        f.reason = "no channel file header (the file does not begin with the value -1)";
        return f;
    }
    const size_t channels = static_cast<uint16_t>(le(b, 30, 2));
    if (channels == 0) {
        f.reason = "its header names no channels";
        return f;
    }
    // Header and counts, and the trailer when there is one (files of other
    // writers may end after the counts): any other size is a file cut short
    // or one that its header does not describe.
    const size_t counted = kHeaderBytes + 4 * channels, whole = counted + kTrailerBytes;
    const std::string named = "its header names " + std::to_string(channels) + " channels (" +
                              bytes(counted) + " with the counts, " + bytes(whole) +
                              " with the trailer); the file has " + has;
    if (b.size() < counted) {
        f.reason = "the file holds fewer counts than its header names: " + named;
        return f;
    }
    if (b.size() > counted && b.size() < whole) {
        f.reason = "the file ends inside its trailer (calibration and descriptions): " + named;
        return f;
    }
    if (b.size() > whole) {
        f.reason = "the file is larger than its header says: " + named;
        return f;
    }
    // The counts begin at the header's start channel (0 in this writer's
    // files): the channels before it hold nothing.
    const auto start = static_cast<uint16_t>(le(b, 28, 2));
    if (size_t(start) + channels > size_t(kMaxChannels)) {
        f.reason = "its header names the start channel " + std::to_string(start) + " for " +
                   std::to_string(channels) + " channels, beyond the channels 0 to " +
                   std::to_string(kMaxChannels - 1) + " a spectrum may have";
        return f;
    }
    // A start date the header holds is read, or the file refused: an empty
    // one (all blanks or zero bytes) means the file states none.
    const double started = startOf(b);
    const bool dateGiven = std::any_of(b.begin() + 16, b.begin() + 28, [](uint8_t c) {
        return c != 0 && c != ' ';
    });
    if (dateGiven && started == 0) {
        std::string date(reinterpret_cast<const char *>(b.data()) + 16, 12);
        for (char &c : date)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                c = '?';
        f.reason = "its header's start \"" + date +
                   "\" is no date and time of the form DDMMMYY1HHMM";
        return f;
    }
    f.counts.assign(size_t(start), 0);
    f.counts.resize(size_t(start) + channels);
    for (size_t c = 0; c < channels; ++c)
        f.counts[size_t(start) + c] = le(b, kHeaderBytes + 4 * c, 4);
    f.realTime = base::nearestMillisecond(le(b, 8, 4) / 50.0);
    f.liveTime = base::nearestMillisecond(le(b, 12, 4) / 50.0);
    f.startDateTime = started;
    const size_t trailer = kHeaderBytes + 4 * channels;
    if (b.size() >= trailer + 16 && le(b, trailer, 2) == -102)
        for (int i = 0; i < 3; ++i) {
            const float v = leFloat(b, trailer + 4 + 4 * size_t(i));
            f.energyCoeff[i] = std::isfinite(v) ? v : 0.0;
        }
    return f;
}

int32_t loadChn(int32_t spec, std::string_view fileName)
{
    TSpectrumRecord *rec = validRecord(spec) ? spectrumRecord(spec) : nullptr;
    if (!rec || files::loadRefusedBeside(spec, fileName))
        return -1;
    std::string path = base::toSlashes(std::string(fileName));
    if (path.find('/') == std::string::npos && path.find(':') == std::string::npos)
        path = files::placeInSpectrumFolder(spec, path);
    else
        path = base::systemName(base::resolvePath(base::fileSystemName(path)));
    // Only a regular file (base/readtarget.h); one byte more than the
    // largest file is read, so that a larger one is refused too.
    std::vector<uint8_t> bytes;
    {
        std::string why;
        const int fd = base::openReadTarget(base::fileSystemName(path), why);
        if (fd < 0) {
            files::showLibraryError(files::unreadable(path, fileName));
            return -1;
        }
        bytes.resize(kMaxFileBytes + 1);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        bytes.resize(done);
    }
    const ChnFile file = parseChn(bytes);
    if (!file.reason.empty()) {
        acq::trace("LoadDRAVIKSpectrum " + path + ": " + file.reason);
        files::showLibraryError(path + ": " + file.reason);
        return -1;
    }
    // The whole file is read: the spectrum takes its length (or stays as it
    // was, counts and all), then its counts and times.
    const auto channels = static_cast<int32_t>(file.counts.size());
    if (channels > GetMaximumSpectrumLength(0, spec)) {
        acq::trace("LoadDRAVIKSpectrum " + path + ": the spectrum cannot take " +
                   std::to_string(channels) + " channels");
        return 1;
    }
    files::LoadSize sized(spec, channels, 0);
    if (!sized.ok())
        return 1;
    // The counts go into the layout in place when they are written, never
    // beyond its length: a resize on the driver's thread meanwhile would
    // have them land among its ROI cells.
    if (!acq::writeCountsInPlace(spec, -1, [&](std::span<int32_t> memory) {
            std::copy_n(file.counts.begin(), std::min(file.counts.size(), memory.size()),
                        memory.begin());
        })) {
        sized.undo();
        return -1;
    }
    clearSpectrumRecord(spec);
    rec->StartDateTime = file.startDateTime;
    rec->RealTime = file.realTime;
    rec->LiveTime = file.liveTime;
    SetRealTime(0, spec, file.realTime);
    SetLiveTime(0, spec, file.liveTime);
    std::fill(std::begin(rec->EnergyCoeff), std::end(rec->EnergyCoeff), 0.0);
    std::copy(file.energyCoeff, file.energyCoeff + 3, rec->EnergyCoeff);
    rec->Changed = 1;
    return 0;
}

} // namespace core::chn

QUMA_EXPORT int32_t LoadDRAVIKSpectrum(int32_t Spec, const char *FileName)
{
    return core::acq::guarded<int32_t>(
        -1, [&] { return core::chn::loadChn(Spec, FileName ? FileName : ""); });
}

QUMA_EXPORT void SaveDRAVIKSpectrum(int32_t Spec, const char *FileName)
{
    core::acq::guarded<int>(0, [&] {
        core::chn::saveChn(Spec, FileName ? FileName : "");
        return 0;
    });
}
