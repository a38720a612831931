// Commands of the DDE client links, the IPC link, window messages, the core
// pass-through commands and the Kremp functions.
#include "interpreter/cmd_links.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/numtext.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/links.h"
#include "interpreter/text.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/dde.h"

namespace kordel {

namespace {

// How long one request or poke of a waiting command may hold the tick.
constexpr int kWaitRequestMs = 2000;

// The link's answer without its line ends, 255 characters at most.
std::string cleanAnswer(const std::string &answer)
{
    std::string out;
    for (char c : answer.substr(0, 255))
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

} // namespace

void openIpcConnection(KordelTask &task, const std::string &variable, const std::string &server)
{
    if (ipcConnected()) {
        setTaskError(task, 47, "");
        return;
    }
    bool ok = false;
    {
        BlockingCall blocking(task);
        ok = ipcClient().connect(server);
    }
    ipcConnected() = ok;
    if (!writeResult(task, variable, ok ? "1" : "0"))
        return;
    task.ErrorCode = 0;
    nextLine(task);
}

void getIpcItemData(KordelTask &task, const std::string &variable, const std::string &item)
{
    if (!ipcConnected()) {
        setTaskError(task, 45, "");
        return;
    }
    std::string value;
    bool ok = false;
    {
        BlockingCall blocking(task);
        ok = ipcClient().requestItemData(item, value);
    }
    if (!ok) {
        setTaskError(task, 31, item);
        return;
    }
    if (!writeResult(task, variable, value))
        return;
    task.ErrorCode = 0;
    nextLine(task);
}

void setIpcItemData(KordelTask &task, const std::string &item, const std::string &value)
{
    if (!ipcConnected()) {
        setTaskError(task, 45, "");
        return;
    }
    if (!ipcClient().setItemData(item, value)) {
        setTaskError(task, 31, item);
        return;
    }
    nextLine(task);
}

void ddePokeData(KordelTask &task, const std::string &args, bool aux, const std::string &item,
                 const std::string &data)
{
    DdeLink &link = ddeLink(aux);
    if (!ddeLinkUp(link)) {
        setTaskError(task, 45, args);
        return;
    }
    bool ok = false;
    {
        BlockingCall blocking(task);
        ok = pokeDdeItem(link, item, data);
    }
    if (!ok) {
        setTaskError(task, 46, args);
        return;
    }
    nextLine(task);
}

// DDEExecuteAndWait X item macro: clears the item, runs the macro and waits
// (10 s, 2 min on the auxiliary link) until the item holds a value.
void ddeExecuteAndWait(KordelTask &task, const std::string &args, bool aux,
                       const std::string &variable, const std::string &item,
                       const std::string &macro)
{
    DdeLink &link = ddeLink(aux);
    if (!task.test(FlagW)) {
        if (!ddeLinkUp(link)) {
            setTaskError(task, 45, args);
            return;
        }
        pokeDdeItem(link, item, "", kWaitRequestMs);
        bool ok = false;
        {
            BlockingCall blocking(task);
            ok = executeDdeMacro(link, macro);
        }
        if (!ok) {
            setTaskError(task, 46, args);
            return;
        }
        beginWait(task, aux ? 120.0 : 10.0);
        return;
    }
    const std::optional<std::string> value = requestDdeItem(link, item, kWaitRequestMs);
    if (!value) {
        task.Flags = task.SavedFlags;
        setTaskError(task, 46, macro);
        return;
    }
    const std::string v = cleanAnswer(*value);
    if (!v.empty()) {
        if (!writeResult(task, variable, v))
            return;
        endWait(task);
        return;
    }
    if (waitExpired(task)) {
        task.Flags = task.SavedFlags;
        setTaskError(task, 46, item);
    }
}

// DDERequestAndWait X item expected: waits until the item holds the
// expected value (X "1") or the one deadline has passed (X "0"). Another
// value is cleared from the item and the wait goes on.
void ddeRequestAndWait(KordelTask &task, const std::string &args, bool aux,
                       const std::string &variable, const std::string &item,
                       const std::string &expected)
{
    DdeLink &link = ddeLink(aux);
    if (!task.test(FlagW)) {
        if (!ddeLinkUp(link)) {
            setTaskError(task, 45, args);
            return;
        }
        beginWait(task, aux ? 120.0 : 30.0);
        return;
    }
    const std::optional<std::string> value = requestDdeItem(link, item, kWaitRequestMs);
    if (!value) {
        task.Flags = task.SavedFlags;
        setTaskError(task, 46, expected);
        return;
    }
    const std::string v = cleanAnswer(*value);
    std::string result;
    if (!v.empty() && text::iequals(v, expected))
        result = "1";
    else if (waitExpired(task))
        result = "0";
    if (result.empty()) {
        if (!v.empty())
            pokeDdeItem(link, item, "", kWaitRequestMs);
        return;
    }
    if (!writeResult(task, variable, result))
        return;
    endWait(task);
}

namespace links {

// DDEConnectServer / DDEAuxConnectServer V directory service [topic]
void doDDEConnectServerGroup(KordelTask &task, const std::string &args, bool &handled, int mode,
                             int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const std::string directory = arg.checkString();
    const std::string service = arg.checkString();
    const std::string topic = arg.optString();
    DdeLink &link =
        ddeLink(DDEConnectServerMode(mode) == DDEConnectServerMode::DDEAuxConnectServer);
    if (ddeLinkUp(link) && link.conversation->connected()) {
        setTaskError(task, 47, args);
        return;
    }
    bool ok = false;
    {
        BlockingCall blocking(task);
        ok = connectDdeLink(link, directory, service, topic.empty() ? "System" : topic);
    }
    if (!writeResult(task, v, ok ? "1" : "0"))
        return;
    nextLine(task);
}

// DDERequestData / DDEAuxRequestData V item
void doDDERequestDataGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const std::string item = arg.checkString();
    DdeLink &link = ddeLink(DDERequestDataMode(mode) == DDERequestDataMode::DDEAuxRequestData);
    if (!ddeLinkUp(link)) {
        setTaskError(task, 45, args);
        return;
    }
    std::optional<std::string> value;
    {
        BlockingCall blocking(task);
        value = requestDdeItem(link, item);
    }
    if (!value) {
        setTaskError(task, 46, item);
        return;
    }
    if (!writeResult(task, v, cleanAnswer(*value)))
        return;
    nextLine(task);
}

// Only messages of the private range (from WM_USER up) may be sent to other
// programs' windows; the system's own messages could close or break them.
constexpr int64_t kFirstPrivateMessage = 0x0400;
constexpr int64_t kLastMessage = 0xFFFF;

// A number of SendMessage: decimal, or hexadecimal after "0X" in any case.
bool messageNumber(const std::string &word, int64_t &value)
{
    if (text::istartsWith(word, "0X")) {
        uint64_t v = 0;
        if (word.size() < 3 || word.size() > 18 || !base::parseHex(word.substr(2), v))
            return false;
        value = static_cast<int64_t>(v);
        return true;
    }
    return base::parseInt(word, value);
}

// SendMessage message WParam LParam: to every top-level window, each with a time-out.
void doSendMessage(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    std::string words[3];
    ArgumentReader arg(args);
    for (auto &word : words)
        word = arg.checkString();
    int64_t values[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!messageNumber(words[i], values[i])) {
            setTaskError(task, 31, words[i]);
            return;
        }
    if (values[0] < kFirstPrivateMessage || values[0] > kLastMessage) {
        setTaskError(task, 31, words[0]);
        return;
    }
    platform::Message m;
    m.msg = static_cast<uint32_t>(values[0]);
    m.wParam = values[1];
    m.lParam = values[2];
    {
        BlockingCall blocking(task);
        platform::bus().broadcastSend(m, kSendTimeoutMs);
    }
    nextLine(task);
}

// SetMainWindowPosition left top width height
void doSetMainWindowPosition(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t left = arg.checkInteger();
    const int32_t top = arg.checkInteger();
    const int32_t width = arg.checkInteger();
    const int32_t height = arg.checkInteger();
    sendHostMessage(QM_SET_MAIN_BOUNDS, int64_t(left) * 65536 + top,
                    int64_t(width) * 65536 + height);
    nextLine(task);
}

void doPelkaroSetup(KordelTask &task, const std::string &, bool &handled, int, int)
{
    handled = true;
    sendHostMessage(QM_SHOW_PELKARO_SETUP, 0, 0);
    nextLine(task);
}

// QueryEventBuilderSpectrum spectrum address: the address travels with the message.
void doQueryEventBuilderSpectrum(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spectrum = arg.checkInteger();
    const std::string address = arg.checkString();
    sendHostMessage(QM_EVENTBUILDER_SPECTRUM, spectrum, 0, address);
    nextLine(task);
}

// SWI ax bx cx dx s p (five result variables, six registers): one gate call.
void doSWI(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    std::string names[5];
    int32_t regs[6] = {};
    ArgumentReader arg(args);
    for (auto &name : names)
        name = arg.checkString();
    for (auto &reg : regs)
        reg = arg.checkInteger();
    int64_t ax = regs[0], bx = regs[1], cx = regs[2], dx = regs[3], s = regs[4], p = regs[5];
    std::array<uint8_t, 8> data{};
    int64_t commandId = 0;
    std::array<uint8_t, 64> reply{};
    GenInt(&ax, &bx, &cx, &dx, &s, &p, data.data(), &commandId, reply.data(), 32);
    int64_t first = 0;
    std::memcpy(&first, reply.data(), sizeof first);
    const int64_t out[5] = {ax, bx, cx, dx, first};
    for (int i = 0; i < 5; ++i)
        if (!writeResult(task, names[i], std::to_string(out[i])))
            return;
    nextLine(task);
}

void doSetWindowFunctionCoeff(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    double c[6] = {};
    ArgumentReader arg(args);
    const int32_t window = arg.checkInteger();
    c[0] = arg.checkNumber();
    for (int i = 1; i < 6; ++i)
        c[i] = arg.optNumber();
    SetWindowFunctionCoeff(window, c[0], c[1], c[2], c[3], c[4], c[5]);
    nextLine(task);
}

// SetAlarmParameter window on sound level [sound file]
void doSetAlarmParameter(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t window = arg.checkInteger();
    const int32_t on = arg.checkInteger();
    const int32_t sound = arg.checkInteger();
    const double level = arg.checkNumber();
    const std::string file = arg.optString();
    std::array<unsigned char, 256> unit{}, soundFile{};
    base::putShortString(soundFile.data(), file);
    SetAlarmParameter(window, on == 1, sound == 1, level, unit.data(), soundFile.data());
    nextLine(task);
}

void doSetAlarmBatches(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t window = arg.checkInteger();
    const std::string onFile = arg.optString();
    const std::string offFile = arg.optString();
    std::array<unsigned char, 256> a{}, b{};
    base::putShortString(a.data(), onFile);
    base::putShortString(b.data(), offFile);
    SetAlarmBatchFiles(window, a.data(), b.data());
    nextLine(task);
}

// RescaleSpectrumXAxis source dest [a] b c d mode
void doRescaleSpectrumXAxis(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    // Seven values give the offset a; a line of six leaves it out.
    ArgumentReader withOffset(args);
    const int32_t source = withOffset.checkInteger();
    const int32_t dest = withOffset.checkInteger();
    std::array<double, 4> c{};
    for (double &v : c)
        v = withOffset.optNumber();
    const int32_t mode = withOffset.optInteger();
    if (withOffset.given() == 7) {
        RescaleSpectrumXAxis(source, dest, c[0], c[1], c[2], c[3], mode);
    } else {
        ArgumentReader arg(args);
        arg.checkInteger(); // source and dest, as read above
        arg.checkInteger();
        const double b = arg.checkNumber();
        const double cc = arg.checkNumber();
        const double d = arg.checkNumber();
        const int32_t m = arg.checkInteger();
        RescaleSpectrumXAxis(source, dest, 0, b, cc, d, m);
    }
    nextLine(task);
}

void doWeightedRescale(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    int32_t v[4] = {};
    ArgumentReader arg(args);
    for (auto &value : v)
        value = arg.checkInteger();
    WeightedRescale(v[0], v[1], v[2], v[3]);
    nextLine(task);
}

void doSetLinearizationParameters(KordelTask &task, const std::string &args, bool &handled, int,
                                  int)
{
    handled = true;
    double c[4] = {};
    ArgumentReader arg(args);
    const int32_t spectrum = arg.checkInteger();
    const int32_t segment = arg.checkInteger();
    for (auto &coefficient : c)
        coefficient = arg.checkNumber();
    SetLinearizationParameters(spectrum, segment, c[0], c[1], c[2], c[3]);
    nextLine(task);
}

void doSetTransitionChannels(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spectrum = arg.checkInteger();
    const int32_t first = arg.checkInteger();
    const int32_t second = arg.checkInteger();
    SetTransitionChannels(spectrum, first, second);
    nextLine(task);
}

// AddSubSpectra source dest first last: the sum of the source's
// sub-spectra first..last into dest (zeros when the range is not valid).
void doAddSubSpectra(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t source = arg.checkInteger();
    const int32_t dest = arg.checkInteger();
    const int32_t first = arg.checkInteger();
    const int32_t last = arg.checkInteger();
    const int32_t length = std::max(GetSpectrumLength(0, source), 0);
    std::vector<double> sum(size_t(length) + 1, 0.0), work(size_t(length) + 1, 0.0);
    const int32_t count = GetNumberOfSubSpectra(0, source);
    // Both ends of the range must be sub-spectra of the source.
    if (first >= 0 && first <= last && last < count) {
        for (int32_t sub = first; sub <= last; ++sub) {
            std::fill(work.begin(), work.end(), 0.0);
            CopySubSpectrumToArray(source, sub, work.data(), length);
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += work[i];
        }
    }
    CopyArrayToSpectrum(dest, sum.data(), length);
    nextLine(task);
}

// The Kremp functions: values passed through to the core's customer functions.
void doKrempXMLExport(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const std::string file = arg.checkString();
    KrempXMLExport(port, file.substr(0, 255).c_str());
    nextLine(task);
}

void doKrempXMLImport(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const std::string file = arg.checkString();
    KrempXMLImport(port, file.substr(0, 255).c_str());
    nextLine(task);
}

void doKrempXMLExportAll(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string file = arg.checkString();
    KrempXMLExportAll(file.substr(0, 255).c_str());
    nextLine(task);
}

void doKrempXMLImportAll(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string file = arg.checkString();
    KrempXMLImportAll(file.substr(0, 255).c_str());
    nextLine(task);
}

void doKrempInitialize(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string file = arg.checkString();
    const int32_t a = arg.checkInteger();
    const int32_t b = arg.checkInteger();
    KrempInitialize(file.substr(0, 255).c_str(), a, b);
    nextLine(task);
}

void doKrempAutoAdjustFineGain(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const int32_t port = arg.checkInteger();
    const int32_t a = arg.checkInteger();
    const int32_t b = arg.checkInteger();
    if (writeResult(task, v, base::formatFixed(KrempAutoAdjustFineGain(port, a, b), 4)))
        nextLine(task);
}

void doKrempStartStopAllDataAcquisitonPorts(KordelTask &task, const std::string &args,
                                            bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t start = arg.checkInteger();
    KrempStartStopAllDataAcquisitionPorts(start);
    nextLine(task);
}

void doKrempGetMinSubSpectrumNumber(KordelTask &task, const std::string &args, bool &handled, int,
                                    int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(KrempGetMinSubSpectrumNumber()));
    if (writeResult(task, v, std::to_string(n)))
        nextLine(task);
}

void krempTest(KordelTask &task, const std::string &args, bool detail)
{
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const std::string file = arg.checkString();
    const int32_t value = arg.checkInteger();
    const std::string textArg = arg.optString();
    const std::string f = file.substr(0, 255), t = textArg.substr(0, 255);
    const int32_t r = detail ? KrempDetailTestAll(f.c_str(), value, t.c_str())
                             : KrempShortTestAll(f.c_str(), value, t.c_str());
    if (writeResult(task, v, std::to_string(r)))
        nextLine(task);
}

void doKrempDetailTestAll(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    krempTest(task, args, true);
}

void doKrempShortTestAll(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    krempTest(task, args, false);
}

} // namespace links

} // namespace kordel
