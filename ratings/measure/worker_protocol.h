#pragma once

#include "results.h"
#include "workload.h"

#include <cstddef>
#include <string>
#include <vector>

// The line protocol of a run's workers, on its standard output, one line each:
//   synthbench-worker 1
//   time NAME SECONDS    per repetition: the seconds of one unit of work
//   error NAME TEXT      instead of times, for a workload it could not rate
//   end

// No line is longer, its line break included.
constexpr std::size_t longest_worker_line = 512;

// The most a worker's report can hold: a line of every repetition of every
// workload, or its error, and the first and last lines, each at most the
// longest line. A worker that writes more is broken, and is stopped before
// it takes the runner's memory.
std::size_t worker_report_bound(std::size_t workloads, int repetitions);

// The worker's side: the lines of what measure_single_copy measured.
std::string worker_report(const suite_results& measured);

// What one worker measured, per workload in the order of the chosen ones.
struct worker_times {
    std::vector<std::vector<double>> times;  // the seconds of one unit, per repetition
    std::vector<std::string> errors;         // empty, or why the workload has no times
};

// The runner's side: reads a worker's whole output, which must hold exactly
// repetitions times or one error for every workload and nothing else.
// Empty, or what is wrong with it.
std::string read_worker_report(const std::string& text, const std::vector<const workload*>& workloads,
                               int repetitions, worker_times& measured);

