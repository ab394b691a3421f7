#pragma once

#include "workload.h"

// Each adapter's hooks, built against the kernel library of its precision.

namespace solvmat_d {
extern const workload_hooks dense_solve_hooks;
std::string check_dense_solve(const double* solution);
}  // namespace solvmat_d

namespace solvmat_s {
extern const workload_hooks dense_solve_hooks;
std::string check_dense_solve(const float* solution);
}  // namespace solvmat_s

extern const workload_hooks integer_passes_hooks;

namespace flint_d {
extern const workload_hooks mix_kernel_hooks;
}  // namespace flint_d

namespace flint_s {
extern const workload_hooks mix_kernel_hooks;
}  // namespace flint_s
