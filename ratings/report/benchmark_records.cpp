/*
 * Recasts a run's results as Google Benchmark run records, so that its reporters can print them.
 * Each workload starts from one base record, which is copied and filled in: a failed workload
 * gives a single error record, a run of copies gives three aggregates, and other runs give their
 * repetitions followed by their statistics. Times are stored in seconds beside an iteration count;
 * the reporters divide and scale them to the workload's unit.
 */
#include "benchmark_records.h"

#include <string>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

// A record of one workload, of one iteration, to be filled in.
Run workload_record(const workload& w, int family, std::int64_t repetitions)
{
    Run run;
    run.run_name.function_name = w.name;
    run.family_index = family;
    run.per_family_instance_index = 0;
    // With one iteration the reporter leaves a time per unit undivided; records that hold a total
    // over several units set their own count.
    run.iterations = 1;
    run.threads = 1;
    // Google Benchmark's Run leaves these uninitialised; its reporters print
    // the repetition index of an entry that is not an aggregate.
    run.repetition_index = 0;
    run.repetitions = repetitions;
    run.statistics = nullptr;
    run.time_unit = w.unit == time_unit::milliseconds ? benchmark::kMillisecond : benchmark::kMicrosecond;
    return run;
}

void set_counters(Run& run, const counter_values& values)
{
    for (const auto& value : values)
        run.counters[value.first] = value.second;
}

std::vector<Run> copies_records(const workload_result& result, const copies_plan& plan, Run base)
{
    const workload& work = *result.work;
    const throughput& t = result.copies;
    base.run_type = Run::RT_Aggregate;
    base.aggregate_unit = benchmark::kTime;
    const std::string rate = work.rate_name;
    std::vector<Run> runs;
    // The three records share the single, slowest and fastest copy rates; the time, the counters
    // derived from it, the aggregate and the efficiency are each record's own.
    const auto add = [&](const char* name, double seconds, double aggregate, double efficiency) {
        Run run = base;
        run.aggregate_name = name;
        run.real_accumulated_time = run.cpu_accumulated_time = seconds;
        set_counters(run, work.hooks.counters(seconds));
        run.counters["copies"] = static_cast<double>(t.copies);
        run.counters["aggregate_" + rate] = aggregate;
        run.counters["efficiency"] = efficiency;
        run.counters["single_copy_" + rate] = t.single;
        run.counters["slowest_copy_" + rate] = t.copy_rates[static_cast<std::size_t>(t.slowest_copy)];
        run.counters["fastest_copy_" + rate] = t.copy_rates[static_cast<std::size_t>(t.fastest_copy)];
        // Entry c of cpu_single belongs to plan.cpus[c], so the two must stay in step. With CPUs 2
        // and 5 and rates 0 and 7.5, the one counter added ends in _cpu5.
        for (std::size_t c = 0; c < t.cpu_single.size(); ++c)
            if (t.cpu_single[c] > 0)
                run.counters["single_copy_" + rate + "_cpu" + std::to_string(plan.cpus[c])] = t.cpu_single[c];
        runs.push_back(run);
    };
    add("rating", t.together.time, t.aggregate, t.efficiency);
    // Must come before the next add, while back() is still the rating record.
    runs.back().counters["disturbed"] = t.together.disturbed;
    runs.back().counters["disturbed_alone"] = t.alone.disturbed;
    // The fast end of the time interval carries the high ends of the rates.
    add("rating_low", t.together.low, t.aggregate_high, t.efficiency_high);
    add("rating_high", t.together.high, t.aggregate_low, t.efficiency_low);
    return runs;
}

std::vector<Run> repetition_records(const workload_result& result, const suite_results& results, Run base)
{
    const workload& work = *result.work;
    std::vector<Run> runs;
    for (const repetition& r : result.measured) {
        if (results.aggregates_only)
            break;
        Run run = base;
        run.iterations = r.units;
        run.real_accumulated_time = r.seconds;
        run.cpu_accumulated_time = r.cpu_seconds;
        // The record holds the total, but the counters need the time of one unit: 0.02 s over 4
        // units gives 0.005 s.
        set_counters(run, work.hooks.counters(r.seconds / static_cast<double>(r.units)));
        if (r.process > 0)
            run.counters["process"] = static_cast<double>(r.process);
        runs.push_back(run);
        // base carries the index to the next copy, so repetitions are numbered from 0 straight on
        // across processes.
        ++base.repetition_index;
    }
    base.repetition_index = 0;
    base.run_type = Run::RT_Aggregate;
    for (const repetition_statistic& s : result.statistics) {
        Run run = base;
        run.aggregate_name = s.name;
        // A share is a ratio, which the JSON reporter prints as stored, neither divided by the
        // iterations nor scaled to a time unit.
        run.aggregate_unit = s.share ? benchmark::kPercentage : benchmark::kTime;
        run.iterations = s.units;
        run.real_accumulated_time = s.seconds;
        run.cpu_accumulated_time = s.cpu_seconds;
        // Counters that came with the statistic win over derived ones; without units there is
        // nothing to divide by, so none are derived.
        if (!s.counters.empty() || s.units <= 0)
            set_counters(run, s.counters);
        else
            set_counters(run, work.hooks.counters(s.seconds / static_cast<double>(s.units)));
        if (s.name == "rating") {
            if (results.mode == run_mode::processes)
                run.counters["processes"] = static_cast<double>(result.process_times.size());
            if (result.times.disturbed >= 0)
                run.counters["disturbed"] = result.times.disturbed;
        }
        runs.push_back(run);
    }
    return runs;
}

}  // namespace

std::vector<Run> records_of(const workload_result& result, const suite_results& results, int family)
{
    // Counts the measured repetitions even when aggregates_only keeps them out of the records.
    const std::int64_t repetitions = results.copies() ? results.plan.windows
                                                      : static_cast<std::int64_t>(result.measured.size());
    Run base = workload_record(*result.work, family, repetitions);
    // Checked first, so that a failed workload's rates are not indexed and its times not divided.
    if (!result.error.empty()) {
        base.error_occurred = true;
        base.error_message = result.error;
        return {base};
    }
    if (results.copies())
        return copies_records(result, results.plan, base);
    return repetition_records(result, results, base);
}

std::vector<Run> benchmark_records(const suite_results& results)
{
    std::vector<Run> all;
    // The position in the results becomes the family index, and failed workloads keep their place.
    for (std::size_t k = 0; k < results.workloads.size(); ++k) {
        const std::vector<Run> records = records_of(results.workloads[k], results, static_cast<int>(k));
        all.insert(all.end(), records.begin(), records.end());
    }
    return all;
}
