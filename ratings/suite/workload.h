#pragma once

#include "registry.h"

#include <map>
#include <string>
#include <vector>

// The suite's figures for a time of one unit of work, by counter name.
using counter_values = std::map<std::string, double>;

enum class time_unit { microseconds, milliseconds };

// What a workload does, as hooks around one unit of work. Every measurement
// (a single copy under Google Benchmark, or one copy among many) calls them
// the same way: set_up once, then for every unit prepare (not timed) and run
// (timed), and check after the last unit.
struct workload_hooks {
    std::string (*set_up)();   // empty, or why the workload cannot run
    void (*prepare)();         // before every unit; not timed
    void (*run)();             // exactly the timed calls of one unit
    std::string (*check)();    // the last unit's result: empty, or what differed
    counter_values (*counters)(double seconds);  // the suite's units for a time of one unit
};

struct workload {
    const char* name;          // the workload's name in every report
    workload_hooks hooks;
    const char* rate_name;     // the counter that is a rate, in units per second
    const char* rate_label;    // its unit in the table
    int decimals;              // of the rate in the table
    time_unit unit;            // of the times in Google Benchmark's entries
    // hooks.run as callgrind and nm -C name it, for counting its
    // instructions; the passes of one unit, which a rate counts.
    const char* timed_function = nullptr;
    int passes_per_unit = 1;
};

// A unit's worth in the rate's unit: the rate of a unit that takes a second.
inline double rate_per_unit(const workload& w)
{
    return w.hooks.counters(1.0).at(w.rate_name);
}

// Every workload's source registers its record with a static one of these:
// the reports show the workloads by rank, and those of one rank (the
// precisions of one source) by name.
struct workload_registration {
    workload_registration(int rank, const workload& w) { registered().add(rank, w); }
    // Inline, so that an adapter links without the suite's table.
    static registry<workload>& registered()
    {
        static registry<workload> all;
        return all;
    }
};

// The registered workloads, in the order the reports show them.
const std::vector<workload>& suite_workloads();

// The workloads whose names the filter matches, as Google Benchmark's filter
// matches (an extended regular expression found anywhere in the name; "all"
// or "." for every one; a leading '-' for those that do not match). Returns
// an empty string, or why none was chosen, in one sentence.
std::string choose_workloads(const std::string& filter, const std::vector<workload>& workloads,
                             std::vector<const workload*>& chosen);
