// Times the suite's workloads with a high-resolution clock, checks that each
// still computes its known result, and rates them in the suite's own units.
// Google Benchmark does the repetitions, the statistics and the JSON and
// CSV output; by default the results are shown as one table.

#include "copies.h"
#include "copies_mode.h"
#include "table_reporter.h"
#include "workloads.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void register_workloads()
{
    auto configure = [](benchmark::internal::Benchmark* b) {
        return b->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    };
    configure(benchmark::RegisterBenchmark("dense_solve/double", solvmat_d::time_dense_solve));
    configure(benchmark::RegisterBenchmark("dense_solve/single", solvmat_s::time_dense_solve));
    configure(benchmark::RegisterBenchmark("integer_passes", time_integer_passes))->Unit(benchmark::kMillisecond);
    configure(benchmark::RegisterBenchmark("mix_kernel/double", flint_d::time_mix_kernel));
    configure(benchmark::RegisterBenchmark("mix_kernel/single", flint_s::time_mix_kernel));
}

bool has_flag(int argc, char** argv, const char* name)
{
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && (argv[i][length] == '=' || argv[i][length] == '\0'))
            return true;
    return false;
}

std::string flag_value(int argc, char** argv, const char* name)
{
    const std::size_t length = std::strlen(name);
    std::string value;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
            value = argv[i] + length + 1;
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    // --copies=N is the runner's own flag; Google Benchmark never sees it.
    const std::vector<int> cpus = allowed_cpus();
    int copies = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--copies", 8) != 0 || (argv[i][8] != '=' && argv[i][8] != '\0'))
            continue;
        const copies_request request = parse_copies(argv[i][8] == '=' ? argv[i] + 9 : "", static_cast<int>(cpus.size()));
        if (!request.error.empty()) {
            std::fprintf(stderr, "error: %s\n", request.error.c_str());
            return 2;
        }
        copies = request.copies;
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        --i;
    }

    // Defaults come first, so that the same flags given by the user win.
    std::vector<char*> args = {argv[0]};
    static char repetitions[] = "--benchmark_repetitions=5";
    static char min_time[] = "--benchmark_min_time=0.5";
    if (!has_flag(argc, argv, "--benchmark_repetitions"))
        args.push_back(repetitions);
    if (!has_flag(argc, argv, "--benchmark_min_time"))
        args.push_back(min_time);
    args.insert(args.end(), argv + 1, argv + argc);
    int arg_count = static_cast<int>(args.size());
    args.push_back(nullptr);

    const std::string format = flag_value(argc, argv, "--benchmark_format");
    copies_settings copy_settings;
    if (copies > 1) {
        const int given = arg_count;
        copy_settings.cpus.assign(cpus.begin(), cpus.begin() + copies);
        copy_settings.windows = std::atoi(flag_value(given, args.data(), "--benchmark_repetitions").c_str());
        copy_settings.window_seconds = std::atof(flag_value(given, args.data(), "--benchmark_min_time").c_str());
        copy_settings.filter = flag_value(given, args.data(), "--benchmark_filter");
        copy_settings.format = format;
        copy_settings.out = flag_value(given, args.data(), "--benchmark_out");
        copy_settings.out_format = flag_value(given, args.data(), "--benchmark_out_format");
        benchmark::AddCustomContext("copies", std::to_string(copies));
        benchmark::AddCustomContext("copy_cpus", cpu_list(copy_settings.cpus));
    }
    add_machine_context();
    benchmark::Initialize(&arg_count, args.data());
    if (benchmark::ReportUnrecognizedArguments(arg_count, args.data()))
        return 2;
    if (copies > 1)
        return run_copies_mode({&solvmat_d::dense_solve_unit, &solvmat_s::dense_solve_unit, &integer_passes_unit,
                                &flint_d::mix_kernel_unit, &flint_s::mix_kernel_unit},
                               copy_settings);
    register_workloads();

    if (format.empty() || format == "console") {
        table_reporter table;
        benchmark::RunSpecifiedBenchmarks(&table);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return any_workload_invalid ? 1 : 0;
}
