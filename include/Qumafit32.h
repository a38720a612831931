#pragma once
// Entries of the peak-fit library (libQumafit32.so), which the core library
// loads by name. The spectra, their calibrations and their ROIs belong to the
// core library, which this library reaches through the core's entries.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t PeakSearch(int32_t Spec, double Sensitivity);
// Peaks the last PeakSearch found but left unmarked because the ROI table had
// no room for them (it keeps the most significant).
int32_t PeakSearchLeftOut(void);
int32_t GaussFit(int32_t Spec, int32_t Left, int32_t Right, double *V1, double *Centroid,
                 double *CentroidEnergy, double *Sigma, double *SigmaEnergy, double *Shape,
                 double *PeakArea, double *TotalArea, double *E1, double *E2,
                 int32_t BackgroundSpec);
bool CheckGaussFitFlag(void);
bool CheckPearsonFitFlag(void);
// The callers keep the two models exclusive themselves.
void EnableGaussFit(bool On);
void EnablePearsonFit(bool On);
void EnableFWHMFromCalib(bool On);
void EnableNewPeakSearch(bool On);
void GetPearsonParameter(void *Block);
double GetTrovenikCentroid(int32_t Spec, int32_t CalcBackground, double Energy, double Resolution,
                           int32_t LeftChannels, int32_t RightChannels);

#ifdef __cplusplus
}
#endif
