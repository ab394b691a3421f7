#pragma once

#include "precision.h"

#include <cstdint>

namespace SOLVMAT_NAMESPACE {

// The fixed test system: every element is a multiple of 2^-14 in [-2, 2),
// b holds the row sums (so the exact solution is all ones) and matrix_max
// the largest element. Only the leading n x n block of a is written. Every
// call produces the same system, bit for bit in both precisions.
void fill_system(real_t* a, std::int32_t lead_dim, std::int32_t n, real_t* b, real_t& matrix_max);

// y := y + m * v for the rows x cols matrix m, taking the columns in groups
// of up to 16 so that each y element is rounded once per group.
void add_mat_vec(std::int32_t rows, real_t* y, std::int32_t cols, std::int32_t lead_dim, const real_t* v,
                 const real_t* m);

// |-1.6e-16| * |x|: the epsilon that normalises the residual, the same
// constant in both precisions (not the machine epsilon of either).
real_t unit_roundoff(double x);

}  // namespace SOLVMAT_NAMESPACE
