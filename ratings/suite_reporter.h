#pragma once

#include "workloads.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The aggregates that the runner adds to Google Benchmark's own, computed by
// the functions of estimate.h.
void add_rating_statistics(benchmark::internal::Benchmark* b);

// Hands Google Benchmark's results on to another reporter (the table, or
// Google Benchmark's JSON or CSV reporter) in the suite's terms:
//  - one name per workload, the one registered: Google Benchmark appends
//    "/manual_time" to the name of every manually timed benchmark, and
//    the settings of a benchmark's own repetitions or iterations;
//  - every workload at once, in the order of the workload table, after the
//    run: interleaved repetitions finish the workloads in a random order,
//    and a CSV header needs the counters of every workload;
//  - the counters of the aggregates that stand for the time of one unit of
//    work (rating, rating_low, rating_high and the median) computed from
//    that time, since a statistic of a rate counter is not the rate of the
//    same statistic of the times; the disturbed share has no counters.
// After the run it tells whether its stream took every byte.
class suite_reporter : public benchmark::BenchmarkReporter {
public:
    suite_reporter(benchmark::BenchmarkReporter& shown, const std::vector<workload>& workloads);

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // After Finalize: true when everything reached the output stream; else
    // the errno of the failure, when one was seen.
    bool written() const { return written_; }
    int write_error() const { return write_error_; }

private:
    void note_stream_state();

    benchmark::BenchmarkReporter& shown_;
    const std::vector<workload>& workloads_;
    std::map<std::string, std::vector<Run>> runs_;
    bool written_ = true;
    int write_error_ = 0;
};
