// Times the suite's workloads with a high-resolution clock, checks that each
// still computes its known result, and rates them in the suite's own units.
// Google Benchmark does the repetitions, their interleaving, the statistics
// and the JSON and CSV output; by default the results are shown as one
// table.

#include "about.h"
#include "address_layout.h"
#include "copies.h"
#include "copies_mode.h"
#include "run_options.h"
#include "suite_reporter.h"
#include "table_reporter.h"
#include "workloads.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<benchmark::BenchmarkReporter> make_reporter(const std::string& format)
{
    if (format == "json")
        return std::make_unique<benchmark::JSONReporter>();
    if (format == "csv") {
        // Deprecated in Google Benchmark, and still the reporter of its own
        // --benchmark_format=csv.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
    }
    return std::make_unique<table_reporter>();
}

// One line on standard error, as the programs write it, for a report that
// did not reach its destination.
int report_write_failure(const suite_reporter& reporter, const std::string& destination)
{
    std::fprintf(stderr, "error: the ratings could not be written to %s: %s\n", destination.c_str(),
                 reporter.write_error() != 0 ? std::strerror(reporter.write_error()) : "write error");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int status = answer_about_options(argc, argv); status >= 0)
        return status;
    use_fixed_address_layout(argv);
    int copies = 1;
    const std::string refused_copies = take_copies_flag(argc, argv, copies);
    if (!refused_copies.empty()) {
        std::fprintf(stderr, "ratings: %s\n", refused_copies.c_str());
        return 2;
    }
    run_options options;
    const std::string refused = read_run_options(argc, argv, options);
    if (!refused.empty()) {
        std::fprintf(stderr, "ratings: %s\n", refused.c_str());
        return 2;
    }
    std::vector<const workload*> chosen;
    const std::string unmatched = choose_workloads(options.filter, suite_workloads(), chosen);
    if (!unmatched.empty()) {
        std::fprintf(stderr, "ratings: %s\n", unmatched.c_str());
        return 2;
    }
    if (options.list_workloads) {
        for (const workload* w : chosen)
            std::printf("%s\n", w->name);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

    // Read before Google Benchmark takes its flags out of the arguments.
    const copies_settings copy_settings = copies_settings_for(options, copies);
    add_machine_context();
    add_version_context();
    int arg_count = static_cast<int>(options.benchmark_args.size()) - 1;
    benchmark::Initialize(&arg_count, options.benchmark_args.data());
    if (benchmark::ReportUnrecognizedArguments(arg_count, options.benchmark_args.data()))
        return 2;
    if (copies > 1) {
        const unit_of_work* const units[] = {&solvmat_d::dense_solve_unit, &solvmat_s::dense_solve_unit,
                                             &integer_passes_unit, &flint_d::mix_kernel_unit,
                                             &flint_s::mix_kernel_unit};
        std::vector<const unit_of_work*> copied;
        for (const workload* w : chosen)
            for (const unit_of_work* unit : units)
                if (std::strcmp(unit->name, w->name) == 0)
                    copied.push_back(unit);
        benchmark::AddCustomContext("copies", std::to_string(copies));
        benchmark::AddCustomContext("copy_cpus", cpu_list(copy_settings.cpus));
        return run_copies_mode(copied, copy_settings);
    }
    for (const workload* w : chosen)
        add_rating_statistics(
            benchmark::RegisterBenchmark(w->name, w->time)->UseManualTime()->Unit(w->time_unit));

    std::unique_ptr<benchmark::BenchmarkReporter> shown = make_reporter(options.format);
    suite_reporter display(*shown, suite_workloads());
    std::unique_ptr<benchmark::BenchmarkReporter> filed;
    std::unique_ptr<suite_reporter> file;
    if (!options.out_file.empty()) {
        filed = make_reporter(options.out_format);
        file = std::make_unique<suite_reporter>(*filed, suite_workloads());
    }
    benchmark::RunSpecifiedBenchmarks(&display, file.get());
    benchmark::Shutdown();

    std::cout.flush();
    if (!display.written())
        return report_write_failure(display, "standard output");
    if (file && !file->written())
        return report_write_failure(*file, options.out_file);
    return any_workload_invalid ? 1 : 0;
}
