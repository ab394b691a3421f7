/*
 * Runs four programs as separate processes and checks their exit status and what they print. An
 * ordinary run takes a time that depends on the machine, so it is only held against a golden copy.
 * For exact times a second build of each program takes its clock readings from an environment
 * variable, which lets a table state the time field and rating line in advance.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct program {
    // Also the golden file's base name and, less its first six characters, the suffix of the test
    // names.
    const char* name;
    std::string command;
    std::string scripted_command;  // the same objects with the scripted clock
};

const program programs[] = {
    {"flint_d387", program_command(FLINT_D387), program_command(FLINT_D387_SCRIPTED)},
    {"flint_d486", program_command(FLINT_D486), program_command(FLINT_D486_SCRIPTED)},
    {"flint_s387", program_command(FLINT_S387), program_command(FLINT_S387_SCRIPTED)},
    {"flint_s486", program_command(FLINT_S486), program_command(FLINT_S486_SCRIPTED)},
};

std::string golden(const program& p)
{
    return std::string(SYNTHBENCH_GOLDEN_DIR) + "/" + p.name + ".txt";
}

// The result line is the fifth; its time field starts at column 37.
constexpr std::size_t result_line = 4;
constexpr std::size_t time_column = 37;

// A last line without a newline is kept, and a closing newline adds no empty line after it.
std::vector<std::string> lines_of(const std::string& report)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < report.size()) {
        const std::size_t end = report.find('\n', start);
        lines.push_back(report.substr(start, end - start));
        start = end == std::string::npos ? report.size() : end + 1;
    }
    return lines;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of program;
// failures then show the name instead of raw bytes.
void PrintTo(const program& p, std::ostream* out)
{
    *out << p.name;
}

class Flint : public ::testing::TestWithParam<program> {};

TEST_P(Flint, ReportMatchesItsGoldenCopy)
{
    const program_run run = run_program(GetParam().command);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(report_matches_golden(run.output, golden(GetParam())));
}

// The clock is read twice, around the call; the time is the difference of
// the two readings.
TEST_P(Flint, TimeFieldAndRating)
{
    struct timing_case {
        const char* readings;
        const char* time_field;
        const char* rating_line;  // nullptr: none
    };
    // A tick is a hundredth of a second, so 345 ticks print as 3.45. The rating is 1000000 divided
    // by the ticks with the fraction dropped: 1000000 / 345 gives 2898, and more than 1000000
    // ticks give 0. Zero ticks print no rating line.
    const timing_case cases[] = {
        {"", "   0.00", nullptr},
        {"500,500", "   0.00", nullptr},
        {"0,1", "   0.01", "  (1000000 KFlints/sec)."},
        {"1000,1345", "   3.45", "  (2898 KFlints/sec)."},
        {"7,1007", "  10.00", "  (1000 KFlints/sec)."},
        {"0,1000000", "10000.00", "  (1 KFlints/sec)."},
        {"0,1234567", "12345.67", "  (0 KFlints/sec)."},
        // The tick count wraps between the readings.
        {"4294967290,55", "   0.61", "  (16393 KFlints/sec)."},
        // The elapsed count is unsigned: never a negative time.
        {"0,2147483648", "21474836.48", "  (0 KFlints/sec)."},
        {"1,0", "42949672.95", "  (0 KFlints/sec)."},
    };
    for (const timing_case& c : cases) {
        SCOPED_TRACE(std::string("clock readings ") + c.readings);
        const program_run run = run_program("SCRIPTED_CLOCK_TICKS=" + std::string(c.readings) + " " +
                                            GetParam().scripted_command);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_TRUE(report_matches_golden(run.output, golden(GetParam())));
        const std::vector<std::string> lines = lines_of(run.output);
        // Stops the test before a missing line is indexed, and also rejects a rating line where
        // none is due.
        ASSERT_EQ(lines.size(), c.rating_line ? result_line + 2 : result_line + 1);
        EXPECT_EQ(lines[result_line].substr(time_column), std::string(c.time_field) + " secs");
        if (c.rating_line) {
            EXPECT_EQ(lines[result_line + 1], c.rating_line);
        }
    }
}

TEST_P(Flint, IgnoresArgumentsAndInputAndReportsFailedWrites)
{
    EXPECT_TRUE(meets_stream_contract(GetParam().command, golden(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Programs, Flint, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<program>& info) {
                             return std::string(info.param.name).substr(6);
                         });

}  // namespace
