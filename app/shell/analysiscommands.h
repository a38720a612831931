#pragma once
// The keyword commands that evaluate or change the actual spectrum (smoothing,
// non-linearity, the peak searches, the stabiliser check) and those that
// choose a value through the value dialog (acquisition mode, error wait time,
// peak-search sensitivity, the spectrum of the actual window), the printer
// commands and the deconvolution library's switch. Each handler is the
// handler of its row in the command table (commandtable.cpp).
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace platform {
class Module;
}

namespace shell {

class QumaWin;
struct MenuCommand;

// The value lists of the value dialog: entries "text|value".
std::vector<std::string> messageTimeList();   // "Enter|0", "1 s|1" .. "5 s|5"
std::vector<std::string> sensitivityList();   // "0.5|5" .. "3.0|30" (sensitivity x 10)
std::vector<std::string> spectrumNumberList(); // "1|1" .. "64|64"
// The acquisition modes a card offers (by its upper-case type letter and
// flavour) and the device name that titles the dialog.
struct AcquisitionModes {
    std::vector<std::string> entries;
    std::string device;
};
AcquisitionModes acquisitionModes(char cardLetter, char flavor);

// The simple peak search's integer sensitivity for the chosen one: three
// times it, rounded to the nearest integer with halves to even (1.5 -> 4).
int simpleSearchSensitivity(double sensitivity);

// The deconvolution library, loaded and unloaded by name. Its handle is 0
// while it is not loaded (also after a failed load, so that the next switch
// tries again). An unload waits until every call made through call() has
// returned, so the library never goes while code of it runs.
class DeconvLibrary {
public:
    explicit DeconvLibrary(std::string name = "QUMADECONV32.dll");
    ~DeconvLibrary();
    // Loads the library when it is not loaded, else unloads it; answers the
    // handle afterwards.
    std::intptr_t toggle();
    std::intptr_t handle() const;
    // Runs f with the loaded library's module (false without the library).
    template <typename F>
    bool call(F &&f) const
    {
        std::shared_lock lock(mutex);
        if (!module)
            return false;
        f(*module);
        return true;
    }

private:
    std::string name;
    mutable std::shared_mutex mutex;
    std::unique_ptr<platform::Module> module;
};

DeconvLibrary &deconvLibrary();

void smoothSpecClick(QumaWin &win, const MenuCommand &row);
void calcNonLinearityClick(QumaWin &win, const MenuCommand &row);

// Commands that write their results over whole spectra. True (after an
// error box naming the spectrum) when one of them acquires: the next counts
// would mix into the result.
bool refuseAcquiring(QumaWin &win, const std::vector<int> &spectra);
// Counts in any of the spectra are replaced only after the operator's OK
// (the core keeps no mark of a saved spectrum, so any counts are asked for).
// True to go on.
bool askBeforeReplacing(QumaWin &win, const std::vector<int> &spectra);
// How long a command's result stays on the status line at least.
constexpr int kResultMessageSeconds = 8;
void simplePeakSearchClick(QumaWin &win, const MenuCommand &row);
void peakSearchClick(QumaWin &win, const MenuCommand &row);
void clearPeaksClick(QumaWin &win, const MenuCommand &row);
// The stabiliser check: the two first calibration energies' peaks give a
// fine gain and an offset, which the actual spectrum's port takes; each of
// the seven failures is told to the operator and changes nothing.
void checkPeakClick(QumaWin &win, const MenuCommand &row);
// Value dialogs; a dialog closed without OK changes nothing and logs nothing.
void peakSearchSensitivityClick(QumaWin &win, const MenuCommand &row);
void procErrClick(QumaWin &win, const MenuCommand &row);
void setSpectrumClick(QumaWin &win, const MenuCommand &row);
void acqModeClick(QumaWin &win, const MenuCommand &row);
void toggleDeconvLibraryClick(QumaWin &win, const MenuCommand &row);

} // namespace shell
