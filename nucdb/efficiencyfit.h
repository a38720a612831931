#pragma once
// The efficiency fit that belongs to a nuclide table: "<table>.FIT" in the
// nuclide folder, written by the NaI efficiency calibration. The nuclide-table
// editor fills in DetectorEfficiency from it.
//
// The file holds one number per line (anything after the number on its line
// is skipped): a[1], s[1], a[0], s[0], then for k = 2..5 the pair a[k], s[k].
// Each complete pair raises the degree by one and makes the fit a
// logarithmic polynomial; a lone a[k] at the end is kept but not used. The s
// values are kept and not used here.
#include <array>
#include <string>
#include <string_view>

namespace nucdb {

struct EfficiencyFit {
    bool logarithmic = false; // else the straight line a[1] * E + a[0]
    int degree = 1;
    std::array<double, 6> a{};
    std::array<double, 6> s{};
    // The file opened; read to its end without error (a fit that is not
    // valid is not used; what was read before an error is kept).
    bool opened = false;
    bool valid = false;

    // The efficiency (a fraction, not percent) at energy E in keV:
    // a[1] * E + a[0], or 10 ^ (a[0] + a[1] / E + ... + a[n] / E^n).
    double at(double energy) const;
    // DetectorEfficiency (%) for a line at energy: 100 times the fit when it
    // is valid, else 100.
    double percentAt(double energy) const;
};

// The fit file of a table, wherever the table lies: <folder>/<stem>.FIT
// (the existing spelling when the file exists in another letter case).
std::string efficiencyFitPath(std::string_view tableName, const std::string &folder);

// Reads a fit file; a file that does not open or has a value that cannot be
// read gives a fit that is not valid. Shared by the nuclide-table editor and
// the NaI calculation.
EfficiencyFit readEfficiencyFit(const std::string &path);

} // namespace nucdb
