#pragma once

#include "progress.h"
#include "results.h"
#include "workload.h"

#include <benchmark/benchmark.h>

#include <vector>

// One copy of each workload under Google Benchmark: the repetitions, their
// interleaving and its statistics, with the rating's among them.
// With shown, the run's progress is shown before each of the repetitions
// of every workload.
suite_results measure_single_copy(const std::vector<const workload*>& workloads, int repetitions = 0,
                                  progress* shown = nullptr);

// A workload's result from Google Benchmark's entries for it: its
// repetitions, and its statistics, of which the rating, its interval's ends
// and the median are the runner's own; the disturbed share is no statistic
// but a figure of the rating.
workload_result result_of_entries(const workload& w, const std::vector<benchmark::BenchmarkReporter::Run>& runs);
