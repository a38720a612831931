#pragma once
// The core library's entries that the print module calls (and that its tests
// use to prepare spectra and windows).
#include <cstdint>

extern "C" {
int32_t GetSpectrumLength(int32_t Port, int32_t Spec);
int32_t *GetSpectrumAddress(int32_t Spec);
int32_t *GetROISpectrumAddress(int32_t Spec);
double EnergyToChannel(int32_t Spec, double Energy);
double ChannelToEnergy(int32_t Spec, double Channel);
void GetSpectrumName(int32_t Spec, char *Dest);
void GetSpectrumComment(int32_t Spec, char *Dest);
void GetXUnit(int32_t Spec, char *Dest);
void GetYUnit(int32_t Spec, char *Dest);
int32_t GetWindowSpectrumNumber(int32_t Window);
int32_t GetWindowFunctionFlag(int32_t Window);
void GetWindowFunctionCoeff(int32_t Window, double *C0, double *C1, double *C2, double *C3, double *C4,
                            double *C5);
void GetWindowFunctionPoints(int32_t Window, int32_t Point, double *X, double *Y, double *Z);
int32_t GetYDisplay(int32_t Window);
void GetWindowMargins(int32_t Window, int32_t *A, int32_t *B, double *C, double *D);
void GetCONFIGDirectory(char *Dest);
void SetProcMessage(const char *text, int32_t code);
void WriteLogFile(const unsigned char *subject, const unsigned char *event);
void SetLangString(unsigned char *dest, uint8_t index);
char *SetProcString(int32_t index, char *dest);

// Used by the tests to prepare spectra and windows.
bool CheckFirstInstance(int64_t hostWindow);
void LoadLanguageDllFunctions(void *module);
int32_t SetSpectrumLength(int32_t Port, int32_t Spec, int32_t Length);
void SetChannel(int32_t Port, int32_t Spec, int32_t Channel, int32_t Value);
int32_t GetChannel(int32_t Port, int32_t Spec, int32_t Channel);
bool DefineROI(int32_t Spec, int32_t Roi, int32_t Left, int32_t Right, int32_t Colour);
void DeleteAllRois(int32_t Spec);
void SetEnergyCalibration(int32_t Spec, double A, double B, double C, double D);
void SetSpectrumName(int32_t Spec, const char *Name);
void SetSpectrumComment(int32_t Spec, const char *Text);
void SetXUnit(int32_t Spec, const char *Text);
void SetYUnit(int32_t Spec, const char *Text);
void SetWindowSpectrumNumber(int32_t Window, int32_t Spec);
void SetWindowFunctionFlag(int32_t Window, int32_t Flag);
void SetWindowFunctionCoeff(int32_t Window, double C0, double C1, double C2, double C3, double C4, double C5);
void SetWindowFunctionPoints(int32_t Window, int32_t Point, double X, double Y, double Z);
void SetYDisplay(int32_t Window, int32_t Mode);
void SetWindowMargins(int32_t Window, int32_t A, int32_t B, double C, double D);
int32_t LoadSpectrum(int32_t Spec, const char *FileName);
int32_t GetProcMessage(char *dest);
}
