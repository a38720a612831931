// Function table: acquisition control, modes, presets and services.
#include "base/rounding.h"
#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/functable.h"
#include "driver/services.h"

namespace drv {

namespace {

// 9: start or stop the port (9.0) or every port (9.1); then as 10.
void fnStartStop(Call &c)
{
    const bool start = c.bx64() == 1;
    if (c.sub == 0)
        start ? startPort(c.drv, *c.port) : stopPort(c.drv, *c.port);
    else if (c.sub == 1)
        start ? startAllPorts(c.drv) : stopAllPorts(c.drv);
}

// 10: acquisition state.
void fnStatus(Call &c)
{
    if (c.sub == 0 || c.sub == 1)
        *c.r.CX = refreshRunning(c.drv, *c.port);
}

void reportMode(Call &c)
{
    DrvSpecRecord &s = *c.spec;
    int32_t mode = s.AcqMode;
    if (hasQuirk(*c.port, InstrumentHistogramMode) && mode == 18)
        mode = s.SavedAcqMode;
    *c.r.CX = Call::word(mode);
}

// 32: 32.0 returns to pulse-height analysis; every sub-function reports the mode.
void fnMode(Call &c)
{
    if (c.sub == 0) {
        c.spec->AcqMode = 1;
        setAcquisitionMode(c.drv, 3, *c.port);
    }
    reportMode(c);
}

// 33: acquisition mode = sub-function (0: mode 13).
void fnChangeMode(Call &c)
{
    c.spec->AcqMode = c.sub == 0 ? 13 : c.sub;
    setAcquisitionMode(c.drv, 3, *c.port);
    if (c.sub != 0)
        *c.r.CX = Call::word(c.spec->AcqMode);
}

// 38: clear the preset (38.0) or the times (38.1).
void fnClearService(Call &c)
{
    if (c.sub == 0)
        clearPreset(c.drv, *c.spec);
    else if (c.sub == 1)
        clearTimes(*c.spec);
}

// 42: real-time preset (42.0, 42.3) or count preset of kind 5 (42.1, 42.2).
void fnRealPreset(Call &c)
{
    if (c.sub == 0 || c.sub == 3)
        realService32(c.drv, c.bx64(), c.cx64(), *c.spec);
    else if (c.sub == 1 || c.sub == 2)
        countPreset(c.drv, c.bx64(), c.cx64(), 5, *c.spec);
}

// 43: live-time preset (43.0, 43.3) or count preset of kind 3 (43.1, 43.2).
void fnLivePreset(Call &c)
{
    if (c.sub == 0 || c.sub == 3)
        liveTimePreset(c.drv, c.bx64(), c.cx64(), *c.spec);
    else if (c.sub == 1 || c.sub == 2)
        countPreset(c.drv, c.bx64(), c.cx64(), 3, *c.spec);
}

// 44: count, sweep and dwell presets.
void fnPresets(Call &c)
{
    DrvSpecRecord &s = *c.spec;
    switch (c.sub) {
    case 0:
        countPreset(c.drv, c.bx64(), c.cx64(), 3, s);
        break;
    case 1:
        sweepPreset(c.drv, *c.port, c.bx64(), c.cx64());
        break;
    case 2:
        s.DwellTime = c.bx64();
        setAcquisitionMode(c.drv, 4, *c.port);
        break;
    case 3:
        *c.r.CX = s.DwellTime;
        break;
    case 4:
        *c.r.CX = s.sweepLimit;
        *c.r.BX = s.RepeatsLeft;
        break;
    default:
        break;
    }
}

// 45: preset value in microseconds.
void fnPresetValue(Call &c)
{
    if (c.sub == 0) {
        *c.r.CX = base::millisToMicros(c.spec->PresetValue);
    } else if (c.sub == 1) {
        *c.r.CX = base::millisToMicros(c.spec->PresetValue);
        *c.r.DX = c.spec->RepeatsLeft;
    }
}

// 46: preset state; every sub-function refreshes the running state first.
void fnService(Call &c)
{
    DrvPortRecord &p = *c.port;
    DrvSpecRecord &s = *c.spec;
    refreshRunning(c.drv, p);
    switch (c.sub) {
    case 0:
        *c.r.CX = s.PresetValue;
        *c.r.DX = p.PresetReached;
        break;
    case 1:
        *c.r.CX = serviceStatus(c.drv, p);
        *c.r.DX = p.Spectrum ? p.Spectrum->RepeatsLeft : 0;
        break;
    case 2:
        *c.r.CX = p.PresetKind;
        break;
    case 3:
        p.PresetKind = static_cast<int32_t>(c.bx());
        *c.r.CX = p.PresetKind;
        break;
    default:
        break;
    }
}

// 203: automatic transfer of serial instruments (the family switches it).
void fnAutoTransfer(Call &c)
{
    if (c.sub == 1)
        *c.r.CX = Call::word(c.spec->InstrumentHistogram);
    else if (c.sub >= 2)
        *c.r.CX = 0;
}

// 255.0: running state, then the periodic refresh of serial ports.
void fnPeriodic(Call &c)
{
    if (c.sub != 0)
        return;
    refreshRunning(c.drv, *c.port);
    serialRefresh(c.drv);
}

// 104: what the port's present or last run lost (DrvPortRecord::runNumber).
// 104.0: BX <- the run's number, CX <- events lost, DX <- events taken
// (both 64-bit). 104.1: BX <- the run's number, CX <- dead time booked by
// estimate, DX <- the run's real time (both microseconds, 64-bit). 104.2:
// BX <- the run's number, CX <- how often a loss was found (a full buffer),
// also when the events it lost could not be estimated, DX <- the events of
// the lost ones booked by estimate.
void fnRunLoss(Call &c)
{
    const DrvPortRecord &p = *c.port;
    if (c.sub == 0) {
        *c.r.BX = Call::unsigned32(p.runNumber);
        *c.r.CX = p.lostEvents;
        *c.r.DX = p.runEvents;
    } else if (c.sub == 1) {
        *c.r.BX = Call::unsigned32(p.runNumber);
        *c.r.CX = p.deadTimeEstimatedMs * 1000;
        *c.r.DX = runRealMs(p) * 1000;
    } else if (c.sub == 2) {
        *c.r.BX = Call::unsigned32(p.runNumber);
        *c.r.CX = p.lossFinds;
        *c.r.DX = p.lostEventsEstimated;
    }
}

} // namespace

void registerAcquisitionFunctions(std::array<Row, 256> &t)
{
    t[9] = {fnStartStop, FallThrough};
    t[10] = {fnStatus, 0};
    t[32] = {fnMode, 0};
    t[33] = {fnChangeMode, 0};
    t[38] = {fnClearService, 0};
    t[42] = {fnRealPreset, 0};
    t[43] = {fnLivePreset, 0};
    t[44] = {fnPresets, 0};
    t[45] = {fnPresetValue, 0};
    t[46] = {fnService, 0};
    t[104] = {fnRunLoss, 0};
    t[203] = {fnAutoTransfer, 0};
    t[255] = {fnPeriodic, 0};
}

} // namespace drv
