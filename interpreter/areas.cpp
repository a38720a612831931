// The one list of command areas.
#include "interpreter/areas.h"

namespace kordel {
namespace {
using Registration = void (*)();
constexpr Registration kAreas[] = {
    registerFlowCommands,    registerMessageCommands,     registerExpressionCommands,
    registerTextCommands,    registerResultCommands,      registerTimeCommands,
    registerCounterCommands, registerFileCommands,        registerUserCommands,
    registerPrintCommands,   registerCalibrationCommands, registerGetterCommands,
    registerControlCommands, registerMeasureCommands,     registerGeneralCommands,
    registerSerialCommands,  registerArlCommands,         registerStringCommands,
    registerSetterCommands,  registerPelkaroCommands,     registerFitCommands,
    registerSocketCommands,  registerWorksheetCommands,   registerLinkCommands,
    registerDialogCommands,  registerSoundCommands,
};
} // namespace

void registerAllHandlers()
{
    for (Registration r : kAreas)
        r();
}

} // namespace kordel
