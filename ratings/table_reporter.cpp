#include "table_reporter.h"

#include "about.h"
#include "workloads.h"

#include <cstdio>
#include <fstream>
#include <ostream>
#include <thread>

#ifndef RATINGS_KERNEL_FLAGS
#define RATINGS_KERNEL_FLAGS "unknown"
#endif

namespace {

// Above this coefficient of variation the median is not to be trusted.
constexpr double large_cv = 0.05;

std::string processor_name()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        if (key == "model name" || key == "Processor" || key == "cpu model" || key == "Hardware")
            return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
    return "unknown processor";
}

std::string format(const char* pattern, double a, double b = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

std::string rating_text(const benchmark::UserCounters& counters)
{
    const auto value = [&](const char* name) { return counters.at(name).value; };
    if (counters.count("kflops"))
        return format("%.0f kflops, ratio %.5f", value("kflops"), value("ratio"));
    if (counters.count("us_per_pass"))
        return format("%.4f us per pass, %.0f passes/sec", value("us_per_pass"), value("passes_per_sec"));
    if (counters.count("KFlints_per_sec"))
        return format("%.1f KFlints/sec", value("KFlints_per_sec"));
    return "";
}

}  // namespace

bool any_workload_invalid = false;

void report_invalid(benchmark::State& state, const std::string& problem)
{
    any_workload_invalid = true;
    state.SkipWithError(("invalid: " + problem).c_str());
}

void add_machine_context()
{
    benchmark::AddCustomContext("processor", processor_name());
    benchmark::AddCustomContext("compiler", compiler_name());
    benchmark::AddCustomContext("kernel_flags", RATINGS_KERNEL_FLAGS);
}

bool table_reporter::ReportContext(const Context& context)
{
    std::ostream& out = GetOutputStream();
    const benchmark::CPUInfo& cpu = context.cpu_info;
    out << "Processor:    " << processor_name() << ", " << cpu.num_cpus << " logical cores"
        << format(", %.0f MHz\n", cpu.cycles_per_second / 1e6);
    out << "Compiler:     " << compiler_name() << "\n";
    out << "Kernel flags: " << RATINGS_KERNEL_FLAGS << "\n";
    if (!cpu.load_avg.empty())
        out << "Load average: " << format("%.2f", cpu.load_avg[0]) << "\n";
    scaling_enabled_ = cpu.scaling == benchmark::CPUInfo::ENABLED;
    out << "\n";
    return true;
}

void table_reporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        const std::string name = run.run_name.function_name;
        if (results_.count(name) == 0)
            order_.push_back(name);
        workload_result& result = results_[name];
        result.time_unit = benchmark::GetTimeUnitString(run.time_unit);
        if (run.error_occurred) {
            result.error = run.error_message;
            continue;
        }
        if (run.run_type == Run::RT_Iteration) {
            // Kept until the aggregates arrive; a single repetition has none.
            if (result.cv < 0) {
                const double time = run.GetAdjustedRealTime();
                result.median = time;
                result.min = result.min == 0 || time < result.min ? time : result.min;
                result.max = time > result.max ? time : result.max;
                result.counters = run.counters;
            }
        } else if (run.aggregate_name == "median") {
            result.median = run.GetAdjustedRealTime();
            result.counters = run.counters;
        } else if (run.aggregate_name == "min") {
            result.min = run.GetAdjustedRealTime();
        } else if (run.aggregate_name == "max") {
            result.max = run.GetAdjustedRealTime();
        } else if (run.aggregate_name == "cv") {
            result.cv = run.real_accumulated_time;
        }
    }
}

void table_reporter::Finalize()
{
    std::ostream& out = GetOutputStream();
    char line[512];
    std::snprintf(line, sizeof line, "%-20s %13s %13s %13s %7s  %s\n", "Workload", "Median", "Min", "Max", "CV",
                  "Rating");
    out << line;
    std::vector<std::string> warnings;
    int invalid = 0;
    for (const std::string& name : order_) {
        const workload_result& r = results_[name];
        if (!r.error.empty()) {
            ++invalid;
            std::snprintf(line, sizeof line, "%-20s %s\n", name.c_str(), r.error.c_str());
            out << line;
            continue;
        }
        const std::string unit = " " + r.time_unit;
        const std::string cv = r.cv < 0 ? "-" : format("%.1f%%", 100 * r.cv);
        std::snprintf(line, sizeof line, "%-20s %13s %13s %13s %7s  %s\n", name.c_str(),
                      (format("%.3f", r.median) + unit).c_str(), (format("%.3f", r.min) + unit).c_str(),
                      (format("%.3f", r.max) + unit).c_str(), cv.c_str(), rating_text(r.counters).c_str());
        out << line;
        if (r.cv > large_cv)
            warnings.push_back("warning: " + name + " varies by " + cv +
                               " between repetitions; its median is not reliable");
    }
    out << "\n";
    if (invalid == 0)
        out << "Every workload computed its known result.\n";
    else
        out << invalid << " workload(s) computed a wrong result and have no valid rating.\n";
    if (scaling_enabled_)
        warnings.push_back("warning: CPU frequency scaling is on, so the clock rate, and with it every "
                           "rating, may change during the run");
    for (const std::string& w : warnings)
        out << w << "\n";
    out.flush();
}
