// The three shared maps, their defaults and the per-process window records.
#include "core/records.h"

#include "base/shortstring.h"
#include "core/calibration.h"
#include "core/gate.h"
#include "core/internal.h"
#include "core/log.h"
#include "core/peers.h"
#include "core/startup.h"
#include "include/swiwords.h"
#include "platform/holderlock.h"
#include "platform/sharedmap.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace core {
namespace {

using Map = platform::SharedMap;

std::unique_ptr<Map> g_spectrumMap;
std::unique_ptr<Map> g_portMap;
std::unique_ptr<Map> g_ioMap;
TSpectrumRecord *g_spectra = nullptr;
TPortRecord *g_ports = nullptr;
TDllVariables *g_vars = nullptr;
std::unique_ptr<TWindowRecord[]> g_windows;
bool g_first = false;  // this process created the maps
bool g_keeper = false; // this process drives the instruments
bool g_beside = false; // another process holds the counts (see setKeepsInstruments)

} // namespace

double extendedToDouble(const unsigned char *ext)
{
    uint64_t mantissa = 0;
    std::memcpy(&mantissa, ext, 8);
    const unsigned signExp = ext[8] | (ext[9] << 8);
    const bool negative = signExp & 0x8000;
    const int exponent = signExp & 0x7FFF;
    double v;
    if (exponent == 0x7FFF)
        v = (mantissa << 1) ? std::nan("") : HUGE_VAL;
    else
        v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return negative ? -v : v;
}

void doubleToExtended(double value, unsigned char *ext)
{
    uint64_t mantissa = 0;
    unsigned signExp = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value)) {
        signExp |= 0x7FFF;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        signExp |= 0x7FFF;
        mantissa = 0x8000000000000000ull;
    } else if (value != 0) {
        int e = 0;
        const double m = std::frexp(std::fabs(value), &e); // m in [0.5, 1)
        mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
        signExp |= static_cast<unsigned>(e - 1 + 16383);
    }
    std::memcpy(ext, &mantissa, 8);
    ext[8] = static_cast<unsigned char>(signExp & 0xFF);
    ext[9] = static_cast<unsigned char>(signExp >> 8);
}

TSpectrumRecord *spectrumRecord(int spec)
{
    ensureStarted();
    return g_spectra && validRecord(spec) ? g_spectra + spec : nullptr;
}

TPortRecord *portRecord(int port)
{
    ensureStarted();
    return g_ports && validRecord(port) ? g_ports + port : nullptr;
}

TDllVariables *dllVariables()
{
    ensureStarted();
    return g_vars;
}

TWindowRecord *windowRecord(int window)
{
    ensureStarted();
    return g_windows && validRecord(window) ? &g_windows[window] : nullptr;
}

bool isFirstProcess()
{
    ensureStarted();
    return g_keeper;
}

bool countsHeldHere() { return keepsPortTable() || !g_beside; }

std::string countsHolder()
{
    if (countsHeldHere())
        return {};
    const std::string holder = platform::instrumentsHolderText();
    return holder.empty() ? "another program" : holder;
}

std::string countsRefusal(int spec)
{
    return "the counts of spectrum " + std::to_string(spec) + " are held by " + countsHolder();
}

int mappedLocalPorts()
{
    int highest = 0;
    for (int i = 1; i <= kMaxPort; ++i)
        if (const TPortRecord *p = portRecord(i); p && p->PhysicalPort >= 0 && !p->IsNetworkPort)
            highest = i;
    return highest;
}

namespace {
void clearRecord(TSpectrumRecord *r)
{
    r->SpectrumName[0] = r->XUnit[0] = r->YUnit[0] = r->Comment[0] = 0;
    storeLength(*r, 0);
    r->SubSpectra = 0;
    r->RealTime = r->LiveTime = r->DeadTime = 0;
    r->StartDateTime = r->StopDateTime = 0;
    for (int k = 0; k < 6; ++k) {
        r->EnergyCoeff[k] = r->FWHMCoeff[k] = 0;
        r->EfficiencyEnergy[k] = r->EfficiencyValue[k] = 0;
        r->Services[k] = 0;
    }
    for (TROIEntry &roi : r->ROI) {
        roi.Left = roi.Right = roi.Colour = 0;
        roi.Marked = 0;
        roi.GaussParams[0] = roi.GaussParams[1] = roi.GaussParams[2] = 0;
        roi.Text[0] = 0;
    }
    for (int k = 0; k < 51; ++k)
        r->CalibChannel[k] = r->CalibEnergy[k] = r->FWHMChannel[k] = r->FWHMValue[k] = 0;
}
} // namespace

void clearSpectrumRecord(int spec)
{
    if (TSpectrumRecord *r = spectrumRecord(spec))
        clearRecord(r);
}

namespace detail {

bool openSharedMaps()
{
    g_spectrumMap = std::make_unique<Map>("Spectrumdatamap", kSpectrumMapSize);
    g_first = g_spectrumMap->valid() && g_spectrumMap->isFirst();
    if (g_spectrumMap->valid())
        g_spectra = static_cast<TSpectrumRecord *>(g_spectrumMap->data());
    else
        debugTrace("Spectrum alloc not successfull");
    g_windows = std::make_unique<TWindowRecord[]>(kRecordCount);
    for (int i = 0; i < kRecordCount; ++i)
        g_windows[i].Spectrum = i;
    g_portMap = std::make_unique<Map>("Portdatamap", kPortMapSize);
    if (g_portMap->valid())
        g_ports = static_cast<TPortRecord *>(g_portMap->data());
    else
        debugTrace("Port alloc not successfull");
    g_ioMap = std::make_unique<Map>("IOdatamap", kIoMapSize);
    if (g_ioMap->valid())
        g_vars = static_cast<TDllVariables *>(g_ioMap->data());
    else
        debugTrace("IOData alloc not successfull");
    return g_first;
}

// A process that does not drive the instruments is beside the one that does,
// which holds the counts; not so a process without shared tables, nor a
// second copy of the library in the process that drives them.
void setKeepsInstruments(bool keeps)
{
    g_keeper = keeps;
    g_beside = false;
    if (!keeps && g_spectrumMap && g_spectrumMap->valid()) {
        const std::optional<int> holder =
            platform::HolderLock::holder(platform::instrumentsLockFile());
        g_beside = !holder || *holder != ::getpid();
    }
}

void setPortDefaults()
{
    for (int i = 0; i < kRecordCount; ++i) {
        TPortRecord *p = g_ports ? g_ports + i : nullptr;
        if (!p)
            continue;
        p->CachedRealTime = p->CachedLiveTime = p->CachedDeadTime = 0;
        p->CachedAcqMode = p->CachedPresetTime = p->CachedPresetCounts = 0;
        p->CachedStatus = p->CachedServiceMode = 0;
        p->CachedIntegral[0] = p->CachedIntegral[1] = 0;
        p->CardType = ' ';
        p->SimulationDone = 0;
        p->NetIndex = 0;
        p->OwnSpectrum = i;
        p->IsNetworkPort = 0;
        p->TCPConnected = 0;
        p->TCPAddress[0] = p->OrbaltServer[0] = p->OrbaltInstrument[0] = 0;
        p->PhysicalPort = i <= 1 ? i : -1;
    }
}

// The window records of this process, as a process that keeps the
// instruments starts them.
void setWindowDefaults()
{
    for (int i = 0; i < kRecordCount; ++i) {
        TWindowRecord &w = g_windows[i];
        w.Marker[0] = w.Marker[1] = -1;
        w.Visible = w.Visible3D = false;
        w.DisplayMode = w.YDisplay = w.FunctionFlag = 0;
        w.MeterMode = 0;
        w.AlarmOn = w.AlarmSound = w.TextZoom = 0;
        w.AlarmLevel = 0;
        w.AlarmFile[0] = w.AlarmFile2[0] = 0;
        for (double &g : w.Geometry)
            g = 0;
        w.NewGeometry = true;
        w.RefreshActive = false;
        w.RefreshPermitted = true;
        w.ShowActualSub = false;
        w.Spectrum = i;
        w.Changed = true;
    }
}

void setFirstProcessDefaults()
{
    setPortDefaults();
    setWindowDefaults();
    // The record holds the system's name (code page 1252) of the folder,
    // which is named on the file system in UTF-8; a folder longer than the
    // record holds is not kept (cal::spectrumFolder).
    const std::string spectrumPath = cal::keptSpectrumFolder(cal::defaultSpectrumFolder());

    // The first process has just created the spectrum map, zero-filled: only
    // what starts other than zero is written, which leaves the untouched
    // pages of the records unallocated.
    for (int i = 0; i < kRecordCount; ++i) {
        if (TSpectrumRecord *r = g_spectra ? g_spectra + i : nullptr) {
            r->SubSpectra = 1;
            r->ActualSubSpectrum = 0;
            r->SpecTextWindow = 0;
            r->SpecText[0] = r->SimulateName[0] = r->Comment[0] = 0;
            r->Loading = 0;
            r->Changed = 1;
            base::putShortString(r->SpectrumPath, spectrumPath);
        }
    }
    if (g_vars)
        for (TDllFloat &f : g_vars->DllFloats)
            f.PercentageAlarm = 90.0;
}

void setTakeOverDefaults()
{
    setPortDefaults();
    setWindowDefaults();
}

void closeSharedMaps()
{
    g_spectra = nullptr;
    g_spectrumMap.reset();
    g_ports = nullptr;
    g_portMap.reset();
    g_windows.reset();
    g_vars = nullptr;
    g_ioMap.reset();
}

} // namespace detail
} // namespace core

// --- Exports ---------------------------------------------------------------

// Remembers the host's main window and tells whether this process created
// the shared maps.
QUMA_EXPORT bool CheckFirstInstance(int64_t hostWindow)
{
    return core::guarded<bool>(false, [&]() -> bool {
        core::setHostWindow(hostWindow);
        return core::isFirstProcess();
    });
}

QUMA_EXPORT void GetSpectrumRecord(int32_t spec, void *buffer, int32_t *size)
{
    core::guarded([&] {
        core::TSpectrumRecord *r = core::validPort(spec) ? core::spectrumRecord(spec) : nullptr;
        if (!r || !buffer || !size)
            return;
        *size = sizeof(core::TSpectrumRecord);
        // A record whose length nobody has asked yet is copied with the
        // length its device has.
        const int32_t length = core::knownLength(spec);
        std::memcpy(buffer, r, sizeof *r);
        static_assert(offsetof(core::TSpectrumRecord, Length) == 0);
        std::memcpy(buffer, &length, sizeof length);
        r->Changed = 0;
    });
}

// Copies a whole record over the spectrum and repaints its ROI overlay.
QUMA_EXPORT void SetSpectrumRecord(int32_t spec, const void *buffer, int32_t size)
{
    core::guarded([&] {
        core::TSpectrumRecord *r = core::validPort(spec) ? core::spectrumRecord(spec) : nullptr;
        if (!r || !buffer || size != static_cast<int32_t>(sizeof(core::TSpectrumRecord)))
            return;
        std::memcpy(r, buffer, sizeof *r);
        r->Changed = 0;
        ClearROI(0, spec);
        for (int i = 1; i < core::kRoiSlots; ++i)
            if (r->ROI[i].Left != r->ROI[i].Right)
                SetROI(0, spec, r->ROI[i].Left, r->ROI[i].Right, r->ROI[i].Colour);
    });
}

QUMA_EXPORT int32_t GetSpectrumRecordSize() { return sizeof(core::TSpectrumRecord); }

// Refreshes the cached device answers of the port, then copies the record.
QUMA_EXPORT void GetPortRecord(int32_t port, void *buffer, int32_t *size)
{
    core::guarded([&] {
        core::TPortRecord *r = core::validPort(port) ? core::portRecord(port) : nullptr;
        if (!r || !buffer || !size)
            return;
        struct Cached {
            int64_t command;
            int64_t core::TPortRecord::*field;
        };
        static constexpr Cached cached[] = {
            {swi::RealTime, &core::TPortRecord::CachedRealTime},
            {swi::LiveTime, &core::TPortRecord::CachedLiveTime},
            {swi::DeadTime, &core::TPortRecord::CachedDeadTime},
            {swi::AcquisitionMode, &core::TPortRecord::CachedAcqMode},
            {swi::PresetValue, &core::TPortRecord::CachedPresetTime},
            {swi::PresetCountValue, &core::TPortRecord::CachedPresetCounts},
            {swi::AcquisitionStatus, &core::TPortRecord::CachedStatus},
            {swi::ServiceMode, &core::TPortRecord::CachedServiceMode},
        };
        // Only the process that keeps the port table asks the device; a
        // later one copies what that process cached.
        if (core::keepsPortTable()) {
            for (const Cached &c : cached)
                r->*c.field = core::GenIntGetValue(c.command, port, 0);
            int64_t bx = 0, cx = 0, dx = 0;
            core::GenIntGetTriple(bx, cx, dx, 0, port, swi::ServiceState);
            r->CachedIntegral[0] = cx;
            r->CachedIntegral[1] = dx;
        }
        *size = sizeof(core::TPortRecord);
        std::memcpy(buffer, r, sizeof *r);
    });
}

// Copies a whole record over the port and hands its times to the device.
QUMA_EXPORT void SetPortRecord(int32_t port, const void *buffer, int32_t size)
{
    core::guarded([&] {
        core::TPortRecord *r = core::validPort(port) ? core::portRecord(port) : nullptr;
        if (!r || !buffer || size != static_cast<int32_t>(sizeof(core::TPortRecord)) ||
            !core::keepsPortTable())
            return;
        std::memcpy(r, buffer, sizeof *r);
        core::GenIntSetValue(r->CachedRealTime, swi::SetRealTime, port, port);
        core::GenIntSetValue(r->CachedLiveTime, swi::SetLiveTime, port, port);
        core::GenIntSetValue(r->CachedDeadTime, swi::SetDeadTime, port, port);
    });
}

QUMA_EXPORT int32_t GetPortRecordSize() { return sizeof(core::TPortRecord); }

QUMA_EXPORT bool CountsHeldElsewhere(char *Holder)
{
    return core::guarded<bool>(false, [&] {
        if (core::countsHeldHere())
            return false;
        if (Holder) {
            const std::string holder = core::countsHolder().substr(0, 255);
            std::memcpy(Holder, holder.c_str(), holder.size() + 1);
        }
        return true;
    });
}
