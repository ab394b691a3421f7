#include "throughput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace {

// Per sample and copy, the time of one unit. A sample is a window, or a run
// of consecutive windows merged until every copy finished a unit in it: a
// unit can take longer than a window. What is left at the end, short of a
// unit in some copy, joins the last sample.
std::vector<std::vector<double>> unit_times(const std::vector<copy_windows>& copies)
{
    const std::size_t windows = copies.empty() ? 0 : copies[0].seconds.size();
    std::vector<std::vector<double>> samples;
    std::vector<double> seconds(copies.size(), 0.0), last_seconds;
    std::vector<long long> units(copies.size(), 0), last_units;
    for (std::size_t k = 0; k < windows; ++k) {
        bool complete = true;
        for (std::size_t c = 0; c < copies.size(); ++c) {
            seconds[c] += copies[c].seconds[k];
            units[c] += copies[c].units[k];
            complete = complete && units[c] > 0;
        }
        const bool last = k + 1 == windows;
        if (!complete && !(last && !samples.empty()))
            continue;
        if (!complete) {
            // The rest joins the last sample.
            samples.pop_back();
            for (std::size_t c = 0; c < copies.size(); ++c) {
                seconds[c] += last_seconds[c];
                units[c] += last_units[c];
            }
        }
        std::vector<double> sample;
        for (std::size_t c = 0; c < copies.size(); ++c)
            sample.push_back(seconds[c] / static_cast<double>(units[c]));
        samples.push_back(sample);
        last_seconds = seconds;
        last_units = units;
        seconds.assign(copies.size(), 0.0);
        units.assign(copies.size(), 0);
    }
    return samples;
}

// The CPU measured alone whose rate's high end lies below every other
// measured CPU's rate, by more than the margin of a disturbed window: each
// CPU's windows come from a round or two, and a slow phase of the machine
// in one CPU's round must not pass for a slow CPU. Or -1.
int slowest_cpu(const std::vector<double>& rates, const std::vector<double>& highs)
{
    int slowest = -1;
    for (std::size_t c = 0; c < rates.size(); ++c)
        if (rates[c] > 0 && (slowest < 0 || rates[c] < rates[static_cast<std::size_t>(slowest)]))
            slowest = static_cast<int>(c);
    int others = 0;
    for (std::size_t c = 0; slowest >= 0 && c < rates.size(); ++c) {
        if (static_cast<int>(c) == slowest || rates[c] <= 0)
            continue;
        if (rates[c] <= highs[static_cast<std::size_t>(slowest)] * (1 + disturbed_margin))
            return -1;
        ++others;
    }
    return others > 0 ? slowest : -1;
}

// Per copy, the share of the work of its usual pace that it did not do:
// 1 - its units over the units its median pace (the units per window of
// its windows, each window with none merged with the next) would have
// done. A copy whose units outlast a window, or that catches up later,
// loses nothing; a stopped copy loses the share it was stopped for.
std::vector<double> stalled_shares(const std::vector<copy_windows>& copies)
{
    std::vector<double> shares;
    for (const copy_windows& c : copies) {
        std::vector<double> paces;
        double units = 0, windows = 0, total = 0;
        for (long long n : c.units) {
            units += static_cast<double>(n);
            total += static_cast<double>(n);
            ++windows;
            if (units > 0) {
                paces.push_back(units / windows);
                units = windows = 0;
            }
        }
        if (paces.empty()) {
            shares.push_back(0);
            continue;
        }
        std::sort(paces.begin(), paces.end());
        const double median = paces[paces.size() / 2];
        shares.push_back(std::max(0.0, 1 - total / (median * static_cast<double>(c.units.size()))));
    }
    return shares;
}

}  // namespace

throughput rate_throughput(const std::vector<copy_windows>& copies, const std::vector<copy_windows>& alone,
                           double rate_per_unit)
{
    throughput t;
    t.copies = static_cast<int>(copies.size());
    const double n = static_cast<double>(copies.size());

    std::vector<double> together;                       // per sample
    std::vector<std::vector<double>> own(copies.size());  // per copy, per sample
    for (const std::vector<double>& sample : unit_times(copies)) {
        double summed_rate = 0;
        for (std::size_t c = 0; c < copies.size(); ++c) {
            own[c].push_back(sample[c]);
            summed_rate += rate_per_unit / sample[c];
        }
        together.push_back(n * rate_per_unit / summed_rate);
    }
    // Each CPU alone, rated from its own windows.
    t.cpu_single.assign(copies.size(), 0.0);
    t.cpu_single_low = t.cpu_single_high = t.cpu_single;
    double lone_sum = 0, lone_low = 0, lone_high = 0, disturbed_windows = 0;
    std::size_t measured = 0, lone_samples = 0;
    for (std::size_t c = 0; c < copies.size() && c < alone.size(); ++c) {
        std::vector<double> single;
        for (const std::vector<double>& sample : unit_times({alone[c]}))
            single.push_back(sample[0]);
        if (single.empty())
            continue;
        const rated_times rated = rate_times(single);
        t.cpu_single[c] = rate_per_unit / rated.time;
        t.cpu_single_low[c] = rate_per_unit / rated.high;
        t.cpu_single_high[c] = rate_per_unit / rated.low;
        lone_sum += t.cpu_single[c];
        lone_low += t.cpu_single_low[c];
        lone_high += t.cpu_single_high[c];
        disturbed_windows += rated.disturbed * static_cast<double>(single.size());
        lone_samples += single.size();
        ++measured;
    }
    if (together.empty() || measured == 0) {
        t.error = "a copy finished no unit of work inside the measured interval; make the repetitions longer";
        return t;
    }

    t.samples = together.size();
    t.together = rate_times(together);
    t.aggregate = n * rate_per_unit / t.together.time;
    t.aggregate_low = n * rate_per_unit / t.together.high;
    t.aggregate_high = n * rate_per_unit / t.together.low;
    const double m = static_cast<double>(measured);
    t.single = lone_sum / m;
    t.alone.time = rate_per_unit / t.single;
    t.alone.low = m * rate_per_unit / lone_high;
    t.alone.high = m * rate_per_unit / lone_low;
    t.alone.disturbed = disturbed_windows / static_cast<double>(lone_samples);
    for (std::size_t c = 0; c < copies.size(); ++c) {
        t.copy_rates.push_back(rate_per_unit / rating_time(own[c]));
        if (t.copy_rates[c] < t.copy_rates[static_cast<std::size_t>(t.slowest_copy)])
            t.slowest_copy = static_cast<int>(c);
        if (t.copy_rates[c] > t.copy_rates[static_cast<std::size_t>(t.fastest_copy)])
            t.fastest_copy = static_cast<int>(c);
    }
    // What the stalled copies did not do counts against the aggregate.
    t.stalled = stalled_shares(copies);
    double summed = 0, lost = 0;
    for (std::size_t c = 0; c < copies.size(); ++c) {
        summed += t.copy_rates[c];
        lost += t.copy_rates[c] * t.stalled[c];
    }
    const double kept = 1 - lost / summed;
    t.aggregate *= kept;
    t.aggregate_low *= kept;
    t.aggregate_high *= kept;
    t.together.time /= kept;
    t.together.low /= kept;
    t.together.high /= kept;
    // The copies against the sum of their own CPUs alone.
    t.efficiency = t.aggregate / (n * t.single);
    // The slowest aggregate against the fastest lone rates, and the reverse.
    t.efficiency_low = t.aggregate_low / (n * lone_high / m);
    t.efficiency_high = t.aggregate_high / (n * lone_low / m);
    // Too few windows for a full interval (the run's note says so) are no
    // evidence of a fault: the interval then covers less than it says.
    if (t.efficiency_low > 1 && interval_ranks(t.samples).full_confidence) {
        char text[320];
        std::snprintf(text, sizeof text,
                      "measurement fault: efficiency %.3f, interval %.3f to %.3f, above 1, which copies pinned one "
                      "per CPU cannot reach: the copies alone were slowed; no result",
                      t.efficiency, t.efficiency_low, t.efficiency_high);
        t.error = text;
        t.fault = true;
    }
    t.slowest_cpu = slowest_cpu(t.cpu_single, t.cpu_single_high);
    return t;
}

std::string invalid_copies(const std::vector<copy_windows>& copies, const std::vector<int>& cpus)
{
    std::string problems;
    for (std::size_t c = 0; c < copies.size(); ++c)
        if (!copies[c].problem.empty())
            problems += (problems.empty() ? "" : "; ") + std::string("copy ") + std::to_string(c) + " (CPU " +
                        std::to_string(cpus[c]) + "): " + copies[c].problem;
    return problems;
}
