// The sample-changer link: status requests answered, measure requests queued
// in "ARLFIFO.TXT", the next queued sample handed to the procedure, and the
// result record sent to the laboratory system.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/datetime.h"
#include "base/numtext.h"
#include "include/Qumacomm32.h"
#include "include/Qumaint32.h"
#include "interpreter/arlmessage.h"
#include "interpreter/cmd_arl.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "platform/clock.h"

namespace kordel {

namespace arl {

std::string fifoPath() { return configDirectory() + "/ARLFIFO.TXT"; }

// The commands of this link keep W set while they work (a send may serve
// events meanwhile) and advance by one line without the '&' suffix.
class LinkCommand {
public:
    explicit LinkCommand(KordelTask &task) : task(task)
    {
        task.SavedFlags = task.Flags;
        task.set(FlagW);
    }
    ~LinkCommand()
    {
        if (!done)
            task.Flags = task.SavedFlags;
    }
    void advance()
    {
        task.Flags = task.SavedFlags;
        task.ErrorCode = 0;
        ++task.LineNumber;
        done = true;
    }

private:
    KordelTask &task;
    bool done = false;
};

std::string stationStatus()
{
    char text[512] = {};
    GetDllString(1, text);
    return text;
}

std::string withFirst(std::string s, std::initializer_list<char> from, char to)
{
    if (!s.empty())
        for (char f : from)
            if (s[0] == f) {
                s[0] = to;
                break;
            }
    return s;
}

std::string cut(std::string s, size_t n)
{
    if (s.size() > n)
        s.resize(n);
    return s;
}

std::string dateNow(const char *pattern)
{
    return base::formatDateTime(pattern, platform::clock().now());
}

// Sends one ARL message; false (error 43 raised) when it was not acknowledged.
bool sendArl(KordelTask &task, int32_t port, const std::string &text)
{
    int32_t r;
    {
        BlockingCall p(task);
        r = SendARLCOMString(port, text.c_str());
    }
    if (r == 0)
        return true;
    setTaskError(task, 43, "COM" + std::to_string(port) + ": " + text);
    return false;
}

void doInterpretARLString(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    if (task.test(FlagW))
        return;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const std::string var = arg.checkString();
    const int32_t answerSwitch = arg.checkInteger();
    LinkCommand link(task);
    std::vector<char> buffer(1001, '\0');
    int result = 0;
    if (ReadARLCOMString(port, buffer.data()) == 1) {
        const std::string message = buffer.data();
        const std::string name = arl::name(message);
        if (message.size() > arl::kMessageMax) {
            // Longer than a message may be: refused, neither queued nor answered.
            setTaskError(task, 31, "COM" + std::to_string(port) + ": " + message.substr(0, 100));
            return;
        }
        if (name == "GET_STATUS") {
            if (!sendArl(task, port,
                         cut("SYS_STATUS@Status=" + stationStatus() + "@", arl::kPieceMax)))
                return;
            result = arl::value(message, "InletRequest") ? 2 : 0;
        } else if (name == "START_PS_MEASURE" || name == "START_CS_MEASURE") {
            const int fd = ::open(fifoPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) {
                setTaskError(task, 22, fifoPath());
                return;
            }
            const bool appended = records::appendFifoRecord(fd, message);
            ::close(fd);
            if (!appended) {
                setTaskError(task, 27, fifoPath());
                return;
            }
            result = 1;
            if (answerSwitch != 0) {
                const std::string intro = withFirst(stationStatus(), {'O'}, 'N');
                const std::string ack = withFirst(intro, {'N', 'F'}, 'G');
                std::string introText = "SAMPLE_INTRO@Status=" + intro + "@";
                std::string ackText = "PS_MEASURE_RESULT@Status=" + ack + "@";
                if (const auto wsid = arl::value(message, "WSId")) {
                    introText += "WSId=" + *wsid + "@";
                    ackText += "WSId=" + *wsid + "@";
                }
                if (!sendArl(task, port, cut(introText, arl::kPieceMax)))
                    return;
                ackText += "Date=\"" + dateNow("dd.mm.yyyy hh:nn:ss") + "\"@";
                if (!sendArl(task, port, cut(ackText, arl::kPieceMax)))
                    return;
            }
        } else {
            // The message is quoted as one field: its own closing '@' is not doubled.
            std::string quoted = message;
            if (!quoted.empty() && quoted.back() == '@')
                quoted.pop_back();
            if (!sendArl(task, port, "MESSAGE_ERROR@U@" + quoted + "@"))
                return;
        }
    }
    if (!writeResult(task, var, std::to_string(result)))
        return;
    link.advance();
    writeLog("KORD", "Interpret done");
}

void doCheckFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    if (task.test(FlagW))
        return;
    ArgumentReader arg(args);
    const std::string var = arg.checkString();
    const std::string word = arg.checkString();
    LinkCommand link(task);
    int32_t count = 0;
    const int fd = ::open(fifoPath().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        count = records::countFifoRecords(fd);
        ::close(fd);
    }
    if (writeResult(task, var, std::to_string(count)))
        link.advance();
}

// Takes the oldest queued request. The record leaves the queue only once
// every variable of it was written, so a failed write loses no request; the
// file stays locked meanwhile.
void doGetSampleParameters(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    if (task.test(FlagW))
        return;
    ArgumentReader arg(args);
    const std::string var = arg.checkString();
    LinkCommand link(task);
    const int fd = ::open(fifoPath().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        setTaskError(task, 22, fifoPath());
        return;
    }
    struct Closer {
        int fd;
        ~Closer()
        {
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    } closer{fd};
    ::flock(fd, LOCK_EX);
    char raw[records::kFifoBytes] = {};
    if (::pread(fd, raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw) || raw[0] == ' ') {
        setTaskError(task, 27, fifoPath());
        return;
    }
    const void *nul = std::memchr(raw, '\0', records::kFifoText);
    const std::string record(raw, nul ? static_cast<const char *>(nul) - raw : records::kFifoText);
    const std::string name = arl::name(record);
    auto put = [&](const char *variable, const std::optional<std::string> &v) {
        return !v || writeResult(task, variable, *v);
    };
    int result = 1;
    if (name == "START_PS_MEASURE") {
        const auto sid5 = arl::value(record, "SID5");
        std::string u = sid5.value_or("");
        for (char &c : u)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (!writeResult(task, "Kind", u == "\"RM\"" ? "QC" : "PS") ||
            !put("WSId", arl::value(record, "WSId")))
            return;
        for (int n = 1; n <= 10; ++n) {
            const std::string key = "SID" + std::to_string(n);
            if (!put(key.c_str(), arl::value(record, key)))
                return;
        }
        if (!put("ShapeNb", arl::value(record, "ShapeNb")) ||
            !put("Strategy", arl::value(record, "Strategy")) ||
            !put("FileSample", arl::value(record, "FileSample")))
            return;
    } else if (name == "START_CS_MEASURE") {
        if (!writeResult(task, "Kind", "CS") || !put("WSId", arl::value(record, "WSId")) ||
            !put("SID", arl::value(record, "SID")) ||
            !put("ShapeNb", arl::value(record, "ShapeNb")))
            return;
    } else {
        result = -1; // another message: dropped
    }
    if (!writeResult(task, var, std::to_string(result)))
        return;
    std::string popped;
    if (!records::popFifoRecord(fd, popped)) {
        setTaskError(task, 27, fifoPath());
        return;
    }
    link.advance();
}

// Reads a procedure variable that must exist: error 2 with its name when it does not.
bool readVariable(KordelTask &task, const std::string &name, std::string &value)
{
    if (searchAndReadValue(task, name, value) == KindNotFound) {
        setTaskError(task, 2, name);
        return false;
    }
    return true;
}

void doSendGesisSampleResults(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    if (task.test(FlagW))
        return;
    ArgumentReader arg(args);
    const std::string word = arg.checkString();
    const int32_t port = arg.checkInteger();
    const int32_t spec = arg.checkInteger();
    const int32_t background = arg.checkInteger();
    const int32_t nuclides = arg.checkInteger();
    const std::string kind = arg.checkString();
    const float alarm = arg.checkFloat();
    arg.optFloat(); // a second level, not used
    const int32_t statusSwitch = arg.optInteger();
    LinkCommand link(task);
    std::string k = kind;
    for (char &c : k)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (k != "PS") {
        link.advance();
        return;
    }
    const std::string status =
        withFirst(statusSwitch != 0 ? "S" : stationStatus(), {'O', 'F'}, 'G');
    std::string record = "PS_MEASURE_RESULT@";
    record += cut("STATUS=" + status + "@", arl::kPieceMax);
    record += "DATE=\"" + dateNow("dd-mm-yy hh:nn:ss") + "\"@";
    for (int n = 1; n <= 10; ++n) {
        std::string v;
        if (!readVariable(task, "$SID" + std::to_string(n), v))
            return;
        if (!v.empty())
            record += cut("SID" + std::to_string(n) + "=" + v + "@", arl::kPieceMax);
    }
    char text[512] = {};
    GetSpectrumComment(spec, text);
    if (text[0] != 0)
        record += cut("COMMENT=\"" + std::string(text) + "\"@", arl::kPieceMax);
    char path[512] = {}, name[512] = {};
    GetSpectrumPath(spec, path);
    GetSpectrumName(spec, name);
    record += cut("SPEC_FIL_NAM=\"" + std::string(path) + "\\" + name + "\"@", arl::kPieceMax);
    const double gross = static_cast<double>(static_cast<int32_t>(GrosSingle(0, spec, 0)));
    const double real = GetRealTime(0, spec);
    const double live = GetLiveTime(0, spec);
    const double liveOr1 = live == 0 ? 1 : live;
    record += "GROS_COUNTS=" + arl::number9(gross) + "@";
    record += "REAL_TIME=" + arl::number9(real) + "@";
    record += "LIVE_TIME=" + arl::number9(live) + "@";
    record += "COUNTRATE=" + arl::number9(gross / liveOr1) + "@";
    if (background != 0) {
        char back[512] = {};
        GetSpectrumName(background, back);
        record += cut("BACK_SPEC_NAM=\"" + std::string(back) + "\"@", arl::kPieceMax);
    }
    std::string netSum;
    if (!readVariable(task, "$NETSUMCOUNTS", netSum))
        return;
    double netCounts = 0;
    if (!base::parseDouble(netSum, netCounts))
        netCounts = 0;
    if (liveOr1 > 0)
        record += "NET_RATE=" + arl::number9(netCounts / liveOr1) + "@";
    double sumNet = 0, sumError = 0, sumLimit = 0;
    int k2 = 1;
    for (int n = 1; n <= nuclides; ++n) {
        const std::string nn = std::to_string(n);
        std::string netText, limitText;
        if (!readVariable(task, "$NET" + nn, netText))
            return;
        if (!netText.empty() && netText[0] == '<')
            netText.clear();
        if (netText.empty())
            continue;
        if (!readVariable(task, "$NWG" + nn, limitText))
            return;
        if (limitText.empty()) {
            setTaskError(task, 25, "$NWG" + nn);
            return;
        }
        double net = 0, limit = 0;
        if (!base::parseDouble(netText, net) || !base::parseDouble(limitText, limit))
            break;
        if (!(net > 0 && net > limit))
            continue;
        std::string nuclide, errorText;
        if (!readVariable(task, "$NUCLID" + nn, nuclide) ||
            !readVariable(task, "$ERROR" + nn, errorText))
            return;
        if (nuclide.empty() || errorText.empty()) {
            setTaskError(task, 25, nuclide.empty() ? "$NUCLID" + nn : "$ERROR" + nn);
            return;
        }
        double error = 0;
        if (!base::parseDouble(errorText, error))
            break;
        sumNet += net;
        sumLimit += limit;
        sumError += error;
        char index[16];
        std::snprintf(index, sizeof index, "%02d", k2++);
        record += cut("NUCLIDE" + std::string(index) + "=\"" + nuclide + "\"," + arl::number9(net) +
                          "," + arl::number9(error * 100 / net) + "," + arl::number9(limit) + "@",
                      arl::kPieceMax);
    }
    if (sumNet > 0) {
        record += "BQ_TOTAL=\"TOTAL\"," + arl::number9(sumNet) + "," + arl::number9(sumError) +
                  "," + arl::number9(sumLimit) + "@";
        const double relative = sumError * 100 / sumNet;
        record +=
            "LOCAL_DOSERATE=" + arl::number9(0.79 * sumNet) + "," + arl::number9(relative) + "@";
        record += "CALCULATE_DOSE=" + arl::number9(0.66666 * (0.79 * sumNet)) + "," +
                  arl::number9(relative) + "@";
    }
    record += "ALARM=" + arl::number9(alarm) + "@";
    if (record.size() > arl::kMessageMax) {
        // A record the laboratory system cannot take is not sent cut short.
        setTaskError(task, 31, "COM" + std::to_string(port) + ": " + record.substr(0, 100));
        return;
    }
    int32_t r;
    {
        BlockingCall p(task);
        r = SendGESISCOMString(port, record.c_str());
    }
    if (r != 0) {
        SetDllString(1, "E");
        setTaskError(task, 43, "COM" + std::to_string(port) + ": " + record);
        return;
    }
    link.advance();
}

} // namespace arl

} // namespace kordel
