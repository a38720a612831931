// Serial waits and the serial-port open request, the FHZ621, FH6010 and
// FH40G dose-rate meters, the GPS fix and the SIG drive wait: the commands
// that talk to serial instruments through the serial library.
#include <cstdio>
#include <map>
#include <vector>

#include "base/datetime.h"
#include "base/numtext.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/Qumacomm32.h"
#include "include/Qumaint32.h"
#include "interpreter/cmd_serial.h"
#include "interpreter/eberline.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/serialport.h"
#include "interpreter/sigframe.h"
#include "platform/bus.h"
#include "platform/clock.h"

namespace kordel {

namespace serial {

using base::upper;

std::string comText(int32_t port) { return "COM" + std::to_string(port); }

// "%.3f" above 0, else "%.0f" (0 gives "0", -1 gives "-1").
std::string meterValue(double v, int decimals)
{
    return v > 0 ? base::formatFixed(v, decimals) : base::formatFixed(v, 0);
}

// --- Serial waits ------------------------------------------------------------------

void waitForComString(KordelTask &task, int32_t port, const std::string &name,
                      const std::string &expected, const std::string &send, int32_t lineFeed,
                      double seconds, bool sends)
{
    if (!task.test(FlagW)) {
        if (sends) {
            char line[128];
            while (ReadCOMString(port, line) == 1) {
            }
            int32_t sent = 0;
            {
                BlockingCall p(task);
                uint64_t byte = 0;
                if (send.size() == 4 && (send[0] == '0') && (send[1] == 'X' || send[1] == 'x') &&
                    base::parseHex(std::string_view(send).substr(2), byte)) {
                    // The hexadecimal byte form goes alone, without a line feed.
                    sent = SendCOMChar(port, static_cast<int32_t>(byte));
                } else {
                    std::string text = send;
                    if (lineFeed == 1)
                        text += '\n';
                    std::vector<char> buffer(text.begin(), text.end());
                    buffer.push_back('\0');
                    sent = SendCOMString(port, buffer.data());
                }
            }
            if (sent == 0) {
                setTaskError(task, 43, comText(port));
                return;
            }
        }
        beginWait(task, seconds);
        return;
    }
    if (GetCOMError(port) == 1 || waitExpired(task)) {
        setTaskError(task, 43, comText(port));
        return;
    }
    char line[128] = {};
    while (ReadCOMString(port, line) == 1) {
        if (expected == "^" || base::equalsNoCase(expected, line)) {
            if (writeResult(task, name, line))
                endWait(task);
            return;
        }
    }
}

void doWaitCOMStringGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    const bool bcl40 = WaitCOMStringMode(mode) == WaitCOMStringMode::WaitBCL40ComString;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const std::string name = arg.checkString();
    const std::string expected = arg.checkString();
    const std::string send = bcl40 ? arg.optString() : arg.checkString();
    const int32_t lineFeed = arg.optInteger();
    waitForComString(task, port, name, expected, send, lineFeed, bcl40 ? 90 : 30, !bcl40);
}

void doCustomTimeWaitCOMString(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const std::string name = arg.checkString();
    const std::string expected = arg.checkString();
    const std::string send = arg.checkString();
    int32_t minutes = arg.checkInteger();
    int32_t seconds = arg.checkInteger();
    const int32_t lineFeed = arg.optInteger();
    minutes = std::clamp(minutes, 0, 59);
    seconds = std::clamp(seconds, 0, 59);
    if (minutes == 0 && seconds == 0)
        seconds = 30;
    waitForComString(task, port, name, expected, send, lineFeed, minutes * 60.0 + seconds, true);
}

// --- FHZ621 --------------------------------------------------------------------------

// Counter times set per port, so that a counter read waits as long as the
// count can run.
std::map<int32_t, int32_t> &counterTimes()
{
    static std::map<int32_t, int32_t> times;
    return times;
}

// Sends a command and reads its answer's number: the answer is the command
// word, a blank and a number ('-' in third position reads as a blank);
// another word or no number gives -1. False when a step failed.
bool fhzExchange(int32_t port, const std::string &command, double &value)
{
    if (SendFHZ621COMString(port, command.c_str()) != 0)
        return false;
    char answer[128] = {};
    if (ReadFHZ621COMString(port, answer) != 1)
        return false;
    std::string a = answer;
    if (a.size() > 2 && a[2] == '-')
        a[2] = ' ';
    value = -1;
    const size_t blank = a.find(' ');
    if (blank == std::string::npos || a.substr(0, blank) != command)
        return true;
    std::string number = a.substr(blank + 1);
    while (!number.empty() && number.front() == ' ')
        number.erase(0, 1);
    const size_t end = number.find(' ');
    if (end != std::string::npos)
        number.resize(end);
    double v = 0;
    if (base::parseDouble(number, v))
        value = v;
    return true;
}

bool writeAndAdvance(KordelTask &task, const std::string &name, const std::string &value)
{
    if (!writeResult(task, name, value))
        return false;
    task.ErrorCode = 0;
    nextLine(task);
    return true;
}

void doReadFHZ621DoseRate(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t port = arg.checkInteger();
    std::string result = "-1";
    {
        BlockingCall p(task);
        double v = 0;
        if (fhzExchange(port, "RD", v))
            result = meterValue(v, 3);
    }
    writeAndAdvance(task, name, result);
}

void doSetFHZ621CounterTime(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t port = arg.checkInteger();
    const int32_t seconds = arg.checkInteger();
    std::string result = "-1";
    {
        BlockingCall p(task);
        if (SendFHZ621COMString(port, ("CT" + std::to_string(seconds)).c_str()) == 0) {
            platform::clock().sleepMs(200);
            double v = 0;
            if (fhzExchange(port, "CP", v) && v == seconds) {
                result = "0";
                counterTimes()[port] = seconds;
            }
        }
    }
    writeAndAdvance(task, name, result);
}

void doStartFHZ621Measurement(KordelTask &task, const std::string &args, const char *command)
{
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t port = arg.checkInteger();
    std::string result;
    {
        BlockingCall p(task);
        result = SendFHZ621COMString(port, command) == 0 ? "0" : "-1";
    }
    writeAndAdvance(task, name, result);
}

void doStartFHZ621CounterMeasurement(KordelTask &task, const std::string &args, bool &handled, int,
                                     int)
{
    handled = true;
    doStartFHZ621Measurement(task, args, "CG");
}

void doStartFHZ621BackgroundMeasurement(KordelTask &task, const std::string &args, bool &handled,
                                        int, int)
{
    handled = true;
    doStartFHZ621Measurement(task, args, "TG");
}

// Waits for the counter measurement: one deadline for the whole wait (10 s
// beyond the counter time set on the port) and one status question per
// second, so a meter whose count never ends cannot hold the task for ever.
void doReadFHZ621CounterDoseRate(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t port = arg.checkInteger();
    platform::Clock &clock = platform::clock();
    if (!task.test(FlagW)) {
        auto it = counterTimes().find(port);
        beginWait(task, 10.0 + (it == counterTimes().end() ? 0 : std::max(0, it->second)));
        task.LastShowTime = 0;
        return;
    }
    std::string result;
    if (waitExpired(task)) {
        result = "-1";
    } else {
        if (task.LastShowTime != 0 &&
            (clock.now() - task.LastShowTime) * base::kSecondsPerDay < 1.0)
            return;
        task.LastShowTime = clock.now();
        BlockingCall p(task);
        double c = 0;
        if (!fhzExchange(port, "C?", c)) {
            result = "-1";
        } else if (c != 1 && c != -1) {
            return; // still counting
        } else {
            double d = 0;
            result = (c == -1 || !fhzExchange(port, "CD", d) || d == -1) ? "-1" : meterValue(d, 3);
        }
    }
    task.Flags = task.SavedFlags;
    task.WaitUntil = 0;
    task.WaitDeadlineMs = 0;
    writeAndAdvance(task, name, result);
}

// --- FH6010 and GPS --------------------------------------------------------------------

void doReadFH6010DoseRate(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t port = arg.checkInteger();
    const int32_t detector = arg.checkInteger();
    const double v = readFH6010(port, detector, "RD");
    writeAndAdvance(task, name, v > 0 ? base::formatFixed(v, 2) : base::formatFixed(v, 0));
}

void doGetGPSCoordinates(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string first = arg.checkString();
    const std::string second = arg.checkString();
    const std::string valid = arg.checkString();
    double lat = 0, lon = 0;
    int32_t fix = 0;
    char ns = 0, ew = 0;
    GetGPSCoordinates(&lat, &lon, &fix, &ns, &ew);
    if (!writeResult(task, first, base::formatFixed(lat * 1000, 0)) ||
        !writeResult(task, second, base::formatFixed(lon * 1000, 0)))
        return;
    writeAndAdvance(task, valid, fix > 0 ? "1" : "0");
}

// --- FH40G -------------------------------------------------------------------------------

// The meter's command numbers of the three groups; 0 for a mode that is none.
int fh40gType(FH40GClearDoseMode mode)
{
    using M = FH40GClearDoseMode;
    switch (mode) {
    case M::FH40GReadDoseRateDimension:
        return 2;
    case M::FH40GReadDoseRateAlarmLevel:
        return 3;
    case M::FH40GReadHardwareName:
        return 5;
    case M::FH40GReadHardwareNumber:
        return 6;
    case M::FH40GReadBatteryPower:
        return 7;
    case M::FH40GClearDose:
        return 31;
    case M::FH40GReadDoseAlarmLevel:
        return 8;
    case M::FH40GSetAutoAlarmResetOn:
        return 32;
    case M::FH40GSetAutoAlarmResetOff:
        return 33;
    }
    return 0;
}

int fh40gType(FH40GReadDoseRateMode mode)
{
    using M = FH40GReadDoseRateMode;
    switch (mode) {
    case M::FH40GReadDoseRate:
        return 1;
    case M::FH40GReadDateTime:
        return 4;
    case M::SVG2ReadDoseRate:
        return 34;
    }
    return 0;
}

int fh40gType(FH40GWriteDoseRateAlarmLevelMode mode)
{
    using M = FH40GWriteDoseRateAlarmLevelMode;
    switch (mode) {
    case M::FH40GWriteDoseRateAlarmLevel:
        return 21;
    case M::FH40GWriteDateTime:
        return 22;
    case M::FH40GWriteHardwareName:
        return 23;
    case M::FH40GWriteDoseAlarmLevel:
        return 24;
    }
    return 0;
}

std::string fh40g(KordelTask &task, int32_t port, int type, const std::string &value = {})
{
    base::ShortString buffer(value);
    BlockingCall p(task);
    DoFH40GCommand(port, type, buffer.bytes, 255);
    return buffer.str();
}

void doFH40GClearDoseGroup(KordelTask &task, const std::string &args, bool &handled, int modeNumber,
                           int)
{
    handled = true;
    const auto mode = FH40GClearDoseMode(modeNumber);
    if (fh40gType(mode) == 0) {
        raiseNotBuilt(task);
        return;
    }
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t port = arg.checkInteger();
    writeAndAdvance(task, name, fh40g(task, port, fh40gType(mode)));
}

void doFH40GReadDoseRateGroup(KordelTask &task, const std::string &args, bool &handled,
                              int modeNumber, int)
{
    handled = true;
    const auto mode = FH40GReadDoseRateMode(modeNumber);
    if (fh40gType(mode) == 0) {
        raiseNotBuilt(task);
        return;
    }
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const std::string v1 = arg.checkString();
    const std::string v2 = arg.checkString();
    const std::string v3 = arg.checkString();
    const std::string answer = fh40g(task, port, fh40gType(mode));
    std::string f1, f2, f3;
    if (answer.find("Error") != std::string::npos) {
        const bool date = mode == FH40GReadDoseRateMode::FH40GReadDateTime;
        f1 = date ? "00.00.00" : "0.0000";
        f2 = date ? "00:00:00" : "\xB5Sv/h";
        f3 = answer;
    } else {
        // A missing '@' leaves the field before it empty.
        const size_t a = answer.find('@');
        const std::string rest = a == std::string::npos ? answer : answer.substr(a + 1);
        f1 = a == std::string::npos ? std::string() : answer.substr(0, a);
        const size_t b = rest.find('@');
        f2 = b == std::string::npos ? std::string() : rest.substr(0, b);
        f3 = b == std::string::npos ? rest : rest.substr(b + 1);
    }
    if (writeResult(task, v1, f1) && writeResult(task, v2, f2))
        writeAndAdvance(task, v3, f3);
}

void doFH40GWriteDoseRateAlarmLevelGroup(KordelTask &task, const std::string &args, bool &handled,
                                         int modeNumber, int)
{
    handled = true;
    using M = FH40GWriteDoseRateAlarmLevelMode;
    const auto mode = M(modeNumber);
    if (fh40gType(mode) == 0) {
        raiseNotBuilt(task);
        return;
    }
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t port = arg.checkInteger();
    const std::string value = arg.checkString();
    std::string sent;
    const char *head = "";
    const char *ok = "";
    switch (mode) {
    case M::FH40GWriteDoseRateAlarmLevel:
    case M::FH40GWriteDoseAlarmLevel: {
        double v = 0;
        if (!base::parseDouble(value, v)) {
            setTaskError(task, 31, value);
            return;
        }
        sent = base::formatExpDigits(v, 4);
        const bool rate = mode == M::FH40GWriteDoseRateAlarmLevel;
        head = rate ? "FH40GWriteDoseRateAlarmLevel:" : "FH40GWriteDoseAlarmLevel:";
        ok = rate ? "FH40GWriteDoseRateAlarmLevel: New dose rate alarm level set!"
                  : "FH40GWriteDoseAlarmLevel: New dose rate alarm level set!";
        break;
    }
    case M::FH40GWriteDateTime: {
        base::DateTime dt = 0;
        if (!base::parseDateTime(value, dt)) {
            setTaskError(task, 31, value);
            return;
        }
        sent = base::formatDateTime("yymmddhhnnss", dt);
        head = "FH40GWriteDateTime:";
        ok = "FH40GWriteDateTime:New date and time set!";
        break;
    }
    case M::FH40GWriteHardwareName:
    default: {
        sent = upper(value);
        bool good = !sent.empty() && sent.size() <= 6;
        for (char c : sent)
            good = good && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));
        if (!good) {
            setTaskError(task, 31, value);
            return;
        }
        head = "FH40GWriteHardwareName:";
        ok = "FH40GWriteHardwareName:New hardware name set!";
        break;
    }
    }
    const std::string answer = fh40g(task, port, fh40gType(mode), sent);
    writeAndAdvance(task, name,
                    answer.find("OK") != std::string::npos ? std::string(ok) : head + answer);
}

// --- SIG drive wait -------------------------------------------------------------------

uint16_t sigMask(const std::string &word, bool error)
{
    static const std::pair<const char *, uint16_t> states[] = {
        {"STAND", 8}, {"REFOK", 4}, {"INITOK", 2}, {"READY", 1}};
    static const std::pair<const char *, uint16_t> errors[] = {
        {"ERROR4", 0x800}, {"ERROR3", 0x400}, {"ERROR2", 0x200}, {"ERROR1", 0x100}};
    const std::string u = upper(word);
    for (const auto &[name, mask] : error ? errors : states)
        if (u == name)
            return mask;
    return 0;
}

std::string dateTimeText(double dt) { return base::dateTimeToStr(dt); }

// Sends a drive command and polls the drive's status every 0.5 s until the
// wanted state bit or an error bit appears. Each report of a working drive
// gives it another 10 s, but the wait as a whole ends after kSigOverallS
// seconds, so a drive that reports "working" for ever cannot hold the task.
constexpr double kSigOverallS = 600;

// Start of each task's drive wait on the monotonic clock.
std::map<const KordelTask *, int64_t> &sigStarted()
{
    static std::map<const KordelTask *, int64_t> started;
    return started;
}

void doWaitForSIGCOMString(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const std::string var = arg.checkString();
    const std::string state = arg.checkString();
    const std::string error = arg.checkString();
    const std::string command = arg.checkString();
    const uint16_t stateMask = sigMask(state, false);
    if (stateMask == 0) {
        setTaskError(task, 21, state);
        return;
    }
    const uint16_t errorMask = sigMask(error, true);
    if (errorMask == 0) {
        setTaskError(task, 21, error);
        return;
    }
    platform::Clock &clock = platform::clock();
    if (!task.test(FlagW)) {
        beginWait(task, 10);
        sigStarted()[&task] = clock.monotonicMs();
        writeLog("SIG", "Initializing timeout to " + dateTimeText(task.WaitUntil));
        task.LastShowTime = clock.now();
        std::string frame = command;
        int sent = -1;
        {
            BlockingCall p(task);
            if (!buildSIGFrame(frame, 255)) {
                setTaskError(task, 17, frame);
                return;
            }
            sent = SendSIGCOMString(port, frame.c_str());
        }
        if (sent != 0) {
            setTaskError(task, 43, comText(port));
            return;
        }
        writeLog("SIG", "Sending done: " + frame);
        return;
    }
    if ((clock.now() - task.LastShowTime) * base::kSecondsPerDay < 0.5)
        return;
    task.LastShowTime = clock.now();
    const auto started = sigStarted().find(&task);
    const bool overall = started != sigStarted().end() &&
                         clock.monotonicMs() - started->second > kSigOverallS * 1000;
    if (waitExpired(task) || overall) {
        writeLog("SIG", "timeout!!! " + dateTimeText(task.WaitUntil));
        sigStarted().erase(&task);
        setTaskError(task, 43, comText(port) + " TIMEOUT");
        return;
    }
    uint16_t st = 0, si = 0;
    int32_t p = 0;
    if (GetSIGStatus(port, &st, &si, &p) != 0) {
        sigStarted().erase(&task);
        setTaskError(task, 43, comText(port) + " SIGSTAT");
        return;
    }
    char line[64];
    std::snprintf(line, sizeof line, "SIG: ST=%x SI=%x P=%x", st, si, static_cast<unsigned>(p));
    writeLog("KORD", line);
    if (st & errorMask) {
        sigStarted().erase(&task);
        setTaskError(task, 43, comText(port) + " " + error);
        return;
    }
    if ((st & 0xFF) > 31) {
        task.WaitUntil = clock.now() + 10 / base::kSecondsPerDay;
        task.WaitDeadlineMs = clock.monotonicMs() + 10000;
        writeLog("SIG", "Initializing new timeout to " + dateTimeText(task.WaitUntil));
    }
    if (st & stateMask) {
        sigStarted().erase(&task);
        if (writeResult(task, var, std::to_string(p)))
            endWait(task);
        return;
    }
    BlockingCall poll(task);
    SendSIGCOMString(port, "");
}

} // namespace serial

int baudCode(int32_t baud)
{
    switch (baud / 100) {
    case 12:
        return 1;
    case 24:
        return 2;
    case 48:
        return 3;
    case 96:
        return 4;
    case 144:
        return 5;
    case 192:
        return 6;
    case 288:
        return 7;
    case 384:
        return 8;
    case 576:
        return 9;
    case 1152:
        return 10;
    default:
        return 0;
    }
}

bool waitSerialAnswer(KordelTask &task, int32_t port, int32_t baud, char parity, int32_t deviceType,
                      int32_t stopBits, int32_t dataBits)
{
    if (!task.test(FlagW)) {
        const char par = serial::upper(std::string(1, parity))[0];
        const int code = baudCode(baud);
        if (deviceType < 0 || deviceType >= 12) {
            setTaskError(task, 21, std::to_string(deviceType));
            return false;
        }
        if (code == 0) {
            setTaskError(task, 21, std::to_string(baud));
            return false;
        }
        if (par != 'N' && par != 'O' && par != 'E') {
            setTaskError(task, 21, std::string(1, parity));
            return false;
        }
        if (dataBits != 7 && dataBits != 8) {
            setTaskError(task, 21, std::to_string(dataBits));
            return false;
        }
        if (stopBits != 1 && stopBits != 2) {
            setTaskError(task, 21, std::to_string(stopBits));
            return false;
        }
        const platform::TargetId window = platform::bus().findWindow("TSerialCom", "");
        if (window == 0) {
            setTaskError(task, 43, std::to_string(port));
            return false;
        }
        platform::Message m;
        m.msg = QM_OPEN_COMPORT;
        m.wParam = (port & 0xFF) | ((deviceType & 0xFF) << 8);
        m.lParam = static_cast<int64_t>(
            static_cast<uint32_t>(code) |
            (static_cast<uint32_t>(static_cast<unsigned char>(par)) << 8) |
            (static_cast<uint32_t>(dataBits) << 16) | (static_cast<uint32_t>(stopBits) << 24));
        {
            BlockingCall p(task);
            platform::bus().sendMessage(window, m, 10000);
        }
        beginWait(task, 10);
        return true;
    }
    const int32_t state = GetCOMStat(port);
    if (waitExpired(task) || state == 0) {
        setTaskError(task, 43, std::to_string(port));
        return false;
    }
    if (state == 1) {
        task.ErrorCode = 0;
        task.Flags = task.SavedFlags;
    }
    return true;
}

int32_t comCharByte(std::string_view text)
{
    uint64_t v = 0;
    if (text.size() == 4 && text[0] == '0' && (text[1] == 'X' || text[1] == 'x') &&
        base::parseHex(text.substr(2), v))
        return static_cast<int32_t>(v);
    return text.empty() ? -1 : static_cast<unsigned char>(text[0]);
}

int32_t comOutputLineCode(std::string_view word)
{
    static constexpr std::pair<const char *, int32_t> kLines[] = {
        {"CLRDTR", 6}, {"CLRRTS", 4}, {"SETDTR", 5}, {"SETRTS", 3}};
    const std::string u = serial::upper(std::string(word));
    for (const auto &[name, code] : kLines)
        if (u == name)
            return code;
    return 0;
}

bool serialStringCommand(KordelTask &task, setters::SetProgramNameMode mode, int32_t port,
                         const std::string &text, int count, int32_t lineFeed)
{
    // A send that the library reports as failed: error 43 with the port.
    auto sent = [&](bool ok) {
        if (!ok)
            setTaskError(task, 43, serial::comText(port));
        return ok;
    };
    // A reader's text (empty when the library reported nothing) to the
    // variable named by the text argument.
    auto store = [&](const char *line) { return writeResult(task, text, line); };
    // A call that may wait serving events runs with P set.
    auto blocking = [&](auto call) {
        BlockingCall p(task);
        return call();
    };
    using M = setters::SetProgramNameMode;
    switch (mode) {
    case M::SendCOMString: {
        // The library appends its terminator and empties the buffer it is given.
        std::string line = text;
        if (count >= 3 && lineFeed == 1)
            line += '\n';
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        return sent(blocking([&] { return SendCOMString(port, buffer.data()); }) != 0);
    }
    case M::SendCOMChar: {
        const int32_t byte = comCharByte(text);
        if (byte < 0) {
            setTaskError(task, 21, text);
            return false;
        }
        return sent(blocking([&] { return SendCOMChar(port, byte); }) != 0);
    }
    case M::ReadCOMString: {
        char line[128] = {};
        ReadCOMString(port, line);
        return store(line);
    }
    case M::SendSIGCOMString: {
        std::string frame = text;
        if (!buildSIGFrame(frame, 255)) {
            setTaskError(task, 17, frame);
            return false;
        }
        return sent(blocking([&] { return SendSIGCOMString(port, frame.c_str()); }) == 0);
    }
    case M::ReadSIGCOMString: {
        char line[64] = {};
        ReadSIGCOMString(port, line);
        return store(line);
    }
    case M::SetCOMOutputLine:
        if (const int32_t code = comOutputLineCode(text); code != 0)
            SetCOMOutputLine(port, code);
        return true;
    case M::SendBCL40ComString: {
        // The text argument itself (a quoted text may hold blanks), never
        // the rest of the line from the first place the text occurs in it.
        return sent(blocking([&] { return SendBCL40COMString(port, text.c_str()); }) != 0);
    }
    case M::ReadFandJCOMString: {
        char line[128] = {};
        ReadFandJCOMString(port, line);
        return store(line);
    }
    case M::ReadGPSNMEAString: {
        char line[256] = {};
        ReadGPSNMEAString(port, line);
        return store(line);
    }
    default:
        raiseNotBuilt(task);
        return false;
    }
}

} // namespace kordel
