/*
 * Generates the reproducible test system and supplies the arithmetic for checking its solution.
 * fill_system makes each right-hand side element the sum of its matrix row, so the exact solution
 * is all ones, apart from rounding. add_mat_vec then lets the caller form a residual, and
 * unit_roundoff gives the scale to judge it by.
 */
#include "test_problem.h"

#include <cmath>

namespace SOLVMAT_NAMESPACE {

using std::int32_t;

void fill_system(real_t* a, int32_t lead_dim, int32_t n, real_t* b, real_t& matrix_max)
{
    // 3125 * 65535 < 2^31: the product never overflows and the remainder is
    // never negative.
    int32_t seed = 1325;
    matrix_max = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < n; ++i) {
            seed = (3125 * seed) % 65536;
            // Maps seeds 0 to 65535 to the range from -2 to just under 2: the first seed, 11857,
            // gives about -1.276.
            const auto element = static_cast<real_t>((seed - 32768.0) / 16384.0);
            a[i + lead_dim * j] = element;
            if (element > matrix_max)
                matrix_max = element;
        }
    }
    for (int32_t i = 0; i < n; ++i)
        b[i] = 0;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < n; ++i)
            b[i] = static_cast<real_t>(static_cast<double>(b[i]) + a[i + lead_dim * j]);
    }
}

namespace {

// Adds count columns to y, rounding to real_t once per row; with float, a different grouping can
// therefore change the result.
void add_column_group(int32_t rows, real_t* y, int32_t first, int32_t count, int32_t lead_dim, const real_t* v,
                      const real_t* m)
{
    for (int32_t i = 0; i < rows; ++i) {
        double sum = y[i];
        for (int32_t c = first; c < first + count; ++c)
            sum = sum + static_cast<double>(v[c]) * m[i + lead_dim * c];
        y[i] = static_cast<real_t>(sum);
    }
}

}  // namespace

void add_mat_vec(int32_t rows, real_t* y, int32_t cols, int32_t lead_dim, const real_t* v, const real_t* m)
{
    if (rows <= 0 || cols <= 0)
        return;
    // Columns 0 .. (cols mod 16) - 1 by the binary digits of cols mod 16,
    // the rest in blocks of 16.
    if (cols % 2 == 1)
        add_column_group(rows, y, 0, 1, lead_dim, v, m);
    // Each group starts where the smaller ones ended: 23 columns are taken as 0, 1 to 2, 3 to 6
    // and 7 to 22.
    if (cols % 4 >= 2)
        add_column_group(rows, y, cols % 4 - 2, 2, lead_dim, v, m);
    if (cols % 8 >= 4)
        add_column_group(rows, y, cols % 8 - 4, 4, lead_dim, v, m);
    if (cols % 16 >= 8)
        add_column_group(rows, y, cols % 16 - 8, 8, lead_dim, v, m);
    for (int32_t s = cols % 16; s + 15 < cols; s += 16)
        add_column_group(rows, y, s, 16, lead_dim, v, m);
}

// Scales a fixed 1.6e-16, the same for float and double, and does not probe the arithmetic.
real_t unit_roundoff(double x)
{
    const double k = -1.6e-16;
    return static_cast<real_t>(std::fabs(k) * std::fabs(x));
}

}  // namespace SOLVMAT_NAMESPACE
