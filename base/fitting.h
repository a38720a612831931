#pragma once
// Least-squares tools shared by the core library's fits and the peak-fit
// library: Gauss-Jordan elimination with full pivoting, the weighted general
// linear least-squares fit with its polynomial basis, and a damped
// (Levenberg-Marquardt) non-linear fit built on the same elimination.
//
// Nothing here traces or throws; every routine reports failure by result and
// says what it leaves behind.
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace base {

// A dynamic two-dimensional array of doubles, row by row.
using Matrix = std::vector<std::vector<double>>;

// Makes a rows x cols matrix of zeros.
Matrix makeMatrix(int rows, int cols);

// Why an elimination found its matrix singular.
struct Singular {
    enum Kind { None, ColumnTwice, ZeroPivot };
    Kind kind = None;
    int index = -1; // pivot row/column of a zero pivot
};

// Solves A X = B in place by Gauss-Jordan elimination with full pivoting:
// A (at least n x n) becomes its inverse, B (at least n rows of m columns)
// the solution. Among equal candidates the later element becomes the pivot.
// False on a singular matrix (a column chosen twice, a zero pivot, or no
// usable pivot because of NaNs); A and B are then partly reduced and `why`
// tells the reason. Matrices smaller than n and m also give false, unchanged.
bool gaussJordan(Matrix &a, int n, Matrix &b, int m, Singular *why = nullptr);

// Fills afunc[0..ma-1] with the basis values at x.
using LinearBasis = std::function<void(double x, std::span<double> afunc)>;

// The polynomial basis: afunc[0] = 1, afunc[j] = x * afunc[j-1].
void polynomialBasis(double x, std::span<double> afunc);

// Weighted general linear least squares. ia[j] != 0 marks a[j] (j < ma) as
// fitted, 0 keeps it fixed; the fixed terms are taken off y before the fit.
// Each point has weight 1 / sig[i]^2. On success every fitted a[j] receives
// its value. False (a left as it was) on a singular normal system, on a zero
// or non-finite sigma, or when the arrays are shorter than ndata / ma. With
// no fitted coefficient nothing is done and the result is true.
bool fitLinearModel(std::span<const double> x, std::span<const double> y,
                    std::span<const double> sig, int ndata, std::span<double> a,
                    std::span<const int> ia, int ma, const LinearBasis &funcs);

// Zeroes coeff[0..ncoeff] (ncoeff + 1 entries, as many as coeff holds) and
// fits y by coeff[0] + coeff[1] x + ... + coeff[ncoeff-1] x^(ncoeff-1) with
// weights 1 / sig^2. False on a singular system; the coefficients stay 0.
bool fitPolynomial(std::span<const double> x, std::span<const double> y,
                   std::span<const double> sig, std::span<double> coeff, int ndata, int ncoeff);

// Model of a non-linear fit: value at x for the parameters p, and its
// derivatives dydp[k] = d value / d p[k]. dydp is empty when the fit needs
// the value alone (a trial step); the value must not depend on whether it is.
using NonLinearModel =
    std::function<double(double x, std::span<const double> p, std::span<double> dydp)>;

// Model of a whole data set at once: values[i] = value at x[i] for the
// parameters p and, unless jacobian is empty (a trial step, which needs the
// values alone), jacobian[i * p.size() + k] = d values[i] / d p[k]. The
// values must not depend on whether the jacobian is asked for. A model that
// works on all points together can share work between neighbouring points
// or keep what it computed for the parameters it saw last.
using NonLinearBatchModel =
    std::function<void(std::span<const double> x, std::span<const double> p,
                       std::span<double> values, std::span<double> jacobian)>;

struct NonLinearOptions {
    int maxIterations = 100;
    double lambda = 1e-3;      // starting damping
    double relativeTol = 1e-7; // stop when chi-square improves by less than this fraction
};

struct NonLinearResult {
    bool ok = false; // converged to a finite chi-square
    int iterations = 0;
    double chiSquare = 0.0;
    Matrix covariance; // inverse of the curvature matrix at the solution (fitted params)
};

// Levenberg-Marquardt fit of model to (x, y) with weights 1 / sig^2. fixed[k]
// != 0 (when given) keeps p[k]; accept(p) may refuse a trial step (for
// example a non-positive width), which then counts as a worse step. p holds
// the start values and receives the best values found.
NonLinearResult fitNonLinear(std::span<const double> x, std::span<const double> y,
                             std::span<const double> sig, std::span<double> p,
                             const NonLinearModel &model, const NonLinearOptions &options = {},
                             std::span<const int> fixed = {},
                             const std::function<bool(std::span<const double>)> &accept = {});

// The same fit with a model of all points at once. Both forms give the same
// numbers for the same model.
NonLinearResult fitNonLinear(std::span<const double> x, std::span<const double> y,
                             std::span<const double> sig, std::span<double> p,
                             const NonLinearBatchModel &model,
                             const NonLinearOptions &options = {}, std::span<const int> fixed = {},
                             const std::function<bool(std::span<const double>)> &accept = {});

} // namespace base
