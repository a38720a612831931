// Acquisition, window and task control commands: the handlers of commands
// without numbers (DoStopLoopTimerGroup), with one or two numbers
// (DoClearSpectrumGroup) and with one text (DoDDEChangeTopicGroup). Most
// call one entry of the core library or send a private message to the host
// window. Port and spectrum numbers are range-checked before anything is
// called (error 31). The DDE and IPC keywords work on the links of links.h.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/numtext.h"
#include "include/Qumacomm32.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "interpreter/areas.h"
#include "interpreter/eberline.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/host.h"
#include "interpreter/links.h"
#include "interpreter/textops.h"
#include "platform/registry.h"

namespace kordel {
namespace {

constexpr int kLastPort = 64;

// Private messages of the main window.
enum HostMessage : uint32_t {
    QM_TEXTZOOM_ON = 0xF001,
    QM_TEXTZOOM_OFF = 0xF002,
    QM_SCROLLBAR_ON = 0xF003,
    QM_SCROLLBAR_OFF = 0xF004,
    QM_SCREEN_STATE = 0xF006,
    QM_AUTOSCALE = 0xF009,
    QM_SHOW_USER_DIALOG = 0xF022,
    QM_CLOSE_APPLICATION = 0xF024,
    QM_SPECTRUM_SELECTION = 0xF025,
    QM_XLABEL_CHANNEL = 0xF026,
    QM_XLABEL_ENERGY = 0xF027,
};

// --- DoStopLoopTimerGroup ------------------------------------------------------------

enum NoNumberMode {
    StartAcquisitionAllMode = 89,
    StopAcquisitionAllMode = 90,
    DisconnectAllTCPMode = 91,
    StopLoopTimerMode = 140,
    KordelMode = 143,
    ShowUserDialogMode = 144,
    CloseWinQUMAMode = 145,
    EnableSpectrumSelectionMode = 146,
    DisableSpectrumSelectionMode = 147,
    DDECloseConnectionMode = 148,
    DDEAuxCloseConnectionMode = 149,
    CloseMessageWindowMode = 150,
    ClearAllSpectraMode = 151,
    TerminateAllTasksMode = 152,
    TerminateAllLoopTasksMode = 153,
    CloseIPCConnectionMode = 154,
};

void doStopLoopTimerGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    switch (mode) {
    case StartAcquisitionAllMode:
        StartStopAllAcquisition(1);
        break;
    case StopAcquisitionAllMode:
        StartStopAllAcquisition(0);
        break;
    case DisconnectAllTCPMode:
        for (int32_t port = 1; port <= kLastPort; ++port) {
            uint8_t kind = 0;
            if (GetTCPConnected(port, &kind))
                DisconnectTCP(port);
        }
        break;
    case StopLoopTimerMode:
        StopLoopTimer();
        break;
    // The whole argument text is one queue line: a procedure called this way
    // runs as a nested task on the same port when the line names that port.
    case KordelMode:
        appendCommandLine(args);
        break;
    case ShowUserDialogMode:
        sendHostMessage(QM_SHOW_USER_DIALOG, 0, 0);
        break;
    case CloseWinQUMAMode:
        sendHostMessage(QM_CLOSE_APPLICATION, 0, 0);
        break;
    case EnableSpectrumSelectionMode:
        sendHostMessage(QM_SPECTRUM_SELECTION, 1, 0);
        break;
    case DisableSpectrumSelectionMode:
        sendHostMessage(QM_SPECTRUM_SELECTION, 0, 0);
        break;
    case DDECloseConnectionMode:
    case DDEAuxCloseConnectionMode: {
        DdeLink &link = ddeLink(mode == DDEAuxCloseConnectionMode);
        if (!ddeLinkUp(link))
            return setTaskError(task, 45, args);
        closeDdeLink(link);
        break;
    }
    case CloseIPCConnectionMode:
        if (!ipcConnected())
            return setTaskError(task, 45, "");
        ipcClient().disconnect();
        ipcConnected() = false;
        break;
    case CloseMessageWindowMode:
        CloseMessageWindow();
        break;
    case ClearAllSpectraMode:
        ClearAllSpectra();
        break;
    case TerminateAllTasksMode:
        requestTerminateAll();
        break;
    case TerminateAllLoopTasksMode:
        requestDeleteAllLoopTasks();
        break;
    default:
        return raiseNotBuilt(task);
    }
    if (!task.test(FlagW))
        nextLine(task);
}

// --- DoClearSpectrumGroup ------------------------------------------------------------

enum NumberMode {
    ClearSpectrumMode = 1,
    StartAcquisitionMode = 2,
    StopAcquisitionMode = 3,
    SetKordelCancelRequestMode = 22,
    FilterDoseChannelsMode = 44,
    SetPulserMode = 45,
    ShowActualSubspectrumMode = 47,
    EnableGaussFitMode = 48,
    ConnectAllTCPPortsMode = 50,
    EnableAutoTransferMode = 51,
    InitFH6010Mode = 52,
    CloseFH6010Mode = 53,
    ResetFH6010Mode = 54,
    LinearizeSpectrumMode = 56,
    ConnectMCSAuxSpectrumMode = 57,
    EnablePearsonFitMode = 59,
    BringToFrontMode = 62,
    MergeSpectraMode = 63,
};

// What a number of a command stands for, and so the range it must lie in.
enum class Arg { Any, Port, Spectrum, Window, MessageWindow };

bool inRange(Arg arg, int32_t n)
{
    switch (arg) {
    case Arg::Any:
        return true;
    case Arg::Port:
        return n >= 0 && n <= kLastPort;
    case Arg::Spectrum:
        return n >= 1 && n <= kLastPort;
    case Arg::Window:
        return n >= 0 && n <= kLastPort;
    case Arg::MessageWindow:
        return n >= -1 && n <= kLastPort; // -1: every window
    }
    return false;
}

// A command that calls one entry with its numbers.
struct Simple {
    int mode;
    Arg first;
    Arg second; // Any when the second number is not used
    bool needsTwo;
    void (*call)(int32_t n1, int32_t n2);
};

void message(uint32_t msg, int32_t w) { sendHostMessage(msg, w, 0); }

const Simple kSimple[] = {
    {4, Arg::Window, Arg::Any, false, [](int32_t n, int32_t) { SetWindowShowRequest(n); }},
    {5, Arg::Window, Arg::Any, false, [](int32_t n, int32_t) { SetWindowHideRequest(n); }},
    {6, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { StartStopChronometer(n, 1); }},
    {7, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { StartStopChronometer(n, 0); }},
    {8, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { ClearChronometer(n); }},
    {9, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { StartLoopTimer(n); }},
    {15, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { message(QM_SCREEN_STATE, n); }},
    {16, Arg::Spectrum, Arg::Any, false, [](int32_t n, int32_t) { DeleteAllRois(n); }},
    {17, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { LoadVelkrinActSpec(n, n); }},
    {18, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { LoadVelkrinTopSpec(n, n); }},
    {19, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { SetErrorTime(n); }},
    {21, Arg::Spectrum, Arg::Any, false, [](int32_t n, int32_t) { SetServiceMode(0, n, 6); }},
    {23, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_SCROLLBAR_ON, n); }},
    {24, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_SCROLLBAR_OFF, n); }},
    {25, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { ForceVospa(n, 0); }},
    {26, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { ForceIsa(n, 0); }},
    {27, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_TEXTZOOM_OFF, n); }},
    {28, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_TEXTZOOM_ON, n); }},
    {29, Arg::Spectrum, Arg::Any, false, [](int32_t n, int32_t) { IncrementSpectrumName(n); }},
    {30, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { SetRefreshRate(n); }},
    {31, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { ConnectTCP(n); }},
    {32, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_XLABEL_CHANNEL, n); }},
    {33, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_XLABEL_ENERGY, n); }},
    {34, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { RemoveVelkrinActSpec(n, n); }},
    {35, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { RemoveVelkrinTopSpec(n, n); }},
    {36, Arg::Window, Arg::Any, false, [](int32_t n, int32_t) { SetSpecWindowZoom(n, 1); }},
    {37, Arg::Window, Arg::Any, false, [](int32_t n, int32_t) { SetSpecWindowZoom(n, 2); }},
    {38, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { LoadVelkrinAllSpecs(n, n); }},
    {39, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { ResetService(n, 0); }},
    {40, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { SetBGIntegrationChannels(n); }},
    {41, Arg::Spectrum, Arg::Any, false, [](int32_t n, int32_t) { SmoothSpectrum(n); }},
    {42, Arg::MessageWindow, Arg::Any, false, [](int32_t n, int32_t) { message(QM_AUTOSCALE, n); }},
    {43, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { SetGPSMode(n); }},
    {SetPulserMode, Arg::Port, Arg::Any, true,
     [](int32_t n, int32_t v) { SetPulserState(n, 0, v); }},
    {46, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { SyncVelkrin(n, 0); }},
    {ShowActualSubspectrumMode, Arg::Window, Arg::Any, true,
     [](int32_t n, int32_t v) { SetWindowShowActualSubspectrum(n, v); }},
    {EnableGaussFitMode, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) {
         EnableGaussFit(n != 0);
         if (n != 0)
             EnablePearsonFit(false);
     }},
    {49, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { CloseComPort(n); }},
    {EnableAutoTransferMode, Arg::Port, Arg::Any, true,
     [](int32_t n, int32_t v) { SetAutoTransfer(n, 0, v); }},
    {55, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { ResetZEMXRegisterSet(n, n); }},
    {LinearizeSpectrumMode, Arg::Spectrum, Arg::Spectrum, true,
     [](int32_t a, int32_t b) { LinearizeSpectrum(a, b); }},
    {ConnectMCSAuxSpectrumMode, Arg::Port, Arg::Spectrum, true,
     [](int32_t n, int32_t s) { ConnectMCSAuxSpectrum(n, n, s); }},
    {58, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { DisconnectMCSAuxSpectrum(n, n); }},
    {EnablePearsonFitMode, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) {
         EnablePearsonFit(n != 0);
         if (n != 0)
             EnableGaussFit(false);
     }},
    {60, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { SaveZEMXRegisterSet(n, n, 0); }},
    {61, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { LoadZEMXRegisterSet(n, n, 0); }},
    {64, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) {
         uint8_t kind = 0;
         if (GetTCPConnected(n, &kind))
             DisconnectTCP(n);
     }},
    {94, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { EnableFWHMFromCalib(n != 0); }},
    {95, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { EnableNewPeakSearch(n != 0); }},
    {240, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { SendVelkrinActualSpectrum(n, n); }},
};

// The numbers of a list ("3 4 x 5" -> 3, 4, 5): words of at most 10
// characters between single blanks; words that are no integer (also empty
// words) are passed over.
std::vector<int32_t> numberList(const std::string &args)
{
    std::vector<int32_t> out;
    std::string rest = args;
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        std::string word = rest.substr(0, blank);
        rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
        if (word.size() > 10)
            word.resize(10);
        int32_t n = 0;
        if (base::parseInt32(word, n))
            out.push_back(n);
    }
    return out;
}

// Every number of a list must be in range before the first call is made.
bool listInRange(KordelTask &task, const std::vector<int32_t> &list, Arg arg)
{
    for (int32_t n : list)
        if (!inRange(arg, n)) {
            setTaskError(task, 31, std::to_string(n));
            return false;
        }
    return true;
}

void numberListCommand(KordelTask &task, const std::string &args, int mode, int32_t first)
{
    const std::vector<int32_t> list = numberList(args);
    if (!listInRange(task, list, mode == ClearSpectrumMode ? Arg::Spectrum : Arg::Port))
        return;
    for (int32_t n : list) {
        if (mode == ClearSpectrumMode)
            ClearSpectrum(0, n);
        else
            StartStopAcquisition(n, 0, mode == StartAcquisitionMode ? 1 : 0);
    }
    if (mode == StartAcquisitionMode && task.LineSuffix == kSuffixSuspend) {
        // The end of the acquisition resumes the task: at the preset the host
        // runs "KORDEL @ -p=<port>", which queues "@ -p=<port>".
        SetService(first, 5, 1);
        SetProgramName(first, ("KORDEL @ -p=" + std::to_string(task.Port)).c_str());
    }
    nextLine(task);
}

// SetKordelCancelRequest port [value]: value 0 counts as 1; port -1 asks every
// other port to end silently.
void cancelRequest(KordelTask &task, int32_t port, int32_t value)
{
    if (port != -1 && (port < 0 || port >= kPorts))
        return setTaskError(task, 31, std::to_string(port));
    if (value == 0)
        value = 1;
    if (port != -1) {
        setCancelRequest(port, value);
    } else {
        for (int p = 0; p < kPorts; ++p)
            if (p != task.Port)
                setCancelRequest(p, 2);
    }
    nextLine(task);
}

// FilterDoseChannels: a spike in the latest dose channel of an MCS spectrum
// is replaced by the channel before it.
void filterDoseChannels(int32_t s)
{
    const auto k = static_cast<int32_t>(GetSubSpectrumNumber(0, s));
    if (k <= 1)
        return;
    const auto latest = static_cast<uint32_t>(GetChannel(0, s, k - 1));
    const auto before = static_cast<uint32_t>(GetChannel(0, s, k - 2));
    if (!isDoseSpike(latest, before))
        return;
    SetMCSChannelNumber(s, k - 1);
    WriteMCSChannel(s, static_cast<int32_t>(before), false);
}

// ConnectAllTCPPorts 0: the first port that is a networked instrument ('U')
// or has no device and no connection.
void connectAllTcpPorts(int32_t port)
{
    if (port != 0)
        return ConnectAllTCP(port);
    for (int32_t p = 1; p <= kLastPort; ++p) {
        char c = GetCardType(p, 0);
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        uint8_t kind = 0;
        if (c == 'U' || ((c == ' ' || c == 0) && !GetTCPConnected(p, &kind)))
            return ConnectAllTCP(p);
    }
}

// MergeSpectra destination source...: the channel sums of the sources (each
// read over its own length) into the destination; real and live times are
// the sums divided by the number of sources merged.
void mergeSpectra(KordelTask &task, const std::string &args, int32_t destination)
{
    std::vector<int32_t> list = numberList(args);
    if (!list.empty())
        list.erase(list.begin()); // the destination
    if (!listInRange(task, list, Arg::Spectrum))
        return;
    const int32_t len = GetSpectrumLength(0, destination);
    if (len > 0 && !list.empty()) {
        std::vector<double> sum(static_cast<size_t>(len), 0.0);
        double real = 0, live = 0;
        for (int32_t s : list) {
            const int32_t sourceLen = GetSpectrumLength(0, s);
            if (sourceLen <= 0)
                continue;
            std::vector<double> work(static_cast<size_t>(sourceLen), 0.0);
            CopySpectrumToArray(s, work.data(), sourceLen - 1);
            real += GetRealTime(0, s);
            live += GetLiveTime(0, s);
            for (size_t i = 0; i < std::min(sum.size(), work.size()); ++i)
                sum[i] += work[i];
        }
        CopyArrayToSpectrum(destination, sum.data(), len - 1);
        const MergedTimes t = mergedTimes(real, live, static_cast<int>(list.size()));
        SetRealTime(0, destination, t.real);
        SetLiveTime(0, destination, t.live);
        SetDeadTime(0, destination, t.dead);
    }
    nextLine(task);
}

void doClearSpectrumGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    const Simple *simple = nullptr;
    for (const Simple &s : kSimple)
        if (s.mode == mode)
            simple = &s;
    const bool special =
        mode == ClearSpectrumMode || mode == StartAcquisitionMode || mode == StopAcquisitionMode ||
        mode == SetKordelCancelRequestMode || mode == FilterDoseChannelsMode ||
        mode == ConnectAllTCPPortsMode || mode == BringToFrontMode || mode == MergeSpectraMode ||
        mode == InitFH6010Mode || mode == CloseFH6010Mode || mode == ResetFH6010Mode;
    if (!simple && !special)
        return raiseNotBuilt(task);
    int32_t n1 = 0, n2 = 0;
    const int given = scanArguments(args, "%d %d", {&n1, &n2});
    if (given < 1 || (simple && simple->needsTwo && given < 2))
        return setTaskError(task, 21, args);
    if (simple) {
        if (!inRange(simple->first, n1))
            return setTaskError(task, 31, std::to_string(n1));
        if (simple->needsTwo && !inRange(simple->second, n2))
            return setTaskError(task, 31, std::to_string(n2));
        simple->call(n1, n2);
        return nextLine(task);
    }
    switch (mode) {
    case ClearSpectrumMode:
    case StartAcquisitionMode:
    case StopAcquisitionMode:
        return numberListCommand(task, args, mode, n1);
    case SetKordelCancelRequestMode:
        return cancelRequest(task, n1, n2);
    case FilterDoseChannelsMode:
        if (!inRange(Arg::Spectrum, n1))
            return setTaskError(task, 31, std::to_string(n1));
        filterDoseChannels(n1);
        break;
    case ConnectAllTCPPortsMode:
        if (!inRange(Arg::Port, n1))
            return setTaskError(task, 31, std::to_string(n1));
        connectAllTcpPorts(n1);
        break;
    case BringToFrontMode:
        platform::Registry(platform::Registry::Hive::CurrentUser)
            .writeDword("Software\\Vandrel\\winQUMA32\\" + platform::installationSection(),
                        "BringToFront", n1 != 0 ? 1 : 0);
        break;
    case MergeSpectraMode:
        if (!inRange(Arg::Spectrum, n1))
            return setTaskError(task, 31, std::to_string(n1));
        return mergeSpectra(task, args, n1);
    case InitFH6010Mode:
        if (!openFH6010(n1))
            return setTaskError(task, 43, "Init FH6010");
        break;
    case CloseFH6010Mode:
        if (closeFH6010(n1) != 0)
            return setTaskError(task, 43, "Close FH6010");
        break;
    case ResetFH6010Mode:
        if (resetFH6010Port(n1) != 0)
            return setTaskError(task, 43, "Reset FH6010");
        break;
    }
    nextLine(task);
}

// --- DoDDEChangeTopicGroup -----------------------------------------------------------

enum TextMode {
    ChangeTopicMode = 360,
    ExecuteMacroMode = 361,
    SetNuclideDatabaseNameMode = 362,
    SetItemNameMode = 363,
    ExecuteIPCMacroMode = 364,
};

// The argument text is one text: selector 0 works on the main DDE link, 1
// on the auxiliary link.
void doDDEChangeTopicGroup(KordelTask &task, const std::string &args, bool &handled, int mode,
                           int selector)
{
    handled = true;
    // One double quote off each end.
    std::string text = args;
    if (!text.empty() && text.front() == '"')
        text.erase(0, 1);
    if (!text.empty() && text.back() == '"')
        text.pop_back();
    if (text.empty())
        return setTaskError(task, 21, args);
    DdeLink &link = ddeLink(selector == 1);
    switch (mode) {
    case ChangeTopicMode: {
        if (!ddeLinkUp(link))
            return setTaskError(task, 45, text);
        bool ok = false;
        {
            BlockingCall blocking(task);
            ok = changeDdeTopic(link, text);
        }
        if (!ok)
            return setTaskError(task, 45, text);
        break;
    }
    case ExecuteMacroMode: {
        if (!ddeLinkUp(link))
            return setTaskError(task, 45, text);
        bool ok = false;
        {
            BlockingCall blocking(task);
            ok = executeDdeMacro(link, text);
        }
        if (!ok)
            return setTaskError(task, 46, text);
        break;
    }
    case SetNuclideDatabaseNameMode:
        SetNuclideDatabaseName(text.c_str());
        break;
    case SetItemNameMode: {
        if (!ddeLinkUp(link))
            return setTaskError(task, 45, text);
        BlockingCall blocking(task);
        setDdeItem(link, text);
        break;
    }
    case ExecuteIPCMacroMode: {
        if (!ipcConnected())
            return setTaskError(task, 45, "");
        bool ok = false;
        {
            BlockingCall blocking(task);
            ok = ipcClient().executeMacro(text);
        }
        if (!ok)
            return setTaskError(task, 46, text);
        break;
    }
    default:
        return raiseNotBuilt(task);
    }
    nextLine(task);
}

constexpr HandlerRow kControlHandlers[] = {
    {"DoStopLoopTimerGroup", doStopLoopTimerGroup},
    {"DoClearSpectrumGroup", doClearSpectrumGroup},
    {"DoDDEChangeTopicGroup", doDDEChangeTopicGroup},
};

} // namespace

void registerControlCommands() { registerHandlers(kControlHandlers); }

} // namespace kordel
