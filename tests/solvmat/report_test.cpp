/*
 * Runs four solvmat programs as child commands and compares what they print with stored golden
 * reports. Each test takes one entry of the programs table, so every check is repeated for all
 * four. Tests that depend on exact times use the scripted command and hand it a list of clock
 * readings through the environment.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct program {
    // Also the stem of the golden file names; the letter at index 8 picks the precision text and
    // the part after the hyphen becomes the test suffix, so keep the "solvmat-" prefix.
    const char* name;
    std::string command;
    std::string scripted_command;  // the same objects with the scripted clock
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of program;
// failures then show the name, not raw bytes.
void PrintTo(const program& p, std::ostream* out)
{
    *out << p.name;
}

const program programs[] = {
    {"solvmat-d486", program_command(SOLVMAT_D486), program_command(SOLVMAT_D486_SCRIPTED)},
    {"solvmat-d387", program_command(SOLVMAT_D387), program_command(SOLVMAT_D387_SCRIPTED)},
    {"solvmat-s486", program_command(SOLVMAT_S486), program_command(SOLVMAT_S486_SCRIPTED)},
    {"solvmat-s387", program_command(SOLVMAT_S387), program_command(SOLVMAT_S387_SCRIPTED)},
};

std::string golden(const std::string& name)
{
    return std::string(SYNTHBENCH_GOLDEN_DIR) + "/" + name + ".txt";
}

// The assignment before the command is shell syntax and sets the variable for that one run.
std::string with_ticks(const program& p, const std::string& ticks)
{
    return "SCRIPTED_CLOCK_TICKS=" + ticks + " " + p.scripted_command;
}

// Forty readings: four per single run, eight per averaged run. The columns
// hold positive, negative and zero times, one-tick times and two averaged
// runs with equal totals.
const std::string layout_script =
    "0,100,100,150,"                  // 1.00 + 0.50
    "200,190,190,190,"                // a negative dgefa time
    "300,300,300,300,"                // zero: infinite kflops
    "400,400,410,420,430,500,500,503,"  // (1.00 - 0.20 generation) / 2, 0.03 / 2
    "600,601,601,602,"                // one tick each
    "700,105857,105857,105857,"       // 1051.57: the last digits of unit and ratio
                                      // show op_count and ref_total in real_t
    "900,900,900,901,"
    "1000,1000,1010,1020,1030,1100,1100,1103";  // the same times as column 3

std::string last_line(const std::string& report)
{
    // Starting at size - 2 steps over the final line feed; with no earlier one, npos + 1 wraps to
    // 0 and the whole report is returned.
    const std::size_t end = report.find_last_of('\n', report.size() - 2);
    return report.substr(end + 1);
}

class Solvmat : public ::testing::TestWithParam<program> {};

TEST_P(Solvmat, ReportMatchesItsGoldenCopy)
{
    const program_run run = run_program(GetParam().command);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(report_matches_golden(run.output, golden(GetParam().name)));
}

TEST_P(Solvmat, ZeroTimesGiveInfiniteKflopsAndRatingZero)
{
    const program_run run = run_program(GetParam().scripted_command);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(report_matches_golden(run.output, golden(std::string(GetParam().name) + "-zero-clock")));
}

TEST_P(Solvmat, TimingTableLayout)
{
    const program_run run = run_program(with_ticks(GetParam(), layout_script));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(report_matches_golden(run.output, golden(std::string(GetParam().name) + "-scripted-clock")));
}

TEST_P(Solvmat, RatingIsTheSlowerAveragedRun)
{
    const std::string prefix = "0,0,0,0,0,0,0,0,0,0,0,0,";
    const std::string single_runs = "0,0,0,0,0,0,0,0,0,0,0,0,";
    // Averaged runs of total 0.415 s (1654.6 kflops) and 0.915 s (750.4 kflops).
    const std::string fast = "400,400,410,420,430,500,500,503,";
    // 400 to 600 is 2.00 s: (2.00 - 0.20) / 2 + 0.03 / 2 = 0.915 s.
    const std::string slow = "400,400,410,420,430,600,600,603,";
    const std::string precision = GetParam().name[8] == 'd' ? "Double " : "Single ";
    struct rating_case {
        std::string column_3, column_7;
        std::string rating;
    };
    // The slow run takes each position in turn, so a rating read from one fixed column fails a
    // case.
    for (const rating_case& c : {rating_case{fast, slow, "  750"}, rating_case{slow, fast, "  750"},
                                 rating_case{fast, fast, " 1655"}}) {
        // 12 + 8 + 12 + 8 readings make the forty of a full report.
        const std::string script = prefix + c.column_3 + single_runs + c.column_7;
        // Every piece ends in a comma, so the last one is cut off.
        const program_run run = run_program(with_ticks(GetParam(), script.substr(0, script.size() - 1)));
        EXPECT_EQ(last_line(run.output), "Unrolled " + precision + " Precision " + c.rating + " Kflops ; 2 Reps \n");
    }
}

TEST_P(Solvmat, IgnoresArgumentsAndInputAndReportsFailedWrites)
{
    EXPECT_TRUE(meets_stream_contract(GetParam().command, golden(GetParam().name)));
}

INSTANTIATE_TEST_SUITE_P(Programs, Solvmat, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<program>& info) {
                             std::string name = info.param.name;
                             // Test names may not contain a hyphen: "solvmat-d486" becomes "d486".
                             return name.substr(name.find('-') + 1);
                         });

}  // namespace
