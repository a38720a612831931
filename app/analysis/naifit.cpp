#include "app/analysis/naifit.h"

#include <algorithm>
#include <cmath>

#include "app/analysis/linsolve.h"

namespace analysis {

namespace {

double basis(int model, int j, double x) { return model == 1 ? std::pow(x, j) : std::pow(x, -j); }

} // namespace

EfficiencyFit fitEfficiency(int model, int degree, const std::vector<double> &x,
                            const std::vector<double> &y, const std::vector<double> &sigma)
{
    EfficiencyFit fit;
    const int n = degree + 1;
    const size_t points = std::min({x.size(), y.size(), sigma.size()});
    if (n < 2 || n > 6 || points == 0)
        return fit;
    std::vector<double> alpha(size_t(n * n), 0.0), beta(size_t(n), 0.0);
    for (size_t i = 0; i < points; ++i) {
        double yi = y[i], si = sigma[i];
        if (model == 2) {
            if (yi <= 0 || x[i] <= 0)
                return fit;
            // The efficiency's uncertainty carried to its logarithm as the
            // stored calibrations were made.
            si = si / (2 * std::sqrt(yi));
            yi = std::log10(yi);
        }
        if (!(si > 0) || !std::isfinite(yi))
            return fit;
        const double w = 1.0 / (si * si);
        for (int j = 0; j < n; ++j) {
            const double bj = basis(model, j, x[i]);
            for (int l = 0; l <= j; ++l)
                alpha[size_t(j * n + l)] += bj * basis(model, l, x[i]) * w;
            beta[size_t(j)] += yi * bj * w;
        }
    }
    for (int j = 0; j < n; ++j)
        for (int l = j + 1; l < n; ++l)
            alpha[size_t(j * n + l)] = alpha[size_t(l * n + j)];
    if (!SolveLinearSystem(alpha, n, beta, 1))
        return fit;
    fit.ok = true;
    fit.model.model = model;
    fit.model.degree = degree;
    fit.covariance = alpha;
    for (int k = 0; k < n; ++k) {
        fit.model.a[size_t(k)] = beta[size_t(k)];
        fit.model.s[size_t(k)] = 3 * std::sqrt(std::abs(alpha[size_t(k * n + k)]));
    }
    return fit;
}

} // namespace analysis
