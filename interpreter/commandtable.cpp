// The command table: constant data, one entry per keyword, grouped by the
// area of the handlers. Lookups fold only 'a'..'z' to upper case.
#include "interpreter/commandtable.h"

#include <algorithm>
#include <array>

namespace kordel {
namespace {

constexpr CommandEntry kCommands[] = {
    // Conditions, blocks, loops and expressions
    {"Eval", "Eval", -1, -1},
    {"HalfLiveCorrectedActivity", "HalfLiveCorrectedActivity", -1, -1},
    {"DecayTime", "DecayTime", -1, -1},
    {"For", "For", -1, -1},
    {"Next", "Next", -1, -1},
    {"Break", "Break", -1, -1},

    // Control-flow, wait and counter commands
    {"Goto", "Goto", -1, -1},
    {"Try", "Try", -1, -1},
    {"Except", "Except", -1, -1},
    {"EndTry", "EndTry", -1, -1},
    {"Incpar", "Incpar", -1, -1},
    {"Wait", "Wait", -1, -1},
    {"FloatingMeanValue", "FloatingMeanValue", -1, -1},
    {"Wpbt", "Wpbt", -1, -1},
    {"Rpbt", "Rpbt", -1, -1},
    {"AddSecondsToDate", "AddSecondsToDate", -1, -1},
    {"GetWeekNumber", "GetWeekNumber", -1, -1},

    // Message, question, data-input and printing commands
    {"ShowQuestion", "ShowQuestion", -1, -1},
    {"DataInput", "DataInput", -1, -1},
    {"PrintTextFile", "PrintTextFile", -1, -1},
    {"ShowFormattedPage", "ShowFormattedPage", -1, -1},
    {"PrintFormattedPage", "PrintFormattedPage", -1, -1},
    {"Print", "DoPrintGroup", 0, -1},
    {"ShowMessage", "DoPrintGroup", 1, -1},
    {"ShowError", "DoPrintGroup", 2, -1},
    {"ShowStatus", "DoPrintGroup", 3, -1},
    {"HideStatus", "DoPrintGroup", 4, -1},

    // Calibration, ROI, integration and display-window commands
    {"WindowFrame", "WindowFrame", -1, -1},
    {"EnergyCalibration", "EnergyCalibration", -1, -1},
    {"SetMarker", "SetMarker", -1, -1},
    {"SetPZAuto", "SetPZAuto", -1, -1},
    {"GetROIInfo", "GetROIInfo", -1, -1},
    {"Integrate", "Integrate", -1, -1},
    {"CHKPeak", "CHKPeak", -1, -1},
    {"SetROIColor", "SetROIColor", -1, -1},
    {"GetEnergyCalibration", "GetEnergyCalibration", -1, -1},
    {"ClearSubSpectrum", "ClearSubSpectrum", -1, -1},
    {"GetChannel", "GetChannel", -1, -1},
    {"SetWindowFunctionPoints", "SetWindowFunctionPoints", -1, -1},
    {"CalcCoefficients", "CalcCoefficients", -1, -1},
    {"SetLinearizationChannel", "SetLinearizationChannel", -1, -1},
    {"MkNaiRoi", "DoMkNaiRoiGroup", -1, -1},
    {"DefineEnergyROI", "DoMkNaiRoiGroup", -1, -1},
    {"WriteMCSChannel", "DoWriteMCSChannelGroup", 0, -1},
    {"WriteMCSToEnergy", "DoWriteMCSChannelGroup", 1, -1},

    // File, variable-set, user and string commands
    {"ReadVar", "ReadVar", -1, -1},
    {"GenerateSPCName", "GenerateSPCName", -1, -1},
    {"SaveVar", "SaveVar", -1, -1},
    {"GetSpectrumExtension", "GetSpectrumExtension", -1, -1},
    {"SetUserName", "SetUserName", -1, -1},
    {"StrPos", "StrPos", -1, -1},
    {"GetUserName", "GetUserName", -1, -1},
    {"FindFirst", "FindFirst", -1, -1},
    {"CopyFile", "CopyFile", -1, -1},
    {"ChangeFileAttribut", "ChangeFileAttribut", -1, -1},

    // Serial waits, serial-port opening, GPS and dose-rate meter commands
    {"CustomTimeWaitCOMString", "CustomTimeWaitCOMString", -1, -1},
    {"GetGPSCoordinates", "GetGPSCoordinates", -1, -1},
    {"ReadFH6010DoseRate", "ReadFH6010DoseRate", -1, -1},
    {"ReadFHZ621DoseRate", "ReadFHZ621DoseRate", -1, -1},
    {"SetFHZ621CounterTime", "SetFHZ621CounterTime", -1, -1},
    {"StartFHZ621CounterMeasurement", "StartFHZ621CounterMeasurement", -1, -1},
    {"ReadFHZ621CounterDoseRate", "ReadFHZ621CounterDoseRate", -1, -1},
    {"StartFHZ621BackgroundMeasurement", "StartFHZ621BackgroundMeasurement", -1, -1},
    {"WaitCOMString", "DoWaitCOMStringGroup", 0, -1},
    {"WaitBCL40ComString", "DoWaitCOMStringGroup", 1, -1},

    // Commands for trace, loop tasks, files, dialogs and strings
    {"AppendFile", "AppendFile", -1, -1},
    {"FileExists", "FileExists", -1, -1},
    {"OverwriteString", "OverwriteString", -1, -1},
    {"StripExtension", "StripExtension", -1, -1},
    {"SaveFileAs", "SaveFileAs", -1, -1},
    {"ReadFromFile", "ReadFromFile", -1, -1},
    {"FindFile", "FindFile", -1, -1},
    {"SplitTrovenikAnswer", "SplitTrovenikAnswer", -1, -1},
    {"GetMinMaxAverageValue", "GetMinMaxAverageValue", -1, -1},
    {"AddLoopTask", "AddLoopTask", -1, -1},
    {"DeleteLoopTask", "DeleteLoopTask", -1, -1},
    {"SetKordelDebug", "SetKordelDebug", -1, -1},
    {"ReadLineFromFile", "ReadLineFromFile", -1, -1},
    {"DeleteLineFromFile", "DeleteLineFromFile", -1, -1},
    {"SelectSpectrumFile", "DoSelectSpectrumFileGroup", 280, -1},
    {"SelectFile", "DoSelectSpectrumFileGroup", 281, -1},

    // ARL/GESIS sample-changer link
    {"InterpretARLString", "InterpretARLString", -1, -1},
    {"CheckFile", "CheckFile", -1, -1},
    {"GetSampleParameters", "GetSampleParameters", -1, -1},
    {"SendGesisSampleResults", "SendGesisSampleResults", -1, -1},

    // Commands for measurement results, nuclide table, instrument answers and GPS tracks
    {"SaveGPSSpectrum", "SaveGPSSpectrum", -1, -1},
    {"ReadSampleResults", "ReadSampleResults", -1, -1},
    {"DBSetNuclideTestFlag", "DBSetNuclideTestFlag", -1, -1},
    {"GetSIGStatus", "GetSIGStatus", -1, -1},
    {"CheckCursorInROI", "CheckCursorInROI", -1, -1},
    {"GetTrovenikCentroid", "GetTrovenikCentroid", -1, -1},
    {"WriteSippingFile", "WriteSippingFile", -1, -1},
    {"ReadTrovenikResults", "ReadTrovenikResults", -1, -1},
    {"ReceiveAndSplitVelkrinString", "ReceiveAndSplitVelkrinString", -1, -1},
    {"UnparseDERGAString", "UnparseDERGAString", -1, -1},
    {"SaveDERGAGPSInfo", "SaveDERGAGPSInfo", -1, -1},

    // Commands for DDE client links, window messages, core pass-through and Kremp functions
    {"SetWindowFunctionCoeff", "SetWindowFunctionCoeff", -1, -1},
    {"SetAlarmParameter", "SetAlarmParameter", -1, -1},
    {"SetAlarmBatches", "SetAlarmBatches", -1, -1},
    {"PlayWaveFile", "PlayWaveFile", -1, -1},
    {"StopWaveFile", "StopWaveFile", -1, -1},
    {"SendMessage", "SendMessage", -1, -1},
    {"RescaleSpectrumXAxis", "RescaleSpectrumXAxis", -1, -1},
    {"SetMainWindowPosition", "SetMainWindowPosition", -1, -1},
    {"PelkaroSetup", "PelkaroSetup", -1, -1},
    {"SetLinearizationParameters", "SetLinearizationParameters", -1, -1},
    {"SetTransitionChannels", "SetTransitionChannels", -1, -1},
    {"WeightedRescale", "WeightedRescale", -1, -1},
    {"SWI", "SWI", -1, -1},
    {"AddSubSpectra", "AddSubSpectra", -1, -1},
    {"QueryEventBuilderSpectrum", "QueryEventBuilderSpectrum", -1, -1},
    {"KrempXMLExport", "KrempXMLExport", -1, -1},
    {"KrempXMLExportAll", "KrempXMLExportAll", -1, -1},
    {"KrempXMLImport", "KrempXMLImport", -1, -1},
    {"KrempXMLImportAll", "KrempXMLImportAll", -1, -1},
    {"KrempInitialize", "KrempInitialize", -1, -1},
    {"KrempAutoAdjustFineGain", "KrempAutoAdjustFineGain", -1, -1},
    {"KrempStartStopAllDataAcquisitonPorts", "KrempStartStopAllDataAcquisitonPorts", -1, -1},
    {"KrempGetMinSubSpectrumNumber", "KrempGetMinSubSpectrumNumber", -1, -1},
    {"KrempDetailTestAll", "KrempDetailTestAll", -1, -1},
    {"KrempShortTestAll", "KrempShortTestAll", -1, -1},
    {"DDEConnectServer", "DoDDEConnectServerGroup", 0, -1},
    {"DDEAuxConnectServer", "DoDDEConnectServerGroup", 1, -1},
    {"DDERequestData", "DoDDERequestDataGroup", 0, -1},
    {"DDEAuxRequestData", "DoDDERequestDataGroup", 1, -1},

    // Acquisition, window and task control commands
    {"StopLoopTimer", "DoStopLoopTimerGroup", 140, -1},
    {"Kordel", "DoStopLoopTimerGroup", 143, -1},
    {"ShowUserDialog", "DoStopLoopTimerGroup", 144, -1},
    {"CloseWinQUMA", "DoStopLoopTimerGroup", 145, -1},
    {"EnableSpectrumSelection", "DoStopLoopTimerGroup", 146, -1},
    {"DisableSpectrumSelection", "DoStopLoopTimerGroup", 147, -1},
    {"DDECloseConnection", "DoStopLoopTimerGroup", 148, -1},
    {"DDEAuxCloseConnection", "DoStopLoopTimerGroup", 149, -1},
    {"CloseMessageWindow", "DoStopLoopTimerGroup", 150, -1},
    {"ClearAllSpectra", "DoStopLoopTimerGroup", 151, -1},
    {"TerminateAllTasks", "DoStopLoopTimerGroup", 152, -1},
    {"TerminateAllLoopTasks", "DoStopLoopTimerGroup", 153, -1},
    {"CloseIPCConnection", "DoStopLoopTimerGroup", 154, -1},
    {"StartAcquisitionAll", "DoStopLoopTimerGroup", 89, -1},
    {"StopAcquisitionAll", "DoStopLoopTimerGroup", 90, -1},
    {"DisconnectAllTCP", "DoStopLoopTimerGroup", 91, -1},
    {"ClearSpectrum", "DoClearSpectrumGroup", 1, -1},
    {"StartAcquisition", "DoClearSpectrumGroup", 2, -1},
    {"StopAcquisition", "DoClearSpectrumGroup", 3, -1},
    {"ShowWindow", "DoClearSpectrumGroup", 4, -1},
    {"HideWindow", "DoClearSpectrumGroup", 5, -1},
    {"StartChronometer", "DoClearSpectrumGroup", 6, -1},
    {"StopChronometer", "DoClearSpectrumGroup", 7, -1},
    {"ClearChronometer", "DoClearSpectrumGroup", 8, -1},
    {"StartLoopTimer", "DoClearSpectrumGroup", 9, -1},
    {"SetScreenState", "DoClearSpectrumGroup", 15, -1},
    {"DeleteAllRois", "DoClearSpectrumGroup", 16, -1},
    {"SetErrorWaitTime", "DoClearSpectrumGroup", 19, -1},
    {"LoadVelkrinActSpec", "DoClearSpectrumGroup", 17, -1},
    {"LoadVelkrinTopSpec", "DoClearSpectrumGroup", 18, -1},
    {"PresetNextChannel", "DoClearSpectrumGroup", 21, -1},
    {"SetKordelCancelRequest", "DoClearSpectrumGroup", 22, -1},
    {"EnableScrollbar", "DoClearSpectrumGroup", 23, -1},
    {"DisableScrollbar", "DoClearSpectrumGroup", 24, -1},
    {"ForceVospa", "DoClearSpectrumGroup", 25, -1},
    {"ForceIsa", "DoClearSpectrumGroup", 26, -1},
    {"MinimizeSpecTextWindow", "DoClearSpectrumGroup", 27, -1},
    {"MinimizeSpecWindow", "DoClearSpectrumGroup", 36, -1},
    {"MaximizeSpecTextWIndow", "DoClearSpectrumGroup", 28, -1},
    {"MaximizeSpecWindow", "DoClearSpectrumGroup", 37, -1},
    {"IncrementSpectrumName", "DoClearSpectrumGroup", 29, -1},
    {"SetRefreshRate", "DoClearSpectrumGroup", 30, -1},
    {"ConnectTCP", "DoClearSpectrumGroup", 31, -1},
    {"SetXLabelChannel", "DoClearSpectrumGroup", 32, -1},
    {"SetXLabelEnergy", "DoClearSpectrumGroup", 33, -1},
    {"ClearVelkrinActSpec", "DoClearSpectrumGroup", 34, -1},
    {"ClearVelkrinTopSpec", "DoClearSpectrumGroup", 35, -1},
    {"LoadVelkrinAllSpecs", "DoClearSpectrumGroup", 38, -1},
    {"ResetService", "DoClearSpectrumGroup", 39, -1},
    {"SetBGIntegrationChannels", "DoClearSpectrumGroup", 40, -1},
    {"SmoothSpectrum", "DoClearSpectrumGroup", 41, -1},
    {"AutoScale", "DoClearSpectrumGroup", 42, -1},
    {"SetGPSMode", "DoClearSpectrumGroup", 43, -1},
    {"FilterDoseChannels", "DoClearSpectrumGroup", 44, -1},
    {"SetPulser", "DoClearSpectrumGroup", 45, -1},
    {"SyncVelkrin", "DoClearSpectrumGroup", 46, -1},
    {"ShowActualSubspectrum", "DoClearSpectrumGroup", 47, -1},
    {"EnableGaussFit", "DoClearSpectrumGroup", 48, -1},
    {"EnableFWHMFromCalib", "DoClearSpectrumGroup", 94, -1},
    {"EnableNewPeakSearch", "DoClearSpectrumGroup", 95, -1},
    {"BringToFront", "DoClearSpectrumGroup", 62, -1},
    {"CloseComPort", "DoClearSpectrumGroup", 49, -1},
    {"ConnectAllTCPPorts", "DoClearSpectrumGroup", 50, -1},
    {"EnableAutoTransfer", "DoClearSpectrumGroup", 51, -1},
    {"InitFH6010", "DoClearSpectrumGroup", 52, -1},
    {"CloseFH6010", "DoClearSpectrumGroup", 53, -1},
    {"ResetFH6010", "DoClearSpectrumGroup", 54, -1},
    {"ResetZEMX", "DoClearSpectrumGroup", 55, -1},
    {"LinearizeSpectrum", "DoClearSpectrumGroup", 56, -1},
    {"ConnectMCSAuxSpectrum", "DoClearSpectrumGroup", 57, -1},
    {"DisconnectMCSAuxSpectrum", "DoClearSpectrumGroup", 58, -1},
    {"EnablePearsonFit", "DoClearSpectrumGroup", 59, -1},
    {"SaveZEMXRegisterSet", "DoClearSpectrumGroup", 60, -1},
    {"LoadZEMXRegisterSet", "DoClearSpectrumGroup", 61, -1},
    {"MergeSpectra", "DoClearSpectrumGroup", 63, -1},
    {"DisconnectTCP", "DoClearSpectrumGroup", 64, -1},
    {"SendVelkrinActualSpectrum", "DoClearSpectrumGroup", 240, -1},
    {"DDEChangeTopic", "DoDDEChangeTopicGroup", 360, 0},
    {"DDEExecuteMacro", "DoDDEChangeTopicGroup", 361, 0},
    {"SetNuclideDatabaseName", "DoDDEChangeTopicGroup", 362, 0},
    {"DDESetItemName", "DoDDEChangeTopicGroup", 363, 0},
    {"DDEAuxChangeTopic", "DoDDEChangeTopicGroup", 360, 1},
    {"DDEAuxExecuteMacro", "DoDDEChangeTopicGroup", 361, 1},
    {"DDEAuxSetItemName", "DoDDEChangeTopicGroup", 363, 1},
    {"ExecuteIPCMacro", "DoDDEChangeTopicGroup", 364, 0},

    // Value getters
    {"GetTime", "DoGetTimeGroup", 160, -1},
    {"GetDate", "DoGetTimeGroup", 161, -1},
    {"GetSDate", "DoGetTimeGroup", 162, -1},
    {"GetDateTime", "DoGetTimeGroup", 163, -1},
    {"GetActualDateTime", "DoGetTimeGroup", 164, -1},
    {"Remove", "DoGetTimeGroup", 165, -1},
    {"GetWeight", "DoGetTimeGroup", 166, -1},
    {"GetWorkingDirectory", "DoGetTimeGroup", 167, -1},
    {"DDEGetItemValue", "DoGetTimeGroup", 168, -1},
    {"DDEAuxGetItemValue", "DoGetTimeGroup", 169, -1},
    {"SetStopBatch", "DoGetTimeGroup", 170, -1},
    {"GetExtendedDateTime", "DoGetTimeGroup", 173, -1},
    {"ShowDebugMessage", "DoGetTimeGroup", 174, -1},
    {"GetSerialNumber", "DoGetTimeGroup", 175, -1},
    {"GetDayOfWeek", "DoGetTimeGroup", 176, -1},
    {"GetNumberOfPorts", "DoGetTimeGroup", 177, -1},
    {"Random", "DoGetTimeGroup", 178, -1},
    {"GetActualWindow", "DoGetActualWindowGroup", 170, -1},
    {"GetGPSMode", "DoGetActualWindowGroup", 171, -1},
    {"GetActualSpectrum", "DoGetActualWindowGroup", 172, -1},
    {"GetActualPort", "DoGetActualWindowGroup", 173, -1},
    {"GetSpectrumName", "DoGetSpectrumNameGroup", 184, -1},
    {"GetSpectrumComment", "DoGetSpectrumNameGroup", 185, -1},
    {"GetRealtime", "DoGetSpectrumNameGroup", 186, -1},
    {"GetLivetime", "DoGetSpectrumNameGroup", 187, -1},
    {"GetLifetime", "DoGetSpectrumNameGroup", 187, -1},
    {"GetMCSChannelNumber", "DoGetSpectrumNameGroup", 188, -1},
    {"GetSpectrumPath", "DoGetSpectrumNameGroup", 189, -1},
    {"GetChronometerTime", "DoGetSpectrumNameGroup", 190, -1},
    {"GetDLLFloat", "DoGetSpectrumNameGroup", 191, -1},
    {"GetDLLBoolean", "DoGetSpectrumNameGroup", 192, -1},
    {"GetDLLString", "DoGetSpectrumNameGroup", 193, -1},
    {"GetActualMCSValue", "DoGetSpectrumNameGroup", 194, -1},
    {"CheckStabil", "DoGetSpectrumNameGroup", 195, -1},
    {"GetFineGain", "DoGetSpectrumNameGroup", 196, -1},
    {"GetOffset", "DoGetSpectrumNameGroup", 232, -1},
    {"GetDllFloatMaxValue", "DoGetSpectrumNameGroup", 197, -1},
    {"GetDllFloatPercentageAlarm", "DoGetSpectrumNameGroup", 198, -1},
    {"GetTimeSinceLastStabilisation", "DoGetSpectrumNameGroup", 199, -1},
    {"CheckBatchActive", "DoGetSpectrumNameGroup", 200, -1},
    {"GetHV", "DoGetSpectrumNameGroup", 201, -1},
    {"GetCoarseGain", "DoGetSpectrumNameGroup", 202, -1},
    {"GetULD", "DoGetSpectrumNameGroup", 203, -1},
    {"GetLLD", "DoGetSpectrumNameGroup", 204, -1},
    {"GetConversionGain", "DoGetSpectrumNameGroup", 205, -1},
    {"GetNoiseLevel", "DoGetSpectrumNameGroup", 206, -1},
    {"GetCOMError", "DoGetSpectrumNameGroup", 207, -1},
    {"GetSubSpectrumNumber", "DoGetSpectrumNameGroup", 208, -1},
    {"GetDeadTime", "DoGetSpectrumNameGroup", 209, -1},
    {"AcquisitionStatus", "DoGetSpectrumNameGroup", 210, -1},
    {"GetSpectrumLength", "DoGetSpectrumNameGroup", 211, -1},
    {"GetServiceMode", "DoGetSpectrumNameGroup", 212, -1},
    {"GetPresetTime", "DoGetSpectrumNameGroup", 213, -1},
    {"GetAcquisitionMode", "DoGetSpectrumNameGroup", 214, -1},
    {"GetVelkrinMeasurementStart", "DoGetSpectrumNameGroup", 215, -1},
    {"GetVelkrinDailyMeasurementStart", "DoGetSpectrumNameGroup", 216, -1},
    {"GetVelkrinSystemTime", "DoGetSpectrumNameGroup", 217, -1},
    {"GetVelkrinNumberOfRuns", "DoGetSpectrumNameGroup", 218, -1},
    {"GetStartDateTime", "DoGetSpectrumNameGroup", 219, -1},
    {"GetStopDateTime", "DoGetSpectrumNameGroup", 220, -1},
    {"GetCursorPosition", "DoGetSpectrumNameGroup", 221, -1},
    {"GetDwellTime", "DoGetSpectrumNameGroup", 222, -1},
    {"GetShapingTime", "DoGetSpectrumNameGroup", 223, -1},
    {"GetBaseLineLength", "DoGetSpectrumNameGroup", 224, -1},
    {"GetTopLength", "DoGetSpectrumNameGroup", 225, -1},
    {"GetActualSubSpectrumNumber", "DoGetSpectrumNameGroup", 226, -1},
    {"GetPZExternal", "DoGetSpectrumNameGroup", 227, -1},
    {"GetCompensationAmplitude", "DoGetSpectrumNameGroup", 233, -1},
    {"GetCompensationDecay", "DoGetSpectrumNameGroup", 234, -1},
    {"GetMCSAuxSpectrum", "DoGetSpectrumNameGroup", 228, -1},
    {"GetMarnoqVersion", "DoGetSpectrumNameGroup", 229, -1},
    {"GetZEMXTemperature", "DoGetSpectrumNameGroup", 230, -1},
    {"GetHVRealValue", "DoGetSpectrumNameGroup", 231, -1},
    {"GetPulser", "DoGetSpectrumNameGroup", 87, -1},
    {"GetTriggerPolarity", "DoGetSpectrumNameGroup", 235, -1},
    {"GetSweeps", "DoGetSpectrumNameGroup", 267, -1},
    {"GetPantrixTemperature", "DoGetSpectrumNameGroup", 236, -1},
    {"GetFastCounts", "DoGetSpectrumNameGroup", 237, -1},
    {"GetSlowCounts", "DoGetSpectrumNameGroup", 238, -1},
    {"GetDeviceType", "DoGetSpectrumNameGroup", 239, -1},
    {"GetDblClickString", "DoGetDblClickString", 480, -1},
    {"SetVelkrinMeasurementStart", "DoSetVelkrinMeasurementStartGroup", 520, -1},
    {"SetVelkrinDailyMeasurementStart", "DoSetVelkrinMeasurementStartGroup", 521, -1},
    {"SetVelkrinSystemTime", "DoSetVelkrinMeasurementStartGroup", 522, -1},

    // Fit, calibration, card register, socket and Excel commands
    {"SetEnergyCalibrationEx", "SetEnergyCalibrationEx", -1, -1},
    {"FitPolynomial", "FitPolynomial", -1, -1},
    {"WriteZEMXParameter", "WriteZEMXParameter", -1, -1},
    {"ReadZEMXParameter", "ReadZEMXParameter", -1, -1},
    {"EnableHVShutdown", "EnableHVShutdown", -1, -1},
    {"OpenExcelWorksheet", "OpenExcelWorksheet", -1, -1},
    {"InsertItemInExcelWorksheet", "InsertItemInExcelWorksheet", -1, -1},
    {"CloseExcelWorksheet", "CloseExcelWorksheet", -1, -1},
    {"ImportInExcelWorksheet", "ImportInExcelWorksheet", -1, -1},
    {"IncrementExcelWorksheetRow", "IncrementExcelWorksheetRow", -1, -1},
    {"SetExcelWorksheetValueFormat", "SetExcelWorksheetValueFormat", -1, -1},
    {"ConnectSocket", "ConnectSocket", -1, -1},
    {"SendSocket", "SendSocket", -1, -1},
    {"ReceiveSocket", "ReceiveSocket", -1, -1},
    {"CloseSocket", "CloseSocket", -1, -1},
    {"ChannelToEnergy", "DoChannelToEnergyGroup", 700, -1},
    {"EnergyToChannel", "DoChannelToEnergyGroup", 701, -1},
    {"GetFWHMFromCalibration", "DoChannelToEnergyGroup", 702, -1},
    {"GetNetLifeCps", "DoGetNetLifeCpsGroup", 550, -1},
    {"GetNetLiveCps", "DoGetNetLifeCpsGroup", 550, -1},
    {"GetEnergyCalibrationCoefficients", "DoGetEnergyCalibrationCoefficientsGroup", -1, -1},
    {"GetEnergyCalibrationCofficients", "DoGetEnergyCalibrationCoefficientsGroup", -1, -1},
    {"SWICloseComPort", "DoSWICloseComPortGroup", 176, -1},
    {"SWIGetComPort", "DoSWICloseComPortGroup", 177, -1},
    {"SWIGetComSpeed", "DoSWICloseComPortGroup", 178, -1},

    // SIG drive frames and the drive wait command
    {"WaitForSIGCOMString", "WaitForSIGCOMString", -1, -1},

    // Numeric setters and serial-port configuration commands
    {"SetSpectrumLength", "DoSetSpectrumLengthGroup", 50, -1},
    {"SetHV", "DoSetSpectrumLengthGroup", 51, -1},
    {"SetCoarseGain", "DoSetSpectrumLengthGroup", 52, -1},
    {"SetDllBoolean", "DoSetSpectrumLengthGroup", 53, -1},
    {"SetMCSChannelNumber", "DoSetSpectrumLengthGroup", 60, -1},
    {"SetMCSWindow", "DoSetSpectrumLengthGroup", 62, -1},
    {"WriteGPSToSpectrum", "DoSetSpectrumLengthGroup", 63, -1},
    {"SetULD", "DoSetSpectrumLengthGroup", 64, -1},
    {"SetLLD", "DoSetSpectrumLengthGroup", 65, -1},
    {"SetConversionGain", "DoSetSpectrumLengthGroup", 66, -1},
    {"SetNoiseLevel", "DoSetSpectrumLengthGroup", 67, -1},
    {"PreampPower", "DoSetSpectrumLengthGroup", 68, -1},
    {"SetWindowFunctionFlag", "DoSetSpectrumLengthGroup", 69, -1},
    {"ActivateStabilisation", "DoSetSpectrumLengthGroup", 70, -1},
    {"SetBGStabilisation", "DoSetSpectrumLengthGroup", 71, -1},
    {"SetExclusiveFlag", "DoSetSpectrumLengthGroup", 72, -1},
    {"SetMeterMode", "DoSetSpectrumLengthGroup", 73, -1},
    {"SetSpecTextZoom", "DoSetSpectrumLengthGroup", 74, -1},
    {"SetMeterWidth", "DoSetSpectrumLengthGroup", 75, -1},
    {"SetPileUpRejection", "DoSetSpectrumLengthGroup", 76, -1},
    {"SetSubSpectrumNumber", "DoSetSpectrumLengthGroup", 77, -1},
    {"AddSpectrum", "DoSetSpectrumLengthGroup", 78, -1},
    {"SubtractSpectrum", "DoSetSpectrumLengthGroup", 79, -1},
    {"SetVelkrinNumberOfRuns", "DoSetSpectrumLengthGroup", 81, -1},
    {"SetNumberOfSubSpectra", "DoSetSpectrumLengthGroup", 82, -1},
    {"SetActualSubSpectrumNumber", "DoSetSpectrumLengthGroup", 83, -1},
    {"ShowMinMax", "DoSetSpectrumLengthGroup", 84, -1},
    {"ShowRealTime", "DoSetSpectrumLengthGroup", 86, -1},
    {"SetDetectorLimit", "DoSetSpectrumLengthGroup", 85, -1},
    {"SWIChangeComPort", "DoSetSpectrumLengthGroup", 90, -1},
    {"SWIChangeComSpeed", "DoSetSpectrumLengthGroup", 91, -1},
    {"SetCursorPosition", "DoSetSpectrumLengthGroup", 92, -1},
    {"SetTriggerPolarity", "DoSetSpectrumLengthGroup", 88, -1},
    {"FastPeakSearch", "DoSetSpectrumLengthGroup", 93, -1},
    {"SetDLLFloat", "DoSetDLLFloatGroup", 100, -1},
    {"SetFineGain", "DoSetDLLFloatGroup", 101, -1},
    {"SetOffset", "DoSetDLLFloatGroup", 102, -1},
    {"SetDLLFloatPercentageAlarm", "DoSetDLLFloatGroup", 103, -1},
    {"SetDLLFloatMaxValue", "DoSetDLLFloatGroup", 104, -1},
    {"PresetRealtime", "DoSetDLLFloatGroup", 105, -1},
    {"PresetLivetime", "DoSetDLLFloatGroup", 106, -1},
    {"PresetLifetime", "DoSetDLLFloatGroup", 106, -1},
    {"MultiplySpectrum", "DoSetDLLFloatGroup", 107, -1},
    {"SetLiveTime", "DoSetDLLFloatGroup", 108, -1},
    {"SetRealTime", "DoSetDLLFloatGroup", 109, -1},
    {"SetDeadTime", "DoSetDLLFloatGroup", 110, -1},
    {"PresetCounts", "DoSetDLLFloatGroup", 111, -1},
    {"PresetMaximumCounts", "DoSetDLLFloatGroup", 112, -1},
    {"SetPZExternal", "DoSetDLLFloatGroup", 113, -1},
    {"SetPZInternal", "DoSetDLLFloatGroup", 114, -1},
    {"SetCompensationDecay", "DoSetDLLFloatGroup", 115, -1},
    {"SetCompensationAmplitude", "DoSetDLLFloatGroup", 116, -1},
    {"SetShapingTime", "DoSetDLLFloatGroup", 117, -1},
    {"SetTopLength", "DoSetDLLFloatGroup", 118, -1},
    {"SetBaseLineLength", "DoSetDLLFloatGroup", 119, -1},
    {"SetTolvaneSerialNumber", "DoSetDLLFloatGroup", 120, -1},
    {"SetSpectrumBGColor", "DoSetSpectrumBGColorGroup", 120, -1},
    {"SetSpectrumLeftMargin", "DoSetSpectrumBGColorGroup", 121, -1},
    {"SetSpectrumRightMargin", "DoSetSpectrumBGColorGroup", 122, -1},
    {"ConfigGPSCom", "DoSetSpectrumBGColorGroup", 123, -1},
    {"ConfigRHEWACom", "DoSetSpectrumBGColorGroup", 124, -1},
    {"ConfigARLCom", "DoSetSpectrumBGColorGroup", 125, -1},
    {"ConfigSIGCom", "DoSetSpectrumBGColorGroup", 126, -1},
    {"ConfigGESISCom", "DoSetSpectrumBGColorGroup", 127, -1},
    {"ConfigFH40GCom", "DoSetSpectrumBGColorGroup", 129, -1},
    {"ConfigCOM", "DoSetSpectrumBGColorGroup", 128, -1},
    {"ConfigBCL40Com", "DoSetSpectrumBGColorGroup", 130, -1},
    {"ConfigFandJCom", "DoSetSpectrumBGColorGroup", 131, -1},
    {"ConfigSPSCOM", "DoSetSpectrumBGColorGroup", 132, -1},
    {"ConfigFHZ621COM", "DoSetSpectrumBGColorGroup", 133, -1},
    {"SetSpectrumTopMargin", "DoSetSpectrumBGColorGroup", 134, -1},
    {"SetSpectrumBottomMargin", "DoSetSpectrumBGColorGroup", 135, -1},

    // Text setters, spectrum files, serial and handheld string I/O, MCS commands
    {"SetProgramName", "DoSetProgramNameGroup", 210, -1},
    {"SetDLLString", "DoSetProgramNameGroup", 211, -1},
    {"SetDLLFloatFormat", "DoSetProgramNameGroup", 212, -1},
    {"SetDLLStringFormat", "DoSetProgramNameGroup", 213, -1},
    {"SetAcquisitionDate", "DoSetProgramNameGroup", 214, -1},
    {"SaveSpectrum", "DoSetProgramNameGroup", 215, -1},
    {"SetSpectrumName", "DoSetProgramNameGroup", 216, -1},
    {"SetSpectrumComment", "DoSetProgramNameGroup", 217, -1},
    {"SetXUnit", "DoSetProgramNameGroup", 218, -1},
    {"SetYUnit", "DoSetProgramNameGroup", 219, -1},
    {"SetSpectrumPath", "DoSetProgramNameGroup", 220, -1},
    {"SetAcquisitionMode", "DoSetProgramNameGroup", 221, -1},
    {"LoadSpectrum", "DoSetProgramNameGroup", 222, -1},
    {"SendCOMString", "DoSetProgramNameGroup", 223, -1},
    {"SendCOMChar", "DoSetProgramNameGroup", 224, -1},
    {"ReadCOMString", "DoSetProgramNameGroup", 225, -1},
    {"SendSIGCOMString", "DoSetProgramNameGroup", 226, -1},
    {"ReadSIGCOMString", "DoSetProgramNameGroup", 227, -1},
    {"SetCOMOutputLine", "DoSetProgramNameGroup", 228, -1},
    {"SendBCL40ComString", "DoSetProgramNameGroup", 229, -1},
    {"ReadFandJCOMString", "DoSetProgramNameGroup", 230, -1},
    {"SendVELKRINString", "DoSetProgramNameGroup", 231, -1},
    {"ReceiveVELKRINString", "DoSetProgramNameGroup", 232, -1},
    {"SaveDRAVIKSpectrum", "DoSetProgramNameGroup", 233, -1},
    {"SetYDisplay", "DoSetProgramNameGroup", 234, -1},
    {"ReadGPSNMEAString", "DoSetProgramNameGroup", 235, -1},
    {"SaveSpectrumAppended", "DoSetProgramNameGroup", 236, -1},
    {"ReadEfficiencyFile", "DoSetProgramNameGroup", 237, -1},
    {"SaveXMLSpectrum", "DoSetProgramNameGroup", 238, -1},
    {"SendVelkrinFile", "DoSendVelkrinFileGroup", 239, -1},
    {"SetSpecTextWindow", "DoSendVelkrinFileGroup", 240, -1},
    {"TimeCalibration", "DoSendVelkrinFileGroup", 241, -1},
    {"SetPortTCPInfo", "DoSendVelkrinFileGroup", 242, -1},
    {"SetVirtualMCSMode", "DoSetVirtualMCSModeGroup", 261, -1},
    {"PresetDwellTime", "DoSetVirtualMCSModeGroup", 260, -1},
    {"SetStabilisationParameter", "DoSetVirtualMCSModeGroup", 262, -1},
    {"PresetSweeps", "DoSetVirtualMCSModeGroup", 263, -1},
    {"SetChannel", "DoSetVirtualMCSModeGroup", 264, -1},
    {"DerivateSpectrum", "DoSetVirtualMCSModeGroup", 265, -1},
    {"ArdimexAnalysis", "DoSetVirtualMCSModeGroup", 266, -1},

    // String, conversion, DDE data, program start, variable and PLC commands
    {"SetPar", "DoSetParGroup", 420, -1},
    {"StrLength", "DoSetParGroup", 421, -1},
    {"DecryptString", "DoSetParGroup", 422, -1},
    {"EncryptString", "DoSetParGroup", 423, -1},
    {"ConvertDate", "DoSetParGroup", 424, -1},
    {"HexToInt", "DoSetParGroup", 432, -1},
    {"ConvertTime", "DoSetParGroup", 425, -1},
    {"ConvertDateTime", "DoSetParGroup", 426, -1},
    {"InitIO", "DoSetParGroup", 427, -1},
    {"GetNumberOfSubspectra", "DoSetParGroup", 428, -1},
    {"OpenIPCConnection", "DoSetParGroup", 429, -1},
    {"GetIPCItemData", "DoSetParGroup", 430, -1},
    {"FindNext", "DoSetParGroup", 431, -1},
    {"DDEPokeData", "DoDDEPokeDataGroup", 450, -1},
    {"DDEAuxPokeData", "DoDDEPokeDataGroup", 451, -1},
    {"EnableMenuBar", "DoDDEPokeDataGroup", 452, -1},
    {"SetIPCItemData", "DoDDEPokeDataGroup", 453, -1},
    {"LoadZEMXSetup", "DoDDEPokeDataGroup", 454, -1},
    {"PeakSearch", "DoDDEPokeDataGroup", 455, -1},
    {"SetTextFileFont", "DoDDEPokeDataGroup", 456, -1},
    {"SaveZEMXSetup", "DoDDEPokeDataGroup", 457, -1},
    {"StrCat", "DoStrCatGroup", 300, -1},
    {"Sprintf", "DoStrCatGroup", 301, -1},
    {"WinExec", "DoStrCatGroup", 302, -1},
    {"DDEExecuteAndWait", "DoStrCatGroup", 303, -1},
    {"DDERequestAndWait", "DoStrCatGroup", 304, -1},
    {"DDEAuxExecuteAndWait", "DoStrCatGroup", 305, -1},
    {"DDEAuxRequestAndWait", "DoStrCatGroup", 306, -1},
    {"FormatDateTime", "DoStrCatGroup", 307, -1},
    {"InsertInFile", "DoStrCatGroup", 308, -1},
    {"AddVariable", "DoAddVariableGroup", 330, -1},
    {"GetString", "DoAddVariableGroup", 331, -1},
    {"ReplaceCharacter", "DoAddVariableGroup", 332, -1},
    {"StrCopy", "DoStrCopyGroup", 390, -1},
    {"StrDelete", "DoStrCopyGroup", 391, -1},
    {"RenameFile", "DoRenameFile", 510, -1},
    {"SPSSetAllOutPortsLow", "DoSPSSetAllOutPortsLowGroup", 1, -1},
    {"SPSSetOutPortHigh", "DoSPSSetAllOutPortsLowGroup", 2, -1},
    {"SPSSetOutPortLow", "DoSPSSetAllOutPortsLowGroup", 3, -1},
    {"SPSGetInPort", "DoSPSSetAllOutPortsLowGroup", 4, -1},
    {"SPSGetAdcPort", "DoSPSSetAllOutPortsLowGroup", 5, -1},
    {"SPSSetDACPort", "DoSPSSetAllOutPortsLowGroup", 6, -1},

    // Pelkaro instrument parameter commands
    {"Pelkaro_GetNL", "DoPelkaroGetNLGroup", 5006, -1},
    {"Pelkaro_GetQF", "DoPelkaroGetNLGroup", 5007, -1},
    {"Pelkaro_GetEN", "DoPelkaroGetNLGroup", 5008, -1},
    {"Pelkaro_GetDTN", "DoPelkaroGetNLGroup", 5009, -1},
    {"Pelkaro_GetPLS", "DoPelkaroGetNLGroup", 5010, -1},
    {"Pelkaro_GetIDPeakingTime", "DoPelkaroGetNLGroup", 5013, -1},
    {"Pelkaro_GetFIPeakingTime", "DoPelkaroGetNLGroup", 5014, -1},
    {"Pelkaro_GetActivePixel", "DoPelkaroGetNLGroup", 5020, -1},
    {"Pelkaro_GetIDCoarseGain", "DoPelkaroGetNLGroup", 5023, -1},
    {"Pelkaro_GetFICoarseGain", "DoPelkaroGetNLGroup", 5024, -1},
    {"Pelkaro_GetIDHV", "DoPelkaroGetNLGroup", 5028, -1},
    {"Pelkaro_GetFIHV", "DoPelkaroGetNLGroup", 5029, -1},
    {"Pelkaro_GetNEHV", "DoPelkaroGetNLGroup", 5030, -1},
    {"Pelkaro_GetHVFL", "DoPelkaroGetNLGroup", 5031, -1},
    {"Pelkaro_GetIDHVADC", "DoPelkaroGetNLGroup", 5032, -1},
    {"Pelkaro_GetFIHVADC", "DoPelkaroGetNLGroup", 5033, -1},
    {"Pelkaro_GetNEHVADC", "DoPelkaroGetNLGroup", 5034, -1},
    {"Pelkaro_GetIDSpecLen", "DoPelkaroGetNLGroup", 5037, -1},
    {"Pelkaro_GetFISpecLen", "DoPelkaroGetNLGroup", 5038, -1},
    {"Pelkaro_WriteEPROM", "DoPelkaroGetNLGroup", 5048, -1},
    {"Pelkaro_GetCalibStatus", "DoPelkaroGetNLGroup", 5050, -1},
    {"Pelkaro_ClearAllSpectra", "DoPelkaroGetNLGroup", 5051, -1},
    {"Pelkaro_SetNL", "DoPelkaroSetNLGroup", 5001, -1},
    {"Pelkaro_SetQF", "DoPelkaroSetNLGroup", 5002, -1},
    {"Pelkaro_SetEN", "DoPelkaroSetNLGroup", 5003, -1},
    {"Pelkaro_SetDTN", "DoPelkaroSetNLGroup", 5004, -1},
    {"Pelkaro_SetPLS", "DoPelkaroSetNLGroup", 5005, -1},
    {"Pelkaro_SetIDPeakingTime", "DoPelkaroSetNLGroup", 5011, -1},
    {"Pelkaro_SetFIPeakingTime", "DoPelkaroSetNLGroup", 5012, -1},
    {"Pelkaro_GetMaskBit", "DoPelkaroSetNLGroup", 5015, -1},
    {"Pelkaro_SetMaskBit", "DoPelkaroSetNLGroup", 5016, -1},
    {"Pelkaro_ClrMaskBit", "DoPelkaroSetNLGroup", 5017, -1},
    {"Pelkaro_SetMode", "DoPelkaroSetNLGroup", 5018, -1},
    {"Pelkaro_SetActivePixel", "DoPelkaroSetNLGroup", 5019, -1},
    {"Pelkaro_SetIDCoarseGain", "DoPelkaroSetNLGroup", 5021, -1},
    {"Pelkaro_SetFICoarseGain", "DoPelkaroSetNLGroup", 5022, -1},
    {"Pelkaro_SetIDHV", "DoPelkaroSetNLGroup", 5025, -1},
    {"Pelkaro_SetFIHV", "DoPelkaroSetNLGroup", 5026, -1},
    {"Pelkaro_SetNEHV", "DoPelkaroSetNLGroup", 5027, -1},
    {"Pelkaro_SetIDSpecLen", "DoPelkaroSetNLGroup", 5035, -1},
    {"Pelkaro_SetFISpecLen", "DoPelkaroSetNLGroup", 5036, -1},
    {"Pelkaro_GetMDROParameter", "DoPelkaroSetNLGroup", 5043, -1},
    {"Pelkaro_GetCALIDParameter", "DoPelkaroSetNLGroup", 5044, -1},
    {"Pelkaro_GetCALIFParameter", "DoPelkaroSetNLGroup", 5045, -1},
    {"Pelkaro_GetRUNTIMEParameter", "DoPelkaroSetNLGroup", 5046, -1},
    {"Pelkaro_GetEPROMParameter", "DoPelkaroSetNLGroup", 5047, -1},
    {"Pelkaro_SetCalibStatus", "DoPelkaroSetNLGroup", 5049, -1},
    {"Pelkaro_SetMDROParameter", "DoPelkaroSetMDROParameterGroup", 5039, -1},
    {"Pelkaro_SetCALIDParameter", "DoPelkaroSetMDROParameterGroup", 5040, -1},
    {"Pelkaro_SetCALIFParameter", "DoPelkaroSetMDROParameterGroup", 5041, -1},
    {"Pelkaro_SetEPROMParameter", "DoPelkaroSetMDROParameterGroup", 5042, -1},
    {"Pelkaro_GetECANO", "DoPelkaroSetMDROParameterGroup", 5052, -1},

    // FH40G dose-rate meter commands
    {"FH40GClearDose", "DoFH40GClearDoseGroup", 535, -1},
    {"FH40GReadDoseAlarmLevel", "DoFH40GClearDoseGroup", 536, -1},
    {"FH40GSetAutoAlarmResetOn", "DoFH40GClearDoseGroup", 537, -1},
    {"FH40GSetAutoAlarmResetOff", "DoFH40GClearDoseGroup", 538, -1},
    {"FH40GReadDoseRateDimension", "DoFH40GClearDoseGroup", 530, -1},
    {"FH40GReadDoseRateAlarmLevel", "DoFH40GClearDoseGroup", 531, -1},
    {"FH40GReadHardwareName", "DoFH40GClearDoseGroup", 532, -1},
    {"FH40GReadHardwareNumber", "DoFH40GClearDoseGroup", 533, -1},
    {"FH40GReadBatteryPower", "DoFH40GClearDoseGroup", 534, -1},
    {"FH40GReadDoseRate", "DoFH40GReadDoseRateGroup", 539, -1},
    {"FH40GReadDateTime", "DoFH40GReadDoseRateGroup", 540, -1},
    {"SVG2ReadDoseRate", "DoFH40GReadDoseRateGroup", 545, -1},
    {"FH40GWriteDoseRateAlarmLevel", "DoFH40GWriteDoseRateAlarmLevelGroup", 541, -1},
    {"FH40GWriteDateTime", "DoFH40GWriteDoseRateAlarmLevelGroup", 542, -1},
    {"FH40GWriteHardwareName", "DoFH40GWriteDoseRateAlarmLevelGroup", 543, -1},
    {"FH40GWriteDoseAlarmLevel", "DoFH40GWriteDoseRateAlarmLevelGroup", 544, -1},
};

static_assert(std::size(kCommands) == kCommandCount);

constexpr char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Orders two words by their upper-cased bytes (unsigned), shorter first on a
// common prefix; 0 when they are equal ignoring the case of 'a'..'z'.
constexpr int compareFolded(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(upperAscii(a[i]));
        const auto cb = static_cast<unsigned char>(upperAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Every keyword is well formed and no two are equal ignoring case, so at
// most one entry can match a command word. (Sorted first, so that the check
// stays within the compiler's budget for constant evaluation.)
constexpr bool tableIsSound()
{
    std::array<std::string_view, kCommandCount> words{};
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const std::string_view k = kCommands[i].keyword;
        if (k.size() < 3 || k.size() > 36)
            return false;
        for (char c : k) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_';
            if (!ok)
                return false;
        }
        words[i] = k;
    }
    std::sort(words.begin(), words.end(),
              [](std::string_view a, std::string_view b) { return compareFolded(a, b) < 0; });
    for (std::size_t i = 1; i < kCommandCount; ++i)
        if (compareFolded(words[i - 1], words[i]) == 0)
            return false;
    return true;
}

static_assert(tableIsSound(), "command keywords must be unique ignoring case");

constexpr std::size_t kMaxKeyword = 36;

// Indices of the entries sorted by folded keyword, built once.
const std::array<uint16_t, kCommandCount> &sortedIndex()
{
    static const auto index = [] {
        std::array<uint16_t, kCommandCount> idx{};
        for (std::size_t i = 0; i < idx.size(); ++i)
            idx[i] = uint16_t(i);
        std::sort(idx.begin(), idx.end(), [](uint16_t a, uint16_t b) {
            return compareFolded(kCommands[a].keyword, kCommands[b].keyword) < 0;
        });
        return idx;
    }();
    return index;
}

} // namespace

std::span<const CommandEntry> commandTable()
{
    return kCommands;
}

const CommandEntry *findCommand(std::string_view word)
{
    if (word.size() < 3 || word.size() > kMaxKeyword)
        return nullptr;
    const auto &idx = sortedIndex();
    const auto it = std::lower_bound(idx.begin(), idx.end(), word, [](uint16_t e, std::string_view w) {
        return compareFolded(kCommands[e].keyword, w) < 0;
    });
    if (it == idx.end() || compareFolded(kCommands[*it].keyword, word) != 0)
        return nullptr;
    return &kCommands[*it];
}

} // namespace kordel
