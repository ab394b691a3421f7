/*
 * Writes finished results through Google Benchmark's own JSON and CSV reporters. Facts about the
 * machine and the run become text pairs of context, and each workload becomes report entries:
 * those already measured or, for a run of copies, three aggregates built from its throughput
 * figures. add_benchmark_context has to be called before write_benchmark_format for its pairs to
 * be in the report, since the context is written ahead of the entries.
 */
#include "benchmark_format.h"

#include "estimate.h"
#include "notices.h"
#include "single_copy.h"

#include <cstdio>
#include <memory>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

// Every format but csv gives JSON, console included.
std::unique_ptr<benchmark::BenchmarkReporter> reporter_for(output_format format)
{
    // Deprecated in Google Benchmark, but what --benchmark_format=csv prints.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (format == output_format::csv)
        return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
    return std::make_unique<benchmark::JSONReporter>();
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
    if (results.copies()) {
        context.emplace_back("copies", std::to_string(results.plan.cpus.size()));
        context.emplace_back("copy_cpus", cpu_list(results.plan.cpus));
    } else {
        context.emplace_back("processes", std::to_string(results.processes));
        context.emplace_back("repetitions_per_process", std::to_string(results.repetitions_per_process));
        // Drift is given for more than one process; %.4g writes a change of 0.0123456 as 0.01235.
        if (results.processes > 1) {
            char change[32];
            std::snprintf(change, sizeof change, "%.4g", results.drift.change);
            context.emplace_back("drift", change);
            context.emplace_back("drifted", results.drift.drifted ? "true" : "false");
        }
    }
    for (const workload_result& r : results.workloads) {
        const double disturbed = results.copies() ? r.copies.together.disturbed : r.times.disturbed;
        // A failed workload gets no verdict, nor does one with a negative disturbed share.
        if (r.error.empty() && disturbed >= 0)
            context.emplace_back(std::string("verdict ") + r.work->name, verdict_text(judge_run(disturbed)));
    }
    std::string notes;
    for (const notice& n : notices_of(results, facts.frequency_scaling))
        notes += (notes.empty() ? "" : "\n") + notice_text(n);
    if (!notes.empty())
        context.emplace_back("notes", notes);
    return context;
}

void add_benchmark_context(const machine_facts& facts, const suite_results& results)
{
    for (const auto& entry : benchmark_context(facts, results))
        benchmark::AddCustomContext(entry.first, entry.second);
}

// An empty plan.cpus marks a single-copy run, whose entries are returned as they are. For copies,
// family goes into the entry that the aggregates are copied from.
std::vector<Run> entries_of(const workload_result& result, const copies_plan& plan, int family)
{
    if (plan.cpus.empty())
        return result.entries;
    const workload& work = *result.work;
    const throughput& t = result.copies;
    Run base = workload_entry(work, family, plan.windows);
    // A failed workload becomes one entry with its message. Returning here also keeps the code
    // below from indexing copy_rates when there may be no rates.
    if (!result.error.empty()) {
        base.error_occurred = true;
        base.error_message = result.error;
        return {base};
    }
    base.run_type = Run::RT_Aggregate;
    base.aggregate_unit = benchmark::kTime;
    const std::string rate = work.rate_name;
    std::vector<Run> runs;
    // Each call starts from a fresh copy of base. The workload's own counters are worked out from
    // the given seconds, while the aggregate rate and the efficiency are passed in.
    const auto add = [&](const char* name, double seconds, double aggregate, double efficiency) {
        Run run = base;
        run.aggregate_name = name;
        run.real_accumulated_time = run.cpu_accumulated_time = seconds;
        for (const auto& counter : work.hooks.counters(seconds))
            run.counters[counter.first] = counter.second;
        run.counters["copies"] = static_cast<double>(t.copies);
        run.counters["aggregate_" + rate] = aggregate;
        run.counters["efficiency"] = efficiency;
        run.counters["single_copy_" + rate] = t.single;
        run.counters["slowest_copy_" + rate] = t.copy_rates[static_cast<std::size_t>(t.slowest_copy)];
        run.counters["fastest_copy_" + rate] = t.copy_rates[static_cast<std::size_t>(t.fastest_copy)];
        // cpu_single and plan.cpus share an index, and the counter is named after the CPU: if
        // plan.cpus[1] is 6, the name ends in _cpu6. A CPU without a positive rate gets no
        // counter.
        for (std::size_t c = 0; c < t.cpu_single.size(); ++c)
            if (t.cpu_single[c] > 0)
                run.counters["single_copy_" + rate + "_cpu" + std::to_string(plan.cpus[c])] = t.cpu_single[c];
        runs.push_back(run);
    };
    add("rating", t.together.time, t.aggregate, t.efficiency);
    // back() is the rating entry until the next add, so these two lines must stay before it.
    runs.back().counters["disturbed"] = t.together.disturbed;
    runs.back().counters["disturbed_alone"] = t.alone.disturbed;
    // The fast end of the time interval carries the high ends of the rates.
    add("rating_low", t.together.low, t.aggregate_high, t.efficiency_high);
    add("rating_high", t.together.high, t.aggregate_low, t.efficiency_low);
    return runs;
}

void write_benchmark_format(std::ostream& out, std::ostream& context_out, output_format format,
                            const suite_results& results)
{
    const std::unique_ptr<benchmark::BenchmarkReporter> reporter = reporter_for(format);
    // The streams are set first because ReportContext already writes: JSON puts the context in
    // out, CSV on the error stream, which leaves out to the rows.
    reporter->SetOutputStream(&out);
    reporter->SetErrorStream(&context_out);
    reporter->ReportContext(benchmark::BenchmarkReporter::Context());
    // In one call: a CSV header needs the counters of every workload.
    std::vector<Run> all;
    // k doubles as the family number, so the third workload has family 2.
    for (std::size_t k = 0; k < results.workloads.size(); ++k) {
        const std::vector<Run> entries = entries_of(results.workloads[k], results.plan, static_cast<int>(k));
        all.insert(all.end(), entries.begin(), entries.end());
    }
    if (!all.empty())
        reporter->ReportRuns(all);
    // Needed even with no entries, as it closes the JSON document.
    reporter->Finalize();
    out.flush();
}
