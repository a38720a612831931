#pragma once
// Nuclide tables: one gamma line per record, one SQLite file per table in the
// nuclide folder (NUCDATA below the program directory, else the program
// directory). Shared by the interpreter, the spectrum display and the
// nuclide-table editor.
//
// A table is named by its file name ("Nuclide.db", or "Nuclide" to which
// ".db" is added); the part before ".db" may hold only A-Z, a-z, 0-9, '_'
// and '-', so a name never reaches another folder and never becomes SQL.
// Every value reaches SQL as a bound parameter.
//
// Fields, in this order: Peakenergy (keV, primary key), Nuclidename (at most
// 10 characters, the only required field), HLT (s), HLTTemp (HLT in the
// editor's display unit), DecayProbability (%), DetectorEfficiency (%), Test
// (selected), ActivityLimit. Tables without ActivityLimit stay valid. Two
// indexes: the primary one on Peakenergy and "Nuclidename" on Nuclidename.
// Field and index names are matched without regard to case.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nucdb {

struct NuclideLine {
    double peakEnergy = 0;
    std::string nuclideName;
    double hlt = 0;
    double hltTemp = 0;
    double decayProbability = 0;
    double detectorEfficiency = 100;
    bool test = false;
    double activityLimit = 0; // 0 when the table has no such field
};

// The eight field names in their order.
const std::vector<std::string> &fieldNames();
// Name of the secondary index.
inline constexpr const char *kNameIndex = "Nuclidename";

// True for a table name whose stem is made of [A-Za-z0-9_-] (with or without
// ".db", any case).
bool validTableName(std::string_view name);
// The file name of a valid table name ("Nuclide" -> "Nuclide.db"); empty when
// the name is not valid.
std::string tableFileName(std::string_view name);
// The nuclide folder: NUCDATA below the program directory when it exists,
// else the program directory (with a trailing slash).
std::string dataDir();

// Half-life display units 1 ("s"), 2 ("h"), 3 ("d"), 4 ("a"): HLTTemp = HLT *
// factor. Unit numbers outside 1..4 answer nothing.
std::optional<double> halfLifeFactor(int unit);

class NuclideTable {
public:
    ~NuclideTable();
    NuclideTable(const NuclideTable &) = delete;
    NuclideTable &operator=(const NuclideTable &) = delete;

    // Creates a new, empty table with the eight fields and both indexes in
    // folder (dataDir() when empty); without withActivityLimit the table has
    // the first seven fields only. Refuses an invalid name or an existing
    // file; error (when given) then says why.
    static std::unique_ptr<NuclideTable> create(std::string_view name,
                                                const std::string &folder = {},
                                                std::string *error = nullptr,
                                                bool withActivityLimit = true);
    // Opens an existing table (file name matched without regard to case).
    static std::unique_ptr<NuclideTable> open(std::string_view name, const std::string &folder = {},
                                              bool readOnly = false, std::string *error = nullptr);

    const std::string &filePath() const { return path; }
    // Field names of the table in their stored order.
    std::vector<std::string> fields() const;
    // Index names: the primary index first (""), then the named ones.
    std::vector<std::string> indexes() const;
    bool hasActivityLimit() const { return activityLimit; }

    // Adds a line; false when the name is empty or longer than 10
    // characters, the energy is not finite or already stored.
    bool insert(const NuclideLine &line);
    // Lines with from <= Peakenergy <= to, in energy order.
    std::vector<NuclideLine> linesInRange(double from, double to) const;
    // All lines of one nuclide (name matched without regard to case), in
    // energy order.
    std::vector<NuclideLine> linesOf(std::string_view nuclide) const;
    // Every line, in energy order.
    std::vector<NuclideLine> allLines() const;
    // Sets Test of every line of a nuclide (all lines when nuclide is
    // empty); answers the number of lines changed, -1 on a failure.
    int setSelected(std::string_view nuclide, bool selected);
    // The same for the lines whose Peakenergy is exactly energy.
    int setSelectedAt(std::string_view nuclide, double energy, bool selected);
    // Sets DetectorEfficiency (%) of the line at energy; answers the number
    // of lines changed, -1 on a failure.
    int setDetectorEfficiency(double energy, double percent);

    // Editing, for the nuclide-table editor. Energies are the primary key, so
    // a line whose energy is taken by another line is stored a little higher:
    // at the first of energy + 0.000001, + 0.000002, ... keV (each step added
    // to the one before) that no line holds. Each call is one transaction:
    // on any failure the table is left as it was.

    // Names of the nuclides, each once (exact spelling), in name order.
    std::vector<std::string> nuclideNames() const;
    // True when a line of exactly this energy is stored.
    bool hasEnergy(double energy) const;
    // Where a line of this energy would be stored; the line at ignore (the
    // one being replaced) counts as free. Nothing on a read failure.
    std::optional<double> freeEnergy(double energy, std::optional<double> ignore = {}) const;
    // Stores line as a new line, or in place of the line at replacing;
    // answers the energy it was stored at. Nothing when the line is not
    // valid (as insert), the line to replace is missing, or the store failed.
    std::optional<double> store(const NuclideLine &line, std::optional<double> replacing = {});
    // Stores every line as a new one, all or none; stored (when given)
    // receives the energy of each line as stored.
    bool storeAll(const std::vector<NuclideLine> &lines, std::vector<double> *stored = nullptr);
    // Stores every line as a new one, each on its own: a line that is not
    // valid is left out and the others are stored. One transaction; the
    // answer holds the energy each line was stored at, or nothing (all
    // nothing when the transaction failed).
    std::vector<std::optional<double>> storeEach(const std::vector<NuclideLine> &lines);
    // Deletes the line at energy; false when there is none or on a failure.
    bool remove(double energy);
    // Deletes every line of a nuclide (name matched without regard to case);
    // the number deleted, -1 on a failure.
    int removeNuclide(std::string_view nuclide);
    // Writes HLTTemp = HLT * factor into the lines at the given energies;
    // the number of lines changed, -1 on a failure.
    int setHalfLifeShown(const std::vector<double> &energies, double factor);

private:
    NuclideTable() = default;
    bool attach(const std::string &file, bool readOnly, bool creating, bool withLimit,
                std::string *error);
    std::optional<double> storeLine(const NuclideLine &line, std::optional<double> replacing);
    bool begin();
    bool finish(bool ok);
    std::vector<NuclideLine> select(const std::string &where, const std::vector<double> &numbers,
                                    const std::string &text) const;

    std::string connection;
    std::string path;
    std::string table; // the table inside the file (a plain identifier)
    bool activityLimit = false;
};

} // namespace nucdb
