#pragma once

#include "run_options.h"
#include "workloads.h"

#include <string>
#include <vector>

// `ratings --copies=N` for N above 1: every workload first as one copy
// alone, then as N copies at once, each pinned to its own CPU, and the
// machine's throughput in the suite's own units.

struct copies_settings {
    std::vector<int> cpus;        // one per copy, in copy order
    int windows = 0;              // windows of the common interval (--benchmark_repetitions)
    double window_seconds = 0;    // the length of one (--benchmark_min_time)
    std::string format;           // console (the table), json or csv
    std::string out, out_format;  // --benchmark_out and its format
};

// The settings of a run of copies on the first allowed CPUs, from the
// runner's options (the windows from its repetitions and minimum time).
copies_settings copies_settings_for(const run_options& options, int copies);

// A list of CPUs as people write it: "0-3,8,10-11".
std::string cpu_list(const std::vector<int>& cpus);

// Measures and reports the workloads. The exit status: 0; 1 when a copy
// computed a wrong result, a copy failed or the report could not be written
// (with one line on standard error for the last two).
int run_copies_mode(const std::vector<const unit_of_work*>& workloads, const copies_settings& settings);
