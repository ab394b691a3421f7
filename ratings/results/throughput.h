#pragma once

#include "estimate.h"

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

struct throughput {
    int copies = 0;
    // Per window, the time per unit of one copy at the summed rate of all
    // copies (copies times the unit's worth, divided by the summed rate):
    // the time of one unit of work while every copy works, rated.
    rated_times together;
    rated_times alone;  // the single copy measured in the same invocation, over the copies' CPUs
    std::size_t samples = 0;  // the windows of the copies, after merging
    // In units per second of the workload's rate: the sum over the copies
    // (the rating of the summed rates) with its interval, one copy alone,
    // and each copy's own rating.
    double aggregate = 0, aggregate_low = 0, aggregate_high = 0;
    double single = 0;  // the mean of the lone rates of the CPUs measured alone
    // Per copy, the lone rate of its CPU and its interval; 0 for a CPU that
    // had no window alone (fewer rounds than copies).
    std::vector<double> cpu_single, cpu_single_low, cpu_single_high;
    // The copy whose CPU alone is slower than every other CPU's lone rate
    // beyond its interval and the disturbed margin, or -1.
    int slowest_cpu = -1;
    std::vector<double> copy_rates;
    // Per copy, the share of the common interval in which it completed no
    // unit beyond the gaps that units longer than a window leave (as the copy
    // alone showed): stopped, or kept off its CPU. The aggregate, its interval
    // and the efficiency count that share of the copy's rate as lost.
    std::vector<double> stalled;
    int slowest_copy = 0, fastest_copy = 0;
    // The aggregate over the sum of the lone rates of the copies' CPUs
    // (copies times the mean of those measured), its interval from the
    // aggregate's and the lone rates' intervals.
    double efficiency = 0, efficiency_low = 0, efficiency_high = 0;
    std::string error;  // empty, or why there are no figures
    bool fault = false;  // the error is a measurement fault: an efficiency above 1
};

// alone[c] holds the windows of the copy alone on copy c's CPU, none for a
// CPU not measured alone. An efficiency whose whole interval lies above 1
// is a fault of the measurement (pinned copies cannot beat their CPUs
// alone) and is an error, not a figure, when there are windows enough for
// a full interval. rate_per_unit is a unit of work's worth in the rate's unit (a rate is
// rate_per_unit divided by the seconds of one unit). A window in which some
// copy finished no unit (a unit may take longer than a window) is merged
// with the next ones until every copy has one; the copies must have
// measured the same number of windows.
throughput rate_throughput(const std::vector<copy_windows>& copies, const std::vector<copy_windows>& alone,
                           double rate_per_unit);

// Which copies computed a wrong result, and what differed; empty when all
// were right. cpus[k] is copy k's CPU.
std::string invalid_copies(const std::vector<copy_windows>& copies, const std::vector<int>& cpus);
