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
#include "include/qumalimits.h"
#include "interpreter/cmd_time.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/handler.h"
#include "interpreter/links.h"
#include "interpreter/text.h"
#include "platform/clock.h"

namespace kordel {
namespace time {

// Remove name [spectrum]: deletes a file of the spectrum's folder (n > 0) or
// of the configuration folder (the rule of every file name, filepaths.h;
// a refused name is error 31). A missing file is no error.
void removeFile(KordelTask &task, const std::string &name, int32_t n)
{
    if (n > limits::kSpectra)
        return setTaskError(task, 31, std::to_string(n));
    const std::optional<std::string> path =
        procedureFile(n > 0 ? spectrumDirectoryOf(n) : configDirectory(), name);
    if (!path)
        return setTaskError(task, 31, refusedFileName(name));
    std::error_code ec;
    if (!std::filesystem::is_directory(*path, ec))
        std::filesystem::remove(*path, ec);
    nextLine(task);
}

// The keywords that act or read the core: true when mode is one of them
// (the task advanced or got its error).
bool otherTimeMode(KordelTask &task, const std::string &args, GetTimeMode mode,
                   const std::string &name, int32_t n)
{
    std::string value;
    switch (mode) {
    case GetTimeMode::Remove:
        removeFile(task, name, n);
        return true;
    case GetTimeMode::SetStopBatch:
        task.StopBatch = text::upper(name);
        nextLine(task);
        return true;
    case GetTimeMode::ShowDebugMessage:
        trace(name);
        nextLine(task);
        return true;
    case GetTimeMode::GetWeight:
        value = base::safeFormat("%.3f", {GetWeight()});
        break;
    case GetTimeMode::GetWorkingDirectory:
        value = configDirectory();
        break;
    case GetTimeMode::GetSerialNumber: {
        if (!limits::isSlot(n)) {
            setTaskError(task, 31, std::to_string(n));
            return true;
        }
        std::array<char, 512> buf{};
        GetSerialNumber(n, 0, buf.data());
        buf.back() = 0;
        value = buf.data();
        break;
    }
    case GetTimeMode::GetNumberOfPorts:
        value = std::to_string(GetNumberOfLocalPorts());
        break;
    case GetTimeMode::DDEGetItemValue:
    case GetTimeMode::DDEAuxGetItemValue: {
        const DdeLink &link = ddeLink(mode == GetTimeMode::DDEAuxGetItemValue);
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
bool clockValue(GetTimeMode mode, int n, std::string &value)
{
    const double now = platform::clock().now();
    switch (mode) {
    case GetTimeMode::GetTime:
        value = base::formatDateTime("hh:nn:ss", now);
        return true;
    case GetTimeMode::GetDate:
        value = base::formatDateTime("dd.mm.yyyy", now);
        return true;
    case GetTimeMode::GetSDate:
        value = base::formatDateTime("ddmmyy", now);
        return true;
    case GetTimeMode::GetDateTime:
        value = base::formatDateTime("dd.mm.yyyy hh:nn:ss", now);
        return true;
    case GetTimeMode::GetActualDateTime:
        value = base::safeFormat("%.6f", {now});
        return true;
    case GetTimeMode::GetExtendedDateTime:
        value = base::formatDateTime("dd.mm.yyyy hh:nn:ss:zzz", now);
        return true;
    case GetTimeMode::GetDayOfWeek:
        value = base::formatDateTime("ddd", now);
        return true;
    case GetTimeMode::Random:
        value = std::to_string(randomBelow(n));
        return true;
    default:
        return false;
    }
}

// DoGetTimeGroup variable [number]
void doGetTimeGroup(KordelTask &task, const std::string &args, bool &handled, int modeNumber, int)
{
    const auto mode = GetTimeMode(modeNumber);
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t n = arg.optInteger(-1);
    std::string value;
    const bool clock = clockValue(mode, n, value);
    if (!clock) {
        if (!otherTimeMode(task, args, mode, name, n))
            raiseNotBuilt(task);
        return;
    }
    if (!writeResult(task, name, value))
        return;
    nextLine(task);
}

} // namespace time

} // namespace kordel
