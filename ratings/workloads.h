#pragma once

#include <benchmark/benchmark.h>

#include <string>

// The five measured workloads. Each time_* function is a Google Benchmark
// body: it times exactly the calls of one unit of work, leaves everything
// else (setting the work up, checking it) out of the measured time, sets
// the counters of the suite's own units, and after the timing checks the
// last unit's result, marking the run as failed when it differs.
//
// Each check_* function returns an empty string when the result is the
// known one, and otherwise says what differed.

namespace solvmat_d {
void time_dense_solve(benchmark::State& state);
std::string check_dense_solve(const double* solution);
}  // namespace solvmat_d

namespace solvmat_s {
void time_dense_solve(benchmark::State& state);
std::string check_dense_solve(const float* solution);
}  // namespace solvmat_s

// 100000 passes of the integer benchmark from its start state.
void time_integer_passes(benchmark::State& state);

namespace flint_d {
void time_mix_kernel(benchmark::State& state);
}  // namespace flint_d

namespace flint_s {
void time_mix_kernel(benchmark::State& state);
}  // namespace flint_s

// Set when a workload's check failed; the runner's exit status.
extern bool any_workload_invalid;

// Marks the run as invalid, the way Google Benchmark reports a failed run.
void report_invalid(benchmark::State& state, const std::string& problem);
