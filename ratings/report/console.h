#pragma once

#include "machine.h"
#include "notices.h"
#include "results.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

// The report a person reads is laid out for a width: on a pipe or in a
// file this many columns, so that its layout does not change with where it
// was run.
constexpr std::size_t console_width = 80;

// Whether to colour the console report: --benchmark_color's auto, true or false.
enum class colour_choice { automatic, always, never };

// How the console report is shown: its width, and whether verdicts and
// warnings are coloured.
struct console_style {
    std::size_t width = console_width;
    bool colour = false;
};

// The style of a report written to the descriptor fd: the width is COLUMNS
// when it is a positive number, else the terminal's when fd is one, else
// console_width; colour on a terminal, unless NO_COLOR is set to anything
// or TERM is dumb, and as the choice says when it is not automatic.
console_style terminal_style(int fd, const char* columns, const char* no_color, const char* term,
                             colour_choice choice);

// The style of the console report on standard output, set once before the
// report; a report written elsewhere (a file) has the plain style.
void show_standard_output_as(const console_style& style);
const console_style& style_of(const std::ostream& out);

// A rate in a workload's unit, with its decimals, as every table shows it.
std::string rate_text(const workload& w, double rate);

// The machine and the plan of the run (its copies, or its processes):
// shown before the run, so from results only the plan is read.
void write_console_header(std::ostream& out, const machine_facts& facts, const suite_results& results,
                          const console_style& style = {});

// The results as tables of rates (higher is faster) in each workload's own
// unit, then what they mean, whether every result was right, and the notices.
void write_console_results(std::ostream& out, const suite_results& results, const std::vector<notice>& notices,
                           const console_style& style = {});

// Whether the run's intervals reach their confidence: with too few
// processes, repetitions or windows they are the widest range, fastest to
// slowest, as a note says.
bool intervals_confident(const suite_results& results);

// What the run's intervals cover and what they do not, one sentence: the
// console's footer and the JSON's context say it alike.
std::string interval_covers(const suite_results& results);

// The whole report in the style of out: the header when whole, then the
// results with the run's notices; context_out takes nothing.
void write_console_report(std::ostream& out, std::ostream& context_out, const machine_facts& facts,
                          const suite_results& results, bool whole);

// The text of --version, in lines of console_width columns at most.
std::string version_text(const std::string& program, const machine_facts& facts);

struct system_condition;

// The conditions of --check-system as lines a person reads, each advice
// wrapped under its condition to width columns (its command kept whole, to
// be copied), and a last line that says whether anything would be steadier.
std::string system_check_text(const std::vector<system_condition>& conditions, std::size_t width);

// text broken at blanks into lines of at most width columns, each ending in
// a newline; the lines after the first start with indent. A word longer
// than a line stays whole.
std::string wrapped(const std::string& text, std::size_t width, const std::string& indent);
