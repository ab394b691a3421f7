#pragma once

#include "machine.h"
#include "options.h"
#include "results.h"

#include <benchmark/benchmark.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What the context of Google Benchmark's JSON and CSV says of a run: the
// machine, the version, a run of copies, each workload's verdict on how
// disturbed it was, as "verdict <name>", and the run's notes, one a line.
std::vector<std::pair<std::string, std::string>> benchmark_context(const machine_facts& facts,
                                                                   const suite_results& results);

// That context, given to Google Benchmark; once per process.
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
