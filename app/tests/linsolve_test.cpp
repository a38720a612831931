// The dense solver of the analysis forms: solutions and inverses of small
// systems, pivoting past zeros on the diagonal, several right-hand sides at
// once, a least-squares fit through its normal equations, and singular or
// malformed input that must leave the caller's arrays untouched.
#include "app/analysis/linsolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using analysis::SolveLinearSystem;

namespace {

struct SolvableCase {
    const char *name;
    int n;
    int m;
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> x; // expected solutions, n x m row-major
};

std::vector<double> product(const std::vector<double> &p, const std::vector<double> &q, int n)
{
    std::vector<double> r(static_cast<std::size_t>(n * n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                r[i * n + j] += p[i * n + k] * q[k * n + j];
    return r;
}

} // namespace

TEST(LinSolve, SolvesAndInverts)
{
    const SolvableCase cases[] = {
        {.name = "one unknown", .n = 1, .m = 1, .a = {4}, .b = {2}, .x = {0.5}},
        {.name = "symmetric 2x2", .n = 2, .m = 1, .a = {2, 1, 1, 3}, .b = {3, 5}, .x = {0.8, 1.4}},
        // Zeros on the whole diagonal: only a pivot off the diagonal works.
        {.name = "zero diagonal", .n = 2, .m = 1, .a = {0, 1, 1, 0}, .b = {2, 3}, .x = {3, 2}},
        {.name = "3x3, two right-hand sides",
         .n = 3,
         .m = 2,
         .a = {0, 2, 1, 1, 1, 1, 3, 0, 2},
         .b = {7, 3, 6, 3, 9, 5},
         // x1 = (1, 2, 3), x2 = (1, 1, 1)
         .x = {1, 1, 2, 1, 3, 1}},
        // Rows of very different scale: full pivoting keeps the small pivot
        // of the first row from ruining the result.
        {.name = "tiny first pivot",
         .n = 2,
         .m = 1,
         .a = {1e-20, 1, 1, 1},
         .b = {1, 2},
         .x = {1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> a = c.a, b = c.b;
        ASSERT_TRUE(SolveLinearSystem(a, c.n, b, c.m));
        for (std::size_t i = 0; i < c.x.size(); ++i)
            EXPECT_NEAR(b[i], c.x[i], 1e-12) << "solution element " << i;
        // a now holds the inverse: the original times it is the identity.
        const auto identity = product(c.a, a, c.n);
        for (int i = 0; i < c.n; ++i)
            for (int j = 0; j < c.n; ++j)
                EXPECT_NEAR(identity[i * c.n + j], i == j ? 1.0 : 0.0, 1e-12)
                    << "identity at " << i << "," << j;
    }
}

// No right-hand side: the inverse alone.
TEST(LinSolve, InverseWithoutRightHandSides)
{
    std::vector<double> a = {4, 7, 2, 6};
    std::vector<double> none;
    ASSERT_TRUE(SolveLinearSystem(a, 2, none, 0));
    const std::vector<double> expected = {0.6, -0.7, -0.2, 0.4};
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], expected[i], 1e-12);
}

// The normal equations of a weighted polynomial fit, as the efficiency fit
// builds them: points on an exact polynomial of degree 5 give back its six
// coefficients.
TEST(LinSolve, NormalEquationsOfAnExactPolynomial)
{
    const double coeff[6] = {1.5, -0.75, 0.25, 0.5, -0.125, 0.0625};
    const int n = 6;
    std::vector<double> alpha(n * n, 0.0), beta(n, 0.0);
    for (int i = 0; i < 12; ++i) {
        const double x = -1.0 + i * (2.0 / 11.0);
        double y = 0, p = 1;
        double basis[6];
        for (int j = 0; j < n; ++j, p *= x) {
            basis[j] = p;
            y += coeff[j] * p;
        }
        const double w = 1.0 / ((1 + i) * 0.01 * (1 + i) * 0.01);
        for (int j = 0; j < n; ++j) {
            for (int l = 0; l < n; ++l)
                alpha[j * n + l] += basis[j] * basis[l] * w;
            beta[j] += y * basis[j] * w;
        }
    }
    ASSERT_TRUE(SolveLinearSystem(alpha, n, beta, 1));
    for (int j = 0; j < n; ++j)
        EXPECT_NEAR(beta[j], coeff[j], 1e-9) << "coefficient " << j;
}

TEST(LinSolve, RefusesAndLeavesInputAlone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Refused {
        const char *name;
        int n;
        int m;
        std::vector<double> a;
        std::vector<double> b;
    };
    const Refused cases[] = {
        {.name = "dependent rows", .n = 2, .m = 1, .a = {1, 2, 2, 4}, .b = {1, 2}},
        {.name = "zero matrix", .n = 2, .m = 1, .a = {0, 0, 0, 0}, .b = {1, 1}},
        {.name = "zero column", .n = 3, .m = 1, .a = {1, 0, 2, 3, 0, 1, 4, 0, 5}, .b = {1, 2, 3}},
        {.name = "not a number", .n = 2, .m = 1, .a = {1, nan, 0, 1}, .b = {1, 1}},
        {.name = "infinite", .n = 2, .m = 1, .a = {inf, 0, 0, 1}, .b = {1, 1}},
        {.name = "no unknowns", .n = 0, .m = 1, .a = {}, .b = {}},
        {.name = "negative m", .n = 1, .m = -1, .a = {1}, .b = {1}},
        {.name = "matrix too short", .n = 2, .m = 1, .a = {1, 0, 0}, .b = {1, 1}},
        {.name = "right-hand sides too short", .n = 2, .m = 2, .a = {1, 0, 0, 1}, .b = {1, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> a = c.a, b = c.b;
        EXPECT_FALSE(SolveLinearSystem(a, c.n, b, c.m));
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(a[i] == c.a[i] || (std::isnan(a[i]) && std::isnan(c.a[i])));
        EXPECT_EQ(b, c.b);
    }
}
