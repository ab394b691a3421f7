#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Records the machine context for every output format: processor, compiler
// and the flags the kernels were built with.
void add_machine_context();

// Shows the results as one table: per workload the rating (the time of one
// unit of work) with its interval, the median, the share of disturbed
// repetitions, the ratings in the suite's own units and the verdict of the
// check, then what a disturbed run means for its ratings. Meant to be shown
// through a suite_reporter, which hands it the aggregates in the suite's
// terms.
class table_reporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct workload_result {
        std::string time_unit;
        // Times of one unit of work; with a single repetition there are no
        // aggregates and all of them are that repetition's.
        double rating = 0, low = 0, high = 0, median = 0;
        double disturbed = -1;  // negative: not known
        std::size_t repetitions = 0;
        benchmark::UserCounters counters, low_counters, high_counters;
        std::string error;
    };
    std::vector<std::string> order_;
    std::map<std::string, workload_result> results_;
    bool scaling_enabled_ = false;
};
