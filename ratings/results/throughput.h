#pragma once

#include <string>
#include <vector>

// The figures of concurrent copies, as plain functions of what each copy
// measured, so that they can be checked on fixed figures.
//
// All copies of a workload measure over one common interval, cut into
// windows that start and end at the same instants for every copy. In each
// window a copy counts the units of work that started in it (and ended
// before the interval did) and their seconds. Because the windows are
// common, the copies' rates of one window can be added up: that sum is the
// machine's rate in that window, and a slow phase of the machine falls on
// every copy's figure of the same window.

struct copy_windows {
    std::vector<double> seconds;   // per window: the measured seconds of its units
    std::vector<long long> units;  // per window: how many units
    std::string problem;           // the check of the copy's last unit: empty when right
};

// A sample of times of one unit of work, rated with the runner's estimator:
// the rating, its 95 % interval and the share of disturbed windows.
struct rated_times {
    double time = 0, low = 0, high = 0;  // seconds per unit
    double disturbed = 0;                // 0 to 1
};
rated_times rate_times(const std::vector<double>& times);

struct throughput {
    int copies = 0;
    // Per window, the time per unit of one copy at the summed rate of all
    // copies (copies times the unit's worth, divided by the summed rate):
    // the time of one unit of work while every copy works, rated.
    rated_times together;
    rated_times alone;  // the single copy measured in the same invocation
    std::size_t samples = 0;  // the windows of the copies, after merging
    // In units per second of the workload's rate: the sum over the copies
    // (the rating of the summed rates) with its interval, one copy alone,
    // and each copy's own rating.
    double aggregate = 0, aggregate_low = 0, aggregate_high = 0;
    double single = 0;
    std::vector<double> copy_rates;
    int slowest_copy = 0, fastest_copy = 0;
    // aggregate / (copies * single), its interval from the two intervals.
    double efficiency = 0, efficiency_low = 0, efficiency_high = 0;
    std::string error;  // empty, or why there are no figures
};

// rate_per_unit is a unit of work's worth in the rate's unit (a rate is
// rate_per_unit divided by the seconds of one unit). A window in which some
// copy finished no unit (a unit may take longer than a window) is merged
// with the next ones until every copy has one; the copies must have
// measured the same number of windows.
throughput rate_throughput(const std::vector<copy_windows>& copies, const copy_windows& alone,
                           double rate_per_unit);

// Which copies computed a wrong result, and what differed; empty when all
// were right. cpus[k] is copy k's CPU.
std::string invalid_copies(const std::vector<copy_windows>& copies, const std::vector<int>& cpus);
