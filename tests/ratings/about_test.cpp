#include "about.h"
#include "run_options.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string ratings = RATINGS;

TEST(About, VersionNamesTheProjectVersionCompilerAndKernelFlags)
{
    // The option is answered wherever it stands, before any workload runs.
    for (const char* arguments : {" --version", " --benchmark_filter=dense_solve --version"}) {
        const program_run run = run_program(ratings + arguments);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, std::string("ratings (synthbench) ") + PROJECT_VERSION + "\nCompiler:     " +
                                  compiler_name() + "\nKernel flags: " + kernel_flags() + "\n");
    }
    EXPECT_NE(std::string(kernel_flags()).find("-ffp-contract=off"), std::string::npos) << kernel_flags();
}

TEST(About, HelpExplainsTheRunnerFirstThenGoogleBenchmarksOptions)
{
    const program_run run = run_program(ratings + " --help");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output.rfind("Usage: ratings ", 0), 0u) << run.output;
    const std::size_t own = run.output.find("  --version ");
    const std::size_t theirs = run.output.find("[--benchmark_filter=<regex>]");
    ASSERT_NE(own, std::string::npos) << run.output;
    ASSERT_NE(theirs, std::string::npos) << run.output;
    EXPECT_LT(own, theirs);
    const std::string defaults = "--benchmark_repetitions=" + std::to_string(default_repetitions) + " ";
    EXPECT_NE(run.output.find(defaults), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Workload"), std::string::npos) << "no workload may run:\n" << run.output;
}

TEST(About, VersionAndHelpThatCannotBeWrittenFail)
{
    EXPECT_TRUE(reports_failed_writes(ratings + " --version"));
    EXPECT_TRUE(reports_failed_writes(ratings + " --help"));
}

TEST(About, TheJsonContextCarriesTheVersion)
{
    const program_run run = run_program(ratings + " --benchmark_min_time=0.01 --benchmark_repetitions=2"
                                                  " --benchmark_filter=mix_kernel/single --benchmark_format=json");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.output.find(std::string("\"version\": \"") + PROJECT_VERSION + "\""), std::string::npos)
        << run.output;
}

}  // namespace
