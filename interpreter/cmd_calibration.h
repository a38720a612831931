#pragma once
// Calibration, ROI, integration and display-window commands: the area's command rows and the modes
// of its shared handlers.
#include <cstdint>

#include "interpreter/handler.h"

namespace kordel::calibration {

enum class WriteMCSChannelMode : int16_t {
    WriteMCSChannel = 0,
    WriteMCSToEnergy = 1,
};

HandlerFunction doWindowFrame, doEnergyCalibration, doSetMarker, doSetPZAuto, doGetROIInfo,
    doIntegrate, doCHKPeak, doSetROIColor, doGetEnergyCalibration, doClearSubSpectrum, doGetChannel,
    doSetWindowFunctionPoints, doSetLinearizationChannel, doMkNaiRoiGroup, doWriteMCSChannelGroup;

inline constexpr CommandRow kCommands[] = {
    {"WindowFrame", doWindowFrame},
    {"EnergyCalibration", doEnergyCalibration},
    {"SetMarker", doSetMarker},
    {"SetPZAuto", doSetPZAuto},
    {"GetROIInfo", doGetROIInfo},
    {"Integrate", doIntegrate},
    {"CHKPeak", doCHKPeak},
    {"SetROIColor", doSetROIColor},
    {"GetEnergyCalibration", doGetEnergyCalibration},
    {"ClearSubSpectrum", doClearSubSpectrum},
    {"GetChannel", doGetChannel},
    {"SetWindowFunctionPoints", doSetWindowFunctionPoints},
    {"SetLinearizationChannel", doSetLinearizationChannel},
    {"MkNaiRoi", doMkNaiRoiGroup},
    {"DefineEnergyROI", doMkNaiRoiGroup},
    {"WriteMCSChannel", doWriteMCSChannelGroup, WriteMCSChannelMode::WriteMCSChannel},
    {"WriteMCSToEnergy", doWriteMCSChannelGroup, WriteMCSChannelMode::WriteMCSToEnergy},
};

} // namespace kordel::calibration
