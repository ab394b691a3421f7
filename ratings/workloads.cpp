// The table of the suite's workloads, shared by the runner's registration
// and its reporters.

#include "workloads.h"

benchmark::UserCounters mix_kernel_counters(double seconds)
{
    // One call is 10000 thousand Flints.
    return {{"KFlints_per_sec", 10000 / seconds}};
}

const std::vector<workload>& suite_workloads()
{
    static const std::vector<workload> table = {
        {"dense_solve/double", solvmat_d::time_dense_solve, solvmat_d::dense_solve_counters, benchmark::kMicrosecond},
        {"dense_solve/single", solvmat_s::time_dense_solve, solvmat_s::dense_solve_counters, benchmark::kMicrosecond},
        {"integer_passes", time_integer_passes, integer_passes_counters, benchmark::kMillisecond},
        {"mix_kernel/double", flint_d::time_mix_kernel, mix_kernel_counters, benchmark::kMicrosecond},
        {"mix_kernel/single", flint_s::time_mix_kernel, mix_kernel_counters, benchmark::kMicrosecond},
    };
    return table;
}
