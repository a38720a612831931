#pragma once
// Measurement-result, nuclide-table, instrument-answer and GPS-track commands: the area's command
// rows.
#include "interpreter/handler.h"

namespace kordel::measure {

HandlerFunction doSaveGPSSpectrum, doDBSetNuclideTestFlag, doGetSIGStatus, doCheckCursorInROI,
    doGetTrovenikCentroid, doWriteSippingFile, doReceiveAndSplitVelkrinString, doSaveDERGAGPSInfo;

inline constexpr CommandRow kCommands[] = {
    {"SaveGPSSpectrum", doSaveGPSSpectrum},
    {"DBSetNuclideTestFlag", doDBSetNuclideTestFlag},
    {"GetSIGStatus", doGetSIGStatus},
    {"CheckCursorInROI", doCheckCursorInROI},
    {"GetTrovenikCentroid", doGetTrovenikCentroid},
    {"WriteSippingFile", doWriteSippingFile},
    {"ReceiveAndSplitVelkrinString", doReceiveAndSplitVelkrinString},
    {"SaveDERGAGPSInfo", doSaveDERGAGPSInfo},
};

} // namespace kordel::measure
