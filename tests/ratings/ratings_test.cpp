#include "table_reporter.h"
#include "test_support.h"
#include "workloads.h"

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

void sound_work(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(1e-3);
    state.counters["KFlints_per_sec"] = 10000 / 1e-3;
}

void wrong_work(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(1e-3);
    report_invalid(state, "mix_array[1] is 2.5 instead of 3");
}

TEST(TableReporter, ShowsAWrongResultAsInvalidAndKeepsTheOthers)
{
    benchmark::RegisterBenchmark("sound", sound_work)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2)->Repetitions(3);
    benchmark::RegisterBenchmark("wrong", wrong_work)->UseManualTime()->Iterations(2)->Repetitions(3);
    std::ostringstream out, errors;
    table_reporter table;
    table.SetOutputStream(&out);
    table.SetErrorStream(&errors);
    any_workload_invalid = false;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::ClearRegisteredBenchmarks();

    const std::string text = out.str();
    EXPECT_TRUE(any_workload_invalid);
    EXPECT_NE(text.find("wrong                invalid: mix_array[1] is 2.5 instead of 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1000.000 us"), std::string::npos) << text;
    EXPECT_NE(text.find("0.0%  10000000.0 KFlints/sec\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1 workload(s) computed a wrong result"), std::string::npos) << text;
}

const std::string quick_run = std::string(RATINGS) + " --benchmark_min_time=0.01 --benchmark_repetitions=2";

TEST(Ratings, EveryWorkloadIsValidAndRated)
{
    const program_run run = run_program(quick_run);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    for (const char* row : {"dense_solve/double", "dense_solve/single", "integer_passes", "mix_kernel/double",
                            "mix_kernel/single"})
        EXPECT_NE(run.output.find(row), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Every workload computed its known result.\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Compiler:"), std::string::npos);
    EXPECT_NE(run.output.find("Kernel flags:"), std::string::npos);
}

TEST(Ratings, MachineReadableFormatsCarryTheRatings)
{
    const program_run json = run_program(quick_run + " --benchmark_format=json --benchmark_filter=dense_solve/double");
    EXPECT_EQ(json.exit_status, 0);
    for (const char* field : {"\"context\"", "\"kernel_flags\"", "\"compiler\"", "\"processor\"",
                              "\"aggregate_name\": \"median\"", "\"kflops\"", "\"ratio\""})
        EXPECT_NE(json.output.find(field), std::string::npos) << field << "\n" << json.output;
    EXPECT_EQ(json.output.find("error_occurred"), std::string::npos);

    const program_run csv = run_program(quick_run + " --benchmark_format=csv --benchmark_filter=dense_solve/single");
    EXPECT_EQ(csv.exit_status, 0);
    EXPECT_NE(csv.output.find("\"kflops\",\"ratio\""), std::string::npos) << csv.output;
    EXPECT_NE(csv.output.find("\"dense_solve/single/manual_time_median\""), std::string::npos) << csv.output;
}

TEST(Ratings, RejectsUnknownOptions)
{
    EXPECT_NE(run_program(std::string(RATINGS) + " --no-such-option 2>/dev/null").exit_status, 0);
}

}  // namespace
