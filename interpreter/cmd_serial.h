#pragma once
// Serial waits and the dose-rate meter, GPS and SIG drive commands: the area's command rows and the
// modes of its shared handlers.
#include <cstdint>

#include "interpreter/handler.h"

namespace kordel::serial {

enum class WaitCOMStringMode : int16_t {
    WaitCOMString = 0,
    WaitBCL40ComString = 1,
};

enum class FH40GClearDoseMode : int16_t {
    FH40GClearDose = 535,
    FH40GReadDoseAlarmLevel = 536,
    FH40GSetAutoAlarmResetOn = 537,
    FH40GSetAutoAlarmResetOff = 538,
    FH40GReadDoseRateDimension = 530,
    FH40GReadDoseRateAlarmLevel = 531,
    FH40GReadHardwareName = 532,
    FH40GReadHardwareNumber = 533,
    FH40GReadBatteryPower = 534,
};

enum class FH40GReadDoseRateMode : int16_t {
    FH40GReadDoseRate = 539,
    FH40GReadDateTime = 540,
    SVG2ReadDoseRate = 545,
};

enum class FH40GWriteDoseRateAlarmLevelMode : int16_t {
    FH40GWriteDoseRateAlarmLevel = 541,
    FH40GWriteDateTime = 542,
    FH40GWriteHardwareName = 543,
    FH40GWriteDoseAlarmLevel = 544,
};

HandlerFunction doCustomTimeWaitCOMString, doGetGPSCoordinates, doReadFH6010DoseRate,
    doReadFHZ621DoseRate, doSetFHZ621CounterTime, doStartFHZ621CounterMeasurement,
    doReadFHZ621CounterDoseRate, doStartFHZ621BackgroundMeasurement, doWaitCOMStringGroup,
    doWaitForSIGCOMString, doFH40GClearDoseGroup, doFH40GReadDoseRateGroup,
    doFH40GWriteDoseRateAlarmLevelGroup;

inline constexpr CommandRow kCommands[] = {
    {"CustomTimeWaitCOMString", doCustomTimeWaitCOMString},
    {"GetGPSCoordinates", doGetGPSCoordinates},
    {"ReadFH6010DoseRate", doReadFH6010DoseRate},
    {"ReadFHZ621DoseRate", doReadFHZ621DoseRate},
    {"SetFHZ621CounterTime", doSetFHZ621CounterTime},
    {"StartFHZ621CounterMeasurement", doStartFHZ621CounterMeasurement},
    {"ReadFHZ621CounterDoseRate", doReadFHZ621CounterDoseRate},
    {"StartFHZ621BackgroundMeasurement", doStartFHZ621BackgroundMeasurement},
    {"WaitCOMString", doWaitCOMStringGroup, WaitCOMStringMode::WaitCOMString},
    {"WaitBCL40ComString", doWaitCOMStringGroup, WaitCOMStringMode::WaitBCL40ComString},
    {"WaitForSIGCOMString", doWaitForSIGCOMString},
    {"FH40GClearDose", doFH40GClearDoseGroup, FH40GClearDoseMode::FH40GClearDose},
    {"FH40GReadDoseAlarmLevel", doFH40GClearDoseGroup, FH40GClearDoseMode::FH40GReadDoseAlarmLevel},
    {"FH40GSetAutoAlarmResetOn", doFH40GClearDoseGroup,
     FH40GClearDoseMode::FH40GSetAutoAlarmResetOn},
    {"FH40GSetAutoAlarmResetOff", doFH40GClearDoseGroup,
     FH40GClearDoseMode::FH40GSetAutoAlarmResetOff},
    {"FH40GReadDoseRateDimension", doFH40GClearDoseGroup,
     FH40GClearDoseMode::FH40GReadDoseRateDimension},
    {"FH40GReadDoseRateAlarmLevel", doFH40GClearDoseGroup,
     FH40GClearDoseMode::FH40GReadDoseRateAlarmLevel},
    {"FH40GReadHardwareName", doFH40GClearDoseGroup, FH40GClearDoseMode::FH40GReadHardwareName},
    {"FH40GReadHardwareNumber", doFH40GClearDoseGroup, FH40GClearDoseMode::FH40GReadHardwareNumber},
    {"FH40GReadBatteryPower", doFH40GClearDoseGroup, FH40GClearDoseMode::FH40GReadBatteryPower},
    {"FH40GReadDoseRate", doFH40GReadDoseRateGroup, FH40GReadDoseRateMode::FH40GReadDoseRate},
    {"FH40GReadDateTime", doFH40GReadDoseRateGroup, FH40GReadDoseRateMode::FH40GReadDateTime},
    {"SVG2ReadDoseRate", doFH40GReadDoseRateGroup, FH40GReadDoseRateMode::SVG2ReadDoseRate},
    {"FH40GWriteDoseRateAlarmLevel", doFH40GWriteDoseRateAlarmLevelGroup,
     FH40GWriteDoseRateAlarmLevelMode::FH40GWriteDoseRateAlarmLevel},
    {"FH40GWriteDateTime", doFH40GWriteDoseRateAlarmLevelGroup,
     FH40GWriteDoseRateAlarmLevelMode::FH40GWriteDateTime},
    {"FH40GWriteHardwareName", doFH40GWriteDoseRateAlarmLevelGroup,
     FH40GWriteDoseRateAlarmLevelMode::FH40GWriteHardwareName},
    {"FH40GWriteDoseAlarmLevel", doFH40GWriteDoseRateAlarmLevelGroup,
     FH40GWriteDoseRateAlarmLevelMode::FH40GWriteDoseAlarmLevel},
};

} // namespace kordel::serial
