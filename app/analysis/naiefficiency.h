#pragma once
// The detector efficiency model of the NaI calculation: a straight line or
// a logarithmic polynomial over the energy, its ".FIT" file, and the
// weighted least-squares fit that the efficiency calibration makes.
//
// Model 1: eff(E) = a0 + a1 * E.
// Model 2: log10 eff(E) = sum over i = 0..n of a_i * E^-i.
// After a fit s holds three standard deviations of each coefficient.
#include <array>
#include <string>
#include <vector>

namespace analysis {

struct EfficiencyModel {
    int model = 1;  // 1 straight line, 2 logarithmic polynomial
    int degree = 1; // 1 for the line, 1..5 for the polynomial
    std::array<double, 6> a{};
    std::array<double, 6> s{};

    double efficiency(double energy) const;
    // Absolute uncertainty of eff at energy, propagated from s (model 1:
    // sqrt(s0^2 + (E s1)^2); model 2: eff ln 10 sqrt(sum (s_i E^-i)^2)),
    // in the same multiple of a standard deviation as s.
    double efficiencyError(double energy, double eff) const;
};

// Numbers in the stored exponent form: 'digits' significant digits, capital
// E and a signed exponent of at least three digits ("1.23456E-002").
std::string formatExponent(double value, int digits);

// ".FIT" beside a nuclide table: "Nuclide.db" -> "Nuclide.FIT".
std::string fitFilePath(const std::string &tablePath);

struct FitFileRead {
    bool opened = false;
    bool complete = false; // every line read converted (the model is usable)
    EfficiencyModel model;
};
// Reads a ".FIT" file with the nuclide tables' reader (nucdb::readEfficiencyFit):
// a1, s1, a0, s0, then pairs a_k, s_k for k = 2..5, each further pair raising
// the degree and selecting model 2. A lone a_k at the end is kept without
// raising the degree.
FitFileRead readFitFile(const std::string &path);
// Writes the model's lines (CR LF). False when the file cannot be created.
bool writeFitFile(const std::string &path, const EfficiencyModel &model);

// The spectrum's own efficiency parameters (a, s as the core keeps them):
// used when a sums to something other than 0.
bool modelFromSpectrum(const std::array<double, 6> &a, const std::array<double, 6> &s,
                       EfficiencyModel &out);

// The degree of the polynomial for a number of calibration points (2 gives
// the straight line, model 1).
void modelForPoints(int points, int &model, int &degree);

} // namespace analysis
