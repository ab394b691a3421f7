// Times the suite's workloads with a high-resolution clock, checks that each
// still computes its known result, and rates them in the suite's own units:
// one copy of each under Google Benchmark, or with --copies many copies at
// once as the machine's throughput. By default the results are shown as
// tables; Google Benchmark's JSON and CSV carry the same results.

#include "benchmark_format.h"
#include "children.h"
#include "console.h"
#include "copies.h"
#include "machine.h"
#include "options.h"
#include "out_file.h"
#include "progress.h"
#include "renderers.h"
#include "results.h"
#include "run_record.h"
#include "single_copy.h"
#include "system_check.h"
#include "workers.h"
#include "workload.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>

#include <unistd.h>

namespace {

// Where a report goes, and whether it got there: the errno of the first
// failed write says why it did not.
struct destination {
    std::ostream& out;
    std::string name;
    bool failed = false;
    int error = 0;

    void check()
    {
        out.flush();
        if (!failed && !out) {
            failed = true;
            error = errno;
        }
    }

    std::string reason() const { return error != 0 ? std::strerror(error) : "write error"; }
};

// What the steps of a run share, filled in as it goes.
struct run {
    parsed_options parsed;
    std::vector<int> cpus;
    std::vector<const workload*> chosen;
    machine_facts facts;
    suite_results results;
    const renderer* shown_format = nullptr;
    const renderer* filed_format = nullptr;
    result_file file;
    destination shown{std::cout, "standard output"};
    destination filed{file.stream(), {}};
    // The record of this machine's runs, when this run goes into it; why
    // the record is left alone, if it is.
    std::string record_path;
    std::optional<recorded_run> recorded;
    std::string record_refusal;
};

// A step ends the run with an exit status, or hands it on.
using ending = std::optional<int>;

ending refuse(const options& o, const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", o.program.c_str(), why.c_str());
    return 2;
}

// One line on standard error, as the programs write it.
ending report_write_failure(const std::string& name, const std::string& reason)
{
    std::fprintf(stderr, "error: the ratings could not be written to %s: %s\n", name.c_str(), reason.c_str());
    return 1;
}

// What needs no measurement: help, the version, a refused command line,
// the listing of the workloads.
ending answer(run& r)
{
    const options& o = r.parsed.values;
    errno = 0;
    if (o.help) {
        print_help(o);
        return finish_stdio_output(stdout);
    }
    if (o.version) {
        std::fputs(version_text(o.program, build_facts()).c_str(), stdout);
        return finish_stdio_output(stdout);
    }
    if (!r.parsed.refusal.empty())
        return refuse(o, r.parsed.refusal);
    if (o.check_system) {
        // Another root is for the tests, which give a tree of fixture files.
        const char* root = std::getenv("SYNTHBENCH_SYSTEM_ROOT");
        const console_style style =
            terminal_style(STDOUT_FILENO, std::getenv("COLUMNS"), std::getenv("NO_COLOR"), std::getenv("TERM"), o.colour);
        std::fputs(system_check_text(check_system(root != nullptr ? root : ""), style.width).c_str(), stdout);
        return finish_stdio_output(stdout);
    }
    if (const std::string unmatched = choose_workloads(o.filter, suite_workloads(), r.chosen); !unmatched.empty())
        return refuse(o, unmatched);
    if (const std::string unknown = pass_to_google_benchmark(o); !unknown.empty())
        return refuse(o, unknown);
    if (o.list_workloads) {
        for (const workload* w : r.chosen)
            std::printf("%s\n", w->name);
        return finish_stdio_output(stdout);
    }
    return {};
}

// A worker of a run of processes measures and writes its times.
ending work_as_worker(run& r)
{
    const options& o = r.parsed.values;
    use_fixed_address_layout(o.command_line);
    if (!o.worker)
        return {};
    std::fputs(worker_report(measure_single_copy(r.chosen, o.repetitions)).c_str(), stdout);
    return finish_stdio_output(stdout);
}

// The machine, the run's mode and plan, and where its reports go; the
// console's header is shown before the run, which takes a while.
ending plan(run& r)
{
    const options& o = r.parsed.values;
    r.facts = collect_machine_facts(r.cpus);
    show_standard_output_as(
        terminal_style(STDOUT_FILENO, std::getenv("COLUMNS"), std::getenv("NO_COLOR"), std::getenv("TERM"), o.colour));
    suite_results& results = r.results;
    if (o.copies > 1) {
        results.mode = run_mode::copies;
        results.plan = plan_copies(r.cpus, o.copies, o.repetitions, o.min_time);
    } else {
        results.mode = o.processes > 1 ? run_mode::processes : run_mode::one_process;
        results.processes = o.processes;
        results.repetitions_per_process = o.repetitions;
    }
    r.shown_format = renderer_named(o.format);
    r.filed_format = renderer_named(o.out_format);
    r.filed.name = o.out_file;
    if (!o.out_file.empty())
        if (const std::string refused = r.file.open(o.out_file); !refused.empty())
            return refuse(o, refused);
    if (r.shown_format->before_run != nullptr) {
        errno = 0;
        r.shown_format->before_run(r.shown.out, r.facts, results);
        r.shown.check();
    }
    return {};
}

// The run in its mode; a failure (of a copy, of a worker) ends it.
ending measure(run& r)
{
    const options& o = r.parsed.values;
    const bool terminal = isatty(STDERR_FILENO) == 1;
    progress shown(o.progress == progress_mode::always || (o.progress == progress_mode::automatic && terminal), stderr,
                   terminal && plain_terminal(std::getenv("TERM")));
    std::string failure;
    switch (r.results.mode) {
    case run_mode::copies:
        failure = measure_copies(r.chosen, r.results.plan, r.results, &shown);
        break;
    case run_mode::processes:
        failure = measure_in_processes(
            r.chosen, o.processes, o.repetitions,
            worker_patience(r.chosen.size(), o.repetitions, o.min_time, o.min_warmup_time), o.command_line, &shown,
            r.results);
        break;
    case run_mode::one_process:
        r.results = measure_single_copy(r.chosen, o.repetitions, &shown);
        r.results.repetitions_per_process = o.repetitions;
        break;
    }
    shown.erase();
    if (failure.empty())
        return {};
    std::cout.flush();
    std::fprintf(stderr, "error: %s\n", failure.c_str());
    return 1;
}

std::string now_in_utc()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "";
    if (gmtime_r(&now, &parts) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string host_name()
{
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The rating as the JSON's rating aggregate carries it, the very figure, so
// that a saved run and its line in the record agree to the last digit.
double recorded_rating(const workload_result& w)
{
    for (const repetition_statistic& s : w.statistics)
        if (s.name == "rating" && s.units > 0) {
            const counter_values counters = w.work->hooks.counters(s.seconds / static_cast<double>(s.units));
            if (const auto rate = counters.find(w.work->rate_name); rate != counters.end())
                return rate->second;
        }
    return rate_at(*w.work, w.times.time);
}

// A single-copy run of the whole suite that rated every workload goes into
// the record of runs, and its report says how this machine's earlier runs
// like it varied. A run of copies is not recorded: its figures are the
// machine's throughput, not one copy's rating. Only reads, after the run.
ending recall(run& r)
{
    const options& o = r.parsed.values;
    r.results.min_time = o.min_time;
    if (r.results.copies() || r.chosen.size() != suite_workloads().size() || unrated_workloads(r.results) > 0 ||
        !run_record_wanted(std::getenv("SYNTHBENCH_RECORD")))
        return {};
    r.record_path = run_record_path(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (r.record_path.empty())
        return {};
    recorded_run now;
    now.host = host_name();
    now.processor = r.facts.processor;
    now.compiler = r.facts.compiler;
    now.kernel_flags = r.facts.kernel_flags;
    now.version = r.facts.version;
    now.processes = r.results.processes;
    now.repetitions = r.results.repetitions_per_process;
    now.min_time = o.min_time;
    for (const workload_result& w : r.results.workloads)
        now.ratings.emplace_back(w.work->name, recorded_rating(w));
    const run_record record = read_run_record(r.record_path);
    r.record_refusal = record.refusal;
    if (!r.record_refusal.empty())
        return {};
    const between_runs earlier = spread_between_runs(record.runs, now);
    r.results.earlier_runs = earlier.runs;
    r.results.between_runs_spread = earlier.spread;
    r.recorded = now;
    return {};
}

// After the report: a record that cannot take the run is said in one line
// and changes neither the report nor the exit status.
void record(run& r)
{
    std::string refusal = r.record_refusal;
    if (refusal.empty() && r.recorded) {
        r.recorded->time = now_in_utc();
        refusal = append_to_run_record(r.record_path, *r.recorded);
    }
    if (!refusal.empty())
        std::fprintf(stderr, "%s: the record of runs %s is left as it is, without this run: %s\n",
                     r.parsed.values.program.c_str(), r.record_path.c_str(), refusal.c_str());
}

void write_report(destination& d, std::ostream& context_out, const renderer& format, const run& r, bool whole)
{
    errno = 0;
    format.render(d.out, context_out, r.facts, r.results, whole);
    d.check();
}

// The file first, so that what standard output cannot take is kept; then
// the status of the results.
ending render(run& r)
{
    const options& o = r.parsed.values;
    r.results.aggregates_only = o.aggregates_only;
    add_benchmark_context(r.facts, r.results);
    std::string file_failure;
    if (!r.filed.name.empty()) {
        write_report(r.filed, r.file.stream(), *r.filed_format, r, true);
        const std::string committed = r.file.commit();
        file_failure = r.filed.failed ? r.filed.reason() : committed;
    }
    r.results.aggregates_only = o.aggregates_only || o.display_aggregates_only;
    if (!r.shown.failed)
        write_report(r.shown, std::cerr, *r.shown_format, r, false);
    if (!file_failure.empty())
        return report_write_failure(r.filed.name, file_failure);
    if (r.shown.failed)
        return report_write_failure(r.shown.name, r.shown.reason());
    return exit_status(r.results);
}

}  // namespace

int main(int argc, char** argv)
{
    hold_standard_descriptors();
    // A reader that quits is a failed write, said in one line, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // A file grown past its limit is a failed write too, said as the system's
    // "File too large", and the temporary is removed.
    std::signal(SIGXFSZ, SIG_IGN);
    run r;
    r.cpus = allowed_cpus();
    r.parsed = parse_options(argc, argv, static_cast<int>(r.cpus.size()));
    for (ending (*step)(run&) : {answer, work_as_worker, plan, measure, recall})
        if (const ending status = step(r))
            return *status;
    const int status = render(r).value_or(0);
    record(r);
    return status;
}
