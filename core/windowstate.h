#pragma once
// Per-process display state of the 65 window numbers (0..64): the exports
// over TWindowRecord (core/records.h), the cursor positions and double-click
// marks beside it, and a few process-wide display settings and folders.
//
// Every window setter and getter refuses a window number outside 0..64:
// setters do nothing, getters answer their neutral value and leave their
// outputs untouched.
//
// Refresh hand-shake with the spectrum resizers (SetSpectrumLength,
// SetNumberOfSubSpectra): a display calls SetWindowRefreshActive(w, True)
// before it reads the channel memory, draws only while
// GetWindowRefreshPermitted(w) is True, and calls SetWindowRefreshActive(w,
// False) afterwards. Setting the flag waits while another thread resizes.
#include <cstdint>

#include "core/acquisition.h"

namespace core::win {

// Positions of the integration results in TWindowRecord::Integration.
enum IntegrationIndex {
    IntGross,
    IntNet,
    IntBackground,
    IntFWHM,
    IntFWTM,
    IntFWHMEnergy,
    IntFWTMEnergy,
    IntLeft,
    IntLeftEnergy,
    IntRight,
    IntRightEnergy,
    IntCentroid,
    IntCentroidEnergy,
    IntBackgroundVariance,
};

// Cursor channel of a window (0 outside 0..64).
double cursorPosition(int window);

} // namespace core::win

QUMA_EXPORT void SetWindowSpectrumNumber(int32_t Window, int32_t Spec);
QUMA_EXPORT int32_t GetWindowSpectrumNumber(int32_t Window);
QUMA_EXPORT void SetWindowShowActualSubspectrum(int32_t Window, int32_t Show);
QUMA_EXPORT bool GetWindowShowActualSubspectrum(int32_t Window);
QUMA_EXPORT void SetWindowInfo(int32_t Window, double A, double B, double C, double D);
QUMA_EXPORT void UpdateWindowInfo(int32_t Window, double A, double B, double C, double D);
QUMA_EXPORT bool GetWindowInfo(int32_t Window, double *A, double *B, double *C, double *D);
QUMA_EXPORT void SetWindowRequest(int32_t Window, int32_t Request);
QUMA_EXPORT void SetWindowShowRequest(int32_t Window);
QUMA_EXPORT void SetWindowHideRequest(int32_t Window);
QUMA_EXPORT int32_t GetWindowRequest(int32_t Window);
QUMA_EXPORT void SetWindowVisible(int32_t Window, bool Visible);
QUMA_EXPORT bool GetWindowVisible(int32_t Window);
QUMA_EXPORT void SetWindow3DVisible(int32_t Window, bool Visible);
QUMA_EXPORT bool GetWindow3dVisible(int32_t Window);
QUMA_EXPORT void SetWindowDisplayMode(int32_t Window, int32_t Mode);
QUMA_EXPORT int32_t GetWindowDisplayMode(int32_t Window);
QUMA_EXPORT void SetWindowBGColor(int32_t Window, int32_t Colour);
QUMA_EXPORT int32_t GetWindowBGColor(int32_t Window);
QUMA_EXPORT void SetWindowRefreshActive(int32_t Window, bool Active);
QUMA_EXPORT bool GetWindowRefreshActive(int32_t Window);
QUMA_EXPORT void SetWindowRefreshPermitted(int32_t Window, bool Permitted);
QUMA_EXPORT bool GetWindowRefreshPermitted(int32_t Window);
QUMA_EXPORT void SetWindowFunctionFlag(int32_t Window, int32_t Flag);
QUMA_EXPORT int32_t GetWindowFunctionFlag(int32_t Window);
QUMA_EXPORT void SetWindowFunctionCoeff(int32_t Window, double C0, double C1, double C2, double C3,
                                        double C4, double C5);
QUMA_EXPORT void GetWindowFunctionCoeff(int32_t Window, double *C0, double *C1, double *C2,
                                        double *C3, double *C4, double *C5);
QUMA_EXPORT void SetWindowFunctionPoints(int32_t Window, int32_t Point, double X, double Y,
                                         double Z);
QUMA_EXPORT void GetWindowFunctionPoints(int32_t Window, int32_t Point, double *X, double *Y,
                                         double *Z);
QUMA_EXPORT void SetYDisplay(int32_t Window, int32_t Mode);
QUMA_EXPORT int32_t GetYDisplay(int32_t Window);
QUMA_EXPORT void SetGrid(int32_t Window, int32_t Grid);
QUMA_EXPORT int32_t GetGrid(int32_t Window);
QUMA_EXPORT void SetWindowMargins(int32_t Window, int32_t A, int32_t B, double C, double D);
QUMA_EXPORT void GetWindowMargins(int32_t Window, int32_t *A, int32_t *B, double *C, double *D);
QUMA_EXPORT void SetProgramName(int32_t Window, const char *Name);
// Dest holds at least 256 bytes.
QUMA_EXPORT void GetProgramName(int32_t Window, char *Dest);
QUMA_EXPORT void SetCursorPosition(int32_t Window, double Channel);
QUMA_EXPORT double GetCursorPosition(int32_t Window);
QUMA_EXPORT void SetDBLClickInfo(int32_t Window);
QUMA_EXPORT bool GetDBLClickInfo(int32_t Window);
QUMA_EXPORT void GetIntegResult(int32_t Window, double *Centroid, double *CentroidEnergy,
                                double *Net, double *Gross, double *Background, double *FWHM,
                                double *FWHMEnergy, double *FWTM, double *FWTMEnergy, double *Left,
                                double *LeftEnergy, double *Right, double *RightEnergy,
                                double *BackgroundVariance);

QUMA_EXPORT void SetCreateWindow(int32_t Value);
QUMA_EXPORT int32_t GetCreateWindow();
QUMA_EXPORT void SetRefreshRate(int32_t Rate);
QUMA_EXPORT int32_t GetRefreshRate();
// Dest holds at least 256 bytes.
QUMA_EXPORT void GetQUMADirectory(char *Dest);
QUMA_EXPORT void GetCONFIGDirectory(char *Dest);
QUMA_EXPORT void GetSETUPDirectory(char *Dest);
