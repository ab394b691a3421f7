// Only built where double arithmetic runs on the x87 unit: there the 53-bit
// precision set at start-up is what makes the double residual line right.

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string golden_path = std::string(SYNTHBENCH_GOLDEN_DIR) + "/solvmat-d486.txt";

struct report_start {
    std::string banner;    // every line up to the residual header, inclusive
    std::string residual;  // the line below it; both "" when there is none
};

report_start start_of(const std::string& report)
{
    const std::size_t header = report.find("norm. resid");
    const std::size_t header_end = header == std::string::npos ? header : report.find('\n', header);
    const std::size_t end = header_end == std::string::npos ? header_end : report.find('\n', header_end + 1);
    if (end == std::string::npos)
        return {};
    return {report.substr(0, header_end + 1), report.substr(header_end + 1, end - header_end - 1)};
}

TEST(X87Precision, DenseSolveWithoutTheStartUpSettingPrintsAnotherResidual)
{
    const report_start golden = start_of(read_file(golden_path));
    ASSERT_FALSE(golden.residual.empty());

    const program_run delivered = run_program(program_command(SOLVMAT_D486));
    const program_run without_setting = run_program(program_command(SOLVMAT_D486_WITHOUT_X87_PRECISION));
    EXPECT_EQ(delivered.exit_status, 0);
    EXPECT_EQ(without_setting.exit_status, 0);
    EXPECT_EQ(start_of(delivered.output).residual, golden.residual);

    // At 64-bit precision the digits depend on which intermediate results the
    // optimiser spills to memory: at -O3 "2.6 8.39915160e-014", at -O0 "2.5".
    const report_start extended = start_of(without_setting.output);
    EXPECT_EQ(extended.banner, golden.banner);
    EXPECT_FALSE(extended.residual.empty());
    EXPECT_NE(extended.residual, golden.residual);
}

}  // namespace
