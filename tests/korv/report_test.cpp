#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& report)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = report.find('\n'); end != std::string::npos; end = report.find('\n', start)) {
        lines.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Everything after the blank line that closes the final values.
std::string rating_part(const std::string& report)
{
    const std::string last_value = "        should be:   KORVELANE PROGRAM, 2'ND STRING\n\n";
    const std::size_t at = report.find(last_value);
    return at == std::string::npos ? "(final values missing)" : report.substr(at + last_value.size());
}

std::string with_ticks(const std::string& ticks)
{
    return "SCRIPTED_CLOCK_TICKS=" + ticks + " " + KORV_1_SCRIPTED;
}

const std::string too_short = "Measured time too small to obtain meaningful results\n"
                              "Please increase number of runs\n"
                              "\n";

TEST(Korv1, FullRunPrintsTheExpectedFinalValues)
{
    const program_run run = run_program(KORV_1);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(report_matches_golden(run.output, std::string(SYNTHBENCH_GOLDEN_DIR) + "/korv_1.txt"));

    const std::vector<std::string> lines = lines_of(run.output);
    ASSERT_GT(lines.size(), 35u);
    EXPECT_EQ(lines[3], "Program compiled without 'register' attribute");
    EXPECT_EQ(lines[20], "Arr_2_Glob[8][7]:    100010");
    EXPECT_EQ(lines[23].rfind("  Ptr_Comp:          ", 0), 0u) << lines[23];
    EXPECT_EQ(lines[23], lines[34]);

    // Both rating lines, or both short-time lines, never one of each.
    const std::string rating = rating_part(run.output);
    if (rating != too_short) {
        EXPECT_EQ(rating.find("Microseconds for one run through Korvelane: "), 0u) << rating;
    }
}

// The driver reads the clock twice: before the first pass and after the last.
TEST(Korv1, RatingsFromTheElapsedTicks)
{
    struct rating_case {
        const char* ticks;
        std::string rating_lines;
    };
    const rating_case cases[] = {
        {"0,199", too_short},
        {"1000,1199", too_short},
        {"500,300", too_short},  // a clock that ran backwards
        {"0,0", too_short},
        {"0,200",
         "Microseconds for one run through Korvelane:   20.0 \n"
         "Korvelanes per Second:                      50000.0 \n\n"},
        {"7,207",
         "Microseconds for one run through Korvelane:   20.0 \n"
         "Korvelanes per Second:                      50000.0 \n\n"},
        {"0,250",
         "Microseconds for one run through Korvelane:   25.0 \n"
         "Korvelanes per Second:                      40000.0 \n\n"},
        // 49504.950... is stored as the float 49504.9492.
        {"0,202",
         "Microseconds for one run through Korvelane:   20.2 \n"
         "Korvelanes per Second:                      49504.9 \n\n"},
        // 33.3 is stored as the float 33.2999992.
        {"0,333",
         "Microseconds for one run through Korvelane:   33.3 \n"
         "Korvelanes per Second:                      30030.0 \n\n"},
        {"0,500",
         "Microseconds for one run through Korvelane:   50.0 \n"
         "Korvelanes per Second:                      20000.0 \n\n"},
        // The difference is taken in 32 bits: a reading past 2^31 still
        // counts from the start reading.
        {"4294967295,199",
         "Microseconds for one run through Korvelane:   20.0 \n"
         "Korvelanes per Second:                      50000.0 \n\n"},
        {"0,100000000",
         "Microseconds for one run through Korvelane: 10000000.0 \n"
         "Korvelanes per Second:                         0.1 \n\n"},
    };
    for (const rating_case& c : cases) {
        const program_run run = run_program(with_ticks(c.ticks));
        EXPECT_EQ(run.exit_status, 0) << c.ticks;
        EXPECT_EQ(rating_part(run.output), c.rating_lines) << "clock readings " << c.ticks;
    }
}

TEST(Korv1, FailedWritesExitOneWithOneLineOnStandardError)
{
    EXPECT_TRUE(reports_failed_writes(KORV_1));
}

TEST(Korv1, WithoutRecordsNothingRuns)
{
    const program_run out = run_program(std::string(KORV_1_NO_MEMORY) + " 2>/dev/null");
    EXPECT_EQ(out.exit_status, 1);
    EXPECT_EQ(out.output, "");

    const program_run err = run_program(std::string(KORV_1_NO_MEMORY) + " 2>&1 >/dev/null");
    EXPECT_EQ(err.exit_status, 1);
    EXPECT_EQ(err.output.find('\n'), err.output.size() - 1) << err.output;
    EXPECT_NE(err.output.find("records"), std::string::npos) << err.output;
}

TEST(Korv1, ArgumentsAndInputChangeNothing)
{
    const std::string path = KORV_1_SCRIPTED;
    const program_run plain = run_program(path);
    EXPECT_EQ(plain.exit_status, 0);
    // Only the addresses could differ between runs; address randomisation
    // makes them, so compare the reports with those lines taken out.
    const auto without_addresses = [](const std::string& report) {
        std::string kept;
        for (const std::string& line : lines_of(report))
            if (line.rfind("  Ptr_Comp:", 0) != 0)
                kept += line + "\n";
        return kept;
    };
    for (const std::string& variant : {path + " extra arguments -x </dev/zero", "echo 5000 | " + path + " 100"}) {
        const program_run run = run_program(variant);
        EXPECT_EQ(run.exit_status, 0) << variant;
        EXPECT_EQ(without_addresses(run.output), without_addresses(plain.output)) << variant;
    }
}

}  // namespace
