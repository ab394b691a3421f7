#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include <vector>

// The five measured workloads. Each time_* function is a Google Benchmark
// body: it times exactly the calls of one unit of work, leaves everything
// else (setting the work up, checking it) out of the measured time, sets
// the counters of the suite's own units, and after the timing checks the
// last unit's result, marking the run as failed when it differs.
//
// Each *_counters function gives the suite's units for a time of one unit
// of work in seconds; the time_* functions and the reporters both use it, so
// that a rating's counters always belong to its time.
//
// Each check_* function returns an empty string when the result is the
// known one, and otherwise says what differed.

// A workload as a copy of `ratings --copies` runs it: the calls of one unit
// of work from the benchmark body, split so that the copy's own loop can time
// each unit against the common interval of all copies.
struct unit_of_work {
    const char* name;          // the workload's name in every report
    std::string (*set_up)();   // once per copy: empty, or why it cannot run
    void (*prepare)();         // before every unit; not timed
    void (*run)();             // exactly the calls the benchmark body times
    std::string (*check)();    // the last unit's result: empty, or what differed
    // The suite's counters for a time of one unit, as the single-copy run's.
    benchmark::UserCounters (*counters)(double seconds);
    const char* rate_name;     // the counter that is a rate, in units per second
    const char* rate_label;    // its unit in the table
    benchmark::TimeUnit time_unit;
};

namespace solvmat_d {
void time_dense_solve(benchmark::State& state);
extern const unit_of_work dense_solve_unit;
benchmark::UserCounters dense_solve_counters(double seconds);
std::string check_dense_solve(const double* solution);
}  // namespace solvmat_d

namespace solvmat_s {
void time_dense_solve(benchmark::State& state);
extern const unit_of_work dense_solve_unit;
benchmark::UserCounters dense_solve_counters(double seconds);
std::string check_dense_solve(const float* solution);
}  // namespace solvmat_s

// 100000 passes of the integer benchmark from its start state.
void time_integer_passes(benchmark::State& state);
extern const unit_of_work integer_passes_unit;
benchmark::UserCounters integer_passes_counters(double seconds);

namespace flint_d {
void time_mix_kernel(benchmark::State& state);
extern const unit_of_work mix_kernel_unit;
}  // namespace flint_d

namespace flint_s {
void time_mix_kernel(benchmark::State& state);
extern const unit_of_work mix_kernel_unit;
}  // namespace flint_s

benchmark::UserCounters mix_kernel_counters(double seconds);

// A workload as the runner registers and reports it.
struct workload {
    const char* name;
    void (*time)(benchmark::State&);
    benchmark::UserCounters (*counters)(double seconds);
    benchmark::TimeUnit time_unit;
};

// The five, in the order the reports show them.
const std::vector<workload>& suite_workloads();

// Set when a workload's check failed; the runner's exit status.
extern bool any_workload_invalid;

// Marks the run as invalid, the way Google Benchmark reports a failed run.
void report_invalid(benchmark::State& state, const std::string& problem);
