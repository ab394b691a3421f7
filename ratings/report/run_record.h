#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The record of this machine's runs: one JSON line for each run that rated
// the whole suite, appended after its report is written, so that a run can
// say how far this machine's runs of one build and one setting have varied
// from one another, and a comparison of saved runs can allow for that.

// One recorded run: when, where, which build, its settings, its ratings.
struct recorded_run {
    std::string time;  // UTC, as 2027-01-03T00:11:06Z
    std::string host;
    std::string processor;
    std::string compiler;
    std::string kernel_flags;
    std::string version;
    int processes = 1;
    int repetitions = 0;  // of each process
    double min_time = 0;
    std::vector<std::pair<std::string, double>> ratings;  // workload, rating in its own unit
};

// The line kept for a run, with its newline; and the run a line holds, or
// false when the line is not one that record_line writes.
std::string record_line(const recorded_run& run);
bool parse_record_line(const std::string& line, recorded_run& run);

// Where the record is: $XDG_STATE_HOME/synthbench/runs.jsonl, else
// $HOME/.local/state/synthbench/runs.jsonl (a relative XDG_STATE_HOME is
// ignored, as the XDG rules say); empty when neither is set.
std::string run_record_path(const char* xdg_state_home, const char* home);

// SYNTHBENCH_RECORD=off keeps the runner from reading or writing it.
bool run_record_wanted(const char* setting);

// The most lines the record keeps: older ones are dropped.
constexpr std::size_t run_record_bound = 1000;

// The runs of the record, oldest first; a missing record is an empty one.
// refusal says, in one sentence, why the file is not a record and is left
// alone (not a regular file, unreadable, a line that is no run's).
struct run_record {
    std::vector<recorded_run> runs;
    std::string refusal;
};
run_record read_run_record(const std::string& path);

// Runs of one machine, build and setting, whose spread is this machine's
// noise between runs.
bool comparable_runs(const recorded_run& a, const recorded_run& b);

// The fewest earlier comparable runs a spread is given for, and the most
// (the latest) it is taken over. The range of fewer is too narrow a floor:
// two more runs drawn alike would lie beyond it too often (docs/comparing.md).
constexpr std::size_t least_runs_for_spread = 10;
constexpr std::size_t most_runs_for_spread = 20;

// How this machine's comparable runs before now have varied: over the last
// of them (at most most_runs_for_spread), for each workload of now the
// fastest rating over the slowest, less 1, and the largest of those. runs
// is 0 when fewer than least_runs_for_spread are recorded.
struct between_runs {
    std::size_t runs = 0;
    double spread = 0;  // a share: 0.012 is 1.2 %
};
between_runs spread_between_runs(const std::vector<recorded_run>& earlier, const recorded_run& now);

// Appends run's line in one write (O_APPEND, so that runs at once do not
// interleave their lines), creating the folders; then, past the bound,
// replaces the record by its last lines through a temporary beside it.
// Empty, or why the run could not be recorded, in one sentence.
std::string append_to_run_record(const std::string& path, const recorded_run& run);
