#pragma once
// Entries of the script host (libQumascript32.so), which the main program
// loads by name: scripts in VBScript or JScript run against the object model
// "winQUMA" (ports, spectra, ROIs, spectrum windows, utilities), one thread
// per script, and the script editor's completion lists of that model.
//
// Texts are zero-terminated CP1252.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs a copy of Script in a thread of its own and returns at once.
// Language 2 is JScript, any other value VBScript. When the script has
// ended, the host's main thread shows "Script done", or the error with its
// line ("Error in script: ..."). Call it on the host's main thread.
void ExecuteScript(const char *Script, int32_t Language);

// Builds the completion lists of the object whose class is "T" + Name
// (compared without regard to case: "winQUMA", "Spectrum", "Roi", ...).
// Found: *ItemsSize and *InsertSize receive the buffer sizes the two lists
// need (their length plus the terminating zero), answer true. Not found:
// false, the sizes unchanged. Main thread only.
bool GetSizeOfObjectProperties(const char *Name, int32_t *ItemsSize, int32_t *InsertSize);

// Copies the two lists of the last GetSizeOfObjectProperties into Items
// (ItemsSize bytes) and Insert (InsertSize bytes), each zero-terminated.
// A buffer smaller than its list receives nothing (and the other list is
// not copied either): answers false then, true when both were copied.
bool GetObjectProperties(char *Items, int32_t ItemsSize, char *Insert, int32_t InsertSize);

#ifdef __cplusplus
}
#endif
