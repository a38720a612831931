#pragma once
// Per-process display state of the 65 window numbers (0..64): the exports
// over TWindowRecord (core/records.h), the cursor positions and double-click
// marks beside it, and a few process-wide display settings and folders.
//
// Every window setter and getter refuses a window number outside 0..64:
// setters do nothing, getters answer their neutral value and leave their
// outputs untouched.
//
// Refresh hand-shake with the spectrum resizers (SetSpectrumLength,
// SetNumberOfSubSpectra): a display calls SetWindowRefreshActive(w, True)
// before it reads the channel memory, draws only while
// GetWindowRefreshPermitted(w) is True, and calls SetWindowRefreshActive(w,
// False) afterwards. Setting the flag waits while another thread resizes.
#include <cstdint>

#include "core/acquisition.h"
#include "include/Qumaint32.h"

namespace core::win {

// Positions of the integration results in TWindowRecord::Integration.
enum IntegrationIndex {
    IntGross,
    IntNet,
    IntBackground,
    IntFWHM,
    IntFWTM,
    IntFWHMEnergy,
    IntFWTMEnergy,
    IntLeft,
    IntLeftEnergy,
    IntRight,
    IntRightEnergy,
    IntCentroid,
    IntCentroidEnergy,
    IntBackgroundVariance,
};

// Cursor channel of a window (0 outside 0..64).
double cursorPosition(int window);

} // namespace core::win
