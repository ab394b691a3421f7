#include "estimate.h"

#include <algorithm>
#include <cmath>

namespace {

// below[k] = P(B < k), k = 0 ... count + 1, for B binomial with count
// trials of probability rating_quantile: the chance that fewer than k
// repetitions fall below the true quantile. Summed in logarithms, so that
// large samples do not underflow.
std::vector<double> binomial_below(std::size_t count)
{
    const double n = static_cast<double>(count);
    const double log_p = std::log(rating_quantile);
    const double log_q = std::log1p(-rating_quantile);
    std::vector<double> below(count + 2, 0.0);
    for (std::size_t i = 0; i <= count; ++i) {
        const double x = static_cast<double>(i);
        const double mass =
            std::exp(std::lgamma(n + 1) - std::lgamma(x + 1) - std::lgamma(n - x + 1) + x * log_p + (n - x) * log_q);
        below[i + 1] = std::min(below[i] + mass, 1.0);
    }
    return below;
}

double at_rank(const std::vector<double>& times, std::size_t rank)
{
    std::vector<double> sorted(times);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1), sorted.end());
    return sorted[rank - 1];
}

}  // namespace

std::size_t rating_rank(std::size_t count)
{
    // The small allowance keeps a product such as 0.1 * 60 from rounding up
    // to the next rank.
    const double rank = std::ceil(rating_quantile * static_cast<double>(count) - 1e-9);
    return std::max<std::size_t>(1, static_cast<std::size_t>(rank));
}

rank_interval interval_ranks(std::size_t count)
{
    const double tail = (1 - interval_confidence) / 2;
    const std::vector<double> below = binomial_below(count);
    rank_interval ranks;
    // The low end: the highest rank that exceeds the quantile with a chance
    // of at most tail, P(B < low) <= tail.
    std::size_t low = 0;
    while (low < count && below[low + 1] <= tail)
        ++low;
    // The high end: the lowest rank below the quantile with a chance of at
    // most tail, P(B >= high) <= tail.
    std::size_t high = std::max<std::size_t>(low, 1);
    while (high <= count && 1 - below[high] > tail)
        ++high;
    ranks.full_confidence = low >= 1 && high <= count;
    ranks.low = std::max<std::size_t>(low, 1);
    ranks.high = std::min(high, count);
    return ranks;
}

double rating_time(const std::vector<double>& times)
{
    return at_rank(times, rating_rank(times.size()));
}

double rating_low_time(const std::vector<double>& times)
{
    return at_rank(times, interval_ranks(times.size()).low);
}

double rating_high_time(const std::vector<double>& times)
{
    return at_rank(times, interval_ranks(times.size()).high);
}

double disturbed_share(const std::vector<double>& times)
{
    const double bound = rating_time(times) * (1 + disturbed_margin);
    const auto slow = std::count_if(times.begin(), times.end(), [&](double t) { return t > bound; });
    return static_cast<double>(slow) / static_cast<double>(times.size());
}

std::size_t process_rating_rank(std::size_t processes)
{
    return std::max<std::size_t>(1, (processes + 2) / 3);
}

namespace {

// up_to[i] = P(K < i), i = 0 ... processes + 1, for K the number of one
// run's process ratings below another run's k-th: a cumulative sum, so that
// any interval's coverage is one difference.
std::vector<double> below_kth(std::size_t processes, std::size_t k)
{
    const double n = static_cast<double>(processes);
    const double r = static_cast<double>(k);
    const auto log_choose = [](double a, double b) { return std::lgamma(a + 1) - std::lgamma(b + 1) - std::lgamma(a - b + 1); };
    std::vector<double> up_to(processes + 2, 0.0);
    for (std::size_t i = 0; i <= processes; ++i) {
        const double x = static_cast<double>(i);
        const double mass = std::exp(log_choose(x + r - 1, x) + log_choose(2 * n - x - r, n - x) - log_choose(2 * n, n));
        up_to[i + 1] = std::min(up_to[i] + mass, 1.0);
    }
    return up_to;
}

}  // namespace

double process_coverage(std::size_t processes, std::size_t k, std::size_t low, std::size_t high)
{
    const std::vector<double> up_to = below_kth(processes, k);
    return std::max(0.0, up_to[high] - up_to[low]);
}

rank_interval process_interval_ranks(std::size_t processes)
{
    const std::size_t k = process_rating_rank(processes);
    const std::vector<double> up_to = below_kth(processes, k);
    rank_interval ranks;
    ranks.low = 1;
    ranks.high = processes;
    double best = 0;
    for (std::size_t low = 1; low <= k; ++low)
        for (std::size_t high = k; high <= processes; ++high) {
            const double covered = up_to[high] - up_to[low];
            if (covered < interval_confidence)
                continue;
            const bool narrower = !ranks.full_confidence || high - low < ranks.high - ranks.low;
            const bool as_narrow_but_surer = high - low == ranks.high - ranks.low && covered > best;
            if (narrower || as_narrow_but_surer) {
                ranks = {low, high, true};
                best = covered;
            }
            break;  // a higher rank only widens the interval
        }
    return ranks;
}

double process_rating_time(const std::vector<double>& process_ratings)
{
    return at_rank(process_ratings, process_rating_rank(process_ratings.size()));
}

double disturbed_share_of_processes(const std::vector<std::vector<double>>& times_by_process)
{
    std::size_t slow = 0, all = 0;
    for (const std::vector<double>& times : times_by_process) {
        const double bound = rating_time(times) * (1 + disturbed_margin);
        slow += static_cast<std::size_t>(std::count_if(times.begin(), times.end(), [&](double t) { return t > bound; }));
        all += times.size();
    }
    return static_cast<double>(slow) / static_cast<double>(all);
}

run_state judge_disturbance(double disturbed)
{
    // Compared as the disturbed share, which is a count over the sample
    // size: 1 - 0.9 falls just below 0.1, and a tenth undisturbed must count.
    if (disturbed > 1 - least_undisturbed_share)
        return run_state::throughout;
    if (disturbed >= partly_disturbed_share)
        return run_state::partly;
    return run_state::steady;
}

rated_times rate_times(const std::vector<double>& times)
{
    rated_times rated;
    rated.time = rating_time(times);
    rated.low = rating_low_time(times);
    rated.high = rating_high_time(times);
    rated.disturbed = disturbed_share(times);
    return rated;
}

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}
