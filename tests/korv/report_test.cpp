/*
 * Runs korv_1 as a separate process and checks its printed report, exit status and error output.
 * The full run uses the real clock, so its rating may take either of two forms; the exact ratings
 * come from a build whose clock readings are passed in an environment variable. A third build,
 * which cannot allocate its records, shows that the program stops before it prints a report.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only lines that end in a newline are returned; text after the last newline is dropped.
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
    // If the marker is absent, the text returned equals no expected rating, so the caller's
    // comparison fails and shows the reason.
    const std::size_t at = report.find(last_value);
    return at == std::string::npos ? "(final values missing)" : report.substr(at + last_value.size());
}

const std::string korv_1 = program_command(KORV_1);
const std::string golden_path = std::string(SYNTHBENCH_GOLDEN_DIR) + "/korv_1.txt";

std::string with_ticks(const std::string& ticks)
{
    return "SCRIPTED_CLOCK_TICKS=" + ticks + " " + program_command(KORV_1_SCRIPTED);
}

const std::string too_short = "Measured time too small to obtain meaningful results\n"
                              "Please increase number of runs\n"
                              "\n";

TEST(Korv1, FullRunPrintsTheExpectedFinalValues)
{
    const program_run run = run_program(korv_1);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(report_matches_golden(run.output, golden_path));

    const std::vector<std::string> lines = lines_of(run.output);
    // Guards the fixed indices below, the highest of which is 34.
    ASSERT_GT(lines.size(), 35u);
    EXPECT_EQ(lines[3], "Program compiled without 'register' attribute");
    // The element starts at 10 and gains 1 in each of the 100000 passes.
    EXPECT_EQ(lines[20], "Arr_2_Glob[8][7]:    100010");
    // The rest of this line is a pointer value that can differ between runs, so only its label is
    // fixed. Both records end up pointing to the same record, hence the two equal lines.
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
    // At 100 ticks a second and 100000 passes, 250 ticks are 2.5 seconds: 2500000 / 100000 gives
    // 25.0 microseconds, and 100000 / 2.5 gives 40000.0 per second. The limit lies between 199
    // ticks, too short, and 200, which is rated. The difference is signed, so 500 to 300 is -200
    // and too short.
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

TEST(Korv1, IgnoresArgumentsAndInputAndReportsFailedWrites)
{
    EXPECT_TRUE(meets_stream_contract(korv_1, golden_path));
}

TEST(Korv1, WithoutRecordsNothingRuns)
{
    const program_run out = run_program(program_command(KORV_1_NO_MEMORY) + " 2>/dev/null");
    EXPECT_EQ(out.exit_status, 1);
    EXPECT_EQ(out.output, "");

    // The order of the redirections matters: standard error first takes over the captured stream,
    // then standard output is discarded. The other way round, both would be discarded.
    const program_run err = run_program(program_command(KORV_1_NO_MEMORY) + " 2>&1 >/dev/null");
    EXPECT_EQ(err.exit_status, 1);
    // The first newline is also the last character, so the message is exactly one line. Empty
    // output would pass here too, as both sides become npos; the search for the word below catches
    // that.
    EXPECT_EQ(err.output.find('\n'), err.output.size() - 1) << err.output;
    EXPECT_NE(err.output.find("records"), std::string::npos) << err.output;
}

}  // namespace
