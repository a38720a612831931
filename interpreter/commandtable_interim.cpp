// Interim command table with the keywords of the engine's own commands, in
// use until the full table is linked (its definitions take precedence).
#include "interpreter/commandtable.h"
#include "interpreter/text.h"

namespace kordel {
namespace {
constexpr CommandEntry kInterim[] = {
    {"Eval", "Eval", -1, -1},
    {"HalfLiveCorrectedActivity", "HalfLiveCorrectedActivity", -1, -1},
    {"DecayTime", "DecayTime", -1, -1},
    {"For", "For", -1, -1},
    {"Next", "Next", -1, -1},
    {"Break", "Break", -1, -1},
    {"Try", "Try", -1, -1},
    {"Except", "Except", -1, -1},
    {"EndTry", "EndTry", -1, -1},
    {"Wait", "Wait", -1, -1},
    {"Print", "DoPrintGroup", 0, -1},
    {"ShowMessage", "DoPrintGroup", 1, -1},
    {"ShowError", "DoPrintGroup", 2, -1},
    {"ShowStatus", "DoPrintGroup", 3, -1},
    {"HideStatus", "DoPrintGroup", 4, -1},
    {"ClearSpectrum", "DoClearSpectrumGroup", 1, -1},
    {"StartAcquisition", "DoClearSpectrumGroup", 2, -1},
    {"StopAcquisition", "DoClearSpectrumGroup", 3, -1},
    {"ShowWindow", "DoClearSpectrumGroup", 4, -1},
    {"Kordel", "DoStopLoopTimerGroup", 143, -1},
    {"PresetRealtime", "DoSetDLLFloatGroup", 105, -1},
    {"PresetLivetime", "DoSetDLLFloatGroup", 106, -1},
    {"StopLoopTimer", "DoStopLoopTimerGroup", 140, -1},
};
} // namespace

__attribute__((weak)) std::span<const CommandEntry> commandTable() { return kInterim; }

__attribute__((weak)) const CommandEntry *findCommand(std::string_view word)
{
    for (const CommandEntry &e : kInterim)
        if (text::iequals(word, e.keyword))
            return &e;
    return nullptr;
}

} // namespace kordel
