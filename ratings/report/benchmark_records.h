#pragma once

#include "results.h"

#include <benchmark/benchmark.h>

#include <vector>

// The one place where the results become Google Benchmark's records, for its
// JSON and CSV reporters.

// The records of one workload, family its place in the report:
//  - a single-copy run or a run of processes: every repetition and its
//    statistics, named after the workload alone (Google Benchmark appends
//    "/manual_time" and the settings of a run to its own names), each time
//    with the suite's counters for that time, and the rating's disturbed
//    share as a counter of the rating; of processes, a "process" counter
//    (from 1) on each repetition and "processes" on the rating;
//  - a run of copies: the rating and the two ends of its interval, as in a
//    single-copy run, with the throughput figures as counters;
//  - a workload without a rating: one record with its error.
std::vector<benchmark::BenchmarkReporter::Run> records_of(const workload_result& result,
                                                          const suite_results& results, int family);

// The records of every workload, in the order of the results.
std::vector<benchmark::BenchmarkReporter::Run> benchmark_records(const suite_results& results);
