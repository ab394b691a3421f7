#pragma once

#include "console.h"

#include <cstdio>
#include <string>
#include <vector>

// The default run: many short repetitions, interleaved at random across the
// workloads, so that a slow phase of the machine falls on every workload
// alike and leaves undisturbed repetitions to each; enough of them for the
// rating's interval at full confidence.
constexpr int default_repetitions = 150;
constexpr double default_min_time = 0.02;

// A default run is many processes, one after another, each a few
// repetitions of every workload: what varies most from run to run is what a
// process starts with (page placement, the CPU it starts on), so a run must
// sample processes, not only repetitions. 13 is the fewest with a 95%
// interval narrower than the whole range.
constexpr int default_processes = 13;
constexpr int default_repetitions_per_process = 5;
constexpr int most_processes = 1001;

// --quick and --rigorous: a run of fewer or of more processes than the
// default, since the spread between processes is what the rating's interval
// covers; docs/ratings.md measures what each costs and gains.
struct run_preset {
    const char* name;  // the option, without its dashes
    int processes;
    int repetitions_per_process;
};
constexpr run_preset quick_preset = {"quick", 11, 2};
constexpr run_preset rigorous_preset = {"rigorous", 39, 5};

// Whether the run shows where it is on standard error: auto does on a terminal.
enum class progress_mode { automatic, always, never };

// The command line, as one typed record. The runner checks the values that
// Google Benchmark would take without a word, chooses the workloads itself
// (so that the filter sees the workloads' own names) and writes every
// report itself; the rest of Google Benchmark's flags are passed on, after
// the runner's defaults, so that the same flags given by the user win.
struct options {
    std::string program = "ratings";  // as invoked, for messages
    std::string invoked_as = "ratings";  // argv[0], for Google Benchmark's context
    // Every argument as given, argv[0] first: what the fixed-layout restart
    // and the workers of a run of processes start again.
    std::vector<std::string> command_line;
    bool help = false;
    bool version = false;
    bool list_workloads = false;
    // --check-system: what would make the figures steadier, and no run.
    bool check_system = false;
    const run_preset* preset = nullptr;  // --quick or --rigorous, or none
    int copies = 1;
    int processes = default_processes;  // of a single-copy run; 1 measures in the runner itself
    bool processes_given = false;
    // A process of a run of many, started by the runner: it measures and
    // writes its times to standard output in the workers' line protocol.
    bool worker = false;
    std::string filter;  // empty: every workload
    // Of a single-copy run (of each process, with many); of a run of
    // copies, the windows and their length.
    int repetitions = default_repetitions;
    double min_time = default_min_time;
    double min_warmup_time = 0;
    std::string format = "console";  // a renderer's name
    std::string out_file;  // empty: none
    std::string out_format = "json";
    // --benchmark_report_aggregates_only: Google Benchmark's JSON and CSV
    // leave out the repetitions. The runner measures every repetition
    // either way, so neither of Google Benchmark's aggregates flags is
    // passed on.
    bool aggregates_only = false;
    // --benchmark_display_aggregates_only: so does the JSON or CSV on
    // standard output, while the out file keeps them.
    bool display_aggregates_only = false;
    colour_choice colour = colour_choice::automatic;
    progress_mode progress = progress_mode::automatic;
    std::vector<std::string> benchmark_flags;
};

struct parsed_options {
    options values;
    std::string refusal;  // empty, or why the command line is refused, in one sentence
};

// Reads the command line. --help, -h and --version are answered wherever they
// stand, so with them nothing is refused.
parsed_options parse_options(int argc, const char* const* argv, int allowed_cpu_count);

// How many copies --copies=<value> asks for: a whole number from 1 to the
// number of allowed CPUs, or "all" for every allowed CPU. No two copies ever
// share a CPU, so more copies than CPUs are refused.
struct copies_request {
    int copies = 0;
    std::string error;  // empty when the value is accepted
};
copies_request parse_copies(const std::string& value, int allowed_cpu_count);

// Hands the flags to Google Benchmark, once; they stay for the rest of the
// process, as Google Benchmark keeps the program's name. Empty, or why one
// is refused.
std::string pass_to_google_benchmark(const options& o);

// The text of --help: the runner's options and those of Google Benchmark
// that it takes. Written with stdio.
void print_help(const options& o);

// Ends text written with stdio to standard output, as Google Benchmark's
// help is: 0, or 1 and a line on standard error when any write of it failed,
// though a later one may have succeeded.
int finish_stdio_output(std::FILE* out);
