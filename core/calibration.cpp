// Calibration and spectrum metadata.
#include "core/calibration.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "core/gate.h"
#include "core/records.h"
#include "core/roi.h"
#include "core/startup.h"
#include "include/qumamessages.h"
#include "include/swiwords.h"
#include "platform/bus.h"

using namespace core;
using namespace core::acq;

namespace {

constexpr int kMaxPoints = 50;

int64_t addressOf(const void *p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

TSpectrumRecord *record(int64_t spec) { return acq::spectrum(spec); }

// A text field of the record and its network commands (get, set).
struct TextField {
    ShortString TSpectrumRecord::*field;
    int64_t getCommand;
    int64_t setCommand;
};

constexpr TextField kName{&TSpectrumRecord::SpectrumName, swi::HandheldSpectrumName,
                          swi::SetHandheldSpectrumName};
constexpr TextField kComment{&TSpectrumRecord::Comment, swi::NetSpectrumComment,
                             swi::NetSetSpectrumComment};
constexpr TextField kXUnit{&TSpectrumRecord::XUnit, swi::NetXUnit, swi::NetSetXUnit};
constexpr TextField kYUnit{&TSpectrumRecord::YUnit, swi::NetYUnit, swi::NetSetYUnit};

// The getter of a text field: a network port asks the instrument first and
// keeps its answer in the record.
size_t getText(int spec, const TextField &f, char *dest, size_t capacity)
{
    TSpectrumRecord *rec = record(spec);
    if (!rec)
        return 0;
    if (networkPort(spec)) {
        char answer[256] = {};
        base::copyZ(answer, sizeof answer, getShort(rec->*f.field));
        send({.ax = f.getCommand, .cx = addressOf(answer), .s = spec, .p = spec});
        answer[sizeof answer - 1] = 0;
        putShort(rec->*f.field, answer);
    }
    return dest ? base::copyZ(dest, capacity, getShort(rec->*f.field)) : 0;
}

void setText(int spec, const TextField &f, const char *text, size_t maxLength)
{
    TSpectrumRecord *rec = record(spec);
    if (!rec)
        return;
    const std::string_view value = text ? text : "";
    putShort(rec->*f.field, value.substr(0, std::min(maxLength, value.size())));
    rec->Changed = 1;
    if (networkPort(spec)) {
        const std::string whole(value);
        setValue(addressOf(whole.c_str()), f.setCommand, spec, spec);
    }
}

// Points 1..n of a pair of point arrays from or to open arrays.
int pointCount(int32_t highA, int32_t highB)
{
    return std::clamp(std::min(highA, highB) + 1, 0, kMaxPoints);
}

} // namespace

namespace core::cal {

void sortCalibPoints(double channels[4], double energies[4])
{
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int k = 3; k >= 1; --k) {
            if (channels[k] > channels[k - 1]) {
                std::swap(channels[k], channels[k - 1]);
                std::swap(energies[k], energies[k - 1]);
                swapped = true;
                break;
            }
        }
    }
}

double utcToLocal(double utc)
{
    const double seconds = base::toUnixSeconds(utc);
    const auto t = static_cast<time_t>(std::floor(seconds));
    struct tm local {};
    if (!localtime_r(&t, &local))
        return utc;
    return utc + static_cast<double>(local.tm_gmtoff) / base::kSecondsPerDay;
}

double localToUtc(double localDateTime)
{
    const base::DateParts d = base::decodeDate(localDateTime);
    const base::TimeParts t = base::decodeTime(localDateTime);
    struct tm tm {};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    const time_t utcSeconds = mktime(&tm);
    if (utcSeconds == static_cast<time_t>(-1))
        return localDateTime;
    return localDateTime - static_cast<double>(tm.tm_gmtoff) / base::kSecondsPerDay;
}

std::optional<double> parseNetworkTime(std::string_view text)
{
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos || blank < 7 || text.size() < 8)
        return std::nullopt;
    double time = 0, date = 0;
    if (!base::parseTime(text.substr(0, 8), time) || !base::parseDate(text.substr(blank + 1), date))
        return std::nullopt;
    return utcToLocal(date + time);
}

std::string formatNetworkTime(double localDateTime)
{
    return base::formatDateTime("hh:nn:ss:zzz dd.mm.yyyy", localToUtc(localDateTime));
}

bool FetchNetworkTimes(int spec, bool start)
{
    TSpectrumRecord *rec = record(spec);
    if (!rec || spec < 1 || !netDevicePort(spec))
        return false;
    char text[256] = {};
    send({.ax = start ? swi::NetStartTime : swi::NetStopTime,
          .cx = addressOf(text),
          .s = spec,
          .p = spec});
    text[sizeof text - 1] = 0;
    if (text[0] == 0)
        return false;
    const std::optional<double> value = parseNetworkTime(text);
    if (!value) {
        trace(std::string("Unreadable network time: ") + text);
        return false;
    }
    (start ? rec->StartDateTime : rec->StopDateTime) = *value;
    return true;
}

void SendNetworkTime(int spec, bool start, double value)
{
    if (!record(spec) || spec < 1 || !netDevicePort(spec))
        return;
    const std::string text = formatNetworkTime(value);
    setValue(addressOf(text.c_str()), start ? swi::NetSetStartTime : swi::NetSetStopTime, spec,
             spec);
}

size_t spectrumName(int spec, char *dest, size_t capacity)
{
    return getText(spec, kName, dest, capacity);
}
void setSpectrumName(int spec, const char *name)
{
    setText(spec, kName, name, base::kShortStringMax);
}
size_t spectrumComment(int spec, char *dest, size_t capacity)
{
    return getText(spec, kComment, dest, capacity);
}
size_t xUnit(int spec, char *dest, size_t capacity)
{
    if (!record(spec) && dest && capacity > 0)
        dest[0] = 0;
    return getText(spec, kXUnit, dest, capacity);
}
size_t yUnit(int spec, char *dest, size_t capacity)
{
    if (!record(spec) && dest && capacity > 0)
        dest[0] = 0;
    return getText(spec, kYUnit, dest, capacity);
}

std::string defaultSpectrumFolder()
{
    namespace fs = std::filesystem;
    const std::string path = programDir() + "/SPECTRUM";
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec) ? base::systemName(path) : std::string();
}

std::string keptSpectrumFolder(const std::string &folder)
{
    if (folder.size() <= base::kSpectrumFolderMax)
        return folder;
    // Said once: every look at a record without folder comes here again.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        trace("The default spectrum folder " + folder +
              " is not kept: " + std::to_string(folder.size()) + " characters (at most " +
              std::to_string(base::kSpectrumFolderMax) + ")");
    return {};
}

std::string spectrumFolder(int spec)
{
    TSpectrumRecord *rec = record(spec);
    if (!rec)
        return {};
    if (rec->SpectrumPath[0] != 0)
        return getShort(rec->SpectrumPath);
    const std::string folder = defaultSpectrumFolder();
    putShort(rec->SpectrumPath, keptSpectrumFolder(folder));
    return folder;
}

size_t spectrumPath(int spec, char *dest, size_t capacity)
{
    TSpectrumRecord *rec = record(spec);
    if (!rec)
        return 0;
    spectrumFolder(spec);
    return dest ? base::copyZ(dest, capacity, getShort(rec->SpectrumPath)) : 0;
}

} // namespace core::cal

using namespace core::cal;

// ---------------------------------------------------------------------------
// Calibration

QUMA_EXPORT void GetEnergyCalibration(int32_t Spec, double *A, double *B, double *C, double *D)
{
    guarded<int>(0, [&] {
        TSpectrumRecord *rec = record(Spec);
        if (!rec)
            return 0;
        if (networkPort(Spec)) {
            double answer[4] = {}; // D, C, B, A
            send({.ax = swi::NetEnergyCalibration, .cx = addressOf(answer), .s = Spec, .p = Spec});
            std::copy(answer, answer + 4, rec->EnergyCoeff);
        }
        if (A)
            *A = rec->EnergyCoeff[3];
        if (B)
            *B = rec->EnergyCoeff[2];
        if (C)
            *C = rec->EnergyCoeff[1];
        if (D)
            *D = rec->EnergyCoeff[0];
        return 0;
    });
}

QUMA_EXPORT void SetEnergyCalibration(int32_t Spec, double A, double B, double C, double D)
{
    guarded<int>(0, [&] {
        TSpectrumRecord *rec = record(Spec);
        if (!rec)
            return 0;
        const double coeff[4] = {D, C, B, A};
        if (networkPort(Spec))
            setValue(addressOf(coeff), swi::NetSetEnergyCalibration, Spec, Spec);
        std::copy(coeff, coeff + 4, rec->EnergyCoeff);
        rec->Changed = 1;
        return 0;
    });
}

QUMA_EXPORT void SetFWHMCalibration(int32_t Spec, double A, double B, double C, double D)
{
    guarded<int>(0, [&] {
        if (TSpectrumRecord *rec = record(Spec)) {
            rec->FWHMCoeff[0] = D;
            rec->FWHMCoeff[1] = C;
            rec->FWHMCoeff[2] = B;
            rec->FWHMCoeff[3] = A;
            rec->Changed = 1;
        }
        return 0;
    });
}

// Evaluated cubic term first, in extended precision, as the stored
// calibrations were made with.
QUMA_EXPORT double GetFWHMFromCalibration(int32_t Spec, double Channel)
{
    return guarded<double>(0.0, [&] {
        const TSpectrumRecord *rec = record(Spec);
        if (!rec)
            return 0.0;
        const long double x = Channel;
        const double *c = rec->FWHMCoeff;
        const long double w = c[3] * x * x * x + c[2] * x * x + c[1] * x + c[0];
        return static_cast<double>(w);
    });
}

QUMA_EXPORT void GetCalibPoints(int32_t Spec, double *Ch1, double *Ch2, double *Ch3, double *Ch4,
                                double *En1, double *En2, double *En3, double *En4)
{
    guarded<int>(0, [&] {
        const TSpectrumRecord *rec = record(Spec);
        if (!rec)
            return 0;
        double *ch[4] = {Ch1, Ch2, Ch3, Ch4};
        double *en[4] = {En1, En2, En3, En4};
        for (int k = 0; k < 4; ++k) {
            if (ch[k])
                *ch[k] = rec->CalibChannel[k];
            if (en[k])
                *en[k] = rec->CalibEnergy[k];
        }
        return 0;
    });
}

QUMA_EXPORT void SetCalibPoints(int32_t Spec, double Ch1, double Ch2, double Ch3, double Ch4,
                                double En1, double En2, double En3, double En4)
{
    guarded<int>(0, [&] {
        TSpectrumRecord *rec = record(Spec);
        if (!rec)
            return 0;
        double ch[4] = {Ch1, Ch2, Ch3, Ch4};
        double en[4] = {En1, En2, En3, En4};
        sortCalibPoints(ch, en);
        std::copy(ch, ch + 4, rec->CalibChannel);
        std::copy(en, en + 4, rec->CalibEnergy);
        rec->Changed = 1;
        return 0;
    });
}

namespace {

void storePoints(double *xs, double *ys, const double *x, int32_t highX, const double *y,
                 int32_t highY)
{
    if (!x || !y)
        return;
    const int n = pointCount(highX, highY);
    std::copy(x, x + n, xs);
    std::copy(y, y + n, ys);
}

void loadPoints(const double *xs, const double *ys, double *x, int32_t highX, double *y,
                int32_t highY)
{
    if (!x || !y)
        return;
    const int n = pointCount(highX, highY);
    std::copy(xs, xs + n, x);
    std::copy(ys, ys + n, y);
}

} // namespace

QUMA_EXPORT void SetCalibPointsEx(int32_t Spec, const double *Channels, int32_t ChannelsHigh,
                                  const double *Energies, int32_t EnergiesHigh)
{
    guarded<int>(0, [&] {
        if (TSpectrumRecord *rec = record(Spec))
            storePoints(rec->CalibChannel, rec->CalibEnergy, Channels, ChannelsHigh, Energies,
                        EnergiesHigh);
        return 0;
    });
}

QUMA_EXPORT void GetCalibPointsEx(int32_t Spec, double *Channels, int32_t ChannelsHigh,
                                  double *Energies, int32_t EnergiesHigh)
{
    guarded<int>(0, [&] {
        if (const TSpectrumRecord *rec = record(Spec))
            loadPoints(rec->CalibChannel, rec->CalibEnergy, Channels, ChannelsHigh, Energies,
                       EnergiesHigh);
        return 0;
    });
}

QUMA_EXPORT void SetFWHMCalibPointsEx(int32_t Spec, const double *Channels, int32_t ChannelsHigh,
                                      const double *Widths, int32_t WidthsHigh)
{
    guarded<int>(0, [&] {
        if (TSpectrumRecord *rec = record(Spec))
            storePoints(rec->FWHMChannel, rec->FWHMValue, Channels, ChannelsHigh, Widths,
                        WidthsHigh);
        return 0;
    });
}

QUMA_EXPORT void GetFWHMCalibPointsEx(int32_t Spec, double *Channels, int32_t ChannelsHigh,
                                      double *Widths, int32_t WidthsHigh)
{
    guarded<int>(0, [&] {
        if (const TSpectrumRecord *rec = record(Spec))
            loadPoints(rec->FWHMChannel, rec->FWHMValue, Channels, ChannelsHigh, Widths,
                       WidthsHigh);
        return 0;
    });
}

QUMA_EXPORT void GetEfficiencyParameters(int32_t Spec, double *First, double *Second)
{
    guarded<int>(0, [&] {
        const TSpectrumRecord *rec = record(Spec);
        if (!rec)
            return 0;
        if (First)
            std::copy(rec->EfficiencyEnergy, rec->EfficiencyEnergy + 6, First);
        if (Second)
            std::copy(rec->EfficiencyValue, rec->EfficiencyValue + 6, Second);
        return 0;
    });
}

QUMA_EXPORT void SetEfficiencyParameters(int32_t Spec, const double *First, const double *Second)
{
    guarded<int>(0, [&] {
        TSpectrumRecord *rec = record(Spec);
        if (!rec)
            return 0;
        if (First)
            std::copy(First, First + 6, rec->EfficiencyEnergy);
        if (Second)
            std::copy(Second, Second + 6, rec->EfficiencyValue);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Texts

QUMA_EXPORT void GetSpectrumName(int32_t Spec, char *Dest)
{
    guarded<int>(0, [&] {
        spectrumName(Spec, Dest, 256);
        return 0;
    });
}

QUMA_EXPORT void SetSpectrumName(int32_t Spec, const char *Name)
{
    guarded<int>(0, [&] {
        if (!record(Spec))
            return 0;
        cal::setSpectrumName(Spec, Name);
        NotifyConfigWindow();
        return 0;
    });
}

QUMA_EXPORT void GetSpectrumComment(int32_t Spec, char *Dest)
{
    guarded<int>(0, [&] {
        spectrumComment(Spec, Dest, 256);
        return 0;
    });
}

QUMA_EXPORT void SetSpectrumComment(int32_t Spec, const char *Text)
{
    guarded<int>(0, [&] {
        setText(Spec, kComment, Text, kCommentMax);
        return 0;
    });
}

QUMA_EXPORT void GetXUnit(int32_t Spec, char *Dest)
{
    guarded<int>(0, [&] {
        xUnit(Spec, Dest, 256);
        return 0;
    });
}

QUMA_EXPORT void SetXUnit(int32_t Spec, const char *Text)
{
    guarded<int>(0, [&] {
        setText(Spec, kXUnit, Text, base::kShortStringMax);
        return 0;
    });
}

QUMA_EXPORT void GetYUnit(int32_t Spec, char *Dest)
{
    guarded<int>(0, [&] {
        yUnit(Spec, Dest, 256);
        return 0;
    });
}

QUMA_EXPORT void SetYUnit(int32_t Spec, const char *Text)
{
    guarded<int>(0, [&] {
        setText(Spec, kYUnit, Text, base::kShortStringMax);
        return 0;
    });
}

QUMA_EXPORT void GetSpectrumPath(int32_t Spec, char *Dest)
{
    guarded<int>(0, [&] {
        spectrumPath(Spec, Dest, 256);
        return 0;
    });
}

QUMA_EXPORT void SetSpectrumPath(int32_t Spec, const char *Path)
{
    guarded<int>(0, [&] {
        TSpectrumRecord *rec = record(Spec);
        if (!rec)
            return 0;
        // The path is the system's (code page 1252), as the program folder
        // it may be placed in is taken here; the folder made is named on the
        // file system in UTF-8. A folder longer than the record holds is
        // refused, the record left as it was: stored cut, it would send
        // later saves to another folder.
        const std::string folder =
            base::spectrumFolderFor(base::systemName(programDir()), Path ? Path : "");
        if (folder.size() > base::kSpectrumFolderMax) {
            trace("SetSpectrumPath refused: a folder of " + std::to_string(folder.size()) +
                  " characters (at most " + std::to_string(base::kSpectrumFolderMax) + ")");
            return 0;
        }
        putShort(rec->SpectrumPath, folder);
        rec->Changed = 1;
        std::error_code ec;
        std::filesystem::create_directory(base::fileSystemName(getShort(rec->SpectrumPath)), ec);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// MCS and record refresh

QUMA_EXPORT int32_t GetMCSChannelNumber(int32_t Spec)
{
    const TSpectrumRecord *rec = guarded<TSpectrumRecord *>(nullptr, [&] { return record(Spec); });
    return rec ? rec->MCSChannel : 0;
}

QUMA_EXPORT void SetMCSChannelNumber(int32_t Spec, int32_t Channel)
{
    guarded<int>(0, [&] {
        if (TSpectrumRecord *rec = record(Spec)) {
            rec->MCSChannel = Channel;
            rec->Changed = 1;
        }
        return 0;
    });
}

// The wait for the spectrum memory is bounded (it exists at once unless a
// resize is under way) and ends when the library closes.
QUMA_EXPORT void WriteMCSChannel(int32_t Spec, int32_t Value, bool Mark)
{
    guarded<int>(0, [&] {
        TSpectrumRecord *rec = record(Spec);
        if (!rec)
            return 0;
        const int32_t channel = rec->MCSChannel;
        if (channel < 0 || channel >= GetSpectrumLength(0, Spec))
            return 0;
        // The channel is written in the layout its addresses belong to: a
        // resize in between would have it land among other words.
        int32_t *data = nullptr;
        int32_t *overlay = nullptr;
        int32_t length = 0;
        bool written = false;
        const bool ready = pumpWhile(
            [&] {
                return core::roi::writeInPlace(
                    [&] {
                        length = GetSpectrumLength(0, Spec);
                        data = GetSpectrumAddress(Spec);
                        overlay = GetROISpectrumAddress(Spec);
                        return data && overlay;
                    },
                    [&] {
                        if (channel >= length)
                            return;
                        // Windows and the driver's readers load channel
                        // words whole while the spectrum runs.
                        std::atomic_ref<int32_t>(data[channel])
                            .store(Value, std::memory_order_relaxed);
                        if (Mark)
                            overlay[channel] = static_cast<int32_t>(0x80000000u);
                        written = true;
                    });
            },
            10, 5000);
        if (!ready) {
            trace("MCS channel not written: no spectrum memory");
            return 0;
        }
        if (written)
            rec->MCSChannel = channel + 1;
        return 0;
    });
}

QUMA_EXPORT void SetMCSWindow(int32_t Spec, int32_t Mode)
{
    guarded<int>(0, [&] {
        TSpectrumRecord *rec = record(Spec);
        if (!rec)
            return 0;
        rec->MCSWindow = Mode;
        UpdateSpectrumInfo(Spec);
        if (Mode == 0) {
            if (const int64_t host = hostWindow()) {
                platform::Bus &bus = platform::bus();
                platform::Message message;
                message.msg = QM_SET_XMIN;
                message.wParam = Spec;
                message.lParam = 0;
                bus.sendMessage(host, message, 5000);
                message.msg = QM_SET_XMAX;
                message.lParam = loadLength(*rec) - 1;
                bus.sendMessage(host, message, 5000);
            }
        }
        rec->Changed = 1;
        return 0;
    });
}

core::cal::SpectrumSize core::cal::updateSpectrumInfo(int spec)
{
    const SpectrumSize size{GetSpectrumLength(0, spec), GetNumberOfSubSpectra(0, spec)};
    if (TSpectrumRecord *rec = record(spec); rec && isFirstProcess()) {
        storeLength(*rec, size.length);
        rec->SubSpectra = size.subSpectra;
        rec->RealTime = GetRealTime(0, spec);
        rec->LiveTime = GetLiveTime(0, spec);
        rec->DeadTime = GetDeadTime(0, spec);
    }
    return size;
}

QUMA_EXPORT void UpdateSpectrumInfo(int32_t Spec)
{
    guarded<int>(0, [&] {
        if (record(Spec) && isFirstProcess())
            cal::updateSpectrumInfo(Spec);
        return 0;
    });
}
