#include "app/analysis/linsolve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace analysis {

bool SolveLinearSystem(std::span<double> a, int n, std::span<double> b, int m)
{
    if (n < 1 || m < 0)
        return false;
    const auto nn = static_cast<std::size_t>(n);
    const auto mm = static_cast<std::size_t>(m);
    if (a.size() < nn * nn || b.size() < nn * mm)
        return false;

    // Work on copies: the caller's matrix and right-hand sides stay as they
    // were when the system turns out to be singular.
    std::vector<double> x(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(nn * nn));
    std::vector<double> y(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(nn * mm));
    auto at = [&](std::size_t r, std::size_t c) -> double & { return x[r * nn + c]; };
    auto rhs = [&](std::size_t r, std::size_t k) -> double & { return y[r * mm + k]; };

    std::vector<int> pivotCount(nn, 0);
    std::vector<std::size_t> pivotRow(nn), pivotColumn(nn);
    for (std::size_t pass = 0; pass < nn; ++pass) {
        double largest = 0;
        bool found = false;
        std::size_t row = 0, column = 0;
        for (std::size_t r = 0; r < nn; ++r) {
            if (pivotCount[r] == 1)
                continue;
            for (std::size_t c = 0; c < nn; ++c) {
                if (pivotCount[c] > 1)
                    return false;
                if (pivotCount[c] != 0)
                    continue;
                const double magnitude = std::fabs(at(r, c));
                if (!std::isfinite(magnitude))
                    return false;
                if (magnitude >= largest) {
                    largest = magnitude;
                    row = r;
                    column = c;
                    found = true;
                }
            }
        }
        if (!found)
            return false;
        ++pivotCount[column];
        // Bring the pivot onto the diagonal; the column swaps this implies
        // are undone on the inverse at the end.
        if (row != column) {
            for (std::size_t c = 0; c < nn; ++c)
                std::swap(at(row, c), at(column, c));
            for (std::size_t k = 0; k < mm; ++k)
                std::swap(rhs(row, k), rhs(column, k));
        }
        pivotRow[pass] = row;
        pivotColumn[pass] = column;
        const double pivot = at(column, column);
        if (pivot == 0)
            return false;
        const double inverse = 1.0 / pivot;
        at(column, column) = 1.0;
        for (std::size_t c = 0; c < nn; ++c)
            at(column, c) *= inverse;
        for (std::size_t k = 0; k < mm; ++k)
            rhs(column, k) *= inverse;
        for (std::size_t r = 0; r < nn; ++r) {
            if (r == column)
                continue;
            const double factor = at(r, column);
            at(r, column) = 0;
            for (std::size_t c = 0; c < nn; ++c)
                at(r, c) -= at(column, c) * factor;
            for (std::size_t k = 0; k < mm; ++k)
                rhs(r, k) -= rhs(column, k) * factor;
        }
    }
    for (std::size_t pass = nn; pass-- > 0;) {
        if (pivotRow[pass] == pivotColumn[pass])
            continue;
        for (std::size_t r = 0; r < nn; ++r)
            std::swap(at(r, pivotRow[pass]), at(r, pivotColumn[pass]));
    }
    for (double v : x)
        if (!std::isfinite(v))
            return false;
    for (double v : y)
        if (!std::isfinite(v))
            return false;
    std::copy(x.begin(), x.end(), a.begin());
    std::copy(y.begin(), y.end(), b.begin());
    return true;
}

} // namespace analysis
