#pragma once
// Entry of the N42 writer (libqumaxmlutils32.so), which the core library links
// by import: ANSI N42.42 documents of a spectrum and the handheld information
// of its transfer. The library reads the spectrum through the core's entries.
#include <stdint.h>

#include "include/Qumaint32.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes the N42 file of spectrum Spec of the core library with the handheld
// information Info. 0 written, 1 the spectrum could not be read, 22 the file
// could not be written.
int32_t WriteN4242DataFile(const char *FileName, int32_t Spec, const THandheldInfoRecord *Info);

#ifdef __cplusplus
}
#endif
