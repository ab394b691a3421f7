// Built once per working type: the same expectations hold in both.

#include "lu_kernels.h"
#include "rating.h"
#include "residual.h"
#include "test_problem.h"

#include "report_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using namespace SOLVMAT_NAMESPACE;
using std::int32_t;

constexpr int32_t n = 100;
// Selects the tolerance and the expectations that differ between float and double.
constexpr bool single_precision = std::is_same_v<real_t, float>;

// A system of order n in a column-major array whose columns are lead_dim apart, which must be at
// least n. The array starts full of 7, so a write to the spare rows below the system shows.
struct test_system {
    explicit test_system(int32_t lead_dim) : lead_dim(lead_dim), a(static_cast<std::size_t>(lead_dim) * n, 7), b(n)
    {
        fill_system(a.data(), lead_dim, n, b.data(), matrix_max);
    }
    // Adding lead_dim moves one column to the right: with 201, at(0, 1) is a[201].
    real_t at(int32_t i, int32_t j) const { return a[static_cast<std::size_t>(i + lead_dim * j)]; }

    int32_t lead_dim;
    std::vector<real_t> a;
    std::vector<real_t> b;
    // Set before the constructor's body runs, so it does not overwrite what fill_system stores; a
    // largest magnitude can never be -1.
    real_t matrix_max = -1;
};

class TestSystem : public ::testing::TestWithParam<int32_t> {};

TEST_P(TestSystem, IsTheFixedSystemInEveryLayout)
{
    const test_system s(GetParam());
    // The values expected here are multiples of 1/16384 and small enough for a float to hold
    // exactly, so exact comparison works in both working types.
    EXPECT_EQ(s.at(0, 0), -1.27630615234375);
    EXPECT_EQ(s.at(1, 0), -0.45672607421875);
    EXPECT_EQ(s.at(2, 0), 0.73101806640625);
    EXPECT_EQ(s.matrix_max, 1.99859619140625);
    EXPECT_EQ(s.b[0], -14.175537109375);
    EXPECT_EQ(s.b[99], 15.218017578125);
    // Rows below the leading block keep what was there.
    if (s.lead_dim > n) {
        // With a leading dimension of 100 there is no spare row, and at(100, j) would read the top
        // of the next column.
        for (int32_t j = 0; j < n; ++j)
            EXPECT_EQ(s.at(n, j), 7);
    }
    const test_system again(GetParam());
    EXPECT_EQ(s.a, again.a);
    EXPECT_EQ(s.b, again.b);
}

TEST_P(TestSystem, FactorsWithTheKnownPivotsAndNoZeroPivot)
{
    test_system s(GetParam());
    // Both outputs start at -1, which is no valid result, so a value that dgefa fails to write is
    // noticed.
    std::vector<int32_t> pivots(n, -1);
    int32_t zero_pivot = -1;
    dgefa(s.a.data(), s.lead_dim, n, pivots.data(), zero_pivot);
    const std::vector<int32_t> first_pivots(pivots.begin(), pivots.begin() + 10);
    EXPECT_EQ(first_pivots, (std::vector<int32_t>{36, 56, 94, 33, 75, 90, 27, 64, 49, 60}));
    // The last step has nothing to eliminate, but its pivot is stored all the same, as its own
    // row.
    EXPECT_EQ(pivots[n - 1], n - 1);
    EXPECT_EQ(zero_pivot, 0);
}

TEST_P(TestSystem, SolvesBothWaysNearTheAllOnesSolution)
{
    test_system s(GetParam());
    // trans(A) * ones is the vector of column sums.
    std::vector<real_t> column_sums(n);
    // The sums must be taken before dgefa, which overwrites the matrix with its factors. They are
    // added in double, so a float build rounds each only once.
    for (int32_t j = 0; j < n; ++j) {
        double sum = 0;
        for (int32_t i = 0; i < n; ++i)
            sum += s.at(i, j);
        column_sums[static_cast<std::size_t>(j)] = static_cast<real_t>(sum);
    }
    std::vector<int32_t> pivots(n);
    int32_t zero_pivot = 0;
    dgefa(s.a.data(), s.lead_dim, n, pivots.data(), zero_pivot);
    const std::vector<real_t> factors = s.a;

    const double tolerance = single_precision ? 1e-3 : 1e-12;
    std::vector<real_t> x = s.b;
    // The last argument picks the system: 0 solves with A, 1 with its transpose. The solution
    // replaces the right-hand side, hence the copies.
    dgesl(s.a.data(), s.lead_dim, n, pivots.data(), x.data(), 0);
    for (real_t xi : x)
        EXPECT_NEAR(xi, 1.0, tolerance);

    std::vector<real_t> y = column_sums;
    dgesl(s.a.data(), s.lead_dim, n, pivots.data(), y.data(), 1);
    for (real_t yi : y)
        EXPECT_NEAR(yi, 1.0, tolerance);
    EXPECT_EQ(s.a, factors) << "dgesl must leave the factors as they were";
}

// Two layouts with spare rows below each column and one with none.
INSTANTIATE_TEST_SUITE_P(LeadingDimensions, TestSystem, ::testing::Values(201, 200, 100));

TEST(Residual, PrintsTheKnownLine)
{
    test_system s(201);
    std::vector<int32_t> pivots(n);
    int32_t zero_pivot = 0;
    dgefa(s.a.data(), s.lead_dim, n, pivots.data(), zero_pivot);
    dgesl(s.a.data(), s.lead_dim, n, pivots.data(), s.b.data(), 0);
    std::vector<real_t> x(n);
    // By now a holds the factors and b the solution instead of the original system, and
    // check_residual is called in that state.
    const residual_values r = check_residual(s.a.data(), s.lead_dim, n, s.b.data(), x.data());
    EXPECT_EQ(report_format(residual_format, static_cast<double>(r.norm_resid), static_cast<double>(r.resid),
                            static_cast<double>(r.machep), r.first_error, r.last_error),
              expected_residual_line);
}

TEST(Dgefa, SmallSystemPivotsOnTheLargestMagnitudeAndSolvesExactly)
{
    // Column 0 ties between rows 1 and 2 (|-4| = |4|): the upper row wins.
    // The solution (1, 2, 3) comes out exactly.
    const int32_t lead_dim = 3;
    std::vector<real_t> a = {1, -4, 4, 2, 1, 2, 1, 1, 3};  // columns
    const std::vector<real_t> x_true = {1, 2, 3};
    std::vector<real_t> b(3, 0);
    // Gives b = 1 * (1, -4, 4) + 2 * (2, 1, 2) + 3 * (1, 1, 3) = (8, 1, 17).
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 3; ++i)
            b[static_cast<std::size_t>(i)] += a[static_cast<std::size_t>(i + lead_dim * j)] * x_true[static_cast<std::size_t>(j)];
    std::vector<int32_t> pivots(3, -1);
    int32_t zero_pivot = -1;
    dgefa(a.data(), lead_dim, 3, pivots.data(), zero_pivot);
    EXPECT_EQ(pivots[0], 1);
    EXPECT_EQ(pivots[2], 2);
    EXPECT_EQ(zero_pivot, 0);
    dgesl(a.data(), lead_dim, 3, pivots.data(), b.data(), 0);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(b[i], x_true[i], 1e-6);
}

TEST(Dgefa, ZeroPivotIsRecordedAndEliminationGoesOn)
{
    // Columns 0 and 1 are equal, so step 0 leaves column 1 zero at and below
    // row 1. Powers of two keep every step exact.
    struct zero_pivot_case {
        std::vector<real_t> columns;
        int32_t zero_pivot;
    };
    // In the first case step 0 takes 4 as pivot and reduces column 1 by 2 - 0.5 * 4 and 1 - 0.25 *
    // 4, both 0. The last diagonal element ends as 1, so the record stays at step 1.
    for (const zero_pivot_case& c : {zero_pivot_case{{1, 2, 4, 1, 2, 4, 1, 0, 0}, 1},
                                     // A zero last diagonal element overwrites the earlier record.
                                     zero_pivot_case{{1, 2, 4, 1, 2, 4, 0, 0, 0}, 2},
                                     zero_pivot_case{{1, 0, 0, 0, 0, 0, 0, 0, 1}, 1}}) {
        std::vector<real_t> a = c.columns;
        std::vector<int32_t> pivots(3, -1);
        int32_t zero_pivot = -1;
        dgefa(a.data(), 3, 3, pivots.data(), zero_pivot);
        EXPECT_EQ(zero_pivot, c.zero_pivot);
        // The search found nothing larger than zero: the pivot is the step's own row.
        EXPECT_EQ(pivots[1], 1);
        EXPECT_EQ(pivots[2], 2);
        // The zero column is left unscaled.
        EXPECT_EQ(a[4], 0);
        EXPECT_EQ(a[5], 0);
    }
}

TEST(Dgefa, OrderOneStoresItsPivotAndDgeslDivides)
{
    for (const real_t diagonal : {real_t(4), real_t(0)}) {
        real_t a = diagonal;
        int32_t pivot = -1;
        int32_t zero_pivot = -1;
        dgefa(&a, 1, 1, &pivot, zero_pivot);
        EXPECT_EQ(pivot, 0);
        // With order one the record is 0 for a zero diagonal too, because the only step is step 0.
        // The zero shows up only in the division, as 2 / 0.
        EXPECT_EQ(zero_pivot, 0);
        real_t b = 2;
        dgesl(&a, 1, 1, &pivot, &b, 0);
        if (diagonal != 0)
            EXPECT_EQ(b, 0.5);
        else
            EXPECT_TRUE(std::isinf(b));
    }
}

TEST(Idamax, FindsTheFirstLargestMagnitude)
{
    // The result counts elements, not array offsets: with increment 2 the 3 is element 1, though
    // it lies at offset 2. A count below one gives -1.
    const std::vector<real_t> v = {1, -3, 3, 2, -3};
    EXPECT_EQ(idamax(3, v.data(), 1), 1);
    EXPECT_EQ(idamax(5, v.data(), 1), 1);
    EXPECT_EQ(idamax(3, v.data(), 2), 1);  // 1, 3, -3
    EXPECT_EQ(idamax(1, v.data(), 1), 0);
    EXPECT_EQ(idamax(0, v.data(), 1), -1);
    EXPECT_EQ(idamax(-1, v.data(), 1), -1);
    EXPECT_EQ(idamax(4, v.data(), 0), 0);
}

TEST(Daxpy, UpdatesEveryElementWithEveryUnrolling)
{
    // Counts from 0 to 9 cover whole groups and each kind of remainder, and the elements past the
    // count must keep their 100.
    for (int32_t count = 0; count <= 9; ++count) {
        std::vector<real_t> x(10), y(10);
        for (int32_t i = 0; i < 10; ++i) {
            x[static_cast<std::size_t>(i)] = static_cast<real_t>(i + 1);
            y[static_cast<std::size_t>(i)] = 100;
        }
        daxpy(count, 2.0, x.data(), 1, y.data(), 1);
        for (int32_t i = 0; i < 10; ++i)
            EXPECT_EQ(y[static_cast<std::size_t>(i)], i < count ? 100 + 2 * (i + 1) : 100) << "n=" << count << " i=" << i;
    }
}

TEST(Daxpy, ZeroAlphaAndStridedForms)
{
    std::vector<real_t> y = {1, 2, 3};
    // NaN times 0 is NaN, so y[0] would be spoilt if the product were computed at all.
    const std::vector<real_t> x = {std::numeric_limits<real_t>::quiet_NaN(), 5, 6};
    daxpy(3, 0.0, x.data(), 1, y.data(), 1);
    EXPECT_EQ(y, (std::vector<real_t>{1, 2, 3})) << "alpha 0 must return before touching y";

    // A negative increment starts from the far end of its vector.
    const std::vector<real_t> ramp = {1, 2, 3};
    std::vector<real_t> out = {0, 0, 0};
    daxpy(3, 1.0, ramp.data(), -1, out.data(), 1);
    EXPECT_EQ(out, (std::vector<real_t>{3, 2, 1}));

    std::vector<real_t> spaced = {0, 9, 0, 9, 0};
    // Only offsets 0, 2 and 4 are written; the nines between them must survive.
    daxpy(3, 1.0, ramp.data(), 1, spaced.data(), 2);
    EXPECT_EQ(spaced, (std::vector<real_t>{1, 9, 2, 9, 3}));
}

TEST(Ddot, AddsInIndexOrderInDouble)
{
    // A reordered sum (as vector lanes would make it) gives 8, not 7; a float
    // accumulator gives something else again.
    const std::vector<real_t> x = {1e20f, 1, -1e20f, 1, 1, 1, 1, 1, 1, 1};
    const std::vector<real_t> ones(10, 1);
    // Doubles near 1e20 are 16384 apart, so the first 1 is lost in the sum. Then -1e20 brings it
    // back to 0, and the seven ones that follow make 7.
    EXPECT_EQ(ddot(10, x.data(), 1, ones.data(), 1), 7);
    EXPECT_EQ(ddot(4, x.data(), 1, ones.data(), 1), 1);
    EXPECT_EQ(ddot(5, x.data(), 2, ones.data(), 1), 3);  // 1e20, -1e20, 1, 1, 1
    EXPECT_EQ(ddot(0, x.data(), 1, ones.data(), 1), 0);

    // Products of single elements are exact in the double accumulator.
    const std::vector<real_t> third = {real_t(1) / 3, real_t(1) / 3};
    // The product of two floats fits a double without rounding, so in single precision the only
    // rounding is the final one to real_t.
    const double exact = 2.0 * static_cast<double>(third[0]) * third[0];
    EXPECT_EQ(ddot(2, third.data(), 1, third.data(), 1), static_cast<real_t>(exact));
}

TEST(Dscal, ScalesWithUnitAndPositiveIncrementsOnly)
{
    for (int32_t count = 0; count <= 11; ++count) {
        std::vector<real_t> x(12, 3);
        dscal(count, -2.0, x.data(), 1);
        for (int32_t i = 0; i < 12; ++i)
            EXPECT_EQ(x[static_cast<std::size_t>(i)], i < count ? -6 : 3) << "n=" << count << " i=" << i;
    }
    std::vector<real_t> x = {1, 1, 1, 1, 1};
    dscal(3, 2.0, x.data(), 2);
    EXPECT_EQ(x, (std::vector<real_t>{2, 1, 2, 1, 2}));
    // An increment of zero or less must return without scaling anything.
    dscal(3, 2.0, x.data(), -1);
    dscal(3, 2.0, x.data(), 0);
    EXPECT_EQ(x, (std::vector<real_t>{2, 1, 2, 1, 2}));
}

TEST(AddMatVec, RoundsOncePerColumnGroup)
{
    if (!single_precision)
        GTEST_SKIP() << "double rounds every partial sum, so the groups leave no trace";
    // Each column adds half an ulp of 1: lost when rounded alone, kept when
    // a group adds several in double before it rounds.
    const real_t half_ulp = std::ldexp(real_t(1), -std::numeric_limits<real_t>::digits);
    const real_t ulp = 2 * half_ulp;
    struct grouping {
        int32_t cols;
        real_t expected;
    };
    // Columns left over from the blocks of 16 are taken first, in groups given by the binary
    // digits of their number. For 15 the groups of 1, 2, 4 and 8 add 0, 1, 2 and 4 ulps, 7 in all.
    // For 100 a group of 4 adds 2 and six blocks add 8 each, 50 in all.
    for (const grouping g : {grouping{1, 1},                  // column 0 alone
                             grouping{15, 1 + 7 * ulp},       // 0; 1-2; 3-6; 7-14
                             grouping{16, 1 + 8 * ulp},       // 0-15 at once
                             grouping{17, 1 + 8 * ulp},       // 0; 1-16
                             grouping{100, 1 + (2 + 6 * 8) * ulp}}) {  // 0-3, then six blocks of 16
        std::vector<real_t> m(static_cast<std::size_t>(g.cols) * 2, half_ulp);
        const std::vector<real_t> v(static_cast<std::size_t>(g.cols), 1);
        std::vector<real_t> y = {1, 1};
        add_mat_vec(2, y.data(), g.cols, 2, v.data(), m.data());
        EXPECT_EQ(y[0], g.expected) << "cols=" << g.cols;
        EXPECT_EQ(y[1], g.expected) << "cols=" << g.cols;
    }
}

TEST(AddMatVec, AddsTheProductAndIgnoresEmptyShapes)
{
    // y + M v with M = [[1, 2], [3, 4]] (column-major) and v = (1, 10).
    const std::vector<real_t> m = {1, 3, 2, 4};
    const std::vector<real_t> v = {1, 10};
    std::vector<real_t> y = {100, 200};
    // 100 + 1 * 1 + 2 * 10 is 121, and 200 + 3 * 1 + 4 * 10 is 243.
    add_mat_vec(2, y.data(), 2, 2, v.data(), m.data());
    EXPECT_EQ(y, (std::vector<real_t>{121, 243}));
    add_mat_vec(0, y.data(), 2, 2, v.data(), m.data());
    add_mat_vec(2, y.data(), 0, 2, v.data(), m.data());
    EXPECT_EQ(y, (std::vector<real_t>{121, 243}));
}

TEST(UnitRoundoff, IsTheFixedConstantWhateverTheSign)
{
    // The result is 1.6e-16 times the magnitude of the argument in either working type, although a
    // float's own spacing at 1 is far coarser.
    EXPECT_EQ(unit_roundoff(1.0), static_cast<real_t>(1.6e-16));
    EXPECT_EQ(unit_roundoff(-2.0), static_cast<real_t>(3.2e-16));
    if (single_precision) {
        EXPECT_EQ(static_cast<double>(unit_roundoff(1.0)), 1.5999999740402544e-16);
    }
}

TEST(KflopsRating, RoundsHalvesAwayFromZero)
{
    struct rating_case {
        real_t kf;
        std::int32_t rating;
    };
    const real_t inf = std::numeric_limits<real_t>::infinity();
    // Values beyond the 32-bit range stop at 2147483647 with their sign, while infinities and NaN
    // give 0. Such values have to be caught before the conversion, since casting an out-of-range
    // value to an integer is undefined.
    for (const rating_case c : {rating_case{real_t(0.4), 0}, rating_case{real_t(0.5), 1}, rating_case{real_t(12.5), 13},
                                rating_case{real_t(12.49), 12}, rating_case{real_t(-12.5), -13},
                                rating_case{real_t(-0.4), 0}, rating_case{real_t(0), 0},
                                rating_case{real_t(686.67), 687}, rating_case{real_t(3e9), 2147483647},
                                rating_case{real_t(-3e9), -2147483647}, rating_case{inf, 0}, rating_case{-inf, 0},
                                rating_case{std::numeric_limits<real_t>::quiet_NaN(), 0}})
        EXPECT_EQ(kflops_rating(c.kf), c.rating) << "kf=" << c.kf;
}

}  // namespace
