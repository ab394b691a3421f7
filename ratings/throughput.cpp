/*
 * Carries the measured windows of each copy as text and turns them into a throughput rating.
 * encode_windows and decode_windows are the two ends of one format and have to change together.
 * rate_throughput reduces the windows to times of one unit of work, lets rate_times summarise
 * those times, and only then converts them to rates. invalid_copies collects the copies' failure
 * messages separately; the rating itself does not look at them.
 */
#include "throughput.h"

#include "estimate.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

std::string encode_windows(const copy_windows& windows)
{
    std::string text = "windows " + std::to_string(windows.seconds.size()) + "\n";
    char line[128];
    for (std::size_t k = 0; k < windows.seconds.size(); ++k) {
        // %a writes the double in hexadecimal, so that strtod in decode_windows gets back exactly
        // the same value.
        std::snprintf(line, sizeof line, "%a %lld\n", windows.seconds[k], windows.units[k]);
        text += line;
    }
    return text + "check " + windows.problem;
}

// On false, windows may already be partly overwritten.
bool decode_windows(const std::string& text, copy_windows& windows)
{
    std::istringstream in(text);
    std::string word;
    std::size_t count = 0;
    // The count is limited before the vectors are sized, so that damaged text cannot ask for a
    // huge allocation.
    if (!(in >> word >> count) || word != "windows" || count > 1000000)
        return false;
    windows.seconds.assign(count, 0.0);
    windows.units.assign(count, 0);
    for (std::size_t k = 0; k < count; ++k) {
        std::string seconds;
        if (!(in >> seconds >> windows.units[k]))
            return false;
        char* end = nullptr;
        windows.seconds[k] = std::strtod(seconds.c_str(), &end);
        if (*end != '\0')
            return false;
    }
    in.ignore(1);
    if (!(in >> word) || word != "check")
        return false;
    // Skips just the one space after "check"; getline then takes all the rest, line breaks
    // included, and leaves problem empty when nothing follows.
    in.ignore(1);
    std::getline(in, windows.problem, '\0');
    return true;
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

throughput rate_throughput(const std::vector<copy_windows>& copies, const copy_windows& alone, double rate_per_unit)
{
    throughput t;
    t.copies = static_cast<int>(copies.size());
    const std::size_t windows = copies.empty() ? 0 : copies[0].seconds.size();
    const double n = static_cast<double>(copies.size());

    std::vector<double> together;                       // per usable window
    std::vector<std::vector<double>> own(copies.size());  // per copy, per usable window
    for (std::size_t k = 0; k < windows; ++k) {
        bool usable = true;
        // A window counts only when every copy finished a unit in it: this avoids a division by
        // zero and keeps the sum over the same set of copies.
        for (const copy_windows& c : copies)
            usable = usable && k < c.units.size() && c.units[k] > 0;
        if (!usable)
            continue;
        double summed_rate = 0;
        for (std::size_t c = 0; c < copies.size(); ++c) {
            const double unit_seconds = copies[c].seconds[k] / static_cast<double>(copies[c].units[k]);
            own[c].push_back(unit_seconds);
            summed_rate += rate_per_unit / unit_seconds;
        }
        // The harmonic mean of the copies' unit times: 1 s and 3 s give 2 / (1 + 1/3) = 1.5 s, and
        // n / 1.5 is again the summed rate.
        together.push_back(n * rate_per_unit / summed_rate);
    }
    std::vector<double> single;
    for (std::size_t k = 0; k < alone.seconds.size(); ++k)
        if (alone.units[k] > 0)
            single.push_back(alone.seconds[k] / static_cast<double>(alone.units[k]));
    if (together.empty() || single.empty()) {
        t.error = "no window of the measured interval held a whole unit of work in every copy; "
                  "make the repetitions longer";
        return t;
    }

    t.together = rate_times(together);
    t.alone = rate_times(single);
    t.aggregate = n * rate_per_unit / t.together.time;
    // Rates run opposite to times, so the high time gives the low rate.
    t.aggregate_low = n * rate_per_unit / t.together.high;
    t.aggregate_high = n * rate_per_unit / t.together.low;
    t.single = rate_per_unit / t.alone.time;
    for (std::size_t c = 0; c < copies.size(); ++c) {
        t.copy_rates.push_back(rate_per_unit / rating_time(own[c]));
        // The strict comparisons keep the lowest index among equal copies.
        if (t.copy_rates[c] < t.copy_rates[static_cast<std::size_t>(t.slowest_copy)])
            t.slowest_copy = static_cast<int>(c);
        if (t.copy_rates[c] > t.copy_rates[static_cast<std::size_t>(t.fastest_copy)])
            t.fastest_copy = static_cast<int>(c);
    }
    // 1 means no loss from running together: an aggregate of 6 from 4 copies against a single rate
    // of 2 gives 0.75.
    t.efficiency = t.aggregate / (n * t.single);
    // The slowest aggregate against the fastest single copy, and the reverse.
    t.efficiency_low = t.aggregate_low / (n * rate_per_unit / t.alone.low);
    t.efficiency_high = t.aggregate_high / (n * rate_per_unit / t.alone.high);
    return t;
}

std::string invalid_copies(const std::vector<copy_windows>& copies, const std::vector<int>& cpus)
{
    std::string problems;
    // cpus is indexed like copies and needs an entry for each copy that reports a problem.
    for (std::size_t c = 0; c < copies.size(); ++c)
        if (!copies[c].problem.empty())
            problems += (problems.empty() ? "" : "; ") + std::string("copy ") + std::to_string(c) + " (CPU " +
                        std::to_string(cpus[c]) + "): " + copies[c].problem;
    return problems;
}
