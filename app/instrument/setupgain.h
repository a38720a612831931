#pragma once
// Gain tables of the hardware setup: per instrument model the files
// <config folder><model><n>.gtb, n = 1, 2, ..., each one value per line for
// the positions of the coarse-gain selector, then one line with the caption
// of the factor button (a last line of at most one character is dropped).
#include <optional>
#include <string>
#include <vector>

namespace instrument {

struct GainTable {
    std::vector<std::string> positions; // the value lines
    std::string factorCaption;          // the last line kept
};

// <folder><model><n>.gtb.
std::string gainTableFile(const std::string &folder, const std::string &model, int n);
// The number of tables: n = 1, 2, ... while the file exists.
int countGainTables(const std::string &folder, const std::string &model);
// The table of a file; nullopt when it cannot be read.
std::optional<GainTable> loadGainTable(const std::string &file);

// The whole-number value of a position text (0 when it holds none).
int positionValue(const std::string &text);
// The position that holds gain exactly, or -1.
int exactPosition(const GainTable &table, int gain);
// The position nearest to gain when switching tables: lower is the position
// of the largest value not above gain, upper that of the smallest value
// above it; with both the one between them ((lower + upper) / 2), with one
// that one, with neither `current`.
int nearestPosition(const GainTable &table, int gain, int current);

} // namespace instrument
