#pragma once

#include "progress.h"
#include "results.h"
#include "workload.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// One copy of each workload under Google Benchmark: the repetitions, their
// interleaving and its statistics, with the rating's among them.
// With shown, the run's progress is shown before each of the repetitions
// of every workload.
suite_results measure_single_copy(const std::vector<const workload*>& workloads, int repetitions = 0,
                                  progress* shown = nullptr);

// A workload's result from Google Benchmark's entries for it:
//  - one name per workload, the one registered: Google Benchmark appends
//    "/manual_time" to the name of every manually timed benchmark, and
//    the settings of a benchmark's own repetitions or iterations;
//  - the counters of the aggregates that stand for the time of one unit of
//    work (rating, rating_low, rating_high and the median) computed from
//    that time, since a statistic of a rate counter is not the rate of the
//    same statistic of the times; the disturbed share has no counters.
workload_result result_of_entries(const workload& w, const std::vector<benchmark::BenchmarkReporter::Run>& runs);

// An entry of one workload in Google Benchmark's model, of one iteration, to
// be filled in: a run of copies or of processes makes its own.
benchmark::BenchmarkReporter::Run workload_entry(const workload& w, int family, std::int64_t repetitions);

// The suite's counters as Google Benchmark's.
benchmark::UserCounters user_counters(const counter_values& values);
