#pragma once
// Entry of the deconvolution library (libQUMADECONV32.so), which the main
// program loads and unloads by name with its DECONV command. The library
// holds no state and starts nothing: loading and unloading it are free of
// side effects.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The library's interface version (1), by which a host sees that the file it
// loaded is this library.
int32_t GetDeconvVersion(void);

#ifdef __cplusplus
}
#endif
