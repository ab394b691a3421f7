#pragma once

#include "progress.h"
#include "results.h"
#include "worker_protocol.h"
#include "workload.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A run of many processes: the runner starts workers one after another, each
// the runner itself again with --worker, and merges what they measured.
// Workers are not pinned: what changes with the CPU a process runs on is
// part of what a run must sample.
//
// A worker measures as a single-copy run does (the same timed body, the
// same interleaving) and writes its times in the workers' line protocol
// (worker_protocol.h).

// Runs one worker: program (with the arguments, the first one its name) as
// a child of the runner, its standard output to a pipe, standard error the
// runner's. The child dies with the runner. An interrupt or termination
// signal to the runner kills the child and then ends the runner by that
// signal. A child that is silent for longer than patience, not counting
// the time the runner itself was stopped, is killed, and so is one that
// writes more than most_bytes.
// waiting is called every tenth of a second or so with the seconds so far.
// Empty, or how the child failed (after "worker " and its name: "was
// killed by signal 9 (Killed)").
std::string run_worker(const std::string& program, const std::vector<std::string>& arguments,
                       std::chrono::duration<double> patience, const std::function<void(double)>& waiting,
                       std::string& output, std::size_t most_bytes = std::size_t(64) << 20);

// The run's figures of a workload from its processes' times: each process
// rated by rating_time of its own repetitions, the run by
// process_rating_time of those, with process_interval_ranks' interval; the
// disturbed share counts
// each repetition against its own process.
workload_result result_of_processes(const workload& w, const std::vector<std::vector<double>>& times_by_process);

// Adds one worker's figures to those of the processes before it, per
// workload: its times, and its error unless an earlier process gave one. A
// workload that one process found invalid stays invalid.
void add_worker_times(const worker_times& measured, std::vector<std::vector<std::vector<double>>>& times,
                      std::vector<std::string>& errors);

// Whether the machine's speed changed over the processes: each rated
// workload's process ratings against the processes' starts, with its
// interval's relative width.
drift_estimate drift_of_processes(const suite_results& results);

// How long a process may take before it is taken for stuck: ten times what
// its repetitions should take, and a few seconds for starting up.
std::chrono::duration<double> worker_patience(std::size_t workloads, int repetitions, double min_time,
                                              double min_warmup_time);

// The whole run: processes workers of the runner (arguments is its command
// line, argv[0] first) measuring workloads, one after another. Fills results,
// with each process's start and the drift over them. Empty, or which worker
// failed and how.
std::string measure_in_processes(const std::vector<const workload*>& workloads, int processes, int repetitions,
                                 std::chrono::duration<double> patience, const std::vector<std::string>& arguments,
                                 progress* shown, suite_results& results);
