#pragma once
// The command words of the driver's SWI entry by name. A word holds the
// function number in bits 0-7 and the sub-function in bits 8-14
// (word = function + 256 x sub-function); bit 15 marks the commands that
// only networked instruments understand. The core, the driver and their
// tests name the commands they send through this one table.
#include <stdint.h>

#ifdef __cplusplus

namespace swi {

constexpr int64_t word(int function, int64_t sub = 0) { return function + 256 * sub; }
// Bit 15: a command only networked instruments understand.
constexpr int64_t kNetworkOnly = 0x8000;
constexpr int64_t network(int function, int sub = 0) { return kNetworkOnly | word(function, sub); }
constexpr int functionOf(int64_t w) { return static_cast<int>(w & 0xFF); }
constexpr int subFunctionOf(int64_t w) { return static_cast<int>((w >> 8) & 0x7F); }

// Function numbers whose sub-function a caller computes (a channel, a mode,
// a clock item): word(fn::X, sub).
namespace fn {
inline constexpr int ChangeAcquisitionMode = 33; // sub-function = the new mode
inline constexpr int MeasurementDate = 49;       // 0-3 start, 4-7 stop date and time
inline constexpr int VelkrinClock = 80;          // 0-3 "?ms", 4-7 "?md", 8-11 "?st"
inline constexpr int SetVelkrinClock = 81;       // the same items, written back
inline constexpr int ZemxRegisterSet = 94;       // register sets, XML, self-tests
inline constexpr int KrempBatch = 95;            // batch initialisation (sub 3)
inline constexpr int ProcessingParameter = 97;   // read a processing parameter
inline constexpr int PoleZeroSearch = 98;        // automatic pole-zero search
inline constexpr int Identification = 110;       // 0 with, 1 without the message box
} // namespace fn

// Driver, ports and selection.
inline constexpr int64_t DriverVersion = word(0);
inline constexpr int64_t PortCount = word(2);
inline constexpr int64_t SelectPort = word(5);
inline constexpr int64_t PortIdentity = word(6);
inline constexpr int64_t CardTypeLetter = word(36);
inline constexpr int64_t ReleaseAllHandles = word(100);
inline constexpr int64_t RefreshPorts = word(255);

// Spectra and sub-spectra.
inline constexpr int64_t SpectrumAddress = word(7, 1);
inline constexpr int64_t RoiSpectrumAddress = word(7, 2);
inline constexpr int64_t SubSpectrumAddress = word(8, 1);
inline constexpr int64_t CopySubSpectrum = word(25, 1);
inline constexpr int64_t HandheldSpectrumName = word(25, 5);
inline constexpr int64_t SetHandheldSpectrumName = word(25, 6);
// The spectrum kind of the handheld's header while the spectrum holds the
// counts that came with it, else 0 (1: the identification halves its bins).
inline constexpr int64_t HandheldSpectrumKind = word(25, 7);
inline constexpr int64_t Channel = word(26);
inline constexpr int64_t SetChannel = word(26, 1);
inline constexpr int64_t SetSpectrumLength = word(27);
inline constexpr int64_t SetSubSpectra = word(27, 1);
inline constexpr int64_t SpectrumLength = word(28);
inline constexpr int64_t SubSpectrumCount = word(28, 1);
inline constexpr int64_t SetRoiLabels = word(29);
inline constexpr int64_t ClearSpectrum = word(30);
inline constexpr int64_t ClearAllSpectra = word(30, 1);
inline constexpr int64_t ClearSubSpectrum = word(30, 3);
inline constexpr int64_t ClearRoiLabels = word(31);
inline constexpr int64_t ClearAllLabels = word(31, 1);
inline constexpr int64_t ReadOffset = word(47);
inline constexpr int64_t CurrentSubSpectrum = word(47, 1);
inline constexpr int64_t SetReadOffset = word(48);
inline constexpr int64_t SetCurrentSubSpectrum = word(48, 1);
inline constexpr int64_t SetSpectrumSelector = word(67);
inline constexpr int64_t SpectrumSelector = word(68);

// Acquisition, times and the service routine.
inline constexpr int64_t StartStop = word(9);
inline constexpr int64_t StartStopAll = word(9, 1);
inline constexpr int64_t AcquisitionStatus = word(10);
inline constexpr int64_t AcquisitionMode = word(32, 1);
inline constexpr int64_t ClearPreset = word(38);
inline constexpr int64_t RealTime = word(39);
inline constexpr int64_t SetRealTime = word(39, 1);
inline constexpr int64_t LiveTime = word(40);
inline constexpr int64_t SetLiveTime = word(40, 1);
inline constexpr int64_t DeadTime = word(41);
inline constexpr int64_t SetDeadTime = word(41, 1);
inline constexpr int64_t PresetRealTime = word(42, 3);
inline constexpr int64_t PresetLiveTime = word(43, 3);
inline constexpr int64_t PresetCounts = word(44);
inline constexpr int64_t PresetValue = word(45);
inline constexpr int64_t PresetCountValue = word(46);
inline constexpr int64_t ServiceState = word(46, 1);
inline constexpr int64_t ServiceMode = word(46, 2);
inline constexpr int64_t SetServiceMode = word(46, 3);

// Counts and rates.
inline constexpr int64_t GrossCounts = word(50);
inline constexpr int64_t NetLiveCps = word(50, 3);
inline constexpr int64_t NetRealCps = word(50, 4);
inline constexpr int64_t FastChannelCounts = word(50, 6);
inline constexpr int64_t SlowCounts = word(103);
inline constexpr int64_t FastCounts = word(103, 1);
// What the port's present or last run lost: BX the run's number (it counts
// up at every start), then CX events lost and DX events taken (RunLoss), or
// CX dead time booked by estimate and DX the run's real time, both in
// microseconds (RunDeadEstimate), or CX how often a loss was found, also
// where the events lost could not be estimated, and DX how many of the
// events lost were booked by estimate (RunLossFinds).
inline constexpr int64_t RunLoss = word(104);
inline constexpr int64_t RunDeadEstimate = word(104, 1);
inline constexpr int64_t RunLossFinds = word(104, 2);

// Analogue settings.
inline constexpr int64_t SetHighVoltage = word(13, 1);
inline constexpr int64_t SetAnalogLevel = word(19);
inline constexpr int64_t AnalogLevel = word(20);

// Peak stabiliser.
inline constexpr int64_t StabiliserSum = word(16, 6);
inline constexpr int64_t StabiliserCount = word(16, 7);

// Velkrin handheld transfers.
inline constexpr int64_t VelkrinSync = word(60, 1);
inline constexpr int64_t VelkrinReadActual = word(60, 2);
inline constexpr int64_t VelkrinReceive = word(60, 3);
inline constexpr int64_t VelkrinSend = word(60, 4);
inline constexpr int64_t VelkrinActualHeader = word(60, 6);
inline constexpr int64_t VelkrinReadStored = word(60, 7);
inline constexpr int64_t VelkrinStoredHeader = word(60, 8);
inline constexpr int64_t VelkrinSpectrumCount = word(60, 9);
inline constexpr int64_t VelkrinRemoveTop = word(60, 10);
inline constexpr int64_t VelkrinReceiveReady = word(60, 11);
inline constexpr int64_t VelkrinRemoveActual = word(60, 12);
inline constexpr int64_t VelkrinSendActual = word(60, 13);
inline constexpr int64_t VelkrinActualSent = word(60, 14);
inline constexpr int64_t VelkrinLoadActual = word(60, 15);
inline constexpr int64_t VelkrinLoadTop = word(60, 16);
inline constexpr int64_t SetVelkrinRuns = word(65);

// The serial link of a port.
inline constexpr int64_t ChangeComPort = word(70);
inline constexpr int64_t ComPort = word(71);
inline constexpr int64_t ChangeComSpeed = word(72);
inline constexpr int64_t ComSpeed = word(73);
inline constexpr int64_t CloseComPort = word(74);

// Zemx parameter banks: one parameter of the host copy, a whole bank
// between the host copy and the card.
inline constexpr int64_t ZemxWriteParameter = word(90);
inline constexpr int64_t ZemxReadParameter = word(90, 1);
inline constexpr int64_t ZemxWriteBank = word(91);
inline constexpr int64_t ZemxReadBank = word(91, 1);

// Zemx register sets (selected port / every port).
inline constexpr int64_t ZemxSaveRegisters = word(94, 0);
inline constexpr int64_t ZemxLoadRegisters = word(94, 1);
inline constexpr int64_t ZemxSaveRegistersAll = word(94, 3);
inline constexpr int64_t ZemxLoadRegistersAll = word(94, 4);

// Batch services of the Zemx standard cards.
inline constexpr int64_t KrempStartStopAll = word(9, 2);
inline constexpr int64_t KrempFineGain = word(15, 12);
inline constexpr int64_t KrempLeastSubSpectrum = word(47, 2);
inline constexpr int64_t KrempExportAll = word(94, 5);
inline constexpr int64_t KrempImportAll = word(94, 6);
inline constexpr int64_t KrempExport = word(94, 8);
inline constexpr int64_t KrempImport = word(94, 9);
inline constexpr int64_t KrempDetailTestAll = word(94, 10);
inline constexpr int64_t KrempShortTestAll = word(94, 11);
inline constexpr int64_t KrempInitialize = word(95, 3);

// The Pelkaro configuration-file transfer (served on the network route).
inline constexpr int64_t PelkaroIniFile = word(230);

// Networked instruments only.
inline constexpr int64_t NetUpdateDevice = network(0);
inline constexpr int64_t NetSpectrumComment = network(3);
inline constexpr int64_t NetSetSpectrumComment = network(4);
inline constexpr int64_t NetXUnit = network(5);
inline constexpr int64_t NetSetXUnit = network(6);
inline constexpr int64_t NetYUnit = network(7);
inline constexpr int64_t NetSetYUnit = network(8);
inline constexpr int64_t NetEnergyCalibration = network(9);
inline constexpr int64_t NetSetEnergyCalibration = network(10);
inline constexpr int64_t NetStartTime = network(11);
inline constexpr int64_t NetStopTime = network(12);
inline constexpr int64_t NetSerialNumber = network(13);
inline constexpr int64_t NetSetRoi = network(14);
inline constexpr int64_t NetRoi = network(15);
inline constexpr int64_t NetSetAcquisitionDate = network(16);
inline constexpr int64_t NetAcquisitionDate = network(17);
inline constexpr int64_t NetSetStartStopExternal = network(18);
inline constexpr int64_t NetStartStopExternal = network(19);
inline constexpr int64_t NetDeviceTemperature = network(21);
inline constexpr int64_t NetSetStartTime = network(22);
inline constexpr int64_t NetSetStopTime = network(23);
inline constexpr int64_t NetSetDwellExternal = network(24);
inline constexpr int64_t NetDwellExternal = network(25);
inline constexpr int64_t NetSetLinearizationChannel = network(26);

} // namespace swi

#endif
