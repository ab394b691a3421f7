// One factor-and-solve of the dense test system, built once per precision
// (SOLVMAT_SINGLE) against the same kernel library as the programs.
// Built against: solvmat_double common_report
// Built against: solvmat_single common_report

#include "hooks.h"

#include "lu_kernels.h"
#include "report_format.h"
#include "residual.h"
#include "test_problem.h"

#include <cstdint>

namespace SOLVMAT_NAMESPACE {
namespace {

using std::int32_t;

constexpr int32_t n = 100;
constexpr int32_t lead_dim = 201;
// The integer products are formed in int32_t before they become double, so an n above 1290 would
// overflow n * n * n. For n = 100 the count is about 686667.
constexpr double op_count = (2.0 * (n * n * n)) / 3.0 + 2.0 * (n * n);
constexpr double ref_total = 0.056;

real_t matrix[200 * lead_dim];
real_t rhs[200];
real_t solution_copy[200];
int32_t pivots[200];
int32_t zero_pivot;

std::string ready() { return {}; }

// Must run before every solve: factoring replaces the matrix with its factors, and solving
// replaces rhs with the solution.
void generate_system()
{
    real_t matrix_max = 0;
    fill_system(matrix, lead_dim, n, rhs, matrix_max);
}

void factor_and_solve()
{
    // dgesl needs the factors and pivots dgefa leaves; its last argument, 0, selects the system
    // itself, not its transpose.
    dgefa(matrix, lead_dim, n, pivots, zero_pivot);
    dgesl(matrix, lead_dim, n, pivots, rhs, 0);
}

std::string check_last_solve()
{
    // The solution lies in rhs, which check_dense_solve writes to, so it gets a copy.
    real_t solution[200];
    for (int32_t i = 0; i < n; ++i)
        solution[i] = rhs[i];
    return check_dense_solve(solution);
}

counter_values dense_solve_counters(double seconds)
{
    // A solve of 0.001 seconds gives about 686667 kflops and a ratio of about 0.018.
    return {{"kflops", op_count / (1000.0 * seconds)}, {"ratio", seconds / ref_total}};
}

}  // namespace

std::string check_dense_solve(const real_t* solution)
{
    for (int32_t i = 0; i < n; ++i)
        rhs[i] = solution[i];
    const residual_values r = check_residual(matrix, lead_dim, n, rhs, solution_copy);
    const std::string line = report_format(residual_format, static_cast<double>(r.norm_resid),
                                           static_cast<double>(r.resid), static_cast<double>(r.machep),
                                           r.first_error, r.last_error);
    // Compares the formatted text, so differences the format rounds away pass.
    if (line == expected_residual_line)
        return {};
    return "residual line " + line.substr(0, line.size() - 1) + " instead of " +
           std::string(expected_residual_line, std::char_traits<char>::length(expected_residual_line) - 1);
}

namespace {

const workload_hooks dense_solve_hooks = {ready, generate_system, factor_and_solve, check_last_solve,
                                          dense_solve_counters};

#if SOLVMAT_SINGLE
constexpr const char* name = "dense_solve/single";
constexpr const char* timed = "solvmat_s::(anonymous namespace)::factor_and_solve()";
#else
constexpr const char* name = "dense_solve/double";
constexpr const char* timed = "solvmat_d::(anonymous namespace)::factor_and_solve()";
#endif

// Both precisions share rank 1, so their names order them. The rate name must be a key of
// dense_solve_counters, or the lookup in rate_per_unit throws.
const workload_registration record(1, {name, dense_solve_hooks, "kflops", "kflops", 0, time_unit::microseconds, timed});

}  // namespace

}  // namespace SOLVMAT_NAMESPACE
