#include "single_copy.h"

#include "estimate.h"
#include "timed_unit.h"

#include <chrono>
#include <map>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

// A single copy's body under Google Benchmark: each iteration one unit timed
// as every mode times it, setting the work up and checking it left out of
// the measured time; after the timing the last unit's result is checked,
// and the run marked as failed when it differs.
void time_units(benchmark::State& state, const workload* w)
{
    const workload_hooks& hooks = w->hooks;
    const std::string why = hooks.set_up();
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    double measured_seconds = 0;
    for (auto _ : state) {
        const double seconds = time_one_unit(hooks).seconds();
        state.SetIterationTime(seconds);
        measured_seconds += seconds;
    }
    // Google Benchmark's own statistics (mean, stddev, cv) cover these.
    for (const auto& counter : hooks.counters(measured_seconds / static_cast<double>(state.iterations())))
        state.counters[counter.first] = counter.second;
    const std::string problem = hooks.check();
    if (!problem.empty())
        state.SkipWithError(("invalid: " + problem).c_str());
}

// Keeps Google Benchmark's entries, by workload, and shows nothing.
class collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            runs_[run.run_name.function_name].push_back(run);
    }
    std::vector<Run> entries_of(const std::string& name) { return runs_[name]; }

private:
    std::map<std::string, std::vector<Run>> runs_;
};

benchmark::TimeUnit benchmark_unit(time_unit unit)
{
    return unit == time_unit::milliseconds ? benchmark::kMillisecond : benchmark::kMicrosecond;
}

}  // namespace

workload_result result_of_entries(const workload& w, const std::vector<Run>& runs)
{
    workload_result result;
    result.work = &w;
    result.times.disturbed = -1;
    for (const Run& run : runs) {
        if (run.error_occurred) {
            result.error = run.error_message;
            continue;
        }
        if (run.run_type != Run::RT_Aggregate) {
            result.measured.push_back({run.iterations, run.real_accumulated_time, run.cpu_accumulated_time, 0});
            continue;
        }
        const std::string& name = run.aggregate_name;
        if (name == "disturbed") {
            // A share, not a time: the renderers show it with the rating.
            result.times.disturbed = run.real_accumulated_time;
            continue;
        }
        repetition_statistic statistic{name, run.iterations, run.real_accumulated_time, run.cpu_accumulated_time,
                                       run.aggregate_unit == benchmark::kPercentage, {}};
        const bool own = name == "rating" || name == "rating_low" || name == "rating_high" || name == "median";
        if (!own)
            for (const auto& counter : run.counters)
                statistic.counters[counter.first] = counter.second.value;
        result.statistics.push_back(statistic);
        if (!own || run.iterations <= 0)
            continue;
        const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        if (name == "rating") {
            result.times.time = seconds;
            result.repetitions = static_cast<std::size_t>(run.iterations);
        } else if (name == "rating_low") {
            result.times.low = seconds;
        } else if (name == "rating_high") {
            result.times.high = seconds;
        } else {
            result.median = seconds;
        }
    }
    if (result.error.empty() && result.repetitions == 0)
        result.error = "no repetition was rated";
    return result;
}

suite_results measure_single_copy(const std::vector<const workload*>& workloads, int repetitions, progress* shown)
{
    // Google Benchmark calls a workload's body once a repetition, and a few
    // more times in the first to choose the number of iterations: counted
    // up to the repetitions, those calls tell how far the run is.
    std::map<const workload*, int> started;
    int all_started = 0;
    const double all = static_cast<double>(workloads.size()) * repetitions;
    const auto timed = [&](benchmark::State& state, const workload* w) {
        // Before the timed loop: no part of a repetition's time.
        if (started[w] < repetitions) {
            ++started[w];
            ++all_started;
        }
        if (shown != nullptr)
            shown->step(w->name, (all_started - 1) / all);
        time_units(state, w);
    };
    for (const workload* w : workloads)
        benchmark::RegisterBenchmark(w->name, timed, w)
            ->UseManualTime()
            ->Unit(benchmark_unit(w->unit))
            ->ComputeStatistics("rating", rating_time)
            ->ComputeStatistics("rating_low", rating_low_time)
            ->ComputeStatistics("rating_high", rating_high_time)
            ->ComputeStatistics("disturbed", disturbed_share, benchmark::kPercentage);
    collector entries;
    benchmark::RunSpecifiedBenchmarks(&entries);
    benchmark::ClearRegisteredBenchmarks();
    suite_results results;
    for (const workload* w : workloads)
        results.workloads.push_back(result_of_entries(*w, entries.entries_of(w->name)));
    return results;
}
