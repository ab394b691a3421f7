#pragma once

#include "drift.h"
#include "throughput.h"
#include "workload.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a run measured, in one model that every output renders from: a
// single-copy run and a run of copies fill the same records.

// How the run measured: in the runner's own process, in processes one after
// another, or as copies at once.
enum class run_mode { one_process, processes, copies };

// One repetition of a workload: its units of work and their seconds (on the
// runner's clock, and the CPU time of the process over them), and the
// process that measured it, from 1 (0: the runner itself).
struct repetition {
    std::int64_t units = 1;
    double seconds = 0;
    double cpu_seconds = 0;
    int process = 0;
};

// A statistic of a workload's repetitions, for units of work: the runner's
// own (the rating, its interval's ends, the median), whose counters follow
// from its time, or one that Google Benchmark computes (mean, stddev, cv),
// with Google Benchmark's statistics of the counters.
struct repetition_statistic {
    std::string name;
    std::int64_t units = 1;
    double seconds = 0, cpu_seconds = 0;
    bool share = false;       // a share (cv), not a time
    counter_values counters;  // empty for the runner's own statistics
};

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
    // Not of a run of copies: every repetition, in the order measured, and
    // the statistics of them, which only the JSON and CSV show.
    std::vector<repetition> measured;
    std::vector<repetition_statistic> statistics;
};

struct copies_plan {
    std::vector<int> cpus;      // one per copy, in copy order; empty for a single-copy run
    int windows = 0;            // windows of the common interval
    double window_seconds = 0;  // the length of one
    int rounds = 0;             // through the workloads, each alone and then as copies
};

struct suite_results {
    run_mode mode = run_mode::one_process;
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
    // The repetitions are measured, but Google Benchmark's formats show only
    // their statistics.
    bool aggregates_only = false;
    // This machine's earlier runs of this build and setting, from its
    // record of runs: how many the spread is over (0: too few are known)
    // and how far their ratings varied, a share.
    double min_time = 0;  // of each repetition, as asked; 0: not known
    std::size_t earlier_runs = 0;
    double between_runs_spread = 0;
    bool copies() const { return mode == run_mode::copies; }
};

// The rate of a workload for a time of one unit, in its own unit.
double rate_at(const workload& w, double seconds);

// The number of workloads without a rating.
int unrated_workloads(const suite_results& results);

// 0 when every workload was rated or only had a measurement fault, 1 when
// one was not rated for any other reason.
int exit_status(const suite_results& results);
