#pragma once
// Entries of the Pelkaro setup dialog library (libPELKAROSETUP32.so), which
// the main program loads by name: mode, calibration status, mask bits and the
// parameter blocks of the instrument.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Shows the setup dialog of the Pelkaro instrument (one window, object name
// "PelkaroSetupForm", which the host deletes before it unloads the library; a
// second call brings it to the front). Main thread of a Qt application only.
void SHOWPELKAROSETUPFORM(void);

#ifdef __cplusplus
}
#endif
