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
// a change in between has it ask again (writeInLayout does all of it). While
// it holds the lock it must not wait on the driver: the driver takes the
// lock while it holds its own.
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

std::recursive_mutex &layoutLock();
uint64_t layoutChanges();
// Counts a change; the caller holds layoutLock().
void countLayoutChange();

enum class LayoutWrite {
    Written,
    NothingToWrite, // ask() answered false
    KeptChanging,   // every round lost its layout to a resize; nothing written
};

// Writes through the addresses the driver hands out with no resize in
// between. ask() fetches the addresses and lengths (it may call the driver)
// and tells whether there is anything to write; write() runs only while no
// layout changed since ask() began, and none can change until it returns.
// A change in between has ask() run again, a bounded number of times.
// write() must not call the driver. A copy of counts that must belong to one
// layout (counts kept to be written back) is read the same way, the copy
// made in write().
LayoutWrite writeInLayout(const std::function<bool()> &ask, const std::function<void()> &write);

} // namespace platform
