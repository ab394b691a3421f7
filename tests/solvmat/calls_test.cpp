/*
 * Runs each benchmark program under Callgrind and checks from the call counts that no timed call
 * was dropped or merged by the optimiser.
 */
#include "callgrind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SolvmatCalls : public ::testing::TestWithParam<const char*> {};

// Ten factorisations, each of a freshly generated system, and ten solves,
// at whatever optimisation level the programs were built.
TEST_P(SolvmatCalls, EveryTimedCallIsMade)
{
    const callgrind_counts run = callgrind_call_counts(GetParam(), CALLGRIND_WORK_DIR);
    ASSERT_VALGRIND_RAN(run.outcome, GetParam());
    const auto& counts = run.calls;
    // The counts of both namespaces are added so that one expectation serves either program.
    EXPECT_EQ(calls_to(counts, "solvmat_d::dgefa") + calls_to(counts, "solvmat_s::dgefa"), 10);
    EXPECT_EQ(calls_to(counts, "solvmat_d::dgesl") + calls_to(counts, "solvmat_s::dgesl"), 10);
    // One more than the ten factorisations.
    EXPECT_EQ(calls_to(counts, "solvmat_d::fill_system") + calls_to(counts, "solvmat_s::fill_system"), 11);
}

INSTANTIATE_TEST_SUITE_P(Programs, SolvmatCalls, ::testing::Values(SOLVMAT_D486, SOLVMAT_S387),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string path = info.param;
                             // Test names may hold only letters, digits and underscores, so the
                             // path is cut after its last hyphen.
                             return path.substr(path.find_last_of('-') + 1);
                         });

}  // namespace
