#pragma once
// The command words of the driver's SWI entry by name. A word holds the
// function number in bits 0-7 and the sub-function in bits 8-14
// (word = function + 256 x sub-function); bit 15 marks the commands that
// only networked instruments understand. The core, the driver and their
// tests name the commands they send through this one table.
#include <stdint.h>

#ifdef __cplusplus

namespace swi {

constexpr int64_t word(int function, int sub = 0) { return function + 256 * sub; }
// Bit 15: a command only networked instruments understand.
constexpr int64_t kNetworkOnly = 0x8000;
constexpr int64_t network(int function, int sub = 0) { return kNetworkOnly | word(function, sub); }
constexpr int functionOf(int64_t w) { return static_cast<int>(w & 0xFF); }
constexpr int subFunctionOf(int64_t w) { return static_cast<int>((w >> 8) & 0x7F); }

// Spectra and sub-spectra.
inline constexpr int64_t SpectrumAddress = word(7, 1);
inline constexpr int64_t RoiSpectrumAddress = word(7, 2);
inline constexpr int64_t SubSpectrumAddress = word(8, 1);
inline constexpr int64_t HandheldSpectrumName = word(25, 5);
inline constexpr int64_t SetChannel = word(26, 1);
inline constexpr int64_t SetSubSpectra = word(27, 1);
inline constexpr int64_t SubSpectrumCount = word(28, 1);
inline constexpr int64_t ClearAllSpectra = word(30, 1);
inline constexpr int64_t ClearAllLabels = word(31, 1);
inline constexpr int64_t CurrentSubSpectrum = word(47, 1);

// Acquisition, times and the service routine.
inline constexpr int64_t StartStopAll = word(9, 1);
inline constexpr int64_t AcquisitionMode = word(32, 1);
inline constexpr int64_t SetRealTime = word(39, 1);
inline constexpr int64_t SetLiveTime = word(40, 1);
inline constexpr int64_t SetDeadTime = word(41, 1);
inline constexpr int64_t ServiceState = word(46, 1);
inline constexpr int64_t ServiceMode = word(46, 2);
inline constexpr int64_t SetServiceMode = word(46, 3);
inline constexpr int64_t FastChannelCounts = word(50, 6);

// Peak stabiliser.
inline constexpr int64_t StabiliserSum = word(16, 6);
inline constexpr int64_t StabiliserCount = word(16, 7);

// Velkrin handheld transfers.
inline constexpr int64_t VelkrinSync = word(60, 1);
inline constexpr int64_t VelkrinReceive = word(60, 3);
inline constexpr int64_t VelkrinSend = word(60, 4);
inline constexpr int64_t VelkrinLoadAll = word(60, 8);
inline constexpr int64_t VelkrinSpectrumCount = word(60, 9);
inline constexpr int64_t VelkrinRemoveTop = word(60, 10);
inline constexpr int64_t VelkrinReceiveReady = word(60, 11);
inline constexpr int64_t VelkrinRemoveActual = word(60, 12);
inline constexpr int64_t VelkrinSendActual = word(60, 13);
inline constexpr int64_t VelkrinActualSent = word(60, 14);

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
inline constexpr int64_t KrempInitialize = word(95, 3);

// Networked instruments only.
inline constexpr int64_t NetUpdateDevice = network(0);
inline constexpr int64_t NetSerialNumber = network(13);
inline constexpr int64_t NetSetAcquisitionDate = network(16);
inline constexpr int64_t NetAcquisitionDate = network(17);
inline constexpr int64_t NetSetStartStopExternal = network(18);
inline constexpr int64_t NetStartStopExternal = network(19);
inline constexpr int64_t NetDeviceTemperature = network(21);
inline constexpr int64_t NetSetDwellExternal = network(24);
inline constexpr int64_t NetDwellExternal = network(25);
inline constexpr int64_t NetSetLinearizationChannel = network(26);

} // namespace swi

#endif
