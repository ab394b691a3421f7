#pragma once

#include "machine.h"
#include "options.h"
#include "results.h"

#include <benchmark/benchmark.h>

#include <ostream>
#include <vector>

// The machine, the version and a run of copies in the context of Google
// Benchmark's JSON and CSV; once per process.
void add_benchmark_context(const machine_facts& facts, const suite_results& results);

// Google Benchmark's entries for one workload: those of its single-copy
// run, or for a run of copies its rating and the two ends of the rating's
// interval, as in a single-copy run, with the throughput figures as
// counters. family is the workload's place in the report.
std::vector<benchmark::BenchmarkReporter::Run> entries_of(const workload_result& result, const copies_plan& plan,
                                                          int family);

// The results through Google Benchmark's own JSON or CSV reporter; the CSV
// context goes to context_out, as Google Benchmark writes it.
void write_benchmark_format(std::ostream& out, std::ostream& context_out, output_format format,
                            const suite_results& results);
