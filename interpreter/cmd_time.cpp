// DoGetTimeGroup: time, date and date-time texts, the day number, the day
// name, a random number, core values (weight, serial number, number of
// ports), the configuration directory, and the acting keywords Remove,
// SetStopBatch and ShowDebugMessage, and the value of a DDE link's item.
#include <cmath>
#include <random>
#include <string>

#include <array>
#include <filesystem>

#include "base/datetime.h"
#include "base/numtext.h"
#include "include/Qumaint32.h"
#include "interpreter/areas.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/handler.h"
#include "interpreter/links.h"
#include "interpreter/text.h"
#include "platform/clock.h"

namespace kordel {
namespace {

enum TimeMode {
    GetTimeMode = 160,
    GetDateMode = 161,
    GetSDateMode = 162,
    GetDateTimeMode = 163,
    GetActualDateTimeMode = 164,
    GetExtendedDateTimeMode = 173,
    GetDayOfWeekMode = 176,
    RandomMode = 178,
    RemoveMode = 165,
    GetWeightMode = 166,
    GetWorkingDirectoryMode = 167,
    DDEGetItemValueMode = 168,
    DDEAuxGetItemValueMode = 169,
    SetStopBatchMode = 170,
    ShowDebugMessageMode = 174,
    GetSerialNumberMode = 175,
    GetNumberOfPortsMode = 177,
};

constexpr int kLastPort = 64;

// Remove name [spectrum]: deletes a file below the spectrum's directory (n >
// 0) or the configuration directory; a name leading out of that directory
// is refused with error 31. A missing file is no error.
void removeFile(KordelTask &task, const std::string &name, int32_t n)
{
    if (n > kLastPort)
        return setTaskError(task, 31, std::to_string(n));
    const std::optional<std::string> path =
        fileBelow(n > 0 ? spectrumDirectoryOf(n) : configDirectory(), name);
    if (!path)
        return setTaskError(task, 31, name);
    std::error_code ec;
    if (!std::filesystem::is_directory(*path, ec))
        std::filesystem::remove(*path, ec);
    nextLine(task);
}

// The keywords that act or read the core: true when mode is one of them
// (the task advanced or got its error).
bool otherTimeMode(KordelTask &task, const std::string &args, int mode, const std::string &name,
                   int32_t n)
{
    std::string value;
    switch (mode) {
    case RemoveMode:
        removeFile(task, name, n);
        return true;
    case SetStopBatchMode:
        task.StopBatch = text::upper(name);
        nextLine(task);
        return true;
    case ShowDebugMessageMode:
        trace(name);
        nextLine(task);
        return true;
    case GetWeightMode:
        value = base::safeFormat("%.3f", {GetWeight()});
        break;
    case GetWorkingDirectoryMode:
        value = configDirectory();
        break;
    case GetSerialNumberMode: {
        if (n < 0 || n > kLastPort) {
            setTaskError(task, 31, std::to_string(n));
            return true;
        }
        std::array<char, 512> buf{};
        GetSerialNumber(n, 0, buf.data());
        buf.back() = 0;
        value = buf.data();
        break;
    }
    case GetNumberOfPortsMode:
        value = std::to_string(GetNumberOfLocalPorts());
        break;
    case DDEGetItemValueMode:
    case DDEAuxGetItemValueMode: {
        const DdeLink &link = ddeLink(mode == DDEAuxGetItemValueMode);
        if (!ddeLinkUp(link)) {
            setTaskError(task, 45, args);
            return true;
        }
        // A variable holds one line: line ends of the value are dropped.
        for (char c : link.itemValue.substr(0, 255))
            if (c != '\r' && c != '\n')
                value += c;
        break;
    }
    default:
        return false;
    }
    if (writeResult(task, name, value))
        nextLine(task);
    return true;
}

// A pseudo-random integer 0 .. n - 1 (0 when n < 1).
int randomBelow(int n)
{
    if (n < 1)
        return 0;
    static std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, n - 1)(engine);
}

// The value of a clock getter, false for a mode that is not one.
bool clockValue(int mode, int n, std::string &value)
{
    const double now = platform::clock().now();
    switch (mode) {
    case GetTimeMode:
        value = base::formatDateTime("hh:nn:ss", now);
        return true;
    case GetDateMode:
        value = base::formatDateTime("dd.mm.yyyy", now);
        return true;
    case GetSDateMode:
        value = base::formatDateTime("ddmmyy", now);
        return true;
    case GetDateTimeMode:
        value = base::formatDateTime("dd.mm.yyyy hh:nn:ss", now);
        return true;
    case GetActualDateTimeMode:
        value = base::safeFormat("%.6f", {now});
        return true;
    case GetExtendedDateTimeMode:
        value = base::formatDateTime("dd.mm.yyyy hh:nn:ss:zzz", now);
        return true;
    case GetDayOfWeekMode:
        value = base::formatDateTime("ddd", now);
        return true;
    case RandomMode:
        value = std::to_string(randomBelow(n));
        return true;
    default:
        return false;
    }
}

// DoGetTimeGroup variable [number]
void doGetTimeGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    std::string name, value;
    int32_t n = -1;
    const int given = scanArguments(args, "%s %d", {&name, &n});
    const bool clock = clockValue(mode, n, value);
    if (given < 1) {
        setTaskError(task, 21, args);
        return;
    }
    if (!clock) {
        if (!otherTimeMode(task, args, mode, name, n))
            raiseNotBuilt(task);
        return;
    }
    if (!writeResult(task, name, value))
        return;
    nextLine(task);
}

constexpr HandlerRow kTimeHandlers[] = {
    {"DoGetTimeGroup", doGetTimeGroup},
};

} // namespace

void registerTimeCommands() { registerHandlers(kTimeHandlers); }

} // namespace kordel
