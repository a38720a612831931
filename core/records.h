#pragma once
// The records that the core library keeps for all processes in three named
// shared maps ("Spectrumdatamap", "Portdatamap", "IOdatamap"), and the display
// state that each process keeps per window number.
//
// Layout rules of the shared records: packed, little-endian, Integer = int32_t,
// Int64 = int64_t, Double = double, Boolean = one byte 0/1 (uint8_t, so that a
// stray byte written by another process is never undefined behaviour), Char =
// one CP1252 byte, string[255] = ShortString (length byte, then up to 255
// characters; bytes after the length are undefined), Extended = ten raw bytes
// of the 80-bit x87 format (convert with extendedToDouble/doubleToExtended).
// Date-times are doubles counting days since 30.12.1899.
//
// Channel data are not part of these records: the counts of a spectrum live in
// the driver (its answer to commands 263/264, the address that
// GetSpectrumAddress returns) or, without a driver, in the first no-driver
// buffer of the gate (core::noDriverBuffer(0), gate.h).
//
// The maps carry no lock: every process and thread reads and writes them
// directly. Use std::atomic_ref where a torn value would be wrong.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "include/qumalimits.h"

namespace core {

// Port, spectrum and window numbers run 1..64; record 0 exists in every table
// (include/qumalimits.h).
inline constexpr int kMaxPort = limits::kPorts;
inline constexpr int kRecordCount = limits::kSlots;
inline constexpr int kRoiSlots = limits::kRois + 1; // slot 0: marker region, 1..128: ROIs

// string[255]: length byte, then the characters (see base/shortstring.h).
using ShortString = unsigned char[256];

// 80-bit x87 Extended as stored in the records.
using Extended80 = unsigned char[10];
double extendedToDouble(const unsigned char *ext10);
void doubleToExtended(double value, unsigned char *ext10);

#pragma pack(push, 1)

struct TROIEntry {
    int32_t Left;   // first channel
    int32_t Right;  // last channel; Left == Right marks a free slot
    int32_t Colour; // RGB in the low 24 bits; bit 31 marks a peak marker
    uint8_t Marked; // the flag GetRoiInfo returns
    uint8_t pad13[3];
    double GaussParams[3];
    double FitParams[3]; // written by both the Gauss and the Pearson setter
    Extended80 PearsonParams[5];
    uint8_t pad114[2];
    int32_t FitKind;
    ShortString Text;
};

struct TSpectrumRecord {
    int32_t Length;            // channels of the spectrum (of each sub-spectrum)
    int32_t SubSpectra;        // 1 for a plain spectrum
    int32_t ActualSubSpectrum; // 0-based, kept within 0..SubSpectra-1
    uint8_t reserved12[68];
    double CalibChannel[51]; // element k holds point k+1; element 50 spare
    double CalibEnergy[51];
    double FWHMChannel[51];
    double FWHMValue[51];
    int32_t MCSChannel;
    int32_t MCSWindow;
    int32_t SpecTextWindow;
    uint8_t reserved1724[4];
    double RealTime; // seconds
    double LiveTime; // seconds
    double DeadTime; // device value / 1,000,000
    double EnergyCoeff[6];
    double FWHMCoeff[6];
    double EfficiencyEnergy[6];
    double EfficiencyValue[6];
    double Linearization[3][4];
    int32_t TransitionChannels[2];
    TROIEntry ROI[kRoiSlots];
    ShortString Comment;
    int32_t Services[6];
    ShortString SimulateName; // non-empty: a simulated port
    ShortString SpectrumName;
    ShortString XUnit;
    ShortString YUnit;
    ShortString SpecText;
    ShortString SpectrumPath;
    double StartDateTime; // 0 = none
    double StopDateTime;  // 0 = none
    uint8_t SpecTextChanged;
    uint8_t Changed; // set by setters a display must notice
    uint8_t Loading; // a spectrum file is being loaded
    uint8_t pad52387[5];
};

struct TPortRecord {
    int64_t CachedRealTime;     // answer to command 39 (microseconds)
    int64_t CachedLiveTime;     // command 40
    int64_t CachedDeadTime;     // command 41
    int64_t CachedAcqMode;      // command 288
    int64_t CachedPresetTime;   // command 45
    int64_t CachedPresetCounts; // command 46
    int64_t CachedStatus;       // command 10 (1 = running)
    int64_t CachedServiceMode;  // command 558
    int64_t CachedIntegral[2];  // command 302 (CX, DX)
    int32_t PhysicalPort;       // device port; -1 = no device
    ShortString SerialText;     // serial number wanted or found (upper case)
    char CardType;              // card-type letter; ' ' = not yet asked
    uint8_t SimulationDone;
    uint8_t pad342[2];
    int32_t NetIndex;    // port number inside the network instrument
    int32_t OwnSpectrum; // spectrum used when a command names no port
    int32_t TCPTimeoutCounter;
    ShortString TCPAddress;
    uint8_t TCPConnected; // connection kind reported by the TCP server library
    uint8_t IsNetworkPort;
    ShortString OrbaltServer;
    ShortString OrbaltInstrument; // non-empty marks an Orbalt port
    ShortString OrbaltExtra;
    uint8_t pad1382[2];
};

struct TDllFloat {
    double Value;
    double MaxValue;
    double PercentageAlarm;
    ShortString Format;
};

struct TDllString {
    ShortString Value;
    ShortString Format;
};

// The 64 shared variables, numbered 1..64: element [i - 1].
struct TDllVariables {
    TDllFloat DllFloats[limits::kSharedVariables];
    TDllString DllStrings[limits::kSharedVariables];
    uint8_t DllBooleans[limits::kSharedVariables];
};

#pragma pack(pop)

static_assert(sizeof(TROIEntry) == 376);
static_assert(offsetof(TROIEntry, Left) == 0);
static_assert(offsetof(TROIEntry, Right) == 4);
static_assert(offsetof(TROIEntry, Colour) == 8);
static_assert(offsetof(TROIEntry, Marked) == 12);
static_assert(offsetof(TROIEntry, GaussParams) == 16);
static_assert(offsetof(TROIEntry, FitParams) == 40);
static_assert(offsetof(TROIEntry, PearsonParams) == 64);
static_assert(offsetof(TROIEntry, FitKind) == 116);
static_assert(offsetof(TROIEntry, Text) == 120);

static_assert(sizeof(TSpectrumRecord) == 52392);
static_assert(offsetof(TSpectrumRecord, Length) == 0);
static_assert(offsetof(TSpectrumRecord, SubSpectra) == 4);
static_assert(offsetof(TSpectrumRecord, ActualSubSpectrum) == 8);
static_assert(offsetof(TSpectrumRecord, CalibChannel) == 80);
static_assert(offsetof(TSpectrumRecord, CalibEnergy) == 488);
static_assert(offsetof(TSpectrumRecord, FWHMChannel) == 896);
static_assert(offsetof(TSpectrumRecord, FWHMValue) == 1304);
static_assert(offsetof(TSpectrumRecord, MCSChannel) == 1712);
static_assert(offsetof(TSpectrumRecord, MCSWindow) == 1716);
static_assert(offsetof(TSpectrumRecord, SpecTextWindow) == 1720);
static_assert(offsetof(TSpectrumRecord, RealTime) == 1728);
static_assert(offsetof(TSpectrumRecord, LiveTime) == 1736);
static_assert(offsetof(TSpectrumRecord, DeadTime) == 1744);
static_assert(offsetof(TSpectrumRecord, EnergyCoeff) == 1752);
static_assert(offsetof(TSpectrumRecord, FWHMCoeff) == 1800);
static_assert(offsetof(TSpectrumRecord, EfficiencyEnergy) == 1848);
static_assert(offsetof(TSpectrumRecord, EfficiencyValue) == 1896);
static_assert(offsetof(TSpectrumRecord, Linearization) == 1944);
static_assert(offsetof(TSpectrumRecord, TransitionChannels) == 2040);
static_assert(offsetof(TSpectrumRecord, ROI) == 2048);
static_assert(offsetof(TSpectrumRecord, Comment) == 50552);
static_assert(offsetof(TSpectrumRecord, Services) == 50808);
static_assert(offsetof(TSpectrumRecord, SimulateName) == 50832);
static_assert(offsetof(TSpectrumRecord, SpectrumName) == 51088);
static_assert(offsetof(TSpectrumRecord, XUnit) == 51344);
static_assert(offsetof(TSpectrumRecord, YUnit) == 51600);
static_assert(offsetof(TSpectrumRecord, SpecText) == 51856);
static_assert(offsetof(TSpectrumRecord, SpectrumPath) == 52112);
static_assert(offsetof(TSpectrumRecord, StartDateTime) == 52368);
static_assert(offsetof(TSpectrumRecord, StopDateTime) == 52376);
static_assert(offsetof(TSpectrumRecord, SpecTextChanged) == 52384);
static_assert(offsetof(TSpectrumRecord, Changed) == 52385);
static_assert(offsetof(TSpectrumRecord, Loading) == 52386);

static_assert(sizeof(TPortRecord) == 1384);
static_assert(offsetof(TPortRecord, CachedRealTime) == 0);
static_assert(offsetof(TPortRecord, CachedLiveTime) == 8);
static_assert(offsetof(TPortRecord, CachedDeadTime) == 16);
static_assert(offsetof(TPortRecord, CachedAcqMode) == 24);
static_assert(offsetof(TPortRecord, CachedPresetTime) == 32);
static_assert(offsetof(TPortRecord, CachedPresetCounts) == 40);
static_assert(offsetof(TPortRecord, CachedStatus) == 48);
static_assert(offsetof(TPortRecord, CachedServiceMode) == 56);
static_assert(offsetof(TPortRecord, CachedIntegral) == 64);
static_assert(offsetof(TPortRecord, PhysicalPort) == 80);
static_assert(offsetof(TPortRecord, SerialText) == 84);
static_assert(offsetof(TPortRecord, CardType) == 340);
static_assert(offsetof(TPortRecord, SimulationDone) == 341);
static_assert(offsetof(TPortRecord, NetIndex) == 344);
static_assert(offsetof(TPortRecord, OwnSpectrum) == 348);
static_assert(offsetof(TPortRecord, TCPTimeoutCounter) == 352);
static_assert(offsetof(TPortRecord, TCPAddress) == 356);
static_assert(offsetof(TPortRecord, TCPConnected) == 612);
static_assert(offsetof(TPortRecord, IsNetworkPort) == 613);
static_assert(offsetof(TPortRecord, OrbaltServer) == 614);
static_assert(offsetof(TPortRecord, OrbaltInstrument) == 870);
static_assert(offsetof(TPortRecord, OrbaltExtra) == 1126);

static_assert(sizeof(TDllFloat) == 280);
static_assert(offsetof(TDllFloat, MaxValue) == 8);
static_assert(offsetof(TDllFloat, PercentageAlarm) == 16);
static_assert(offsetof(TDllFloat, Format) == 24);
static_assert(sizeof(TDllString) == 512);
static_assert(sizeof(TDllVariables) == 50752);
static_assert(offsetof(TDllVariables, DllFloats) == 0);
static_assert(offsetof(TDllVariables, DllStrings) == 17920);
static_assert(offsetof(TDllVariables, DllBooleans) == 50688);

// A spectrum's length is asked, kept and changed by several threads at once
// (the driver's, the simulation's, the windows') and by other processes:
// read and write the length of a record in the shared map only through
// these, whole, so that no reader sees half of one length and half of
// another. The length leads the record and every record of the map starts on
// a multiple of its alignment, so it is taken as an atomic in place and the
// layout stays as it is. (A copy of a record elsewhere, which one thread
// owns, may sit on any byte and is read plainly.)
static_assert(sizeof(TSpectrumRecord) % std::atomic_ref<int32_t>::required_alignment == 0);
inline int32_t loadLength(const TSpectrumRecord &r)
{
    auto *length = reinterpret_cast<int32_t *>(const_cast<TSpectrumRecord *>(&r));
    return std::atomic_ref<int32_t>(*length).load(std::memory_order_relaxed);
}
inline void storeLength(TSpectrumRecord &r, int32_t length)
{
    auto *held = reinterpret_cast<int32_t *>(&r);
    std::atomic_ref<int32_t>(*held).store(length, std::memory_order_relaxed);
}

inline constexpr size_t kSpectrumMapSize = sizeof(TSpectrumRecord) * kRecordCount;
inline constexpr size_t kPortMapSize = sizeof(TPortRecord) * kRecordCount;
inline constexpr size_t kIoMapSize = sizeof(TDllVariables);
static_assert(kSpectrumMapSize == 3405480);
static_assert(kPortMapSize == 89960);
static_assert(kIoMapSize == 50752);

// Display state of one window number (0..64), per process, never shared.
// Short strings use the same length-byte form as the shared records.
struct TWindowRecord {
    double Integration[14]; // integration results
    int32_t MeterMode = 0;
    int32_t MeterWidth = 0;
    int32_t FunctionFlag = 0;
    int32_t MarginA = 0;
    int32_t MarginB = 0;
    double MarginD = 0;
    double MarginC = 0;
    double AlarmLevel = 0;
    int32_t YDisplay = 0;
    int32_t Grid = 0;
    int32_t Spectrum = 0; // the spectrum the window shows
    int32_t BGColor = 0;
    int32_t Marker[2]; // -1 = unset
    int32_t Request = 0;
    int32_t DisplayMode = 0;
    double Geometry[4]; // left, top, width, height
    bool RefreshActive = false;
    bool RefreshPermitted = false;
    bool NewGeometry = false;
    bool Visible = false;
    bool Visible3D = false;
    bool ShowActualSub = false;
    uint8_t WindowZoom = 0;
    ShortString ProgramName;
    ShortString AlarmFile;  // alarm sound file
    ShortString AlarmFile2; // unit text of the alarm level
    double FunctionPoints[limits::kLastFunctionPoint + 1][3];
    double FunctionCoeff[6];
    bool Changed = false;
    uint8_t TextZoom = 0;
    uint8_t AlarmOn = 0;
    uint8_t AlarmSound = 0;
    ShortString BatchFile1; // procedure started when the alarm is raised
    ShortString BatchFile2; // procedure started when it ends
};

// Record accessors. Each starts the library on first use (maps created or
// attached, defaults set by the first process). They return nullptr for a
// number outside 0..64 or when the map could not be created; callers that
// index with outside numbers must check.
TSpectrumRecord *spectrumRecord(int spec);
TPortRecord *portRecord(int port);
TDllVariables *dllVariables();
TWindowRecord *windowRecord(int window);

// True for record numbers 0..64 (ports, spectra, windows).
inline constexpr bool validRecord(int64_t n) { return n >= 0 && n <= kMaxPort; }
// True for numbers 1..64 (what most exports accept).
inline constexpr bool validPort(int64_t n) { return n >= 1 && n <= kMaxPort; }

// True when this process drives the instruments: it created
// "Spectrumdatamap", or took the instruments over from a process that ended
// while others still held the maps (the instruments lock, HolderLock).
bool isFirstProcess();

// The port table belongs to the process that drives the instruments: it
// binds the driver, maps the ports and keeps the device state in the port
// records. Any other process (a tool or companion beside the main program)
// reads the tables and never rewrites the mapping, the device answers it
// mirrors, nor the times and stamps of the ports; its device commands are
// left undone.
inline bool keepsPortTable() { return isFirstProcess(); }

// The counts of the spectra (their channel memory) lie in the process that
// drives the instruments: in its driver, or in its no-driver buffer. A
// process beside it shares the records but not the counts, so there no count
// is read, saved or changed: the exports that would do so refuse, with
// countsRefusal() as the reason, instead of answering from memory of this
// process under the spectrum's name. (A process without shared tables, or a
// second copy of the library in the process that drives the instruments, is
// beside nobody.)
bool countsHeldHere();
// The program that holds the counts, as "winQUMA32 (pid 4711)", or "another
// program" when it is not known (or has ended); "" where they are held here.
std::string countsHolder();
// Why a read, save or change of spectrum spec's counts is refused here:
// "the counts of spectrum 3 are held by winQUMA32 (pid 4711)".
std::string countsRefusal(int spec);

// The local ports of the table as the first process mapped them: the
// highest port 1..64 with a device mapping (PhysicalPort 0 or more) that is
// not a network port; 0 when there is none.
int mappedLocalPorts();

// Empties the texts, times, calibrations, services and ROIs of a spectrum
// record as a load does before it fills the record (ClearSpectrumRecord).
void clearSpectrumRecord(int spec);

} // namespace core
