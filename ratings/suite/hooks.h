#pragma once

#include "workload.h"

// The dense solve's check of a solution, which its tests call on a solve of
// their own.

namespace solvmat_d {
std::string check_dense_solve(const double* solution);
}  // namespace solvmat_d

namespace solvmat_s {
std::string check_dense_solve(const float* solution);
}  // namespace solvmat_s
