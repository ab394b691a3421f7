#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Records the machine context for every output format: processor, compiler
// and the flags the kernels were built with.
void add_machine_context();

// Shows the results as one table: per workload the median time with its
// spread, the ratings in the suite's own units and the verdict of the
// check, then warnings about a noisy measurement.
class table_reporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct workload_result {
        std::string time_unit;
        double median = 0, min = 0, max = 0;
        double cv = -1;  // negative: a single repetition has no spread
        benchmark::UserCounters counters;
        std::string error;
    };
    std::vector<std::string> order_;
    std::map<std::string, workload_result> results_;
    bool scaling_enabled_ = false;
};
