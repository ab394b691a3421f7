// Only built where double arithmetic runs on the x87 unit: there the 53-bit
// precision set at start-up is what makes the double residual line right.

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string golden_path = std::string(SYNTHBENCH_GOLDEN_DIR) + "/solvmat-d486.txt";

// What the same program prints when the x87 unit keeps its 64-bit default.
const std::string extended_precision_residual =
    "       2.6       8.39915160e-014 1.60000000e-016-6.22835117e-014-4.16333634e-014";

// The line below the residual header, or "" when there is none.
std::string residual_line(const std::string& report)
{
    const std::size_t header = report.find("norm. resid");
    if (header == std::string::npos)
        return "";
    const std::size_t start = report.find('\n', header);
    const std::size_t end = report.find('\n', start + 1);
    if (start == std::string::npos || end == std::string::npos)
        return "";
    return report.substr(start + 1, end - start - 1);
}

std::string with_residual_line(std::string report, const std::string& line)
{
    const std::string old_line = residual_line(report);
    const std::size_t at = report.find(old_line + '\n');
    return old_line.empty() || at == std::string::npos ? report : report.replace(at, old_line.size(), line);
}

TEST(X87Precision, DenseSolveWithoutTheStartUpSettingPrintsAnotherResidual)
{
    const std::string golden_residual = residual_line(read_file(golden_path));
    ASSERT_FALSE(golden_residual.empty());

    const program_run delivered = run_program(SOLVMAT_D486);
    const program_run without_setting = run_program(SOLVMAT_D486_WITHOUT_X87_PRECISION);
    EXPECT_EQ(delivered.exit_status, 0);
    EXPECT_EQ(without_setting.exit_status, 0);
    EXPECT_EQ(residual_line(delivered.output), golden_residual);
    EXPECT_EQ(residual_line(without_setting.output), extended_precision_residual);
    // That line is the only difference: the rest is still a whole report.
    EXPECT_TRUE(report_matches_golden(with_residual_line(without_setting.output, golden_residual), golden_path));
}

}  // namespace
