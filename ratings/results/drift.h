#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Whether the machine's speed changed during a run of several processes, as
// a plain function of what each process rated. The interval of a rating
// covers the uncertainty within the run; a machine that slows down steadily
// (a virtual machine drifting, a hog started halfway) moves every workload
// the same way over the run's own time, which no interval covers.

struct timed_rating {
    double started = 0;  // the process's start, seconds since the run started
    double seconds = 0;  // the process's rating of the workload: seconds of one unit of work
};

struct drift_estimate {
    bool drifted = false;  // the machine's speed changed during the run beyond the intervals
    double change = 0;     // the speed's relative change from the run's first to its last process,
                           // e.g. -0.08 = 8 % slower at the end; 0 when not measurable
};

// A workload with fewer processes than this has no trend to speak of.
constexpr std::size_t least_drift_processes = 5;
// The changes must exceed this many times their own uncertainty, from the
// processes' scatter around each workload's trend: processes that are slow
// together by chance move every workload the same way too.
constexpr double drift_scatter_factor = 2.5;

// per_workload: one vector per workload, the processes in run order; a
// process whose start or rating is not a finite number (or whose rating is
// not positive) is left out, and so is a workload with fewer than
// least_drift_processes of them. interval_widths: per workload, the relative
// width of its rating interval ((high - low) / rating). A drift widens the
// interval of the processes it moved, so each width is at most the one a
// steady machine would have given: twice the scatter from one process to
// the next about the trend; a missing width or NaN is that one.
//
// Per workload, the trend is the Theil-Sen slope (the median of the slopes
// between every two processes, which one odd process cannot move) of
// log(seconds) against the start, and its change the speed's over the
// workload's first to last start. The machine drifted when every workload's
// change has the same sign, their median magnitude exceeds the median
// interval width and drift_scatter_factor times their median uncertainty.
// One workload alone is judged by the same rule, on its own evidence.
// change is the median of the workloads' changes, drifted or not.
drift_estimate estimate_drift(const std::vector<std::vector<timed_rating>>& per_workload,
                              const std::vector<double>& interval_widths);

// The notice of a drifted run, without "warning: ".
std::string drift_text(const drift_estimate& d);
