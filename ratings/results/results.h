#pragma once

#include "drift.h"
#include "throughput.h"
#include "workload.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

// What a run measured, in one model that every output renders from: a
// single-copy run and a run of copies fill the same records.

struct workload_result {
    const workload* work = nullptr;
    std::string error;  // empty when rated; else why there is no rating
    // A single-copy run: seconds of one unit of work at the rating, its
    // interval and the median, the share of disturbed repetitions (negative
    // when not known) and the number of repetitions.
    rated_times times;
    double median = 0;
    std::size_t repetitions = 0;
    // A run of many processes: the rating of each, in the order they ran.
    std::vector<double> process_times;
    // A run of copies: the throughput figures.
    throughput copies;
    // A single-copy run: Google Benchmark's own entries for the workload (its
    // repetitions and statistics), renamed and with the suite's counters,
    // which only the JSON and CSV show.
    std::vector<benchmark::BenchmarkReporter::Run> entries;
};

struct copies_plan {
    std::vector<int> cpus;      // one per copy, in copy order; empty for a single-copy run
    int windows = 0;            // windows of the common interval
    double window_seconds = 0;  // the length of one
    int rounds = 0;             // through the workloads, each alone and then as copies
};

struct suite_results {
    copies_plan plan;
    std::vector<workload_result> workloads;  // in the order of the workload table
    // A single-copy run: the processes that measured, one after another (1:
    // the runner itself), and the repetitions of every workload in each.
    int processes = 1;
    int repetitions_per_process = 0;
    // A run of many processes: when each started, in seconds since the
    // first did, and whether the machine's speed changed over them.
    std::vector<double> process_starts;
    drift_estimate drift;
    bool copies() const { return !plan.cpus.empty(); }
};

// The rate of a workload for a time of one unit, in its own unit.
double rate_at(const workload& w, double seconds);

// The number of workloads without a rating.
int unrated_workloads(const suite_results& results);

// 0 when every workload was rated or only had a measurement fault, 1 when
// one was not rated for any other reason.
int exit_status(const suite_results& results);
