#pragma once

#include "progress.h"
#include "results.h"
#include "workload.h"

#include <string>
#include <vector>

// How many times each workload is measured, alone and as copies, in turn
// with the others; the windows are shared out between the rounds.
constexpr int measuring_rounds = 5;

// The plan of a run of copies on the first of the allowed CPUs, with
// windows from the repetitions and their length from the minimum time.
copies_plan plan_copies(const std::vector<int>& allowed_cpus, int copies, int windows, double window_seconds);

// The plan's windows that round (from 0) measures: the rounds share them
// out as evenly as whole windows allow.
int windows_in_round(const copies_plan& plan, int round);

// Every workload first as one copy alone, then as one copy per CPU of the
// plan at once, in rounds. Returns an empty string and fills results, or
// says which workload failed and how.
// The progress is shown between the workloads' phases.
std::string measure_copies(const std::vector<const workload*>& workloads, const copies_plan& plan,
                           suite_results& results, progress* shown = nullptr);
