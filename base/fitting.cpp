#include "base/fitting.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace base {

Matrix makeMatrix(int rows, int cols)
{
    return Matrix(static_cast<size_t>(std::max(rows, 0)),
                  std::vector<double>(static_cast<size_t>(std::max(cols, 0)), 0.0));
}

static bool fits(const Matrix &mat, int rows, int cols)
{
    if (rows < 0 || cols < 0 || mat.size() < static_cast<size_t>(rows))
        return false;
    for (int i = 0; i < rows; ++i)
        if (mat[i].size() < static_cast<size_t>(cols))
            return false;
    return true;
}

bool gaussJordan(Matrix &a, int n, Matrix &b, int m, Singular *why)
{
    Singular local;
    Singular &reason = why ? *why : local;
    reason = {};
    if (!fits(a, n, n) || !fits(b, n, m)) {
        reason.kind = Singular::ZeroPivot;
        return false;
    }
    // Pivot bookkeeping on the stack for the small systems of the fits.
    constexpr int kOnStack = 16;
    int onStack[3 * kOnStack];
    std::vector<int> onHeap;
    int *indxc = onStack;
    if (n > kOnStack) {
        onHeap.resize(3 * static_cast<size_t>(n));
        indxc = onHeap.data();
    }
    int *indxr = indxc + n, *ipiv = indxr + n;
    std::fill(ipiv, ipiv + n, 0);
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int irow = -1;
        int icol = -1;
        for (int j = 0; j < n; ++j) {
            if (ipiv[j] == 1)
                continue;
            for (int k = 0; k < n; ++k) {
                if (ipiv[k] == 0) {
                    if (std::fabs(a[j][k]) >= big) {
                        big = std::fabs(a[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    reason.kind = Singular::ColumnTwice;
                    return false;
                }
            }
        }
        if (icol < 0) { // only NaNs left
            reason.kind = Singular::ZeroPivot;
            return false;
        }
        ++ipiv[icol];
        if (irow != icol) {
            std::swap(a[irow], a[icol]);
            std::swap(b[irow], b[icol]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0.0) {
            reason.kind = Singular::ZeroPivot;
            reason.index = icol;
            return false;
        }
        const double pivinv = 1.0 / a[icol][icol];
        a[icol][icol] = 1.0;
        for (int l = 0; l < n; ++l)
            a[icol][l] *= pivinv;
        for (int l = 0; l < m; ++l)
            b[icol][l] *= pivinv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol)
                continue;
            const double dum = a[ll][icol];
            a[ll][icol] = 0.0;
            for (int l = 0; l < n; ++l)
                a[ll][l] -= a[icol][l] * dum;
            for (int l = 0; l < m; ++l)
                b[ll][l] -= b[icol][l] * dum;
        }
    }
    for (int l = n - 1; l >= 0; --l) {
        if (indxr[l] != indxc[l])
            for (int k = 0; k < n; ++k)
                std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    }
    return true;
}

void polynomialBasis(double x, std::span<double> afunc)
{
    if (afunc.empty())
        return;
    afunc[0] = 1.0;
    for (size_t j = 1; j < afunc.size(); ++j)
        afunc[j] = x * afunc[j - 1];
}

bool fitLinearModel(std::span<const double> x, std::span<const double> y,
                    std::span<const double> sig, int ndata, std::span<double> a,
                    std::span<const int> ia, int ma, const LinearBasis &funcs)
{
    if (ndata < 0 || ma < 0 || a.size() < static_cast<size_t>(ma) ||
        ia.size() < static_cast<size_t>(ma) || x.size() < static_cast<size_t>(ndata) ||
        y.size() < static_cast<size_t>(ndata) || sig.size() < static_cast<size_t>(ndata))
        return false;
    int mfit = 0;
    for (int j = 0; j < ma; ++j)
        if (ia[j])
            ++mfit;
    if (mfit == 0)
        return true;

    Matrix covar = makeMatrix(mfit, mfit);
    Matrix beta = makeMatrix(mfit, 1);
    std::vector<double> afunc(ma, 0.0);
    for (int i = 0; i < ndata; ++i) {
        if (!(sig[i] != 0.0) || !std::isfinite(sig[i]))
            return false;
        funcs(x[i], afunc);
        double ym = y[i];
        if (mfit < ma)
            for (int j = 0; j < ma; ++j)
                if (!ia[j])
                    ym -= a[j] * afunc[j];
        const double sig2i = 1.0 / (sig[i] * sig[i]);
        int j = -1;
        for (int l = 0; l < ma; ++l) {
            if (!ia[l])
                continue;
            const double wt = afunc[l] * sig2i;
            ++j;
            int k = -1;
            for (int mm = 0; mm <= l; ++mm)
                if (ia[mm])
                    covar[j][++k] += wt * afunc[mm];
            beta[j][0] += ym * wt;
        }
    }
    for (int j = 1; j < mfit; ++j)
        for (int k = 0; k < j; ++k)
            covar[k][j] = covar[j][k];
    if (!gaussJordan(covar, mfit, beta, 1))
        return false;
    int j = -1;
    for (int l = 0; l < ma; ++l)
        if (ia[l])
            a[l] = beta[++j][0];
    return true;
}

bool fitPolynomial(std::span<const double> x, std::span<const double> y,
                   std::span<const double> sig, std::span<double> coeff, int ndata, int ncoeff)
{
    const size_t clear = std::min(coeff.size(), static_cast<size_t>(std::max(ncoeff, -1) + 1));
    std::fill(coeff.begin(), coeff.begin() + clear, 0.0);
    const int ma = std::min<int>(ncoeff, static_cast<int>(coeff.size()));
    if (ma <= 0)
        return false;
    std::vector<int> ia(ma, 1);
    return fitLinearModel(x, y, sig, ndata, coeff, ia, ma, polynomialBasis);
}

namespace {

// What the curvature matrix and gradient are summed from.
struct Sums {
    std::span<const double> x, y, weight, values, jacobian;
    size_t params;                // row length of the jacobian
    const std::vector<int> &free; // the fitted parameters
};

// Adds every point's terms to the lower triangle of alpha and to beta (both
// zero), point by point.
void addSums(const Sums &s, Matrix &alpha, std::vector<double> &beta)
{
    const size_t nf = s.free.size();
    for (size_t i = 0; i < s.x.size(); ++i) {
        const double sig2i = s.weight[i];
        const double dy = s.y[i] - s.values[i];
        const double *dydp = s.jacobian.data() + i * s.params;
        for (size_t j = 0; j < nf; ++j) {
            const double wt = dydp[s.free[j]] * sig2i;
            std::vector<double> &row = alpha[j];
            for (size_t k = 0; k <= j; ++k)
                row[k] += wt * dydp[s.free[k]];
            beta[j] += dy * wt;
        }
    }
}

// The same sums for NF fitted parameters known when compiling: they stay in
// registers instead of going to memory and back for every point. Each sum
// adds the same terms in the same order, so the results are the same.
template <size_t NF>
void addSumsOf(const Sums &s, Matrix &alpha, std::vector<double> &beta)
{
    double a[NF][NF] = {}, b[NF] = {};
    int free[NF];
    for (size_t j = 0; j < NF; ++j)
        free[j] = s.free[j];
    for (size_t i = 0; i < s.x.size(); ++i) {
        const double sig2i = s.weight[i];
        const double dy = s.y[i] - s.values[i];
        const double *dydp = s.jacobian.data() + i * s.params;
        double d[NF];
        for (size_t j = 0; j < NF; ++j)
            d[j] = dydp[free[j]];
        for (size_t j = 0; j < NF; ++j) {
            const double wt = d[j] * sig2i;
            for (size_t k = 0; k <= j; ++k)
                a[j][k] += wt * d[k];
            b[j] += dy * wt;
        }
    }
    for (size_t j = 0; j < NF; ++j) {
        for (size_t k = 0; k <= j; ++k)
            alpha[j][k] = a[j][k];
        beta[j] = b[j];
    }
}

// By the number of fitted parameters less one.
constexpr size_t kFixedSums = 8;
using SumsRoutine = void (*)(const Sums &, Matrix &, std::vector<double> &);
constexpr SumsRoutine kSumsOf[kFixedSums] = {addSumsOf<1>, addSumsOf<2>, addSumsOf<3>,
                                             addSumsOf<4>, addSumsOf<5>, addSumsOf<6>,
                                             addSumsOf<7>, addSumsOf<8>};

// Chi-square and, when wanted, the curvature matrix and gradient over the
// fitted parameters. Without them the model is asked for its values alone
// (an empty jacobian). values and jacobian are buffers of the caller's, kept
// from call to call; weight[i] = 1 / sig[i]^2.
double evaluate(std::span<const double> x, std::span<const double> y,
                std::span<const double> weight, std::span<const double> p,
                const NonLinearBatchModel &model, const std::vector<int> &free, Matrix *alpha,
                std::vector<double> *beta, std::vector<double> &values,
                std::vector<double> &jacobian)
{
    const size_t nf = free.size();
    const size_t np = p.size();
    values.resize(x.size());
    if (alpha) {
        if (alpha->size() != nf)
            *alpha = makeMatrix(static_cast<int>(nf), static_cast<int>(nf));
        else
            for (auto &row : *alpha)
                std::fill(row.begin(), row.end(), 0.0);
        beta->assign(nf, 0.0);
        jacobian.resize(x.size() * np);
    }
    model(x, p, values, alpha ? std::span<double>(jacobian) : std::span<double>());
    double chi = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double dy = y[i] - values[i];
        chi += dy * dy * weight[i];
    }
    if (!alpha)
        return chi;
    const Sums sums{.x = x,
                    .y = y,
                    .weight = weight,
                    .values = values,
                    .jacobian = jacobian,
                    .params = np,
                    .free = free};
    if (nf <= kFixedSums)
        kSumsOf[nf - 1](sums, *alpha, *beta);
    else
        addSums(sums, *alpha, *beta);
    for (size_t j = 1; j < nf; ++j)
        for (size_t k = 0; k < j; ++k)
            (*alpha)[k][j] = (*alpha)[j][k];
    return chi;
}

} // namespace

NonLinearResult fitNonLinear(std::span<const double> x, std::span<const double> y,
                             std::span<const double> sig, std::span<double> p,
                             const NonLinearModel &model, const NonLinearOptions &options,
                             std::span<const int> fixed,
                             const std::function<bool(std::span<const double>)> &accept)
{
    const NonLinearBatchModel each = [&model](std::span<const double> xs,
                                              std::span<const double> pp, std::span<double> values,
                                              std::span<double> jacobian) {
        const size_t np = pp.size();
        for (size_t i = 0; i < xs.size(); ++i) {
            if (jacobian.empty()) {
                values[i] = model(xs[i], pp, {});
                continue;
            }
            const std::span<double> row = jacobian.subspan(i * np, np);
            std::fill(row.begin(), row.end(), 0.0);
            values[i] = model(xs[i], pp, row);
        }
    };
    return fitNonLinear(x, y, sig, p, each, options, fixed, accept);
}

NonLinearResult fitNonLinear(std::span<const double> x, std::span<const double> y,
                             std::span<const double> sig, std::span<double> p,
                             const NonLinearBatchModel &model, const NonLinearOptions &options,
                             std::span<const int> fixed,
                             const std::function<bool(std::span<const double>)> &accept)
{
    NonLinearResult result;
    if (x.size() != y.size() || sig.size() != y.size() || p.empty())
        return result;
    for (double s : sig)
        if (!(s != 0.0) || !std::isfinite(s))
            return result;
    std::vector<int> free;
    for (size_t k = 0; k < p.size(); ++k)
        if (fixed.size() <= k || !fixed[k])
            free.push_back(static_cast<int>(k));
    const int nf = static_cast<int>(free.size());
    if (nf == 0 || x.size() < free.size())
        return result;
    std::vector<double> weight(sig.size());
    for (size_t i = 0; i < sig.size(); ++i)
        weight[i] = 1.0 / (sig[i] * sig[i]);

    Matrix alpha;
    std::vector<double> beta, values, jacobian;
    double chi = evaluate(x, y, weight, p, model, free, &alpha, &beta, values, jacobian);
    if (!std::isfinite(chi))
        return result;
    double lambda = options.lambda;
    std::vector<double> trial(p.begin(), p.end());
    // The damped system of each step, in buffers kept from step to step.
    Matrix a = makeMatrix(nf, nf);
    Matrix b = makeMatrix(nf, 1);
    for (int it = 1; it <= options.maxIterations; ++it) {
        result.iterations = it;
        a = alpha;
        for (int j = 0; j < nf; ++j) {
            a[j][j] *= 1.0 + lambda;
            b[j][0] = beta[j];
        }
        if (!gaussJordan(a, nf, b, 1)) {
            lambda *= 10.0;
            if (lambda > 1e12)
                break;
            continue;
        }
        std::copy(p.begin(), p.end(), trial.begin());
        for (int j = 0; j < nf; ++j)
            trial[free[j]] += b[j][0];
        double trialChi = HUGE_VAL;
        if (!accept || accept(trial))
            trialChi =
                evaluate(x, y, weight, trial, model, free, nullptr, nullptr, values, jacobian);
        if (std::isfinite(trialChi) && trialChi <= chi) {
            const double gain = chi - trialChi;
            std::copy(trial.begin(), trial.end(), p.begin());
            chi = evaluate(x, y, weight, p, model, free, &alpha, &beta, values, jacobian);
            lambda = std::max(lambda * 0.1, 1e-12);
            if (gain <= options.relativeTol * std::max(chi, 1e-300)) {
                result.ok = true;
                break;
            }
        } else {
            lambda *= 10.0;
            if (lambda > 1e12) {
                // No step improves any more: the minimum is reached within
                // the precision of the arithmetic.
                result.ok = true;
                break;
            }
        }
    }
    result.chiSquare = chi;
    if (result.ok) {
        a = alpha;
        for (auto &row : b)
            row[0] = 0.0;
        if (gaussJordan(a, nf, b, 1))
            result.covariance = std::move(a);
        else
            result.ok = false;
    }
    return result;
}

} // namespace base
