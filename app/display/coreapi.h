#pragma once
// The core library's entries that the spectrum window calls, until the core's
// own published header is there to include.
#include <cstdint>

extern "C" {
// Spectra and channels
int32_t *GetSubSpectrumAddress(int32_t Spec, int32_t Sub);
int32_t *GetROISpectrumAddress(int32_t Spec);
int32_t GetSpectrumLength(int32_t Port, int32_t Spec);
int32_t SetSpectrumLength(int32_t Port, int32_t Spec, int32_t Length);
void GetSpectrumName(int32_t Spec, char *Dest);
void SetSpectrumName(int32_t Spec, const char *Name);
void GetSpectrumComment(int32_t Spec, char *Dest);
void GetSpectrumPath(int32_t Spec, char *Dest);
void GetXUnit(int32_t Spec, char *Dest);
void GetYUnit(int32_t Spec, char *Dest);
void SetXUnit(int32_t Spec, const char *Text);
int32_t GetSubSpectraChannel(int32_t Port, int32_t Spec, int32_t Channel, int32_t Sub);
void SetChannel(int32_t Port, int32_t Spec, int32_t Channel, int32_t Value);
int32_t GetNumberOfSubSpectra(int32_t Port, int32_t Spec);
int32_t GetActualSubSpectrumNumber(int32_t Port, int32_t Spec);
int64_t GetSubSpectrumNumber(int32_t Port, int32_t Spec);
void ClearSpectrum(int32_t Port, int32_t Spec);
int32_t LoadSpectrum(int32_t Spec, const char *FileName);
int32_t GetMCSChannelNumber(int32_t Spec);
void SetMCSChannelNumber(int32_t Spec, int32_t Channel);
int32_t GetIndex(int32_t Port, int32_t Spec);

// Acquisition and presets
int32_t GetAcquisitionMode(int32_t Port, int32_t Spec);
void ChangeAcquisitionMode(int32_t Port, int32_t Spec, int32_t Mode);
int32_t AcquisitionStatus(int32_t Port, int32_t Spec);
void StartStopAcquisition(int32_t Port, int32_t Spec, int32_t Start);
int32_t GetServiceMode(int32_t Port, int32_t Spec);
void SetServiceMode(int32_t Port, int32_t Spec, int32_t Mode);
int32_t GetService(int32_t spec, int32_t index);
double GetPresetTime(int32_t Port, int32_t Spec);
void PresetRealTime(int32_t Port, int32_t Spec, double Seconds, int32_t Extra);
int64_t GetPresetCountValue(int32_t Port, int32_t Spec);
double GetLiveTime(int32_t Port, int32_t Spec);
double GetRealTime(int32_t Port, int32_t Spec);
int64_t GrosSingle(int32_t Port, int32_t Spec, int32_t Value);
int64_t NetLiveCPS(int32_t Port, int32_t Spec, int32_t A, int32_t B);

// Devices
void GetPortPointer(int32_t Port, int32_t Spec, uint16_t *Count);
char GetCardType(int32_t Port, int32_t Spec);
char GetCardFlavor(int32_t Port, int32_t Spec);
void GetSerialNumber(int32_t Port, int32_t Spec, char *Dest);
bool CheckPortAvailable(int32_t port);
bool GetTCPConnected(int32_t Port, uint8_t *Kind);
void GetPortTCPInfo(int32_t Port, int32_t *NetIndex, unsigned char *Address, int32_t MaxLen);
void GetSimulateSpectrumName(char *Dest, int32_t Spec);

// Calibration
void GetEnergyCalibration(int32_t Spec, double *A, double *B, double *C, double *D);
void SetEnergyCalibration(int32_t Spec, double A, double B, double C, double D);
double ChannelToEnergy(int32_t Spec, double Channel);
double EnergyToChannel(int32_t Spec, double Energy);

// ROIs and markers
bool CursorInROI(int32_t Window, int32_t *Left, int32_t *Right, int32_t *Roi, int32_t Channel);
bool GetRoiInfo(int32_t Spec, int32_t Roi, int32_t *Left, int32_t *Right, int32_t *Colour);
bool DefineROI(int32_t Spec, int32_t Roi, int32_t Left, int32_t Right, int32_t Colour);
void DeleteROI(int32_t Spec, int32_t Roi);
int32_t GetFreeROI(int32_t Spec);
int32_t GetNextROI(int32_t Spec, int32_t Roi);
int32_t GetMaxROI();
void RedrawRois(int32_t Spec);
bool CheckRoiOverlap(int32_t Spec, int32_t Left, int32_t Right, int32_t Except);
bool CheckPeakMarked(int32_t Spec, int32_t Start, int32_t *Left, int32_t *Right);
void GetROIText(int32_t Spec, int32_t Roi, char *Dest);
void GetRoiGaussParameter(int32_t Spec, int32_t Roi, int32_t *Kind, double *G0, double *G1,
                          double *G2, double *F0, double *F1, double *F2);
int32_t GetMarker(int32_t Window, int32_t Marker);
void SetMarker(int32_t Window, int32_t Marker, int32_t Channel);
void IntegrateSpectrum(int32_t Spec, int32_t Window, int32_t Left, int32_t Right,
                       int32_t BackgroundSpec, int32_t SubSpectrum);
void GetIntegResult(int32_t Window, double *Centroid, double *CentroidEnergy, double *Net,
                    double *Gross, double *Background, double *FWHM, double *FWHMEnergy,
                    double *FWTM, double *FWTMEnergy, double *Left, double *LeftEnergy,
                    double *Right, double *RightEnergy, double *BackgroundVariance);

// Window records
void SetWindowSpectrumNumber(int32_t Window, int32_t Spec);
int32_t GetWindowSpectrumNumber(int32_t Window);
void SetWindowShowActualSubspectrum(int32_t Window, int32_t Show);
bool GetWindowShowActualSubspectrum(int32_t Window);
void SetWindowInfo(int32_t Window, double A, double B, double C, double D);
void UpdateWindowInfo(int32_t Window, double A, double B, double C, double D);
bool GetWindowInfo(int32_t Window, double *A, double *B, double *C, double *D);
void SetWindowRequest(int32_t Window, int32_t Request);
void SetWindowVisible(int32_t Window, bool Visible);
bool GetWindowVisible(int32_t Window);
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
void GetWindowFunctionPoints(int32_t Window, int32_t Point, double *X, double *Y, double *Z);
void SetYDisplay(int32_t Window, int32_t Mode);
int32_t GetYDisplay(int32_t Window);
void SetGrid(int32_t Window, int32_t Grid);
int32_t GetGrid(int32_t Window);
void SetWindowMargins(int32_t Window, int32_t A, int32_t B, double C, double D);
void GetWindowMargins(int32_t Window, int32_t *A, int32_t *B, double *C, double *D);
void SetCursorPosition(int32_t Window, double Channel);
double GetCursorPosition(int32_t Window);
void SetDBLClickInfo(int32_t Window);
int32_t GetActualWindow();
bool GetSpecTextWindow(int32_t Spec, int32_t *Window, char *Dest);
void SetSpecTextWindow(int32_t Spec, int32_t Window, const char *Text);
uint8_t GetSpecTextZoom(int32_t w);
void SetSpecTextZoom(int32_t w, int32_t zoom);
uint8_t GetSpecWindowZoom(int32_t w);
void SetSpecWindowZoom(int32_t w, int32_t zoom);
int32_t GetMeterMode(int32_t w);
void SetMeterMode(int32_t w, int32_t mode);
int32_t GetMeterWidth(int32_t w);
void SetMeterWidth(int32_t w, int32_t width);
void GetAlarmParameter(int32_t w, uint8_t *on, uint8_t *sound, double *level,
                       unsigned char *unitText, int32_t maxUnit, unsigned char *soundFile,
                       int32_t maxSound);
void SetAlarmParameter(int32_t w, uint8_t on, uint8_t sound, double level,
                       const unsigned char *unitText, const unsigned char *soundFile);
void GetAlarmBatchFiles(int32_t w, unsigned char *onFile, int32_t maxOn, unsigned char *offFile,
                        int32_t maxOff);
void SetAlarmBatchFiles(int32_t w, const unsigned char *onFile, const unsigned char *offFile);

// Installation, texts and log
void GetQUMADirectory(char *Dest);
void GetCONFIGDirectory(char *Dest);
void GetNuclideDatabaseName(char *dest);
void SetLangString(unsigned char *dest, uint8_t index);
void SetLang2String(unsigned char *dest, uint8_t index);
void GetGPSText(unsigned char *dest, double latitude, double longitude, char northSouth, char eastWest);
void WriteLogFile(const unsigned char *subject, const unsigned char *event);
}
