#pragma once
// Fit, calibration coefficient, card register and channel/energy commands: the area's command rows
// and the modes of its shared handlers.
#include <cstdint>

#include "interpreter/handler.h"

namespace kordel::fits {

enum class ChannelToEnergyMode : int16_t {
    ChannelToEnergy = 700,
    EnergyToChannel = 701,
    GetFWHMFromCalibration = 702,
};

enum class GetNetLifeCpsMode : int16_t {
    GetNetLifeCps = 550,
};

enum class SWICloseComPortMode : int16_t {
    SWICloseComPort = 176,
    SWIGetComPort = 177,
    SWIGetComSpeed = 178,
};

HandlerFunction doSetEnergyCalibrationEx, doFitPolynomial, doWriteZEMXParameter,
    doReadZEMXParameter, doEnableHVShutdown, doChannelToEnergyGroup, doGetNetLifeCpsGroup,
    doGetEnergyCalibrationCoefficientsGroup, doSWICloseComPortGroup;

inline constexpr CommandRow kCommands[] = {
    {"SetEnergyCalibrationEx", doSetEnergyCalibrationEx},
    {"FitPolynomial", doFitPolynomial},
    {"WriteZEMXParameter", doWriteZEMXParameter},
    {"ReadZEMXParameter", doReadZEMXParameter},
    {"EnableHVShutdown", doEnableHVShutdown},
    {"ChannelToEnergy", doChannelToEnergyGroup, ChannelToEnergyMode::ChannelToEnergy},
    {"EnergyToChannel", doChannelToEnergyGroup, ChannelToEnergyMode::EnergyToChannel},
    {"GetFWHMFromCalibration", doChannelToEnergyGroup, ChannelToEnergyMode::GetFWHMFromCalibration},
    {"GetNetLifeCps", doGetNetLifeCpsGroup, GetNetLifeCpsMode::GetNetLifeCps},
    {"GetNetLiveCps", doGetNetLifeCpsGroup, GetNetLifeCpsMode::GetNetLifeCps},
    {"GetEnergyCalibrationCoefficients", doGetEnergyCalibrationCoefficientsGroup},
    {"GetEnergyCalibrationCofficients", doGetEnergyCalibrationCoefficientsGroup},
    {"SWICloseComPort", doSWICloseComPortGroup, SWICloseComPortMode::SWICloseComPort},
    {"SWIGetComPort", doSWICloseComPortGroup, SWICloseComPortMode::SWIGetComPort},
    {"SWIGetComSpeed", doSWICloseComPortGroup, SWICloseComPortMode::SWIGetComSpeed},
};

} // namespace kordel::fits
