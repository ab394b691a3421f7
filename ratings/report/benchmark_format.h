#pragma once

#include "machine.h"
#include "results.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What the context of Google Benchmark's JSON and CSV says of a run: the
// machine, the version, a run of copies, and for each rated workload its
// verdict on how disturbed it was ("verdict <name>"), the unit of its rate
// as the table prints it ("unit <name>") and the counter that holds that
// rate ("rate_counter <name>"); then the run's notes, one a line.
std::vector<std::pair<std::string, std::string>> benchmark_context(const machine_facts& facts,
                                                                   const suite_results& results);

// That context, given to Google Benchmark; once per process.
void add_benchmark_context(const machine_facts& facts, const suite_results& results);

// The results through Google Benchmark's own JSON or CSV reporter, the
// renderers of json and csv; the CSV context goes to context_out, as Google
// Benchmark writes it. Nothing is shown before the run, so whole changes
// nothing.
void write_benchmark_json(std::ostream& out, std::ostream& context_out, const machine_facts& facts,
                          const suite_results& results, bool whole);
void write_benchmark_csv(std::ostream& out, std::ostream& context_out, const machine_facts& facts,
                         const suite_results& results, bool whole);
