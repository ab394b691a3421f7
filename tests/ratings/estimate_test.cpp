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

}  // namespace
