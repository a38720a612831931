#pragma once
// The nuclide label at the cursor: among the selected lines ("Test") of the
// nuclide table within energy +- width, the one with the largest positive
// ratio DecayProbability / (|Peakenergy - E| + 0.1), first in energy order.
//
// Tables are the shared nuclide tables (nucdb/): one SQLite file per table
// in the nuclide folder, named as the core holds the name ("Nuclide.db");
// only plain table names are opened and every value reaches SQL as a bound
// parameter. Without a folder, file or table the lookup answers nothing.
#include <memory>
#include <optional>
#include <string>

namespace display {

class NuclideLookup {
public:
    virtual ~NuclideLookup() = default;
    // (Re)opens the table name in folder; false (and closed) when it is not there.
    virtual bool open(const std::string &folder, const std::string &tableName) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Name of the line nearest by the ratio rule, or nothing.
    virtual std::optional<std::string> nuclideAt(double energy, double width) = 0;
};

// The SQLite lookup.
std::unique_ptr<NuclideLookup> makeNuclideLookup();

} // namespace display
