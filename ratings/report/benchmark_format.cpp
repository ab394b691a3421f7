/*
 * Writes the finished results of a run as JSON or CSV through Google Benchmark's own reporters,
 * and describes the run in key and value pairs for their context. The two writers differ in the
 * reporter they construct; a shared helper turns the results into records and drives that reporter
 * from context to finish. The pairs take another route: they go into Google Benchmark's
 * process-wide context, which the reporters read as they print it, so they must be added before a
 * writer is called.
 */
#include "benchmark_format.h"

#include "benchmark_records.h"
#include "console.h"
#include "estimate.h"
#include "notices.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

// The order of calls is fixed: for JSON, ReportContext opens the object and its list of
// benchmarks, and Finalize closes them. The reporter keeps pointers to both streams and owns
// neither.
void write_with(benchmark::BenchmarkReporter& reporter, std::ostream& out, std::ostream& context_out,
                const suite_results& results)
{
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&context_out);
    reporter.ReportContext(benchmark::BenchmarkReporter::Context());
    // In one call: a CSV header needs the counters of every workload.
    const std::vector<Run> records = benchmark_records(results);
    // Without records, JSON still ends as a well-formed empty list, and CSV gets no header row.
    if (!records.empty())
        reporter.ReportRuns(records);
    reporter.Finalize();
    out.flush();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> benchmark_context(const machine_facts& facts,
                                                                   const suite_results& results)
{
    std::vector<std::pair<std::string, std::string>> context = {{"processor", facts.processor},
                                                                {"compiler", facts.compiler},
                                                                {"kernel_flags", facts.kernel_flags},
                                                                {"address_layout", facts.address_layout},
                                                                {"version", facts.version}};
    // A run of copies is described by its CPUs, one copy to each; processes, minimum time and
    // drift are left out.
    if (results.copies()) {
        context.emplace_back("copies", std::to_string(results.plan.cpus.size()));
        context.emplace_back("copy_cpus", cpu_list(results.plan.cpus));
    } else {
        context.emplace_back("processes", std::to_string(results.processes));
        context.emplace_back("repetitions_per_process", std::to_string(results.repetitions_per_process));
        if (results.min_time > 0) {
            char seconds[32];
            // 17 significant digits are enough to read the same double back; 0.02 still prints as
            // 0.02.
            std::snprintf(seconds, sizeof seconds, "%.17g", results.min_time);
            context.emplace_back("min_time", seconds);
        }
        if (results.mode == run_mode::processes) {
            char change[32];
            std::snprintf(change, sizeof change, "%.4g", results.drift.change);
            context.emplace_back("drift", change);
            context.emplace_back("drifted", results.drift.drifted ? "true" : "false");
        }
    }
    context.emplace_back("interval_covers", interval_covers(results));
    if (results.earlier_runs > 0) {
        char spread[32];
        // Stored as a fraction, written as a percentage: 0.034 becomes 3.4.
        std::snprintf(spread, sizeof spread, "%.3g", 100 * results.between_runs_spread);
        context.emplace_back("between_runs_spread", spread);
        context.emplace_back("between_runs_count", std::to_string(results.earlier_runs));
    }
    for (const workload_result& r : results.workloads) {
        // A negative figure means there is none, and the verdict is then left out. A workload that
        // failed adds no keys.
        const double disturbed = results.copies() ? r.copies.together.disturbed : r.times.disturbed;
        if (!r.error.empty())
            continue;
        const std::string name = r.work->name;
        if (disturbed >= 0)
            context.emplace_back("verdict " + name, verdict_text(judge_disturbance(disturbed)));
        context.emplace_back("unit " + name, r.work->rate_label);
        context.emplace_back("rate_counter " + name, r.work->rate_name);
        if (r.work->timed_function != nullptr) {
            context.emplace_back("instructions_function " + name, r.work->timed_function);
            context.emplace_back("passes_per_unit " + name, std::to_string(r.work->passes_per_unit));
        }
    }
    std::string notes;
    for (const notice& n : notices_of(results, facts.frequency_scaling))
        notes += (notes.empty() ? "" : "\n") + notice_text(n);
    if (!notes.empty())
        context.emplace_back("notes", notes);
    return context;
}

// Google Benchmark keeps the first value given for a key, so a second call could not update the
// context.
void add_benchmark_context(const machine_facts& facts, const suite_results& results)
{
    for (const auto& entry : benchmark_context(facts, results))
        benchmark::AddCustomContext(entry.first, entry.second);
}

void write_benchmark_json(std::ostream& out, std::ostream& context_out, const machine_facts&,
                          const suite_results& results, bool)
{
    // Made anew for each call, because a reporter remembers what it has already begun to print.
    benchmark::JSONReporter reporter;
    write_with(reporter, out, context_out, results);
}

void write_benchmark_csv(std::ostream& out, std::ostream& context_out, const machine_facts&,
                         const suite_results& results, bool)
{
    // Deprecated in Google Benchmark, but what --benchmark_format=csv prints.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    benchmark::CSVReporter reporter;
#pragma GCC diagnostic pop
    write_with(reporter, out, context_out, results);
}
