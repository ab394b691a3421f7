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
        EXPECT_EQ(judge_disturbance(c.disturbed), c.state) << c.name;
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
        EXPECT_EQ(judge_disturbance(static_cast<double>(c.disturbed) / c.count), c.state) << c.disturbed << " of " << c.count;
}

// Another run's k-th process rating against one run's ranks low and high, at
// three decimals (exact sums of the hypergeometric-like law): the median's
// symmetric ranks, and the fastest third's ranks that the runner uses.
TEST(ProcessInterval, CoversAnotherRunsRatingAsWorkedOut)
{
    const struct {
        std::size_t processes, k, low, high;
        double coverage;
    } cases[] = {
        {7, 4, 1, 7, 0.930},   {9, 5, 1, 9, 0.971},    {9, 5, 2, 8, 0.869},   {11, 6, 2, 10, 0.937},
        {13, 7, 2, 12, 0.970}, {13, 7, 3, 11, 0.903},  {15, 8, 2, 14, 0.986}, {13, 5, 1, 10, 0.957},
        {11, 4, 1, 10, 0.951}, {9, 3, 1, 9, 0.896},    {3, 2, 2, 2, 0.0},     {1, 1, 1, 1, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(process_coverage(c.processes, c.k, c.low, c.high), c.coverage, 0.0005)
            << c.processes << " k=" << c.k << " [" << c.low << ", " << c.high << "]";
    // Whatever the interval, another run's k-th falls below this run's
    // fastest now and then: the fastest third of 9 never reaches 95%.
    EXPECT_LT(process_coverage(9, 3, 1, 9), 0.95);
    EXPECT_DOUBLE_EQ(process_coverage(1001, 501, 1, 1001), 1.0);
}

// The rating is the fastest third; its interval the fewest ranks that still
// cover 95%; fewer than 11 processes have none and get the widest.
TEST(ProcessInterval, RatesTheFastestThirdWithTheNarrowestRanksThatStillCover)
{
    const struct {
        std::size_t processes, rank, low, high;
        bool full_confidence;
    } cases[] = {
        {1, 1, 1, 1, false},    {3, 1, 1, 3, false},    {7, 3, 1, 7, false},    {9, 3, 1, 9, false},
        {11, 4, 1, 10, true},   {13, 5, 1, 10, true},   {15, 5, 1, 11, true},   {19, 7, 2, 13, true},
        {25, 9, 3, 16, true},   {1001, 334, 0, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(process_rating_rank(c.processes), c.rank) << c.processes;
        const rank_interval ranks = process_interval_ranks(c.processes);
        EXPECT_EQ(ranks.full_confidence, c.full_confidence) << c.processes;
        EXPECT_LE(ranks.low, c.rank) << c.processes;
        EXPECT_GE(ranks.high, c.rank) << c.processes;
        if (c.high != 0) {
            EXPECT_EQ(ranks.low, c.low) << c.processes;
            EXPECT_EQ(ranks.high, c.high) << c.processes;
        } else {
            EXPECT_GE(process_coverage(c.processes, c.rank, ranks.low, ranks.high), 0.95) << c.processes;
            // One rank fewer on either side falls short.
            EXPECT_LT(process_coverage(c.processes, c.rank, ranks.low + 1, ranks.high), 0.95) << c.processes;
            EXPECT_LT(process_coverage(c.processes, c.rank, ranks.low, ranks.high - 1), 0.95) << c.processes;
        }
    }
}

// By counting instead of the formula: for two samples of P from one
// continuous law every choice of which P of the 2P ranks are the first
// sample's is equally likely; count the choices in which the second sample's
// k-th value falls between the first's low-th and high-th.
TEST(ProcessInterval, CoverageAgreesWithCountingEveryOrdering)
{
    for (std::size_t processes = 1; processes <= 7; processes += 2) {
        const std::size_t all = 2 * processes;
        for (std::size_t k = 1; k <= processes; ++k)
            for (std::size_t low = 1; low <= k; ++low)
                for (std::size_t high = k; high <= processes; high += 2) {
                    long long covered = 0, orderings = 0;
                    for (unsigned mask = 0; mask < (1u << all); ++mask) {
                        if (static_cast<std::size_t>(__builtin_popcount(mask)) != processes)
                            continue;
                        ++orderings;
                        std::vector<std::size_t> first, second;
                        for (std::size_t rank = 0; rank < all; ++rank)
                            ((mask >> rank) & 1u ? first : second).push_back(rank);
                        const std::size_t kth = second[k - 1];
                        if (first[low - 1] < kth && kth < first[high - 1])
                            ++covered;
                    }
                    EXPECT_NEAR(process_coverage(processes, k, low, high),
                                static_cast<double>(covered) / static_cast<double>(orderings), 1e-12)
                        << processes << " k=" << k << " [" << low << ", " << high << "]";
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
    // The fastest third of the process ratings, whatever their order.
    EXPECT_DOUBLE_EQ(process_rating_time({50, 10, 40, 20, 30}), 20);
    EXPECT_DOUBLE_EQ(process_rating_time({7}), 7);
    EXPECT_DOUBLE_EQ(process_rating_time({9, 1, 8, 2, 7, 3, 6, 4, 5, 13, 12, 11, 10}), 5);
}

}  // namespace
