/*
 * Solves a 100 by 100 system with the kernels and hands the solution to check_dense_solve, which
 * must return an empty string for it, and a message naming the residual line once one component is
 * altered.
 */
#include "lu_kernels.h"
#include "test_problem.h"
#include "hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace SOLVMAT_NAMESPACE;

std::vector<real_t> solve_test_system()
{
    std::vector<real_t> a(201 * 100);
    std::vector<real_t> b(100);
    std::vector<std::int32_t> pivots(100);
    std::int32_t zero_pivot = 0;
    real_t matrix_max = 0;
    fill_system(a.data(), 201, 100, b.data(), matrix_max);
    dgefa(a.data(), 201, 100, pivots.data(), zero_pivot);
    // Needs the factors and pivots dgefa left behind; job 0 solves with the matrix itself, not its
    // transpose, and the solution overwrites b.
    dgesl(a.data(), 201, 100, pivots.data(), b.data(), 0);
    return b;
}

TEST(DenseSolveCheck, AcceptsTheSolutionOfTheKernels)
{
    EXPECT_EQ(check_dense_solve(solve_test_system().data()), "");
}

// The check compares the residual line as the report prints it: one ulp in
// the first or last component shows there, an inner one only when larger.
TEST(DenseSolveCheck, RejectsAWrongSolution)
{
    struct wrong_element {
        int element;
        double relative_change;
    };
    for (const wrong_element w : {wrong_element{0, 0}, wrong_element{99, 0}, wrong_element{57, 1e-6}}) {
        // Solved afresh for each case, so that only one component is wrong at a time.
        std::vector<real_t> x = solve_test_system();
        const int element = w.element;
        // A relative change of 0 selects a single ulp toward 2, upward for a component below 2;
        // element 57 is instead scaled by 1.000001.
        x[element] = w.relative_change == 0 ? std::nextafter(x[element], real_t(2))
                                            : static_cast<real_t>(x[element] * (1 + w.relative_change));
        const std::string problem = check_dense_solve(x.data());
        EXPECT_NE(problem.find("residual line"), std::string::npos) << "element " << element << ": " << problem;
    }
}

}  // namespace
