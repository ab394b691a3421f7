/*
 * Measures how well a solution satisfies the test system by generating the system again, since
 * factoring and solving overwrote it, and multiplying it out.
 */
#include "residual.h"

#include "test_problem.h"

#include <cmath>

namespace SOLVMAT_NAMESPACE {

residual_values check_residual(real_t* a, std::int32_t lead_dim, std::int32_t n, real_t* b, real_t* x)
{
    // Must come before fill_system, which overwrites b.
    for (std::int32_t i = 0; i < n; ++i)
        x[i] = b[i];
    real_t matrix_max = 0;
    fill_system(a, lead_dim, n, b, matrix_max);
    // add_mat_vec only adds to its target, so starting from -b leaves a * x - b.
    for (std::int32_t i = 0; i < n; ++i)
        b[i] = -b[i];
    add_mat_vec(n, b, n, lead_dim, x, a);

    real_t resid = 0.0;
    real_t x_max = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (std::fabs(b[i]) > resid)
            resid = std::fabs(b[i]);
        if (std::fabs(x[i]) > x_max)
            x_max = std::fabs(x[i]);
    }
    const real_t machep = unit_roundoff(1.0);
    const auto norm_resid = static_cast<real_t>(resid / (((n * static_cast<double>(matrix_max)) * x_max) * machep));
    return {norm_resid, resid, machep, x[0] - 1.0, x[n - 1] - 1.0};
}

}  // namespace SOLVMAT_NAMESPACE
