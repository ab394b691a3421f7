/*
 * Collects Google Benchmark's runs and passes them to the wrapped reporter in one call at the end.
 * ReportContext joins the streams, ReportRuns stores renamed copies in runs_, and Finalize empties
 * that map into a single list. note_stream_state follows the writes and keeps the first failure
 * for written and write_error.
 */
#include "suite_reporter.h"

#include "estimate.h"

#include <cerrno>
#include <ostream>

void add_rating_statistics(benchmark::internal::Benchmark* b)
{
    // The first three are times; the share is registered as a percentage so that it is not scaled
    // like one.
    b->ComputeStatistics("rating", rating_time)
        ->ComputeStatistics("rating_low", rating_low_time)
        ->ComputeStatistics("rating_high", rating_high_time)
        ->ComputeStatistics("disturbed", disturbed_share, benchmark::kPercentage);
}

namespace {

bool stands_for_one_unit(const std::string& aggregate)
{
    return aggregate == "rating" || aggregate == "rating_low" || aggregate == "rating_high" || aggregate == "median";
}

}  // namespace

suite_reporter::suite_reporter(benchmark::BenchmarkReporter& shown, const std::vector<workload>& workloads)
    : shown_(shown), workloads_(workloads)
{
}

bool suite_reporter::ReportContext(const Context& context)
{
    // Google Benchmark points this reporter at the --benchmark_out file; the
    // reporter shown writes wherever this one does.
    shown_.SetOutputStream(&GetOutputStream());
    shown_.SetErrorStream(&GetErrorStream());
    // Flushed here, not later by Google Benchmark, so that the errno of a
    // failed write is still there to be read.
    errno = 0;
    const bool go_on = shown_.ReportContext(context);
    GetOutputStream().flush();
    note_stream_state();
    return go_on;
}

void suite_reporter::ReportRuns(const std::vector<Run>& runs)
{
    for (Run run : runs) {
        const std::string name = run.run_name.function_name;
        // A fresh name drops the parts Google Benchmark would append when it prints the run.
        run.run_name = benchmark::BenchmarkName();
        run.run_name.function_name = name;
        if (run.run_type == Run::RT_Aggregate && !run.error_occurred) {
            const workload* known = nullptr;
            for (const workload& w : workloads_)
                if (name == w.name)
                    known = &w;
            // An aggregate's accumulated time covers all its iterations, so it is divided first:
            // 0.015 seconds over 150 iterations is 0.0001 seconds per unit.
            if (run.aggregate_name == "disturbed")
                run.counters.clear();
            else if (known != nullptr && stands_for_one_unit(run.aggregate_name) && run.iterations > 0)
                run.counters = known->counters(run.real_accumulated_time / static_cast<double>(run.iterations));
        }
        runs_[name].push_back(run);
    }
}

void suite_reporter::Finalize()
{
    std::vector<Run> all;
    for (const workload& w : workloads_) {
        const auto found = runs_.find(w.name);
        if (found == runs_.end())
            continue;
        all.insert(all.end(), found->second.begin(), found->second.end());
        runs_.erase(found);
    }
    // Runs under names outside the table come last, in the map's alphabetical order.
    for (const auto& rest : runs_)
        all.insert(all.end(), rest.second.begin(), rest.second.end());
    runs_.clear();
    errno = 0;
    if (!all.empty())
        shown_.ReportRuns(all);
    // Looked at before the wrapped Finalize, whose calls could change errno.
    note_stream_state();
    shown_.Finalize();
    GetOutputStream().flush();
    note_stream_state();
}

void suite_reporter::note_stream_state()
{
    // The first failure's errno is the one that says why.
    if (written_ && !GetOutputStream()) {
        written_ = false;
        write_error_ = errno;
    }
}
