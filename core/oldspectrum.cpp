#include "core/oldspectrum.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/readtarget.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/acquisition.h"
#include "core/files/filepaths.h"
#include "core/files/loadsize.h"
#include "core/records.h"
#include "core/roi.h"

namespace core::old {

namespace {

// Little-endian fields at an offset that the caller has checked.
uint32_t u32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t u16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
float f32(std::span<const uint8_t> b, size_t at)
{
    const uint32_t raw = u32(b, at);
    float f;
    std::memcpy(&f, &raw, 4);
    return f;
}

// A text of at most max characters ended by a zero byte.
std::string text(std::span<const uint8_t> b, size_t at, size_t max)
{
    std::string s;
    for (size_t i = 0; i < max && b[at + i] != 0; ++i)
        s.push_back(static_cast<char>(b[at + i]));
    return s;
}

// Whether the bytes begin with the keyword, ASCII letters in either case.
bool startsWithKeyword(std::span<const uint8_t> b, std::string_view keyword)
{
    return base::startsWithNoCase(
        std::string_view(reinterpret_cast<const char *>(b.data()), b.size()), keyword);
}

// Start or stop date-time from the BCD fields at `at` (minute, hour, -,
// second, year, -, day, month).
std::optional<double> stamp(std::span<const uint8_t> b, size_t at)
{
    const auto minute = bcd(b[at]), hour = bcd(b[at + 1]), second = bcd(b[at + 3]);
    const auto year = bcd(b[at + 4]), day = bcd(b[at + 6]), month = bcd(b[at + 7]);
    if (!minute || !hour || !second || !year || !day || !month)
        return std::nullopt;
    const int fullYear = *year <= 70 ? 2000 + *year : 1900 + *year;
    double date = 0, time = 0;
    if (!base::tryEncodeDate(fullYear, *month, *day, date) ||
        !base::tryEncodeTime(*hour, *minute, *second, 0, time))
        return std::nullopt;
    return date + time;
}

} // namespace

std::optional<int> bcd(uint8_t byte)
{
    const int high = byte >> 4, low = byte & 0x0F;
    if (high > 9 || low > 9)
        return std::nullopt;
    return high * 10 + low;
}

OldSpectrum parseOld(std::span<const uint8_t> b)
{
    OldSpectrum s;
    // The header's unused fields and the top bytes of the channel words hold
    // zero bytes in any real file; a text file (a ".spc", an exchange format)
    // has none, and its bytes 266..267 would give a channel count made of
    // two characters.
    if (std::find(b.begin(), b.end(), uint8_t(0)) == b.end()) {
        s.result = 2;
        s.foreign = true;
        s.reason = "a text file, not the older binary format";
        return s;
    }
    const int n = b.size() >= kHeaderSize ? u16(b, 266) : 0;
    s.channels = n;
    if (n < kMinChannels || n > kMaxChannels) {
        s.result = 2;
        s.reason = "channel count " + std::to_string(n) + " outside 4..16384";
        return s;
    }
    const size_t present = std::min<size_t>(size_t(n), (b.size() - kHeaderSize) / 4);
    s.counts.reserve(present);
    uint32_t previousMark = 0;
    bool open = false;
    OldRoi roi;
    for (size_t i = 0; i < present; ++i) {
        const uint32_t word = u32(b, kHeaderSize + 4 * i);
        s.counts.push_back(static_cast<int32_t>(word & 0x00FFFFFF));
        const uint32_t mark = word >> 24;
        if (mark != previousMark) {
            // A change of the mark is a ROI boundary at channel i.
            if (!open) {
                roi.left = static_cast<int32_t>(i);
            } else {
                roi.right = static_cast<int32_t>(i);
                s.rois.push_back(roi);
            }
            open = !open;
        }
        previousMark = mark;
    }
    if (open) {
        roi.right = n - 1;
        s.rois.push_back(roi);
    }
    const size_t keywordAt = kHeaderSize + 4 * size_t(n);
    if (present == size_t(n) && b.size() >= keywordAt + kKeyword.size() &&
        startsWithKeyword(b.subspan(keywordAt), kKeyword)) {
        const size_t at = keywordAt + kKeyword.size();
        if (b.size() < at + kBlockSize) {
            s.result = -1;
            s.reason = "parameter block cut short";
            return s;
        }
        const auto p = b.subspan(at, kBlockSize);
        OldParameters par;
        const auto start = stamp(p, 4), stop = stamp(p, 12);
        if (!start || !stop) {
            s.result = -1;
            s.reason = "start or stop time does not convert";
            return s;
        }
        par.start = *start;
        par.stop = *stop;
        const double divisor = std::max<int>(u16(p, 282), 1);
        par.realTime = base::nearestMillisecond(int32_t(u32(p, 42)) / divisor);
        par.liveTime = base::nearestMillisecond(int32_t(u32(p, 46)) / divisor);
        par.deadTime = base::nearestMillisecond(int32_t(u32(p, 50)) / divisor);
        for (int k = 0; k < 4; ++k)
            par.energyCoeff[k] = f32(p, 90 + 4 * size_t(k));
        par.xUnit = text(p, 160, 5);
        par.yUnit = text(p, 175, 5);
        par.comment = text(p, 180, 81);
        s.parameters = par;
    }
    return s;
}

} // namespace core::old

using namespace core;

QUMA_EXPORT int32_t LoadQUMASpectrum(int32_t Spec, const char *FileName)
{
    return acq::guarded<int32_t>(-1, [&]() -> int32_t {
        TSpectrumRecord *rec = validRecord(Spec) ? spectrumRecord(Spec) : nullptr;
        const std::string given = FileName ? FileName : "";
        if (!rec || files::loadRefusedBeside(Spec, given))
            return -1;
        std::string path = base::toSlashes(given);
        if (path.find('/') == std::string::npos && path.find(':') == std::string::npos)
            path = files::placeInSpectrumFolder(Spec, path);
        else
            path = base::systemName(base::resolvePath(base::fileSystemName(path)));
        // Only a regular file (base/readtarget.h).
        std::string why;
        if (!base::isReadTarget(base::fileSystemName(path), why)) {
            files::showLibraryError(files::unreadable(path, given));
            return -1;
        }
        std::ifstream in(base::fileSystemName(path), std::ios::binary);
        if (!in) {
            files::showLibraryError(files::procMessage(files::kMsgFileNotFound) + " " + given);
            return -1;
        }
        // The largest file that can matter: header, 16,384 words, keyword and block.
        constexpr size_t kMaxUseful =
            old::kHeaderSize + 4 * old::kMaxChannels + old::kKeyword.size() + old::kBlockSize;
        std::vector<uint8_t> bytes(kMaxUseful);
        in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
        // A refused file leaves the spectrum as it was, its length field
        // included.
        const old::OldSpectrum file = old::parseOld(bytes);
        if (file.result != 0) {
            acq::trace("LoadQUMASpectrum " + path + ": " + file.reason);
            return file.result;
        }
        // The whole file is read: the spectrum takes its length, or stays as
        // it was (answered 1, as a spectrum file of this system is).
        files::LoadSize sized(Spec, file.channels, 0);
        if (!sized.ok()) {
            acq::trace("LoadQUMASpectrum " + path + ": the spectrum did not take " +
                       std::to_string(file.channels) + " channels");
            return 1;
        }
        const int32_t length = GetSpectrumLength(0, Spec);
        clearSpectrumRecord(Spec);
        ClearROI(0, Spec);
        DeleteAllRois(Spec);
        // Into the layout in place when the counts are written, never beyond
        // its length (see acq::writeCountsInPlace).
        acq::writeCountsInPlace(Spec, -1, [&](std::span<int32_t> memory) {
            std::copy_n(file.counts.begin(), std::min(file.counts.size(), memory.size()),
                        memory.begin());
        });
        for (size_t k = 0; k < file.rois.size() && k <= size_t(roi::kMaxRoi); ++k)
            DefineROI(Spec, static_cast<int32_t>(k), file.rois[k].left, file.rois[k].right, 255);
        if (file.parameters) {
            const old::OldParameters &p = *file.parameters;
            rec->StartDateTime = p.start;
            rec->StopDateTime = p.stop;
            base::putShortString(rec->XUnit, p.xUnit);
            base::putShortString(rec->YUnit, p.yUnit);
            base::putShortString(rec->Comment, p.comment);
            rec->RealTime = p.realTime;
            rec->LiveTime = p.liveTime;
            rec->DeadTime = p.deadTime;
            SetRealTime(0, Spec, p.realTime);
            SetLiveTime(0, Spec, p.liveTime);
            SetDeadTime(0, Spec, p.deadTime);
            std::copy(p.energyCoeff, p.energyCoeff + 4, rec->EnergyCoeff);
        }
        storeLength(*rec, length);
        rec->Changed = 1;
        return 0;
    });
}
