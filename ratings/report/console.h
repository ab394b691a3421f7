#pragma once

#include "machine.h"
#include "notices.h"
#include "results.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

// The report a person reads: every line within this many columns.
constexpr std::size_t console_width = 120;

// A rate in a workload's unit, with its decimals, as every table shows it.
std::string rate_text(const workload& w, double rate);

// The machine and the plan of the run (its copies, or its processes):
// shown before the run, so from results only the plan is read.
void write_console_header(std::ostream& out, const machine_facts& facts, const suite_results& results);

// The results as tables of rates (higher is faster) in each workload's own
// unit, then what they mean, whether every result was right, and the notices.
void write_console_results(std::ostream& out, const suite_results& results, const std::vector<notice>& notices);

// What the run's intervals cover and what they do not, one sentence: the
// console's footer and the JSON's context say it alike.
std::string interval_covers(const suite_results& results);

// The whole report: the header when whole, then the results with the
// run's notices; context_out takes nothing.
void write_console_report(std::ostream& out, std::ostream& context_out, const machine_facts& facts,
                          const suite_results& results, bool whole);

// The text of --version.
std::string version_text(const std::string& program, const machine_facts& facts);

// text broken at blanks into lines of at most width columns, each ending in
// a newline; the lines after the first start with indent. A word longer
// than a line stays whole.
std::string wrapped(const std::string& text, std::size_t width, const std::string& indent);
