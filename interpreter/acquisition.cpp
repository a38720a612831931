// Presets and saving a spectrum (the other keywords of these handlers raise
// "No valid command" until they are built). Starting and stopping
// acquisitions live in cmd_control.cpp.
#include "base/numtext.h"
#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"

namespace kordel {
namespace {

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
};

} // namespace

void registerAcquisitionCommands() { registerHandlers(kAcquisitionHandlers); }

} // namespace kordel
