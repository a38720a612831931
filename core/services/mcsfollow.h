#pragma once
// The follow of multichannel-scaling windows: a visible window on an MCS
// spectrum shows its last W channels with the current channel at 90 %.

namespace core {

// The housekeeping's step: moves the windows whose spectrum's channel
// changed (the host's main window receives QM_SET_XMIN and QM_SET_XMAX).
void followMcsWindows();

} // namespace core
