#pragma once
// A small dense linear-system solver for the analysis forms: the normal
// equations of the efficiency fit and the channel-to-channel mapping of the
// X-axis rescaling are a few unknowns each, so plain Gauss-Jordan elimination
// with full pivoting is all they need.
#include <span>

namespace analysis {

// Solves A x = B for m right-hand sides at once by Gauss-Jordan elimination
// with full pivoting.
//   a  n x n matrix, row-major (a[row * n + column]); on success replaced by
//      its inverse.
//   b  n x m right-hand sides, row-major (b[row * m + k] is row 'row' of the
//      k-th right-hand side); on success replaced by the solutions. m may be
//      0 when only the inverse is wanted.
// The pivot is the element of largest magnitude among the rows and columns
// not yet used (a later element of equal magnitude wins). Fails, leaving a
// and b exactly as they were, for a singular matrix (a zero pivot), a
// non-finite element, n < 1, m < 0, or spans shorter than n * n and n * m.
bool SolveLinearSystem(std::span<double> a, int n, std::span<double> b, int m);

} // namespace analysis
