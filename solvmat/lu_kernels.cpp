/*
 * Solves dense linear systems in two stages: dgefa factors the matrix in place, and dgesl uses
 * those factors and the pivots for a right-hand side. Both work down columns, which are contiguous
 * in memory, and leave the inner loops to daxpy, ddot, dscal and idamax. dgefa stores the
 * multipliers negated, so both stages add where the textbook form subtracts. The order of
 * additions and the points of rounding to real_t are part of the result, so rearranging a loop can
 * change the last digits.
 */
#include "lu_kernels.h"

#include <cmath>
#include <utility>

namespace SOLVMAT_NAMESPACE {

using std::int32_t;

void dgefa(real_t* a, int32_t lead_dim, int32_t n, int32_t* pivots, int32_t& zero_pivot)
{
    zero_pivot = 0;
    for (int32_t k = 0; k < n - 1; ++k) {
        real_t* const column_k = a + lead_dim * k;
        // idamax counts from the diagonal element, so k is added to get a row of the whole matrix.
        const int32_t l = k + idamax(n - k, column_k + k, 1);
        pivots[k] = l;
        // A zero here means the column is zero from the diagonal down, so there is nothing to
        // eliminate. Factoring goes on, but dgesl would divide by this pivot.
        if (column_k[l] == 0) {
            zero_pivot = k;
            continue;
        }
        if (l != k)
            std::swap(column_k[l], column_k[k]);
        // With pivot 4 and 2 below it, the reciprocal is -0.25 and the stored multiplier -0.5; a
        // column with 8 in the pivot row then gets -4 added.
        const double reciprocal = -1.0 / column_k[k];
        dscal(n - k - 1, reciprocal, column_k + k + 1, 1);

        for (int32_t j = k + 1; j < n; ++j) {
            real_t* const column_j = a + lead_dim * j;
            // Takes the pivot row's element before the exchange. Rows are exchanged only from
            // column k on; multipliers of earlier columns stay put, which is why dgesl must apply
            // its exchanges step by step.
            const real_t t = column_j[l];
            if (l != k) {
                column_j[l] = column_j[k];
                column_j[k] = t;
            }
            daxpy(n - k - 1, t, column_k + k + 1, 1, column_j + k + 1, 1);
        }
    }
    // The last column has nothing below its diagonal, so the loop leaves it out; its pivot is
    // recorded and tested here.
    pivots[n - 1] = n - 1;
    if (a[(n - 1) + lead_dim * (n - 1)] == 0)
        zero_pivot = n - 1;
}

void dgesl(const real_t* a, int32_t lead_dim, int32_t n, const int32_t* pivots, real_t* b, int32_t transpose)
{
    if (transpose == 0) {
        // Forward elimination repeats on b what dgefa did to the columns, each exchange just
        // before its own multipliers are used.
        for (int32_t k = 0; k < n - 1; ++k) {
            const int32_t l = pivots[k];
            const real_t t = b[l];
            if (l != k) {
                b[l] = b[k];
                b[k] = t;
            }
            daxpy(n - k - 1, t, a + lead_dim * k + k + 1, 1, b + k + 1, 1);
        }
        // Back substitution from the last row: once b[k] is known, its share is taken out of all
        // rows above.
        for (int32_t k = n - 1; k >= 0; --k) {
            const real_t* const column_k = a + lead_dim * k;
            // daxpy gets the quotient as computed, not its real_t rounding.
            const double quotient = b[k] / static_cast<double>(column_k[k]);
            b[k] = static_cast<real_t>(quotient);
            daxpy(k, -quotient, column_k, 1, b, 1);
        }
        return;
    }

    // The transposed factors come in the opposite order: first the upper one, from the top, with
    // dot products over the entries already solved.
    for (int32_t k = 0; k < n; ++k) {
        const real_t* const column_k = a + lead_dim * k;
        const real_t t = ddot(k, column_k, 1, b, 1);
        b[k] = static_cast<real_t>((static_cast<double>(b[k]) - t) / column_k[k]);
    }
    // Then the multipliers, from the bottom. The sum is added because they are negated, and each
    // exchange follows its step, undoing the factoring order.
    for (int32_t k = n - 2; k >= 0; --k) {
        b[k] = static_cast<real_t>(static_cast<double>(b[k]) + ddot(n - k - 1, a + lead_dim * k + k + 1, 1, b + k + 1, 1));
        const int32_t l = pivots[k];
        if (l != k)
            std::swap(b[l], b[k]);
    }
}

void daxpy(int32_t n, double alpha, const real_t* x, int32_t incx, real_t* y, int32_t incy)
{
    if (n <= 0 || alpha == 0.0)
        return;
    if (incx != 1 || incy != 1) {
        // A negative increment starts at the far end: n = 4 and incx = -2 visit x[6], x[4], x[2],
        // x[0].
        int32_t ix = incx < 0 ? (1 - n) * incx : 0;
        int32_t iy = incy < 0 ? (1 - n) * incy : 0;
        for (int32_t i = 0; i < n; ++i) {
            y[iy] = static_cast<real_t>(y[iy] + alpha * x[ix]);
            ix += incx;
            iy += incy;
        }
        return;
    }
    // The remainder goes first, so the rest divides into whole blocks: n = 10 handles 2 elements,
    // then 2 to 5 and 6 to 9.
    const int32_t m = n % 4;
    for (int32_t i = 0; i < m; ++i)
        y[i] = static_cast<real_t>(y[i] + alpha * x[i]);
    if (n < 4)
        return;
    for (int32_t i = m; i < n; i += 4) {
        y[i] = static_cast<real_t>(y[i] + alpha * x[i]);
        y[i + 1] = static_cast<real_t>(y[i + 1] + alpha * x[i + 1]);
        y[i + 2] = static_cast<real_t>(y[i + 2] + alpha * x[i + 2]);
        y[i + 3] = static_cast<real_t>(y[i + 3] + alpha * x[i + 3]);
    }
}

real_t ddot(int32_t n, const real_t* x, int32_t incx, const real_t* y, int32_t incy)
{
    // The running sum stays in double for the whole call, in this order.
    double sum = 0.0;
    if (n <= 0)
        return 0;
    if (incx != 1 || incy != 1) {
        int32_t ix = incx < 0 ? (1 - n) * incx : 0;
        int32_t iy = incy < 0 ? (1 - n) * incy : 0;
        for (int32_t i = 0; i < n; ++i) {
            sum = sum + static_cast<double>(x[ix]) * y[iy];
            ix += incx;
            iy += incy;
        }
        return static_cast<real_t>(sum);
    }
    const int32_t m = n % 5;
    for (int32_t i = 0; i < m; ++i)
        sum = sum + static_cast<double>(x[i]) * y[i];
    if (n >= 5) {
        for (int32_t i = m; i < n; i += 5) {
            // The parentheses add strictly from left to right, as the remainder loop does; summing
            // the five products first would round differently.
            sum = ((((sum + static_cast<double>(x[i]) * y[i]) + static_cast<double>(x[i + 1]) * y[i + 1]) +
                    static_cast<double>(x[i + 2]) * y[i + 2]) +
                   static_cast<double>(x[i + 3]) * y[i + 3]) +
                  static_cast<double>(x[i + 4]) * y[i + 4];
        }
    }
    return static_cast<real_t>(sum);
}

void dscal(int32_t n, double alpha, real_t* x, int32_t incx)
{
    if (n <= 0)
        return;
    if (incx != 1) {
        if (incx <= 0)
            return;
        for (int32_t i = 0; i < n * incx; i += incx)
            x[i] = static_cast<real_t>(alpha * x[i]);
        return;
    }
    const int32_t m = n % 5;
    for (int32_t i = 0; i < m; ++i)
        x[i] = static_cast<real_t>(alpha * x[i]);
    if (n < 5)
        return;
    for (int32_t i = m; i < n; i += 5) {
        x[i] = static_cast<real_t>(alpha * x[i]);
        x[i + 1] = static_cast<real_t>(alpha * x[i + 1]);
        x[i + 2] = static_cast<real_t>(alpha * x[i + 2]);
        x[i + 3] = static_cast<real_t>(alpha * x[i + 3]);
        x[i + 4] = static_cast<real_t>(alpha * x[i + 4]);
    }
}

int32_t idamax(int32_t n, const real_t* x, int32_t incx)
{
    if (n < 1)
        return -1;
    if (n == 1 || incx <= 0)
        return 0;
    int32_t best = 0;
    real_t top = std::fabs(x[0]);
    if (incx == 1) {
        for (int32_t i = 1; i < n; ++i) {
            // The strict comparison keeps the first of equal magnitudes: -3 and 3 give index 0.
            if (std::fabs(x[i]) > top) {
                best = i;
                top = std::fabs(x[i]);
            }
        }
    } else {
        for (int32_t i = 1; i < n; ++i) {
            if (std::fabs(x[i * incx]) > top) {
                // Counts elements, not array positions: the value lies at x[best * incx].
                best = i;
                top = std::fabs(x[i * incx]);
            }
        }
    }
    return best;
}

}  // namespace SOLVMAT_NAMESPACE
