#pragma once
// The weighted least-squares fit of the detector efficiency curve.
#include <vector>

#include "app/analysis/naiefficiency.h"

namespace analysis {

struct EfficiencyFit {
    bool ok = false;
    EfficiencyModel model;          // coefficients, s = 3 sigma
    std::vector<double> covariance; // (degree+1)^2, row-major
};
// Weighted linear least squares of all degree+1 coefficients over the
// points (energy x, efficiency y, absolute uncertainty sigma). Model 2 fits
// log10 y. Fails on a singular system or an unusable point (y <= 0 for
// model 2, sigma <= 0, x <= 0 for model 2).
EfficiencyFit fitEfficiency(int model, int degree, const std::vector<double> &x,
                            const std::vector<double> &y, const std::vector<double> &sigma);

} // namespace analysis
