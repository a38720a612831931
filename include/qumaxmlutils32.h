#pragma once
// Entries of the N42 library (libqumaxmlutils32.so), which the core library
// links by import: ANSI N42.42-2011 documents of a spectrum and the handheld
// information of its transfer, and the reader of such documents. The library
// reaches the spectra through the core's entries.
#include <stdint.h>

#include "include/Qumaint32.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes the N42 file of spectrum Spec of the core library with the handheld
// information Info. 0 written, 1 the spectrum could not be read, 2 the
// spectrum has no real time and no start and stop (the standard wants a
// positive measurement duration; nothing is written), 3 a channel holds a
// negative count, which is no count an N42 reader takes (nothing is
// written), 22 the file could not be written.
int32_t WriteN4242DataFile(const char *FileName, int32_t Spec, const THandheldInfoRecord *Info);

// Reads an N42 file into spectrum Spec: the first gamma spectrum of a
// foreground measurement (or of one that states no class), else the first
// gamma spectrum, with its counts, real and live time, start and energy
// calibration; the spectrum's name becomes the file's with ".spc". 0 read;
// 1 the spectrum cannot take the file's channel count (at most 65,536) or its
// layout kept changing all the while the counts were written (the reason of
// GetN4242ReadError tells which); 2 the file holds no gamma spectrum with
// counts; 3 the file cannot be read; 4 it is no N42.42-2011 document or a
// damaged one; 5 it is larger than 64 MiB. Only a result of 0 changes the
// spectrum.
int32_t ReadN4242DataFile(const char *FileName, int32_t Spec);

// The reason of the last failed ReadN4242DataFile of the calling thread
// ("line 12: ChannelData holds 'x', which is no number"): copied into Dest
// (Size bytes with the terminating zero, CP1252); answers its length.
int32_t GetN4242ReadError(char *Dest, int32_t Size);

// How far the energy calibration that the last successful ReadN4242DataFile
// of the calling thread kept (a cubic) departs from the file's own at most:
// in keV and in channels of the spectrum's mean width. A calibration the
// cubic holds (as this system writes them) departs by 0, and so does a file
// without one. Answers 1 when it departs at all, else 0.
int32_t GetN4242CalibrationDeparture(double *KeV, double *Channels);

#ifdef __cplusplus
}
#endif
