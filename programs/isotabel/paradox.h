#pragma once
// Nuclide tables in the Paradox format of existing installations, read with
// pxlib and imported into the nuclide folder's SQLite store.
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace isotabel {

// One record as read; a field the table lacks, or a blank value, is nothing.
struct ParadoxLine {
    int record = 0; // 1 for the first record
    std::optional<double> peakEnergy;
    std::optional<std::string> nuclideName; // UTF-8
    std::optional<double> hlt, hltTemp, decayProbability, detectorEfficiency, activityLimit;
    std::optional<bool> test;
};

struct ParadoxTable {
    std::vector<std::string> fields; // as stored, in their order
    bool hasActivityLimit = false;
    std::vector<ParadoxLine> lines;
};

// True when the file begins like a Paradox table (whether the rest holds
// is for the import to find out).
bool isParadoxTable(const std::string &path);

// How long reading a table may take before it is given up, in ms.
inline constexpr int kParadoxReadMs = 30000;

// Reads every record of a Paradox nuclide table, fields matched by name
// without regard to case. The file must pass the checks of paradoxcheck.h
// before pxlib sees it, and pxlib reads it in a child process that is
// stopped after limitMs. False, with error saying why, when the file cannot
// be read as a Paradox table or lacks Peakenergy or Nuclidename.
bool readParadoxTable(const std::string &path, ParadoxTable &table, std::string &error,
                      int limitMs = kParadoxReadMs);

// The same for the file's bytes, in this process.
bool parseParadoxTable(std::span<const unsigned char> bytes, ParadoxTable &table,
                       std::string &error);

// A record that was not taken as it stood.
struct ImportProblem {
    enum Kind {
        NoName,   // no nuclide name
        LongName, // a name of more than 10 characters
        NoEnergy, // no energy (or not a number)
        Shifted,  // energy taken: stored a little higher (the record was taken)
        NotStored // the store refused it
    };
    int record = 0;
    Kind kind = NotStored;
    std::string name;
    double energy = 0;
    double stored = 0; // Shifted: where it went
};

struct ImportResult {
    bool ok = false;
    std::string error;  // why nothing was imported
    std::string table;  // the table written
    std::string backup; // the Paradox file kept aside (importing in place)
    int taken = 0;
    int records = 0;
    std::vector<ImportProblem> problems;
};

// Imports the Paradox table source into folder as the table of the same name
// (a 7-field table stays one). The new table is written under another name
// and renamed into place when complete. When the table exists already:
// - it is the source itself: the source is kept as "<file>.paradox" and the
//   imported table takes its name;
// - another file: replaced when replace is set, else nothing happens.
ImportResult importParadoxTable(const std::string &source, const std::string &folder,
                                bool replace);

} // namespace isotabel
