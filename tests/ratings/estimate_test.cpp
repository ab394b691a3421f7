#include "estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Ranks worked out with exact binomial sums, independently of the code: the
// rank of the fifth percentile and its 95% interval.
TEST(RatingRanks, MatchTheExactBinomialInterval)
{
    struct expected_ranks {
        std::size_t count, rating, low, high;
        bool full_confidence;
    };
    const expected_ranks table[] = {
        {1, 1, 1, 1, false},     {5, 1, 1, 2, false},      {20, 1, 1, 4, false},
        {71, 4, 1, 9, false},    {72, 4, 1, 9, true},      {100, 5, 1, 11, true},
        {150, 8, 3, 14, true},   {300, 15, 8, 24, true},   {1000, 50, 37, 65, true},
    };
    for (const expected_ranks& e : table) {
        const rank_interval ranks = interval_ranks(e.count);
        EXPECT_EQ(rating_rank(e.count), e.rating) << e.count;
        EXPECT_EQ(ranks.low, e.low) << e.count;
        EXPECT_EQ(ranks.high, e.high) << e.count;
        EXPECT_EQ(ranks.full_confidence, e.full_confidence) << e.count;
    }
}

// 150 repetitions: a steady part from 99.7 in steps of 0.002, and whatever
// the fixture adds; shuffled, since the functions must not rely on order.
std::vector<double> steady_part(std::size_t count)
{
    std::vector<double> times;
    for (std::size_t i = 0; i < count; ++i)
        times.push_back(99.7 + 0.002 * static_cast<double>((i * 37) % count));
    return times;
}

std::vector<double> shuffled(std::vector<double> times)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < times.size(); ++i)
        out.push_back(times[(i * 7) % times.size()]);  // 7 is prime to 150
    return out;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct sample_case {
    const char* name;
    std::vector<double> times;
    double rating, low, high;  // the eighth, third and fourteenth fastest
    double disturbed;
    run_state state;
};

TEST(RatingEstimate, StaysWithTheUndisturbedPart)
{
    std::vector<double> slow_phase = steady_part(60);
    for (int i = 0; i < 90; ++i)
        slow_phase.push_back(130 + i);
    std::vector<double> outliers = steady_part(145);
    outliers.insert(outliers.end(), {1000, 2000, 5000, 1e6, 1e9});
    std::vector<double> spread;  // no steady part: 100, 101, ... 249
    for (int i = 0; i < 150; ++i)
        spread.push_back(100 + i);

    const sample_case cases[] = {
        {"clean", steady_part(150), 99.714, 99.704, 99.726, 0, run_state::steady},
        {"slow phase", slow_phase, 99.714, 99.704, 99.726, 0.6, run_state::partly},
        {"outliers", outliers, 99.714, 99.704, 99.726, 5.0 / 150, run_state::steady},
        {"spread", spread, 107, 102, 113, 137.0 / 150, run_state::throughout},
    };
    for (const sample_case& c : cases) {
        const std::vector<double> times = shuffled(c.times);
        ASSERT_EQ(times.size(), 150u);
        EXPECT_DOUBLE_EQ(rating_time(times), c.rating) << c.name;
        EXPECT_DOUBLE_EQ(rating_low_time(times), c.low) << c.name;
        EXPECT_DOUBLE_EQ(rating_high_time(times), c.high) << c.name;
        EXPECT_DOUBLE_EQ(disturbed_share(times), c.disturbed) << c.name;
        EXPECT_EQ(judge_run(c.disturbed), c.state) << c.name;
    }
    // The point of the low quantile: the median follows the slow phase.
    EXPECT_GT(median(slow_phase), 130);
}

// The share is always a count of disturbed repetitions over the sample size.
TEST(RatingEstimate, JudgesTheRunAtTheBoundariesOfItsShares)
{
    const struct {
        int disturbed, count;
        run_state state;
    } cases[] = {
        {0, 150, run_state::steady},      {24, 100, run_state::steady},     {25, 100, run_state::partly},
        {37, 150, run_state::steady},     {38, 150, run_state::partly},     {90, 100, run_state::partly},
        {135, 150, run_state::partly},    {136, 150, run_state::throughout}, {91, 100, run_state::throughout},
        {150, 150, run_state::throughout},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judge_run(static_cast<double>(c.disturbed) / c.count), c.state) << c.disturbed << " of " << c.count;
}

// Another run's median of P against one run's ranks j and P + 1 - j, at three
// decimals (the figures are exact sums of the hypergeometric-like law).
TEST(MedianInterval, CoversAnotherRunsMedianAsWorkedOut)
{
    const struct {
        std::size_t processes, j;
        double coverage;
    } cases[] = {
        {7, 1, 0.930}, {9, 1, 0.971}, {9, 2, 0.869}, {11, 2, 0.937}, {13, 2, 0.970},
        {13, 3, 0.903}, {15, 2, 0.986}, {15, 3, 0.950}, {3, 2, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(median_coverage(c.processes, c.j), c.coverage, 0.0005) << c.processes << " j=" << c.j;
    // Just below: 15 processes have no 95% interval at j = 3.
    EXPECT_LT(median_coverage(15, 3), 0.95);
    EXPECT_DOUBLE_EQ(median_coverage(1001, 1), 1.0);
}

// The largest j whose coverage reaches 95%; fewer than 9 processes have none
// and get the widest interval, fastest to slowest.
TEST(MedianInterval, TakesTheNarrowestRanksThatStillCover)
{
    const struct {
        std::size_t processes, low, high;
        bool full_confidence;
    } cases[] = {
        {1, 1, 1, false},  {3, 1, 3, false},  {5, 1, 5, false},    {7, 1, 7, false},
        {9, 1, 9, true},   {11, 1, 11, true}, {13, 2, 12, true},   {15, 2, 14, true},
        {17, 3, 15, true}, {21, 4, 18, true}, {101, 37, 65, true},
    };
    for (const auto& c : cases) {
        const rank_interval ranks = median_interval_ranks(c.processes);
        EXPECT_EQ(ranks.low, c.low) << c.processes;
        EXPECT_EQ(ranks.high, c.high) << c.processes;
        EXPECT_EQ(ranks.full_confidence, c.full_confidence) << c.processes;
    }
}

// By counting instead of the formula: for two samples of P from one
// continuous law every choice of which P of the 2P ranks are the first
// sample's is equally likely; count the choices in which the second sample's
// median falls between the first's j-th and (P + 1 - j)-th values.
TEST(MedianInterval, CoverageAgreesWithCountingEveryOrdering)
{
    for (std::size_t processes = 1; processes <= 9; processes += 2) {
        const std::size_t all = 2 * processes;
        for (std::size_t j = 1; 2 * j <= processes + 1; ++j) {
            long long covered = 0, orderings = 0;
            for (unsigned mask = 0; mask < (1u << all); ++mask) {
                if (static_cast<std::size_t>(__builtin_popcount(mask)) != processes)
                    continue;
                ++orderings;
                std::vector<std::size_t> first, second;
                for (std::size_t rank = 0; rank < all; ++rank)
                    ((mask >> rank) & 1u ? first : second).push_back(rank);
                const std::size_t median = second[processes / 2];
                if (first[j - 1] < median && median < first[processes - j])
                    ++covered;
            }
            EXPECT_NEAR(median_coverage(processes, j), static_cast<double>(covered) / static_cast<double>(orderings),
                        1e-12)
                << processes << " j=" << j;
        }
    }
}

TEST(ProcessEstimate, RatesEachProcessAndCountsDisturbanceWithinIt)
{
    // A process twice as slow as the others is not disturbed; one slow
    // repetition within a process is.
    const std::vector<std::vector<double>> processes = {
        {10, 10.2, 10.1}, {20, 20.4, 20.2}, {10.1, 10.1, 12}};
    EXPECT_DOUBLE_EQ(disturbed_share_of_processes(processes), 1.0 / 9);
    EXPECT_DOUBLE_EQ(median_time({30, 10, 20, 50, 40}), 30);
    EXPECT_DOUBLE_EQ(median_time({7}), 7);
}

}  // namespace
