#pragma once
// The command areas: each file of commands ends with one table of
// {handler name, function} and one registration function, listed here.
namespace kordel {

void registerFlowCommands(); // flow.cpp: For, Next, Break, Try, Except, EndTry, Wait
void registerMessageCommands(); // messages.cpp: Print, ShowMessage, ShowError, ShowStatus, HideStatus, ShowQuestion
void registerExpressionCommands(); // cmd_expression.cpp: Eval, HalfLiveCorrectedActivity, DecayTime
void registerResultCommands();     // cmd_results.cpp: ReadSampleResults, ReadTrovenikResults
void registerTimeCommands();       // cmd_time.cpp: the clock getters of DoGetTimeGroup
void registerCounterCommands(); // cmd_counters.cpp: Goto, Incpar, FloatingMeanValue, Wpbt, Rpbt, AddSecondsToDate, GetWeekNumber
void registerFileCommands(); // cmd_files.cpp: GenerateSPCName, GetSpectrumExtension, SaveVar, ReadVar, FindFirst, CopyFile, ChangeFileAttribut, StrPos
void registerTextCommands(); // cmd_text.cpp: OverwriteString, StripExtension, SplitTrovenikAnswer, UnparseDERGAString, CalcCoefficients
void registerCalibrationCommands(); // cmd_calibration.cpp: EnergyCalibration, GetEnergyCalibration, MkNaiRoi, GetROIInfo, GetChannel, Integrate, SetROIColor, window setters
void registerControlCommands(); // cmd_control.cpp: DoStopLoopTimerGroup, DoClearSpectrumGroup, DoDDEChangeTopicGroup
void registerMeasureCommands(); // cmd_measure.cpp: WriteSippingFile, DBSetNuclideTestFlag, CheckCursorInROI, GetTrovenikCentroid, ReceiveAndSplitVelkrinString, SaveDERGAGPSInfo, SaveGPSSpectrum
void registerGeneralCommands(); // cmd_general.cpp: SetKordelDebug, loop tasks, FindFile, file dialogs, AppendFile, FileExists, ReadFromFile, ReadLineFromFile, DeleteLineFromFile, GetMinMaxAverageValue
void registerGetterCommands(); // cmd_getters.cpp: DoGetSpectrumNameGroup, DoGetActualWindowGroup, GetDblClickString, the handheld clock setters
void registerSerialCommands(); // cmd_serial.cpp: serial waits, FHZ621, FH6010 and FH40G meters, GPS fix, SIG drive wait
void registerArlCommands(); // cmd_arl.cpp: InterpretARLString, CheckFile, GetSampleParameters, SendGesisSampleResults
void registerStringCommands(); // cmd_strings.cpp: string, conversion, program start, variable and PLC groups
void registerSetterCommands(); // cmd_setters.cpp: numeric and text setters, spectrum files, MCS commands
void registerPelkaroCommands(); // pelkaro.cpp: the Pelkaro parameter commands
void registerFitCommands(); // cmd_fits.cpp: FitPolynomial, SetEnergyCalibrationEx, card registers, channel and energy
void registerSocketCommands(); // sockets.cpp: ConnectSocket, SendSocket, ReceiveSocket, CloseSocket
void registerWorksheetCommands(); // cmd_worksheet.cpp: the worksheet commands
void registerLinkCommands(); // cmd_links.cpp: DDE client links, window messages, core pass-through, Kremp
void registerPrintCommands(); // cmd_print.cpp: PrintTextFile, ShowFormattedPage, PrintFormattedPage
void registerUserCommands();  // cmd_user.cpp: SetUserName, GetUserName
void registerDialogCommands(); // cmd_dialogs.cpp: DataInput
void registerSoundCommands();  // cmd_sound.cpp: PlayWaveFile, StopWaveFile

// Registers the handlers of every area (at library load).
void registerAllHandlers();

} // namespace kordel
