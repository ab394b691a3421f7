// Times the suite's workloads with a high-resolution clock, checks that each
// still computes its known result, and rates them in the suite's own units:
// one copy of each under Google Benchmark, or with --copies many copies at
// once as the machine's throughput. By default the results are shown as
// tables; Google Benchmark's JSON and CSV carry the same results.

#include "benchmark_format.h"
#include "children.h"
#include "console.h"
#include "renderers.h"
#include "copies.h"
#include "machine.h"
#include "notices.h"
#include "options.h"
#include "out_file.h"
#include "progress.h"
#include "results.h"
#include "single_copy.h"
#include "workers.h"
#include "workload.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <unistd.h>

#ifndef SYNTHBENCH_CONTACT
#define SYNTHBENCH_CONTACT "synthbench maintainers"
#endif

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
};

std::string reason_of(const destination& d)
{
    return d.error != 0 ? std::strerror(d.error) : "write error";
}

// One line on standard error, as the programs write it.
int report_write_failure(const std::string& name, const std::string& reason)
{
    std::fprintf(stderr, "error: the ratings could not be written to %s: %s\n", name.c_str(), reason.c_str());
    return 1;
}

int refuse(const options& o, const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", o.program.c_str(), why.c_str());
    return 2;
}

void write_report(destination& d, std::ostream& context_out, const renderer& format, const machine_facts& facts,
                  const suite_results& results, bool whole)
{
    errno = 0;
    format.render(d.out, context_out, facts, results, whole);
    d.check();
}

}  // namespace

int main(int argc, char** argv)
{
    hold_standard_descriptors();
    // A reader that quits is a failed write, said in one line, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<int> cpus = allowed_cpus();
    const parsed_options parsed = parse_options(argc, argv, static_cast<int>(cpus.size()));
    const options& o = parsed.values;
    errno = 0;
    if (o.help) {
        print_help(o, SYNTHBENCH_CONTACT);
        return finish_stdio_output(stdout);
    }
    if (o.version) {
        std::fputs(version_text(o.program, build_facts()).c_str(), stdout);
        return finish_stdio_output(stdout);
    }
    if (!parsed.refusal.empty())
        return refuse(o, parsed.refusal);
    std::vector<const workload*> chosen;
    if (const std::string unmatched = choose_workloads(o.filter, suite_workloads(), chosen); !unmatched.empty())
        return refuse(o, unmatched);
    if (const std::string unknown = pass_to_google_benchmark(o); !unknown.empty())
        return refuse(o, unknown);
    if (o.list_workloads) {
        for (const workload* w : chosen)
            std::printf("%s\n", w->name);
        return finish_stdio_output(stdout);
    }
    use_fixed_address_layout(argv);
    if (o.worker) {
        std::fputs(worker_report(measure_single_copy(chosen, o.repetitions)).c_str(), stdout);
        return finish_stdio_output(stdout);
    }

    const machine_facts facts = collect_machine_facts(cpus);
    suite_results results;
    if (o.copies > 1) {
        results.mode = run_mode::copies;
        results.plan = plan_copies(cpus, o.copies, o.repetitions, o.min_time);
    } else {
        results.mode = o.processes > 1 ? run_mode::processes : run_mode::one_process;
        results.processes = o.processes;
        results.repetitions_per_process = o.repetitions;
    }

    destination shown{std::cout, "standard output"};
    result_file file;
    destination filed{file.stream(), o.out_file};
    if (!o.out_file.empty())
        if (const std::string refused = file.open(o.out_file); !refused.empty())
            return refuse(o, refused);
    const renderer& shown_format = *renderer_named(o.format);
    const renderer& filed_format = *renderer_named(o.out_format);
    if (shown_format.before_run != nullptr) {
        errno = 0;
        shown_format.before_run(shown.out, facts, results);
        shown.check();
    }

    const bool terminal = isatty(STDERR_FILENO) == 1;
    progress shown_progress(o.progress == progress_mode::always || (o.progress == progress_mode::automatic && terminal));
    if (results.copies()) {
        const std::string failure = measure_copies(chosen, results.plan, results, &shown_progress);
        shown_progress.erase();
        if (!failure.empty()) {
            std::cout.flush();
            std::fprintf(stderr, "error: %s\n", failure.c_str());
            return 1;
        }
    } else if (results.mode == run_mode::processes) {
        const std::vector<std::string> arguments(argv, argv + argc);
        const std::string failure =
            measure_in_processes(chosen, o.processes, o.repetitions,
                                 worker_patience(chosen.size(), o.repetitions, o.min_time, o.min_warmup_time),
                                 arguments, &shown_progress, results);
        shown_progress.erase();
        if (!failure.empty()) {
            std::cout.flush();
            std::fprintf(stderr, "error: %s\n", failure.c_str());
            return 1;
        }
    } else {
        results = measure_single_copy(chosen, o.repetitions, &shown_progress);
        results.repetitions_per_process = o.repetitions;
        shown_progress.erase();
    }

    add_benchmark_context(facts, results);
    // The file first, so that what standard output cannot take is kept.
    std::string file_failure;
    if (!o.out_file.empty()) {
        write_report(filed, file.stream(), filed_format, facts, results, true);
        const std::string committed = file.commit();
        file_failure = filed.failed ? reason_of(filed) : committed;
    }
    if (!shown.failed)
        write_report(shown, std::cerr, shown_format, facts, results, false);
    if (!file_failure.empty())
        return report_write_failure(filed.name, file_failure);
    if (shown.failed)
        return report_write_failure(shown.name, reason_of(shown));
    return exit_status(results);
}
