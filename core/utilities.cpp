// Procedure messages, stopwatches, loop timer, scheduled starts, MCS follow,
// date helpers, start/stop stamps, port types and serial-port commands.
#include "core/utilities.h"

#include "base/datetime.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "core/calibration.h"
#include "core/gate.h"
#include "core/internal.h"
#include "core/peers.h"
#include "core/records.h"
#include "core/startup.h"
#include "include/Korddll32.h"
#include "include/swiwords.h"
#include "platform/bus.h"
#include "platform/clock.h"

#include <array>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace core {
namespace {

constexpr int kRingSize = 20;
constexpr int kTaskNames = 100; // interpreter task numbers 0..99
constexpr size_t kProcNameMax = 80;
constexpr size_t kDateTextMax = 80;
constexpr size_t kDest = 256; // caller buffers hold 256 bytes
constexpr int kHostSendTimeoutMs = 5000;

struct Stopwatch {
    bool running = false;
    int64_t startMs = 0; // monotonic
    Elapsed elapsed;
};

struct Scheduled {
    bool pending = false;
    double start = 0;
};

struct Utilities {
    struct Entry {
        std::string text;
        int32_t code = 0;
    };
    std::array<Entry, kRingSize> ring;
    int writeIndex = 0, readIndex = 0, count = 0;
    std::array<std::string, kTaskNames> procNames;
    std::array<int32_t, kRecordCount> levels{};
    int32_t errorTime = 0;
    double kordelVersion = 0;
    int32_t kordelDebug = 0;
    bool driverService = true;
    std::array<Stopwatch, 2> stopwatches;
    bool loopArmed = false;
    int32_t loopPeriod = 0, loopCounter = 0;
    std::array<Scheduled, kRecordCount> scheduled;
    std::array<int32_t, kRecordCount> lastMcsChannel{};
    int32_t actualPort = 0;
    std::array<uint8_t, kRecordCount> portTypes{};
    double weight = 0;
    std::string nuclideDatabase;
    CommandLineSink sink;
};

Utilities &u()
{
    static Utilities state;
    return state;
}

double now() { return platform::clock().now(); }

// Text of a zero-terminated argument, read at most `max` characters far.
std::string_view textArg(const char *text, size_t max = 4096)
{
    return text ? std::string_view(text, ::strnlen(text, max)) : std::string_view();
}

void copyOut(char *dest, std::string_view text)
{
    if (dest)
        base::copyZ(dest, kDest, text);
}

// Hands a command line to the interpreter's queue.
void appendCommandLine(const std::string &line)
{
    if (u().sink) {
        u().sink(line);
        return;
    }
    using Append = decltype(&::AppendCommandLine);
    if (auto fn = reinterpret_cast<Append>(::dlsym(RTLD_DEFAULT, "AppendCommandLine")))
        fn(line.c_str());
}

void sendToHost(uint32_t msg, int64_t wParam, int64_t lParam)
{
    const int64_t host = hostWindow();
    if (!host)
        return;
    platform::Message m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    platform::bus().sendMessage(host, m, kHostSendTimeoutMs);
}

Elapsed split(int64_t ms)
{
    const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
    return {static_cast<uint16_t>(seconds / 3600), static_cast<uint16_t>(seconds / 60 % 60),
            static_cast<uint16_t>(seconds % 60)};
}

bool validDateTime(double value)
{
    // 01.01.0001 .. 31.12.9999 23:59:59.999
    return std::isfinite(value) && value >= -693593.0 && value < 2958466.0;
}

// Shows the last W channels of an MCS spectrum with the current channel at 90 %.
void followMcs()
{
    Utilities &st = u();
    for (int window = 1; window <= kMaxPort; ++window) {
        const TWindowRecord *w = windowRecord(window);
        if (!w || !w->Visible || !validPort(w->Spectrum))
            continue;
        const int spec = w->Spectrum;
        const TSpectrumRecord *r = spectrumRecord(spec);
        if (!r || r->MCSChannel == st.lastMcsChannel[spec])
            continue;
        st.lastMcsChannel[spec] = r->MCSChannel;
        const int32_t width = r->MCSWindow;
        if (width <= 0)
            continue;
        const int64_t left =
            std::max<int64_t>(0, int64_t(r->MCSChannel) - base::roundHalfEven(0.9 * width));
        const int64_t right = left + width;
        if (right < r->Length) {
            sendToHost(QM_SET_XMIN, window, left);
            sendToHost(QM_SET_XMAX, window, right);
        }
    }
}

void serialPortCommand(int32_t function, int32_t *value, int32_t port, int32_t newValue,
                       int32_t &result)
{
    int64_t ax = function, bx = newValue, cx = value ? *value : 0, dx = 0, s = 0, p = port;
    int64_t data = 0, id = 0, buffer = 0;
    GenInt(ax, bx, cx, dx, s, p, &data, id, &buffer, 32);
    result = static_cast<int32_t>(cx);
    if (value)
        *value = result;
}

// The parts of a stamp, or of now when it is 0.
void stampParts(double stamp, uint16_t *d, uint16_t *mo, uint16_t *y, uint16_t *h, uint16_t *mi,
                uint16_t *s)
{
    const double value = stamp == 0 || !validDateTime(stamp) ? now() : stamp;
    const base::DateParts date = base::decodeDate(value);
    const base::TimeParts time = base::decodeTime(value);
    if (d)
        *d = static_cast<uint16_t>(date.day);
    if (mo)
        *mo = static_cast<uint16_t>(date.month);
    if (y)
        *y = static_cast<uint16_t>(date.year);
    if (h)
        *h = static_cast<uint16_t>(time.hour);
    if (mi)
        *mi = static_cast<uint16_t>(time.minute);
    if (s)
        *s = static_cast<uint16_t>(time.second);
}

bool networkPort(int port)
{
    const TPortRecord *r = portRecord(port);
    return r && r->IsNetworkPort;
}

} // namespace

void updateChronometer()
{
    Utilities &st = u();
    const int64_t mono = platform::clock().monotonicMs();
    for (Stopwatch &w : st.stopwatches)
        if (w.running)
            w.elapsed = split(mono - w.startMs);

    if (st.loopArmed && ++st.loopCounter == st.loopPeriod) {
        appendCommandLine("Loop -p=0");
        st.loopCounter = 0;
    }

    const double t = now();
    for (int port = 1; port <= kMaxPort; ++port) {
        Scheduled &s = st.scheduled[port];
        const TPortRecord *r = portRecord(port);
        if (r && r->PhysicalPort > 0 && s.pending && t >= s.start) {
            s.pending = false;
            StartStopAcquisition(port, 0, 1);
        }
    }

    followMcs();

    if (st.driverService)
        GenIntSetValue(0, swi::RefreshPorts, 1, 1);
}

void setCommandLineSink(CommandLineSink sink) { u().sink = std::move(sink); }

void setProcMessage(std::string_view text, int32_t code)
{
    Utilities &st = u();
    if (st.count == kRingSize) {
        // Full: the oldest unread message makes room.
        st.ring[st.readIndex] = {};
        st.readIndex = (st.readIndex + 1) % kRingSize;
        --st.count;
    }
    st.ring[st.writeIndex] = {std::string(text.substr(0, 255)), code};
    st.writeIndex = (st.writeIndex + 1) % kRingSize;
    ++st.count;
}

std::optional<std::pair<std::string, int32_t>> takeProcMessage()
{
    Utilities &st = u();
    if (st.count < 1)
        return std::nullopt;
    auto entry = std::move(st.ring[st.readIndex]);
    st.ring[st.readIndex] = {};
    st.readIndex = (st.readIndex + 1) % kRingSize;
    --st.count;
    return std::make_pair(std::move(entry.text), entry.code);
}

void startStopChronometer(int index, bool run)
{
    if (index < 0 || index > 1)
        return;
    Stopwatch &w = u().stopwatches[index];
    if (run) {
        if (!w.running) {
            w.startMs = platform::clock().monotonicMs();
            w.running = true;
        }
    } else {
        w.running = false;
    }
}

void clearChronometer(int index)
{
    if (index < 0 || index > 1)
        return;
    Stopwatch &w = u().stopwatches[index];
    w.elapsed = {};
    w.startMs = platform::clock().monotonicMs();
}

Elapsed chronometerTime(int index)
{
    return index == 0 || index == 1 ? u().stopwatches[index].elapsed : Elapsed{};
}

void startLoopTimer(int32_t ticks)
{
    u().loopArmed = true;
    u().loopCounter = 0;
    u().loopPeriod = ticks;
}

bool loopTimerArmed() { return u().loopArmed; }

void stopLoopTimer()
{
    u().loopArmed = false;
    u().loopCounter = u().loopPeriod = 0;
}

std::string dateTimeText(double value)
{
    return validDateTime(value) ? base::dateTimeToStr(value) : std::string();
}

std::optional<std::string> addSecondsToDate(int32_t seconds, std::string_view text)
{
    double value = 0;
    if (!base::parseDateTime(text, value))
        return std::nullopt;
    const std::string result = dateTimeText(base::addSeconds(value, seconds));
    if (result.empty())
        return std::nullopt;
    return result.substr(0, kDateTextMax);
}

void setAcquisitionDate(int port, std::string_view text)
{
    if (!validPort(port))
        return;
    Scheduled &s = u().scheduled[port];
    double value = 0;
    if (text == "00.00.0000 00:00:00") {
        s = {};
    } else if (base::parseDateTime(text, value)) {
        s.start = value;
        s.pending = value > 0;
    } else {
        s = {};
    }
    if (networkLibraryBound() && networkPort(port)) {
        int64_t bits = 0;
        std::memcpy(&bits, &s.start, sizeof bits);
        GenIntSetValue(bits, swi::NetSetAcquisitionDate, port, port);
    }
}

bool acquisitionDate(int port, std::string &text)
{
    text = "00.00.0000 00:00:00";
    if (!validPort(port))
        return false;
    Scheduled &s = u().scheduled[port];
    if (networkLibraryBound() && networkPort(port)) {
        int64_t bx = 0, cx = 0, dx = 0;
        GenIntGetTriple(bx, cx, dx, port, port, swi::NetAcquisitionDate);
        std::memcpy(&s.start, &cx, sizeof cx);
        s.pending = now() < s.start;
    }
    if (s.pending)
        text = dateTimeText(s.start);
    return s.pending;
}

void setActualPort(int32_t port) { u().actualPort = port; }
int32_t actualPort() { return u().actualPort; }

void setPortType(int port, uint8_t kind)
{
    if (validRecord(port))
        u().portTypes[port] = kind;
}

uint8_t portType(int port) { return validRecord(port) ? u().portTypes[port] : 0; }

int32_t nextPort()
{
    const int32_t start = u().actualPort;
    int32_t p = validRecord(start) ? start : 0;
    for (int step = 0; step < kMaxPort; ++step) {
        p = p % kMaxPort + 1;
        if (u().portTypes[p] != 0)
            return p;
    }
    return start;
}

int32_t previousPort()
{
    const int32_t start = u().actualPort;
    int32_t p = validRecord(start) ? start : 1;
    for (int step = 0; step < kMaxPort; ++step) {
        p = p <= 1 ? kMaxPort : p - 1;
        if (u().portTypes[p] != 0)
            return p;
    }
    return start;
}

void setDriverServiceFlag(bool on) { u().driverService = on; }

} // namespace core

using namespace core;

// --- Procedure messages and names ------------------------------------------------

QUMA_EXPORT void SetProcMessage(const char *text, int32_t code)
{
    core::guarded([&] { setProcMessage(textArg(text, 255), code); });
}

QUMA_EXPORT int32_t GetProcMessage(char *dest)
{
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        auto entry = takeProcMessage();
        if (!entry)
            return 0;
        copyOut(dest, entry->first);
        return entry->second;
    });
}

QUMA_EXPORT void SetProcName(int32_t index, const char *name)
{
    core::guarded([&] {
        if (index >= 0 && index < kTaskNames)
            u().procNames[index] = std::string(textArg(name, kProcNameMax));
    });
}

QUMA_EXPORT void GetProcName(int32_t index, char *dest)
{
    core::guarded([&] {
        if (index >= 0 && index < kTaskNames)
            copyOut(dest, u().procNames[index]);
    });
}

QUMA_EXPORT void SetErrorTime(int32_t seconds) { u().errorTime = seconds; }
QUMA_EXPORT int32_t GetErrorTime() { return u().errorTime; }

QUMA_EXPORT void SetKordelLevel(int32_t port, int32_t level)
{
    if (static_cast<uint32_t>(port) <= kMaxPort)
        u().levels[port] = level;
}

QUMA_EXPORT int32_t GetKordelLevel(int32_t port)
{
    return static_cast<uint32_t>(port) <= kMaxPort ? u().levels[port] : 0;
}

QUMA_EXPORT void SetKordelVersion(double version) { u().kordelVersion = version; }
QUMA_EXPORT double GetKordelVersion() { return u().kordelVersion; }
QUMA_EXPORT void SetKordelDebug(int32_t flag) { u().kordelDebug = flag; }
QUMA_EXPORT int32_t GetKordelDebug() { return u().kordelDebug; }

// The interpreter registers its command-line queue here when it loads.
QUMA_EXPORT void RegisterAppendCommandLine(void (*append)(const char *line))
{
    core::guarded([&] {
        if (append)
            setCommandLineSink([append](const std::string &line) { append(line.c_str()); });
        else
            setCommandLineSink({});
    });
}

// --- Timers and time -------------------------------------------------------------

QUMA_EXPORT void UpdateChronometer()
{
    core::guarded([&] { updateChronometer(); });
}

QUMA_EXPORT void StartStopChronometer(int32_t index, int32_t run)
{
    core::guarded([&] { startStopChronometer(index, run == 1); });
}

QUMA_EXPORT void GetChronometerTime(int32_t index, uint16_t *hours, uint16_t *minutes,
                                    uint16_t *seconds)
{
    if (index < 0 || index > 1)
        return;
    const Elapsed e = chronometerTime(index);
    if (hours)
        *hours = e.hours;
    if (minutes)
        *minutes = e.minutes;
    if (seconds)
        *seconds = e.seconds;
}

QUMA_EXPORT void ClearChronometer(int32_t index)
{
    core::guarded([&] { clearChronometer(index); });
}

QUMA_EXPORT void StartLoopTimer(int32_t ticks) { startLoopTimer(ticks); }
QUMA_EXPORT bool CheckLoopTimer() { return loopTimerArmed(); }
QUMA_EXPORT void StopLoopTimer() { stopLoopTimer(); }

QUMA_EXPORT double GetTimeCounter()
{
    return core::guarded<double>(0.0, [&]() -> double { return now(); });
}

QUMA_EXPORT double GetActualDateTime()
{
    return core::guarded<double>(0.0, [&]() -> double { return now(); });
}

QUMA_EXPORT int64_t GetDiffTime(double start)
{
    return core::guarded<int64_t>(0, [&]() -> int64_t {
        const double seconds = std::fabs(now() - start) * 86400.0;
        return std::isfinite(seconds) && seconds < 9.2e18 ? std::llround(seconds) : 0;
    });
}

QUMA_EXPORT void AddSecondsToDate(int32_t seconds, char *text)
{
    if (!text)
        return;
    core::guarded([&] {
        const std::string given(textArg(text));
        const auto result = addSecondsToDate(seconds, given);
        base::copyZ(text, kDateTextMax + 1, result ? *result : given);
    });
}

QUMA_EXPORT double ConvertStringToDate(const char *text)
{
    return core::guarded<double>(0.0, [&]() -> double {
        double value = 0;
        return base::parseDateTime(textArg(text), value) ? value : 0.0;
    });
}

QUMA_EXPORT void ConvertDateToString(double value, char *dest)
{
    core::guarded([&] { copyOut(dest, dateTimeText(value)); });
}

QUMA_EXPORT void SetAcquisitionDate(int32_t port, const char *text)
{
    core::guarded([&] { setAcquisitionDate(port, textArg(text)); });
}

QUMA_EXPORT bool GetAcquisitionDate(int32_t port, char *dest)
{
    return core::guarded<bool>(false, [&]() -> bool {
        std::string text;
        const bool pending = acquisitionDate(port, text);
        copyOut(dest, text);
        return pending;
    });
}

// --- Start and stop stamps ----------------------------------------------------------

namespace {
void stamp(int32_t spec, double TSpectrumRecord::*field, double value)
{
    TSpectrumRecord *r = validPort(spec) ? spectrumRecord(spec) : nullptr;
    if (!r)
        return;
    r->*field = value;
    r->Changed = 1;
}

void stampOut(int32_t spec, bool start, uint16_t *d, uint16_t *mo, uint16_t *y, uint16_t *h,
              uint16_t *mi, uint16_t *s)
{
    TSpectrumRecord *r = validPort(spec) ? spectrumRecord(spec) : nullptr;
    if (!r)
        return;
    if (netDeviceLibrary().bound && networkPort(spec))
        cal::FetchNetworkTimes(spec, start);
    stampParts(start ? r->StartDateTime : r->StopDateTime, d, mo, y, h, mi, s);
}
} // namespace

QUMA_EXPORT void SetStartDateTime(int32_t spec)
{
    core::guarded([&] { stamp(spec, &TSpectrumRecord::StartDateTime, now()); });
}

QUMA_EXPORT void SetStopDateTime(int32_t spec)
{
    core::guarded([&] { stamp(spec, &TSpectrumRecord::StopDateTime, now()); });
}

QUMA_EXPORT void SpecifyStartDateTime(int32_t spec, double value)
{
    core::guarded([&] { stamp(spec, &TSpectrumRecord::StartDateTime, value); });
}

QUMA_EXPORT void SpecifyStopDateTime(int32_t spec, double value)
{
    core::guarded([&] { stamp(spec, &TSpectrumRecord::StopDateTime, value); });
}

QUMA_EXPORT void GetStartDateTime(int32_t spec, uint16_t *day, uint16_t *month, uint16_t *year,
                                  uint16_t *hour, uint16_t *minute, uint16_t *second)
{
    core::guarded([&] { stampOut(spec, true, day, month, year, hour, minute, second); });
}

QUMA_EXPORT void GetStopDateTime(int32_t spec, uint16_t *day, uint16_t *month, uint16_t *year,
                                 uint16_t *hour, uint16_t *minute, uint16_t *second)
{
    core::guarded([&] { stampOut(spec, false, day, month, year, hour, minute, second); });
}

// --- Ports and devices -------------------------------------------------------------

QUMA_EXPORT void SetActualPort(int32_t port) { setActualPort(port); }
QUMA_EXPORT int32_t GetActualPort() { return actualPort(); }
QUMA_EXPORT void SetPortType(int32_t port, int32_t kind)
{
    setPortType(port, static_cast<uint8_t>(kind & 0xFF));
}
QUMA_EXPORT uint8_t GetPortType(int32_t port) { return portType(port); }
QUMA_EXPORT int32_t GetNextPort() { return nextPort(); }
QUMA_EXPORT int32_t GetPreviousPort() { return previousPort(); }

QUMA_EXPORT void SetService(int32_t spec, int32_t index, int32_t value)
{
    core::guarded([&] {
        if (!validPort(spec) || index < 0 || index > 5 || !isFirstProcess())
            return;
        if (TSpectrumRecord *r = spectrumRecord(spec))
            r->Services[index] = value;
    });
}

QUMA_EXPORT int32_t GetService(int32_t spec, int32_t index)
{
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        if (!validPort(spec) || index < 0 || index > 5)
            return 0;
        const TSpectrumRecord *r = spectrumRecord(spec);
        return r ? r->Services[index] : 0;
    });
}

QUMA_EXPORT bool CheckPortAvailable(int32_t port)
{
    return core::guarded<bool>(false, [&]() -> bool {
        const TPortRecord *r = portRecord(port);
        return r && r->PhysicalPort >= 0;
    });
}

QUMA_EXPORT int64_t GetFastCounts(int32_t port)
{
    return core::guarded<int64_t>(
        0, [&]() -> int64_t { return GenIntGetValue(swi::FastCounts, 0, port); });
}

QUMA_EXPORT int64_t GetSlowCounts(int32_t port)
{
    return core::guarded<int64_t>(
        0, [&]() -> int64_t { return GenIntGetValue(swi::SlowCounts, 0, port); });
}

QUMA_EXPORT void SetDrvTimerFlag(int32_t flag) { setDriverServiceFlag((flag & 0xFF) != 0); }

QUMA_EXPORT int32_t SWIChangeComPort(int32_t *comPort, int32_t port, int32_t newPort)
{
    int32_t result = 0;
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        serialPortCommand(swi::ChangeComPort, comPort, port, newPort, result);
        return result;
    });
}

QUMA_EXPORT int32_t SWIGetComPort(int32_t *comPort, int32_t port)
{
    int32_t result = 0;
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        serialPortCommand(swi::ComPort, comPort, port, 0, result);
        return result;
    });
}

QUMA_EXPORT int32_t SWIChangeComSpeed(int32_t *speed, int32_t port, int32_t newSpeed)
{
    int32_t result = 0;
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        serialPortCommand(swi::ChangeComSpeed, speed, port, newSpeed, result);
        return result;
    });
}

QUMA_EXPORT int32_t SWIGetComSpeed(int32_t *speed, int32_t port)
{
    int32_t result = 0;
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        serialPortCommand(swi::ComSpeed, speed, port, 0, result);
        return result;
    });
}

QUMA_EXPORT int32_t SWICloseComPort(int32_t *comPort, int32_t port)
{
    int32_t result = 0;
    return core::guarded<int32_t>(0, [&]() -> int32_t {
        serialPortCommand(swi::CloseComPort, comPort, port, 0, result);
        return result;
    });
}

QUMA_EXPORT void SetWeight(double weight) { u().weight = weight; }
QUMA_EXPORT double GetWeight() { return u().weight; }

QUMA_EXPORT void SetNuclideDatabaseName(const char *fileName)
{
    core::guarded([&] {
        const std::string_view name = textArg(fileName);
        const auto slash = name.find_last_of("\\/");
        u().nuclideDatabase =
            std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
        u().nuclideDatabase.resize(std::min<size_t>(u().nuclideDatabase.size(), 255));
    });
}

QUMA_EXPORT void GetNuclideDatabaseName(char *dest)
{
    core::guarded([&] { copyOut(dest, u().nuclideDatabase); });
}

QUMA_EXPORT void GetDRVDLLName(unsigned char *name)
{
    core::guarded([&] {
        if (name)
            base::putShortString(name, driverFileName());
    });
}

QUMA_EXPORT void InsertSpaces(unsigned char *text)
{
    if (text)
        for (int i = 1; i <= text[0]; ++i)
            if (text[i] == '_')
                text[i] = ' ';
}

QUMA_EXPORT void DeleteSpaces(unsigned char *text)
{
    if (text)
        for (int i = 1; i <= text[0]; ++i)
            if (text[i] == ' ')
                text[i] = '_';
}
