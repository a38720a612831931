#pragma once
// What a procedure may not do beside the program that holds the counts of
// the installation's spectra and drives its instruments (the main program).
// A procedure in a tool started beside it (kordelhost) shares the spectrum
// and port records, but not the counts, and has no instrument: the commands
// that read, save or change counts, or that start, stop, preset or set up an
// acquisition, are refused there with error 12 and the reason, instead of
// working on memory of their own under the spectrum's name or doing nothing
// in silence. Everything else (records, texts, calibrations, files, the
// values the main program keeps in the records) works as it does anywhere.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kordel {

// Error number of a command refused beside the main program (" No port
// connected").
inline constexpr int kErrorBeside = 12;

// Why a command cannot be carried out by this process.
enum class BesideNeed {
    Counts,      // it reads, saves or changes counts
    Instruments, // it starts, stops, presets or sets up an acquisition
};

struct BesideRow {
    const char *keyword;
    BesideNeed need;
};

// The commands refused beside the main program, in the order of their
// keywords ignoring the case of 'a'..'z'.
std::span<const BesideRow> besideRows();

// The detail of the error that refuses command word (any letter case) with
// its arguments args in this process, or nullopt where it may run: a
// process that holds the counts runs every command.
std::optional<std::string> refusedBeside(std::string_view word, std::string_view args);

} // namespace kordel
