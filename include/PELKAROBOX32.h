#pragma once
// Entries of the Pelkaro instrument dialog library (libPELKAROBOX32.so), which
// the main program loads by name: the instrument's operating parameters.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Shows the parameter dialog of the Pelkaro instrument (one window, object
// name "PelkaroBoxForm", which the host deletes before it unloads the
// library; a second call brings it to the front). Main thread of a Qt
// application only.
void SHOWPELKAROBOXFORM(void);

// The register set of the Pelkaro instrument of a port in a file: Mode 0
// loads the file Path and writes its settings to the instrument, Mode 1 reads
// the instrument's settings and saves them in Path. The file holds one line
// "<parameter>=<value>" per setting; lines of unknown parameters or without a
// whole number are skipped, a file that cannot be opened changes nothing. A
// save refused (Path no regular file its user may write, which is left as it
// was) or failed is told in an error box (on the error output where the
// caller shows no windows), which says why.
void winQUMA_SaveLoadFile(const char *Path, int32_t Port, int32_t Mode);

#ifdef __cplusplus
}
#endif
