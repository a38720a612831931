#include "core/chnfile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "base/datetime.h"
#include "base/keptbuffer.h"
#include "base/paths.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "core/acquisition.h"
#include "core/calibration.h"
#include "core/records.h"
#include "core/spcfile.h"
#include "include/cardtraits.h"

namespace core::chn {

namespace {

class Out {
public:
    explicit Out(std::vector<uint8_t> &bytes) : b(bytes) {}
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
        b.insert(b.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
        b.insert(b.end(), width - n, 0);
    }
    // length byte and text, cut to fit width bytes
    void counted(std::string_view t, size_t width)
    {
        const size_t n = std::min(t.size(), width - 1);
        b.push_back(static_cast<uint8_t>(n));
        text(t.substr(0, n), width - 1);
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }

    // Each value as four bytes, least significant first, in one pass (on a
    // little-endian machine a copy of the values, without clearing first).
    void i32s(std::span<const int32_t> values)
    {
        if constexpr (std::endian::native == std::endian::little) {
            const auto *bytes = reinterpret_cast<const uint8_t *>(values.data());
            b.insert(b.end(), bytes, bytes + 4 * values.size());
        } else {
            const size_t at = b.size();
            b.resize(at + 4 * values.size());
            uint8_t *p = b.data() + at;
            for (const int32_t v : values) {
                for (int i = 0; i < 4; ++i)
                    *p++ = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
            }
        }
    }

private:
    void u(uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> &b;
};

int32_t twentyMs(double seconds)
{
    const double v = seconds * 50.0;
    if (!(v == v))
        return 0;
    const double c = std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                                double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(base::roundHalfEven(c));
}

// The buffers a save keeps for the next one.
struct SaveBuffers {
    std::vector<int32_t> counts;
    std::vector<uint8_t> bytes;
};
constinit base::KeptBuffer<SaveBuffers>::Store keptSaveBuffers;

} // namespace

std::vector<uint8_t> chnBytes(const ChnInput &in)
{
    std::vector<uint8_t> bytes;
    appendChnBytes(in, bytes);
    return bytes;
}

bool appendChnBytes(const ChnInput &in, std::vector<uint8_t> &bytes)
{
    if (in.counts.size() > size_t(kMaxChannels))
        return false;
    bytes.reserve(bytes.size() + 32 + 4 * in.counts.size() + 512);
    Out o(bytes);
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
    o.i32s(in.counts);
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
    if (!rec)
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
    ChnInput in;
    // The counts and the file's bytes go through buffers kept for the next
    // save. One snapshot of the counts: a save during acquisition never reads
    // channels while they are being added to.
    base::KeptBuffer<SaveBuffers> kept(keptSaveBuffers);
    SaveBuffers &buffers = kept.get();
    std::vector<int32_t> &counts = buffers.counts;
    std::vector<uint8_t> &bytes = buffers.bytes;
    counts.clear();
    bytes.clear();
    if (length <= kMaxChannels && !acq::snapshotCurrentCounts(spec, length, counts))
        counts.assign(static_cast<size_t>(length), 0);
    in.counts = counts;
    in.realTime = rec->RealTime;
    in.liveTime = rec->LiveTime;
    in.startDateTime = rec->StartDateTime;
    std::copy(rec->EnergyCoeff, rec->EnergyCoeff + 3, in.energyCoeff);
    in.xUnit = base::getShortString(rec->XUnit);
    in.detector = detectorText(GetCardType(0, spec));
    in.comment = base::getShortString(rec->Comment);
    const bool ok =
        length <= kMaxChannels && appendChnBytes(in, bytes) && path.size() <= files::kMaxFileName &&
        files::writeAtomically(path, false, [&](files::SaveOutput &f, std::string_view) {
            return f.write({reinterpret_cast<const char *>(bytes.data()), bytes.size()});
        });
    if (!ok) {
        files::showLibraryError(files::procMessage(files::kMsgNotCreatable) + " " + path);
        return files::kNotCreatable;
    }
    return files::kWritten;
}

} // namespace core::chn

QUMA_EXPORT void SaveDRAVIKSpectrum(int32_t Spec, const char *FileName)
{
    core::acq::guarded<int>(0, [&] {
        core::chn::saveChn(Spec, FileName ? FileName : "");
        return 0;
    });
}
