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
#include "include/cardtraits.h"
#include "include/qumalimits.h"
#include "include/qumamessages.h"
#include "interpreter/cmd_control.h"
#include "interpreter/eberline.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/host.h"
#include "interpreter/links.h"
#include "interpreter/textops.h"
#include "platform/registry.h"

namespace kordel {
namespace control {

// --- DoStopLoopTimerGroup ------------------------------------------------------------

void doStopLoopTimerGroup(KordelTask &task, const std::string &args, bool &handled, int modeNumber,
                          int)
{
    handled = true;
    const auto mode = StopLoopTimerMode(modeNumber);
    switch (mode) {
    case StopLoopTimerMode::StartAcquisitionAll:
        StartStopAllAcquisition(1);
        break;
    case StopLoopTimerMode::StopAcquisitionAll:
        StartStopAllAcquisition(0);
        break;
    case StopLoopTimerMode::DisconnectAllTCP:
        for (int32_t port = 1; port <= limits::kPorts; ++port) {
            uint8_t kind = 0;
            if (GetTCPConnected(port, &kind))
                DisconnectTCP(port);
        }
        break;
    case StopLoopTimerMode::StopLoopTimer:
        StopLoopTimer();
        break;
    // The whole argument text is one queue line: a procedure called this way
    // runs as a nested task on the same port when the line names that port.
    case StopLoopTimerMode::Kordel:
        appendCommandLine(args);
        break;
    case StopLoopTimerMode::ShowUserDialog:
        sendHostMessage(QM_SHOW_USER_DIALOG, 0, 0);
        break;
    case StopLoopTimerMode::CloseWinQUMA:
        sendHostMessage(QM_CLOSE_APPLICATION, 0, 0);
        break;
    case StopLoopTimerMode::EnableSpectrumSelection:
        sendHostMessage(QM_SPECTRUM_SELECTION, 1, 0);
        break;
    case StopLoopTimerMode::DisableSpectrumSelection:
        sendHostMessage(QM_SPECTRUM_SELECTION, 0, 0);
        break;
    case StopLoopTimerMode::DDECloseConnection:
    case StopLoopTimerMode::DDEAuxCloseConnection: {
        DdeLink &link = ddeLink(mode == StopLoopTimerMode::DDEAuxCloseConnection);
        if (!ddeLinkUp(link))
            return setTaskError(task, 45, args);
        closeDdeLink(link);
        break;
    }
    case StopLoopTimerMode::CloseIPCConnection:
        if (!ipcConnected())
            return setTaskError(task, 45, "");
        ipcClient().disconnect();
        ipcConnected() = false;
        break;
    case StopLoopTimerMode::CloseMessageWindow:
        CloseMessageWindow();
        break;
    case StopLoopTimerMode::ClearAllSpectra:
        ClearAllSpectra();
        break;
    case StopLoopTimerMode::TerminateAllTasks:
        requestTerminateAll();
        break;
    case StopLoopTimerMode::TerminateAllLoopTasks:
        requestDeleteAllLoopTasks();
        break;
    default:
        return raiseNotBuilt(task);
    }
    if (!task.test(FlagW))
        nextLine(task);
}

// --- DoClearSpectrumGroup ------------------------------------------------------------

// What a number of a command stands for, and so the range it must lie in.
enum class Arg { Any, Port, Spectrum, Window, MessageWindow };

bool inRange(Arg arg, int32_t n)
{
    switch (arg) {
    case Arg::Any:
        return true;
    case Arg::Port:
        return limits::isSlot(n);
    case Arg::Spectrum:
        return limits::isSpectrum(n);
    case Arg::Window:
        return limits::isWindow(n);
    case Arg::MessageWindow:
        return n == limits::kAllWindows || limits::isWindow(n);
    }
    return false;
}

// A command that calls one entry with its numbers.
using M = ClearSpectrumMode;

struct Simple {
    ClearSpectrumMode mode;
    Arg first;
    Arg second; // Any when the second number is not used
    bool needsTwo;
    void (*call)(int32_t n1, int32_t n2);
};

void message(uint32_t msg, int32_t w) { sendHostMessage(msg, w, 0); }

const Simple kSimple[] = {
    {M::ShowWindow, Arg::Window, Arg::Any, false,
     [](int32_t n, int32_t) { SetWindowShowRequest(n); }},
    {M::HideWindow, Arg::Window, Arg::Any, false,
     [](int32_t n, int32_t) { SetWindowHideRequest(n); }},
    {M::StartChronometer, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) { StartStopChronometer(n, 1); }},
    {M::StopChronometer, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) { StartStopChronometer(n, 0); }},
    {M::ClearChronometer, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) { ClearChronometer(n); }},
    {M::StartLoopTimer, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { StartLoopTimer(n); }},
    {M::SetScreenState, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_SCREEN_STATE, n); }},
    {M::DeleteAllRois, Arg::Spectrum, Arg::Any, false,
     [](int32_t n, int32_t) { DeleteAllRois(n); }},
    {M::LoadVelkrinActSpec, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) { LoadVelkrinActSpec(n, n); }},
    {M::LoadVelkrinTopSpec, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) { LoadVelkrinTopSpec(n, n); }},
    {M::SetErrorWaitTime, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { SetErrorTime(n); }},
    {M::PresetNextChannel, Arg::Spectrum, Arg::Any, false,
     [](int32_t n, int32_t) { SetServiceMode(0, n, 6); }},
    {M::EnableScrollbar, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_SCROLLBAR_ON, n); }},
    {M::DisableScrollbar, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_SCROLLBAR_OFF, n); }},
    {M::ForceVospa, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { ForceVospa(n, 0); }},
    {M::ForceIsa, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { ForceIsa(n, 0); }},
    {M::MinimizeSpecTextWindow, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_TEXTZOOM_OFF, n); }},
    {M::MaximizeSpecTextWIndow, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_TEXTZOOM_ON, n); }},
    {M::IncrementSpectrumName, Arg::Spectrum, Arg::Any, false,
     [](int32_t n, int32_t) { IncrementSpectrumName(n); }},
    {M::SetRefreshRate, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { SetRefreshRate(n); }},
    {M::ConnectTCP, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { ConnectTCP(n); }},
    {M::SetXLabelChannel, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_XLABEL_CHANNEL, n); }},
    {M::SetXLabelEnergy, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_XLABEL_ENERGY, n); }},
    {M::ClearVelkrinActSpec, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) { RemoveVelkrinActSpec(n, n); }},
    {M::ClearVelkrinTopSpec, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) { RemoveVelkrinTopSpec(n, n); }},
    {M::MinimizeSpecWindow, Arg::Window, Arg::Any, false,
     [](int32_t n, int32_t) { SetSpecWindowZoom(n, 1); }},
    {M::MaximizeSpecWindow, Arg::Window, Arg::Any, false,
     [](int32_t n, int32_t) { SetSpecWindowZoom(n, 2); }},
    {M::LoadVelkrinAllSpecs, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) { LoadVelkrinAllSpecs(n, n); }},
    {M::ResetService, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { ResetService(n, 0); }},
    {M::SetBGIntegrationChannels, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) { SetBGIntegrationChannels(n); }},
    {M::SmoothSpectrum, Arg::Spectrum, Arg::Any, false,
     [](int32_t n, int32_t) { SmoothSpectrum(n); }},
    {M::AutoScale, Arg::MessageWindow, Arg::Any, false,
     [](int32_t n, int32_t) { message(QM_AUTOSCALE, n); }},
    {M::SetGPSMode, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { SetGPSMode(n); }},
    {M::SetPulser, Arg::Port, Arg::Any, true,
     [](int32_t n, int32_t v) { SetPulserState(n, 0, v); }},
    {M::SyncVelkrin, Arg::Port, Arg::Any, false, [](int32_t n, int32_t) { SyncVelkrin(n, 0); }},
    {M::ShowActualSubspectrum, Arg::Window, Arg::Any, true,
     [](int32_t n, int32_t v) { SetWindowShowActualSubspectrum(n, v); }},
    {M::EnableGaussFit, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) {
         EnableGaussFit(n != 0);
         if (n != 0)
             EnablePearsonFit(false);
     }},
    {M::CloseComPort, Arg::Any, Arg::Any, false, [](int32_t n, int32_t) { CloseComPort(n); }},
    {M::EnableAutoTransfer, Arg::Port, Arg::Any, true,
     [](int32_t n, int32_t v) { SetAutoTransfer(n, 0, v); }},
    {M::ResetZEMX, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) { ResetZEMXRegisterSet(n, n); }},
    {M::LinearizeSpectrum, Arg::Spectrum, Arg::Spectrum, true,
     [](int32_t a, int32_t b) { LinearizeSpectrum(a, b); }},
    {M::ConnectMCSAuxSpectrum, Arg::Port, Arg::Spectrum, true,
     [](int32_t n, int32_t s) { ConnectMCSAuxSpectrum(n, n, s); }},
    {M::DisconnectMCSAuxSpectrum, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) { DisconnectMCSAuxSpectrum(n, n); }},
    {M::EnablePearsonFit, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) {
         EnablePearsonFit(n != 0);
         if (n != 0)
             EnableGaussFit(false);
     }},
    {M::SaveZEMXRegisterSet, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) { SaveZEMXRegisterSet(n, n, 0); }},
    {M::LoadZEMXRegisterSet, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) { LoadZEMXRegisterSet(n, n, 0); }},
    {M::DisconnectTCP, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) {
         uint8_t kind = 0;
         if (GetTCPConnected(n, &kind))
             DisconnectTCP(n);
     }},
    {M::EnableFWHMFromCalib, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) { EnableFWHMFromCalib(n != 0); }},
    {M::EnableNewPeakSearch, Arg::Any, Arg::Any, false,
     [](int32_t n, int32_t) { EnableNewPeakSearch(n != 0); }},
    {M::SendVelkrinActualSpectrum, Arg::Port, Arg::Any, false,
     [](int32_t n, int32_t) { SendVelkrinActualSpectrum(n, n); }},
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

void numberListCommand(KordelTask &task, const std::string &args, ClearSpectrumMode mode,
                       int32_t first)
{
    const std::vector<int32_t> list = numberList(args);
    if (!listInRange(task, list,
                     mode == ClearSpectrumMode::ClearSpectrum ? Arg::Spectrum : Arg::Port))
        return;
    for (int32_t n : list) {
        if (mode == ClearSpectrumMode::ClearSpectrum)
            ClearSpectrum(0, n);
        else
            StartStopAcquisition(n, 0, mode == ClearSpectrumMode::StartAcquisition ? 1 : 0);
    }
    if (mode == ClearSpectrumMode::StartAcquisition && task.LineSuffix == kSuffixSuspend) {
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

// ConnectAllTCPPorts 0: the first port without an instrument of its own, or
// whose type was never asked (no device) while it has no connection.
void connectAllTcpPorts(int32_t port)
{
    if (port != 0)
        return ConnectAllTCP(port);
    for (int32_t p = 1; p <= limits::kPorts; ++p) {
        const char c = GetCardType(p, 0);
        uint8_t kind = 0;
        if (cards::has(c, cards::NoInstrument) ||
            (cards::has(c, cards::Unasked) && !GetTCPConnected(p, &kind)))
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

void doClearSpectrumGroup(KordelTask &task, const std::string &args, bool &handled, int modeNumber,
                          int)
{
    const auto mode = ClearSpectrumMode(modeNumber);
    handled = true;
    const Simple *simple = nullptr;
    for (const Simple &s : kSimple)
        if (s.mode == mode)
            simple = &s;
    const bool special = mode == M::ClearSpectrum || mode == M::StartAcquisition ||
                         mode == M::StopAcquisition || mode == M::SetKordelCancelRequest ||
                         mode == M::FilterDoseChannels || mode == M::ConnectAllTCPPorts ||
                         mode == M::BringToFront || mode == M::MergeSpectra ||
                         mode == M::InitFH6010 || mode == M::CloseFH6010 || mode == M::ResetFH6010;
    if (!simple && !special)
        return raiseNotBuilt(task);
    ArgumentReader arg(args);
    const int32_t n1 = arg.checkInteger();
    const int32_t n2 = simple && simple->needsTwo ? arg.checkInteger() : arg.optInteger();
    if (simple) {
        if (!inRange(simple->first, n1))
            return setTaskError(task, 31, std::to_string(n1));
        if (simple->needsTwo && !inRange(simple->second, n2))
            return setTaskError(task, 31, std::to_string(n2));
        simple->call(n1, n2);
        return nextLine(task);
    }
    switch (mode) {
    case ClearSpectrumMode::ClearSpectrum:
    case ClearSpectrumMode::StartAcquisition:
    case ClearSpectrumMode::StopAcquisition:
        return numberListCommand(task, args, mode, n1);
    case ClearSpectrumMode::SetKordelCancelRequest:
        return cancelRequest(task, n1, n2);
    case ClearSpectrumMode::FilterDoseChannels:
        if (!inRange(Arg::Spectrum, n1))
            return setTaskError(task, 31, std::to_string(n1));
        filterDoseChannels(n1);
        break;
    case ClearSpectrumMode::ConnectAllTCPPorts:
        if (!inRange(Arg::Port, n1))
            return setTaskError(task, 31, std::to_string(n1));
        connectAllTcpPorts(n1);
        break;
    case ClearSpectrumMode::BringToFront:
        platform::Registry(platform::Registry::Hive::CurrentUser)
            .writeDword("Software\\Vandrel\\winQUMA32\\" + platform::installationSection(),
                        "BringToFront", n1 != 0 ? 1 : 0);
        break;
    case ClearSpectrumMode::MergeSpectra:
        if (!inRange(Arg::Spectrum, n1))
            return setTaskError(task, 31, std::to_string(n1));
        return mergeSpectra(task, args, n1);
    case ClearSpectrumMode::InitFH6010:
        if (!openFH6010(n1))
            return setTaskError(task, 43, "Init FH6010");
        break;
    case ClearSpectrumMode::CloseFH6010:
        if (closeFH6010(n1) != 0)
            return setTaskError(task, 43, "Close FH6010");
        break;
    case ClearSpectrumMode::ResetFH6010:
        if (resetFH6010Port(n1) != 0)
            return setTaskError(task, 43, "Reset FH6010");
        break;
    default: // the commands of kSimple, run above
        break;
    }
    nextLine(task);
}

// --- DoDDEChangeTopicGroup -----------------------------------------------------------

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
    DdeLink &link = ddeLink(DdeConversation(selector) == DdeConversation::Aux);
    switch (DDEChangeTopicMode(mode)) {
    case DDEChangeTopicMode::DDEChangeTopic: {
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
    case DDEChangeTopicMode::DDEExecuteMacro: {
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
    case DDEChangeTopicMode::SetNuclideDatabaseName:
        SetNuclideDatabaseName(text.c_str());
        break;
    case DDEChangeTopicMode::DDESetItemName: {
        if (!ddeLinkUp(link))
            return setTaskError(task, 45, text);
        BlockingCall blocking(task);
        setDdeItem(link, text);
        break;
    }
    case DDEChangeTopicMode::ExecuteIPCMacro: {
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

} // namespace control

} // namespace kordel
