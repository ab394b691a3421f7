#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The statistics behind a rating, as plain functions over the times of one
// workload's repetitions. A time may be in any unit and may cover any number
// of units of work, as long as every repetition of the sample covers the same
// number. The functions take the sample by const reference so that Google
// Benchmark can call them as user statistics; none of them keeps it.
//
// Contention only ever slows a repetition down, and a busy machine slows it
// for seconds at a time. So the rating is a low quantile of the times, the
// speed of the machine when nothing got in the way, rather than their median
// or mean, which move with the load of the moment.

// The share of repetitions at or below the rating.
constexpr double rating_quantile = 0.05;
// The coverage of the interval around the rating.
constexpr double interval_confidence = 0.95;
// A repetition more than this much slower than the rating was disturbed.
constexpr double disturbed_margin = 0.05;

// Ranks count from 1, the fastest repetition, to the sample size.
struct rank_interval {
    std::size_t low = 0;
    std::size_t high = 0;
    // False when the sample is too small for interval_confidence: the
    // interval is then the widest there is, fastest to slowest.
    bool full_confidence = false;
};

// The rank of the rating in a sample of count repetitions: the smallest rank
// with at least rating_quantile of the sample at or below it.
std::size_t rating_rank(std::size_t count);

// The distribution-free interval of the rating quantile: the ranks between
// which the true quantile lies with at least interval_confidence, from the
// binomial distribution of the number of repetitions below it.
rank_interval interval_ranks(std::size_t count);

// The rating and its interval; the sample must not be empty.
double rating_time(const std::vector<double>& times);
double rating_low_time(const std::vector<double>& times);
double rating_high_time(const std::vector<double>& times);

// A sample of times of one unit of work, rated with the estimator above:
// the rating, its 95 % interval and the share of disturbed repetitions (of
// a run of copies: windows).
struct rated_times {
    double time = 0, low = 0, high = 0;  // seconds per unit
    double disturbed = 0;                // 0 to 1
};
rated_times rate_times(const std::vector<double>& times);

// The middle value, or the mean of the two middle values; not of an empty sample.
double median_of(std::vector<double> values);

// The share, from 0 to 1, of the repetitions slower than the rating by more
// than disturbed_margin.
double disturbed_share(const std::vector<double>& times);

// A run of many processes: each process's rating is rating_time of its own
// repetitions, since what changes from one process to the next (page
// placement, the CPU it starts on, the machine's state) moves every
// repetition of a process alike. The run's rating is a low order statistic
// of the P process ratings, the fastest third: a slow phase of the machine
// slows whole processes, and the rating still comes from undisturbed ones
// while up to two thirds of them met one. Its interval is a range of ranks
// of the process ratings that holds another run's rating of the same rank.

// The rank of the run's rating among its processes' ratings: the fastest
// third, at least the first.
std::size_t process_rating_rank(std::size_t processes);

// The chance that the ratings of ranks low and high of one run of processes
// hold the rating of rank k of another run of as many, both drawn from the
// same continuous distribution. Exact: the number K of the first run's
// values below the second's k-th has P(K = i) = C(i + k - 1, i) C(2P - i - k,
// P - i) / C(2P, P), and the interval holds it when low <= K < high.
double process_coverage(std::size_t processes, std::size_t k, std::size_t low, std::size_t high);

// The interval of the rating of process_rating_rank: the ranks that span the
// fewest processes with a coverage of at least interval_confidence, the one
// of higher coverage on a tie; too few processes give the widest, the
// fastest to the slowest, without full confidence.
rank_interval process_interval_ranks(std::size_t processes);

// The run's rating: the process rating of process_rating_rank; the ratings
// must not be empty.
double process_rating_time(const std::vector<double>& process_ratings);

// The share, from 0 to 1, of all repetitions slower by more than
// disturbed_margin than the rating of their own process: a slow process is
// not disturbed, a slow repetition within one is.
double disturbed_share_of_processes(const std::vector<std::vector<double>>& times_by_process);

enum class run_state {
    steady,      // hardly any repetition was disturbed
    partly,      // a part was disturbed; the rating comes from the rest
    throughout,  // no undisturbed part: the rating is not to be quoted
};

// Fewer disturbed repetitions than this share is an ordinary run.
constexpr double partly_disturbed_share = 0.25;
// An undisturbed part smaller than this share is no part at all: the fastest
// repetitions are then a thin tail of a spread, not a steady state.
constexpr double least_undisturbed_share = 2 * rating_quantile;

run_state judge_disturbance(double disturbed);
