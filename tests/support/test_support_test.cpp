// The harness on small shell programs, each of which breaks one promise.

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A directory of this run's own, whose name has a space, removed at exit;
// without it every file is missing and every case fails.
struct scratch_directory {
    std::string path;
    scratch_directory()
    {
        std::string name = ::testing::TempDir() + "harness test XXXXXX";
        if (mkdtemp(name.data()) != nullptr)
            path = name + "/";
    }
    ~scratch_directory()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
};
const scratch_directory scratch;
const std::string& work_dir = scratch.path;

std::string write_file(const std::string& name, const std::string& text)
{
    const std::string path = work_dir + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

const std::string golden = write_file("harness golden.txt", "report\n~time: [0-9]+\n?rating: .*\nend\n");

TEST(ReportMatchesGolden, ExactPatternAndOptionalLines)
{
    const struct {
        const char* report;
        bool matches;
    } cases[] = {
        {"report\ntime: 12\nrating: 5\nend\n", true},
        {"report\ntime: 12\nend\n", true},            // the optional line is absent
        {"report\ntime: 12\nrating: 5\nend", false},  // no final line feed
        {"report \ntime: 12\nend\n", false},          // one byte more on an exact line
        {"report\ntime: 1.2\nend\n", false},          // the pattern must match the whole line
        {"report\ntime: 12\n", false},                // a line missing
        {"report\ntime: 12\nend\nmore\n", false},     // a line left over
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<bool>(report_matches_golden(c.report, golden)), c.matches) << c.report;
    EXPECT_FALSE(report_matches_golden("report\n", work_dir + "no such golden.txt"));
}

TEST(ShellQuote, EveryCharacterReachesTheProgram)
{
    for (const std::string word : {"plain", "with space", "it's", "'", "$HOME `x` \"q\" \\ ; |", ""}) {
        const program_run run = run_program("printf %s " + shell_quote(word));
        EXPECT_EQ(run.output, word);
    }
}

// A program of this build (run through the emulator of a cross build), copied
// to a path with a space and a quote.
TEST(ProgramCommand, RunsAProgramWhosePathHasASpace)
{
    const std::string program = work_dir + "flint's copy";
    std::filesystem::copy_file(FLINT_D486, program);
    const program_run run = run_program(program_command(program));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(report_matches_golden(run.output, std::string(SYNTHBENCH_GOLDEN_DIR) + "/flint_d486.txt"));
}

// Each program prints the report the golden copy describes, unless it
// breaks the promise its name gives.
TEST(MeetsStreamContract, CatchesEachBrokenPromise)
{
    const std::string report = "printf 'report\\ntime: 3\\nend\\n' 2>/dev/null";
    // Like the programs: a failed write is reported on one line, status 1.
    const std::string checked = "{ " + report + " || { echo 'error writing standard output' >&2; exit 1; }; }";
    const struct {
        const char* broken;
        std::string program;
    } cases[] = {
        {"", checked},
        {"arguments change the report", "[ $# -eq 0 ] || echo \"$@\"; " + checked},
        {"input changes the report", "[ -t 0 ] || head -c 5 | tr -cd a-z; " + checked},
        {"a note on standard error", "echo note >&2; " + checked},
        {"a note on standard error about its arguments", "[ $# -eq 0 ] || echo \"ignored $*\" >&2; " + checked},
        {"a failed write unnoticed", report + " 2>/dev/null; exit 0"},
        {"two lines for a failed write",
         report + " || { echo 'error writing standard output' >&2; echo 'giving up' >&2; exit 1; }"},
        {"a failure of its own", checked + "; exit 3"},
    };
    for (const auto& c : cases) {
        const std::string program = write_file("contract program.sh", "#!/bin/sh\n" + c.program + "\n");
        ASSERT_EQ(run_program("chmod +x " + shell_quote(program)).exit_status, 0);
        const ::testing::AssertionResult result = meets_stream_contract(shell_quote(program), golden);
        EXPECT_EQ(static_cast<bool>(result), *c.broken == '\0')
            << (*c.broken ? c.broken : "a program that keeps every promise") << ": " << c.program << "\n"
            << result.message();
    }
}

}  // namespace
