#pragma once

#include "estimate.h"
#include "results.h"

#include <cstddef>
#include <string>
#include <vector>

// What a reader must know about a run beyond its figures.
enum class notice_kind {
    partly_disturbed,     // a part of a workload's repetitions was slow; rated from the rest
    disturbed_throughout, // no undisturbed part: the rating is not to be quoted
    too_few_repetitions,  // the interval covers less than its confidence
    too_few_processes,    // so does the interval of the rating of processes
    frequency_scaling,    // the clock rate may change during the run
    copy_stalled,         // a copy did a share of its work less than its pace: stopped or kept off its CPU
    machine_drift,        // the machine's speed changed over the processes of the run (share: the change)
};

struct notice {
    notice_kind kind;
    std::string subject;          // the workload, as the run measured it
    double share = 0;             // of disturbed repetitions
    std::size_t sample_size = 0;  // too few: how many repetitions (or processes) there were,
    std::size_t needed = 0;       // and how many are needed
};

// The notices of a run, in the order they are shown.
std::vector<notice> notices_of(const suite_results& results, bool frequency_scaling);

// The one place that words a notice, with its "warning: " or "note: ".
std::string notice_text(const notice& n);

// Items as a sentence lists them: "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);

// The notices as the console shows them: the notices of one kind about
// several workloads (busy during part of the run, or throughout; a stalled
// copy) in one text that names them all, each other notice as notice_text.
std::vector<std::string> notice_lines(const std::vector<notice>& notices);

// A workload's verdict in words: steady, partly disturbed, not to be quoted.
const char* verdict_text(run_state state);
