// Per-process display state of the window numbers 0..64.
#include "core/windowstate.h"

#include <atomic>
#include <chrono>

#include "base/cp1252.h"
#include "base/shortstring.h"
#include "base/trylock.h"
#include "core/records.h"
#include "core/startup.h"

using namespace core;
using namespace core::acq;

namespace {

double g_cursor[kRecordCount] = {};
std::atomic<bool> g_doubleClicked[kRecordCount] = {};
std::atomic<int32_t> g_createWindow{0};
std::atomic<int32_t> g_refreshRate{0};

TWindowRecord *window(int64_t n) { return validRecord(n) ? windowRecord(int(n)) : nullptr; }

// Runs f on the window record and marks it changed; nothing for a window
// number out of range.
template <typename F>
void setWindow(int32_t n, F &&f)
{
    guarded<int>(0, [&] {
        if (TWindowRecord *w = window(n)) {
            f(*w);
            w->Changed = true;
        }
        return 0;
    });
}

// Answers f(record), or fallback for a window number out of range.
template <typename R, typename F>
R getWindow(int32_t n, R fallback, F &&f)
{
    return guarded<R>(fallback, [&] {
        const TWindowRecord *w = window(n);
        return w ? static_cast<R>(f(*w)) : fallback;
    });
}

template <typename T>
void put(T *dst, T value)
{
    if (dst)
        *dst = value;
}

// A folder of the installation, given in the system's name (code page 1252).
void copyDirectory(char *dest, const std::string &dir)
{
    guarded<int>(0, [&] {
        if (dest)
            base::copyZ(dest, 256, base::systemName(dir));
        return 0;
    });
}

} // namespace

namespace core::win {

double cursorPosition(int n) { return validRecord(n) ? g_cursor[n] : 0.0; }

} // namespace core::win

QUMA_EXPORT void SetWindowSpectrumNumber(int32_t Window, int32_t Spec)
{
    setWindow(Window, [&](TWindowRecord &w) { w.Spectrum = Spec; });
}

QUMA_EXPORT int32_t GetWindowSpectrumNumber(int32_t Window)
{
    return getWindow<int32_t>(Window, 1, [](const TWindowRecord &w) { return w.Spectrum; });
}

QUMA_EXPORT void SetWindowShowActualSubspectrum(int32_t Window, int32_t Show)
{
    setWindow(Window, [&](TWindowRecord &w) { w.ShowActualSub = Show != 0; });
}

QUMA_EXPORT bool GetWindowShowActualSubspectrum(int32_t Window)
{
    return getWindow<bool>(Window, false, [](const TWindowRecord &w) { return w.ShowActualSub; });
}

QUMA_EXPORT void SetWindowInfo(int32_t Window, double A, double B, double C, double D)
{
    setWindow(Window, [&](TWindowRecord &w) {
        w.Geometry[0] = A;
        w.Geometry[1] = B;
        w.Geometry[2] = C;
        w.Geometry[3] = D;
        w.NewGeometry = true;
    });
}

QUMA_EXPORT void UpdateWindowInfo(int32_t Window, double A, double B, double C, double D)
{
    setWindow(Window, [&](TWindowRecord &w) {
        w.Geometry[0] = A;
        w.Geometry[1] = B;
        w.Geometry[2] = C;
        w.Geometry[3] = D;
    });
}

// One-shot: answers whether a new placement was requested and clears it.
QUMA_EXPORT bool GetWindowInfo(int32_t Window, double *A, double *B, double *C, double *D)
{
    return guarded<bool>(false, [&] {
        TWindowRecord *w = window(Window);
        if (!w)
            return false;
        put(A, w->Geometry[0]);
        put(B, w->Geometry[1]);
        put(C, w->Geometry[2]);
        put(D, w->Geometry[3]);
        const bool fresh = w->NewGeometry;
        w->NewGeometry = false;
        return fresh;
    });
}

QUMA_EXPORT void SetWindowRequest(int32_t Window, int32_t Request)
{
    setWindow(Window, [&](TWindowRecord &w) { w.Request = Request; });
}

QUMA_EXPORT void SetWindowShowRequest(int32_t Window) { SetWindowRequest(Window, 1); }

QUMA_EXPORT void SetWindowHideRequest(int32_t Window) { SetWindowRequest(Window, -1); }

QUMA_EXPORT int32_t GetWindowRequest(int32_t Window)
{
    return guarded<int32_t>(0, [&] {
        TWindowRecord *w = window(Window);
        if (!w)
            return 0;
        const int32_t request = w->Request;
        w->Request = 0;
        return request;
    });
}

QUMA_EXPORT void SetWindowVisible(int32_t Window, bool Visible)
{
    setWindow(Window, [&](TWindowRecord &w) { w.Visible = Visible; });
}

QUMA_EXPORT bool GetWindowVisible(int32_t Window)
{
    return getWindow<bool>(Window, false, [](const TWindowRecord &w) { return w.Visible; });
}

QUMA_EXPORT void SetWindow3DVisible(int32_t Window, bool Visible)
{
    setWindow(Window, [&](TWindowRecord &w) { w.Visible3D = Visible; });
}

QUMA_EXPORT bool GetWindow3dVisible(int32_t Window)
{
    return getWindow<bool>(Window, false, [](const TWindowRecord &w) { return w.Visible3D; });
}

QUMA_EXPORT void SetWindowDisplayMode(int32_t Window, int32_t Mode)
{
    setWindow(Window, [&](TWindowRecord &w) { w.DisplayMode = Mode; });
}

QUMA_EXPORT int32_t GetWindowDisplayMode(int32_t Window)
{
    return getWindow<int32_t>(Window, 0, [](const TWindowRecord &w) { return w.DisplayMode; });
}

QUMA_EXPORT void SetWindowBGColor(int32_t Window, int32_t Colour)
{
    setWindow(Window, [&](TWindowRecord &w) { w.BGColor = Colour; });
}

QUMA_EXPORT int32_t GetWindowBGColor(int32_t Window)
{
    return getWindow<int32_t>(Window, 0, [](const TWindowRecord &w) { return w.BGColor; });
}

// Raising the flag waits while another thread resizes a spectrum (it holds
// resizeLock()), so that a refresh never starts on a buffer being resized.
// The resizing thread itself passes (its displays check RefreshPermitted).
QUMA_EXPORT void SetWindowRefreshActive(int32_t Window, bool Active)
{
    guarded<int>(0, [&] {
        TWindowRecord *w = window(Window);
        if (!w)
            return 0;
        if (!Active) {
            std::atomic_ref<bool>(w->RefreshActive).store(false);
            return 0;
        }
        std::unique_lock lock(resizeLock(), std::defer_lock);
        if (base::tryLockFor(resizeLock(), std::chrono::seconds(30)))
            lock = std::unique_lock(resizeLock(), std::adopt_lock);
        else
            trace("Refresh waits for a resize");
        std::atomic_ref<bool>(w->RefreshActive).store(true);
        return 0;
    });
}

QUMA_EXPORT bool GetWindowRefreshActive(int32_t Window)
{
    return guarded<bool>(false, [&] {
        TWindowRecord *w = window(Window);
        return w && std::atomic_ref<bool>(w->RefreshActive).load();
    });
}

QUMA_EXPORT void SetWindowRefreshPermitted(int32_t Window, bool Permitted)
{
    guarded<int>(0, [&] {
        if (TWindowRecord *w = window(Window))
            std::atomic_ref<bool>(w->RefreshPermitted).store(Permitted);
        return 0;
    });
}

QUMA_EXPORT bool GetWindowRefreshPermitted(int32_t Window)
{
    return guarded<bool>(false, [&] {
        TWindowRecord *w = window(Window);
        return w && std::atomic_ref<bool>(w->RefreshPermitted).load();
    });
}

QUMA_EXPORT void SetWindowFunctionFlag(int32_t Window, int32_t Flag)
{
    setWindow(Window, [&](TWindowRecord &w) { w.FunctionFlag = Flag; });
}

QUMA_EXPORT int32_t GetWindowFunctionFlag(int32_t Window)
{
    return getWindow<int32_t>(Window, 0, [](const TWindowRecord &w) { return w.FunctionFlag; });
}

QUMA_EXPORT void SetWindowFunctionCoeff(int32_t Window, double C0, double C1, double C2, double C3,
                                        double C4, double C5)
{
    setWindow(Window, [&](TWindowRecord &w) {
        const double c[6] = {C0, C1, C2, C3, C4, C5};
        for (int i = 0; i < 6; ++i)
            w.FunctionCoeff[i] = c[i];
    });
}

QUMA_EXPORT void GetWindowFunctionCoeff(int32_t Window, double *C0, double *C1, double *C2,
                                        double *C3, double *C4, double *C5)
{
    guarded<int>(0, [&] {
        const TWindowRecord *w = window(Window);
        if (!w)
            return 0;
        double *out[6] = {C0, C1, C2, C3, C4, C5};
        for (int i = 0; i < 6; ++i)
            put(out[i], w->FunctionCoeff[i]);
        return 0;
    });
}

QUMA_EXPORT void SetWindowFunctionPoints(int32_t Window, int32_t Point, double X, double Y,
                                         double Z)
{
    if (!limits::isFunctionPoint(Point))
        return;
    setWindow(Window, [&](TWindowRecord &w) {
        w.FunctionPoints[Point][0] = X;
        w.FunctionPoints[Point][1] = Y;
        w.FunctionPoints[Point][2] = Z;
    });
}

QUMA_EXPORT void GetWindowFunctionPoints(int32_t Window, int32_t Point, double *X, double *Y,
                                         double *Z)
{
    guarded<int>(0, [&] {
        const TWindowRecord *w = window(Window);
        if (!w || !limits::isFunctionPoint(Point))
            return 0;
        put(X, w->FunctionPoints[Point][0]);
        put(Y, w->FunctionPoints[Point][1]);
        put(Z, w->FunctionPoints[Point][2]);
        return 0;
    });
}

QUMA_EXPORT void SetYDisplay(int32_t Window, int32_t Mode)
{
    setWindow(Window, [&](TWindowRecord &w) { w.YDisplay = Mode; });
}

QUMA_EXPORT int32_t GetYDisplay(int32_t Window)
{
    return getWindow<int32_t>(Window, 0, [](const TWindowRecord &w) { return w.YDisplay; });
}

QUMA_EXPORT void SetGrid(int32_t Window, int32_t Grid)
{
    setWindow(Window, [&](TWindowRecord &w) { w.Grid = Grid; });
}

QUMA_EXPORT int32_t GetGrid(int32_t Window)
{
    return getWindow<int32_t>(Window, 0, [](const TWindowRecord &w) { return w.Grid; });
}

QUMA_EXPORT void SetWindowMargins(int32_t Window, int32_t A, int32_t B, double C, double D)
{
    setWindow(Window, [&](TWindowRecord &w) {
        w.MarginA = A;
        w.MarginB = B;
        w.MarginC = C;
        w.MarginD = D;
    });
}

QUMA_EXPORT void GetWindowMargins(int32_t Window, int32_t *A, int32_t *B, double *C, double *D)
{
    guarded<int>(0, [&] {
        const TWindowRecord *w = window(Window);
        if (!w)
            return 0;
        put(A, w->MarginA);
        put(B, w->MarginB);
        put(C, w->MarginC);
        put(D, w->MarginD);
        return 0;
    });
}

QUMA_EXPORT void SetProgramName(int32_t Window, const char *Name)
{
    setWindow(Window, [&](TWindowRecord &w) { putShort(w.ProgramName, Name ? Name : ""); });
}

QUMA_EXPORT void GetProgramName(int32_t Window, char *Dest)
{
    guarded<int>(0, [&] {
        const TWindowRecord *w = window(Window);
        if (w && Dest)
            base::copyZ(Dest, 256, getShort(w->ProgramName));
        return 0;
    });
}

QUMA_EXPORT void SetCursorPosition(int32_t Window, double Channel)
{
    if (validRecord(Window))
        g_cursor[Window] = Channel;
}

QUMA_EXPORT double GetCursorPosition(int32_t Window) { return core::win::cursorPosition(Window); }

QUMA_EXPORT void SetDBLClickInfo(int32_t Window)
{
    if (validRecord(Window))
        g_doubleClicked[Window] = true;
}

QUMA_EXPORT bool GetDBLClickInfo(int32_t Window)
{
    return validRecord(Window) && g_doubleClicked[Window].exchange(false);
}

QUMA_EXPORT void GetIntegResult(int32_t Window, double *Centroid, double *CentroidEnergy,
                                double *Net, double *Gross, double *Background, double *FWHM,
                                double *FWHMEnergy, double *FWTM, double *FWTMEnergy, double *Left,
                                double *LeftEnergy, double *Right, double *RightEnergy,
                                double *BackgroundVariance)
{
    using namespace core::win;
    guarded<int>(0, [&] {
        const TWindowRecord *w = window(Window);
        if (!w)
            return 0;
        const double *r = w->Integration;
        put(Centroid, r[IntCentroid]);
        put(CentroidEnergy, r[IntCentroidEnergy]);
        put(Net, r[IntNet]);
        put(Gross, r[IntGross]);
        put(Background, r[IntBackground]);
        put(FWHM, r[IntFWHM]);
        put(FWHMEnergy, r[IntFWHMEnergy]);
        put(FWTM, r[IntFWTM]);
        put(FWTMEnergy, r[IntFWTMEnergy]);
        put(Left, r[IntLeft]);
        put(LeftEnergy, r[IntLeftEnergy]);
        put(Right, r[IntRight]);
        put(RightEnergy, r[IntRightEnergy]);
        put(BackgroundVariance, r[IntBackgroundVariance]);
        return 0;
    });
}

QUMA_EXPORT void SetCreateWindow(int32_t Value) { g_createWindow = Value; }
QUMA_EXPORT int32_t GetCreateWindow() { return g_createWindow; }
QUMA_EXPORT void SetRefreshRate(int32_t Rate) { g_refreshRate = Rate; }
QUMA_EXPORT int32_t GetRefreshRate() { return g_refreshRate; }

QUMA_EXPORT void GetQUMADirectory(char *Dest) { copyDirectory(Dest, programDir()); }
QUMA_EXPORT void GetCONFIGDirectory(char *Dest) { copyDirectory(Dest, configDir()); }
QUMA_EXPORT void GetSETUPDirectory(char *Dest) { copyDirectory(Dest, setupDir()); }
