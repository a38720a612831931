#pragma once
// The size a spectrum takes for a load, once the loader has read its whole
// file and found it good: the spectrum takes the file's size, or it keeps
// its own size and counts. Every loader of the library (".spc", ".CHN", the
// older binary file) sizes the spectrum through this, so that a refused load
// changes nothing whatever its format.
#include <cstdint>
#include <vector>

namespace core::files {

// Gives spectrum spec length channels and at least subSpectra sub-spectra
// (0: the sub-spectra it has). An acquisition running on a port with a
// device is stopped first. When the size changes, the counts of every
// sub-spectrum are kept aside first; a spectrum that does not take the size
// gets its old size and counts back, and ok() is false. undo() does the same
// for a load that fails after the spectrum took the size.
class LoadSize {
public:
    LoadSize(int32_t spec, int32_t length, int32_t subSpectra);
    LoadSize(const LoadSize &) = delete;
    LoadSize &operator=(const LoadSize &) = delete;

    bool ok() const { return taken; }
    // The sub-spectra the spectrum has now.
    int32_t subSpectra() const { return subs; }
    void undo();

private:
    void keepCounts();
    bool resize(int32_t length, int32_t subSpectra);

    const int32_t spec;
    int32_t oldLength = 0, oldSubs = 1;
    int32_t nowLength = 0, subs = 1;
    bool changed = false, taken = false;
    std::vector<int32_t> kept; // oldSubs x oldLength counts while the size changes
    bool keptRead = false;     // kept holds the counts of the layout in place
};

} // namespace core::files
