#pragma once

#include "precision.h"

#include <cstdint>

// Gaussian elimination with partial pivoting on column-major matrices:
// element (i, j) of a lies at a[i + lead_dim * j]. Every operation is
// evaluated in double and rounded to real_t when it is stored; the scalar
// alpha of daxpy and dscal is a double, and ddot accumulates in double.

namespace SOLVMAT_NAMESPACE {

// Factors a in place. pivots[k] is the row exchanged with row k at step k;
// zero_pivot is the last column whose pivot was exactly zero (0 if none).
// Requires n >= 1.
void dgefa(real_t* a, std::int32_t lead_dim, std::int32_t n, std::int32_t* pivots, std::int32_t& zero_pivot);

// Solves a * x = b (transpose == 0) or trans(a) * x = b (otherwise) with the
// factors that dgefa left; b holds the solution on return.
void dgesl(const real_t* a, std::int32_t lead_dim, std::int32_t n, const std::int32_t* pivots, real_t* b,
           std::int32_t transpose);

// y := y + alpha * x
void daxpy(std::int32_t n, double alpha, const real_t* x, std::int32_t incx, real_t* y, std::int32_t incy);

real_t ddot(std::int32_t n, const real_t* x, std::int32_t incx, const real_t* y, std::int32_t incy);

// x := alpha * x; an increment of zero or less changes nothing.
void dscal(std::int32_t n, double alpha, real_t* x, std::int32_t incx);

// Index of the first element of largest magnitude; -1 when n < 1. With an
// increment of zero or less only the first element is looked at: 0.
std::int32_t idamax(std::int32_t n, const real_t* x, std::int32_t incx);

}  // namespace SOLVMAT_NAMESPACE
