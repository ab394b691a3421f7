// Times the suite's workloads with a high-resolution clock, checks that each
// still computes its known result, and rates them in the suite's own units.
// Google Benchmark does the repetitions, the statistics and the JSON and
// CSV output; by default the results are shown as one table.

#include "about.h"
#include "table_reporter.h"
#include "workloads.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
    if (const int status = answer_about_options(argc, argv); status >= 0)
        return status;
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
    add_machine_context();
    add_version_context();
    benchmark::Initialize(&arg_count, args.data());
    if (benchmark::ReportUnrecognizedArguments(arg_count, args.data()))
        return 2;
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
