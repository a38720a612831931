// Acquisition and task commands: clearing spectra, presets, starting and
// stopping acquisitions with the completion callback of a line ending in
// '&', saving a spectrum, and calling a procedure ("Kordel"). The other keywords of these handlers raise
// "No valid command" until they are built.
#include "base/numtext.h"
#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"

namespace kordel {
namespace {

enum ClearSpectrumMode { ClearSpectrumMode = 1, StartAcquisitionMode = 2, StopAcquisitionMode = 3 };
constexpr int kKordelMode = 143;

void doStopLoopTimerGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    if (mode != kKordelMode) {
        raiseNotBuilt(task);
        return;
    }
    // The whole argument text is one queue line: a procedure called this way
    // runs as a nested task on the same port when the line names that port.
    appendCommandLine(args);
    if (!task.test(FlagW))
        nextLine(task);
}

void doClearSpectrumGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    if (mode != ClearSpectrumMode && mode != StartAcquisitionMode && mode != StopAcquisitionMode) {
        raiseNotBuilt(task);
        return;
    }
    int32_t first = 0, second = 0;
    if (scanArguments(args, "%d %d", {&first, &second}) < 1) {
        setTaskError(task, 21, args);
        return;
    }
    // A list of numbers: words that are no integer (also empty words) are passed over.
    std::string rest = args;
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        std::string word = rest.substr(0, blank);
        rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
        if (word.size() > 10)
            word.resize(10);
        int32_t n = 0;
        if (!base::parseInt32(word, n))
            continue;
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

enum FloatMode { PresetRealtimeMode = 105, PresetLivetimeMode = 106 };

void doSetDLLFloatGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    if (mode != PresetRealtimeMode && mode != PresetLivetimeMode) {
        raiseNotBuilt(task);
        return;
    }
    int32_t n = 0;
    double v = 0;
    if (scanArguments(args, "%d %lf", {&n, &v}) < 2) {
        setTaskError(task, 21, args);
        return;
    }
    if (mode == PresetRealtimeMode)
        PresetRealTime(n, 0, v, 0);
    else
        PresetLiveTime(n, 0, v, 0);
    nextLine(task);
}

constexpr int kSaveSpectrumMode = 215;

// Text setters and spectrum files: of these, SaveSpectrum is built.
void doSetProgramNameGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    if (mode != kSaveSpectrumMode) {
        raiseNotBuilt(task);
        return;
    }
    int32_t spectrum = 0, first = 0, last = 0;
    std::string name;
    // The spectrum alone saves under the spectrum's stored name.
    if (scanArguments(args, "%d %s %ld %ld", {&spectrum, &name, &first, &last}) < 1) {
        setTaskError(task, 21, args);
        return;
    }
    char failed[256] = {};
    THandheldInfoRecord info{};
    const int32_t r = SaveWinQUMASpectrum(spectrum, name.c_str(), first, last, 1, 0, failed, &info);
    if (r != 0) {
        setTaskError(task, r, failed);
        return;
    }
    task.ErrorCode = 0;
    nextLine(task);
}

constexpr HandlerRow kAcquisitionHandlers[] = {
    {"DoSetProgramNameGroup", doSetProgramNameGroup},
    {"DoSetDLLFloatGroup", doSetDLLFloatGroup},
    {"DoStopLoopTimerGroup", doStopLoopTimerGroup},
    {"DoClearSpectrumGroup", doClearSpectrumGroup},
};

} // namespace

void registerAcquisitionCommands() { registerHandlers(kAcquisitionHandlers); }

} // namespace kordel
