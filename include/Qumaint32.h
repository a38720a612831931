#pragma once
// Entries of the core library (libQumaint32.so): ports and spectra in shared
// memory, acquisition, calibration, files, windows' state and the services
// shared by the main program, the interpreter and the service libraries.
// Callers include this header and never retype a signature; a caller that
// loads the library by name binds an entry as decltype(&Name).
//
// Numbers: Port is a logical port, Spec a spectrum number, both as the
// system counts them. Texts: "char *" is zero-terminated CP1252; a
// "short string" (unsigned char *) is a 256-byte buffer: length byte, then up
// to 255 characters. Date-times are days since 30.12.1899.
//
// Every entry catches what fails inside it and answers as it documents; no
// exception leaves the library.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// What a handheld identifier reported about a spectrum. It crosses library
// boundaries (the core hands it to the N42 writer of qumaxmlutils32), so its
// layout is fixed (18,720 bytes). Texts are short strings.
typedef struct THandheldInfoRecord {
    uint8_t InfoValid;               // 1 when an information line arrived
    unsigned char InfoText[32][256]; // value texts of the information lines
    uint8_t NeutronValid;
    unsigned char NeutronCounts[256];
    unsigned char NuclideID[4][256]; // identification results 1..4
    unsigned char IDLibrary[256];
    unsigned char ReachbackAddress[256];
    unsigned char ReachbackAccount[256];
    unsigned char SerialText[256];
    uint8_t BackgroundValid;
    uint8_t pad10499[5];
    double BackgroundRealTime;
    double BackgroundTime2;
    int32_t BackgroundChannels[2048];
    int32_t BackgroundLength;
    uint8_t reserved18716[4];
} THandheldInfoRecord;
#pragma pack(pop)

#ifdef __cplusplus
#define QUMAINT32_STATIC_ASSERT(e) static_assert(e, #e)
#else
#define QUMAINT32_STATIC_ASSERT(e) _Static_assert(e, #e)
#endif
QUMAINT32_STATIC_ASSERT(sizeof(THandheldInfoRecord) == 18720);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, InfoText) == 1);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, NeutronValid) == 8193);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, NeutronCounts) == 8194);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, NuclideID) == 8450);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, IDLibrary) == 9474);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, ReachbackAddress) == 9730);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, ReachbackAccount) == 9986);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, SerialText) == 10242);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, BackgroundValid) == 10498);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, BackgroundRealTime) == 10504);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, BackgroundTime2) == 10512);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, BackgroundChannels) == 10520);
QUMAINT32_STATIC_ASSERT(offsetof(THandheldInfoRecord, BackgroundLength) == 18712);
#undef QUMAINT32_STATIC_ASSERT

// -------------------------------------------------------------------------------------------------
// Acquisition: spectrum size, channels and memory, start and stop, times and
// presets, services and modes, device identity.

int32_t GetSpectrumLength(int32_t Port, int32_t Spec);
int32_t SetSpectrumLength(int32_t Port, int32_t Spec, int32_t Length);
int32_t GetMaximumSpectrumLength(int32_t Port, int32_t Spec);
int32_t GetNumberOfSubSpectra(int32_t Port, int32_t Spec);
void SetNumberOfSubSpectra(int32_t Port, int32_t Spec, int32_t Count);
int32_t GetChannel(int32_t Port, int32_t Spec, int32_t Channel);
int32_t GetSubSpectraChannel(int32_t Port, int32_t Spec, int32_t Channel, int32_t Sub);
void SetChannel(int32_t Port, int32_t Spec, int32_t Channel, int32_t Value);
void SetSubspectraChannel(int32_t Port, int32_t Spec, int32_t Channel, int32_t Sub, int32_t Value);
int32_t *GetSpectrumAddress(int32_t Spec);
int32_t *GetSubSpectrumAddress(int32_t Spec, int32_t Sub);
int32_t *GetROISpectrumAddress(int32_t Spec);
void GetPortPointer(int32_t Port, int32_t Spec, uint16_t *Count);
int32_t GetNumberOfLocalPorts(void);
int32_t GetPortNumber(void);
void SelectPort(int32_t Port);
void SetVirtualMCSMode(int32_t Port, int32_t V0, int32_t V1, int32_t V2);
int32_t GetIndex(int32_t Port, int32_t Spec);
void SetStartStopExternal(int32_t Port, int32_t A, int32_t B);
int64_t GetStartStopExternal(int32_t Port, int32_t A);
double GetDeviceTemperature(int32_t Port);
void UpdateTCPDeviceStructure(int32_t Spec);
bool SpectrumRecordChanged(int32_t Spec);
int32_t GetShowBusy(void);
bool GetSpecTextWindow(int32_t Spec, int32_t *Window, char *Dest);
void SetSpecTextWindow(int32_t Spec, int32_t Window, const char *Text);
int32_t AcquisitionStatus(int32_t Port, int32_t Spec);
void StartStopAcquisition(int32_t Port, int32_t Spec, int32_t Start);
void StartStopAllAcquisition(int32_t Start);
void ClearSpectrum(int32_t Port, int32_t Spec);
void ClearSubSpectrum(int32_t Port, int32_t Spec, int32_t Sub);
void ClearAllSpectra(void);
double GetRealTime(int32_t Port, int32_t Spec);
double GetLifeTime(int32_t Port, int32_t Spec);
double GetLiveTime(int32_t Port, int32_t Spec);
double GetDeadTime(int32_t Port, int32_t Spec);
void SetRealTime(int32_t Port, int32_t Spec, double Seconds);
void SetLifeTime(int32_t Port, int32_t Spec, double Seconds);
void SetLiveTime(int32_t Port, int32_t Spec, double Seconds);
void SetDeadTime(int32_t Port, int32_t Spec, double Seconds);
double GetFastChannelCounts(int32_t Port, int32_t Spec);
void PresetRealTime(int32_t Port, int32_t Spec, double Seconds, int32_t Extra);
void PresetLifeTime(int32_t Port, int32_t Spec, double Seconds, int32_t Extra);
void PresetLiveTime(int32_t Port, int32_t Spec, double Seconds, int32_t Extra);
void PresetCounts(int32_t Port, int32_t Spec, int64_t Counts, int32_t Extra);
double GetPresetTime(int32_t Port, int32_t Spec);
int64_t GetPresetCountValue(int32_t Port, int32_t Spec);
int32_t GetServiceStatus(int32_t Port, int32_t Spec, uint16_t *Value);
int32_t GetServiceMode(int32_t Port, int32_t Spec);
void SetServiceMode(int32_t Port, int32_t Spec, int32_t Mode);
void ResetService(int32_t Port, int32_t Spec);
void ChangeAcquisitionMode(int32_t Port, int32_t Spec, int32_t Mode);
int32_t GetAcquisitionMode(int32_t Port, int32_t Spec);
int32_t GetActualSubSpectrumNumber(int32_t Port, int32_t Spec);
void SetSubSpectrumNumber(int32_t Port, int32_t Spec, int32_t Sub);
void SetActualSubSpectrumNumber(int32_t Port, int32_t Spec, int32_t Sub);
int32_t GetNextFreePort(void);
char GetCardType(int32_t Port, int32_t Spec);
char GetCardFlavor(int32_t Port, int32_t Spec);
int32_t GetHVType(int32_t Port, int32_t Spec);
void GetSerialNumber(int32_t Port, int32_t Spec, char *Dest);
void ReleaseAllHandles(void);
void SetActualWindow(int32_t Window);
int32_t GetActualWindow(void);
double EnergyToChannel(int32_t Spec, double Energy);

// -------------------------------------------------------------------------------------------------
// Start and stop date-times of a spectrum record.

void SetStartDateTime(int32_t spec);
void SetStopDateTime(int32_t spec);

// -------------------------------------------------------------------------------------------------
// Device parameters and the thin acquisition wrappers (one driver command each).

int64_t GetHV(int32_t Port, int32_t Spec);
void SetHV(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetHVCurrent(int32_t Port, int32_t Spec);
int64_t GetHVRealValue(int32_t Port, int32_t Spec);
int64_t GetHVModuleLimit(int32_t Port, int32_t Spec);
int64_t GetHVLimit(int32_t Port, int32_t Spec);
void SetHVLimit(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetHVShutdown(int32_t Port, int32_t Spec);
void SetHVShutdown(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetHVShutdownPolarity(int32_t Port, int32_t Spec);
void SetHVShutdownPolarity(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetHVShutdownStatus(int32_t Port, int32_t Spec);
int64_t GetCoarseGain(int32_t Port, int32_t Spec);
void SetCoarseGain(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetFineGain(int32_t Port, int32_t Spec);
void SetFineGain(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetOffset(int32_t Port, int32_t Spec);
void SetOffset(int32_t Port, int32_t Spec, int32_t Value);
void PreampPower(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetPreampPower(int32_t Port, int32_t Spec);
void SetPileUpRejection(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetVelkrinStatus(int32_t Port, int32_t Spec);
int64_t GetMarnoqVersion(int32_t Port, int32_t Spec);
void SetTolvaneSerialNumber(int32_t Port, int32_t Spec, int32_t Value);
double GetPZExternal(int32_t Port, int32_t Spec);
void SetPZExternal(int32_t Port, int32_t Spec, double Value);
double GetPZInternal(int32_t Port, int32_t Spec);
void SetPZInternal(int32_t Port, int32_t Spec, double Value);
int64_t GetPZStatusInternal(int32_t Port, int32_t Spec);
void SetPZStatusInternal(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetPZStatusExternal(int32_t Port, int32_t Spec);
void SetPZStatusExternal(int32_t Port, int32_t Spec, int32_t Value);
double GetCompensationDecay(int32_t Port, int32_t Spec);
void SetCompensationDecay(int32_t Port, int32_t Spec, double Value);
double GetCompensationAmplitude(int32_t Port, int32_t Spec);
void SetCompensationAmplitude(int32_t Port, int32_t Spec, double Value);
double GetShapingTime(int32_t Port, int32_t Spec);
void SetShapingTime(int32_t Port, int32_t Spec, double Value);
double GetTopLength(int32_t Port, int32_t Spec);
void SetTopLength(int32_t Port, int32_t Spec, double Value);
double GetBaseLineLength(int32_t Port, int32_t Spec);
void SetBaseLineLength(int32_t Port, int32_t Spec, double Value);
int64_t GetPulserState(int32_t Port, int32_t Spec);
void SetPulserState(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetZEMXTimebase(int32_t Port, int32_t Spec);
double GetZEMXTemperature(int32_t Port, int32_t Spec);
void SetCoincTriggerPolarity(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetCoincTriggerPolarity(int32_t Port, int32_t Spec);
void SetCoincTriggerMode(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetCoincTriggerMode(int32_t Port, int32_t Spec);
void SetCoincTriggerDelay(int32_t Port, int32_t Spec, double Value);
double GetCoincTriggerDelay(int32_t Port, int32_t Spec);
void SetCoincTriggerWidth(int32_t Port, int32_t Spec, double Value);
double GetCoincTriggerWidth(int32_t Port, int32_t Spec);
void ResetZEMXRegisterSet(int32_t Port, int32_t Spec);
void SetZEMXLLD(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetZEMXLLD(int32_t Port, int32_t Spec);
void SetZEMXULD(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetZEMXULD(int32_t Port, int32_t Spec);
void SetZEMXConversionGain(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetZEMXConversionGain(int32_t Port, int32_t Spec);
void SetZEMXNoiseLevel(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetZEMXNoiseLevel(int32_t Port, int32_t Spec);
void ArdimexNuclideSelection(int32_t Port, int32_t Spec);
void SetLLD(int32_t Port, int32_t Spec, int32_t Value);
void SetConversionGain(int32_t Port, int32_t Spec, int32_t Value);
void SetULD(int32_t Port, int32_t Spec, int32_t Value);
void SetNoiseLevel(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetLLD(int32_t Port, int32_t Spec);
int64_t GetConversionGain(int32_t Port, int32_t Spec);
int64_t GetULD(int32_t Port, int32_t Spec);
int64_t GetNoiseLevel(int32_t Port, int32_t Spec);
void SetLeftMargin(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetLeftMargin(int32_t Port, int32_t Spec);
void SetRightMargin(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetRightMargin(int32_t Port, int32_t Spec);
void SetCentroid(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetCentroid(int32_t Port, int32_t Spec);
void SetGrosSchedule(int32_t Port, int32_t Spec, int64_t Value);
int64_t GetGrosSchedule(int32_t Port, int32_t Spec);
void SetMinimumStabilisationTime(int32_t Port, int32_t Spec, int64_t Value);
int64_t GetMinimumStabilisationTime(int32_t Port, int32_t Spec);
void SetBGStabilisation(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetBGStabilisation(int32_t Port, int32_t Spec);
int64_t GetTimeSinceLastStabilisation(int32_t Port, int32_t Spec);
int64_t GetVelkrinNumberOfRuns(int32_t Port, int32_t Spec);
void SetAutoTransfer(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetAutoTransfer(int32_t Port, int32_t Spec);
void SetAutoBaseline(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetAutoBaseline(int32_t Port, int32_t Spec);
int64_t GetPowerOffTimerStatus(int32_t Port, int32_t Spec);
void SetPowerOffTimerStatus(int32_t Port, int32_t Spec, int32_t Value);
int64_t GetPowerOffTimerTimeLeft(int32_t Port, int32_t Spec);
int64_t GetSpectrumNumber(int32_t Port, int32_t Spec);
void RestoreSpectrum(int32_t Port, int32_t Spec);
void ForceVospa(int32_t Port, int32_t Spec);
void ForceIsa(int32_t Port, int32_t Spec);
void ConnectMCSAuxSpectrum(int32_t Port, int32_t Spec, int32_t Value);
void DisconnectMCSAuxSpectrum(int32_t Port, int32_t Spec);
int64_t GetMCSAuxSpectrum(int32_t Port, int32_t Spec);
int64_t GetSubSpectrumNumber(int32_t Port, int32_t Spec);
void PresetMaxCounts(int32_t Port, int32_t Spec, int64_t Value, int32_t Extra);
void PresetSweeps(int32_t Port, int32_t Spec, int32_t Value, int32_t Extra);
void PresetDwellTime(int32_t Port, int32_t Spec, double Value);
int64_t GetSweeps(int32_t Port, int32_t Spec);
double GetDwellTime(int32_t Port, int32_t Spec);
int64_t GrosSingle(int32_t Port, int32_t Spec, int32_t Value);
int64_t NetLifeCPS(int32_t Port, int32_t Spec, int32_t A, int32_t B);
int64_t NetLiveCPS(int32_t Port, int32_t Spec, int32_t A, int32_t B);
int64_t NetRealCPS(int32_t Port, int32_t Spec, int32_t A, int32_t B);
int64_t GetPoleZero(int32_t Port, int32_t Spec, int32_t Channel);
void SetPoleZero(int32_t Port, int32_t Spec, int32_t Channel, int32_t Value);
double CalcPoleZero(int32_t Port, int32_t Channel);
int32_t GetCOMPortParameter(int32_t Port, int32_t Spec, int32_t *Port1, int32_t *Baud);
void SetCOMPortParameter(int32_t Port, int32_t Spec, int32_t Port1, int32_t Baud);
void LoadZEMXRegisterSet(int32_t Port, int32_t Spec, int32_t Flag);
void SaveZEMXRegisterSet(int32_t Port, int32_t Spec, int32_t Flag);
void WriteZEMXParameter(int32_t Port, int32_t Spec, int32_t A, int32_t B, int32_t Size);
int32_t ReadZEMXParameter(int32_t Port, int32_t Spec, int32_t A, int32_t Ignored, int32_t Size);
void ArdimexSpectrumCalculation(int32_t Port, int32_t Spec, int32_t Value, int32_t Mode);
int64_t GetDACParameter(int64_t Port, int64_t Spec, int64_t Which);
int64_t GetActualCentroid(int32_t Port, int32_t Spec);
void GetVelkrinMeasurementStart(unsigned char *Dest, int32_t Ignored, int32_t Port);
void GetVelkrinDailyMeasurementStart(unsigned char *Dest, int32_t Ignored, int32_t Port);
void GetVelkrinSystemTime(unsigned char *Dest, int32_t Ignored, int32_t Port);
void SetVelkrinMeasurementStart(int32_t Port, int32_t Spec, int32_t Year, int32_t Month,
                                int32_t Day, int32_t Hour, int32_t Minute, int32_t Second);
void SetVelkrinDailyMeasurementStart(int32_t Port, int32_t Spec, int32_t Year, int32_t Month,
                                     int32_t Day, int32_t Hour, int32_t Minute, int32_t Second);
void SetVelkrinSystemTime(int32_t Port, int32_t Spec, int32_t Year, int32_t Month, int32_t Day,
                          int32_t Hour, int32_t Minute, int32_t Second);
void SetVelkrinNumberOfRuns(int32_t Port, int32_t Spec, int32_t Runs);
double GetBatteryPower(int32_t Port, int32_t Spec, int32_t Which);
// Kremp customer commands: file names travel by address in BX.
void KrempXMLExport(int32_t Port, const char *FileName);
void KrempXMLExportAll(const char *FileName);
void KrempXMLImport(int32_t Port, const char *FileName);
void KrempXMLImportAll(const char *FileName);
void KrempInitialize(const char *FileName, int32_t A, int32_t B);
double KrempAutoAdjustFineGain(int32_t Port, int32_t A, int32_t B);
void KrempStartStopAllDataAcquisitionPorts(int32_t Start);
int64_t KrempGetMinSubSpectrumNumber(void);
// The self-tests answer the driver's result (0, 5 when the parameter file cannot be opened, or
// the initialisation's result); -1 when the driver could not be reached.
int32_t KrempDetailTestAll(const char *Text1, int32_t A, const char *Text2);
int32_t KrempShortTestAll(const char *Text1, int32_t A, const char *Text2);

// -------------------------------------------------------------------------------------------------
// The two generic gate calls for the extended parameters of the Pelkaro instrument.

// One gate command with AX = Command; Result := CX afterwards.
void Pelkaro_SetExtendedParameter(int64_t P, int64_t S, int64_t Command, int64_t BX, int64_t CX,
                                  int64_t DX, int64_t *Result);
// One gate command with AX = Command and the caller's BX, CX, DX, which come
// back as answered; all three 0 when the gate got no answer.
void Pelkaro_GetExtendedParameter(int64_t P, int64_t S, int64_t Command, int64_t *BX, int64_t *CX,
                                  int64_t *DX);

// -------------------------------------------------------------------------------------------------
// The command gate: driver commands, port status and the driver's state.

void GenInt(int64_t *ax, int64_t *bx, int64_t *cx, int64_t *dx, int64_t *s, int64_t *p, void *data,
            int64_t *commandId, void *buffer, uint8_t bufferSize);
// The driver's command entry as the core passes it on (to the bound driver,
// or its own no-driver entry); same signature as the driver's SWI and SWI32.
int32_t SWI(int64_t *Scratch, int64_t *P, int64_t *S, void *Buffer, void *Data, int64_t *DX,
            int64_t *CX, int64_t *BX, int64_t *AX, int64_t *Frame, int64_t *CommandId,
            uint8_t *BufferSize);
int32_t SWI32(uint16_t *Unused1, uint16_t *P, uint16_t *S, uint16_t *Buffer, uint16_t *Data,
              uint16_t *DX, uint16_t *CX, uint16_t *BX, uint16_t *AX, uint16_t *Unused10,
              uint16_t *Unused11, uint8_t *BufferSize);
int64_t GetCommandID(void);
void CloseRequired(void);
// Asks the driver for its version: BX = version x 100, AX's low byte a letter.
// With a driver bound the command goes to the driver itself (the gate would
// answer P = S = 0 from the no-driver entry).
void GetQUMADriverVersion(char *dest);
void SetReachbackConnectionInformation(const unsigned char *first, const unsigned char *second);
// The module handle of these three is the loaded module object that the host keeps.
// The library starts first, so that its start (which sets up the gate state)
// cannot wipe a binding made before any other export was called.
void LoadTCPOrbaltDllFunctions(void *module);
void LoadTCPNetDLLFunctions(void *module);
void LoadTCPDllFunctions(void *module);

// -------------------------------------------------------------------------------------------------
// Port mapping.

void SavePortMapping(void);
// Writes the port mapping with the device of port Ports[n - 1] on position n
// (n = 1..Count); 1 when written, 0 when the file could not be written.
int32_t SavePortMappingOrder(const int32_t *Ports, int32_t Count);
void EvaluatePortMapping(void);
void EvaluateNetworkConfiguration(void);

// -------------------------------------------------------------------------------------------------
// Spectrum simulation of device-less ports (card letter 'U').

void SimulateSpectrumAcquisition(const char *TemplateFile, int32_t Spec);
void GetSimulateSpectrumName(char *Dest, int32_t Spec);
void StartSpectrumSimulation(const char *TemplateFile, int32_t Port);

// -------------------------------------------------------------------------------------------------
// Network ports: address and identity of a port, connecting and disconnecting.

// Port identity and state
void SetPortTCPInfo(int32_t Port, int32_t NetIndex, const unsigned char *Address);
void GetPortTCPInfo(int32_t Port, int32_t *NetIndex, unsigned char *Address, int32_t MaxLen);
void SetPortTCPOrbaltInfo(int32_t Port, const unsigned char *First, const unsigned char *Second,
                          const unsigned char *Third);
void GetPortTCPOrbaltInfo(int32_t Port, unsigned char *First, int32_t Max1, unsigned char *Second,
                          int32_t Max2, unsigned char *Third, int32_t Max3);
void SetPortTCPTimeoutCounter(int32_t Port, int32_t Count);
int32_t GetPortTCPTimeoutCounter(int32_t Port);
void SetTCPConnected(int32_t Port, bool Connected, int32_t Kind);
bool GetTCPConnected(int32_t Port, uint8_t *Kind);
// True once after the port's network link went without DisconnectTCP (the
// instrument ended, broke the link or stayed silent past the time-out), in
// the process that holds the link.
bool TakeTCPConnectionLost(int32_t Port);
// Connections and lists
void ConnectTCP(int32_t Port);
void ConnectAllTCP(int32_t Port);
void DisconnectTCP(int32_t Port);
void UDPBroadcastSearch(void);
int32_t GetIPEntryFromList(int32_t Index, char *Dest);
void CreateTCPServerList(void);
void ReadTCPServerList(char *Dest);
// Orbalt server
void ConnectToOrbaltServer(const unsigned char *Server);
void OrbaltGetInstrumentsFromList(char *Dest, int32_t A, const unsigned char *List, int32_t B,
                                  int32_t C, int32_t D, int32_t E, int32_t F);
void OrbaltRegisterInstrument(const unsigned char *T1, const unsigned char *T2,
                              const unsigned char *T3, int32_t Port);
void OrbaltDeregisterInstrument(const unsigned char *T1, const unsigned char *T2,
                                const unsigned char *T3, int32_t Port);
int32_t GetOrbaltAnalysisResult(const unsigned char *T1, const unsigned char *T2, int32_t A,
                                int32_t B, int32_t C);
// The instrument server's analysis of a port as the spectrum window shows
// it: T1 the port's address, T2 its instrument (the first Orbalt text); a
// value into *Value and a text into Text (Size bytes with the terminating
// zero). Non-zero when the server answered with an analysis (only then are
// Value and Text written); 0 without the instrument-server library.
int32_t GetOrbaltAnalysisText(const unsigned char *T1, const unsigned char *T2, double *Value,
                              char *Text, int32_t Size);
// Network-only device commands
void SetDwellExternal(int32_t Port, int32_t Value);
int32_t GetDwellExternal(int32_t Port);
void SetLinearizationChannel(int32_t Port, int32_t A, int32_t B);
// Transfers through the TCP server library
int32_t LoadTCPSpectrum(int32_t Port);
void SendTCPSpectrumRecord(int32_t Port);
int32_t ReceiveTCPSpectrumRecord(int32_t Port);
void ReceiveTCPPortRecord(int32_t Port);
void ReceiveTCPVelkrinAnswer(int32_t Port);
// The configuration-file transfer of the Pelkaro instrument (command 230).
void SendPelkaroIniFile(int32_t Port, int32_t Spec);

// -------------------------------------------------------------------------------------------------
// The handheld identifier link.

void SendVelkrin(int32_t Port, int32_t Spec, int32_t Value);
int32_t ReceiveVelkrin(int32_t Port, int32_t Spec, int32_t *Value);
int64_t GetVelkrinNumberOfSpecs(int32_t Port, int32_t Spec);
int32_t LoadVelkrinActSpec(int32_t Port, int32_t Spec);
int32_t LoadVelkrinTopSpec(int32_t Port, int32_t Spec);
int64_t RemoveVelkrinTopSpec(int32_t Port, int32_t Spec);
int64_t RemoveVelkrinActSpec(int32_t Port, int32_t Spec);
int32_t SendVelkrinActualSpectrum(int32_t Port, int32_t Spec);
void SyncVelkrin(int32_t Port, int32_t Spec);
// 0 done; 1 a load or a save failed, or a transfer is already running;
// -1 the instrument holds no stored spectrum.
int32_t LoadVelkrinAllSpecs(int32_t Port, int32_t Spec);

// -------------------------------------------------------------------------------------------------
// Calibration and descriptive metadata of the spectrum records.

void GetEnergyCalibration(int32_t Spec, double *A, double *B, double *C, double *D);
void SetEnergyCalibration(int32_t Spec, double A, double B, double C, double D);
void SetFWHMCalibration(int32_t Spec, double A, double B, double C, double D);
double GetFWHMFromCalibration(int32_t Spec, double Channel);
void GetCalibPoints(int32_t Spec, double *Ch1, double *Ch2, double *Ch3, double *Ch4, double *En1,
                    double *En2, double *En3, double *En4);
void SetCalibPoints(int32_t Spec, double Ch1, double Ch2, double Ch3, double Ch4, double En1,
                    double En2, double En3, double En4);
// Open arrays cross as (address of the first element, index of the last).
void SetCalibPointsEx(int32_t Spec, const double *Channels, int32_t ChannelsHigh,
                      const double *Energies, int32_t EnergiesHigh);
void GetCalibPointsEx(int32_t Spec, double *Channels, int32_t ChannelsHigh, double *Energies,
                      int32_t EnergiesHigh);
void SetFWHMCalibPointsEx(int32_t Spec, const double *Channels, int32_t ChannelsHigh,
                          const double *Widths, int32_t WidthsHigh);
void GetFWHMCalibPointsEx(int32_t Spec, double *Channels, int32_t ChannelsHigh, double *Widths,
                          int32_t WidthsHigh);
void GetEfficiencyParameters(int32_t Spec, double *First, double *Second);
void SetEfficiencyParameters(int32_t Spec, const double *First, const double *Second);
// Text exports; Dest holds at least 256 bytes.
void GetSpectrumName(int32_t Spec, char *Dest);
void SetSpectrumName(int32_t Spec, const char *Name);
void GetSpectrumComment(int32_t Spec, char *Dest);
void SetSpectrumComment(int32_t Spec, const char *Text);
void GetXUnit(int32_t Spec, char *Dest);
void SetXUnit(int32_t Spec, const char *Text);
void GetYUnit(int32_t Spec, char *Dest);
void SetYUnit(int32_t Spec, const char *Text);
void GetSpectrumPath(int32_t Spec, char *Dest);
void SetSpectrumPath(int32_t Spec, const char *Path);
int32_t GetMCSChannelNumber(int32_t Spec);
void SetMCSChannelNumber(int32_t Spec, int32_t Channel);
void WriteMCSChannel(int32_t Spec, int32_t Value, bool Mark);
void SetMCSWindow(int32_t Spec, int32_t Mode);
void UpdateSpectrumInfo(int32_t Spec);

// -------------------------------------------------------------------------------------------------
// ROIs and markers.

bool DefineROI(int32_t Spec, int32_t Roi, int32_t Left, int32_t Right, int32_t Colour);
void DeleteROI(int32_t Spec, int32_t Roi);
void DeleteAllRois(int32_t Spec);
bool GetRoiInfo(int32_t Spec, int32_t Roi, int32_t *Left, int32_t *Right, int32_t *Colour);
void SetROI(int32_t Port, int32_t Spec, int32_t Left, int32_t Right, int32_t Colour);
void RedrawRois(int32_t Spec);
void ClearROI(int32_t Port, int32_t Spec);
void ClearAllROIs(void);
bool CheckRoiOverlap(int32_t Spec, int32_t Left, int32_t Right, int32_t Except);
bool CursorInROI(int32_t Window, int32_t *Left, int32_t *Right, int32_t *Roi, int32_t Channel);
int32_t GetFreeROI(int32_t Spec);
int32_t GetNextROI(int32_t Spec, int32_t Roi);
int32_t GetMaxROI(void);
void SetRoiGaussParameter(int32_t Spec, int32_t Roi, int32_t Kind, double G0, double G1, double G2,
                          double F0, double F1, double F2);
void GetRoiGaussParameter(int32_t Spec, int32_t Roi, int32_t *Kind, double *G0, double *G1,
                          double *G2, double *F0, double *F1, double *F2);
// Block: the five 80-bit Pearson values, 50 bytes.
void SetRoiPearsonParameter(int32_t Spec, int32_t Roi, int32_t Kind, const void *Block, double F0,
                            double F1, double F2);
void GetRoiPearsonParameter(int32_t Spec, int32_t Roi, int32_t *Kind, void *Block, double *F0,
                            double *F1, double *F2);
void SetROIText(int32_t Spec, int32_t Roi, const char *Text);
// Dest holds at least 256 bytes.
void GetROIText(int32_t Spec, int32_t Roi, char *Dest);
void SetMarker(int32_t Window, int32_t Marker, int32_t Channel);
int32_t GetMarker(int32_t Window, int32_t Marker);

// -------------------------------------------------------------------------------------------------
// Arithmetic between spectra, region integration, smoothing and derivatives.

// Arrays cross as a pointer and their highest index.
void AddSpectrum(int32_t Source, int32_t Dest);
void SubtractSpectrum(int32_t Source, int32_t Dest);
void MultiplySpectrum(int32_t Spec, double Factor);
void DivideSpectrum(int32_t Source, int32_t Dest, double Factor);
void CopySpectrumToArray(int32_t Spec, double *Values, int32_t High);
void CopySubSpectrumToArray(int32_t Spec, int32_t SubSpectrum, double *Values, int32_t High);
void CopyArrayToSpectrum(int32_t Spec, const double *Values, int32_t High);
void CopyArrayToSubSpectrum(int32_t Spec, int32_t SubSpectrum, const double *Values, int32_t High);
double ChannelToEnergy(int32_t Spec, double Channel);
void SetBGIntegrationChannels(int32_t Channels);
void IntegrateSpectrum(int32_t Spec, int32_t Window, int32_t Left, int32_t Right,
                       int32_t BackgroundSpec, int32_t SubSpectrum);
void FitPolynominal(const double *X, int32_t XHigh, const double *Y, int32_t YHigh,
                    const double *Sig, int32_t SigHigh, double *Coeff, int32_t CoeffHigh,
                    int32_t NData, int32_t NCoeff);
void DerivateSpectrum(int32_t Source, int32_t Dest, int32_t Mode, int32_t Window, int32_t NCoeff,
                      double Base, double Factor, bool Weighted);
void SmoothArray(double *Values, int32_t High);
void SmoothSpectrum(int32_t Spec);

// -------------------------------------------------------------------------------------------------
// Moving counts along the channel axis.

// Arrays cross as a pointer and their highest index.
void RescaleArrayXAxis(double *Values, int32_t High, double A3, double A2, double A1, double A0,
                       int32_t Mode, int32_t First, int32_t Last);
void RescaleSpectrumXAxis(int32_t Source, int32_t Dest, double A3, double A2, double A1, double A0,
                          int32_t Mode);
void WeightedRescale(int32_t Source, int32_t Dest, int32_t Group, int32_t Exponent);
void SetLinearizationParameters(int32_t Spec, int32_t Segment, double A3, double A2, double A1,
                                double A0);
void SetTransitionChannels(int32_t Spec, int32_t T1, int32_t T2);
void LinearizeSpectrum(int32_t Source, int32_t Dest);
void CalcNonLinearity(int32_t Spec);
void UpdateRois(int32_t Spec);
void RescaleSpectrum(int32_t Spec, double Factor);

// -------------------------------------------------------------------------------------------------
// Peak checks.

void SimplePeakSearchEx(int32_t Spec, int32_t Sensitivity);
void SimplePeakSearch(int32_t Spec, int32_t Sensitivity);
int32_t ChkPeak(int32_t Spec, double E1, double E2, double *FineGain, double *Offset);
// 0; 1 when two calibration points lie on one channel (calibration unchanged).
int32_t MakeEnergyCalibration(int32_t Spec);
void ClearPeakMarkers(int32_t Spec);
bool CheckPeakMarked(int32_t Spec, int32_t Start, int32_t *Left, int32_t *Right);

// -------------------------------------------------------------------------------------------------
// The byte-wise delta code of channel counts.

// Codes channels Start, Start + Step, ... (Length div Step - Start values) of
// the spectrum into Buffer; MaxBytes 0 means no limit. Answers the bytes
// written. Channels beyond the spectrum's memory end the code.
int32_t CompressSpectrum(int32_t Spec, uint8_t *Buffer, int32_t Length, int32_t Step, int32_t Start,
                         int32_t MaxBytes);
// Decodes Size bytes (0 = no limit) of Data into channels Start, Start + Step,
// ... of the spectrum; when Bytes is 4 and Size is exactly 4 bytes per value,
// Data holds raw 32-bit counts for channels 0 .. n-1. When Length is not the
// spectrum's current length the call only asks the driver for that length
// (function 27) and decodes nothing.
void DecompressSpectrum(int32_t Spec, const uint8_t *Data, int32_t Length, int32_t Step,
                        int32_t Start, int32_t Size, int32_t Bytes);

// -------------------------------------------------------------------------------------------------
// The shared records.

// Remembers the host's main window and tells whether this process created
// the shared maps.
bool CheckFirstInstance(int64_t hostWindow);
void GetSpectrumRecord(int32_t spec, void *buffer, int32_t *size);
// Copies a whole record over the spectrum and repaints its ROI overlay.
void SetSpectrumRecord(int32_t spec, const void *buffer, int32_t size);
int32_t GetSpectrumRecordSize(void);
// Refreshes the cached device answers of the port, then copies the record.
void GetPortRecord(int32_t port, void *buffer, int32_t *size);
// Copies a whole record over the port and hands its times to the device.
void SetPortRecord(int32_t port, const void *buffer, int32_t size);
int32_t GetPortRecordSize(void);

// -------------------------------------------------------------------------------------------------
// The 64 shared variables (floats, strings, flags), numbered 1..64.

void SetDllFloat(int32_t index, double value);
double GetDllFloat(int32_t index);
void SetDllFloatMaxValue(int32_t index, double value);
double GetDllFloatMaxValue(int32_t index);
void SetDllFloatPercentageAlarm(int32_t index, double percent);
double GetDllFloatPercentageAlarm(int32_t index);
void SetDllFloatFormat(int32_t index, const char *text);
void GetDllFloatFormat(int32_t index, char *dest);
void SetDllString(int32_t index, const char *text);
void GetDllString(int32_t index, char *dest);
void SetDllStringFormat(int32_t index, const char *text);
void GetDllStringFormat(int32_t index, char *dest);
void SetDllBoolean(int32_t index, bool value);
bool GetDllBoolean(int32_t index);

// -------------------------------------------------------------------------------------------------
// Per-process display state of the window numbers 0..64.

void SetWindowSpectrumNumber(int32_t Window, int32_t Spec);
int32_t GetWindowSpectrumNumber(int32_t Window);
void SetWindowShowActualSubspectrum(int32_t Window, int32_t Show);
bool GetWindowShowActualSubspectrum(int32_t Window);
void SetWindowInfo(int32_t Window, double A, double B, double C, double D);
void UpdateWindowInfo(int32_t Window, double A, double B, double C, double D);
bool GetWindowInfo(int32_t Window, double *A, double *B, double *C, double *D);
void SetWindowRequest(int32_t Window, int32_t Request);
void SetWindowShowRequest(int32_t Window);
void SetWindowHideRequest(int32_t Window);
int32_t GetWindowRequest(int32_t Window);
void SetWindowVisible(int32_t Window, bool Visible);
bool GetWindowVisible(int32_t Window);
void SetWindow3DVisible(int32_t Window, bool Visible);
bool GetWindow3dVisible(int32_t Window);
void SetWindowDisplayMode(int32_t Window, int32_t Mode);
int32_t GetWindowDisplayMode(int32_t Window);
void SetWindowBGColor(int32_t Window, int32_t Colour);
int32_t GetWindowBGColor(int32_t Window);
void SetWindowRefreshActive(int32_t Window, bool Active);
bool GetWindowRefreshActive(int32_t Window);
void SetWindowRefreshPermitted(int32_t Window, bool Permitted);
bool GetWindowRefreshPermitted(int32_t Window);
void SetWindowFunctionFlag(int32_t Window, int32_t Flag);
int32_t GetWindowFunctionFlag(int32_t Window);
void SetWindowFunctionCoeff(int32_t Window, double C0, double C1, double C2, double C3, double C4,
                            double C5);
void GetWindowFunctionCoeff(int32_t Window, double *C0, double *C1, double *C2, double *C3,
                            double *C4, double *C5);
void SetWindowFunctionPoints(int32_t Window, int32_t Point, double X, double Y, double Z);
void GetWindowFunctionPoints(int32_t Window, int32_t Point, double *X, double *Y, double *Z);
void SetYDisplay(int32_t Window, int32_t Mode);
int32_t GetYDisplay(int32_t Window);
void SetGrid(int32_t Window, int32_t Grid);
int32_t GetGrid(int32_t Window);
void SetWindowMargins(int32_t Window, int32_t A, int32_t B, double C, double D);
void GetWindowMargins(int32_t Window, int32_t *A, int32_t *B, double *C, double *D);
void SetProgramName(int32_t Window, const char *Name);
// Dest holds at least 256 bytes.
void GetProgramName(int32_t Window, char *Dest);
void SetCursorPosition(int32_t Window, double Channel);
double GetCursorPosition(int32_t Window);
void SetDBLClickInfo(int32_t Window);
bool GetDBLClickInfo(int32_t Window);
void GetIntegResult(int32_t Window, double *Centroid, double *CentroidEnergy, double *Net,
                    double *Gross, double *Background, double *FWHM, double *FWHMEnergy,
                    double *FWTM, double *FWTMEnergy, double *Left, double *LeftEnergy,
                    double *Right, double *RightEnergy, double *BackgroundVariance);
void SetCreateWindow(int32_t Value);
int32_t GetCreateWindow(void);
void SetRefreshRate(int32_t Rate);
int32_t GetRefreshRate(void);
// Dest holds at least 256 bytes.
void GetQUMADirectory(char *Dest);
void GetCONFIGDirectory(char *Dest);
void GetSETUPDirectory(char *Dest);

// -------------------------------------------------------------------------------------------------
// Count-rate alarm, rate-meter and zoom settings of the display windows.

void SetAlarmParameter(int32_t w, uint8_t on, uint8_t sound, double level,
                       const unsigned char *unitText, const unsigned char *soundFile);
void GetAlarmParameter(int32_t w, uint8_t *on, uint8_t *sound, double *level,
                       unsigned char *unitText, int32_t maxUnit, unsigned char *soundFile,
                       int32_t maxSound);
void SetAlarmBatchFiles(int32_t w, const unsigned char *onFile, const unsigned char *offFile);
void GetAlarmBatchFiles(int32_t w, unsigned char *onFile, int32_t maxOn, unsigned char *offFile,
                        int32_t maxOff);
void SetMeterMode(int32_t w, int32_t mode);
int32_t GetMeterMode(int32_t w);
void SetMeterWidth(int32_t w, int32_t width);
int32_t GetMeterWidth(int32_t w);
void SetSpecTextZoom(int32_t w, int32_t zoom);
uint8_t GetSpecTextZoom(int32_t w);
void SetSpecWindowZoom(int32_t w, int32_t zoom);
uint8_t GetSpecWindowZoom(int32_t w);

// -------------------------------------------------------------------------------------------------
// The spectrum file ".spc" and the file dialogs of the spectrum files.

// Result 0 written, 10 folder missing and not creatable, 22 file not creatable
// (also for a spectrum number outside 0..64, a name longer than 255
// characters and a name that stands for no regular file, such as a FIFO or
// a device, which is left as it is). Dest (256 bytes) receives the failing
// name when Report is non-zero.
int32_t SaveWinQUMASpectrum(int32_t Spec, const char *FileName, int32_t First, int32_t Last,
                            int32_t Report, int32_t Append, char *Dest,
                            const THandheldInfoRecord *Info);
int32_t SaveSpectrum(int32_t Spec, const char *FileName, int32_t First, int32_t Last);
// 0 loaded; 1 the spectrum cannot take the file's size; 2 the file holds no
// counts (also a file of another format, whose header has no line of this
// one); -1 the file cannot be opened or read (a field of its count lines
// that is no whole number a count holds, or a file that ends before the
// counts its header names or inside its last count, shown with its line in
// the error window), or Spec is outside 0..64. Only a file that was read whole
// changes the spectrum: every refusal leaves it as it was.
int32_t LoadSpectrum(int32_t Spec, const char *FileName);
void IncrementSpectrumName(int32_t Spec);
// DestName and DestDir hold 256 bytes each; 1 chosen, 0 cancelled.
int32_t SelectSpectrumFile(int32_t Spec, const char *Title, const char *FilterName,
                           const char *Filter, char *DestName, char *DestDir, bool MultiSelect);
int32_t SaveFileAs(const char *Title, const char *FilterName, const char *Filter, char *DestName,
                   char *DestDir);

// -------------------------------------------------------------------------------------------------
// The channel file ".CHN".

void SaveDRAVIKSpectrum(int32_t Spec, const char *FileName);
// Reads a ".CHN" file into Spec (stopping its acquisition): 0 loaded; 1 the
// spectrum cannot take the file's channel count; -1 Spec outside 0..64, the
// file unreadable, or no such file: another format, a file cut short or one
// whose size its header does not describe (nothing changes; the error window
// shows the file and why).
int32_t LoadDRAVIKSpectrum(int32_t Spec, const char *FileName);

// -------------------------------------------------------------------------------------------------
// The binary spectrum file of the earlier generation.

// 0 read; 1 the spectrum cannot take the file's length; 2 channel count
// outside 4..16,384, or a file of another format (a text file); -1 Spec
// outside 0..64, file not found or a parameter block that does not convert.
// Only a file that was read changes the spectrum: every refusal leaves it
// as it was.
int32_t LoadQUMASpectrum(int32_t Spec, const char *FileName);

// -------------------------------------------------------------------------------------------------
// The small XML spectrum document.

int32_t SaveXMLSpectrum(int32_t Spec, const char *FileName, int32_t Report, char *Dest);

// -------------------------------------------------------------------------------------------------
// INF variable files.

// Key and Line are short strings; Value and Format short strings of at most
// ValueHigh and FormatHigh characters (the caller's buffers hold one byte
// more). F is an open file descriptor of the INF file; it is read from its
// start. Handle is a descriptor open for reading and writing.
int32_t ReadINFLine(const unsigned char *Key, unsigned char *Value, int32_t ValueHigh, int32_t *F,
                    unsigned char *Format, int32_t FormatHigh);
int32_t WriteINFLine(const unsigned char *Key, const unsigned char *Line, int32_t Handle);

// -------------------------------------------------------------------------------------------------
// The message window.

void ShowError(const char *Text);
void ShowMessage(const char *Text, int32_t Seconds);
void ShowStatus(const char *Text);
void HideStatus(void);
void ShowQuestion(const char *Text);
void ShowDllError(const unsigned char *Text);
// 0: no window (or the answer Yes/OK of a closed one: callers compare with 0
// for Yes, so the entry keeps the one code); -1: still open; 1 No; 2 Cancel.
int32_t ReturnMsgResult(void);
void CloseMessageWindow(void);

// -------------------------------------------------------------------------------------------------
// The message window's host view.
//
// The main program draws the library's message window itself: it installs a
// view whose calls the library makes from the thread that shows a window.
// Without a view (NULL) a window with buttons is answered at once through the
// process's dialog answerer, and a window without buttons only keeps its
// state. The texts of a layout live until the call returns.

typedef struct TMessageWindowLayout {
    int32_t Kind; // 0 error, 1 message, 2 question, 3 library error, 4 status
    const char *Caption;
    const char *Text;
    const char *OkCaption; // "&Yes" for a question
    const char *NoCaption;
    const char *CancelCaption;
    int32_t ClientWidth, ClientHeight, PanelWidth;
    int32_t OkLeft, NoLeft, CancelLeft;
    uint8_t OkVisible, OkEnabled, NoVisible, CancelVisible;
    uint8_t BarVisible, RunningBar, Hourglass;
    int32_t BarWidth;
    int32_t BarMaximum;  // count-down: milliseconds; status: 20
    int32_t CountdownMs; // > 0: the window closes itself after this time
} TMessageWindowLayout;

typedef struct TMessageWindowView {
    void *Context;
    // Pixel width of Text in the window's font.
    int32_t (*TextWidth)(void *Context, const char *Text);
    void (*Show)(void *Context, const TMessageWindowLayout *Layout);
    // The window closed (button, count-down or HideStatus); it stays on the
    // screen until Release.
    void (*Closed)(void *Context);
    void (*Release)(void *Context);
} TMessageWindowView;

// Installs the host's view (copied); NULL returns to the answerer.
void InstallMessageWindowView(const TMessageWindowView *View);
// The view reports a button: 0 OK/Yes, 1 No, 2 Cancel; the window closes.
void MessageWindowButtonPressed(int32_t Answer);
// The count-down bar's position now (0..BarMaximum); a window whose
// count-down has run out closes.
int32_t MessageWindowCountdownPosition(void);

int32_t GetErrorTime(void);

// -------------------------------------------------------------------------------------------------
// The daily log and the debug trace.

void WriteLogFile(const unsigned char *subject, const unsigned char *event);

// -------------------------------------------------------------------------------------------------
// Language texts.

void LoadLanguageDllFunctions(void *module);
void SetLangString(unsigned char *dest, uint8_t index);
void SetLang2String(unsigned char *dest, uint8_t index);
// The language module's third table (texts 0..65535): a number without text
// leaves dest as it was; a module without the entry gives the empty text.
void SetLang3String(unsigned char *dest, uint16_t index);
char *SetProcString(int32_t index, char *dest);
void SetTCPErrorString(unsigned char *dest, uint16_t code);
void SetMenuString(unsigned char *dest, const unsigned char *key);

// -------------------------------------------------------------------------------------------------
// The logged-in user.

void SetUserName(const char *name, int32_t level, int32_t option, const char *menuFile,
                 const char *buttonFile, const char *extra);
bool GetUserName(char *name, int32_t *level, int32_t *option, char *menuFile, char *buttonFile,
                 char *extra);
// As GetUserName, but the changed switch stays set for the main program's
// periodic job (for other readers of the user record).
bool PeekUserName(char *name, int32_t *level, int32_t *option, char *menuFile, char *buttonFile,
                  char *extra);
void EncryptString(char *text);
void DecryptString(char *text);

// -------------------------------------------------------------------------------------------------
// The last GPS position and its text forms.

void SetGPSCoordinates(double latitude, double longitude, int32_t fix, char northSouth,
                       char eastWest);
void GetGPSCoordinates(double *latitude, double *longitude, int32_t *fix, char *northSouth,
                       char *eastWest);
void SetGPSMode(int32_t mode);
int32_t GetGPSMode(void);
void GetGPSText(unsigned char *dest, double latitude, double longitude, char northSouth,
                char eastWest);

// -------------------------------------------------------------------------------------------------
// Per-process services: procedure messages and names, registration of the hosts,
// helpers shared by the main program, the interpreter, the script host and the serial library.

void SetProcMessage(const char *text, int32_t code);
int32_t GetProcMessage(char *dest);
void SetProcName(int32_t index, const char *name);
void GetProcName(int32_t index, char *dest);
void SetErrorTime(int32_t seconds);
void SetKordelLevel(int32_t port, int32_t level);
int32_t GetKordelLevel(int32_t port);
void SetKordelVersion(double version);
double GetKordelVersion(void);
void SetKordelDebug(int32_t flag);
int32_t GetKordelDebug(void);
// The interpreter registers its command-line queue here when it loads.
void RegisterAppendCommandLine(void (*append)(const char *line));
void UpdateChronometer(void);
void StartStopChronometer(int32_t index, int32_t run);
void GetChronometerTime(int32_t index, uint16_t *hours, uint16_t *minutes, uint16_t *seconds);
void ClearChronometer(int32_t index);
void StartLoopTimer(int32_t ticks);
bool CheckLoopTimer(void);
void StopLoopTimer(void);
double GetTimeCounter(void);
double GetActualDateTime(void);
int64_t GetDiffTime(double start);
void AddSecondsToDate(int32_t seconds, char *text);
double ConvertStringToDate(const char *text);
void ConvertDateToString(double value, char *dest);
void SetAcquisitionDate(int32_t port, const char *text);
bool GetAcquisitionDate(int32_t port, char *dest);
void SpecifyStartDateTime(int32_t spec, double value);
void SpecifyStopDateTime(int32_t spec, double value);
void GetStartDateTime(int32_t spec, uint16_t *day, uint16_t *month, uint16_t *year, uint16_t *hour,
                      uint16_t *minute, uint16_t *second);
void GetStopDateTime(int32_t spec, uint16_t *day, uint16_t *month, uint16_t *year, uint16_t *hour,
                     uint16_t *minute, uint16_t *second);
void SetActualPort(int32_t port);
int32_t GetActualPort(void);
void SetPortType(int32_t port, int32_t kind);
uint8_t GetPortType(int32_t port);
int32_t GetNextPort(void);
int32_t GetPreviousPort(void);
void SetService(int32_t spec, int32_t index, int32_t value);
int32_t GetService(int32_t spec, int32_t index);
bool CheckPortAvailable(int32_t port);
int64_t GetFastCounts(int32_t port);
int64_t GetSlowCounts(int32_t port);
// What the present or last run of a local port lost, as its driver tells it
// (each instrument family that can find a loss fills it in): the run's number
// (it counts up at every start of the port, so that a caller tells a new run
// from the last), the events lost and the events taken into the spectrum in
// the run, the dead time booked by estimate where the instrument's dead-time
// counter could not be read in time, and the run's real time (both in
// seconds). Any pointer may be null. Answers 1 when the port has had a run;
// 0, with every value 0, for a port without a local instrument, a port that
// never ran, or when the driver did not answer.
int32_t GetRunLoss(int32_t port, int64_t *run, int64_t *lostEvents, int64_t *takenEvents,
                   double *estimatedDeadTime, double *runTime);
// How often the driver found that the present or last run of a local port
// lost events (an instrument's buffer found full), with the run's number as
// GetRunLoss gives it: a run can lose events that cannot be estimated (the
// buffer full before its rate was known), and is still to be told; and how
// many of the events GetRunLoss counts lost were booked by estimate (by the
// recent rate, or after a stream's last timer mark) rather than counted.
// Any pointer may be null. Answers 1 when the port has had a run; 0, with
// every value 0, as GetRunLoss does.
int32_t GetRunLossFinds(int32_t port, int64_t *run, int64_t *finds, int64_t *estimatedLost);
void SetDrvTimerFlag(int32_t flag);
int32_t SWIChangeComPort(int32_t *comPort, int32_t port, int32_t newPort);
int32_t SWIGetComPort(int32_t *comPort, int32_t port);
int32_t SWIChangeComSpeed(int32_t *speed, int32_t port, int32_t newSpeed);
int32_t SWIGetComSpeed(int32_t *speed, int32_t port);
int32_t SWICloseComPort(int32_t *comPort, int32_t port);
void SetWeight(double weight);
double GetWeight(void);
void SetNuclideDatabaseName(const char *fileName);
void GetNuclideDatabaseName(char *dest);
void GetDRVDLLName(unsigned char *name);
void InsertSpaces(unsigned char *text);
void DeleteSpaces(unsigned char *text);

// -------------------------------------------------------------------------------------------------
// Entries for the suite's own libraries (the N42 writer of qumaxmlutils32), which save spectra
// as the core's own saves do.

// Copies one consistent snapshot of the first Count counts of the sub-spectrum being acquired
// into Counts (room for Count values), also while the spectrum acquires: the counts are not
// read while they are being added to. Answers how many counts were copied (at most the
// spectrum's length; Counts beyond them are left as they were), or -1 when the spectrum has no
// channel memory or an argument is invalid.
int32_t CopySpectrumCounts(int32_t Spec, int32_t *Counts, int32_t Count);

// Hands Size bytes to the file being written; false on a write error.
typedef bool (*TSaveWrite)(void *Output, const char *Bytes, int64_t Size);
// Writes a file's bytes through Write(Output, ...); false stops the save.
typedef bool (*TSaveBody)(void *Context, TSaveWrite Write, void *Output);
// Writes the file Path ('/' separated) through a temporary file in its folder and a rename, so
// that a failed save leaves the old file as it was: the folder is locked against the other
// saves meanwhile, a name that exists there in another letter case only is written under that
// spelling, and the file keeps the mode of the one it replaces. Body(Context, ...) writes the
// bytes; its false or any write error removes the temporary file. Answers true when the file
// was written.
bool WriteFileAtomically(const char *Path, TSaveBody Body, void *Context);

// True in a process beside the program that holds the counts of the installation's spectra (a
// tool started beside the main program): the records are shared, the counts are not, so no count
// is read, saved or changed here. Holder (room for 256 bytes, may be null) then gets that
// program's name and process id, as "winQUMA32 (pid 4711)". False where the counts are held in
// this process.
bool CountsHeldElsewhere(char *Holder);

#ifdef __cplusplus
}
#endif
