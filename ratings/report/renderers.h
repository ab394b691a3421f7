#pragma once

#include "machine.h"
#include "results.h"

#include <ostream>
#include <string>

// An output format: its name on the command line, and how the results are
// rendered in it.
struct renderer {
    const char* format;
    // What is shown on standard output before the run, which takes a while
    // (from the results, only the run's mode and plan are known then);
    // nullptr when the format shows nothing before its report.
    void (*before_run)(std::ostream& out, const machine_facts& facts, const suite_results& planned);
    // The report. context_out takes what the format writes beside it (the
    // context of Google Benchmark's CSV); whole is false when before_run's
    // part is already on out.
    void (*render)(std::ostream& out, std::ostream& context_out, const machine_facts& facts,
                   const suite_results& results, bool whole);
};

// Every format's source in report/formats/ registers its row with a static
// one of these; the formats are listed by rank, whatever order the linker
// runs the registrations in.
struct renderer_registration {
    renderer_registration(int rank, const renderer& r);
};

// Every format, by rank: the console's first.
const std::vector<renderer>& renderers();

// The renderer of a format's name, or nullptr.
const renderer* renderer_named(const std::string& format);

// The names of the formats, as a sentence lists them: "console, json or csv".
std::string format_names();
