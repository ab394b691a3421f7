#include "copies_mode.h"

#include "copies.h"
#include "estimate.h"
#include "table_reporter.h"
#include "throughput.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace {

using namespace std::chrono;
using Run = benchmark::BenchmarkReporter::Run;

// Between the start message and the common interval every copy already
// works: all of them are then running when the interval opens, and the
// processor has had time to settle on its clock under the full load.
constexpr auto warm_up = milliseconds(50);

// How many times each workload is measured, alone and as copies, in turn
// with the others; the windows are shared out between the rounds.
constexpr int measuring_rounds = 5;

// In the child: units back to back from the start message until the first
// unit that ends after the interval, so that every copy keeps the machine
// loaded for the whole common interval. A unit counts in the window in which
// it started, if it started inside the interval and ended before its end.
copy_windows measure_windows(const unit_of_work& work, copy_clock::time_point start, copy_clock::duration window,
                             int count)
{
    copy_windows windows;
    windows.seconds.assign(static_cast<std::size_t>(count), 0.0);
    windows.units.assign(static_cast<std::size_t>(count), 0);
    const copy_clock::time_point end = start + window * count;
    for (;;) {
        work.prepare();
        const copy_clock::time_point begin = copy_clock::now();
        work.run();
        const copy_clock::time_point done = copy_clock::now();
        if (begin >= start && begin < end && done <= end) {
            const auto k = static_cast<std::size_t>((begin - start) / window);
            windows.seconds[k] += duration<double>(done - begin).count();
            ++windows.units[k];
        }
        if (done >= end)
            break;
    }
    windows.problem = work.check();
    return windows;
}

// A unit's worth in the rate's unit: the rate of a unit that takes a second.
double rate_per_unit(const unit_of_work& work)
{
    return work.counters(1.0).at(work.rate_name).value;
}

// Adds the windows of a later round; a copy's first wrong result stays.
void append_windows(copy_windows& all, const copy_windows& round)
{
    all.seconds.insert(all.seconds.end(), round.seconds.begin(), round.seconds.end());
    all.units.insert(all.units.end(), round.units.begin(), round.units.end());
    if (all.problem.empty())
        all.problem = round.problem;
}

// Runs the workload once per CPU, all at once. Empty, or what failed.
std::string measure(const unit_of_work& work, const std::vector<int>& cpus, const copies_settings& settings,
                    std::vector<copy_windows>& figures)
{
    copy_clock::duration window = duration_cast<copy_clock::duration>(duration<double>(settings.window_seconds));
    if (window <= copy_clock::duration::zero())
        window = copy_clock::duration(1);
    copy_tasks tasks;
    tasks.get_ready = [&work](int) {
        const std::string why = work.set_up();
        if (!why.empty())
            throw std::runtime_error(why);
        // The first unit touches the data for the first time.
        work.prepare();
        work.run();
    };
    tasks.work = [&](int, copy_clock::time_point start) {
        return encode_windows(measure_windows(work, start, window, settings.windows));
    };
    const copies_outcome outcome = run_copies(cpus, tasks, warm_up);
    if (!outcome.failure.empty())
        return outcome.failure;
    figures.assign(cpus.size(), {});
    for (std::size_t k = 0; k < cpus.size(); ++k)
        if (!decode_windows(outcome.results[k], figures[k]) ||
            figures[k].seconds.size() != static_cast<std::size_t>(settings.windows))
            return "copy " + std::to_string(k) + " (CPU " + std::to_string(cpus[k]) + ") sent an unreadable result";
    return {};
}

struct workload_result {
    const unit_of_work* work = nullptr;
    throughput figures;
    std::string invalid;  // which copies computed a wrong result
};

}  // namespace

std::string cpu_list(const std::vector<int>& cpus)
{
    std::string text;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        text += (text.empty() ? "" : ",") + std::to_string(cpus[i]);
        if (j > i)
            text += "-" + std::to_string(cpus[j]);
        i = j + 1;
    }
    return text;
}

namespace {

std::string rate_text(const unit_of_work& work, double rate)
{
    char text[64];
    std::snprintf(text, sizeof text, work.rate_label == std::string("KFlints/sec") ? "%.1f" : "%.0f", rate);
    return text;
}

// Google Benchmark's entries for one workload: its rating and the two ends of
// the rating's interval, as in a single-copy run, with the throughput figures
// as counters.
std::vector<Run> workload_runs(const workload_result& result, int family, const copies_settings& settings)
{
    const unit_of_work& work = *result.work;
    const throughput& t = result.figures;
    Run base;
    base.run_name.function_name = work.name;
    base.family_index = family;
    base.per_family_instance_index = 0;
    base.iterations = 1;
    base.threads = 1;
    // Google Benchmark's Run leaves these uninitialised; its reporters print
    // the repetition index of an entry that is not an aggregate.
    base.repetition_index = 0;
    base.repetitions = settings.windows;
    base.statistics = nullptr;
    base.time_unit = work.time_unit;
    if (!result.invalid.empty() || !t.error.empty()) {
        base.error_occurred = true;
        base.error_message = result.invalid.empty() ? t.error : "invalid: " + result.invalid;
        return {base};
    }
    base.run_type = Run::RT_Aggregate;
    base.aggregate_unit = benchmark::kTime;
    const std::string rate = work.rate_name;
    const double n = static_cast<double>(t.copies);
    std::vector<Run> runs;
    const auto add = [&](const char* name, double seconds, double aggregate, double efficiency) {
        Run run = base;
        run.aggregate_name = name;
        run.real_accumulated_time = run.cpu_accumulated_time = seconds;
        run.counters = work.counters(seconds);
        run.counters["copies"] = n;
        run.counters["aggregate_" + rate] = aggregate;
        run.counters["efficiency"] = efficiency;
        run.counters["single_copy_" + rate] = t.single;
        run.counters["slowest_copy_" + rate] = t.copy_rates[static_cast<std::size_t>(t.slowest_copy)];
        run.counters["fastest_copy_" + rate] = t.copy_rates[static_cast<std::size_t>(t.fastest_copy)];
        runs.push_back(run);
    };
    add("rating", t.together.time, t.aggregate, t.efficiency);
    // The fast end of the time interval carries the high ends of the rates.
    add("rating_low", t.together.low, t.aggregate_high, t.efficiency_high);
    add("rating_high", t.together.high, t.aggregate_low, t.efficiency_low);
    return runs;
}

void print_table_header(std::ostream& out, const copies_settings& settings)
{
    table_reporter machine;
    machine.SetOutputStream(&out);
    machine.SetErrorStream(&std::cerr);
    // Prints the processor, compiler and kernel flags, as a single-copy run does.
    machine.ReportContext(benchmark::BenchmarkReporter::Context());
    char line[512];
    std::snprintf(line, sizeof line,
                  "Copies:       %zu at once, one per CPU (CPUs %s); each workload runs alone, then as %zu copies\n"
                  "              measured together, over %d windows of %.3g s in %d rounds through the workloads\n\n",
                  settings.cpus.size(), cpu_list(settings.cpus).c_str(), settings.cpus.size(), settings.windows,
                  settings.window_seconds, std::min(settings.windows, measuring_rounds));
    out << line;
    std::snprintf(line, sizeof line, "%-20s %-23s %-26s %14s %14s %14s  %s\n", "Workload", "Aggregate rate",
                  "95% interval", "Slowest copy", "Fastest copy", "One copy alone", "Efficiency (95% interval)");
    out << line;
}

void print_table_row(std::ostream& out, const workload_result& result)
{
    const unit_of_work& work = *result.work;
    const throughput& t = result.figures;
    char line[1024];
    if (!result.invalid.empty() || !t.error.empty()) {
        std::snprintf(line, sizeof line, "%-20s %s%s\n", work.name, result.invalid.empty() ? "" : "invalid: ",
                      result.invalid.empty() ? t.error.c_str() : result.invalid.c_str());
        out << line;
        return;
    }
    const std::string aggregate = rate_text(work, t.aggregate) + " " + work.rate_label;
    const std::string interval = rate_text(work, t.aggregate_low) + " to " + rate_text(work, t.aggregate_high);
    const auto copy = [&](int c) {
        return rate_text(work, t.copy_rates[static_cast<std::size_t>(c)]) + " #" + std::to_string(c);
    };
    char efficiency[64];
    std::snprintf(efficiency, sizeof efficiency, "%.3f (%.3f to %.3f)", t.efficiency, t.efficiency_low,
                  t.efficiency_high);
    std::snprintf(line, sizeof line, "%-20s %-23s %-26s %14s %14s %14s  %s\n", work.name, aggregate.c_str(),
                  interval.c_str(), copy(t.slowest_copy).c_str(), copy(t.fastest_copy).c_str(),
                  rate_text(work, t.single).c_str(), efficiency);
    out << line;
}

std::unique_ptr<benchmark::BenchmarkReporter> machine_reporter(const std::string& format)
{
    // Deprecated in Google Benchmark, but what --benchmark_format=csv prints.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (format == "csv")
        return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
    return std::make_unique<benchmark::JSONReporter>();
}

// Writes every entry through one of Google Benchmark's own reporters.
bool report_runs(benchmark::BenchmarkReporter& reporter, std::ostream& out, const std::vector<std::vector<Run>>& runs)
{
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&std::cerr);
    reporter.ReportContext(benchmark::BenchmarkReporter::Context());
    for (const std::vector<Run>& workload : runs)
        reporter.ReportRuns(workload);
    reporter.Finalize();
    out.flush();
    return static_cast<bool>(out);
}

// One line on standard error, as for a single-copy run; errno says why.
int write_failure(const std::string& destination)
{
    std::fprintf(stderr, "error: the ratings could not be written to %s: %s\n", destination.c_str(),
                 errno != 0 ? std::strerror(errno) : "write error");
    return 1;
}

}  // namespace

copies_settings copies_settings_for(const run_options& options, int copies)
{
    copies_settings settings;
    const std::vector<int> cpus = allowed_cpus();
    settings.cpus.assign(cpus.begin(), cpus.begin() + copies);
    // As Google Benchmark reads its flags, the last one counts.
    for (const char* argument : options.benchmark_args) {
        if (argument == nullptr)
            continue;
        const std::string flag = argument;
        if (flag.rfind("--benchmark_repetitions=", 0) == 0)
            settings.windows = std::atoi(flag.c_str() + flag.find('=') + 1);
        else if (flag.rfind("--benchmark_min_time=", 0) == 0)
            settings.window_seconds = std::atof(flag.c_str() + flag.find('=') + 1);
    }
    settings.format = options.format;
    settings.out = options.out_file;
    settings.out_format = options.out_format;
    return settings;
}

int run_copies_mode(const std::vector<const unit_of_work*>& workloads, const copies_settings& settings)
{
    const bool table = settings.format.empty() || settings.format == "console";
    if (table)
        print_table_header(std::cout, settings);
    // In rounds: each round measures every workload alone and then as
    // copies, for its share of the windows, so that a slow phase of the
    // machine, which can last seconds, falls on every workload, alone and
    // together, alike.
    const int rounds = std::min(settings.windows, measuring_rounds);
    std::vector<copy_windows> alone(workloads.size()), together(workloads.size() * settings.cpus.size());
    for (int round = 0; round < rounds; ++round) {
        copies_settings block = settings;
        block.windows = settings.windows * (round + 1) / rounds - settings.windows * round / rounds;
        for (std::size_t i = 0; i < workloads.size(); ++i) {
            const unit_of_work& work = *workloads[i];
            std::vector<copy_windows> one, all;
            std::string failure = measure(work, {settings.cpus[0]}, block, one);
            if (failure.empty())
                failure = measure(work, settings.cpus, block, all);
            if (!failure.empty()) {
                std::cout.flush();
                std::fprintf(stderr, "error: %s with %zu copies: %s\n", work.name, settings.cpus.size(),
                             failure.c_str());
                return 1;
            }
            append_windows(alone[i], one[0]);
            for (std::size_t c = 0; c < all.size(); ++c)
                append_windows(together[i * settings.cpus.size() + c], all[c]);
        }
    }

    std::vector<std::string> warnings;
    std::vector<std::vector<Run>> runs;
    int invalid = 0;
    for (std::size_t i = 0; i < workloads.size(); ++i) {
        const unit_of_work* work = workloads[i];
        workload_result result;
        result.work = work;
        const std::vector<copy_windows> copies(together.begin() + static_cast<std::ptrdiff_t>(i * settings.cpus.size()),
                                               together.begin() +
                                                   static_cast<std::ptrdiff_t>((i + 1) * settings.cpus.size()));
        result.invalid = invalid_copies(copies, settings.cpus);
        if (!alone[i].problem.empty())
            result.invalid = "the copy alone (CPU " + std::to_string(settings.cpus[0]) + "): " + alone[i].problem +
                             (result.invalid.empty() ? "" : "; ") + result.invalid;
        if (result.invalid.empty())
            result.figures = rate_throughput(copies, alone[i], rate_per_unit(*work));
        if (!result.invalid.empty() || !result.figures.error.empty())
            ++invalid;
        if (result.invalid.empty() && result.figures.error.empty()) {
            const std::string n = " with " + std::to_string(settings.cpus.size()) + " copies";
            for (const std::string& w : {disturbance_message(work->name + n, result.figures.together.disturbed),
                                         disturbance_message(work->name + std::string(" alone"),
                                                             result.figures.alone.disturbed)})
                if (!w.empty())
                    warnings.push_back("warning: " + w);
        }
        if (table)
            print_table_row(std::cout, result);
        runs.push_back(workload_runs(result, static_cast<int>(runs.size()), settings));
    }

    bool written = true;
    errno = 0;
    if (table) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "\nAggregate: the summed rate of the copies that the fastest %.0f%% of the common windows "
                      "reached, with its %.0f%% interval; efficiency: the aggregate over %zu times the rate of one "
                      "copy alone.\n",
                      100 * rating_quantile, 100 * interval_confidence, settings.cpus.size());
        std::cout << line;
        if (invalid == 0)
            std::cout << "Every copy of every workload computed its known result.\n";
        else
            std::cout << invalid << " workload(s) have no valid throughput rating.\n";
        if (benchmark::CPUInfo::Get().scaling == benchmark::CPUInfo::ENABLED)
            warnings.push_back("warning: CPU frequency scaling is on, so the clock rate, and with it every "
                               "rating, may change during the run");
        for (const std::string& w : warnings)
            std::cout << w << "\n";
        std::cout.flush();
        written = static_cast<bool>(std::cout);
    } else {
        written = report_runs(*machine_reporter(settings.format), std::cout, runs);
    }
    if (!written)
        return write_failure("standard output");
    if (!settings.out.empty()) {
        errno = 0;
        std::ofstream file(settings.out);
        if (!file || !report_runs(*machine_reporter(settings.out_format), file, runs))
            return write_failure(settings.out);
    }
    return invalid == 0 ? 0 : 1;
}
