#pragma once

#include "workloads.h"

#include <string>
#include <vector>

// The default run: many short repetitions, interleaved at random across the
// workloads, so that a slow phase of the machine falls on every workload
// alike and leaves undisturbed repetitions to each; enough of them for the
// rating's interval at full confidence.
constexpr int default_repetitions = 150;
constexpr double default_min_time = 0.02;

// The command line, read before Google Benchmark sees it: the runner checks
// the values Google Benchmark would take without a word, chooses the
// workloads itself (so that the filter sees the workloads' own names), and
// puts its defaults first, so that the same flags given by the user win.
struct run_options {
    std::string filter;  // empty: every workload
    bool list_workloads = false;
    std::string format = "console";
    std::string out_file;
    std::string out_format = "json";
    // For benchmark::Initialize: the program name, the defaults, the user's
    // flags but the filter and the listing, and a closing null pointer.
    std::vector<char*> benchmark_args;
};

// Fills options from the command line; returns an empty string, or why a
// value is refused, in one sentence.
std::string read_run_options(int argc, char** argv, run_options& options);

// The workloads whose names the filter matches, as Google Benchmark's filter
// matches (an extended regular expression found anywhere in the name; "all"
// or "." for every one; a leading '-' for those that do not match). Returns
// an empty string, or why none was chosen, in one sentence.
std::string choose_workloads(const std::string& filter, const std::vector<workload>& workloads,
                             std::vector<const workload*>& chosen);
