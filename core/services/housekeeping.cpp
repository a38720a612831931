#include "core/services/housekeeping.h"

#include "core/gate.h"
#include "core/internal.h"
#include "core/services/looptimer.h"
#include "core/services/mcsfollow.h"
#include "core/services/scheduledstarts.h"
#include "core/services/stopwatches.h"
#include "include/swiwords.h"

namespace core {
namespace {

bool &driverService()
{
    static bool on = true;
    return on;
}

} // namespace

void updateChronometer()
{
    tickStopwatches();
    tickLoopTimer();
    startScheduledAcquisitions();
    followMcsWindows();
    if (driverService())
        GenIntSetValue(0, swi::RefreshPorts, 1, 1);
}

void setDriverServiceFlag(bool on) { driverService() = on; }

} // namespace core

QUMA_EXPORT void UpdateChronometer()
{
    core::guarded([&] { core::updateChronometer(); });
}

QUMA_EXPORT void SetDrvTimerFlag(int32_t flag) { core::setDriverServiceFlag((flag & 0xFF) != 0); }
