/*
 * Prints the results as a text table and supplies the machine's description to the other output
 * formats. ReportContext writes the heading, ReportRuns gathers the figures of each workload in
 * results_ without printing, and Finalize writes the rows, then the explanation, notes and
 * warnings. order_ keeps the names in the order of their first run, and scaling_enabled_ carries
 * one fact from the heading to the closing warnings. An invalid workload travels as a run with an
 * error, set by report_invalid.
 */
#include "table_reporter.h"

#include "address_layout.h"
#include "estimate.h"
#include "workloads.h"

#include <cstdio>
#include <fstream>
#include <ostream>
#include <thread>

#ifndef RATINGS_KERNEL_FLAGS
// Printed when the build passes no flags; a definition from the build must be a string literal
// too.
#define RATINGS_KERNEL_FLAGS "unknown"
#endif

namespace {

// Takes the first line of /proc/cpuinfo with one of the known keys, since the key differs between
// processor architectures and the line may recur for each core. Where the file cannot be opened,
// the loop ends at once and the fallback is returned.
std::string processor_name()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Cuts the blanks between key and colon: in "model name", a tab and a colon, the last
        // character that is not blank is at 9, so the first 10 are kept.
        const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        if (key == "model name" || key == "Processor" || key == "cpu model" || key == "Hardware")
            return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
    return "unknown processor";
}

std::string compiler_name()
{
#if defined(__clang__)
    // __clang_version__ may end in a blank.
    std::string name = "clang++ " __clang_version__;
    // The text begins with clang++, so a character that is not blank is always found.
    return name.substr(0, name.find_last_not_of(' ') + 1);
#elif defined(__GNUC__)
    return "g++ " __VERSION__;
#elif defined(_MSC_VER)
    return "MSVC " + std::to_string(_MSC_VER);
#else
    return "unknown compiler";
#endif
}

// Takes one or two numbers; a pattern with a single conversion ignores b. The patterns must
// convert doubles, and a text beyond 127 characters is cut.
std::string format(const char* pattern, double a, double b = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// The rating's counters, with the interval of its main rate: slow holds the
// counters at the slow end of the time's interval, fast at the fast end.
std::string rating_text(const benchmark::UserCounters& counters, const benchmark::UserCounters& slow,
                        const benchmark::UserCounters& fast)
{
    // A missing counter reads as 0 instead of being inserted, as operator[] would do on a map that
    // is not const.
    const auto value = [](const benchmark::UserCounters& c, const char* name) {
        const auto found = c.find(name);
        return found == c.end() ? 0.0 : found->second.value;
    };
    const auto interval = [&](const char* pattern, const char* name) {
        return format(pattern, value(slow, name), value(fast, name));
    };
    // The counters present decide the wording, so a workload with other counter names needs a
    // branch of its own here; without one its last column stays empty.
    if (counters.count("kflops"))
        return format("%.0f kflops ", value(counters, "kflops")) + interval("(%.0f to %.0f)", "kflops") +
               format(", ratio %.5f", value(counters, "ratio"));
    if (counters.count("us_per_pass"))
        return format("%.4f us per pass, ", value(counters, "us_per_pass")) +
               format("%.0f passes/sec ", value(counters, "passes_per_sec")) +
               interval("(%.0f to %.0f)", "passes_per_sec");
    if (counters.count("KFlints_per_sec"))
        return format("%.1f KFlints/sec ", value(counters, "KFlints_per_sec")) +
               interval("(%.1f to %.1f)", "KFlints_per_sec");
    return "";
}

}  // namespace

// Set by report_invalid and not cleared here, so it covers the whole process.
bool any_workload_invalid = false;

// The error makes Google Benchmark mark the run as failed; ReportRuns then stores the message, and
// Finalize prints it in place of the figures.
void report_invalid(benchmark::State& state, const std::string& problem)
{
    any_workload_invalid = true;
    state.SkipWithError(("invalid: " + problem).c_str());
}

// Adds the facts to Google Benchmark's own context, which its JSON reporter writes out; the table
// prints the same ones itself in ReportContext.
void add_machine_context()
{
    benchmark::AddCustomContext("processor", processor_name());
    benchmark::AddCustomContext("compiler", compiler_name());
    benchmark::AddCustomContext("kernel_flags", RATINGS_KERNEL_FLAGS);
    benchmark::AddCustomContext("address_layout", address_layout());
}

bool table_reporter::ReportContext(const Context& context)
{
    std::ostream& out = GetOutputStream();
    const benchmark::CPUInfo& cpu = context.cpu_info;
    out << "Processor:    " << processor_name() << ", " << cpu.num_cpus << " logical cores"
        << format(", %.0f MHz\n", cpu.cycles_per_second / 1e6);
    out << "Compiler:     " << compiler_name() << "\n";
    out << "Kernel flags: " << RATINGS_KERNEL_FLAGS << "\n";
    out << "Addresses:    " << address_layout() << "\n";
    // The list is empty on systems that give no load average.
    if (!cpu.load_avg.empty())
        out << "Load average: " << format("%.2f", cpu.load_avg[0]) << "\n";
    // Only a definite answer counts: an unknown scaling state gives no warning in Finalize.
    scaling_enabled_ = cpu.scaling == benchmark::CPUInfo::ENABLED;
    out << "\n";
    return true;
}

void table_reporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        const std::string name = run.run_name.function_name;
        // Asked before results_[name] below creates the entry, so each name enters order_ once.
        if (results_.count(name) == 0)
            order_.push_back(name);
        workload_result& result = results_[name];
        result.time_unit = benchmark::GetTimeUnitString(run.time_unit);
        if (run.error_occurred) {
            // Nothing clears the error again, so one failed repetition makes the whole workload
            // invalid, whatever its other runs bring.
            result.error = run.error_message;
            continue;
        }
        // The time of one iteration in the run's own time unit, the one stored just above.
        const double time = run.GetAdjustedRealTime();
        if (run.run_type == Run::RT_Iteration) {
            // Kept until the aggregates arrive; a single repetition has none.
            if (result.disturbed < 0) {
                result.rating = result.low = result.high = result.median = time;
                result.counters = result.low_counters = result.high_counters = run.counters;
                result.repetitions = 1;
            }
        } else if (run.aggregate_name == "rating") {
            result.rating = time;
            result.counters = run.counters;
            // Google Benchmark sets an aggregate's iterations to the number of repetitions it was
            // computed from.
            result.repetitions = static_cast<std::size_t>(run.iterations);
        } else if (run.aggregate_name == "rating_low") {
            result.low = time;
            result.low_counters = run.counters;
        } else if (run.aggregate_name == "rating_high") {
            result.high = time;
            result.high_counters = run.counters;
        } else if (run.aggregate_name == "median") {
            result.median = time;
        } else if (run.aggregate_name == "disturbed") {
            // Read directly, not through time, because a share must be neither divided by the
            // iterations nor converted to a time unit.
            result.disturbed = run.real_accumulated_time;
        }
    }
}

void table_reporter::Finalize()
{
    std::ostream& out = GetOutputStream();
    char line[512];
    std::snprintf(line, sizeof line, "%-20s %13s %25s %13s %9s  %s\n", "Workload", "Rating", "95% interval", "Median",
                  "Disturbed", "Rating in the suite's units, with its interval");
    out << line;
    std::vector<std::string> warnings;
    int invalid = 0;
    // 0 means that no workload has valid figures; the texts about the rating and its interval are
    // then left out.
    std::size_t fewest_repetitions = 0;
    for (const std::string& name : order_) {
        const workload_result& r = results_[name];
        if (!r.error.empty()) {
            ++invalid;
            std::snprintf(line, sizeof line, "%-20s %s\n", name.c_str(), r.error.c_str());
            out << line;
            continue;
        }
        const std::string unit = " " + r.time_unit;
        const std::string interval = format("%.3f to ", r.low) + format("%.3f", r.high) + unit;
        // A negative share means that no disturbed aggregate came, as with a single repetition, so
        // there is nothing to show or to warn about.
        const std::string disturbed = r.disturbed < 0 ? "-" : format("%.0f%%", 100 * r.disturbed);
        // The longer time gives the lower rate, so the counters of the high end are passed as the
        // slow ones. For a dense solve of 100 to 125 microseconds the interval reads 5493333 to
        // 6866667 kflops, lower rate first.
        std::snprintf(line, sizeof line, "%-20s %13s %25s %13s %9s  %s\n", name.c_str(),
                      (format("%.3f", r.rating) + unit).c_str(), interval.c_str(),
                      (format("%.3f", r.median) + unit).c_str(), disturbed.c_str(),
                      rating_text(r.counters, r.high_counters, r.low_counters).c_str());
        out << line;
        if (r.disturbed >= 0) {
            const std::string message = disturbance_message(name, r.disturbed);
            if (!message.empty())
                warnings.push_back("warning: " + message);
        }
        // The smallest count is kept because the notes below speak for the whole table, and the
        // workload with the fewest repetitions has the weakest interval.
        if (fewest_repetitions == 0 || r.repetitions < fewest_repetitions)
            fewest_repetitions = r.repetitions;
    }
    out << "\n";
    if (fewest_repetitions > 0) {
        std::snprintf(line, sizeof line,
                      "Rating: the time of one unit of work that the fastest %.0f%% of the repetitions reached; the "
                      "interval holds the true %.0fth percentile with %.0f%% confidence.\n",
                      100 * rating_quantile, 100 * rating_quantile, 100 * interval_confidence);
        out << line;
    }
    if (invalid == 0)
        out << "Every workload computed its known result.\n";
    else
        out << invalid << " workload(s) computed a wrong result and have no valid rating.\n";
    if (fewest_repetitions > 0 && !interval_ranks(fewest_repetitions).full_confidence) {
        // Counts up from the present number until interval_ranks reports full confidence, so that
        // the note can name the repetitions needed.
        std::size_t enough = fewest_repetitions;
        while (!interval_ranks(enough).full_confidence)
            ++enough;
        std::snprintf(line, sizeof line,
                      "note: %zu repetitions are too few for a %.0f%% interval (%zu are needed); the interval shown "
                      "covers less.\n",
                      fewest_repetitions, 100 * interval_confidence, enough);
        out << line;
    }
    if (scaling_enabled_)
        warnings.push_back("warning: CPU frequency scaling is on, so the clock rate, and with it every "
                           "rating, may change during the run");
    // Held back until here so that warnings do not break up the rows of the table.
    for (const std::string& w : warnings)
        out << w << "\n";
    out.flush();
}
