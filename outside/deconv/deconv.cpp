// QUMADECONV32, the deconvolution library: loaded and unloaded by the main
// program's DECONV command. It keeps no state, so a load and an unload leave
// the host as it was.
#include "base/export.h"
#include "include/QUMADECONV32.h"

QUMA_EXPORT int32_t GetDeconvVersion(void) { return 1; }
