#include "drift.h"

#include "estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

struct workload_trend {
    bool measurable = false;
    double change = 0;       // of the speed, first to last start
    double uncertainty = 0;  // of the change: one standard deviation of the processes' scatter
    double steady_width = 0; // of the rating's interval on a steady machine
};

workload_trend trend_of(const std::vector<timed_rating>& processes)
{
    std::vector<double> started, log_seconds;
    for (const timed_rating& p : processes) {
        if (std::isfinite(p.started) && std::isfinite(p.seconds) && p.seconds > 0) {
            started.push_back(p.started);
            log_seconds.push_back(std::log(p.seconds));
        }
    }
    workload_trend trend;
    const std::size_t n = started.size();
    if (n < least_drift_processes)
        return trend;
    std::vector<double> slopes;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (started[j] != started[i])
                slopes.push_back((log_seconds[j] - log_seconds[i]) / (started[j] - started[i]));
        }
    }
    if (slopes.empty())
        return trend;
    const double slope = median_of(slopes);
    const double span = started.back() - started.front();
    const double change = std::expm1(-slope * span);
    if (!std::isfinite(change))
        return trend;

    // The scatter of the processes about the trend, from one process to the
    // next, which a step of the machine's speed moves once rather than half
    // the processes: robustly (1.4826 times the median absolute value is the
    // standard deviation of a normal scatter; a difference of two has sqrt(2)
    // times it), carried to the change as a least-squares slope would carry
    // it: scatter / sqrt(sum of (start - mean start)^2), times the span.
    std::vector<double> steps;
    for (std::size_t i = 0; i + 1 < n; ++i)
        steps.push_back(std::fabs(log_seconds[i + 1] - log_seconds[i] - slope * (started[i + 1] - started[i])));
    const double scatter = 1.4826 * median_of(steps) / std::sqrt(2.0);
    double mean_start = 0;
    for (double s : started)
        mean_start += s / static_cast<double>(n);
    double spread_of_starts = 0;
    for (double s : started)
        spread_of_starts += (s - mean_start) * (s - mean_start);
    // The interval a steady machine would have given: a drift widens the
    // interval of the very processes it moved, and must not hide behind it.
    // Twice the scatter is about what the run's interval spans then.
    trend.steady_width = std::expm1(2 * scatter);
    trend.measurable = true;
    trend.change = change;
    trend.uncertainty = scatter * std::fabs(span) / std::sqrt(spread_of_starts);
    return trend;
}

}  // namespace

drift_estimate estimate_drift(const std::vector<std::vector<timed_rating>>& per_workload,
                              const std::vector<double>& interval_widths)
{
    std::vector<double> changes, magnitudes, uncertainties, widths;
    for (std::size_t w = 0; w < per_workload.size(); ++w) {
        const workload_trend trend = trend_of(per_workload[w]);
        if (!trend.measurable)
            continue;
        changes.push_back(trend.change);
        magnitudes.push_back(std::fabs(trend.change));
        uncertainties.push_back(trend.uncertainty);
        const double width = w < interval_widths.size() ? interval_widths[w] : std::nan("");
        widths.push_back(std::min(std::isnan(width) ? std::numeric_limits<double>::infinity() : width,
                                  trend.steady_width));
    }
    drift_estimate d;
    if (changes.empty())
        return d;
    d.change = median_of(changes);
    // A change of exactly 0 has no direction, so it agrees with neither.
    const bool all_slower = std::all_of(changes.begin(), changes.end(), [](double c) { return c < 0; });
    const bool all_faster = std::all_of(changes.begin(), changes.end(), [](double c) { return c > 0; });
    const double magnitude = median_of(magnitudes);
    d.drifted = (all_slower || all_faster) && magnitude > median_of(widths) &&
                magnitude > drift_scatter_factor * median_of(uncertainties);
    return d;
}

std::string drift_text(const drift_estimate& d)
{
    // Only a change beyond the intervals is reported, so it is never below
    // 1 %: a smaller figure would read as no change at all.
    const double percent = std::max(1.0, std::round(std::fabs(d.change) * 100));
    char number[32];
    std::snprintf(number, sizeof number, "%.0f", percent);
    return std::string("the machine's speed changed by about ") + number +
           " % during the run; compare only with runs made beside it";
}
