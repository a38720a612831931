#pragma once
// The layout of the spectra's words in the driver (counts, then as many ROI
// labels), which the driver hands out by address to the core and the windows
// of the same process. A resize changes what the words at an address mean:
// the labels of a short layout lie where a long one keeps counts.
//
// The driver changes a layout only while it holds layoutLock(), and counts
// each change (before and after it) in layoutChanges(). Whoever writes
// through a handed-out address reads the count, asks for the address and the
// length, then writes under the lock only if the count is still the same;
// a change in between has it ask again. While it holds the lock it must not
// wait on the driver: the driver takes the lock while it holds its own.
#include <cstdint>
#include <mutex>

namespace platform {

std::recursive_mutex &layoutLock();
uint64_t layoutChanges();
// Counts a change; the caller holds layoutLock().
void countLayoutChange();

} // namespace platform
