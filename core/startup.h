#pragma once
// Start-up of the core library in a process: the three shared maps (created
// by the first process with its defaults, attached by later ones), the folders
// of the installation, the driver and the optional libraries, and the
// per-process window records. The start runs once, on the first use of any
// record or export (not at load, so that a host can set its environment
// first); it ends when the process unloads the library.
#include <cstdint>
#include <string>

namespace core {

// Runs the start-up once in this process (thread-safe; later calls return at once).
void ensureStarted();

// Folders fixed at start: the program directory (without trailing '/'), the
// configuration directory (CONFIG below it, else the program directory) and
// the setup directory (Setup below it, created when missing).
const std::string &programDir();
const std::string &configDir();
const std::string &setupDir();

// The host's main window (a bus target id, 0 = none), handed over by
// CheckFirstInstance; it receives QM_SET_XMIN and QM_SET_XMAX.
int64_t hostWindow();
void setHostWindow(int64_t target);

// Restarts the outside server process "OstrovaSrv" of this installation
// (same $QUMA_INSTANCE) when one runs: starts "<its folder>/OstrovaSrv -K"
// from an argument array, without waiting. Returns the new pid, or -1 when
// none runs or the start failed. The first process does this at start-up.
int restartServerProcess();

// Steps of the start-up that live with the data they set up (called by
// ensureStarted only).
namespace detail {
// Creates or attaches the three maps; returns true when this process created
// "Spectrumdatamap". Allocates the window records.
bool openSharedMaps();
// Tells the records whether this process drives the instruments (set once,
// before any record is used).
void setKeepsInstruments(bool keeps);
// The defaults of every record 0..64 that the first process sets.
void setFirstProcessDefaults();
// What a later process that takes the instruments over sets: the port
// table and its own windows as a first start has them; the spectrum records
// stay as the processes beside it keep them.
void setTakeOverDefaults();
// Unmaps the three maps (process exit).
void closeSharedMaps();
} // namespace detail

} // namespace core
