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

#ifdef __cplusplus
}
#endif
